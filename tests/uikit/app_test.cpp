/*
 * Feeds the shared application object with touches, URLs, rotations and window changes and checks
 * what reaches windows, views, gesture recognisers and the delegate. Touches enter through
 * Application::sendTouch and are read back as short texts kept by a recording view, so a test
 * compares whole sequences rather than single calls. Windows belong to the test's own shared
 * pointers: the application lists them without keeping them alive. PATH belongs to the whole
 * process, so the test that changes it puts it back itself.
 */
#include <string>
#include <vector>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "fnd/log.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "ui_fixture.h"

using namespace ui;

namespace {
class Recorder : public View {
 public:
  using View::View;
  std::vector<std::string> events;
  void touchesBegan(const Touches& t, const Event&) override { events.push_back("began"); }
  void touchesMoved(const Touches& t, const Event&) override { events.push_back("moved"); }
  void touchesEnded(const Touches& t, const Event& e) override {
    // The position is in this view's own coordinates, cut to whole points: a touch at 150,160 on a
    // view placed at 100,100 is noted as "ended 50,60".
    Point p = t.front()->locationInView(this);
    events.push_back("ended " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
  }
  void touchesCancelled(const Touches&, const Event&) override { events.push_back("cancelled"); }
};

// Goes straight to Ended when a touch ends, wherever that is and however long it took; it decides
// nothing while the finger is still down.
class Tap : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  void touchesEnded(const Touches&, const Event&) override { setState(State::Ended); }
};

void tap(Point p) {
  Application::shared().sendTouch(TouchPhase::Began, p);
  Application::shared().sendTouch(TouchPhase::Ended, p);
}

class Rotating : public ViewController {
 public:
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const override { return isLandscape(o); }
};
}  // namespace

using AppTest = UiTest;

TEST_F(AppTest, KeyWindowAndWindowOrder) {
  Application& app = Application::shared();
  auto main = std::make_shared<Window>(Screen::main().bounds());
  EXPECT_TRUE(main->isHidden());
  main->makeKeyAndVisible();
  EXPECT_TRUE(main->isKeyWindow());
  EXPECT_EQ(app.keyWindow(), main.get());
  {
    // This block holds the only owning pointers to the two windows, so leaving it destroys them
    // and takes them off the application's list.
    auto overlay = std::make_shared<Window>(Screen::main().bounds());
    auto alert = std::make_shared<Window>(Screen::main().bounds());
    alert->setWindowLevel(kWindowLevelAlert);
    // The alert is shown before the overlay, so by order of showing alone it would lie beneath;
    // its higher level has to win for the list to end with it.
    alert->makeKeyAndVisible();
    overlay->makeKeyAndVisible();
    EXPECT_TRUE(overlay->isKeyWindow());
    EXPECT_FALSE(main->isKeyWindow());
    auto ws = app.windows();
    ASSERT_EQ(ws.size(), 3u);
    EXPECT_EQ(ws[0].get(), main.get());  // level, then the order shown
    EXPECT_EQ(ws[1].get(), overlay.get());
    EXPECT_EQ(ws[2].get(), alert.get());
  }
  // Dropping the key window leaves no key window until another is made key.
  EXPECT_EQ(app.windows().size(), 1u);
  EXPECT_EQ(app.keyWindow(), nullptr);
  main->makeKeyWindow();
  EXPECT_TRUE(main->isKeyWindow());
}

TEST_F(AppTest, TouchesGoToTheFrontmostWindowThatTakesThem) {
  Application& app = Application::shared();
  auto main = std::make_shared<Window>(Rect(0, 0, 1024, 768));
  auto target = std::make_shared<Recorder>(Rect(100, 100, 200, 200));
  main->addSubview(target);
  main->makeKeyAndVisible();
  tap({150, 160});
  EXPECT_EQ(target->events, (std::vector<std::string>{"began", "ended 50,60"}));

  // An overlay window in front that takes no touches passes them on.
  auto overlay = std::make_shared<Window>(Rect(0, 0, 1024, 768));
  auto overlayView = std::make_shared<View>(overlay->bounds());
  // Stays off for the whole test. Later only the window's own setting is turned on, which shows
  // that the window alone is enough to take a touch.
  overlayView->setUserInteractionEnabled(false);
  overlay->addSubview(overlayView);
  overlay->setUserInteractionEnabled(false);
  overlay->makeKeyAndVisible();
  target->events.clear();
  tap({150, 160});
  EXPECT_EQ(target->events.size(), 2u);
  EXPECT_EQ(app.windowForTouch({150, 160}), main.get());

  // Taking touches, it swallows them even where none of its views does.
  overlay->setUserInteractionEnabled(true);
  target->events.clear();
  tap({150, 160});
  EXPECT_TRUE(target->events.empty());
  EXPECT_EQ(app.windowForTouch({150, 160}), overlay.get());
  // Hidden windows take nothing.
  overlay->setHidden(true);
  tap({150, 160});
  EXPECT_EQ(target->events.size(), 2u);

  // The touch stays with the view it began on; ignoring interaction drops touches.
  target->events.clear();
  app.sendTouch(TouchPhase::Began, {150, 160});
  // 600,600 lies outside the target, which ends at 300,300, yet the move and the end still reach
  // it; 600 - 100 gives the 500,500 noted below.
  app.sendTouch(TouchPhase::Moved, {600, 600});
  app.sendTouch(TouchPhase::Ended, {600, 600});
  EXPECT_EQ(target->events, (std::vector<std::string>{"began", "moved", "ended 500,500"}));
  app.beginIgnoringInteractionEvents();
  tap({150, 160});
  app.endIgnoringInteractionEvents();
  EXPECT_EQ(target->events.size(), 3u);
}

TEST_F(AppTest, RecognisersSeeTouchesFirstAndCancelTheView) {
  auto main = std::make_shared<Window>(Rect(0, 0, 320, 568));
  auto target = std::make_shared<Recorder>(Rect(0, 0, 320, 568));
  main->addSubview(target);
  main->makeKeyAndVisible();
  int taps = 0;
  auto rec = std::make_shared<Tap>([&](GestureRecognizer& g) {
    ++taps;
    EXPECT_EQ(g.locationInView(target.get()), Point(10, 20));
  });
  main->addGestureRecognizer(rec);  // on an ancestor of the hit view
  // The view still hears of the beginning, because the recogniser decides only at the end; its
  // success then turns the view's end into a cancel.
  tap({10, 20});
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(target->events, (std::vector<std::string>{"began", "cancelled"}));
  EXPECT_EQ(rec->state(), GestureRecognizer::State::Possible);  // reset after the sequence
  rec->cancelsTouchesInView = false;
  target->events.clear();
  tap({10, 20});
  EXPECT_EQ(taps, 2);
  EXPECT_EQ(target->events.size(), 2u);
  EXPECT_EQ(target->events[1], "ended 10,20");
  main->removeGestureRecognizer(rec.get());
  EXPECT_EQ(rec->view(), nullptr);
  tap({10, 20});
  EXPECT_EQ(taps, 2);
}

TEST_F(AppTest, OpenUrlThroughTheHookAndRefusals) {
  Application& app = Application::shared();
  std::vector<std::string> opened;
  app.setURLOpener([&](const std::string& u) {
    opened.push_back(u);
    return true;
  });
  std::string mail = "mailto:a@example.org?cc=&subject=Mail%20for%20Quorbel";
  qvtest::LogCapture cap;
  EXPECT_TRUE(app.openURL(mail));
  // These texts have no scheme, so they are refused before the hook is called; the comparison
  // below holds the mail URL alone.
  EXPECT_FALSE(app.openURL("--help"));
  EXPECT_FALSE(app.openURL("no scheme here"));
  EXPECT_FALSE(app.openURL(""));
  EXPECT_EQ(opened, std::vector<std::string>{mail});
  EXPECT_TRUE(cap.contains("Refusing to open a text that is not a URL"));
}

TEST_F(AppTest, DelegateCallbacksAndLaunchUrl) {
  struct Delegate : ApplicationDelegate {
    std::vector<std::string> calls;
    bool didFinishLaunching(Application& app, const LaunchOptions& o) override {
      auto url = launchURL(o);
      calls.push_back("launch " + url.value_or("(null)"));
      return true;
    }
    bool handleOpenURL(Application&, const OptionalURL& u) override {
      calls.push_back("handle " + u.value_or("(null)"));
      return true;
    }
    bool openURL(Application&, const OptionalURL& u, const std::optional<std::string>& src, const std::any&) override {
      calls.push_back("open " + u.value_or("(null)") + " from " + src.value_or("(null)"));
      return true;
    }
  };
  auto d = std::make_shared<Delegate>();
  Application& app = Application::shared();
  app.setDelegate(d);
  EXPECT_TRUE(app.finishLaunching({{kLaunchOptionsURLKey, std::string("magnet:?xt=1")}}));
  EXPECT_TRUE(app.finishLaunching({}));
  // Given a URL and a source, delivery goes to openURL. Given neither, it goes to handleOpenURL,
  // and the absent URL is passed on rather than dropped.
  EXPECT_TRUE(app.deliverURL(std::string("file:///tmp/a.torrent"), std::string("org.example")));
  EXPECT_TRUE(app.deliverURL(std::nullopt));
  EXPECT_EQ(d->calls, (std::vector<std::string>{"launch magnet:?xt=1", "launch (null)",
                                                "open file:///tmp/a.torrent from org.example", "handle (null)"}));
}

TEST_F(AppTest, OrientationStatusBarAndDevice) {
  Application& app = Application::shared();
  EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::Portrait);
  EXPECT_EQ(app.statusBarFrame(), Rect(0, 0, 1024, 20));
  std::vector<int> seen;
  auto& nc = fnd::NotificationCenter::defaultCenter();
  // Each notification adds two numbers: the orientation already in force, then the one it
  // replaced, carried in the user info. Portrait to LandscapeRight therefore gives 3, 1.
  uint64_t token = nc.addObserver(this, kDidChangeStatusBarOrientationNotification, [&](const fnd::Notification& n) {
    seen.push_back(int(app.statusBarOrientation()));
    seen.push_back(int(std::any_cast<InterfaceOrientation>(n.userInfo.at(kStatusBarOrientationUserInfoKey))));
  });
  app.setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
  app.setStatusBarOrientation(InterfaceOrientation::LandscapeRight);  // no change, no notification
  EXPECT_EQ(seen, (std::vector<int>{3, 1}));
  // The bar turns but the screen's bounds do not: a strip 20 high across the 1024 side becomes one
  // 20 wide along the 768 side.
  EXPECT_EQ(app.statusBarFrame().size, Size(20, 768));

  auto w = std::make_shared<Window>(Screen::main().bounds());
  w->setRootViewController(std::make_shared<Rotating>());
  w->makeKeyAndVisible();
  // The refused turn posts nothing and the accepted one posts once, so the list grows from two
  // numbers to four.
  EXPECT_FALSE(app.rotateDevice(InterfaceOrientation::Portrait));
  EXPECT_TRUE(app.rotateDevice(InterfaceOrientation::LandscapeLeft));
  EXPECT_EQ(seen.size(), 4u);
  // The observer writes to a local vector through a reference, so it must be gone from the shared
  // centre before the test returns.
  nc.removeObserver(token);

  EXPECT_EQ(Device::current().userInterfaceIdiom(), UserInterfaceIdiom::Pad);
  EXPECT_EQ(Screen::main().bounds(), Rect(0, 0, 1024, 768));
  configureDevice({UserInterfaceIdiom::Phone, "6.1.3", "", 2.0});
  EXPECT_TRUE(Device::current().isPhone());
  EXPECT_EQ(Device::current().systemVersion(), "6.1.3");
  EXPECT_EQ(Screen::main().bounds(), Rect(0, 0, 320, 568));
  EXPECT_EQ(Screen::main().scale(), 2.0);
  EXPECT_FALSE(Device::current().name().empty());
}

TEST_F(AppTest, OpenUrlStartsXdgOpenWithAnArgumentList) {
  // A stand-in xdg-open on PATH records its arguments; shell characters in the URL stay text.
  qvtest::TempDir dir("qv-xdg");
  std::filesystem::path out = dir / "args.txt";
  // Writes one argument per line to a temporary name and renames it when complete, so the file's
  // mere existence means that it can be read whole. An argument split in two would show as an
  // extra line.
  qvtest::writeFile(dir / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out.string() +
                                          ".tmp\" && mv \"" + out.string() + ".tmp\" \"" + out.string() + "\"\n");
  chmod((dir / "xdg-open").c_str(), 0755);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The folder goes in front so that its xdg-open is found first; the old path stays behind it
  // because the script itself needs mv.
  setenv("PATH", (dir.path().string() + ":" + oldPath).c_str(), 1);
  std::string url = "mailto:a@example.org?subject=$(touch%20x);echo%20hi&body=`id`";
  bool ok = Application::shared().openURL(url);
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(ok);
  // openURL does not wait for the command to finish, so the result is polled for: 500 tries of 10
  // ms, about five seconds at most.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(qvtest::readFile(out), url + "\n");
}
