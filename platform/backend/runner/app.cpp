#include "backend/app.h"

#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "../sdl/sdl_window.h"
#include "backend/headless.h"
#include "backend/instance.h"
#include "fnd/clock.h"
#include "fnd/http.h"
#include "fnd/log.h"
#include "fnd/paths.h"
#include "fnd/url.h"
#include "fnd/runloop.h"
#include "ui/layer.h"
#include "ui/pasteboard.h"
#include "ui/text_field.h"
#include "ui/render.h"
#include "ui/screen.h"
#include "ui/scroll_view.h"

namespace backend {

namespace {

// When the quit came (steady clock, nanoseconds; 0 before any).
std::atomic<int64_t> quitAt{0};

int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A quit (window closed, SIGINT, SIGTERM), from any thread: nothing more is sent to anyone (a
// transfer in flight gives up), a request the main thread waits for ends at once, and the run
// loop stops before its next turn.
void quit(const char* why) {
  int64_t none = 0;
  quitAt.compare_exchange_strong(none, steadyNanos());
  fnd::logf("Quit: %@\n", why);
  fnd::http::shutDown();
  fnd::RunLoop::main().stop();
}

// How long the program took from the quit to the end of its run loop.
void logQuitTime() {
  const int64_t at = quitAt.load();
  if (at == 0) return;
  fnd::logf("The run loop ended %.2f s after the quit\n", static_cast<double>(steadyNanos() - at) / 1e9);
  fnd::flushLog();  // the program may leave without running its exit handlers
}

// SIGINT and SIGTERM quit: the handler writes the signal to a pipe, a thread reads it and quits
// (nothing of that is safe inside a signal handler).
int signalPipe[2] = {-1, -1};

void onSignal(int sig) {
  char c = static_cast<char>(sig);
  ssize_t n = write(signalPipe[1], &c, 1);
  (void)n;
}

void installStopSignals() {
  if (signalPipe[0] >= 0) return;
  if (pipe2(signalPipe, O_CLOEXEC) != 0) return;
  std::thread([] {
    char c;
    while (read(signalPipe[0], &c, 1) == 1) quit(c == SIGINT ? "SIGINT" : "SIGTERM");
  }).detach();
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

ui::LaunchOptions launchOptionsFor(const Options& o) {
  ui::LaunchOptions lo;
  if (!o.launchUrl.empty()) lo[ui::kLaunchOptionsURLKey] = std::string(o.launchUrl);
  return lo;
}

void deliverCommandLineFile(const Options& o) {
  if (o.fileUrl.empty()) return;
  ui::Application::shared().deliverURL(o.fileUrl, std::string(kCommandLineSource));
}

// What a later start on this settings folder would hand to this one.
HandOverMessage handOverFor(const Options& o) {
  if (!o.fileUrl.empty()) return {HandOverMessage::Kind::File, o.fileUrl};
  if (!o.launchUrl.empty()) return {HandOverMessage::Kind::Url, o.launchUrl};
  return {};
}

// Hand-overs from later starts reach the app on the main thread as the command line's own do:
// a file through the open-URL callback with a source application, a URL through the older one;
// nothing to hand over brings the window forward (`raise`, none headless).
void serveHandOvers(InstanceServer* server, std::function<void()> raise) {
  if (!server) return;
  server->serve([raise = std::move(raise)](const HandOverMessage& m) {
    fnd::RunLoop::main().post([m, raise] {
      auto& app = ui::Application::shared();
      switch (m.kind) {
        case HandOverMessage::Kind::File:
          fnd::logf("Handed over by another start: file %@\n", fnd::url::redactForLog(m.text));
          app.deliverURL(m.text, std::string(kCommandLineSource));
          break;
        case HandOverMessage::Kind::Url:
          fnd::logf("Handed over by another start: url %@\n", fnd::url::redactForLog(m.text));
          app.deliverURL(m.text);
          break;
        case HandOverMessage::Kind::Activate:
          fnd::log("Another start asked for the window\n");
          if (raise) raise();
          break;
      }
    });
  });
}


ui::Key toUiKey(sdl::EditKey k) {
  switch (k) {
    case sdl::EditKey::Return: return ui::Key::Return;
    case sdl::EditKey::Backspace: return ui::Key::Backspace;
    case sdl::EditKey::Delete: return ui::Key::Delete;
    case sdl::EditKey::Tab: return ui::Key::Tab;
    case sdl::EditKey::Escape: return ui::Key::Escape;
    case sdl::EditKey::Left: return ui::Key::Left;
    case sdl::EditKey::Right: return ui::Key::Right;
    case sdl::EditKey::Up: return ui::Key::Up;
    case sdl::EditKey::Down: return ui::Key::Down;
    case sdl::EditKey::Home: return ui::Key::Home;
    case sdl::EditKey::End: return ui::Key::End;
    case sdl::EditKey::Copy:
    case sdl::EditKey::Cut:
    case sdl::EditKey::Paste: return ui::Key::Other;
  }
  return ui::Key::Other;
}

// The window session: the main thread repaints what changed in its kept frame buffer and hands
// those rectangles to the SDL thread, which shows them.
class WindowSession {
 public:
  WindowSession(double scale) : scale_(scale), buffer_(scale) {
    // QUORBEL_TRACE_FRAMES=1 logs what each frame repainted and how long it took.
    const char* trace = std::getenv("QUORBEL_TRACE_FRAMES");
    traceFrames_ = trace && std::string(trace) == "1";
    ui::PixelSize px = ui::screenPixelSize(scale);
    width_ = px.width;
    height_ = px.height;
  }

  bool open(std::string* error) {
    sdl::WindowCallbacks cb;
    double scale = scale_;
    // QUORBEL_TRACE_INPUT=1 logs where touches land and how much text arrives (never the text).
    const char* traceEnv = std::getenv("QUORBEL_TRACE_INPUT");
    bool trace = traceEnv && std::string(traceEnv) == "1";
    cb.pointer = [scale, trace](sdl::PointerPhase phase, double x, double y) {
      ui::TouchPhase p = phase == sdl::PointerPhase::Down ? ui::TouchPhase::Began
                         : phase == sdl::PointerPhase::Move ? ui::TouchPhase::Moved
                                                            : ui::TouchPhase::Ended;
      gfx::Point pt{x / scale, y / scale};
      fnd::RunLoop::main().post([p, pt, trace] {
        if (trace && p != ui::TouchPhase::Moved)
          fnd::logf("input: touch %@ at %.1f,%.1f\n", p == ui::TouchPhase::Began ? "began" : "ended", pt.x, pt.y);
        ui::Application::shared().sendTouch(p, pt);
      });
    };
    cb.wheel = [scale, trace](double x, double y, double dx, double dy) {
      gfx::Point pt{x / scale, y / scale};
      gfx::Point delta{dx * ui::ScrollView::kWheelNotch, dy * ui::ScrollView::kWheelNotch};
      fnd::RunLoop::main().post([pt, delta, trace] {
        ui::ScrollView* scrolled = ui::Application::shared().sendScroll(pt, delta);
        if (!trace) return;
        if (scrolled)
          fnd::logf("input: wheel at %.1f,%.1f by %.1f,%.1f scrolls %@ to %.1f,%.1f\n", pt.x, pt.y, delta.x, delta.y,
                    scrolled->className(), scrolled->contentOffset().x, scrolled->contentOffset().y);
        else
          fnd::logf("input: wheel at %.1f,%.1f by %.1f,%.1f scrolls nothing\n", pt.x, pt.y, delta.x, delta.y);
      });
    };
    cb.text = [trace](const std::string& t) {
      fnd::RunLoop::main().post([t, trace] {
        if (trace) fnd::logf("input: text of %d bytes\n", static_cast<int>(t.size()));
        ui::Application::shared().sendText(t);
      });
    };
    cb.key = [](sdl::EditKey k) {
      if (k == sdl::EditKey::Copy || k == sdl::EditKey::Cut || k == sdl::EditKey::Paste) {
        // The edit commands of the focused text field (which refuses copy and cut when secure).
        fnd::RunLoop::main().post([k] {
          auto* field = dynamic_cast<ui::TextField*>(ui::Application::shared().firstResponder());
          if (!field) return;
          if (k == sdl::EditKey::Copy) field->copy();
          else if (k == sdl::EditKey::Cut) field->cut();
          else field->paste();
        });
        return;
      }
      ui::Key key = toUiKey(k);
      fnd::RunLoop::main().post([key] { ui::Application::shared().sendKey(key); });
    };
    cb.quit = [] { quit("the window was closed"); };
    if (!window_.start("Quorbel", width_, height_, std::move(cb), error)) return false;

    ui::Pasteboard::general().setStore(std::make_shared<ui::FunctionPasteboardStore>(
        [this] { return window_.clipboardText(); }, [this](const std::string& s) { window_.setClipboardText(s); }));
    auto& loop = fnd::RunLoop::main();
    loop.setWakeup([this] {
      std::lock_guard lock(mu_);
      woken_ = true;
      cv_.notify_all();
    });
    // Wait for the next event, at most a frame's time while something moves.
    loop.setWaiter([this](double seconds) {
      if (ui::Animator::shared().hasRunningAnimations()) seconds = std::min(seconds, 1.0 / 60);
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)), [this] { return woken_; });
      woken_ = false;
    });
    loop.setAfterTurn([this] {
      if (ui::screenNeedsRedraw()) present();
    });
    // A show that must be seen before the main thread blocks: the frame as it is now, and the
    // frame as it will be once its appear animation has run, shown only if the main thread hands
    // over nothing newer meanwhile (it is blocked).
    ui::setDisplayNowHandler([this] {
      present();
      const auto start = std::chrono::steady_clock::now();
      auto frame = settled(fnd::clock()->now() + kSettleSeconds);
      if (traceFrames_)
        fnd::logf("settled frame: %.2f ms\n",
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      window_.presentIfIdle(std::move(frame), 0.05);
    });
    return true;
  }

  void close() {
    auto& loop = fnd::RunLoop::main();
    ui::setDisplayNowHandler({});
    loop.setAfterTurn({});
    loop.setWaiter({});
    loop.setWakeup({});
    ui::Pasteboard::general().setStore(nullptr);
    window_.stop();
  }

  void raise() { window_.raise(); }

  // Repaints what changed now and hands those rectangles to the window.
  void present() {
    const auto start = std::chrono::steady_clock::now();
    const auto& rects = buffer_.update(fnd::clock()->now());
    if (rects.empty()) return;
    std::vector<sdl::FrameRect> out;
    out.reserve(rects.size());
    long pixels = 0;
    for (const auto& r : rects) {
      out.push_back({r.x, r.y, r.width, r.height});
      pixels += long(r.width) * r.height;
    }
    if (traceFrames_)
      fnd::logf("frame: %d rectangles, %ld pixels (%ld beneath the front window), %.2f ms\n",
                static_cast<int>(rects.size()), pixels, buffer_.repaintedBeneath(),
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    window_.update(buffer_.pixels(), buffer_.width(), buffer_.height(), buffer_.stride(), out);
  }

  // The whole screen with the animations sampled at `time` (the kept buffer stays as it is).
  std::shared_ptr<sdl::Frame> settled(double time) {
    // Drawn straight into the frame's own pixels.
    const ui::PixelSize px = ui::screenPixelSize(scale_);
    auto f = std::make_shared<sdl::Frame>();
    f->width = px.width;
    f->height = px.height;
    f->stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, px.width);
    f->pixels.resize(static_cast<size_t>(f->stride) * f->height);
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(f->pixels.data(), CAIRO_FORMAT_ARGB32, f->width, f->height, f->stride);
    buffer_.drawFrontOverBeneath(time, s);
    cairo_surface_destroy(s);
    return f;
  }

 private:
  static constexpr double kSettleSeconds = 0.5;
  double scale_;
  int width_ = 0, height_ = 0;
  ui::ScreenBuffer buffer_;
  bool traceFrames_ = false;
  sdl::WindowThread window_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool woken_ = false;
};

}  // namespace

int runApplication(const Options& o, const DelegateFactory& makeDelegate) {
  if (!o.configDir.empty()) fnd::setConfigDir(o.configDir);

  // One program per settings folder: a later start hands its URL or file over and ends.
  ClaimResult claim = claimInstance(fnd::configDir(), handOverFor(o));
  if (claim.outcome == ClaimResult::Outcome::HandedOver) {
    std::fprintf(stderr, "quorbel: handed over to the program already running on %s\n", fnd::configDir().c_str());
    return 0;
  }
  if (claim.outcome == ClaimResult::Outcome::Failed) {
    std::fprintf(stderr, "quorbel: %s\n", claim.error.c_str());
    return kExitHandOverNotTaken;
  }
  if (claim.outcome == ClaimResult::Outcome::Unavailable) {
    std::fprintf(stderr, "quorbel: cannot take the lock of the settings folder %s: %s\n", fnd::configDir().c_str(),
                 claim.error.c_str());
    return kExitFolderNotLockable;
  }
  std::unique_ptr<InstanceServer> instance = std::move(claim.server);
  fnd::RunLoop::main().adoptCurrentThread();
  if (!claim.error.empty()) fnd::logf("Hand-overs from other starts are not possible: %@\n", claim.error);

  if (o.headless) {
    Headless::Config hc;
    hc.device = o.device;
    hc.systemVersion = o.systemVersion;
    hc.virtualClock = false;
    hc.scale = o.scale;
    hc.echoLog = true;
    Headless h(hc);
    h.launch(makeDelegate(), launchOptionsFor(o));
    deliverCommandLineFile(o);
    h.drain();
    serveHandOvers(instance.get(), {});
    int status = 0;
    if (!o.script.empty()) {
      status = runScenarioFile(h, o.script);
    } else {
      installStopSignals();
      fnd::RunLoop::main().run();
      logQuitTime();
    }
    instance.reset();
    return status;
  }

  ui::DeviceConfig dc;
  dc.idiom = o.device == DeviceKind::Phone ? ui::UserInterfaceIdiom::Phone : ui::UserInterfaceIdiom::Pad;
  dc.systemVersion = o.systemVersion;
  dc.scale = o.scale;
  ui::configureDevice(dc);

  WindowSession session(o.scale);
  std::string error;
  if (!session.open(&error)) {
    std::fprintf(stderr, "quorbel: %s\n", error.c_str());
    std::fprintf(stderr, "quorbel: no window could be opened; use --headless, or run under xvfb-run\n");
    return kExitNoWindow;
  }
  installStopSignals();
  auto& app = ui::Application::shared();
  app.setDelegate(makeDelegate());
  app.finishLaunching(launchOptionsFor(o));
  deliverCommandLineFile(o);
  session.present();
  serveHandOvers(instance.get(), [&session] { session.raise(); });
  fnd::RunLoop::main().run();
  logQuitTime();
  instance.reset();  // before the window goes: a raise may still be queued
  session.close();
  return 0;
}

int applicationMain(int argc, char** argv, const DelegateFactory& makeDelegate) {
  auto parsed = parseCommandLine(argc, argv);
  if (!parsed.options) {
    std::fprintf(stderr, "quorbel: %s\n%s", parsed.error.c_str(), usageText().c_str());
    return 2;
  }
  if (parsed.options->help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  return runApplication(*parsed.options, makeDelegate);
}

}  // namespace backend
