/*
 * Holds the application-wide state (windows, key window, orientation, first responder and one
 * touch sequence) and routes events through it. A touch picks the frontmost window that accepts
 * it, then a hit view, and the gesture recognisers found from that view outwards see each phase
 * before the view does. Windows are held as raw pointers that they must add and remove themselves,
 * while text and keys go straight to the first responder. URLs come in through the delegate and go
 * out through an installed opener or a child process.
 */
#include "ui/application.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "fnd/clock.h"
#include "fnd/log.h"
#include "fnd/url.h"
#include "ui/gesture_base.h"
#include "ui/screen.h"
#include "ui/scroll_view.h"
#include "ui/view_controller.h"
#include "ui/window.h"

extern char** environ;

namespace ui {

// any_cast matches only the exact stored type, so each form a caller may have put in is tried in
// turn. A missing key, a null C string and a value of another type all give nullopt.
OptionalURL launchURL(const LaunchOptions& options) {
  auto it = options.find(kLaunchOptionsURLKey);
  if (it == options.end()) return std::nullopt;
  if (auto* s = std::any_cast<std::string>(&it->second)) return *s;
  if (auto* o = std::any_cast<OptionalURL>(&it->second)) return *o;
  if (auto* c = std::any_cast<const char*>(&it->second); c && *c) return std::string(*c);
  return std::nullopt;
}

// The state of one finger's sequence. It is kept after the sequence ends so that the next touch
// can count as a further tap. The weak pointers let a window, view or recogniser go away in
// mid-sequence without being kept alive from here.
struct Application::TouchState {
  std::shared_ptr<Touch> touch;
  std::weak_ptr<View> window;  // the window that took the sequence
  std::weak_ptr<View> view;    // its hit view, possibly none
  std::vector<std::weak_ptr<GestureRecognizer>> recognizers;
  bool active = false;
  bool viewBegan = false;
  bool viewCancelled = false;
  double lastTapTime = -1e9;
  gfx::Point lastTapPoint;
  int lastTapCount = 0;
};

// The instance is never deleted, so windows destroyed during program exit can still reach it.
Application& Application::shared() {
  static Application* a = new Application();
  return *a;
}

bool Application::finishLaunching(const LaunchOptions& options) {
  if (!delegate_) return false;
  return delegate_->didFinishLaunching(*this, options);
}

bool Application::deliverURL(const OptionalURL& url, const std::optional<std::string>& source, const std::any& annotation) {
  if (!delegate_) return false;
  if (source) return delegate_->openURL(*this, url, source, annotation);
  return delegate_->handleOpenURL(*this, url);
}

void Application::addWindow(Window* w) { windows_.push_back(w); }

// Neither windows_ nor keyWindow_ owns its window, so both must drop the pointer before the
// window's memory goes. Losing key status this way does not call resignKeyWindow.
void Application::removeWindow(Window* w) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
  if (keyWindow_ == w) keyWindow_ = nullptr;
}

// The stamp only rises, so the window shown last sorts in front of the others at its level.
void Application::windowShown(Window* w) { w->order_ = nextOrder_++; }

void Application::setKeyWindow(Window* w) {
  if (keyWindow_ == w) return;
  Window* old = keyWindow_;
  // Stored before the hooks run, so both hooks already see the new key window.
  keyWindow_ = w;
  if (old) old->resignKeyWindow();
  if (w) w->becomeKeyWindow();
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  // Sorts a copy, back to front, and leaves windows_ in joining order. For example, level 0 with
  // stamp 5, level 0 with stamp 7 and level 1000 with stamp 2 come out in that order.
  std::vector<Window*> sorted = windows_;
  std::stable_sort(sorted.begin(), sorted.end(), [](Window* a, Window* b) {
    if (a->windowLevel() != b->windowLevel()) return a->windowLevel() < b->windowLevel();
    return a->orderStamp() < b->orderStamp();
  });
  std::vector<std::shared_ptr<Window>> out;
  out.reserve(sorted.size());
  // A window that no shared_ptr owns, or that is already being destroyed, fails to lock and is
  // left out.
  for (Window* w : sorted)
    if (auto sp = w->weak_from_this().lock()) out.push_back(std::static_pointer_cast<Window>(sp));
  return out;
}

void Application::setStatusBarOrientation(InterfaceOrientation o) {
  if (o == orientation_) return;
  InterfaceOrientation old = orientation_;
  auto& nc = fnd::NotificationCenter::defaultCenter();
  // This notification carries the new orientation while orientation_ still holds the old one. The
  // second carries the old one after the switch, so an observer of either can learn both values.
  nc.post(kWillChangeStatusBarOrientationNotification, {{kStatusBarOrientationUserInfoKey, o}}, this);
  orientation_ = o;
  nc.post(kDidChangeStatusBarOrientationNotification, {{kStatusBarOrientationUserInfoKey, old}}, this);
}

bool Application::rotateDevice(InterfaceOrientation o) {
  // Only the key window's root controller can refuse. With no key window or no root controller the
  // rotation goes ahead. False also comes back when the device already has that orientation.
  if (keyWindow_ && keyWindow_->rootViewController() &&
      !keyWindow_->rootViewController()->shouldAutorotateToInterfaceOrientation(o))
    return false;
  if (o == orientation_) return false;
  setStatusBarOrientation(o);
  return true;
}

// The bar is a strip 20 points thick whose edge depends on the orientation. On a 320 x 480 screen,
// LandscapeLeft gives x = 300, width 20 and height 480.
gfx::Rect Application::statusBarFrame() const {
  if (statusBarHidden_) return gfx::Rect();
  gfx::Rect s = Screen::main().bounds();
  double w = s.size.width, h = s.size.height;
  switch (orientation_) {
    case InterfaceOrientation::PortraitUpsideDown: return gfx::Rect(0, h - 20, w, 20);
    case InterfaceOrientation::LandscapeLeft: return gfx::Rect(w - 20, 0, 20, h);
    case InterfaceOrientation::LandscapeRight: return gfx::Rect(0, 0, 20, h);
    default: return gfx::Rect(0, 0, w, 20);
  }
}

bool Application::canOpenURL(const std::string& url) const {
  // A leading dash could be read as an option by the program that openURL starts.
  if (url.empty() || url[0] == '-') return false;
  // c_str() would end at an embedded NUL, so the child would get a shorter text than the one
  // parsed here.
  if (url.find('\0') != std::string::npos) return false;
  return fnd::url::parse(url).has_value();
}

bool Application::openURL(const std::string& url) {
  if (!canOpenURL(url)) {
    fnd::log("Refusing to open a text that is not a URL\n");
    return false;
  }
  // An installed opener decides the result alone. Without one, and with outside opening off, the
  // URL is only logged in redacted form and the call still reports success.
  if (opener_) return opener_(url);
  if (!opensURLsOutside_) {
    fnd::logf("Headless: not opening %@\n", fnd::logValue(fnd::url::redactForLog(url)));
    return true;
  }
  std::string prog = "xdg-open";
  std::vector<char*> argv = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns its error code directly, so rc is what gets logged, not errno.
  if (rc != 0) {
    fnd::logf("Could not start xdg-open (error %d)\n", rc);
    return false;
  }
  // Reap the child without blocking the main thread.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  // True means that the program started; its exit status is not looked at.
  return true;
}

// ---- touches ----

Window* Application::windowForTouch(gfx::Point p) const {
  auto ws = windows();
  for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
    Window* w = it->get();
    // A window that fails these tests lets the touch fall through to the one behind it.
    if (w->isHidden() || w->alpha() < 0.01f || !w->isUserInteractionEnabled()) continue;
    gfx::Point q = w->convertPointFromScreen(p);
    if (!w->pointInside(q, nullptr)) continue;
    return w;
  }
  return nullptr;
}

ScrollView* Application::sendScroll(gfx::Point p, gfx::Point delta) {
  if (isIgnoringInteractionEvents() || (delta.x == 0 && delta.y == 0)) return nullptr;
  Window* w = windowForTouch(p);
  if (!w) return nullptr;
  Event probe;
  // Starts at the innermost view and moves outwards. A scroll view that returns false from
  // scrollByWheel passes the same delta on to the next one outside it.
  for (View* v = w->hitTest(w->convertPointFromScreen(p), &probe); v; v = v->superview())
    if (auto* scroll = dynamic_cast<ScrollView*>(v))
      if (scroll->scrollByWheel(delta)) return scroll;
  return nullptr;
}

View* Application::touchedView() const {
  if (!touch_ || !touch_->active) return nullptr;
  return touch_->view.lock().get();
}

void Application::sendTouch(TouchPhase phase, gfx::Point p) { deliverTouch(phase, p); }

// Runs one phase of the single touch sequence. Began chooses the window, view and recognisers;
// later phases reuse that choice even if the finger leaves the view; Ended and Cancelled clear it.
void Application::deliverTouch(TouchPhase phase, gfx::Point p) {
  if (!touch_) touch_ = std::make_shared<TouchState>();
  TouchState& st = *touch_;
  double now = fnd::clock()->now();

  if (phase == TouchPhase::Began) {
    if (st.active) deliverTouch(TouchPhase::Cancelled, p);  // a new finger ends the old sequence
    // Tested only for Began, so a sequence already under way still receives its later phases.
    if (isIgnoringInteractionEvents()) return;
    Window* w = windowForTouch(p);
    if (!w) return;
    gfx::Point wp = w->convertPointFromScreen(p);
    Event probe;
    View* hit = w->hitTest(wp, &probe);
    auto t = std::make_shared<Touch>();
    t->phase = TouchPhase::Began;
    t->timestamp = now;
    t->windowLocation = wp;
    t->previousWindowLocation = wp;
    t->window = w;
    if (hit) t->view = hit->weak_from_this();
    bool near = std::hypot(p.x - st.lastTapPoint.x, p.y - st.lastTapPoint.y) < 25;
    // The time runs from the end of the last touch to the start of this one. A touch 0.2 s later
    // and 10 points away raises a count of 1 to 2; one 0.5 s later starts again at 1.
    t->tapCount = (now - st.lastTapTime < 0.35 && near) ? st.lastTapCount + 1 : 1;
    st.touch = t;
    st.window = w->weak_from_this();
    st.view = hit ? hit->weak_from_this() : std::weak_ptr<View>();
    st.active = true;
    st.viewBegan = false;
    st.viewCancelled = false;
    st.recognizers.clear();
    // Walking up from the hit view puts the innermost recognisers first. The list is fixed here,
    // so one enabled later in the sequence does not join it.
    for (View* v = hit; v; v = v->superview())
      for (auto& g : v->gestureRecognizers())
        if (g->isEnabled()) st.recognizers.push_back(g);
  } else {
    if (!st.active) return;
    auto wv = st.window.lock();
    if (!wv) {  // the window went away during the sequence
      st.active = false;
      // The return below skips the normal cleanup, so the recognisers are put back to Possible
      // here, or they would start the next sequence in an old state.
      for (auto& wg : st.recognizers)
        if (auto g = wg.lock()) {
          g->touches_.clear();
          g->state_ = GestureRecognizer::State::Possible;
        }
      st.recognizers.clear();
      st.view.reset();
      return;
    }
    auto* w = static_cast<Window*>(wv.get());
    // The old location must be saved before it is overwritten, since handlers work out movement
    // from the pair.
    st.touch->previousWindowLocation = st.touch->windowLocation;
    st.touch->windowLocation = w->convertPointFromScreen(p);
    st.touch->timestamp = now;
    st.touch->phase = phase;
  }

  Touches touches{st.touch};
  Event ev{now, touches};
  // st refers to the object touch_ owns, so this second owner keeps it valid if a handler calls
  // reset().
  auto keepTouch = touch_;  // handlers may start a new sequence

  // Recognisers first, innermost first.
  bool recognized = false;
  for (auto& wg : st.recognizers) {
    auto g = wg.lock();
    if (!g || !g->isEnabled() || g->view() == nullptr) continue;
    auto s = g->state();
    if (s == GestureRecognizer::State::Failed || s == GestureRecognizer::State::Cancelled ||
        (s == GestureRecognizer::State::Ended && phase != TouchPhase::Began))
      continue;
    g->touches_ = touches;
    switch (phase) {
      case TouchPhase::Began: g->touchesBegan(touches, ev); break;
      case TouchPhase::Moved:
      case TouchPhase::Stationary: g->touchesMoved(touches, ev); break;
      case TouchPhase::Ended: g->touchesEnded(touches, ev); break;
      case TouchPhase::Cancelled: g->touchesCancelled(touches, ev); break;
    }
    // The state is read again because the handler may just have changed it.
    auto ns = g->state();
    if ((ns == GestureRecognizer::State::Began || ns == GestureRecognizer::State::Changed ||
         ns == GestureRecognizer::State::Ended) &&
        g->cancelsTouchesInView)
      recognized = true;
  }

  auto view = st.view.lock();
  if (view && !st.viewCancelled) {
    if (recognized) {
      // From here on the view gets nothing more from this sequence. If a recogniser begins on a
      // Moved phase, the view sees Began, then one Cancelled.
      st.viewCancelled = true;
      if (st.viewBegan) {
        // The cancelled phase goes on a copy, because the recognisers share the original Touch.
        Touch copy = *st.touch;
        copy.phase = TouchPhase::Cancelled;
        Touches ct{std::make_shared<Touch>(copy)};
        view->touchesCancelled(ct, Event{now, ct});
      }
    } else {
      switch (phase) {
        case TouchPhase::Began:
          st.viewBegan = true;
          view->touchesBegan(touches, ev);
          break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary: view->touchesMoved(touches, ev); break;
        case TouchPhase::Ended: view->touchesEnded(touches, ev); break;
        case TouchPhase::Cancelled: view->touchesCancelled(touches, ev); break;
      }
    }
  }

  if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
    // A cancelled touch leaves the tap record alone, so only completed touches build up a tap
    // count.
    if (phase == TouchPhase::Ended) {
      st.lastTapTime = now;
      st.lastTapPoint = p;
      st.lastTapCount = st.touch->tapCount;
    }
    st.active = false;
    for (auto& wg : st.recognizers)
      if (auto g = wg.lock()) {
        g->touches_.clear();
        if (g->state() != GestureRecognizer::State::Possible) {
          g->reset();
          g->state_ = GestureRecognizer::State::Possible;
        }
      }
    st.recognizers.clear();
    st.view.reset();
    st.window.reset();
  }
}

void Application::sendText(const std::string& text) {
  if (firstResponder_) firstResponder_->insertText(text);
}

void Application::sendKey(Key key) {
  if (firstResponder_) firstResponder_->keyPressed(key);
}

// The window list and the key window are left as they are, since windows are taken out through
// removeWindow.
void Application::reset() {
  delegate_.reset();
  touch_.reset();
  firstResponder_ = nullptr;
  opener_ = nullptr;
  orientation_ = InterfaceOrientation::Portrait;
  statusBarHidden_ = false;
  ignoring_ = 0;
}

}  // namespace ui
