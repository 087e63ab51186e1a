/*
 * Shows a push button whose title, colours and images are picked by control state. Each setter
 * edits one map keyed by state bits and then calls refresh(), which looks up the current state and
 * pushes the results into the label and the image view; a state change in Control arrives through
 * stateChanged() and takes the same path. Layout and sizing read the title and image back from
 * those two subviews, not from the maps, so a map edited without refresh() would not show. The
 * background image has no subview: drawRect() and sizeThatFits() ask for it when they run.
 */
#include "ui/button.h"

#include <algorithm>
#include <cmath>

#include "gfx/context.h"

namespace ui {

namespace {
const gfx::Color kRoundedTitle = gfx::Color(0.196, 0.310, 0.522, 1);

// Tries the exact bit combination first, then the single bits disabled, highlighted and selected
// in that order, then normal. For highlighted plus selected with entries only for selected and
// normal, the first two tries miss and the selected entry wins. The pointer leads into the map, so
// callers copy the value before the map can change; null means there is not even a normal entry.
template <typename M>
const typename M::mapped_type* lookup(const M& m, unsigned state) {
  auto find = [&](unsigned s) -> const typename M::mapped_type* {
    auto it = m.find(s);
    return it == m.end() ? nullptr : &it->second;
  };
  if (auto* v = find(state)) return v;
  if (state & ControlStateDisabled)
    if (auto* v = find(ControlStateDisabled)) return v;
  if (state & ControlStateHighlighted)
    if (auto* v = find(ControlStateHighlighted)) return v;
  if (state & ControlStateSelected)
    if (auto* v = find(ControlStateSelected)) return v;
  return find(ControlStateNormal);
}
}  // namespace

// The colour maps are filled directly instead of through setTitleColor(), so refresh() runs once,
// at the end, when both subviews exist.
Button::Button(ButtonType type, const Rect& frame) : Control(frame), type_(type) {
  imageView_ = std::make_shared<ImageView>();
  imageView_->setContentMode(ContentMode::Center);
  imageView_->setHidden(true);
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(Font::boldSystem(15));
  titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
  titleLabel_->setHidden(true);
  addSubview(imageView_);
  addSubview(titleLabel_);
  if (type == ButtonType::RoundedRect) {
    titleColors_[ControlStateNormal] = kRoundedTitle;
    titleColors_[ControlStateHighlighted] = gfx::Color::white();
  } else if (type == ButtonType::System) {
    titleColors_[ControlStateNormal] = gfx::Color(0, 0.478, 1, 1);
    titleColors_[ControlStateHighlighted] = gfx::Color(0, 0.478, 1, 0.3);
    // Replaces the bold font set above.
    titleLabel_->setFont(Font::system(15));
  } else {
    titleColors_[ControlStateNormal] = gfx::Color::white();
  }
  refresh();
}

// nullopt removes the entry, so the state falls back as lookup() describes. An empty string is
// stored instead: it stops the fallback and leaves the title hidden in that state.
void Button::setTitle(const std::optional<std::string>& t, unsigned state) {
  if (t)
    titles_[state] = *t;
  else
    titles_.erase(state);
  refresh();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
  if (auto* v = lookup(titles_, state)) return *v;
  return std::nullopt;
}

void Button::setTitleColor(const std::optional<gfx::Color>& c, unsigned state) {
  if (c)
    titleColors_[state] = *c;
  else
    titleColors_.erase(state);
  refresh();
}

gfx::Color Button::titleColorForState(unsigned state) const {
  if (auto* v = lookup(titleColors_, state)) return *v;
  return gfx::Color::white();
}

void Button::setTitleShadowColor(const std::optional<gfx::Color>& c, unsigned state) {
  if (c)
    shadowColors_[state] = *c;
  else
    shadowColors_.erase(state);
  refresh();
}

std::optional<gfx::Color> Button::titleShadowColorForState(unsigned state) const {
  if (auto* v = lookup(shadowColors_, state)) return *v;
  return std::nullopt;
}

// Null erases the entry, so one state can't be made blank while a fallback such as the normal
// image exists.
void Button::setImage(std::shared_ptr<const gfx::Image> img, unsigned state) {
  if (img)
    images_[state] = std::move(img);
  else
    images_.erase(state);
  refresh();
}

std::shared_ptr<const gfx::Image> Button::imageForState(unsigned state) const {
  if (auto* v = lookup(images_, state)) return *v;
  return nullptr;
}

void Button::setBackgroundImage(std::shared_ptr<const gfx::Image> img, unsigned state) {
  if (img)
    backgrounds_[state] = std::move(img);
  else
    backgrounds_.erase(state);
  refresh();
}

std::shared_ptr<const gfx::Image> Button::backgroundImageForState(unsigned state) const {
  if (auto* v = lookup(backgrounds_, state)) return *v;
  return nullptr;
}

// The subviews are updated first, so the base handler already finds them matching the new state.
void Button::stateChanged() {
  refresh();
  Control::stateChanged();
}

void Button::refresh() {
  unsigned s = state();
  auto title = titleForState(s);
  titleLabel_->setText(title);
  titleLabel_->setHidden(!title || title->empty());
  titleLabel_->setTextColor(titleColorForState(s));
  titleLabel_->setShadowColor(titleShadowColorForState(s));
  auto img = imageForState(s);
  imageView_->setImage(img);
  imageView_->setHidden(!img);
  // A disabled button fades its image even when an image was set for the disabled state itself.
  imageView_->setAlpha(!isEnabled() ? 0.5f : 1.0f);
  // Layout is needed because a new title or image can have another size, redrawing because
  // drawRect() depends on the highlight and the background.
  setNeedsLayout();
  setNeedsDisplay();
}

// Places image and title side by side as one group, the image taking its width first. With content
// 100 wide, an image of 30 and a title of 40, total is 70 and x is 15 from the left, so the title
// starts at 45. A title of 90 would be cut to the 70 left over.
void Button::layoutSubviews() {
  Rect content = bounds().inset(contentInsets_);
  Size img = imageView_->image() ? imageView_->image()->size() : Size();
  Size title = titleLabel_->hasText() && !titleLabel_->text().empty() ? titleLabel_->sizeThatFits(Size()) : Size();
  img.width = std::min(img.width, content.size.width);
  img.height = std::min(img.height, content.size.height);
  double avail = std::max(0.0, content.size.width - img.width);
  title.width = std::min(title.width, avail);
  title.height = std::min(title.height, content.size.height);
  double total = img.width + title.width;
  double x;
  switch (contentHorizontalAlignment()) {
    case ContentHorizontalAlignment::Left: x = content.minX(); break;
    case ContentHorizontalAlignment::Right: x = content.maxX() - total; break;
    case ContentHorizontalAlignment::Fill:
      x = content.minX();
      // The title takes all the width the image leaves, so the group spans the content; the text
      // is then centred in that space.
      title.width = avail;
      break;
    // Rounding down keeps the offset whole: 31 spare points give 15, not 15.5.
    default: x = content.minX() + std::floor((content.size.width - total) / 2); break;
  }
  // Called once per subview with its own height, so image and title are aligned separately. Fill
  // lands in the default branch with the full content height, which gives an offset of zero.
  auto yFor = [&](double h) {
    switch (contentVerticalAlignment()) {
      case ContentVerticalAlignment::Top: return content.minY();
      case ContentVerticalAlignment::Bottom: return content.maxY() - h;
      default: return content.minY() + std::floor((content.size.height - h) / 2);
    }
  };
  double ih = contentVerticalAlignment() == ContentVerticalAlignment::Fill ? content.size.height : img.height;
  double th = contentVerticalAlignment() == ContentVerticalAlignment::Fill ? content.size.height : title.height;
  // The insets are applied after placement, so they move or shrink one subview without shifting
  // the other.
  imageView_->setFrame(Rect(x, yFor(ih), img.width, ih).inset(imageInsets_));
  titleLabel_->setFrame(Rect(x + img.width, yFor(th), title.width, th).inset(titleInsets_));
  TextAlignment a = contentHorizontalAlignment() == ContentHorizontalAlignment::Right ? TextAlignment::Right
                    : contentHorizontalAlignment() == ContentHorizontalAlignment::Left ? TextAlignment::Left
                                                                                        : TextAlignment::Center;
  titleLabel_->setTextAlignment(a);
}

// Ignores the proposed size. An image 20 wide and a title 60 wide without content insets give a
// RoundedRect 100 wide and at least 37 high; a background of 120 by 30 raises that to 120 by 37.
// Image and title insets do not count.
Size Button::sizeThatFits(Size) const {
  Size img = imageView_->image() ? imageView_->image()->size() : Size();
  Size title = titleLabel_->hasText() ? titleLabel_->sizeThatFits(Size()) : Size();
  Size bg;
  if (auto b = currentBackgroundImage()) bg = b->size();
  double w = img.width + title.width + contentInsets_.left + contentInsets_.right;
  double h = std::max(img.height, title.height) + contentInsets_.top + contentInsets_.bottom;
  if (type_ == ButtonType::RoundedRect) {
    w += 20;
    h = std::max(h, 37.0);
  }
  return Size(std::max(w, bg.width), std::max(h, bg.height));
}

void Button::drawRect(gfx::Context& ctx, const Rect&) {
  Rect b = bounds();
  if (type_ == ButtonType::RoundedRect) {
    // The line is 1 wide and centred on its path, so half a point of inset keeps its outer edge on
    // the bounds. Stroking after filling keeps the inner half of the border visible.
    Rect r = b.inset(0.5, 0.5);
    ctx.setFillColor(isHighlighted() ? gfx::Color(0.02, 0.55, 0.96, 1) : gfx::Color::white());
    ctx.fillRoundedRect(r, 9);
    ctx.setStrokeColor(gfx::Color(0.6, 0.6, 0.6, 1));
    ctx.setLineWidth(1);
    ctx.strokeRoundedRect(r, 9);
  }
  if (auto bg = currentBackgroundImage()) {
    ctx.drawImage(*bg, b);
    // Only Custom buttons darken the background for a highlight; a RoundedRect has already changed
    // its fill colour above.
    if (isHighlighted() && adjustsImageWhenHighlighted && type_ == ButtonType::Custom) {
      ctx.setFillColor(gfx::Color(0, 0, 0, 0.3));
      ctx.fillRect(b);
    }
  }
}

std::string Button::description() const {
  std::string d = View::description();
  // Takes off the last character, the closing bracket, so that the title goes inside it. The base
  // text must not be empty, as pop_back() needs a character.
  d.pop_back();
  auto t = currentTitle();
  return d + "; title = '" + (t ? *t : std::string()) + "'>";
}

}  // namespace ui
