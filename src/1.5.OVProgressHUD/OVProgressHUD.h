#pragma once
// The one status overlay: a dark box near the middle of the screen with a status text and a
// spinner, or a result text with a success or error image, plus a small countdown number over
// the spinner; behind the box an optional mask dims the screen and swallows touches. It lives in
// a full-screen window of its own.
//
// Order rules: a show runs on the caller's (main) thread and takes effect - laid out and drawn -
// before it returns. Dismissals, fade-outs and countdown updates only queue a block on the main
// queue (fnd::dispatchMain) and may be called from any thread; the blocks run in call order, so of
// several dismissals in a row the last one's text, image and delay stand. A dismissal while
// nothing is shown is dropped; countdown updates show only between a show and the next dismissal.
// A result's fade-out timer also runs while the main thread waits for a request, so a result
// leaves at its time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fnd/notifications.h"
#include "fnd/runloop.h"
#include "gfx/geometry.h"
#include "gfx/text.h"
#include "ui/activity_indicator_view.h"
#include "ui/button.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/view.h"
#include "ui/window.h"

enum OVProgressHUDMaskType : unsigned {
  OVProgressHUDMaskNone = 1,      // touches reach the windows below; nothing drawn
  OVProgressHUDMaskClear = 2,     // touches swallowed; nothing drawn
  OVProgressHUDMaskBlack = 3,     // touches swallowed; the screen dimmed evenly
  OVProgressHUDMaskGradient = 4,  // touches swallowed; a radial gradient, clear in the middle
};

using OVText = std::optional<std::string>;  // a text that may be nil

class OVProgressHUD : public ui::View {
 public:
  // ---------------------------------------------------------------------------------------
  // Class level: every operation works on the shared view.

  // The shared view, made at the first call with the main screen's bounds and kept.
  static std::shared_ptr<OVProgressHUD> sharedView();

  static void setStatus(const OVText& status);
  static void show();
  static void showWithStatus(const OVText& status);
  static void showWithStatusAndButton(const OVText& status);
  static void showWithMaskType(unsigned maskType);
  static void showWithStatus(const OVText& status, unsigned maskType);
  static void showSuccessWithStatus(const OVText& status);
  static void showSuccessWithStatus(const OVText& status, double duration);
  static void showErrorWithStatus(const OVText& status);
  static void showErrorWithStatus(const OVText& status, double duration);
  static void dismiss();
  static void dismissWithSuccess(const OVText& status);
  static void dismissWithSuccess(const OVText& status, double delay);
  static void dismissWithError(const OVText& status);
  static void dismissWithError(const OVText& status, double delay);
  static void setTimeout(const OVText& seconds);
  static bool isVisible();

  // A request that blocks the main thread (it waits in the run loop's modal wait). Once it has
  // gone kRequestBusyDelay without an answer, the overlay shows its busy state with `status`, the
  // spinner and the countdown whenever it shows nothing else: a show of the caller's stands, a
  // result keeps its time and the busy state follows its fade-out. endRequestWait() fades that
  // busy state out, unless a show or a result came after it (the caller's own). Main thread; a
  // quick answer shows nothing.
  static constexpr double kRequestBusyDelay = 0.5;
  static void beginRequestWait(const OVText& status);
  static void endRequestWait();

  using CallListener = std::function<void(const std::string& op, const OVText& text, double delay)>;
  using TextMeasurer = std::function<gfx::Size(const std::string& text, const gfx::Font& font, gfx::Size constraint)>;

 private:
  // Reached by the tests through OVProgressHUDTestAccess (tests/support/core_test_access.h).
  friend struct OVProgressHUDTestAccess;
  // Every class-level call is reported, on the caller's thread at the moment of the call, as
  // (operation name, text, delay or -1). Operation names are the ones above ("showWithStatus",
  // "dismissWithSuccess", "dismissWithError", "setTimeout", "dismiss", ...), and a slow
  // request's busy state as "showRequestBusy" when it shows.
  static void setCallListener(CallListener listener);
  // Drops the shared view with its window, box, observers and pending timer (main thread; run
  // the queued blocks first). The next use makes a new one.
  static void resetSharedView();
  // How a status text is measured (wrapped by words within a width and a height). An empty
  // function restores the real measuring.
  static void setTextMeasurer(TextMeasurer measurer);

 public:

  // ---------------------------------------------------------------------------------------
  // The shared view. Everything below runs on the main thread.

  // Transparent, takes no touches, alpha 0, sized with its window.
  explicit OVProgressHUD(const ui::Rect& frame);
  ~OVProgressHUD() override;

  // The views, each made at its first read. The getters of the labels, the image view, the
  // spinner and the buttons put their view into the box when it has no superview.
  std::shared_ptr<ui::Window> overlayWindow();
  std::shared_ptr<ui::View> hudView();
  std::shared_ptr<ui::Label> stringLabel();
  std::shared_ptr<ui::Label> stringTimeout();
  std::shared_ptr<ui::ImageView> imageView();
  std::shared_ptr<ui::ActivityIndicatorView> spinnerView();
  std::shared_ptr<ui::Button> okButton();      // none while okTitle is nil
  std::shared_ptr<ui::Button> cancelButton();  // none while cancelTitle is nil
  // The window and the box as they are, without making them (none after a completed fade-out).
  const std::shared_ptr<ui::Window>& existingOverlayWindow() const { return overlayWindow_; }
  const std::shared_ptr<ui::View>& existingHudView() const { return hudView_; }

  unsigned maskType() const { return maskType_; }
  void setMaskType(unsigned m) { maskType_ = m; }
  const std::shared_ptr<fnd::Timer>& fadeOutTimer() const { return fadeOutTimer_; }
  const OVText& okTitle() const { return okTitle_; }
  void setOkTitle(OVText t) { okTitle_ = std::move(t); }
  const OVText& cancelTitle() const { return cancelTitle_; }
  void setCancelTitle(OVText t) { cancelTitle_ = std::move(t); }
  // The height of the on-screen keyboard, searched at each read; 0 when none shows.
  float visibleKeyboardHeight() const;

  // The show step: the text with the spinner and the mask, in place when already visible.
  void showStep(const OVText& status, unsigned maskType);
  // Queues a dismissal: the result image and text, then the fade-out `delay` seconds later
  // (2.0 s without one).
  void dismissWithStatus(const OVText& status, bool error);
  void dismissWithStatus(const OVText& status, bool error, double delay);
  // Queues the fade-out (the class-level dismiss; the fade-out timer's action).
  void fadeOut();
  // Queues a countdown update.
  void updateTimeout(const OVText& seconds);
  // Sets the status text and lays out the box.
  void setStatusText(const OVText& status);
  // Observes the orientation and keyboard notifications (once, however often called).
  void registerNotifications();
  // Turns and places the box for the status-bar orientation and the keyboard. Without a
  // notification: the keyboard shown now and no animation.
  void positionHUD(const fnd::Notification* notification);
  // The box's transform becomes the rotation by `angle` alone, then its centre `center`.
  void moveToPoint(ui::Point center, float angle);
  // The button handlers (they only write a trace).
  void onBtnOk();
  void onBtnCancel();

  // The mask of the current maskType over the bounds.
  void drawRect(gfx::Context& ctx, const ui::Rect& dirty) override;
  bool drawRectPaintsEachPixelOnce() const override;

 private:
  void setFadeOutTimer(std::shared_ptr<fnd::Timer> timer);
  void applyDismissal(const OVText& status, bool error, double delay);
  void applyFadeOut();
  void finishFadeOut();
  void applyTimeout(const OVText& seconds);
  void checkRequestWait();
  void putIntoBox(const std::shared_ptr<ui::View>& v);
  std::weak_ptr<OVProgressHUD> weakSelf();

  std::shared_ptr<ui::Window> overlayWindow_;
  std::shared_ptr<ui::View> hudView_;
  unsigned maskType_ = 0;
  std::shared_ptr<fnd::Timer> fadeOutTimer_;
  std::shared_ptr<ui::Label> stringLabel_;
  std::shared_ptr<ui::Label> stringTimeout_;
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::ActivityIndicatorView> spinnerView_;
  std::shared_ptr<ui::Button> okButton_;
  std::shared_ptr<ui::Button> cancelButton_;
  OVText okTitle_;
  OVText cancelTitle_;
  // Counts shows, results and fade-outs: a fade-out's completion acts only when nothing came
  // after it, and a request's busy state fades at its end only when nothing came after it.
  uint64_t generation_ = 0;
  // The request the main thread waits for: when it began, its busy text, the timer that
  // watches it, and the generation of the busy state it showed (0: none).
  double requestWaitStart_ = 0;
  OVText requestWaitStatus_;
  std::shared_ptr<fnd::Timer> requestWaitTimer_;
  uint64_t requestBusyGeneration_ = 0;
  bool observing_ = false;
};
