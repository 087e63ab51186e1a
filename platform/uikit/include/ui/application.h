#pragma once
// The application object: its delegate, the window list and key window, the status bar's
// orientation and frame, URL opening and touch delivery (the backends call sendTouch).
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/notifications.h"
#include "gfx/geometry.h"
#include "ui/object.h"

namespace ui {

class Application;
class Window;
class View;
class ScrollView;

// A URL that may be nil.
using OptionalURL = std::optional<std::string>;

// The launch options: a dictionary; the URL the app was launched with (a std::string) lies
// under kLaunchOptionsURLKey, the source application (a std::string) under
// kLaunchOptionsSourceApplicationKey.
using LaunchOptions = fnd::UserInfo;
inline constexpr const char* kLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* kLaunchOptionsSourceApplicationKey = "UIApplicationLaunchOptionsSourceApplicationKey";
// The URL under kLaunchOptionsURLKey, none when absent or not a text.
OptionalURL launchURL(const LaunchOptions& options);

enum class InterfaceOrientation {
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeRight = 3,
  LandscapeLeft = 4,
};
inline bool isLandscape(InterfaceOrientation o) {
  return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}
// Masks of orientations (1 << value).
enum InterfaceOrientationMask : unsigned {
  OrientationMaskPortrait = 1 << 1,
  OrientationMaskPortraitUpsideDown = 1 << 2,
  OrientationMaskLandscapeRight = 1 << 3,
  OrientationMaskLandscapeLeft = 1 << 4,
  OrientationMaskLandscape = (1 << 3) | (1 << 4),
  OrientationMaskAll = 0x1e,
  OrientationMaskAllButUpsideDown = 0x1a,
};

// Posted on fnd::NotificationCenter::defaultCenter() after the status-bar orientation changed;
// user info: kStatusBarOrientationUserInfoKey = the previous orientation (InterfaceOrientation).
inline constexpr const char* kDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";
inline constexpr const char* kWillChangeStatusBarOrientationNotification =
    "UIApplicationWillChangeStatusBarOrientationNotification";
inline constexpr const char* kStatusBarOrientationUserInfoKey = "UIApplicationStatusBarOrientationUserInfoKey";

class ApplicationDelegate : public Responder {
 public:
  virtual bool didFinishLaunching(Application& app, const LaunchOptions& options) { return true; }
  // The older open-URL callback.
  virtual bool handleOpenURL(Application& app, const OptionalURL& url) { return false; }
  // The open-URL callback that names the source application. The default calls handleOpenURL.
  virtual bool openURL(Application& app, const OptionalURL& url, const std::optional<std::string>& sourceApplication,
                       const std::any& annotation) {
    return handleOpenURL(app, url);
  }
};

class Application {
 public:
  static Application& shared();

  // The delegate (owned by the application, as the application main would hold it).
  void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }
  ApplicationDelegate* delegate() const { return delegate_.get(); }
  const std::shared_ptr<ApplicationDelegate>& sharedDelegate() const { return delegate_; }

  // The launch: calls the delegate's didFinishLaunching with the options (backends).
  bool finishLaunching(const LaunchOptions& options);
  // A URL handed to the running app: with a source application through the delegate's
  // openURL(url, source, annotation), without one through handleOpenURL (backends).
  bool deliverURL(const OptionalURL& url, const std::optional<std::string>& sourceApplication = std::nullopt,
                  const std::any& annotation = {});

  // Windows, back to front: by level, then by the order they were last shown. Every window that
  // exists is listed, hidden ones too (one never shown sorts behind the others of its level).
  std::vector<std::shared_ptr<Window>> windows() const;
  Window* keyWindow() const { return keyWindow_; }

  // Status bar.
  InterfaceOrientation statusBarOrientation() const { return orientation_; }
  // Sets the orientation; when it changes posts the will- and did-change notifications.
  void setStatusBarOrientation(InterfaceOrientation o);
  // The backend's device rotation: the orientation changes unless the key window's root view
  // controller refuses it through shouldAutorotateToInterfaceOrientation (without a key window
  // or root controller it changes). Returns whether it changed.
  bool rotateDevice(InterfaceOrientation o);
  // In screen coordinates: 20 points along the top edge of the device as held (portrait: the
  // top; upside down: the bottom; landscape left/right: a 20-point strip at the right/left).
  gfx::Rect statusBarFrame() const;
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool h) { statusBarHidden_ = h; }

  // Opens a URL with the desktop (`xdg-open URL`, started with an argument list, never through a
  // shell). A text without a URL scheme or starting with "-" is refused (false, logged).
  bool openURL(const std::string& url);
  bool canOpenURL(const std::string& url) const;
  // Test hook: receives the URLs instead of xdg-open; returns the answer of openURL. An empty
  // function restores xdg-open.
  using URLOpener = std::function<bool(const std::string& url)>;
  void setURLOpener(URLOpener opener) { opener_ = std::move(opener); }
  // Headless runs start no other program: without an opener hook, openURL then only logs
  // "Headless: not opening <URL>" (user info, query and fragment left out) and answers true.
  void setOpensURLsOutside(bool opens) { opensURLsOutside_ = opens; }
  bool opensURLsOutside() const { return opensURLsOutside_; }

  // Touch delivery, used by both backends: one finger at `screenPoint` (screen coordinates).
  // A Began goes to the frontmost visible window that takes touches (a window with user
  // interaction disabled passes it to the ones below); that window's hit view (possibly none:
  // the window swallows the touch) and its gesture recognisers receive the whole sequence.
  void sendTouch(TouchPhase phase, gfx::Point screenPoint);
  // The view the current touch sequence was delivered to (tests), or none.
  View* touchedView() const;
  // Which window would take a touch at the point, or none.
  Window* windowForTouch(gfx::Point screenPoint) const;
  // Mouse wheel and touchpad scrolling at `screenPoint`, by `delta` points (positive: towards
  // the content's end). It goes where a touch there would go (nowhere while touches are ignored
  // or a window in front swallows them): the nearest scroll view around the hit view that
  // scrolls along the delta's axis takes it (ScrollView::scrollByWheel). Returns that scroll
  // view, or none.
  ScrollView* sendScroll(gfx::Point screenPoint, gfx::Point delta);

  // Typing for the first responder (backends).
  void sendText(const std::string& text);
  void sendKey(Key key);
  Responder* firstResponder() const { return firstResponder_; }

  // Ignoring interaction (counted begin/end pairs): touches are dropped meanwhile.
  void beginIgnoringInteractionEvents() { ++ignoring_; }
  void endIgnoringInteractionEvents() { if (ignoring_ > 0) --ignoring_; }
  bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }

  // Between tests: forgets the delegate, the touch in progress, the first responder, the
  // opener hook; the orientation returns to portrait. Windows that still exist stay listed.
  void reset();

 private:
  friend class Window;
  friend class Responder;
  friend class View;
  Application() = default;
  void addWindow(Window* w);
  void removeWindow(Window* w);
  void windowShown(Window* w);
  void setKeyWindow(Window* w);
  void deliverTouch(TouchPhase phase, gfx::Point screenPoint);

  std::shared_ptr<ApplicationDelegate> delegate_;
  std::vector<Window*> windows_;  // creation order
  Window* keyWindow_ = nullptr;
  Responder* firstResponder_ = nullptr;
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
  bool statusBarHidden_ = false;
  URLOpener opener_;
  bool opensURLsOutside_ = true;
  uint64_t nextOrder_ = 1;
  int ignoring_ = 0;

  struct TouchState;
  std::shared_ptr<TouchState> touch_;
};

}  // namespace ui
