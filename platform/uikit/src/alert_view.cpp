/*
 * Shows a panel with a title, a message and buttons in a window of its own at alert level. show
 * puts the alert in shownAlerts, builds the window and fades in; a tap goes through
 * tapButtonAtIndex and dismissWithClickedButtonIndex to finishDismiss, which undoes all of that.
 * visible_ and dismissing_ guard these steps against repeated calls and against calls made from
 * delegate callbacks. While shown, the alert owns its window and the window owns the alert as a
 * subview, a cycle that finishDismiss breaks.
 */
#include "ui/alert_view.h"

#include <algorithm>
#include <cmath>

#include "gfx/context.h"
#include "ui/screen.h"

namespace ui {

namespace {

// Owns the alerts on display, so a caller may drop its pointer after show. The vector is left
// allocated at exit, which avoids any dependence on the destruction order of statics.
std::vector<std::shared_ptr<AlertView>>& shownAlerts() {
  static auto* v = new std::vector<std::shared_ptr<AlertView>>;
  return *v;
}

constexpr double kPadding = 16;
// The alert keeps at least this much room to the screen's top and bottom edges.
constexpr double kScreenMargin = 20;

}  // namespace

AlertView::AlertView(std::optional<std::string> title, std::optional<std::string> message,
                     AlertViewDelegate* delegate, std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : View(Rect(0, 0, kWidth, 120)), title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
  setBackgroundColor(gfx::Color::withWhite(0.97, 0.98));
  layer().setCornerRadius(7);
  setClipsToBounds(true);
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(gfx::Font::boldSystem(17));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setNumberOfLines(0);
  titleLabel_->setLineBreakMode(LineBreakMode::WordWrap);
  titleLabel_->setText(title_);
  addSubview(titleLabel_);
  messageLabel_ = std::make_shared<Label>();
  messageLabel_->setFont(gfx::Font::system(14));
  messageLabel_->setTextAlignment(TextAlignment::Center);
  messageLabel_->setNumberOfLines(0);
  // A message taller than the screen allows is cut after its last whole line that fits, with "…".
  messageLabel_->setLineBreakMode(LineBreakMode::TruncateTail);
  messageLabel_->setText(message_);
  addSubview(messageLabel_);
  if (cancelButtonTitle) {
    buttons_.push_back(*cancelButtonTitle);
    cancelIndex_ = 0;
  }
  for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
  rebuildButtons();
}

AlertView::~AlertView() = default;

void AlertView::setTitle(std::optional<std::string> t) {
  title_ = std::move(t);
  titleLabel_->setText(title_);
  setNeedsLayout();
}

void AlertView::setMessage(std::optional<std::string> m) {
  message_ = std::move(m);
  messageLabel_->setText(message_);
  setNeedsLayout();
}

int AlertView::addButtonWithTitle(const std::string& title) {
  buttons_.push_back(title);
  rebuildButtons();
  return static_cast<int>(buttons_.size()) - 1;
}

std::optional<std::string> AlertView::buttonTitleAtIndex(int index) const {
  if (index < 0 || index >= numberOfButtons()) return std::nullopt;
  return buttons_[static_cast<size_t>(index)];
}

int AlertView::firstOtherButtonIndex() const {
  for (int i = 0; i < numberOfButtons(); ++i)
    if (i != cancelIndex_) return i;
  return -1;
}

Button* AlertView::buttonAtIndex(int index) const {
  if (index < 0 || index >= static_cast<int>(buttonViews_.size())) return nullptr;
  return buttonViews_[static_cast<size_t>(index)].get();
}

// Makes the buttons anew from buttons_, so that buttonViews_ keeps the same order and the index
// captured by each handler matches its title.
void AlertView::rebuildButtons() {
  for (auto& b : buttonViews_) b->removeFromSuperview();
  buttonViews_.clear();
  for (size_t i = 0; i < buttons_.size(); ++i) {
    auto b = Button::make(ButtonType::Custom);
    b->setTitle(buttons_[i]);
    b->setTitleColor(gfx::Color::rgb255(0, 122, 255));
    b->setTitleColor(gfx::Color::rgb255(0, 122, 255, 0.4), ControlStateHighlighted);
    if (b->titleLabel())
      b->titleLabel()->setFont(static_cast<int>(i) == cancelIndex_ ? gfx::Font::boldSystem(17) : gfx::Font::system(17));
    b->setBackgroundColor(gfx::Color::withWhite(1.0, 0.0));
    int index = static_cast<int>(i);
    b->addTarget([this, index](Control&, unsigned) { tapButtonAtIndex(index); }, ControlEventTouchUpInside);
    addSubview(b);
    buttonViews_.push_back(std::move(b));
  }
  setNeedsLayout();
}

// Two buttons share one row, while any other count takes a row per button: three need three rows
// and none needs no height.
double AlertView::buttonsHeight() const {
  size_t n = buttons_.size();
  return n == 2 ? kButtonHeight : kButtonHeight * static_cast<double>(n);
}

double AlertView::messageHeight() const {
  if (!message_) return 0;
  double w = kWidth - 2 * kPadding;
  double full = std::ceil(messageLabel_->sizeThatFits(Size(w, 0)).height);
  // The room the screen leaves once the title, the gaps and the buttons have theirs: the buttons
  // always stay on the screen.
  double room = Screen::main().bounds().height() - 2 * kScreenMargin - (kPadding + 4) - 4 - kPadding - buttonsHeight();
  // On a screen 480 high the room so far is 400 less the buttons' height; a title 21 high takes 25
  // more.
  if (title_) room -= std::ceil(titleLabel_->sizeThatFits(Size(w, 0)).height) + 4;
  if (full <= room) return full;
  // At least one line is measured, even when the room is smaller than that or negative.
  room = std::max(room, messageLabel_->font().lineHeight());
  // The whole lines that fit.
  Size kept =
      gfx::measureText(messageLabel_->text(), messageLabel_->font(), Size(w, room), LineBreakMode::TruncateTail, 0);
  return std::ceil(kept.height);
}

// Adds up the same heights and gaps as layoutSubviews, and the two must change together or the
// buttons miss the bottom edge. With a title of 21 and a message of 34, the buttons start at 20 +
// 25 + 38 + 16 = 99.
Size AlertView::sizeThatFits(Size) const {
  double w = kWidth - 2 * kPadding;
  double h = kPadding + 4;
  if (title_) h += std::ceil(titleLabel_->sizeThatFits(Size(w, 0)).height) + 4;
  if (message_) h += messageHeight() + 4;
  h += kPadding;
  h += buttonsHeight();
  return Size(kWidth, h);
}

void AlertView::layoutSubviews() {
  double w = kWidth - 2 * kPadding;
  double y = kPadding + 4;
  if (title_) {
    double h = std::ceil(titleLabel_->sizeThatFits(Size(w, 0)).height);
    titleLabel_->setFrame(Rect(kPadding, y, w, h));
    y += h + 4;
  } else {
    titleLabel_->setFrame(Rect());
  }
  if (message_) {
    double h = messageHeight();
    messageLabel_->setFrame(Rect(kPadding, y, w, h));
    y += h + 4;
  } else {
    messageLabel_->setFrame(Rect());
  }
  y += kPadding;
  size_t n = buttonViews_.size();
  if (n == 2) {
    // Side by side; the cancel button at the left.
    size_t left = cancelIndex_ == 1 ? 1 : 0;
    buttonViews_[left]->setFrame(Rect(0, y, kWidth / 2, kButtonHeight));
    buttonViews_[1 - left]->setFrame(Rect(kWidth / 2, y, kWidth / 2, kButtonHeight));
  } else {
    // Stacked; the cancel button at the bottom.
    double by = y;
    for (size_t i = 0; i < n; ++i) {
      if (static_cast<int>(i) == cancelIndex_) continue;
      buttonViews_[i]->setFrame(Rect(0, by, kWidth, kButtonHeight));
      by += kButtonHeight;
    }
    if (cancelIndex_ >= 0 && cancelIndex_ < static_cast<int>(n))
      buttonViews_[static_cast<size_t>(cancelIndex_)]->setFrame(Rect(0, by, kWidth, kButtonHeight));
  }
}

std::string AlertView::description() const {
  std::string d = View::description();
  std::string extra = "; title = '" + title_.value_or("") + "'";
  if (!d.empty() && d.back() == '>') d.insert(d.size() - 1, extra);
  else d += extra;
  return d;
}

void AlertView::show() {
  if (visible_) return;
  auto self = std::static_pointer_cast<AlertView>(shared_from_this());
  visible_ = true;
  dismissing_ = false;
  shownAlerts().push_back(self);
  // The delegate is called before the alert is measured, so text or buttons it changes here count
  // towards the size.
  if (delegate_) delegate_->willPresentAlertView(*this);
  Rect screen = Screen::main().bounds();
  window_ = std::make_shared<Window>(screen);
  window_->setWindowLevel(kWindowLevelAlert);
  window_->setBackgroundColor(gfx::Color::black().withAlpha(0.4));
  Size s = sizeThatFits(Size());
  // Frame and starting alpha are set without animation, so a show inside a caller's animation
  // block does not slide the alert into place, and the fade starts from 0. Rounding down keeps the
  // origin on whole points.
  View::performWithoutAnimation([&] {
    setFrame(Rect(std::floor((screen.width() - s.width) / 2), std::floor((screen.height() - s.height) / 2), s.width,
                  s.height));
    setAlpha(0);
  });
  window_->addSubview(self);
  layoutIfNeeded();
  window_->setHidden(false);
  // The completion also runs when a dismissal replaces this fade, and the flags then hold back
  // didPresentAlertView. The weak pointer lets the alert go away before the fade ends.
  View::animate(kPresentDuration, 0, AnimationOptionAllowUserInteraction, [this] { setAlpha(1); },
                [weak = std::weak_ptr<AlertView>(self)](bool) {
                  auto a = weak.lock();
                  if (a && a->visible_ && !a->dismissing_ && a->delegate_) a->delegate_->didPresentAlertView(*a);
                });
}

void AlertView::tapButtonAtIndex(int buttonIndex) {
  if (!visible_ || dismissing_ || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return;
  // Keeps the alert alive through the callback, which may dismiss it and drop its other owners;
  // the flags are read again afterwards so that it is not dismissed twice.
  auto keep = shared_from_this();
  if (delegate_) delegate_->clickedButtonAtIndex(*this, buttonIndex);
  if (visible_ && !dismissing_) dismissWithClickedButtonIndex(buttonIndex, true);
}

void AlertView::dismissWithClickedButtonIndex(int buttonIndex, bool animated) {
  if (!visible_ || dismissing_) return;
  auto self = std::static_pointer_cast<AlertView>(shared_from_this());
  // Set before the delegate hears of it, so a dismissal requested from within the callback returns
  // at once.
  dismissing_ = true;
  if (delegate_) delegate_->willDismissWithButtonIndex(*this, buttonIndex);
  if (!animated) {
    finishDismiss(buttonIndex);
    return;
  }
  // windowForTouch passes over a window without interaction, so the fading alert takes no new
  // touches.
  if (window_) window_->setUserInteractionEnabled(false);
  View::animate(kDismissDuration, 0, AnimationOptionNone, [this] { setAlpha(0); },
                [weak = std::weak_ptr<AlertView>(self), buttonIndex](bool) {
                  if (auto a = weak.lock()) a->finishDismiss(buttonIndex);
                });
}

void AlertView::finishDismiss(int index) {
  if (!visible_) return;
  // Leaving the superview and shownAlerts may drop the last other owners, so this pointer holds
  // the alert until the final callback returns.
  auto self = std::static_pointer_cast<AlertView>(shared_from_this());
  visible_ = false;
  dismissing_ = false;
  removeFromSuperview();
  if (window_) window_->setHidden(true);
  window_.reset();
  auto& v = shownAlerts();
  v.erase(std::remove(v.begin(), v.end(), self), v.end());
  // Makes the alert ready for another show. The flags, window and list entry are already cleared
  // too, so the delegate may call show again from the callback below.
  View::performWithoutAnimation([this] { setAlpha(1); });
  if (delegate_) delegate_->didDismissWithButtonIndex(*this, index);
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return shownAlerts(); }

void AlertView::dismissAllWithoutCallbacks() {
  // Works on a copy because finishDismiss erases from the shared list. With delegate_ cleared
  // first, finishDismiss has nobody to tell.
  auto all = shownAlerts();
  for (auto& a : all) {
    a->delegate_ = nullptr;
    a->finishDismiss(-1);
  }
  shownAlerts().clear();
}

}  // namespace ui
