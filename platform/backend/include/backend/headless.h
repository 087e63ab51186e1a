#pragma once
// The headless backend: the program's window tree rendered offscreen, input injected by point or
// by a view found by what it shows. For screen tests (virtual clock) and scenario files (real
// clock, `quorbel --headless --script FILE`).
//
// A screen test:
//
//   backend::Headless h;                       // tablet, system 7.0, virtual clock
//   h.launch(std::make_shared<MyDelegate>());  // didFinishLaunching, then the queue drains
//   ASSERT_TRUE(h.tap("text:Refresh")) << h.lastError();
//   h.runFor(2.0);                             // timers fire at their times (virtual clock)
//   EXPECT_TRUE(h.isShowingText("Connected"));
//   EXPECT_TRUE(h.logContains("Quorbel Start"));
//   h.snapshot("out.png");                     // PNG of the screen
//   auto tree = h.dump();                      // JSON text of the view tree (backend/viewtree.h)
//   ui::View* cell = h.findView("class:QVTorrentListCell");
//
// Targets are written as in scenario files: "text:T", "image:NAME", "id:IDENT", "class:NAME" or
// "X,Y" (screen points); see backend/viewtree.h for how views are matched. Input goes through
// ui::Application::sendTouch like the mouse of the SDL backend; the time between the touches of
// a gesture passes on the clock (runFor), so timers and animations move meanwhile.
//
// One Headless at a time. Its constructor configures the device (ui::configureDevice), makes
// the calling thread the main thread, installs its clock and the in-memory pasteboard and
// starts recording the log; its destructor resets the application (delegate, windows it owned,
// touches), the run loop (timers, queued blocks) and animations, and restores the clock and the
// log sink, so the next test starts clean.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/options.h"
#include "backend/scenario.h"
#include "fnd/log.h"
#include "gfx/geometry.h"
#include "ui/application.h"
#include "ui/object.h"

namespace fnd {
class Clock;
class VirtualClock;
}
namespace gfx {
class Image;
}
namespace ui {
class View;
}

namespace backend {

class Headless {
 public:
  struct Config {
    DeviceKind device = DeviceKind::Pad;
    std::string systemVersion = "7.0";
    bool virtualClock = true;  // false: the real clock (runFor really waits)
    double scale = 1.0;        // pixels per point of snapshots
    bool echoLog = false;      // also pass log lines on to the previous sink (stderr)
    double waitStepLimit = 60; // seconds a wait-for, wait-gone, wait-tappable, wait-file or wait-for-log step runs at most
  };

  Headless();
  explicit Headless(Config config);
  ~Headless();
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  const Config& config() const { return config_; }
  // The virtual clock, none on the real clock.
  fnd::VirtualClock* virtualClock() const;

  // ---- the application ----
  // Sets the delegate, runs didFinishLaunching with the options (a launch URL when given), then
  // drains the main queue. Returns didFinishLaunching's answer.
  bool launch(std::shared_ptr<ui::ApplicationDelegate> delegate, const ui::LaunchOptions& options = {});
  // Hands a URL or a file to the running app the way the command line does: a file or "file:"
  // URL through the open-URL callback with a source application, another URL through the older
  // callback. Returns the delegate's answer.
  bool open(const std::string& urlOrFile);

  // ---- time ----
  void runFor(double seconds);
  void drain();
  bool runUntil(const std::function<bool()>& done, double timeoutSeconds);

  // ---- finding ----
  ui::View* findView(const std::string& target);  // none when malformed or not found
  ui::View* findView(const Target& target);
  bool isShowingText(const std::string& text) const;

  // ---- input (false with lastError() set when the target is malformed or not found, or when
  // the touch would not reach it: a view target is touched at the centre of its visible part,
  // and the view hit there must be the target, inside it, or an ancestor it passes touches to,
  // see backend::touchMisses) ----
  bool tap(const std::string& target);
  bool tap(const Target& target);
  void tapAt(gfx::Point screenPoint);
  // From the target's centre, 150 points (less at the screen's edge) in 0.15 s.
  bool swipe(SwipeDirection direction, const std::string& target);
  bool swipe(SwipeDirection direction, const Target& target);
  // Press at `from`, move in `steps` even steps over `seconds`, release at `to`.
  // `rest` seconds with the finger still at `to` before it lifts.
  void drag(gfx::Point from, gfx::Point to, double seconds = 0.3, int steps = 10, double rest = 0);
  // The same from the target's centre by (dx, dy).
  bool drag(const Target& target, double dx, double dy);
  // The mouse wheel over the target's centre: `notches` notches towards the user (the content
  // moves up; negative: away). False (lastError() set) when no scroll view there takes it.
  bool wheel(const Target& target, double notches);
  // Typing for the first responder.
  void type(const std::string& text);
  void key(ui::Key key);
  // The pasteboard's string.
  void paste(const std::string& text);

  // ---- output ----
  std::shared_ptr<gfx::Image> screenshot() const;  // the screen at config().scale
  bool snapshot(const std::filesystem::path& png);
  std::string dump() const;
  bool dump(const std::filesystem::path& json);

  // ---- the log since construction ----
  bool logContains(const std::string& text) const;
  std::vector<std::string> logLines() const;

  // ---- scenarios ----
  // Plays the steps in order; stops at the first one that fails. Returns true when all passed;
  // otherwise `failure` says "line N: `STEP`: why".
  bool play(const std::vector<Step>& steps, std::string* failure = nullptr);
  bool playStep(const Step& step, std::string* why);

  // ---- frames ----
  // Called after every turn of the run loop and every frame of a modal wait (while the program
  // blocks on a request), where the window backend would present a frame. Empty: none.
  void setFrameHook(std::function<void()> hook);
  // Every `seconds` of clock time from now, at the next frame, writes the screen to
  // PREFIX-N.png and the view tree to PREFIX-N.json and logs "record PREFIX-N at +T"; 0 stops.
  void record(double seconds, const std::string& prefix);

  const std::string& lastError() const { return error_; }
  // How often the program forced a display (ui::displayNow) so far.
  int displayNowCount() const { return *displays_; }

 private:
  bool fail(std::string why);
  // Where a touch on the target goes down; none (lastError() set) when nothing matches or the
  // touch would not reach it.
  std::optional<gfx::Point> touchPoint(const Target& target);

  Config config_;
  std::shared_ptr<fnd::Clock> previousClock_;
  std::shared_ptr<fnd::VirtualClock> virtual_;
  struct LogState {
    std::mutex mu;
    std::vector<std::string> lines;
    fnd::LogSink previous;
    bool echo = false;
  };
  std::shared_ptr<LogState> log_;
  fnd::LogSink previousSink_;
  void installFrameHook();
  void recordFrame();

  std::string error_;
  std::shared_ptr<int> displays_ = std::make_shared<int>(0);
  std::function<void()> frameHook_;
  struct Recording {
    double every = 0;
    std::string prefix;
    double start = 0;
    double next = 0;
    int count = 0;
  } recording_;
};

// Reads and plays a scenario file on `h`; prints the failing step (or a parse error) on stderr.
// Returns 0 when every step passed, 1 when a step failed, 2 when the file is unreadable or bad.
int runScenarioFile(Headless& h, const std::filesystem::path& file);

}  // namespace backend
