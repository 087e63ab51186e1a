/*
 * Builds the view of one row: a content view with up to two labels and an image arranged by style,
 * an accessory at the right edge, and background, selection and separator views around them. The
 * labels, the image view and the default selection view are made on first use, so layoutSubviews
 * has to expect any of them to be missing. Selected and highlighted states feed a single on or off
 * look, worked out in updateSelectionLook. A table sets the frame, then the separator and the
 * states, and calls prepareForReuse before it hands a pooled cell out again.
 */
#include "ui/table_view_cell.h"

#include <algorithm>
#include <cmath>

#include "gfx/context.h"
#include "ui/screen.h"
#include "ui/table_view.h"

namespace ui {

namespace {

// The glyph drawn for an accessory type: a chevron, a check mark or an encircled "i".
class AccessoryGlyph : public View {
 public:
  explicit AccessoryGlyph(TableViewCellAccessoryType t) : View(sizeFor(t)), type_(t) {
    // The glyph takes no touches itself, so a tap on it counts as a tap on the row.
    setUserInteractionEnabled(false);
  }
  // Static because the size is needed before the view is constructed. The detail glyphs are drawn
  // at fixed coordinates that must fit these sizes: the chevron's tip at 38.5 with half of its
  // line width of 2 reaches 39.5 of 40.
  static Rect sizeFor(TableViewCellAccessoryType t) {
    switch (t) {
      case TableViewCellAccessoryType::DisclosureIndicator: return {0, 0, 8, 13};
      case TableViewCellAccessoryType::Checkmark: return {0, 0, 14, 11};
      case TableViewCellAccessoryType::DetailDisclosureButton: return {0, 0, 40, 22};
      case TableViewCellAccessoryType::DetailButton: return {0, 0, 22, 22};
      default: return {};
    }
  }
  void drawRect(gfx::Context& ctx, const Rect&) override {
    Rect b = bounds();
    const gfx::Color blue = gfx::Color::rgb255(0, 122, 255);
    ctx.setLineWidth(2);
    ctx.setLineCap(gfx::LineCap::Round);
    ctx.setLineJoin(gfx::LineJoin::Round);
    switch (type_) {
      case TableViewCellAccessoryType::DisclosureIndicator:
        ctx.setStrokeColor(gfx::Color::withWhite(0.78));
        ctx.beginPath();
        // The line is 2 wide and reaches 1 point to each side of its path, so the inset of 1.5
        // keeps the round ends inside the bounds.
        ctx.moveTo({1.5, 1.5});
        ctx.lineTo({b.width() - 1.5, b.height() / 2});
        ctx.lineTo({1.5, b.height() - 1.5});
        ctx.strokePath();
        break;
      case TableViewCellAccessoryType::Checkmark:
        ctx.setStrokeColor(blue);
        ctx.beginPath();
        ctx.moveTo({1.5, b.height() / 2});
        ctx.lineTo({b.width() * 0.38, b.height() - 1.5});
        ctx.lineTo({b.width() - 1.5, 1.5});
        ctx.strokePath();
        break;
      case TableViewCellAccessoryType::DetailDisclosureButton:
      case TableViewCellAccessoryType::DetailButton: {
        ctx.setStrokeColor(blue);
        ctx.setLineWidth(1);
        // A line of width 1 around this ellipse covers 0 to 22, the full height of the glyph. The
        // rectangle and the small ellipse below form the stem and the dot of the "i".
        ctx.strokeEllipse(Rect(0.5, 0.5, 21, 21));
        ctx.setFillColor(blue);
        ctx.fillRect(Rect(10, 9, 2, 7));
        ctx.fillEllipse(Rect(9.75, 5, 2.5, 2.5));
        if (type_ == TableViewCellAccessoryType::DetailDisclosureButton) {
          ctx.setStrokeColor(gfx::Color::withWhite(0.78));
          ctx.setLineWidth(2);
          ctx.beginPath();
          ctx.moveTo({31.5, 5.5});
          ctx.lineTo({38.5, 11});
          ctx.lineTo({31.5, 16.5});
          ctx.strokePath();
        }
        break;
      }
      default: break;
    }
  }

 private:
  TableViewCellAccessoryType type_;
};

// Walks the whole tree under v, so labels and images nested in a client's own views change too. v
// itself is not touched.
void highlightTree(View* v, bool on) {
  for (const auto& s : v->subviews()) {
    if (auto* l = dynamic_cast<Label*>(s.get())) l->setHighlighted(on);
    else if (auto* iv = dynamic_cast<ImageView*>(s.get())) iv->setHighlighted(on);
    highlightTree(s.get(), on);
  }
}

}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, kDefaultHeight)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  init();
}

TableViewCell::TableViewCell(const Rect& frame) : View(frame) { init(); }

TableViewCell::~TableViewCell() = default;

void TableViewCell::init() {
  setBackgroundColor(gfx::Color::white());
  contentView_ = std::make_shared<View>(bounds());
  contentView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  addSubview(contentView_);
}

// Made on first use, and the cell keeps ownership. The new label has no frame until the next
// layout pass, hence setNeedsLayout.
Label* TableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<Label>();
    textLabel_->setBackgroundColor(gfx::Color::clear());
    textLabel_->setHighlightedTextColor(gfx::Color::black());
    if (style_ == TableViewCellStyle::Value2) {
      textLabel_->setFont(gfx::Font::boldSystem(12));
      textLabel_->setTextColor(gfx::Color::rgb255(0, 122, 255));
      textLabel_->setTextAlignment(TextAlignment::Right);
    } else {
      textLabel_->setFont(gfx::Font::system(17));
    }
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_.get();
}

Label* TableViewCell::detailTextLabel() {
  // The default style has no place for a second label, so callers must expect null here.
  if (style_ == TableViewCellStyle::Default) return nullptr;
  if (!detailTextLabel_) {
    detailTextLabel_ = std::make_shared<Label>();
    detailTextLabel_->setBackgroundColor(gfx::Color::clear());
    switch (style_) {
      case TableViewCellStyle::Value1:
        detailTextLabel_->setFont(gfx::Font::system(17));
        detailTextLabel_->setTextColor(gfx::Color::withWhite(0.56));
        detailTextLabel_->setTextAlignment(TextAlignment::Right);
        break;
      case TableViewCellStyle::Value2:
        detailTextLabel_->setFont(gfx::Font::boldSystem(15));
        break;
      default:
        detailTextLabel_->setFont(gfx::Font::system(12));
        detailTextLabel_->setTextColor(gfx::Color::withWhite(0.3));
        break;
    }
    contentView_->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_.get();
}

ImageView* TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    // Goes beneath the labels, even if they were made earlier.
    contentView_->insertSubview(imageView_, 0);
    setNeedsLayout();
  }
  return imageView_.get();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
  if (backgroundView_ == v) return;
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  if (backgroundView_) {
    backgroundView_->setFrame(bounds());
    // The background is the lowest subview, and the selection view goes one above it, still
    // beneath the content.
    insertSubview(backgroundView_, 0);
  }
  updateSelectionLook();
}

View* TableViewCell::selectedBackgroundView() {
  // The default grey view appears on first need, hidden. updateSelectionLook calls this when the
  // look turns on, so a cell that was never pressed or selected does without it.
  if (!selectedBackgroundView_) {
    selectedBackgroundView_ = std::make_shared<View>(bounds());
    selectedBackgroundView_->setBackgroundColor(gfx::Color::withWhite(0.85));
    selectedBackgroundView_->setHidden(true);
    ownSelectedBackground_ = true;
    insertSubview(selectedBackgroundView_, backgroundView_ ? 1 : 0);
  }
  return selectedBackgroundView_.get();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(v);
  ownSelectedBackground_ = false;
  if (selectedBackgroundView_) {
    selectedBackgroundView_->setFrame(bounds());
    insertSubview(selectedBackgroundView_, backgroundView_ ? 1 : 0);
  }
  // Needed because the new view arrives with its own visibility: it has to be hidden unless the
  // look is on. Passing null while the look is on brings the default view back.
  updateSelectionLook();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
  if (accessoryView_ == v) return;
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(v);
  if (accessoryView_) addSubview(accessoryView_);
  // A custom view suppresses the glyph, and removing the view brings back the one for the stored
  // accessory type.
  makeAccessoryForType();
  setNeedsLayout();
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType t) {
  accessoryType_ = t;
  makeAccessoryForType();
  setNeedsLayout();
}

void TableViewCell::makeAccessoryForType() {
  // The glyph's size and drawing are fixed when it is constructed, so a change of type replaces
  // it.
  if (typeAccessory_) {
    typeAccessory_->removeFromSuperview();
    typeAccessory_.reset();
  }
  if (accessoryView_ || accessoryType_ == TableViewCellAccessoryType::None) return;
  typeAccessory_ = std::make_shared<AccessoryGlyph>(accessoryType_);
  addSubview(typeAccessory_);
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle s) {
  selectionStyle_ = s;
  updateSelectionLook();
}

void TableViewCell::setSelected(bool selected, bool animated) {
  selected_ = selected;
  updateSelectionLook();
}

void TableViewCell::setHighlighted(bool highlighted, bool animated) {
  highlighted_ = highlighted;
  updateSelectionLook();
}

// Clears selection and highlight only. Texts, image and accessory stay from the former row, so a
// data source has to set all that differ between its rows.
void TableViewCell::prepareForReuse() {
  selected_ = false;
  highlighted_ = false;
  updateSelectionLook();
}

void TableViewCell::updateSelectionLook() {
  // Pressed and selected look the same, and a selection style of None suppresses both while the
  // states themselves are still kept.
  bool on = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
  if (on) selectedBackgroundView()->setHidden(false);
  else if (selectedBackgroundView_) selectedBackgroundView_->setHidden(true);
  // Applied at each call, even when the look is unchanged, so content added since the last call
  // gets the current state too.
  highlightTree(contentView_.get(), on);
  // What changes marks itself; a cell reused for the row it showed stays as it was drawn.
  if (on != lookOn_) setNeedsDisplay();
  lookOn_ = on;
}

void TableViewCell::setSeparator(TableViewCellSeparatorStyle style, const gfx::Color& color, const EdgeInsets& inset) {
  // Being shown includes being the frontmost subview: an accessory added later lies over the line,
  // and then the full path must run to bring it forward again.
  const bool shown = separator_ && !separator_->isHidden() && subviews().back() == separator_;
  if (style == separatorStyle_ && inset == separatorInset_ &&
      (style == TableViewCellSeparatorStyle::None ? !shown : shown && separator_->backgroundColor() == color))
    return;  // as it is (a table places its cells again at every reload)
  separatorStyle_ = style;
  separatorInset_ = inset;
  if (style == TableViewCellSeparatorStyle::None) {
    // Hidden rather than removed, so a later change back to lines uses the same view.
    if (separator_) separator_->setHidden(true);
  } else {
    if (!separator_) {
      separator_ = std::make_shared<View>();
      separator_->setUserInteractionEnabled(false);
      addSubview(separator_);
    }
    separator_->setHidden(false);
    separator_->setBackgroundColor(color);
    bringSubviewToFront(separator_.get());
  }
  // The line takes its thickness from the content's height, so the whole cell is laid out again.
  setNeedsLayout();
}

TableView* TableViewCell::tableView() const {
  // Searches all ancestors, so the cell is found in its table even with other views in between. A
  // cell outside any table gives null.
  for (View* v = superview(); v; v = v->superview())
    if (auto* t = dynamic_cast<TableView*>(v)) return t;
  return nullptr;
}

void TableViewCell::layoutSubviews() {
  Rect b = bounds();
  double w = b.width(), h = b.height();
  bool lines = separatorStyle_ == TableViewCellSeparatorStyle::SingleLine;
  double sepH = lines ? 1.0 / std::max(1.0, Screen::main().scale()) : 0;
  // A row lower than the line itself gets no line, which keeps the content height from going
  // negative.
  if (sepH > h) sepH = 0;

  View* acc = accessoryView_ ? accessoryView_.get() : typeAccessory_.get();
  double contentW = w;
  if (acc) {
    Size s = acc->frame().size;
    double ax = std::max(0.0, w - kMargin - s.width);
    // Centred in the height above the separator and rounded down to whole points: in a row of 44
    // with a line of 0.5, a glyph 13 high starts at floor(30.5 / 2) = 15.
    acc->setFrame(Rect(ax, std::floor((h - sepH - s.height) / 2), s.width, s.height));
    // The content ends where the accessory begins, so the labels cannot run under it.
    contentW = ax;
  }
  contentView_->setFrame(Rect(0, 0, contentW, h - sepH));
  if (backgroundView_) backgroundView_->setFrame(Rect(0, 0, w, h));
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(Rect(0, 0, w, h));
  if (separator_) {
    double left = std::min(w, separatorInset_.left);
    // Insets wider than the cell leave a width of 0 instead of a negative one.
    separator_->setFrame(Rect(left, h - sepH, std::max(0.0, w - left - separatorInset_.right), sepH));
  }

  double cw = contentW, ch = h - sepH;
  double x = kMargin + indentationLevel * indentationWidth;
  if (imageView_ && imageView_->image()) {
    Size is = imageView_->image()->size();
    // Images are only ever shrunk, in proportion: one of 60 by 80 in a height of 40 becomes 30 by
    // 40. A smaller one keeps its size and is centred.
    if (is.height > ch && is.height > 0) is = Size(is.width * ch / is.height, ch);
    imageView_->setFrame(Rect(x, std::floor((ch - is.height) / 2), is.width, is.height));
    x += is.width + kMargin;
  }
  // With an accessory the content view already stops at its left edge, so no further margin is
  // taken off.
  double right = acc ? cw : cw - kMargin;
  double avail = std::max(0.0, right - x);
  switch (style_) {
    case TableViewCellStyle::Default:
      if (textLabel_) textLabel_->setFrame(Rect(x, 0, avail, ch));
      break;
    case TableViewCellStyle::Value1: {
      double dw = 0;
      if (detailTextLabel_) {
        // The detail text takes the width it needs first, and the main text gets the rest less a
        // gap of 8. With 290 available and a detail of 60, that leaves 222. An empty detail takes
        // no gap.
        dw = std::min(avail, std::ceil(detailTextLabel_->sizeThatFits(Size(avail, ch)).width));
        detailTextLabel_->setFrame(Rect(right - dw, 0, dw, ch));
      }
      if (textLabel_) textLabel_->setFrame(Rect(x, 0, std::max(0.0, avail - dw - (dw > 0 ? 8 : 0)), ch));
      break;
    }
    case TableViewCellStyle::Value2: {
      // The main text has a fixed column of 67, so the details of rows with the same indentation
      // and image width line up. With 290 available the detail gets 290 - 67 - 6 = 217.
      double tw = std::min(avail, 67.0);
      if (textLabel_) textLabel_->setFrame(Rect(x, 0, tw, ch));
      if (detailTextLabel_) detailTextLabel_->setFrame(Rect(x + tw + 6, 0, std::max(0.0, avail - tw - 6), ch));
      break;
    }
    case TableViewCellStyle::Subtitle: {
      double th = textLabel_ ? std::ceil(textLabel_->font().lineHeight()) : 0;
      double dh = detailTextLabel_ ? std::ceil(detailTextLabel_->font().lineHeight()) : 0;
      // Both lines are centred as one block. With a height of 43.5 and lines of 21 and 15, the
      // block starts at floor(7.5 / 2) = 3. Without a detail label its height counts as 0 and the
      // main text is centred alone.
      double top = std::floor((ch - th - dh) / 2);
      if (textLabel_) textLabel_->setFrame(Rect(x, top, avail, th));
      if (detailTextLabel_) detailTextLabel_->setFrame(Rect(x, top + th, avail, dh));
      break;
    }
  }
}

void TableViewCell::touchesBegan(const Touches& touches, const Event& event) { View::touchesBegan(touches, event); }
void TableViewCell::touchesMoved(const Touches& touches, const Event& event) { View::touchesMoved(touches, event); }
void TableViewCell::touchesEnded(const Touches& touches, const Event& event) { View::touchesEnded(touches, event); }
void TableViewCell::touchesCancelled(const Touches& touches, const Event& event) {
  View::touchesCancelled(touches, event);
}

}  // namespace ui
