/*
 * Implements a one-line text editor on UTF-8 text, with the caret kept as a byte offset into it.
 * Typing, deleting, cutting and pasting all pass through replaceRange, which asks the delegate,
 * changes the text and then tells targets and observers. Gaining or losing first responder status
 * switches editing_, and the shared keyboard is informed last. Drawing recomputes text position,
 * scrolling and caret from this state each time, so setters only store a value and request a
 * redraw.
 */
#include "ui/text_field.h"

#include <algorithm>
#include <cmath>

#include "fnd/notifications.h"
#include "fnd/text.h"
#include "gfx/context.h"
#include "ui/pasteboard.h"

namespace ui {

namespace {

constexpr const char* kBullet = "\xE2\x80\xA2";
constexpr double kClearButtonSize = 19;

// Line breaks are dropped, not replaced by spaces: "a\nb" becomes "ab". Text, placeholder and
// replacements all pass through here, which keeps the field to one line.
std::string singleLine(const std::string& t) {
  std::string clean = fnd::cleanUtf8(t);
  std::string out;
  out.reserve(clean.size());
  for (char c : clean)
    if (c != '\n' && c != '\r') out += c;
  return out;
}

// Counts the bytes that start a UTF-8 sequence by leaving out those of the form 10xxxxxx. The two
// bytes of "é" count as 1, so a secure field shows one bullet for them.
size_t characterCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string bullets(size_t n) {
  std::string out;
  out.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) out += kBullet;
  return out;
}

}  // namespace

TextField::TextField(const Rect& frame) : Control(frame) {
  setContentVerticalAlignment(ContentVerticalAlignment::Center);
}

// Only the keyboard hears of an end during destruction; the delegate, targets and observers are
// not called with a dying field.
TextField::~TextField() {
  if (editing_) {
    editing_ = false;
    Keyboard::shared().fieldDidEndEditing(*this);
  }
}

// ---- content ----

void TextField::setText(const std::string& t) {
  // Setting the text from code asks no delegate and sends no change event; the caret goes to the
  // end, so it cannot point past a shorter text.
  text_ = singleLine(t);
  caret_ = text_.size();
  setNeedsDisplay();
}

void TextField::setPlaceholder(const std::string& p) {
  placeholder_ = singleLine(p);
  setNeedsDisplay();
}

std::string TextField::displayText() const { return secure_ ? bullets(characterCount(text_)) : text_; }

void TextField::setFont(const gfx::Font& f) {
  font_ = f;
  setNeedsDisplay();
}
void TextField::setTextColor(const gfx::Color& c) {
  textColor_ = c;
  setNeedsDisplay();
}
void TextField::setTextAlignment(gfx::TextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}
void TextField::setBorderStyle(TextBorderStyle s) {
  borderStyle_ = s;
  // A background colour that was already chosen is left alone.
  if (s == TextBorderStyle::RoundedRect && backgroundColor().isClear()) setBackgroundColor(gfx::Color::white());
  setNeedsDisplay();
}
void TextField::setClearButtonMode(TextFieldViewMode m) {
  clearMode_ = m;
  setNeedsDisplay();
}
void TextField::setSecureTextEntry(bool s) {
  secure_ = s;
  setNeedsDisplay();
}

// ---- editing ----

bool TextField::canBecomeFirstResponder() const { return isEnabled() && window() != nullptr; }

// Takes the focus, then reports it to the delegate, the targets, the observers and the keyboard,
// in that order. The delegate can refuse only before the focus moves.
bool TextField::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  if (delegate_ && !delegate_->textFieldShouldBeginEditing(*this)) return false;
  auto guard = weak_from_this().lock();  // callbacks may drop the field's last owner
  Keyboard& kb = Keyboard::shared();
  kb.beginFocusTransfer();  // the field that loses the focus ends first; the keyboard stays up
  // The second test covers a focus that has moved on again while Control was taking it.
  bool ok = Control::becomeFirstResponder() && isFirstResponder();
  if (ok) {
    editing_ = true;
    // Must come before the caret is set, or the caret would lie beyond the emptied text. No change
    // event is sent for it.
    if (clearsOnBeginEditing) text_.clear();
    caret_ = text_.size();
    setNeedsDisplay();
    if (delegate_) delegate_->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    fnd::NotificationCenter::defaultCenter().post(kTextFieldTextDidBeginEditingNotification, {}, this);
    // One of the callbacks above may already have ended the editing; the keyboard must not then be
    // told that it began.
    if (editing_) kb.fieldDidBeginEditing(*this);
  }
  // Reached on success and failure alike, so each started transfer is closed.
  kb.endFocusTransfer();
  return ok;
}

// Returns false if the delegate, or Control, holds on to the focus; forcing_ overrides both. A
// field that has lost the focus but is still marked as editing just completes its end here.
bool TextField::resignFirstResponder() {
  if (!isFirstResponder()) {
    if (editing_) endEditing(true);
    return true;
  }
  if (!forcing_ && delegate_ && !delegate_->textFieldShouldEndEditing(*this)) return false;
  // The callbacks in endEditing may release the last owner of the field.
  auto guard = weak_from_this().lock();
  if (!Control::resignFirstResponder() && !forcing_) return false;
  endEditing(true);
  return true;
}

void TextField::endEditing(bool notify) {
  if (!editing_) return;
  // Cleared before any callback runs, so a callback that resigns again finds nothing to do and the
  // end is reported once.
  editing_ = false;
  setNeedsDisplay();
  if (!notify) return;
  if (delegate_) delegate_->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(ControlEventEditingDidEnd);
  fnd::NotificationCenter::defaultCenter().post(kTextFieldTextDidEndEditingNotification, {}, this);
  Keyboard::shared().fieldDidEndEditing(*this);
}

void TextField::willMoveToWindow(Window* newWindow) {
  Control::willMoveToWindow(newWindow);
  if (newWindow == nullptr && (editing_ || isFirstResponder())) {
    // Leaving the window ends the editing at once; the delegate is not asked.
    forcing_ = true;
    resignFirstResponder();
    forcing_ = false;
    // Covers the case where resigning did not reach endEditing; if it did, editing_ is already
    // false and this does nothing.
    endEditing(true);
  }
}

size_t TextField::prevBoundary(size_t i) const {
  // Steps back one byte, then over continuation bytes to the start of the character. In "aé",
  // three bytes long, offset 3 goes to 2 and then to 1.
  i = std::min(i, text_.size());
  if (i == 0) return 0;
  --i;
  while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
  return i;
}

size_t TextField::nextBoundary(size_t i) const {
  // The mirror of prevBoundary: in "aé" offset 1 goes to 2, a continuation byte, and on to 3.
  if (i >= text_.size()) return text_.size();
  ++i;
  while (i < text_.size() && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// The common path for edits. It returns false when there was nothing to change or the delegate
// refused, and in both cases text and caret stay as they were.
bool TextField::replaceRange(TextRange range, const std::string& replacementIn) {
  std::string replacement = singleLine(replacementIn);
  size_t loc = std::min(range.location, text_.size());
  // The length is capped to the rest of the text before it is added, so a huge length cannot
  // overflow the sum.
  size_t end = std::min(text_.size(), loc + std::min(range.length, text_.size() - loc));
  // Snap to character boundaries.
  while (loc > 0 && loc < text_.size() && (static_cast<unsigned char>(text_[loc]) & 0xC0) == 0x80) --loc;
  while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) ++end;
  // Snapping can only widen the range: in "aé" the range {2, 1} starts inside the second character
  // and becomes {1, 2}.
  TextRange r{loc, end - loc};
  // Also catches a replacement that held nothing but line breaks.
  if (r.length == 0 && replacement.empty()) return false;
  if (delegate_ && !delegate_->shouldChangeCharactersInRange(*this, r, replacement)) return false;
  text_.replace(r.location, r.length, replacement);
  // The caret lands behind the inserted text, and this is settled before the callbacks so that
  // they see matching text and caret.
  caret_ = r.location + replacement.size();
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEventEditingChanged);
  fnd::NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, {}, this);
  return true;
}

void TextField::insertText(const std::string& text) {
  if (!editing_) {
    Control::insertText(text);
    return;
  }
  replaceRange({caret_, 0}, text);
}

void TextField::deleteBackward() {
  // The caret moves by whole characters, so the removed range covers all bytes of the one before
  // it.
  if (!editing_ || caret_ == 0) return;
  size_t from = prevBoundary(caret_);
  replaceRange({from, caret_ - from}, "");
}

void TextField::deleteForward() {
  if (!editing_ || caret_ >= text_.size()) return;
  size_t to = nextBoundary(caret_);
  replaceRange({caret_, to - caret_}, "");
}

void TextField::keyPressed(Key key) {
  if (!editing_) {
    Control::keyPressed(key);
    return;
  }
  switch (key) {
    // The delegate may veto the key. Otherwise the exit event is sent, and the field gives up the
    // focus only if some target is registered for that event.
    case Key::Return: {
      auto guard = weak_from_this().lock();
      bool go = delegate_ ? delegate_->textFieldShouldReturn(*this) : true;
      if (!go) break;
      sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
      // editing_ is checked again because an action may have ended the editing already.
      if (exitTargets_ > 0 && editing_) resignFirstResponder();
      break;
    }
    case Key::Backspace: deleteBackward(); break;
    case Key::Delete: deleteForward(); break;
    // Caret moves ask no delegate and send no event, unlike the deletions above, which go through
    // replaceRange.
    case Key::Left: caret_ = prevBoundary(caret_); setNeedsDisplay(); break;
    case Key::Right: caret_ = nextBoundary(caret_); setNeedsDisplay(); break;
    case Key::Home: caret_ = 0; setNeedsDisplay(); break;
    case Key::End: caret_ = text_.size(); setNeedsDisplay(); break;
    default: break;
  }
}

uint64_t TextField::addTarget(Action action, unsigned events) {
  uint64_t token = Control::addTarget(std::move(action), events);
  // The tokens are remembered because the Return key needs to know whether an exit target exists.
  // A target may listen for other events in the same mask.
  if (events & ControlEventEditingDidEndOnExit) {
    exitTokens_.push_back(token);
    exitTargets_ = exitTokens_.size();
  }
  return token;
}

void TextField::removeTarget(uint64_t token) {
  Control::removeTarget(token);
  // Tokens of targets registered for other events are not in this list, and nothing happens for
  // them.
  exitTokens_.erase(std::remove(exitTokens_.begin(), exitTokens_.end(), token), exitTokens_.end());
  exitTargets_ = exitTokens_.size();
}

void TextField::removeAllTargets() {
  Control::removeAllTargets();
  exitTokens_.clear();
  exitTargets_ = 0;
}

void TextField::copy() {
  // The text behind the bullets of a secure field must not reach the pasteboard.
  if (secure_ || text_.empty()) return;
  Pasteboard::general().setString(text_);
}

void TextField::cut() {
  if (secure_ || text_.empty() || !editing_) return;
  Pasteboard::general().setString(text_);
  // The whole text is removed, and as with any other edit the delegate is asked.
  replaceRange({0, text_.size()}, "");
}

void TextField::paste() {
  if (!editing_) return;
  // An empty pasteboard does nothing, and line breaks in the pasted text are dropped by
  // replaceRange.
  if (auto s = Pasteboard::general().string()) replaceRange({caret_, 0}, *s);
}

void TextField::clearText() {
  // This asks textFieldShouldClear instead of the delegate's range check, even when the text is
  // empty, and it works whether or not the field is being edited.
  if (delegate_ && !delegate_->textFieldShouldClear(*this)) return;
  if (text_.empty()) return;
  text_.clear();
  caret_ = 0;
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEventEditingChanged);
  fnd::NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, {}, this);
}

// ---- look ----

bool TextField::showsClearButton() const {
  if (text_.empty()) return false;
  switch (clearMode_) {
    case TextFieldViewMode::Always: return true;
    case TextFieldViewMode::WhileEditing: return editing_;
    case TextFieldViewMode::UnlessEditing: return !editing_;
    default: return false;
  }
}

// Centred vertically, 5 from the right edge: in a field of 200 x 31 the button starts at x = 176,
// y = 6.
Rect TextField::clearButtonRect() const {
  Rect b = bounds();
  return Rect(b.maxX() - kClearButtonSize - 5, b.minY() + std::floor((b.height() - kClearButtonSize) / 2),
              kClearButtonSize, kClearButtonSize);
}

Rect TextField::textRect() const {
  Rect b = bounds();
  double dx = 0;
  switch (borderStyle_) {
    case TextBorderStyle::RoundedRect: dx = 7; break;
    case TextBorderStyle::Line:
    case TextBorderStyle::Bezel: dx = 4; break;
    default: break;
  }
  Rect r = b.inset(dx, 0);
  // The text stops 4 before the button. In a 200-wide field with a rounded border that leaves 176
  // - 4 - 7 = 165; a very narrow field gets 0 instead of a negative width.
  if (showsClearButton()) r.size.width = std::max(0.0, clearButtonRect().minX() - 4 - r.minX());
  return r;
}

void TextField::drawRect(gfx::Context& ctx, const Rect& dirty) {
  Rect b = bounds();
  switch (borderStyle_) {
    case TextBorderStyle::RoundedRect:
      ctx.setStrokeColor(gfx::Color::withWhite(0.8));
      ctx.setLineWidth(1);
      // Half a point of inset keeps the 1-wide line inside the bounds.
      ctx.strokeRoundedRect(b.inset(0.5, 0.5), 5);
      break;
    case TextBorderStyle::Line:
      ctx.setStrokeColor(gfx::Color::black());
      ctx.setLineWidth(1);
      ctx.strokeRect(b.inset(0.5, 0.5));
      break;
    case TextBorderStyle::Bezel:
      ctx.setStrokeColor(gfx::Color::withWhite(0.55));
      ctx.setLineWidth(1);
      ctx.strokeRect(b.inset(0.5, 0.5));
      ctx.setStrokeColor(gfx::Color::withWhite(0.8));
      ctx.strokeRect(b.inset(1.5, 1.5));
      break;
    default: break;
  }

  Rect tr = textRect();
  double lh = std::ceil(font_.lineHeight());
  // One line of text, centred vertically in the text area; the caret uses the same top and height.
  Rect line(tr.minX(), tr.minY() + std::floor((tr.height() - lh) / 2), tr.width(), lh);
  std::string shown = displayText();
  gfx::TextStyle style;
  style.font = font_;
  style.numberOfLines = 1;
  if (shown.empty()) {
    if (!placeholder_.empty()) {
      style.color = gfx::Color::withWhite(0.7);
      style.alignment = alignment_;
      style.lineBreak = gfx::LineBreakMode::TruncateTail;
      gfx::drawText(ctx, placeholder_, line, style);
    }
  } else {
    style.color = isEnabled() ? textColor_ : textColor_.withAlpha(textColor_.a * 0.5);
    style.alignment = alignment_;
    if (!editing_) {
      style.lineBreak = gfx::LineBreakMode::TruncateTail;
      gfx::drawText(ctx, shown, line, style);
    } else {
      // While editing, the text scrolls so that the caret stays in view.
      double full = gfx::measureLine(shown, font_).width;
      // The part before the caret is measured as it is shown, so a secure field measures bullets,
      // one for each character.
      std::string before = secure_ ? bullets(characterCount(std::string_view(text_).substr(0, caret_)))
                                   : text_.substr(0, caret_);
      double caretX = gfx::measureLine(before, font_).width;
      // The 2 is the caret's width. In an area 100 wide with the caret at 130, the text moves left
      // by 32 and the caret stands at 98.
      double shift = std::max(0.0, caretX - (tr.width() - 2));
      double lead = 0;
      // Alignment counts only while the text fits: 60 wide in 100 leads by 20 when centred and by
      // 40 on the right. Longer text starts at the left and scrolls.
      if (full < tr.width()) {
        if (alignment_ == gfx::TextAlignment::Center) lead = (tr.width() - full) / 2;
        if (alignment_ == gfx::TextAlignment::Right) lead = tr.width() - full;
      }
      // The offset is already in the rectangle, so aligning once more would part the text from the
      // caret.
      style.alignment = gfx::TextAlignment::Left;
      style.lineBreak = gfx::LineBreakMode::Clip;
      ctx.save();
      ctx.clipToRect(tr);
      gfx::drawText(ctx, shown, Rect(line.minX() + lead - shift, line.minY(), full + 4, lh), style);
      ctx.restore();
    }
  }
  // Done for empty text as well, so the caret also stands next to a placeholder. The lead has to
  // be worked out as it is for the text above, or the two drift apart.
  if (editing_) {
    std::string before = secure_ ? bullets(characterCount(std::string_view(text_).substr(0, caret_)))
                                 : text_.substr(0, caret_);
    double full = gfx::measureLine(shown, font_).width;
    double caretX = gfx::measureLine(before, font_).width;
    double lead = 0;
    if (full < tr.width()) {
      if (alignment_ == gfx::TextAlignment::Center) lead = (tr.width() - full) / 2;
      if (alignment_ == gfx::TextAlignment::Right) lead = tr.width() - full;
    }
    // Capping at the width less 2 matches the scrolling of the text: a caret at 130 in an area 100
    // wide is drawn at 98.
    double x = tr.minX() + lead + std::min(caretX, tr.width() - 2);
    ctx.setFillColor(gfx::Color::rgb255(0, 122, 255));
    ctx.fillRect(Rect(std::floor(x), line.minY(), 2, lh));
  }
  if (showsClearButton()) {
    Rect c = clearButtonRect();
    ctx.setFillColor(gfx::Color::withWhite(0.7));
    ctx.fillEllipse(c);
    ctx.setStrokeColor(gfx::Color::white());
    ctx.setLineWidth(1.5);
    ctx.beginPath();
    ctx.moveTo({c.minX() + 6, c.minY() + 6});
    ctx.lineTo({c.maxX() - 6, c.maxY() - 6});
    ctx.moveTo({c.maxX() - 6, c.minY() + 6});
    ctx.lineTo({c.minX() + 6, c.maxY() - 6});
    ctx.strokePath();
  }
}

std::string TextField::description() const {
  std::string d = Control::description();
  // Uses the displayed text, so a secure field gives bullets here and not its content.
  std::string extra = "; text = '" + displayText() + "'";
  // Goes in front of the closing bracket that View's description ends with.
  if (!d.empty() && d.back() == '>') d.insert(d.size() - 1, extra);
  else d += extra;
  return d;
}

void TextField::touchesEnded(const Touches& touches, const Event& event) {
  bool inside = false;
  Point p;
  if (!touches.empty()) {
    // The point is taken before Control handles the touch, as its actions may move or resize the
    // field.
    p = touches.front()->locationInView(this);
    inside = bounds().contains(p);
  }
  Control::touchesEnded(touches, event);
  if (!inside || !isEnabled()) return;
  // The button accepts touches 6 beyond its edge, which makes a target of 31 x 31. A tap there
  // clears the text and starts editing if the field was idle.
  if (showsClearButton() && clearButtonRect().inset(-6, -6).contains(p)) {
    clearText();
    if (!editing_) becomeFirstResponder();
    return;
  }
  if (!editing_) becomeFirstResponder();
}

}  // namespace ui
