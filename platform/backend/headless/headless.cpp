/*
 * Runs the app without a window and drives it with synthetic input, from code or from a scenario
 * file. The constructor replaces process-wide services such as the clock, the log sink and the
 * display handler, and the destructor resets them or puts the earlier ones back. Input aimed at a
 * target goes through touchPoint to find a screen point, is sent to the shared Application, and is
 * followed by turns of the main run loop so that the app can react. play hands each step to
 * playStep, which calls these same methods or waits on a condition; error_ carries the reason of a
 * failure back to it.
 */
#include "backend/headless.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "backend/viewtree.h"
#include "fnd/clock.h"
#include "fnd/format.h"
#include "fnd/runloop.h"
#include "gfx/image.h"
#include "ui/layer.h"
#include "ui/pasteboard.h"
#include "ui/render.h"
#include "ui/screen.h"
#include "ui/scroll_view.h"

namespace backend {

namespace {

constexpr double kTapHold = 0.05;       // seconds between touch down and up of a tap
constexpr double kSwipeDistance = 150;  // points
// With six steps a swipe moves every 25 ms, by 25 points unless the screen edge shortens it.
constexpr double kSwipeSeconds = 0.15;
constexpr int kSwipeSteps = 6;
// A finger that rests this long before it lifts gives a release velocity of 0 (longer than the
// scroll view's velocity window).
constexpr double kDragRest = 0.25;

Headless::Config defaultConfig() { return {}; }

}  // namespace

Headless::Headless() : Headless(defaultConfig()) {}

// Everything set up here is shared by the whole process, so two instances alive at once would work
// on the same application, run loop and clock. The earlier clock and log sink are kept for the
// destructor.
Headless::Headless(Config config) : config_(std::move(config)) {
  ui::DeviceConfig dc;
  dc.idiom = config_.device == DeviceKind::Phone ? ui::UserInterfaceIdiom::Phone : ui::UserInterfaceIdiom::Pad;
  dc.systemVersion = config_.systemVersion;
  dc.scale = config_.scale;
  ui::configureDevice(dc);
  fnd::RunLoop::main().adoptCurrentThread();
  previousClock_ = fnd::clock();
  if (config_.virtualClock) {
    virtual_ = std::make_shared<fnd::VirtualClock>();
    fnd::setClock(virtual_);
  } else if (previousClock_ && previousClock_->isVirtual()) {
    fnd::setClock(std::make_shared<fnd::RealClock>());
  }
  ui::Pasteboard::general().setStore(nullptr);  // a fresh in-memory pasteboard
  ui::Application::shared().setOpensURLsOutside(false);  // a headless run starts no other program

  log_ = std::make_shared<LogState>();
  log_->echo = config_.echoLog;
  // The sink holds the shared state and not `this`, so a copy of the sink that outlives this
  // object still has valid memory to write to.
  auto state = log_;
  previousSink_ = fnd::setLogSink([state](const std::string& line) {
    fnd::LogSink forward;
    {
      // Covers only the append and the copy of the earlier sink. The sink itself is called after
      // the lock is released, so a slow one does not hold up other threads that log or read the
      // lines.
      std::lock_guard lock(state->mu);
      state->lines.push_back(line);
      if (state->echo) forward = state->previous;
      else return;
    }
    if (forward) {
      forward(line);
    } else {
      fnd::logToStandardError(line);
    }
  });
  {
    // The earlier sink is known only once setLogSink has returned, when the new one may already be
    // in use on another thread, hence the lock. Until then echoed lines go to standard error.
    std::lock_guard lock(log_->mu);
    log_->previous = previousSink_;
  }
  // Headless has nothing to present; a forced display still lays out and renders, so drawing
  // code runs as it would under the window.
  auto displays = displays_;
  // The counter is captured as a shared pointer, so the handler does not depend on this object's
  // lifetime.
  ui::setDisplayNowHandler([displays] {
    ++*displays;
    // At this scale 1024 points shrink to one pixel, so the drawing code runs but few pixels are
    // filled. The surface belongs to the caller and is dropped at once.
    cairo_surface_destroy(ui::drawScreen(1.0 / 1024));
  });
}

Headless::~Headless() {
  // The installed function captures `this`, so it goes first, before the resets below can lead to
  // another turn of the loop.
  fnd::RunLoop::main().setAfterTurn({});
  ui::setDisplayNowHandler({});
  // Forgets the delegate (and with it the windows it owned) and any touch in progress.
  ui::Application::shared().reset();
  ui::Application::shared().setOpensURLsOutside(true);
  ui::Pasteboard::general().setStore(nullptr);
  ui::Animator::shared().reset();
  fnd::RunLoop::main().reset();
  // The log sink and the clock are put back after the resets, so lines logged while the app is
  // torn down still land in this run's log.
  fnd::setLogSink(previousSink_);
  if (previousClock_) fnd::setClock(previousClock_);
}

fnd::VirtualClock* Headless::virtualClock() const { return virtual_.get(); }

// Returns false so that callers can write `return fail(...)`. The message stays in error_ until
// another failure replaces it.
bool Headless::fail(std::string why) {
  error_ = std::move(why);
  return false;
}

bool Headless::launch(std::shared_ptr<ui::ApplicationDelegate> delegate, const ui::LaunchOptions& options) {
  auto& app = ui::Application::shared();
  app.setDelegate(std::move(delegate));
  bool ok = app.finishLaunching(options);
  // Lets work queued during launch finish, so the caller meets a settled app.
  drain();
  return ok;
}

bool Headless::open(const std::string& urlOrFile) {
  std::string launchUrl, fileUrl;
  classifyTarget(urlOrFile, launchUrl, fileUrl);
  auto& app = ui::Application::shared();
  // classifyTarget fills one of the two strings. A file is delivered together with the
  // command-line source name, a launch URL without any source.
  bool ok = fileUrl.empty() ? app.deliverURL(launchUrl) : app.deliverURL(fileUrl, std::string(kCommandLineSource));
  drain();
  return ok;
}

void Headless::runFor(double seconds) { fnd::RunLoop::main().runFor(seconds); }
void Headless::drain() { fnd::RunLoop::main().drain(); }
// Turns the main loop while it waits, so the app goes on working. playStep takes a false result as
// the time limit having passed.
bool Headless::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
  return fnd::RunLoop::main().runUntil(done, timeoutSeconds);
}

ui::View* Headless::findView(const std::string& target) {
  // Null has two causes: a malformed target string, which also sets error_, and a target that
  // matches no view, which leaves error_ as it was.
  auto t = parseTarget(target, &error_);
  if (!t) return nullptr;
  return findView(*t);
}

ui::View* Headless::findView(const Target& target) { return backend::findView(target); }

bool Headless::isShowingText(const std::string& text) const { return backend::isShowingText(text); }

bool Headless::tap(const std::string& target) {
  auto t = parseTarget(target, &error_);
  if (!t) return false;
  return tap(*t);
}

// Gives tap, swipe, drag and wheel their start point. A point target is returned as it is, with no
// check of what lies there. Any other target must match a view, and touchMisses must find nothing
// against a touch at the chosen point; otherwise error_ says why and the result is empty.
std::optional<gfx::Point> Headless::touchPoint(const Target& target) {
  if (target.kind == Target::Kind::Point) return gfx::Point{target.x, target.y};
  ui::View* v = backend::findView(target);
  if (!v) {
    fail("no visible view matches " + target.describe());
    return std::nullopt;
  }
  gfx::Point p = visibleScreenRect(*v).mid();
  if (auto miss = touchMisses(*v, p)) {
    fail(*miss);
    return std::nullopt;
  }
  return p;
}

bool Headless::tap(const Target& target) {
  auto p = touchPoint(target);
  if (!p) return false;
  tapAt(*p);
  return true;
}

// Draining first lets pending changes take effect before the finger lands. The hold passes in run
// loop time, so timers that fall due while the finger is down can fire before it lifts.
void Headless::tapAt(gfx::Point p) {
  auto& app = ui::Application::shared();
  drain();
  app.sendTouch(ui::TouchPhase::Began, p);
  runFor(kTapHold);
  app.sendTouch(ui::TouchPhase::Ended, p);
  drain();
}

bool Headless::swipe(SwipeDirection direction, const std::string& target) {
  auto t = parseTarget(target, &error_);
  if (!t) return false;
  return swipe(direction, *t);
}

bool Headless::swipe(SwipeDirection direction, const Target& target) {
  auto p = touchPoint(target);
  if (!p) return false;
  gfx::Rect screen = ui::Screen::main().bounds();
  gfx::Point to = *p;
  switch (direction) {
    case SwipeDirection::Left: to.x -= kSwipeDistance; break;
    case SwipeDirection::Right: to.x += kSwipeDistance; break;
    case SwipeDirection::Up: to.y -= kSwipeDistance; break;
    case SwipeDirection::Down: to.y += kSwipeDistance; break;
  }
  // Keeps the end of the swipe on the screen, at most one point inside the far edge. On a screen
  // 1024 points wide, a swipe right from x = 1000 aims at 1150 and ends at 1023, so the finger
  // travels 23 points and not 150.
  to.x = std::clamp(to.x, screen.minX(), screen.maxX() - 1);
  to.y = std::clamp(to.y, screen.minY(), screen.maxY() - 1);
  drag(*p, to, kSwipeSeconds, kSwipeSteps);
  return true;
}

// dx and dy are measured from the target's touch point. Unlike in swipe, the end is not clamped to
// the screen.
bool Headless::drag(const Target& target, double dx, double dy) {
  auto p = touchPoint(target);
  if (!p) return false;
  drag(*p, {p->x + dx, p->y + dy});
  return true;
}

void Headless::drag(gfx::Point from, gfx::Point to, double seconds, int steps, double rest) {
  auto& app = ui::Application::shared();
  // Rules out a division by zero below; a drag always makes at least one move.
  steps = std::max(1, steps);
  drain();
  app.sendTouch(ui::TouchPhase::Began, from);
  for (int i = 1; i <= steps; ++i) {
    // The wait comes before each move, which spreads the moves over the full time: 0.3 s in 10
    // steps gives one every 30 ms. At the last step f is 1, so the finger reaches `to` before it
    // lifts.
    runFor(std::max(0.0, seconds) / steps);
    double f = static_cast<double>(i) / steps;
    app.sendTouch(ui::TouchPhase::Moved, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
  }
  // With no rest, the lift follows the last move at once, while the finger still counts as moving.
  if (rest > 0) runFor(rest);
  app.sendTouch(ui::TouchPhase::Ended, to);
  drain();
}

bool Headless::wheel(const Target& target, double notches) {
  auto p = touchPoint(target);
  if (!p) return false;
  drain();
  ui::ScrollView* scrolled = ui::Application::shared().sendScroll(*p, {0, notches * ui::ScrollView::kWheelNotch});
  drain();
  // sendScroll returns the scroll view that took the wheel; null means there was none at this
  // point, which is reported as a failure.
  if (!scrolled) return fail(fnd::format("a wheel at %.0f,%.0f reaches no scroll view", p->x, p->y));
  return true;
}

// Sends the text whether or not anything has the focus; playStep makes that check before it calls
// this.
void Headless::type(const std::string& text) {
  ui::Application::shared().sendText(text);
  drain();
}

void Headless::key(ui::Key k) {
  ui::Application::shared().sendKey(k);
  drain();
}

// Only fills the pasteboard. No paste command is sent, so the app sees the text when it next reads
// the pasteboard.
void Headless::paste(const std::string& text) { ui::Pasteboard::general().setString(text); }

std::shared_ptr<gfx::Image> Headless::screenshot() const {
  cairo_surface_t* surface = ui::drawScreen(config_.scale);
  auto img = gfx::Image::fromSurface(surface, config_.scale);
  // The surface is owned here and must live until fromSurface has returned.
  cairo_surface_destroy(surface);
  return img;
}

bool Headless::snapshot(const std::filesystem::path& png) {
  std::string why;
  if (!writeScreenPng(png, config_.scale, &why)) return fail(why);
  return true;
}

std::string Headless::dump() const { return dumpViewTree(true); }

bool Headless::dump(const std::filesystem::path& json) {
  std::string why;
  if (!writeViewTree(json, &why)) return fail(why);
  return true;
}

// Searches all lines since construction, including those logged before the current step. A
// wait-log for a line that has already appeared therefore succeeds without waiting for a new one.
bool Headless::logContains(const std::string& text) const {
  std::lock_guard lock(log_->mu);
  for (const auto& l : log_->lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

std::vector<std::string> Headless::logLines() const {
  // Other threads may be logging, so the lines are copied under the lock and the caller gets a
  // snapshot.
  std::lock_guard lock(log_->mu);
  return log_->lines;
}

void Headless::setFrameHook(std::function<void()> hook) {
  frameHook_ = std::move(hook);
  installFrameHook();
}

// Starting over resets the count, so numbering begins at 1 again and the same prefix reuses the
// same file names. Zero, negative or non-finite seconds leave `every` unset, which ends a running
// recording. The first frame is due at once and is taken after the next loop turn.
void Headless::record(double seconds, const std::string& prefix) {
  recording_ = Recording{};
  if (seconds > 0 && std::isfinite(seconds)) {
    recording_.every = seconds;
    recording_.prefix = prefix;
    recording_.start = fnd::clock()->now();
    recording_.next = recording_.start;
  }
  installFrameHook();
}

void Headless::installFrameHook() {
  // The run loop takes one after-turn function, which the recorder and the caller's hook share. It
  // is removed only when neither needs it, so stopping a recording leaves the hook in place.
  if (!frameHook_ && recording_.every <= 0) {
    fnd::RunLoop::main().setAfterTurn({});
    return;
  }
  fnd::RunLoop::main().setAfterTurn([this] {
    if (recording_.every > 0) recordFrame();
    if (frameHook_) frameHook_();
  });
}

void Headless::recordFrame() {
  const double now = fnd::clock()->now();
  // Frames are taken only when the loop turns, so they can come late. With `every` 1 and `next` 1,
  // a turn at 3.4 takes one frame and moves `next` to 4. The loop below ends only because `every`
  // is above 0, which installFrameHook checks before calling.
  if (now < recording_.next) return;
  // The next one on the schedule, never a burst to catch up.
  while (recording_.next <= now) recording_.next += recording_.every;
  // The number is used up even if writing fails, and a failed picture skips the JSON file. Neither
  // stops the recording.
  std::string name = recording_.prefix + "-" + std::to_string(++recording_.count);
  std::string why;
  if (!writeScreenPng(name + ".png", config_.scale, &why) || !writeViewTree(name + ".json", &why))
    fnd::logf("record %@: %@\n", name, why);
  fnd::log(fnd::format("record %@ at +%.2f\n", name, now - recording_.start));
}

// Runs one step and returns whether it passed. `why` may be null; for most input steps its text
// comes from error_, set by the method that failed.
bool Headless::playStep(const Step& s, std::string* why) {
  auto failWith = [&](std::string m) {
    if (why) *why = std::move(m);
    return false;
  };
  // Finishes what the step before set going, so that this one looks at the current screen.
  drain();
  char limitText[32];
  std::snprintf(limitText, sizeof limitText, "%g s", config_.waitStepLimit);
  const std::string limit = limitText;
  switch (s.kind) {
    case Step::Kind::Wait:
      runFor(s.seconds);
      return true;
    case Step::Kind::WaitLog: {
      // The negative value comes from "wait-for-log", which names no time of its own.
      const double seconds = s.seconds < 0 ? config_.waitStepLimit : s.seconds;
      if (!runUntil([&] { return logContains(s.text); }, seconds))
        return failWith("no log line contained \"" + s.text + "\" within " + fnd::format("%g", seconds) + " s");
      return true;
    }
    case Step::Kind::Tap:
      if (!tap(s.target)) return failWith(error_);
      return true;
    case Step::Kind::Swipe:
      if (!swipe(s.direction, s.target)) return failWith(error_);
      return true;
    case Step::Kind::Drag:
      if (s.hasTarget) {
        if (!drag(s.target, s.x1, s.y1)) return failWith(error_);
        return true;
      }
      // "drag 10 20 30 40 hold" moves for 0.3 s and rests 0.25 s, so the finger lifts 0.55 s after
      // it went down.
      drag({s.x1, s.y1}, {s.x2, s.y2}, 0.3, 10, s.hold ? kDragRest : 0);
      return true;
    case Step::Kind::Wheel:
      if (!wheel(s.target, s.notches)) return failWith(error_);
      return true;
    case Step::Kind::Type:
      // type() returns nothing and so could not report that the text had nowhere to go.
      if (!ui::Application::shared().firstResponder()) return failWith("nothing has the keyboard focus (tap a text field first)");
      type(s.text);
      return true;
    case Step::Kind::Paste:
      paste(s.text);
      return true;
    case Step::Kind::Open:
      open(s.text);
      return true;
    case Step::Kind::Snapshot:
      if (!snapshot(s.text)) return failWith(error_);
      return true;
    case Step::Kind::Dump:
      if (!dump(std::filesystem::path(s.text))) return failWith(error_);
      return true;
    case Step::Kind::Expect:
      if (!isShowingText(s.text))
        return failWith("no visible view shows \"" + s.text + "\" (text wholly covered by an opaque view does not count)");
      return true;
    case Step::Kind::ExpectLog:
      if (!logContains(s.text)) return failWith("no log line contains \"" + s.text + "\"");
      return true;
    case Step::Kind::WaitTappable: {
      const Target& t = s.target;
      // Polls with the same kind of target that a tap takes, so a script can put this before a tap
      // on a view that is still covered or moving in.
      if (!runUntil([&t] { return tapReaches(t); }, config_.waitStepLimit)) return failWith("a tap at " + t.describe() + " never reached it");
      return true;
    }
    case Step::Kind::WaitFile: {
      const std::filesystem::path file(s.text);
      if (!runUntil([&file] { return std::filesystem::exists(file); }, config_.waitStepLimit))
        return failWith("\"" + s.text + "\" did not appear");
      return true;
    }
    case Step::Kind::WaitFor:
      if (!runUntil([&] { return findView(s.target) != nullptr; }, config_.waitStepLimit))
        return failWith("no visible view matched " + s.target.describe() + " within " + limit);
      return true;
    case Step::Kind::WaitGone:
      if (!runUntil([&] { return !isPresent(s.target); }, config_.waitStepLimit))
        return failWith("a view still matched " + s.target.describe() + " after " + limit);
      return true;
    case Step::Kind::WaitStill:
      if (!runUntil([&] { return isStill(s.target); }, config_.waitStepLimit))
        return failWith("no visible view matching " + s.target.describe() + " held still within " + limit);
      return true;
    case Step::Kind::Record:
      // Returns at once; frames are taken during the steps that follow, until another record step
      // replaces or stops it.
      record(s.seconds, s.text);
      return true;
  }
  return failWith("unknown step");
}

// Stops at the first failing step and leaves the rest unplayed. An empty list passes.
bool Headless::play(const std::vector<Step>& steps, std::string* failure) {
  for (const auto& s : steps) {
    std::string why;
    if (!playStep(s, &why)) {
      if (failure) *failure = stepName(s) + ": " + why;
      return false;
    }
  }
  // Lets the effects of the last step finish, since no further step will drain them.
  drain();
  return true;
}

// Returns 0 when all steps pass, 1 when a step fails and 2 when the file cannot be read or parsed.
// The whole file is parsed before the first step plays, so a typo in the last line is reported
// before the app gets any input. Messages go to standard error.
int runScenarioFile(Headless& h, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "scenario: cannot read %s\n", file.c_str());
    return 2;
  }
  std::stringstream buf;
  // For an empty file this sets the stream's fail bit, but str() still gives "", which parses to a
  // script with no steps.
  buf << in.rdbuf();
  auto parsed = parseScenario(buf.str());
  if (!parsed.ok) {
    std::fprintf(stderr, "scenario %s: %s\n", file.c_str(), parsed.error.c_str());
    return 2;
  }
  std::string failure;
  if (!h.play(parsed.steps, &failure)) {
    std::fprintf(stderr, "scenario %s failed at %s\n", file.c_str(), failure.c_str());
    return 1;
  }
  std::fprintf(stderr, "scenario %s: %zu steps passed\n", file.c_str(), parsed.steps.size());
  return 0;
}

}  // namespace backend
