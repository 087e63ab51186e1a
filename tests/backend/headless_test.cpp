// The headless backend against real views: finding, injected input, snapshots, dumps.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <map>

#include "backend/headless.h"
#include "backend/viewtree.h"
#include "fnd/clock.h"
#include "fnd/json.h"
#include "fnd/log.h"
#include "fnd/runloop.h"
#include "temp_dir.h"
#include "ui/button.h"
#include "ui/gesture.h"
#include "ui/gesture_base.h"
#include "ui/label.h"
#include "ui/layer.h"
#include "ui/scroll_view.h"
#include "ui/pasteboard.h"
#include "ui/render.h"
#include "ui/screen.h"
#include "ui/scroll_view.h"
#include "ui/text_field.h"
#include "ui/view_controller.h"
#include "ui/window.h"

using namespace backend;

namespace {

// Records the touches it gets, with the clock time of each.
class TouchPad : public ui::View {
 public:
  using View::View;
  struct Seen {
    ui::TouchPhase phase;
    gfx::Point p;
    double t;
  };
  std::vector<Seen> seen;
  void record(const ui::Touches& ts, ui::TouchPhase ph) {
    for (const auto& t : ts) seen.push_back({ph, t->locationInView(this), fnd::clock()->now()});
  }
  void touchesBegan(const ui::Touches& t, const ui::Event&) override { record(t, ui::TouchPhase::Began); }
  void touchesMoved(const ui::Touches& t, const ui::Event&) override { record(t, ui::TouchPhase::Moved); }
  void touchesEnded(const ui::Touches& t, const ui::Event&) override { record(t, ui::TouchPhase::Ended); }
};

// A minimal swipe recogniser: 80 points along one axis within 0.5 s.
class TestSwipe : public ui::GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  gfx::Point start;
  double startTime = 0;
  std::string direction;
  void touchesBegan(const ui::Touches& t, const ui::Event&) override {
    start = t[0]->locationInView(nullptr);
    startTime = fnd::clock()->now();
  }
  void touchesEnded(const ui::Touches& t, const ui::Event&) override {
    gfx::Point end = t[0]->locationInView(nullptr);
    double dx = end.x - start.x, dy = end.y - start.y;
    if (fnd::clock()->now() - startTime > 0.5) return setState(State::Failed);
    if (dx <= -80) direction = "left";
    else if (dx >= 80) direction = "right";
    else if (dy <= -80) direction = "up";
    else if (dy >= 80) direction = "down";
    setState(direction.empty() ? State::Failed : State::Ended);
  }
};

// A window with a root view the test fills.
class TestDelegate : public ui::ApplicationDelegate {
 public:
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> root;
  std::vector<std::string> urls;
  // The window and the root controller exist only once launch has called this. view() dereferences
  // root, so it may be used only after a successful start.
  bool didFinishLaunching(ui::Application&, const ui::LaunchOptions&) override {
    window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    root = std::make_shared<ui::ViewController>();
    // A solid blue background lets the snapshot test tell bare root view from the red view it
    // adds.
    root->view()->setBackgroundColor(gfx::Color::rgb255(0, 0, 255));
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    return true;
  }
  // The two URL callbacks write different prefixes, "old:" here and "source:" in openURL, so a
  // test can see which one a given kind of URL was sent to.
  bool handleOpenURL(ui::Application&, const ui::OptionalURL& url) override {
    urls.push_back("old:" + url.value_or("(null)"));
    return true;
  }
  bool openURL(ui::Application&, const ui::OptionalURL& url, const std::optional<std::string>& source,
               const std::any&) override {
    urls.push_back("source:" + url.value_or("(null)") + "|" + source.value_or(""));
    return true;
  }
  ui::View& view() { return *root->view(); }
};

// Each test gets a freshly launched Headless with an empty root view. The helpers add their views
// to that root, and a later call places its view in front of the earlier ones.
struct Fixture : ::testing::Test {
  std::unique_ptr<Headless> h;
  std::shared_ptr<TestDelegate> d;
  // Returns void because ASSERT_TRUE needs that. A test that wants another configuration may call
  // it again, but has to release d and then h first, as TearDown does.
  void start(Headless::Config c = {}) {
    h = std::make_unique<Headless>(c);
    d = std::make_shared<TestDelegate>();
    ASSERT_TRUE(h->launch(d));
  }
  void SetUp() override { start(); }
  void TearDown() override {
    // The delegate, which owns the window and its views, is released while the Headless it was
    // launched on still exists.
    d.reset();
    h.reset();
  }
  // The action keeps the pointer to the counter, not a copy of the count, so the counter must
  // outlive the last touch that the test injects.
  std::shared_ptr<ui::Button> addButton(const std::string& title, gfx::Rect frame, int* taps) {
    auto b = ui::Button::make(ui::ButtonType::RoundedRect, frame);
    b->setTitle(title);
    b->addTarget([taps](ui::Control&, unsigned) { ++*taps; }, ui::ControlEventTouchUpInside);
    d->view().addSubview(b);
    return b;
  }
  // With a null parent the label goes into the root view. Otherwise the frame is relative to the
  // given parent, as with the label at (10, 10) inside a box at (0, 200), which shows at (10,
  // 210).
  std::shared_ptr<ui::Label> addLabel(const std::string& text, gfx::Rect frame, ui::View* parent = nullptr) {
    auto l = std::make_shared<ui::Label>(frame);
    l->setText(text);
    (parent ? *parent : d->view()).addSubview(l);
    return l;
  }
};

// Cairo stores each pixel as one native-endian 32-bit word with alpha in the top byte, then red,
// green and blue, so shifts work whatever the byte order. Rows are stride bytes apart, which can
// be more than width * 4. Cairo's colours are premultiplied by alpha, so the result is the plain
// colour only where the pixel is opaque. The caller must pass coordinates inside the image.
gfx::Color pngPixel(cairo_surface_t* s, int x, int y) {
  auto* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  uint32_t px = *reinterpret_cast<uint32_t*>(data + y * stride + x * 4);
  return gfx::Color::rgb255((px >> 16) & 255, (px >> 8) & 255, px & 255, ((px >> 24) & 255) / 255.0);
}

}  // namespace

TEST_F(Fixture, TapByTextAndByClassFiresTheButton) {
  // One counter for each button shows not only that a tap arrived but also that neither of the
  // other two buttons took it.
  int taps = 0, hiddenTaps = 0, behindTaps = 0;
  addButton("Refresh", {100, 100, 120, 44}, &behindTaps);
  // Same title further front but hidden: never the target.
  auto hidden = addButton("Refresh", {400, 100, 120, 44}, &hiddenTaps);
  hidden->setHidden(true);
  addButton("Refresh", {100, 300, 120, 44}, &taps);  // the frontmost visible one

  ASSERT_TRUE(h->tap("text:Refresh")) << h->lastError();
  EXPECT_EQ(taps, 1);
  // A class target matches with or without the namespace, and both forms must pick the same
  // frontmost button, which brings its count from 1 to 3.
  ASSERT_TRUE(h->tap("class:Button")) << h->lastError();
  ASSERT_TRUE(h->tap("class:ui::Button")) << h->lastError();
  EXPECT_EQ(taps, 3);
  EXPECT_EQ(hiddenTaps, 0);
  EXPECT_EQ(behindTaps, 0);

  // A point target, and targets that match nothing.
  ASSERT_TRUE(h->tap("160,122"));
  // The point is the centre of the first button: 100 + 120 / 2 = 160 and 100 + 44 / 2 = 122. It is
  // the only way to reach that button here, since the text and class targets prefer the one in
  // front.
  EXPECT_EQ(behindTaps, 1);
  EXPECT_FALSE(h->tap("text:Nowhere"));
  EXPECT_NE(h->lastError().find("text:Nowhere"), std::string::npos);
  // This is neither a prefixed target nor a pair of coordinates, so the tap must be refused. The
  // unchanged count below shows that no touch was sent.
  EXPECT_FALSE(h->tap("nonsense"));
  EXPECT_EQ(taps, 3);
}

TEST_F(Fixture, FindingSeesOnlyWhatIsVisible) {
  auto shown = addLabel("Total 3", {10, 10, 200, 30});
  shown->setAccessibilityIdentifier("total");
  auto box = std::make_shared<ui::View>(gfx::Rect(0, 200, 300, 100));
  d->view().addSubview(box);
  addLabel("Inside", {10, 10, 100, 30}, box.get());
  auto offscreen = addLabel("Far away", {10, 500, 100, 30});
  // The frame alone is on the screen. The translation moves its left edge to 10 + 1020 = 1030,
  // past the 1024-point width, so the finder has to take transforms into account.
  offscreen->setTransform(gfx::AffineTransform::translation(1020, 0));
  auto faded = addLabel("Faded", {10, 600, 100, 30});
  // The alpha is above zero but too faint to count as visible, so a finder that only compared with
  // zero would wrongly return this label.
  faded->setAlpha(0.005f);

  EXPECT_EQ(h->findView("id:total"), shown.get());
  EXPECT_EQ(h->findView("text:Total 3"), shown.get());
  EXPECT_EQ(h->findView("text:Total"), shown.get());  // no exact match: a containing one
  EXPECT_TRUE(h->isShowingText("Inside"));
  box->setHidden(true);  // a hidden ancestor hides its subtree
  EXPECT_FALSE(h->isShowingText("Inside"));
  EXPECT_EQ(h->findView("text:Far away"), nullptr);
  EXPECT_EQ(h->findView("text:Faded"), nullptr);
  EXPECT_EQ(h->findView("class:Label"), shown.get());  // the faded and far ones are skipped

  // Front to back: a later sibling covers an earlier one.
  auto front = addLabel("Total 3", {10, 10, 200, 30});
  EXPECT_EQ(h->findView("text:Total 3"), front.get());
}

TEST_F(Fixture, SwipeReachesTheViewUnderItsStart) {
  auto pad = std::make_shared<TouchPad>(gfx::Rect(300, 200, 400, 300));
  pad->setAccessibilityIdentifier("pad");
  d->view().addSubview(pad);
  auto swipe = std::make_shared<TestSwipe>();
  // The test checks the recogniser and the pad's own touches for the same swipe, so recognising it
  // must not take the remaining touches away from the pad.
  swipe->cancelsTouchesInView = false;
  int fired = 0;
  swipe->addTarget([&](ui::GestureRecognizer&) { ++fired; });
  pad->addGestureRecognizer(swipe);
  // A label on top that takes no touches must not stop the swipe.
  auto cover = addLabel("cover", {300, 200, 400, 300});
  cover->setUserInteractionEnabled(false);

  struct Case {
    SwipeDirection dir;
    const char* want;
  };
  for (Case c : {Case{SwipeDirection::Left, "left"}, Case{SwipeDirection::Right, "right"},
                 Case{SwipeDirection::Up, "up"}, Case{SwipeDirection::Down, "down"}}) {
    pad->seen.clear();
    // TestSwipe never clears its direction itself, so without this a swipe that was too short
    // could pass on the value of the round before.
    swipe->direction.clear();
    ASSERT_TRUE(h->swipe(c.dir, "id:pad")) << h->lastError();
    EXPECT_EQ(swipe->direction, c.want);
    // At least one Moved has to lie between Began and Ended. A jump from start to end would leave
    // only two entries.
    ASSERT_GE(pad->seen.size(), 3u);
    EXPECT_EQ(pad->seen.front().phase, ui::TouchPhase::Began);
    EXPECT_EQ(pad->seen.back().phase, ui::TouchPhase::Ended);
    EXPECT_NEAR(pad->seen.front().p.x, 200, 1);  // began at the centre, in the pad's coordinates
    EXPECT_NEAR(pad->seen.front().p.y, 150, 1);
    EXPECT_GT(pad->seen.back().t, pad->seen.front().t);  // time passed on the clock
  }
  EXPECT_EQ(fired, 4);

  // A drag between two points: every step arrives, in order, over the time asked for.
  pad->seen.clear();
  h->drag({320, 220}, {620, 420}, 0.5, 5);
  // One Began, the five steps asked for and one Ended make 7 entries.
  ASSERT_EQ(pad->seen.size(), 7u);
  // The drag ends at (620, 420) on the screen, and the pad's origin is (300, 200), so the last
  // touch is at (320, 220) in the pad.
  EXPECT_NEAR(pad->seen.back().p.x, 320, 1e-6);
  EXPECT_NEAR(pad->seen.back().p.y, 220, 1e-6);
  // The whole 0.5 s lies between the first and the last touch, so the duration covers the full
  // drag and not each step.
  EXPECT_NEAR(pad->seen.back().t - pad->seen.front().t, 0.5, 1e-6);
}

TEST_F(Fixture, SnapshotHasTheScreensSizeAndPixels) {
  qvtest::TempDir dir("qv-snap");
  auto red = std::make_shared<ui::View>(gfx::Rect(0, 0, 100, 50));
  red->setBackgroundColor(gfx::Color::red());
  d->view().addSubview(red);
  auto file = dir / "pad.png";
  ASSERT_TRUE(h->snapshot(file)) << h->lastError();
  cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(s), 1024);
  EXPECT_EQ(cairo_image_surface_get_height(s), 768);
  // The first sample is the centre of the 100 x 50 red view. The second, at (500, 500), is well
  // outside it and must show the blue root view.
  gfx::Color c = pngPixel(s, 50, 25);
  EXPECT_NEAR(c.r, 1, 0.01);
  EXPECT_NEAR(c.b, 0, 0.01);
  c = pngPixel(s, 500, 500);
  EXPECT_NEAR(c.b, 1, 0.01);
  EXPECT_NEAR(c.r, 0, 0.01);
  cairo_surface_destroy(s);

  // A snapshot does not create folders. Writing into one that is not there has to return false and
  // leave a message in lastError.
  EXPECT_FALSE(h->snapshot(dir / "no-such-folder" / "x.png"));
  EXPECT_FALSE(h->lastError().empty());
}

// Builds its own Headless instead of using the fixture, which would already have launched one with
// the default configuration.
TEST(HeadlessPhone, SnapshotAtScaleTwo) {
  qvtest::TempDir dir("qv-snap");
  Headless::Config c;
  c.device = DeviceKind::Phone;
  c.scale = 2;
  Headless h(c);
  auto d = std::make_shared<TestDelegate>();
  h.launch(d);
  EXPECT_EQ(ui::Screen::main().bounds().size.width, 320);
  ASSERT_TRUE(h.snapshot(dir / "phone.png"));
  cairo_surface_t* s = cairo_image_surface_create_from_png((dir / "phone.png").c_str());
  // Bounds are in points and the file is in pixels: 320 points at scale 2 give 640, and the height
  // of 1136 matches 568 points. screenshot() below must use the same scale.
  EXPECT_EQ(cairo_image_surface_get_width(s), 640);
  EXPECT_EQ(cairo_image_surface_get_height(s), 1136);
  cairo_surface_destroy(s);
  auto img = h.screenshot();
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixelWidth(), 640);
}

TEST_F(Fixture, DumpListsTheTreeWithTextsAndFrames) {
  // The quotes in the text check that the dump escapes strings, since the comparison is made after
  // parsing it back.
  auto l = addLabel("Speed \"1.0KB/sec\"", {10, 20, 200, 30});
  l->setAccessibilityIdentifier("speed");
  auto hidden = addLabel("Secretly here", {10, 60, 200, 30});
  hidden->setHidden(true);
  int taps = 0;
  addButton("Start", {300, 300, 80, 40}, &taps);

  // The pointers that find returns lead into this parsed value, so it must stay alive and
  // unchanged until the last check.
  auto v = fnd::json::parse(h->dump());
  ASSERT_TRUE(v);
  const auto& root = v->as_object();
  EXPECT_EQ(fnd::json::getDouble(*fnd::json::memberObject(root, "screen"), "width"), 1024);
  const auto* windows = fnd::json::memberArray(root, "windows");
  ASSERT_TRUE(windows && windows->size() == 1);

  // Walks the tree for a view with the identifier.
  std::function<const boost::json::object*(const boost::json::object&, const std::string&, const std::string&)> find;
  // Searches depth first and returns the first match, or null. Other keys are compared with the
  // object's own string member, while "text" is also looked up in the "texts" array, because a
  // view can show several strings. The lambda calls itself through the std::function declared
  // above, which it captures by reference.
  find = [&](const boost::json::object& o, const std::string& key, const std::string& value) -> const boost::json::object* {
    if (fnd::json::getString(o, key) == value) return &o;
    if (auto* texts = fnd::json::memberArray(o, "texts"))
      for (const auto& t : *texts)
        if (key == "text" && t.is_string() && t.as_string() == value) return &o;
    if (auto* subs = fnd::json::memberArray(o, "subviews"))
      for (const auto& s : *subs)
        if (auto* f = find(s.as_object(), key, value)) return f;
    return nullptr;
  };
  const auto& win = (*windows)[0].as_object();
  EXPECT_EQ(fnd::json::getString(win, "class"), "ui::Window");
  auto* speed = find(win, "id", "speed");
  ASSERT_TRUE(speed);
  EXPECT_EQ(fnd::json::getString(*speed, "class"), "ui::Label");
  EXPECT_EQ((*fnd::json::memberArray(*speed, "texts"))[0].as_string(), "Speed \"1.0KB/sec\"");
  const auto& frame = *fnd::json::memberArray(*speed, "frame");
  EXPECT_EQ(frame[0].to_number<double>(), 10);
  EXPECT_EQ(frame[1].to_number<double>(), 20);
  EXPECT_TRUE(fnd::json::getBool(*speed, "visible"));
  auto* secret = find(win, "text", "Secretly here");
  ASSERT_TRUE(secret);  // hidden views are dumped, marked hidden and not visible
  EXPECT_TRUE(fnd::json::getBool(*secret, "hidden"));
  EXPECT_FALSE(fnd::json::getBool(*secret, "visible"));
  // No view was given this text directly. It is the button's title, so the dump must carry titles
  // as well.
  EXPECT_TRUE(find(win, "text", "Start"));
}

TEST_F(Fixture, TypingPastingAndOpening) {
  // Typing reaches the first responder.
  struct Field : ui::View {
    using View::View;
    std::string text;
    bool canBecomeFirstResponder() const override { return true; }
    void insertText(const std::string& t) override { text += t; }
    void keyPressed(ui::Key k) override {
      if (k == ui::Key::Backspace && !text.empty()) text.pop_back();
    }
  };
  auto f = std::make_shared<Field>(gfx::Rect(10, 10, 100, 30));
  d->view().addSubview(f);
  ASSERT_TRUE(f->becomeFirstResponder());
  h->type("abc");
  h->key(ui::Key::Backspace);
  h->type(" d");
  EXPECT_EQ(f->text, "ab d");
  int forced = h->displayNowCount();
  ui::displayNow();
  EXPECT_EQ(h->displayNowCount(), forced + 1);

  h->paste("magnet:?xt=urn:btih:1");
  EXPECT_EQ(ui::Pasteboard::general().string(), "magnet:?xt=urn:btih:1");

  qvtest::TempDir dir("qv-open");
  qvtest::writeFile(dir / "a.torrent", "d4:infoe");
  EXPECT_TRUE(h->open((dir / "a.torrent").string()));
  EXPECT_TRUE(h->open("http://example.org/b.torrent"));
  ASSERT_EQ(d->urls.size(), 2u);
  EXPECT_EQ(d->urls[0], "source:file://" + (dir / "a.torrent").string() + "|" + kCommandLineSource);
  EXPECT_EQ(d->urls[1], "old:http://example.org/b.torrent");

  // Opening a URL outside the program starts nothing headless; the log (and a scenario) sees it.
  EXPECT_TRUE(ui::Application::shared().openURL("mailto:someone@example.org?subject=Hi"));
  EXPECT_TRUE(h->logContains("Headless: not opening mailto:someone@example.org"));
}

TEST_F(Fixture, ScenarioStepsPlayAndTheFirstFailureIsNamed) {
  int taps = 0;
  addButton("Go", {100, 100, 80, 40}, &taps);
  fnd::log("Quorbel Start\n");
  double t0 = fnd::clock()->now();
  auto p = parseScenario("wait 2.5\ntap text:Go\nexpect Go\nexpect-log Quorbel Start\n");
  ASSERT_TRUE(p.ok) << p.error;
  std::string failure;
  EXPECT_TRUE(h->play(p.steps, &failure)) << failure;
  EXPECT_EQ(taps, 1);
  EXPECT_GE(fnd::clock()->now() - t0, 2.5);

  struct Case {
    std::string script, failure;
  };
  Case cases[] = {
      {"expect Go\nexpect Stop\ntap text:Go\n", "line 2: `expect Stop`: no visible view shows \"Stop\""},
      {"tap text:Stop\n", "line 1: `tap text:Stop`: no visible view matches text:Stop"},
      {"\n# c\nexpect-log Nobody\n", "line 3: `expect-log Nobody`: no log line contains \"Nobody\""},
      {"dump /nonexistent-dir/x.json\n", "line 1: `dump /nonexistent-dir/x.json`: cannot write"},
  };
  for (const auto& c : cases) {
    taps = 0;
    auto q = parseScenario(c.script);
    ASSERT_TRUE(q.ok);
    EXPECT_FALSE(h->play(q.steps, &failure));
    EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
    EXPECT_EQ(taps, 0);  // nothing after the failing step ran
  }
}

// A wait-file step runs the program (its timers included) until the cue appears, and fails when
// it never does.
TEST_F(Fixture, WaitFileRunsTheProgramUntilItsCueAppears) {
  qvtest::TempDir dir("qv-wait-file");
  const std::filesystem::path cue = dir / "cue";
  auto timer = fnd::Timer::schedule(3.0, false, [cue](fnd::Timer&) { qvtest::writeFile(cue, "go"); });
  const double t0 = fnd::clock()->now();
  auto p = parseScenario("wait-file " + cue.string() + "\n");
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.steps.size(), 1u);
  EXPECT_EQ(p.steps[0].kind, backend::Step::Kind::WaitFile);
  std::string failure;
  EXPECT_TRUE(h->play(p.steps, &failure)) << failure;
  EXPECT_GE(fnd::clock()->now() - t0, 3.0);
  EXPECT_LT(fnd::clock()->now() - t0, 10.0);

  const std::string never = (dir / "never").string();
  auto q = parseScenario("wait-file " + never + "\n");
  ASSERT_TRUE(q.ok);
  EXPECT_FALSE(h->play(q.steps, &failure));
  EXPECT_EQ(failure, "line 1: `wait-file " + never + "`: \"" + never + "\" did not appear");
  EXPECT_FALSE(parseScenario("wait-file\n").ok);
}

// A wait-tappable step runs the program until nothing in front takes the touch meant for the
// target (here a window that swallows every touch, hidden by a timer), and fails when that never
// happens.
TEST_F(Fixture, WaitTappableWaitsUntilNothingInFrontTakesTheTouch) {
  int taps = 0;
  addButton("Go", {100, 100, 80, 40}, &taps);
  auto cover = std::make_shared<ui::Window>(ui::Screen::main().bounds());
  cover->setWindowLevel(ui::kWindowLevelAlert);
  cover->setHidden(false);
  auto target = parseTarget("text:Go");
  ASSERT_TRUE(target);
  EXPECT_FALSE(tapReaches(*target));
  auto timer = fnd::Timer::schedule(2.0, false, [cover](fnd::Timer&) { cover->setHidden(true); });
  const double t0 = fnd::clock()->now();
  auto p = parseScenario("wait-tappable text:Go\ntap text:Go\n");
  ASSERT_TRUE(p.ok) << p.error;
  std::string failure;
  EXPECT_TRUE(h->play(p.steps, &failure)) << failure;
  EXPECT_GE(fnd::clock()->now() - t0, 2.0);
  EXPECT_EQ(taps, 1);

  cover->setHidden(false);
  auto q = parseScenario("wait-tappable text:Go\ntap text:Go\n");
  ASSERT_TRUE(q.ok);
  EXPECT_FALSE(h->play(q.steps, &failure));
  EXPECT_EQ(failure, "line 1: `wait-tappable text:Go`: a tap at text:Go never reached it");
  EXPECT_EQ(taps, 1);
  EXPECT_FALSE(parseScenario("wait-tappable\n").ok);
  cover->setHidden(true);
}

// A view that slides in an animation closed to touches passes none to what it holds: a tap on a
// button inside it waits until the slide has ended.
TEST_F(Fixture, WaitTappableWaitsUntilTheTargetsSlideHasEnded) {
  int taps = 0;
  auto panel = std::make_shared<ui::View>(gfx::Rect(300, 300, 200, 100));
  d->view().addSubview(panel);
  auto b = addButton("Slide", {10, 10, 80, 40}, &taps);
  panel->addSubview(b);
  ui::View::animate(1.0, [&] { panel->setTransform(ui::AffineTransform::translation(100, 0)); });
  auto target = parseTarget("text:Slide");
  ASSERT_TRUE(target);
  EXPECT_FALSE(tapReaches(*target));
  const double t0 = fnd::clock()->now();
  std::string failure;
  EXPECT_TRUE(h->play(parseScenario("wait-tappable text:Slide\ntap text:Slide\n").steps, &failure)) << failure;
  EXPECT_GE(fnd::clock()->now() - t0, 1.0);
  EXPECT_EQ(taps, 1);
  panel->removeFromSuperview();
}

// A wait-still step runs the program until its target and every view it lies in have stopped
// moving: a fade-in of the panel holding it, a glide of a flicked list. An animation repeating for
// ever (a shake) does not hold it up; a target that never shows fails, naming the step.
TEST_F(Fixture, WaitStillWaitsUntilTheTargetAndWhatHoldsItStopMoving) {
  Headless::Config config;
  config.waitStepLimit = 5;
  d.reset();
  h.reset();
  start(config);
  auto panel = std::make_shared<ui::View>(gfx::Rect(300, 300, 200, 100));
  d->view().addSubview(panel);
  auto label = addLabel("Shaking", {10, 10, 100, 30}, panel.get());
  auto shake = ui::BasicAnimation::make("transform");
  shake->fromValue = gfx::Transform3D().rotated(-0.1, 0, 0, 1);
  shake->toValue = gfx::Transform3D().rotated(0.1, 0, 0, 1);
  shake->duration = 0.13;
  shake->repeatCount = ui::kRepeatForever;
  label->layer().addAnimation(shake, "shakeAnimation");
  panel->setAlpha(0);
  ui::View::animate(1.2, [&] { panel->setAlpha(1); });
  auto target = parseTarget("text:Shaking");
  ASSERT_TRUE(target);
  EXPECT_FALSE(isStill(*target));
  double t0 = fnd::clock()->now();
  std::string failure;
  auto p = parseScenario("wait-still text:Shaking\n");
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.steps.size(), 1u);
  EXPECT_EQ(p.steps[0].kind, backend::Step::Kind::WaitStill);
  EXPECT_TRUE(h->play(p.steps, &failure)) << failure;
  EXPECT_NEAR(fnd::clock()->now() - t0, 1.2, 0.1);
  EXPECT_TRUE(label->layer().hasAnimations());  // still shaking
  panel->removeFromSuperview();

  // The list glides inside the target.
  auto box = std::make_shared<ui::View>(gfx::Rect(0, 0, 400, 600));
  box->setAccessibilityIdentifier("box");
  d->view().addSubview(box);
  auto scroll = std::make_shared<ui::ScrollView>(gfx::Rect(0, 0, 400, 600));
  scroll->setContentSize(gfx::Size(400, 20000));
  box->addSubview(scroll);
  ASSERT_TRUE(h->play(parseScenario("drag 200 500 200 100\n").steps, &failure)) << failure;
  ASSERT_TRUE(scroll->isDecelerating());
  t0 = fnd::clock()->now();
  ASSERT_TRUE(h->play(parseScenario("wait-still id:box\n").steps, &failure)) << failure;
  EXPECT_GT(fnd::clock()->now() - t0, 0.2);
  EXPECT_FALSE(scroll->isDecelerating());
  const double offset = scroll->contentOffset().y;
  h->runFor(1);
  EXPECT_EQ(scroll->contentOffset().y, offset);
  box->removeFromSuperview();

  EXPECT_FALSE(h->play(parseScenario("wait-still text:Never\n").steps, &failure));
  EXPECT_EQ(failure, "line 1: `wait-still text:Never`: no visible view matching text:Never held still within 5 s");
  EXPECT_FALSE(parseScenario("wait-still\n").ok);
}

// The waiting steps run the program until their condition holds (the virtual clock here), and
// fail, naming the step, when it never does.
TEST_F(Fixture, WaitStepsRunUntilTheirCondition) {
  Headless::Config config;
  config.waitStepLimit = 5;
  d.reset();
  h.reset();
  start(config);
  auto later = addLabel("Later", {10, 10, 200, 30});
  later->setHidden(true);
  auto show = fnd::Timer::schedule(1.5, false, [later](fnd::Timer&) { later->setHidden(false); });
  // At 3 s it turns transparent (no longer visible, still there, as a view fading out), at 3.5 s
  // it goes.
  auto fade = fnd::Timer::schedule(3.0, false, [later](fnd::Timer&) { later->setAlpha(0); });
  auto hide = fnd::Timer::schedule(3.5, false, [later](fnd::Timer&) { later->setHidden(true); });
  auto tick = fnd::Timer::schedule(4.0, false, [](fnd::Timer&) { fnd::log("tick at four\n"); });
  const double t0 = fnd::clock()->now();
  std::string failure;
  auto p = parseScenario("wait-for text:Lat\nexpect Later\nwait-gone text:Later\nwait-for-log tick at\n");
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_TRUE(h->play({p.steps[0]}, &failure)) << failure;
  EXPECT_NEAR(fnd::clock()->now() - t0, 1.5, 0.1);
  ASSERT_TRUE(h->play({p.steps[1], p.steps[2]}, &failure)) << failure;
  EXPECT_NEAR(fnd::clock()->now() - t0, 3.5, 0.1);
  ASSERT_TRUE(h->play({p.steps[3]}, &failure)) << failure;
  EXPECT_NEAR(fnd::clock()->now() - t0, 4.0, 0.1);

  struct Case {
    std::string script, failure;
  };
  const Case cases[] = {
      {"wait-for text:Never\n", "line 1: `wait-for text:Never`: no visible view matched text:Never within 5 s"},
      {"wait-gone class:ui::Window\n", "line 1: `wait-gone class:ui::Window`: a view still matched"},
      {"wait-for-log nobody\n", "line 1: `wait-for-log nobody`: no log line contained \"nobody\" within 5 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const double before = fnd::clock()->now();
    EXPECT_FALSE(h->play(parseScenario(c.script).steps, &failure));
    EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
    EXPECT_NEAR(fnd::clock()->now() - before, 5, 0.5);
  }
}

// A drag that holds before it lifts leaves a scroll view where the finger left it; without the
// hold the same drag is a flick and the content glides on.
TEST_F(Fixture, HeldDragStopsTheScrollWhereTheFingerLeftIt) {
  double ends[2] = {0, 0};
  // Index 0 is the drag without the hold and index 1 the one with it. Each round uses a new scroll
  // view, so both start at offset zero.
  for (int hold = 0; hold < 2; ++hold) {
    auto scroll = std::make_shared<ui::ScrollView>(gfx::Rect(0, 0, 400, 600));
    // The content is much taller than the 600-point view, so the glide cannot be cut short by
    // reaching the end.
    scroll->setContentSize(gfx::Size(400, 20000));
    d->view().addSubview(scroll);
    std::string failure;
    ASSERT_TRUE(h->play(parseScenario(std::string("drag 200 500 200 100") + (hold ? " hold" : "") + "\nwait 3\n").steps,
                        &failure))
        << failure;
    // Read after the scenario's 3 s wait, which gives a glide time to show in the offset.
    ends[hold] = scroll->contentOffset().y;
    scroll->removeFromSuperview();
  }
  // The finger moves up from y = 500 to y = 100, so the content follows by exactly 400 points.
  // Without the hold it has to end more than 50 points further on.
  EXPECT_EQ(ends[1], 400);
  EXPECT_GT(ends[0], 450);
}

// The wheel step turns the wheel over its target: notches towards the user move the content up,
// fractions as a touchpad sends them; over no scroll view, or with a bad count, it fails.
TEST_F(Fixture, WheelStepScrollsTheScrollViewUnderItsTarget) {
  auto scroll = std::make_shared<ui::ScrollView>(gfx::Rect(0, 0, 400, 600));
  scroll->setContentSize(gfx::Size(400, 20000));
  scroll->setAccessibilityIdentifier("list");
  d->view().addSubview(scroll);
  std::string failure;
  auto p = parseScenario("wheel 5 id:list\nwheel -1.5 200,300\n");
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_TRUE(h->play(p.steps, &failure)) << failure;
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 3.5 * ui::ScrollView::kWheelNotch);

  EXPECT_FALSE(h->play(parseScenario("wheel 1 700,300\n").steps, &failure));
  EXPECT_EQ(failure, "line 1: `wheel 1 700,300`: a wheel at 700,300 reaches no scroll view");
  for (const char* bad : {"wheel id:list\n", "wheel 0 id:list\n", "wheel 2\n"})
    EXPECT_FALSE(parseScenario(bad).ok) << bad;
  scroll->removeFromSuperview();
}

// The dump names the layer animations running on a view.
TEST_F(Fixture, DumpNamesRunningAnimations) {
  auto still = addLabel("Still", {10, 10, 100, 30});
  auto moving = addLabel("Moving", {10, 50, 100, 30});
  auto shake = ui::BasicAnimation::make("transform");
  shake->fromValue = gfx::Transform3D().rotated(-0.1, 0, 0, 1);
  shake->toValue = gfx::Transform3D().rotated(0.1, 0, 0, 1);
  shake->duration = 0.13;
  // With a duration of 0.13 s a single run could be over by the time of the dump. Repeating
  // forever keeps the animation there to be listed.
  shake->repeatCount = ui::kRepeatForever;
  moving->layer().addAnimation(shake, "shakeAnimation");
  auto v = fnd::json::parse(h->dump());
  ASSERT_TRUE(v);
  // Writing the parsed dump again gives compact text without spaces, which the two searches below
  // rely on. They also fix the order of the keys.
  const std::string text = fnd::json::write(*v);
  EXPECT_NE(text.find("\"texts\":[\"Moving\"],\"images\":[],\"animations\":[\"shakeAnimation\"]"), std::string::npos)
      << text;
  // A view without animations has no "animations" key at all: "subviews" follows straight after
  // "images".
  EXPECT_NE(text.find("\"texts\":[\"Still\"],\"images\":[],\"subviews\""), std::string::npos) << text;
}

TEST_F(Fixture, SecureFieldTextNeverReachesTheDumpOrTheFinder) {
  auto user = std::make_shared<ui::TextField>(gfx::Rect(100, 100, 300, 31));
  user->setAccessibilityIdentifier("user");
  auto pass = std::make_shared<ui::TextField>(gfx::Rect(100, 150, 300, 31));
  pass->setSecureTextEntry(true);
  pass->setAccessibilityIdentifier("password");
  d->view().addSubview(user);
  d->view().addSubview(pass);

  // Typing into whichever field was tapped.
  ASSERT_TRUE(h->tap("id:user"));
  // The text goes to the field that has the keyboard focus, so this also checks that the tap
  // before it moved the focus there.
  h->type("admin");
  ASSERT_TRUE(h->tap("id:password"));
  h->type("hunter2-secret");
  EXPECT_EQ(user->text(), "admin");
  // The field itself keeps the real text. This must hold first, or the searches below would find
  // nothing simply because nothing had been typed.
  ASSERT_EQ(pass->text(), "hunter2-secret");

  std::string dump = h->dump();
  EXPECT_EQ(dump.find("hunter2"), std::string::npos) << dump;
  // Unlike the animation test, this searches the dump's own text, which has a space after each
  // colon.
  EXPECT_NE(dump.find("\"texts\": [\"admin\"]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"secure\": true"), std::string::npos);
  // The mask shows three marks for a text of 14 characters, so the dump does not give away the
  // length either.
  EXPECT_NE(dump.find("\"texts\": [\"\xe2\x97\x8f\xe2\x97\x8f\xe2\x97\x8f\"]"), std::string::npos) << dump;
  EXPECT_EQ(h->findView("text:hunter2-secret"), nullptr);
  EXPECT_FALSE(h->isShowingText("hunter2"));
  EXPECT_TRUE(h->isShowingText("admin"));

  // A scenario's typing needs a focused field.
  auto steps = parseScenario("tap id:user\ntype -x\n").steps;
  std::string failure;
  ASSERT_TRUE(h->play(steps, &failure)) << failure;
  // The tap gives the focus back to the first field, and typing appends to what it holds: "admin"
  // becomes "admin-x".
  EXPECT_EQ(user->text(), "admin-x");
  ASSERT_TRUE(user->resignFirstResponder());
  EXPECT_FALSE(h->play(parseScenario("type more\n").steps, &failure));
  EXPECT_NE(failure.find("keyboard focus"), std::string::npos) << failure;
}

TEST_F(Fixture, InjectedSwipesAndTapsDriveTheToolkitsRecognisers) {
  auto area = std::make_shared<ui::View>(gfx::Rect(200, 100, 600, 500));
  area->setAccessibilityIdentifier("area");
  d->view().addSubview(area);
  std::map<unsigned, int> fired;
  for (unsigned dir : {ui::SwipeDirectionLeft, ui::SwipeDirectionRight, ui::SwipeDirectionUp, ui::SwipeDirectionDown}) {
    // dir is captured by value, because the loop variable changes with each recogniser, while
    // fired is shared by all four.
    auto g = std::make_shared<ui::SwipeGestureRecognizer>([&fired, dir](ui::GestureRecognizer&) { ++fired[dir]; }, dir);
    area->addGestureRecognizer(g);
  }
  int taps = 0;
  area->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer&) { ++taps; }));

  struct Case {
    SwipeDirection injected;
    unsigned recognised;
  };
  for (Case c : {Case{SwipeDirection::Left, ui::SwipeDirectionLeft}, Case{SwipeDirection::Right, ui::SwipeDirectionRight},
                 Case{SwipeDirection::Up, ui::SwipeDirectionUp}, Case{SwipeDirection::Down, ui::SwipeDirectionDown}}) {
    fired.clear();
    ASSERT_TRUE(h->swipe(c.injected, "id:area"));
    // Indexing the map adds the key with a count of 0 if it is absent. The size check below
    // therefore stays at 1 only if no other direction fired.
    EXPECT_EQ(fired[c.recognised], 1) << c.recognised;
    EXPECT_EQ(fired.size(), 1u) << "only the swiped direction";
  }
  EXPECT_EQ(taps, 0);  // a swipe is no tap
  ASSERT_TRUE(h->tap("id:area"));
  EXPECT_EQ(taps, 1);
}

// A touch on a target must reach it: the view hit at the target's centre is the target, inside
// it, or an ancestor the target hands touches to. A view lying over it that takes the touch
// makes the step fail and names that view; so does an expect on text that an opaque view hides.
TEST_F(Fixture, StepsOnACoveredTargetFailAndNameTheViewInFront) {
  int taps = 0;
  addButton("Under", {100, 100, 120, 44}, &taps);
  // A label in a plain container: the container takes the touch for the label.
  auto row = std::make_shared<ui::View>(gfx::Rect(100, 300, 300, 40));
  d->view().addSubview(row);
  addLabel("Row caption", {10, 5, 200, 30}, row.get());
  // An opaque pane over the button and over the lower half of a second label.
  addLabel("Half hidden", {500, 100, 200, 30});
  // The pane spans x 80 to 240 and y 80 to 164, so it wholly contains the button, which spans 100
  // to 220 and 100 to 144.
  auto pane = std::make_shared<ui::View>(gfx::Rect(80, 80, 160, 84));
  pane->setBackgroundColor(gfx::Color::white());
  pane->setAccessibilityIdentifier("pane");
  d->view().addSubview(pane);
  // The strip begins at y = 115, halfway down the label that spans 100 to 130. A label covered
  // only in part still counts as shown, which the "Half hidden" case checks.
  auto strip = std::make_shared<ui::View>(gfx::Rect(480, 115, 260, 40));
  strip->setBackgroundColor(gfx::Color::white());
  d->view().addSubview(strip);

  struct Case {
    std::string script;
    bool passes;
    std::string failure;  // the start of the message
  };
  const Case cases[] = {
      {"tap text:Under\n", false, "line 1: `tap text:Under`: a touch at 159.5,122 would reach ui::View id:pane, not ui::Label \"Under\", which lies under it"},
      {"swipe left text:Under\n", false, "line 1: `swipe left text:Under`: a touch at 159.5,122 would reach ui::View id:pane"},
      {"drag 0 50 text:Under\n", false, "line 1: `drag 0 50 text:Under`: a touch at 159.5,122 would reach ui::View id:pane"},
      {"expect Under\n", false, "line 1: `expect Under`: no visible view shows \"Under\""},
      {"tap text:Row caption\n", true, ""},
      {"drag 0 50 text:Row caption\n", true, ""},
      {"expect Half hidden\nexpect Row caption\n", true, ""},
      // A point names no view: the touch goes wherever it lands.
      {"tap 160,122\n", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto q = parseScenario(c.script);
    ASSERT_TRUE(q.ok) << q.error;
    std::string failure;
    EXPECT_EQ(h->play(q.steps, &failure), c.passes) << failure;
    if (!c.passes) {
      // Only the start of the message is compared, so the shorter cases may leave out which view
      // was meant and why it was not reached.
      EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
    }
  }
  EXPECT_EQ(taps, 0);  // the covered button never fired

  // Without the pane the same steps reach the button.
  pane->removeFromSuperview();
  std::string failure;
  EXPECT_TRUE(h->play(parseScenario("expect Under\ntap text:Under\n").steps, &failure)) << failure;
  EXPECT_EQ(taps, 1);
  // A half-transparent pane hides nothing from expect, but still takes the touch.
  pane->setAlpha(0.5);
  d->view().addSubview(pane);
  EXPECT_TRUE(h->play(parseScenario("expect Under\n").steps, &failure)) << failure;
  // The same pane now gives two different answers. Whether a text shows depends on the pane being
  // opaque, while whether a touch arrives depends on the pane taking touches.
  EXPECT_FALSE(h->play(parseScenario("tap text:Under\n").steps, &failure));
  EXPECT_NE(failure.find("would reach ui::View id:pane"), std::string::npos) << failure;
  // A pane that takes no touches lets them through to the button.
  pane->setUserInteractionEnabled(false);
  EXPECT_TRUE(h->play(parseScenario("tap text:Under\n").steps, &failure)) << failure;
  EXPECT_EQ(taps, 2);
}

// The dump tells which visible views are wholly covered, which paint opaque, and how far a
// scroll view can move.
TEST_F(Fixture, DumpMarksCoveredViewsAndScrollRanges) {
  // The label spans x 100 to 300 and y 100 to 130, wholly inside the pane at 90 to 390 and 90 to
  // 140. The second label starts at y = 200, below the pane.
  auto hidden = addLabel("Hidden below", {100, 100, 200, 30});
  auto shown = addLabel("Shown", {100, 200, 200, 30});
  auto pane = std::make_shared<ui::View>(gfx::Rect(90, 90, 300, 50));
  pane->setBackgroundColor(gfx::Color::white());
  d->view().addSubview(pane);
  auto scroll = std::make_shared<ui::ScrollView>(gfx::Rect(500, 100, 200, 300));
  scroll->setContentSize({200, 1000});
  scroll->setContentInset(ui::EdgeInsets(0, 0, 40, 0));
  scroll->setAccessibilityIdentifier("scroll");
  d->view().addSubview(scroll);
  // isCovered is asked directly first, so a failure further down points to the dump and not to the
  // test for covering.
  EXPECT_TRUE(isCovered(*hidden));
  EXPECT_FALSE(isCovered(*shown));

  auto tree = fnd::json::parse(h->dump());
  ASSERT_TRUE(tree);
  // Maps each text and each identifier to the view that carries it. The pointers lead into tree,
  // which must outlive them, and a key that occurs twice keeps the view visited last.
  std::map<std::string, const boost::json::object*> byKey;
  std::function<void(const boost::json::value&)> walk = [&](const boost::json::value& v) {
    // at() throws when a key is missing, so this walk also requires "texts" and "subviews" on
    // every view. "id" is optional and is therefore looked up with if_contains.
    const auto& o = v.as_object();
    for (const auto& t : o.at("texts").as_array()) byKey[std::string(t.as_string())] = &o;
    if (const auto* id = o.if_contains("id")) byKey[std::string(id->as_string())] = &o;
    for (const auto& s : o.at("subviews").as_array()) walk(s);
  };
  for (const auto& w : tree->as_object().at("windows").as_array()) walk(w);
  ASSERT_TRUE(byKey.count("Hidden below") && byKey.count("Shown") && byKey.count("scroll"));
  EXPECT_TRUE(byKey["Hidden below"]->at("covered").as_bool());
  EXPECT_FALSE(byKey["Shown"]->at("covered").as_bool());
  const auto& sc = byKey["scroll"]->at("scroll").as_object();
  // The inset array follows the order of the EdgeInsets arguments, so the 40 passed as the third
  // one is found at index 2.
  EXPECT_DOUBLE_EQ(sc.at("inset").as_array()[2].to_number<double>(), 40);
  EXPECT_DOUBLE_EQ(sc.at("maxOffset").as_array()[1].to_number<double>(), 740);  // 1000 + 40 - 300
}
