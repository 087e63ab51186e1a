// The status overlay: the class-level operations, the shared view's show, dismissal, fade-out
// and countdown, its layout, its mask and the placement of its box.
#include "OVProgressHUD.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <mutex>
#include <typeinfo>

#include "fnd/clock.h"
#include "fnd/log.h"
#include "gfx/context.h"
#include "gfx/image.h"
#include "ui/application.h"
#include "ui/gesture.h"
#include "ui/keyboard.h"
#include "ui/render.h"
#include "ui/screen.h"

namespace {

std::mutex listenerMu;
OVProgressHUD::CallListener listener;

// Copies the listener under the lock and calls it after the lock is released. A listener that
// itself calls a reported operation, or replaces the listener, would otherwise deadlock on this
// non-recursive mutex.
void report(const std::string& op, const OVText& text, double delay) {
  OVProgressHUD::CallListener l;
  {
    std::lock_guard lock(listenerMu);
    l = listener;
  }
  if (l) l(op, text, delay);
}

std::mutex sharedMu;
std::shared_ptr<OVProgressHUD> shared;

OVProgressHUD::TextMeasurer measurer;  // main thread only

gfx::Size measureStatus(const std::string& text, const gfx::Font& font, gfx::Size constraint) {
  if (measurer) return measurer(text, font, constraint);
  return gfx::measureText(text, font, constraint, gfx::LineBreakMode::WordWrap, 0);
}

constexpr double kDefaultDelay = 2.0;
constexpr double kAppearDuration = 0.15;
constexpr double kFadeDuration = 0.15;
constexpr double kCountdownFade = 1.3;
// The box is enlarged by this factor before the appear animation and scaled by its inverse inside
// it, so it shrinks to its normal size: 1.3 * (1 / 1.3) = 1.
constexpr float kAppearScale = 1.3f;
// How often a request's wait looks whether the overlay is free for its busy state.
constexpr double kRequestWaitPoll = 1.0 / 30;

const char* const kSuccessImage = "OVProgressHUD.bundle/success.png";
const char* const kErrorImage = "OVProgressHUD.bundle/error.png";

// The closed countdown: a dismissal writes one blank, and updates show nothing until a show.
const char* const kCountdownClosed = " ";

template <typename T>
std::optional<T> anyAs(const fnd::UserInfo& info, const std::string& key) {
  // The pointer form of any_cast yields null on another type instead of throwing, so a missing key
  // and a value of the wrong type both come back as nullopt.
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  if (auto* v = std::any_cast<T>(&it->second)) return *v;
  return std::nullopt;
}

// any_cast does not convert between number types, so each expected type is tried in turn. A value
// of some other type, such as long, reads as 0.
double userInfoDouble(const fnd::UserInfo& info, const std::string& key) {
  if (auto d = anyAs<double>(info, key)) return *d;
  if (auto f = anyAs<float>(info, key)) return *f;
  if (auto i = anyAs<int>(info, key)) return *i;
  return 0;
}

gfx::Rect userInfoRect(const fnd::UserInfo& info, const std::string& key) {
  if (auto r = anyAs<gfx::Rect>(info, key)) return *r;
  return gfx::Rect::zero();
}

// What the keyboard window's views call themselves: the host of the keys, and the keys.
const char* const kKeyboardHostPrefix = "<UIPeripheralHostView";
const char* const kKeyboardPrefix = "<UIKeyboard";

// Searching backwards from position 0 can match at the very start alone, so the rest of the string
// is not scanned.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// -------------------------------------------------------------------------------------------
// Class level

std::shared_ptr<OVProgressHUD> OVProgressHUD::sharedView() {
  // The lock covers both the test and the construction, so two threads making the first call get
  // the same view.
  std::lock_guard lock(sharedMu);
  if (!shared) shared = std::make_shared<OVProgressHUD>(ui::Screen::main().bounds());
  return shared;
}

void OVProgressHUD::setCallListener(CallListener l) {
  std::lock_guard lock(listenerMu);
  listener = std::move(l);
}

void OVProgressHUD::setTextMeasurer(TextMeasurer m) { measurer = std::move(m); }

void OVProgressHUD::resetSharedView() {
  std::shared_ptr<OVProgressHUD> old;
  {
    // The view is taken out under the lock and torn down after it. From here on sharedView() makes
    // a new one, while blocks that hold a weak pointer to the old view end without effect once it
    // is gone.
    std::lock_guard lock(sharedMu);
    old.swap(shared);
  }
  if (!old) return;
  old->setFadeOutTimer(nullptr);
  if (old->requestWaitTimer_) old->requestWaitTimer_->invalidate();
  old->requestWaitTimer_.reset();
  fnd::NotificationCenter::defaultCenter().removeObserver(old.get());
  old->observing_ = false;
  old->removeFromSuperview();
  old->overlayWindow_.reset();
  old->hudView_.reset();
}

void OVProgressHUD::setStatus(const OVText& s) {
  report("setStatus", s, -1);
  // Runs at once on the calling thread and changes text and layout without showing anything:
  // alpha, timers and the generation stay as they are.
  sharedView()->setStatusText(s);
}

void OVProgressHUD::show() {
  report("show", std::nullopt, -1);
  auto v = sharedView();
  // The titles are cleared before showStep because its layout reads them: without titles, buttons
  // left from an earlier show are taken out and no button row is added.
  v->okTitle_.reset();
  v->cancelTitle_.reset();
  v->showStep(std::nullopt, OVProgressHUDMaskNone);
}

void OVProgressHUD::showWithStatus(const OVText& s) {
  report("showWithStatus", s, -1);
  auto v = sharedView();
  v->okTitle_.reset();
  v->cancelTitle_.reset();
  v->showStep(s, OVProgressHUDMaskGradient);
}

void OVProgressHUD::showWithStatusAndButton(const OVText& s) {
  report("showWithStatusAndButton", s, -1);
  auto v = sharedView();
  // Set before showStep, whose layout creates a button for each title present and makes the box 40
  // points higher.
  v->okTitle_ = "Yes";
  v->cancelTitle_ = "No";
  v->showStep(s, OVProgressHUDMaskNone);
}

void OVProgressHUD::showWithMaskType(unsigned m) {
  report("showWithMaskType", std::nullopt, -1);
  // The button titles are not touched here, so titles set earlier still give their buttons in this
  // show.
  sharedView()->showStep(std::nullopt, m);
}

void OVProgressHUD::showWithStatus(const OVText& s, unsigned m) {
  report("showWithStatus", s, -1);
  sharedView()->showStep(s, m);
}

void OVProgressHUD::showSuccessWithStatus(const OVText& s) { showSuccessWithStatus(s, 1.0); }
void OVProgressHUD::showSuccessWithStatus(const OVText& s, double d) {
  // The show has to come first: applyDismissal drops a result unless alpha is 1. The show acts
  // immediately and the result follows from the queue, so for a moment the spinner state is up
  // without a text.
  show();
  dismissWithSuccess(s, d);
}
void OVProgressHUD::showErrorWithStatus(const OVText& s) { showErrorWithStatus(s, 1.0); }
void OVProgressHUD::showErrorWithStatus(const OVText& s, double d) {
  show();
  dismissWithError(s, d);
}

// The queued operations may come from any thread: the caller only queues, and the shared view is
// reached on the main thread when the block runs. They are the overlay's own blocks, which also
// run while the main thread waits for a request (the run loop's modal wait), so the countdown
// and a result show while the caller still blocks.
void OVProgressHUD::dismiss() {
  report("dismiss", std::nullopt, -1);
  // The listener has already been told on the caller's thread. The view is looked up when the
  // block runs, so a reset in between makes the block act on the new view.
  fnd::RunLoop::main().postModal([] { sharedView()->applyFadeOut(); });
}

void OVProgressHUD::dismissWithSuccess(const OVText& s) { dismissWithSuccess(s, kDefaultDelay); }
void OVProgressHUD::dismissWithSuccess(const OVText& s, double d) {
  report("dismissWithSuccess", s, d);
  fnd::RunLoop::main().postModal([s, d] { sharedView()->applyDismissal(s, false, d); });
}

void OVProgressHUD::dismissWithError(const OVText& s) { dismissWithError(s, kDefaultDelay); }
void OVProgressHUD::dismissWithError(const OVText& s, double d) {
  report("dismissWithError", s, d);
  fnd::RunLoop::main().postModal([s, d] { sharedView()->applyDismissal(s, true, d); });
}

void OVProgressHUD::setTimeout(const OVText& s) {
  report("setTimeout", s, -1);
  fnd::logf("OV timeout value = %@\n", s);
  fnd::RunLoop::main().postModal([s] { sharedView()->applyTimeout(s); });
}

// The exact comparison works because this class sets alpha to 0 or 1 and nothing between. Asking
// also creates the shared view if there is none.
bool OVProgressHUD::isVisible() { return sharedView()->alpha() == 1.0f; }

void OVProgressHUD::beginRequestWait(const OVText& status) {
  auto v = sharedView();
  // A second begin replaces the first: its timer is stopped and the waiting time starts again from
  // now. Generation 0 marks that this request has shown no busy state yet.
  if (v->requestWaitTimer_) v->requestWaitTimer_->invalidate();
  v->requestWaitStart_ = fnd::clock()->now();
  v->requestWaitStatus_ = status;
  v->requestBusyGeneration_ = 0;
  std::weak_ptr<OVProgressHUD> self = v->weakSelf();
  // Looked at about every frame: the busy state comes as soon as the overlay is free for it.
  v->requestWaitTimer_ = fnd::Timer::schedule(kRequestWaitPoll, true, [self](fnd::Timer&) {
    if (auto s = self.lock()) s->checkRequestWait();
  });
  // The main thread sits in the modal wait during the request, so a timer that does not run there
  // could not show the busy state in time.
  v->requestWaitTimer_->setRunsInModalWait(true);
}

void OVProgressHUD::endRequestWait() {
  auto v = sharedView();
  if (v->requestWaitTimer_) v->requestWaitTimer_->invalidate();
  v->requestWaitTimer_.reset();
  // Kept in a local because the field is cleared now while the queued block still needs the
  // number. If the busy state was generation 7 and a result has made it 8, the test below returns
  // and the result stays.
  const uint64_t busy = v->requestBusyGeneration_;
  v->requestBusyGeneration_ = 0;
  if (busy == 0 || busy != v->generation_) return;
  // Queued, so that a show the caller makes right after the request (its result) stands.
  std::weak_ptr<OVProgressHUD> self = v->weakSelf();
  fnd::RunLoop::main().postModal([self, busy] {
    auto s = self.lock();
    // Checked again when the block runs, since a show or result may have raised the generation
    // after the block was queued.
    if (s && s->generation_ == busy && s->alpha() == 1.0f) s->applyFadeOut();
  });
}

void OVProgressHUD::checkRequestWait() {
  // The tolerance absorbs rounding in the subtraction. An elapsed time computed a hair under 0.5
  // would otherwise cost one more poll, about 33 ms.
  if (fnd::clock()->now() - requestWaitStart_ < kRequestBusyDelay - 1e-9) return;
  // The timer keeps polling after this return. Once a result has faded and alpha is back at 0, the
  // next tick shows the busy state, again if need be, until endRequestWait() stops the timer.
  if (alpha() == 1.0f) return;  // a show or a result of someone else's is up
  report("showRequestBusy", requestWaitStatus_, -1);
  okTitle_.reset();
  cancelTitle_.reset();
  showStep(requestWaitStatus_, OVProgressHUDMaskGradient);
  // Read after showStep, which raises the generation; read earlier, it would never match in
  // endRequestWait() and the busy state would stay up.
  requestBusyGeneration_ = generation_;
}

// -------------------------------------------------------------------------------------------
// The shared view

OVProgressHUD::OVProgressHUD(const ui::Rect& frame) : ui::View(frame) {
  // Alpha 0 is the state for "not shown" that isVisible(), applyDismissal() and checkRequestWait()
  // test, so the view must start with it.
  setUserInteractionEnabled(false);
  setBackgroundColor(gfx::Color::clear());
  setAlpha(0);
  setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
}

OVProgressHUD::~OVProgressHUD() {
  if (requestWaitTimer_) requestWaitTimer_->invalidate();
  if (fadeOutTimer_) fadeOutTimer_->invalidate();
  fadeOutTimer_.reset();
  // Observers are registered under the raw pointer, so they must be gone before the object is.
  fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

std::weak_ptr<OVProgressHUD> OVProgressHUD::weakSelf() {
  // Needs an owning shared_ptr, so it cannot be used in the constructor, where shared_from_this()
  // throws.
  return std::static_pointer_cast<OVProgressHUD>(shared_from_this());
}

void OVProgressHUD::setFadeOutTimer(std::shared_ptr<fnd::Timer> timer) {
  // The timer being replaced is stopped, so at most one fade-out is pending. The comparison keeps
  // a timer that is passed in again running.
  if (fadeOutTimer_ && fadeOutTimer_ != timer) fadeOutTimer_->invalidate();
  fadeOutTimer_ = std::move(timer);
}

std::shared_ptr<ui::Window> OVProgressHUD::overlayWindow() {
  // finishFadeOut() drops the window, so the first show after a completed fade-out builds a new
  // one. Touches stay off until showStep() sets them from the mask type.
  if (!overlayWindow_) {
    overlayWindow_ = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    overlayWindow_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    overlayWindow_->setBackgroundColor(gfx::Color::clear());
    overlayWindow_->setUserInteractionEnabled(false);
  }
  return overlayWindow_;
}

std::shared_ptr<ui::View> OVProgressHUD::hudView() {
  if (!hudView_) {
    hudView_ = std::make_shared<ui::View>(ui::Rect::zero());
    hudView_->layer().setCornerRadius(10);
    hudView_->setBackgroundColor(gfx::Color(0, 0, 0, 0.8));
    // With all four margins flexible the box keeps its size and its relative place when the
    // overlay is resized. Like the window, the box is rebuilt after each completed fade-out.
    hudView_->setAutoresizingMask(ui::AutoresizingFlexibleBottomMargin | ui::AutoresizingFlexibleTopMargin |
                                  ui::AutoresizingFlexibleRightMargin | ui::AutoresizingFlexibleLeftMargin);
    addSubview(hudView_);
  }
  return hudView_;
}

void OVProgressHUD::putIntoBox(const std::shared_ptr<ui::View>& v) {
  // A view that already has a parent is not moved. finishFadeOut() detaches the contents from the
  // old box, and this puts each one into the new box when its getter is next called.
  if (!v->superview()) hudView()->addSubview(v);
}

namespace {
std::shared_ptr<ui::Label> makeHudLabel() {
  auto l = std::make_shared<ui::Label>(ui::Rect::zero());
  l->setTextColor(gfx::Color::white());
  l->setBackgroundColor(gfx::Color::clear());
  l->setAdjustsFontSizeToFitWidth(true);
  l->setTextAlignment(gfx::TextAlignment::Center);
  l->setBaselineAdjustment(ui::BaselineAdjustment::AlignCenters);
  l->setFont(gfx::Font::boldSystem(16));
  l->setShadowColor(gfx::Color::black());
  l->setShadowOffset(ui::Size(0, -1));
  l->setNumberOfLines(0);
  return l;
}
}  // namespace

std::shared_ptr<ui::Label> OVProgressHUD::stringLabel() {
  // The label outlives the box, so the getter does two things: create it once, and attach it
  // whenever it is loose.
  if (!stringLabel_) stringLabel_ = makeHudLabel();
  putIntoBox(stringLabel_);
  return stringLabel_;
}

std::shared_ptr<ui::Label> OVProgressHUD::stringTimeout() {
  if (!stringTimeout_) {
    stringTimeout_ = makeHudLabel();
    stringTimeout_->setText(std::string(kCountdownClosed));  // closed until the first show
  }
  putIntoBox(stringTimeout_);
  return stringTimeout_;
}

std::shared_ptr<ui::ImageView> OVProgressHUD::imageView() {
  if (!imageView_) imageView_ = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 28, 28));
  putIntoBox(imageView_);
  return imageView_;
}

std::shared_ptr<ui::ActivityIndicatorView> OVProgressHUD::spinnerView() {
  if (!spinnerView_) {
    spinnerView_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
    // Stopping the spinner therefore also hides it, which clears the place for the result image in
    // applyDismissal().
    spinnerView_->setHidesWhenStopped(true);
    spinnerView_->setBounds(ui::Rect(0, 0, 37, 37));
  }
  putIntoBox(spinnerView_);
  return spinnerView_;
}

std::shared_ptr<ui::Button> OVProgressHUD::okButton() {
  // Returns null without a title, even if a button from an earlier show still exists. Callers test
  // the title first, as setStatusText() does.
  if (!okTitle_) return nullptr;
  if (!okButton_) {
    okButton_ = ui::Button::make(ui::ButtonType::Custom, ui::Rect(0, 0, 80, 30));
    okButton_->setTitle(okTitle_, ui::ControlStateNormal);
    // The view owns the button and the button owns its recognizer, so a strong pointer in the
    // handler would form a cycle and keep all of them alive.
    std::weak_ptr<OVProgressHUD> self = weakSelf();
    auto tap = std::make_shared<ui::TapGestureRecognizer>([self](ui::GestureRecognizer&) {
      if (auto s = self.lock()) s->onBtnOk();
    });
    tap->numberOfTouchesRequired = 1;
    tap->numberOfTapsRequired = 1;
    okButton_->addGestureRecognizer(tap);
  }
  putIntoBox(okButton_);
  return okButton_;
}

std::shared_ptr<ui::Button> OVProgressHUD::cancelButton() {
  if (!cancelTitle_) return nullptr;
  // Built once and reused like the OK button, but wired through a control event instead of a tap
  // recognizer. The weak pointer again avoids an ownership cycle.
  if (!cancelButton_) {
    cancelButton_ = ui::Button::make(ui::ButtonType::Custom, ui::Rect(0, 0, 80, 30));
    cancelButton_->setTitle(cancelTitle_, ui::ControlStateNormal);
    std::weak_ptr<OVProgressHUD> self = weakSelf();
    cancelButton_->addTarget(
        [self](ui::Control&, unsigned) {
          if (auto s = self.lock()) s->onBtnCancel();
        },
        ui::ControlEventTouchUpInside);
  }
  putIntoBox(cancelButton_);
  return cancelButton_;
}

void OVProgressHUD::onBtnOk() { fnd::log("onBtnOK\n"); }
void OVProgressHUD::onBtnCancel() { fnd::log("onBtnOK\n"); }

// -------------------------------------------------------------------------------------------
// Show, dismissal, fade-out, countdown

void OVProgressHUD::showStep(const OVText& status, unsigned m) {
  fnd::log("Going to dispatch showWithStatus\n");
  fnd::log("Start to show message\n");
  ++generation_;  // an earlier fade-out's completion drops nothing now

  // An empty text is not the same as the closed mark, a single blank, so applyTimeout() accepts
  // numbers from here until the next dismissal or fade-out.
  stringTimeout()->setText(std::string());  // the countdown is armed
  // After a completed fade-out the view belongs to no window, so it is attached to a new one.
  // During a repeated show it stays where it is.
  if (!window()) overlayWindow()->addSubview(self());
  // Without this the fade-out still pending from an earlier result would take the new show down.
  setFadeOutTimer(nullptr);
  // The image shares the area of the spinner and may still hold the last result's picture.
  imageView()->setHidden(true);
  maskType_ = m;
  setStatusText(status);
  spinnerView()->startAnimating();
  // With no mask the overlay window takes no touches, so they reach the windows below. Every other
  // mask type makes it swallow them.
  overlayWindow()->setUserInteractionEnabled(m != OVProgressHUDMaskNone);
  overlayWindow()->makeKeyAndVisible();
  // Null means the keyboard as it is now and no animation. This resets the box transform to the
  // plain rotation, so it must come before the enlargement below.
  positionHUD(nullptr);

  // An overlay already up is updated in place, without popping in again or registering its
  // observers again.
  if (alpha() != 1.0f) {
    registerNotifications();
    auto box = hudView();
    box->setTransform(box->transform().scaled(kAppearScale, kAppearScale));
    std::shared_ptr<OVProgressHUD> me = std::static_pointer_cast<OVProgressHUD>(self());
    // The block captures locals by reference, so it relies on running before animate() returns.
    ui::View::animate(kAppearDuration, 0,
                      ui::AnimationOptionAllowUserInteraction | ui::AnimationOptionBeginFromCurrentState,
                      [&] {
                        box->setTransform(box->transform().scaled(1 / kAppearScale, 1 / kAppearScale));
                        me->setAlpha(1);
                      });
  }

  setNeedsDisplay();
  // The main thread may block right after a show: lay out and draw it now.
  overlayWindow()->layoutIfNeeded();
  ui::displayNow();
  fnd::log("Finished to dispatch showWithStatus\n");
}

void OVProgressHUD::dismissWithStatus(const OVText& status, bool error) {
  dismissWithStatus(status, error, kDefaultDelay);
}

void OVProgressHUD::dismissWithStatus(const OVText& status, bool error, double delay) {
  // Bound to this view, unlike the class-level dismissals: if the view is gone when the block
  // runs, nothing happens and no new view is made.
  std::weak_ptr<OVProgressHUD> self = weakSelf();
  fnd::RunLoop::main().postModal([self, status, error, delay] {
    if (auto s = self.lock()) s->applyDismissal(status, error, delay);
  });
}

void OVProgressHUD::applyDismissal(const OVText& status, bool error, double delay) {
  // Done before the visibility test, so the countdown is closed even when the result itself is
  // dropped.
  stringTimeout()->setText(std::string(kCountdownClosed));
  if (alpha() != 1.0f) return;  // nothing shown: the result is dropped
  ++generation_;  // the shown busy state is now this result

  // The image is set and unhidden before the spinner stops, and the text is laid out anew because
  // the result's text may need another box size.
  imageView()->setImage(gfx::Image::named(error ? kErrorImage : kSuccessImage));
  imageView()->setHidden(false);
  setStatusText(status);
  spinnerView()->stopAnimating();
  std::weak_ptr<OVProgressHUD> self = weakSelf();
  // Setting the new timer stops the earlier one. Two dismissals in a row with delays of 1 and 3
  // seconds thus leave one timer, which fires 3 seconds after the second.
  setFadeOutTimer(fnd::Timer::schedule(delay, false, [self](fnd::Timer& fired) {
    auto s = self.lock();
    if (!s) return;
    // The identity test leaves the field alone if another timer has taken it over in the meantime.
    if (s->fadeOutTimer_.get() == &fired) s->fadeOutTimer_.reset();  // no longer pending
    s->fadeOut();
  }));
  // The result leaves at its time also while the main thread waits for a request.
  fadeOutTimer_->setRunsInModalWait(true);
  // The box is redrawn; the rest of the screen stays as it is.
  if (hudView_) hudView_->setNeedsDisplay();
}

void OVProgressHUD::fadeOut() {
  std::weak_ptr<OVProgressHUD> self = weakSelf();
  // Posted as a modal block, so a result can also leave while the main thread is blocked in a
  // request.
  fnd::RunLoop::main().postModal([self] {
    if (auto s = self.lock()) s->applyFadeOut();
  });
}

void OVProgressHUD::applyFadeOut() {
  // Each fade-out remembers its own number. If this one is 5 and a show then makes the generation
  // 6, the completion finds 6 instead of 5 and leaves window and box standing.
  const uint64_t gen = ++generation_;
  // A fading overlay takes no more countdown numbers.
  if (stringTimeout_) stringTimeout_->setText(std::string(kCountdownClosed));
  std::shared_ptr<OVProgressHUD> me = std::static_pointer_cast<OVProgressHUD>(self());
  // The field is read directly because hudView() would create a box just to fade it.
  std::shared_ptr<ui::View> box = hudView_;
  std::weak_ptr<OVProgressHUD> weak = me;
  ui::View::animate(
      kFadeDuration, 0, ui::AnimationOptionLayoutSubviews | ui::AnimationOptionAllowUserInteraction,
      [&] {
        // The shrunken transform needs no undoing: a finished fade-out drops the box, and a show
        // during the fade has its transform reset by positionHUD().
        if (box) box->setTransform(box->transform().scaled(0.8, 0.8));
        me->setAlpha(0);
      },
      [weak, gen](bool) {
        auto s = weak.lock();
        // Only the latest fade-out, with no show since and the overlay still transparent.
        if (!s || s->generation_ != gen || s->alpha() != 0.0f) return;
        s->finishFadeOut();
      });
}

void OVProgressHUD::finishFadeOut() {
  fnd::NotificationCenter::defaultCenter().removeObserver(this);
  observing_ = false;

  if (hudView_) {
    // The labels, the image, the spinner and any buttons stay in their fields and move into the
    // next box at their next read.
    auto children = hudView_->subviews();
    // The loop walks a copy of the list, since each removal changes the box's own. Detaching
    // matters: putIntoBox() skips a view that still has a parent.
    for (auto& c : children) c->removeFromSuperview();
    hudView_->removeFromSuperview();
    hudView_.reset();
  }

  auto windows = ui::Application::shared().windows();
  if (overlayWindow_) {
    // The list is a local copy. The overlay's window is taken out of it so that it cannot be
    // chosen as the next key window.
    windows.erase(std::remove(windows.begin(), windows.end(), overlayWindow_), windows.end());
    // Leaving the window makes window() null, which is the sign for the next showStep() to attach
    // the view to a fresh window.
    removeFromSuperview();
    overlayWindow_->setHidden(true);
    overlayWindow_.reset();
  }
  // Key status goes to the last window in the list at the normal level; windows at other levels
  // are passed over. If there is none, no window is made key here.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (*it && (*it)->windowLevel() == ui::kWindowLevelNormal) {
      (*it)->makeKeyWindow();
      break;
    }
  }
}

void OVProgressHUD::updateTimeout(const OVText& seconds) {
  // The trace is written on the caller's thread at once; the label changes when the queued block
  // runs.
  fnd::logf("OV timeout value = %@\n", seconds);
  std::weak_ptr<OVProgressHUD> self = weakSelf();
  fnd::RunLoop::main().postModal([self, seconds] {
    if (auto s = self.lock()) s->applyTimeout(seconds);
  });
}

void OVProgressHUD::applyTimeout(const OVText& seconds) {
  auto label = stringTimeout();
  label->setAlpha(1);
  // A late number, queued before a dismissal but run after it, ends here instead of appearing over
  // the result.
  if (label->text() == kCountdownClosed) return;
  // A nil value shows as an empty text, which keeps the countdown open for later numbers.
  std::string text = seconds.value_or(std::string());
  if (text == "-0") text = "0";  // a rounded value just below zero is still zero
  // Alpha was set to 1 above, so each number starts fully opaque and fades over 1.3 seconds. A new
  // number restarts this even if the last one has not faded out yet.
  ui::View::animate(kCountdownFade, 0,
                    ui::AnimationOptionAllowUserInteraction | ui::AnimationOptionBeginFromCurrentState, [&] {
                      label->setText(text);
                      label->setAlpha(0);
                    });
  if (hudView_) hudView_->setNeedsDisplay();
}

// -------------------------------------------------------------------------------------------
// Layout

void OVProgressHUD::setStatusText(const OVText& status) {
  // Without a text the box is 100 by 100 and the label rectangle is empty.
  float boxWidth = 100;
  float boxHeight = 100;
  ui::Rect labelRect = ui::Rect::zero();

  if (status) {
    gfx::Size size = measureStatus(*status, stringLabel()->font(), gfx::Size(200, 300));
    const float w = static_cast<float>(size.width);
    const float h = static_cast<float>(size.height);
    float textWidth = 100;
    // Rounding up to an even width keeps half of it a whole number. A measured width of 151 gives
    // 2 * ceil(75.5) = 152 and a box 176 wide; anything up to 100 gives a box 124 wide.
    if (w > 100) textWidth = 2 * std::ceil(w / 2);
    boxHeight = h + 80;
    // The 80 points are the spinner area and the margins. A 40-point text makes the box 120 high
    // and its label is inset by 12; a 20-point text gives exactly 100, so its label spans the full
    // box width.
    if (boxHeight > 100) {
      labelRect = ui::Rect(12, 66, textWidth, h);
    } else {
      labelRect = ui::Rect(0, 66, textWidth + 24, h);
    }
    boxWidth = textWidth + 24;
  }
  // Room for the button row. A box of 100 becomes 140 and the buttons are centred at y 110; being
  // 30 high they cover 95 to 125, below a one-line label that ends at 86.
  if (okTitle_ || cancelTitle_) boxHeight += 40;

  hudView()->setBounds(ui::Rect(0, 0, boxWidth, boxHeight));

  if (status) {
    imageView()->setCenter(ui::Point(boxWidth / 2, 36));
  } else {
    imageView()->setCenter(ui::Point(boxWidth / 2, boxHeight / 2));
  }

  auto label = stringLabel();
  label->setHidden(false);
  label->setText(status);
  label->setFrame(labelRect);

  // The half point suits the 37-point spinner: centred at 40.5 its top edge is at 22, and in a box
  // 176 wide, centred at 88.5, its left edge is at 70.
  ui::Point spinnerCenter = status ? ui::Point(std::ceil(boxWidth / 2) + 0.5f, 40.5f)
                                   : ui::Point(std::ceil(boxWidth / 2) + 0.5f, std::ceil(boxHeight / 2) + 1);
  spinnerView()->setCenter(spinnerCenter);

  auto countdown = stringTimeout();
  countdown->setHidden(false);
  // The countdown takes its size from the status label, and the centre set below then moves it
  // over the spinner. The frame must come first, or it would undo the centre.
  countdown->setFrame(labelRect);
  countdown->setAlpha(1);
  countdown->setCenter(spinnerCenter);

  if (okTitle_) {
    // The centres lie at a quarter and three quarters of the width: 44 and 132 in a box 176 wide,
    // so the two 80-point buttons cover 4 to 84 and 92 to 172.
    okButton()->setCenter(ui::Point(std::ceil(boxWidth / 4), std::ceil(boxHeight - 30)));
  } else if (okButton_ && hudView_ && okButton_->superview() == hudView_.get()) {
    okButton_->removeFromSuperview();  // a leftover of an earlier button show
  }
  if (cancelTitle_) {
    cancelButton()->setCenter(ui::Point(std::ceil(3 * boxWidth / 4), std::ceil(boxHeight - 30)));
  } else if (cancelButton_ && hudView_ && cancelButton_->superview() == hudView_.get()) {
    cancelButton_->removeFromSuperview();
  }
  setNeedsDisplay();
}

// -------------------------------------------------------------------------------------------
// Mask

void OVProgressHUD::drawRect(gfx::Context& ctx, const ui::Rect&) {
  const ui::Rect b = bounds();
  // The clear and none types, and the initial 0, fall to the default and draw nothing. They differ
  // in whether the window takes touches, which showStep() sets.
  switch (maskType_) {
    case OVProgressHUDMaskBlack:
      ctx.setFillColor(gfx::Color(0, 0, 0, 0.5));
      ctx.fillRect(b);
      break;
    case OVProgressHUDMaskGradient: {
      gfx::Gradient g({{0.0, gfx::Color(0, 0, 0, 0)}, {1.0, gfx::Color(0, 0, 0, 0.75)}});
      const ui::Point center(b.width() / 2, b.height() / 2);
      const double radius = std::min(b.width(), b.height());
      // Pixels beyond the radius take the end colour. In bounds of 320 by 568 the radius is 320
      // but the corners are about 326 from the centre, so without this option they would stay
      // undimmed.
      ctx.drawRadialGradient(g, center, 0, center, radius, gfx::GradientDrawsAfterEnd);
      break;
    }
    default:
      break;
  }
}

// The gradient is one paint of kept pixels; the black mask's fill would round differently.
bool OVProgressHUD::drawRectPaintsEachPixelOnce() const { return maskType_ != OVProgressHUDMaskBlack; }

// -------------------------------------------------------------------------------------------
// Placement

void OVProgressHUD::registerNotifications() {
  auto& nc = fnd::NotificationCenter::defaultCenter();
  // A show during a fade-out comes here again before the fade's completion removed anything.
  nc.removeObserver(this);
  std::weak_ptr<OVProgressHUD> self = weakSelf();
  // The notification is passed on by address and is used during the call alone; positionHUD()
  // keeps no pointer to it.
  auto handler = [self](const fnd::Notification& n) {
    if (auto s = self.lock()) s->positionHUD(&n);
  };
  for (const char* name : {ui::kDidChangeStatusBarOrientationNotification, ui::kKeyboardWillHideNotification,
                           ui::kKeyboardDidHideNotification, ui::kKeyboardWillShowNotification,
                           ui::kKeyboardDidShowNotification}) {
    nc.addObserver(this, name, handler);
  }
  observing_ = true;
}

void OVProgressHUD::positionHUD(const fnd::Notification* n) {
  const auto o = ui::Application::shared().statusBarOrientation();
  // The position is first worked out as the user sees the screen, upright, and then mapped to the
  // unrotated screen coordinates in the switch below.
  const bool landscape = o == ui::InterfaceOrientation::LandscapeRight || o == ui::InterfaceOrientation::LandscapeLeft;

  double duration = 0;
  float keyboard = 0;
  if (n) {
    // A notification without this key gives 0, so the box is placed by an animation of no length.
    duration = userInfoDouble(n->userInfo, ui::kKeyboardAnimationDurationUserInfoKey);
    // The hide notifications leave the keyboard height at 0, which moves the box back to its place
    // on the full screen.
    if (n->name == ui::kKeyboardWillShowNotification || n->name == ui::kKeyboardDidShowNotification) {
      // The frame is in unrotated coordinates, so in landscape its width is the height the user
      // sees.
      gfx::Rect frame = userInfoRect(n->userInfo, ui::kKeyboardFrameBeginUserInfoKey);
      keyboard = static_cast<float>(landscape ? frame.size.width : frame.size.height);
    }
  } else {
    keyboard = visibleKeyboardHeight();
  }

  gfx::Size screen = ui::Screen::main().bounds().size;
  gfx::Size statusBar = ui::Application::shared().statusBarFrame().size;
  if (landscape) {
    std::swap(screen.width, screen.height);
    std::swap(statusBar.width, statusBar.height);
  }

  // Portrait 320 by 480 without a keyboard gives floor(480 * 0.45) = 216 for y and 160 for x. With
  // a 216-point keyboard and a 20-point status bar the active height is 480 - 216 + 40 = 304, and
  // y becomes 136.
  float activeHeight = static_cast<float>(screen.height) - keyboard;
  if (keyboard > 0) activeHeight += 2 * static_cast<float>(statusBar.height);
  const float posY = static_cast<float>(std::floor(static_cast<double>(activeHeight) * 0.45));
  const float posX = static_cast<float>(screen.width / 2);
  const float height = static_cast<float>(screen.height);

  float angle = 0;
  ui::Point center(posX, posY);
  // On the same screen in landscape the swapped size is 480 by 320, so posY is 144 and posX 240.
  // Left gives the centre (144, 240), right gives (320 - 144, 240) = (176, 240). Upside down in
  // portrait gives (160, 480 - 216) = (160, 264).
  switch (o) {
    case ui::InterfaceOrientation::LandscapeLeft:
      angle = static_cast<float>(-M_PI / 2);
      center = ui::Point(posY, posX);
      break;
    case ui::InterfaceOrientation::LandscapeRight:
      angle = static_cast<float>(M_PI / 2);
      center = ui::Point(height - posY, posX);
      break;
    case ui::InterfaceOrientation::PortraitUpsideDown:
      angle = static_cast<float>(M_PI);
      center = ui::Point(posX, height - posY);
      break;
    default:
      break;
  }

  if (n) {
    // Using the duration from the notification lets the box move in step with the keyboard.
    ui::View::animate(duration, 0, ui::AnimationOptionAllowUserInteraction, [&] { moveToPoint(center, angle); });
  } else {
    moveToPoint(center, angle);
  }
}

void OVProgressHUD::moveToPoint(ui::Point center, float angle) {
  auto box = hudView();
  // Replaces the whole transform, so a scale left by an unfinished appear or fade is dropped too.
  // Any scaling must therefore be applied after this call.
  box->setTransform(gfx::AffineTransform::rotation(angle));
  box->setCenter(center);
}

float OVProgressHUD::visibleKeyboardHeight() const {
  const ui::Window* keyboardWindow = nullptr;
  for (const auto& w : ui::Application::shared().windows()) {
    // typeid on the object gives its dynamic type, so the first window whose class is not exactly
    // ui::Window is taken for the keyboard's. The overlay's own window is a plain one and is
    // passed over.
    if (w && typeid(*w) != typeid(ui::Window)) {
      keyboardWindow = w.get();
      break;
    }
  }
  if (!keyboardWindow) return 0;

  for (const auto& sub : keyboardWindow->subviews()) {
    const ui::View* v = sub.get();
    // The keys may sit inside a host view, in which case its first child is examined instead. An
    // empty host is skipped and the search goes on with the next subview.
    if (startsWith(v->description(), kKeyboardHostPrefix)) {
      if (v->subviews().empty()) continue;
      v = v->subviews().front().get();
    }
    if (startsWith(v->description(), kKeyboardPrefix)) {
      const double h = v->bounds().height();
      // A keyboard view of 100 points or less counts as none: 216 returns 216, 100 returns 0. The
      // first match ends the search either way.
      return h > 100 ? static_cast<float>(h) : 0.0f;
    }
  }
  return 0;
}
