// The box's layout for a text, its placement for orientation and keyboard, the keyboard search
// and the masks' pixels.
#include <cairo.h>

#include "core_test_access.h"
#include "gfx/context.h"
#include "hud_env.h"
#include "ui/keyboard.h"
#include "ui/render.h"
#include "ui/text_field.h"

namespace hudtest {
namespace {

// Makes the text measurer answer with one fixed size, so that a test can work out the box's
// numbers without depending on the fonts installed. The lambda keeps its own copy of the size,
// because it is called long after this function has returned. The fixture puts the measurer back
// to null before and after every test.
void useTextSize(gfx::Size s) {
  OVProgressHUDTestAccess::setTextMeasurer([s](const std::string&, const gfx::Font&, gfx::Size) { return s; });
}

// ---- layout ------------------------------------------------------------------------------

TEST_F(HudTest, LayoutFollowsTheMeasuredText) {
  // The expected numbers follow one pattern. A text up to 100 points wide gets a box of 124 with
  // the label across its full width. A wider text is rounded up to an even width and gets 12
  // points on each side: 150.3 becomes 152 and the box 176. The height is the text's plus 80, so
  // 19 gives 99, and the buttons add another 40. Without text the box is 100 x 100 before the
  // buttons.
  struct Case {
    const char* name;
    std::optional<gfx::Size> text;  // none: no text
    bool buttons;
    ui::Size box;
    ui::Rect label;
    ui::Point image;
    // The spinner sits half a point right of the image's center, and 4.5 points below it with a
    // text or 1 point below it without. In a 124-wide box that is 62.5, 40.5 against the image's
    // 62, 36.
    ui::Point spinner;
    // The buttons are centered at a quarter and three quarters of the box's width, 30 points above
    // its bottom edge: 31 and 93 in a box 124 wide, at 139 - 30 = 109.
    ui::Point ok, cancel;
  };
  const Case cases[] = {
      {"one line", gfx::Size(90, 19), false, {124, 99}, {0, 66, 124, 19}, {62, 36}, {62.5, 40.5}, {}, {}},
      {"two lines, odd width", gfx::Size(150.3, 38), false, {176, 118}, {12, 66, 152, 38}, {88, 36}, {88.5, 40.5}, {}, {}},
      {"exactly 100 wide, 20 high", gfx::Size(100, 20), false, {124, 100}, {0, 66, 124, 20}, {62, 36}, {62.5, 40.5}, {}, {}},
      {"101 wide", gfx::Size(101, 21), false, {126, 101}, {12, 66, 102, 21}, {63, 36}, {63.5, 40.5}, {}, {}},
      {"no text", std::nullopt, false, {100, 100}, {0, 0, 0, 0}, {50, 50}, {50.5, 51}, {}, {}},
      {"one line with buttons", gfx::Size(90, 19), true, {124, 139}, {0, 66, 124, 19}, {62, 36}, {62.5, 40.5}, {31, 109}, {93, 109}},
      {"no text with buttons", std::nullopt, true, {100, 140}, {0, 0, 0, 0}, {50, 70}, {50.5, 71}, {25, 110}, {75, 110}},
  };
  // The same view goes through all the cases, so each one also checks that nothing of the previous
  // layout is left, such as the label's frame or the room for the buttons.
  auto h = hud();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The measurer has to be in place before the text is set, because setting the text measures
    // it. Cases without a text leave the previous measurer alone, and its size must not show in
    // their box.
    if (c.text) useTextSize(*c.text);
    h->setOkTitle(c.buttons ? OVText("Yes") : std::nullopt);
    h->setCancelTitle(c.buttons ? OVText("No") : std::nullopt);
    h->setStatusText(c.text ? OVText("some text") : std::nullopt);
    EXPECT_EQ(h->hudView()->bounds(), ui::Rect(ui::Point(), c.box));
    EXPECT_EQ(h->stringLabel()->frame(), c.label);
    EXPECT_FALSE(h->stringLabel()->isHidden());
    EXPECT_EQ(h->imageView()->center(), c.image);
    EXPECT_EQ(h->imageView()->bounds().size, ui::Size(28, 28));
    EXPECT_EQ(h->spinnerView()->center(), c.spinner);
    EXPECT_EQ(h->spinnerView()->bounds().size, ui::Size(37, 37));
    // The countdown label shares the spinner's center, so that its number appears on the spinner,
    // but it takes its size from the status label. Without a text that size is zero.
    EXPECT_EQ(h->stringTimeout()->center(), c.spinner);
    EXPECT_EQ(h->stringTimeout()->bounds().size, c.label.size);
    if (c.buttons) {
      EXPECT_EQ(h->okButton()->center(), c.ok);
      EXPECT_EQ(h->cancelButton()->center(), c.cancel);
      EXPECT_EQ(h->okButton()->bounds().size, ui::Size(80, 30));
    }
  }
}

// Setting a text must call the measurer with the font the label draws with. Measured in another
// font, the box would not fit the text on screen. The 200-point width limit plus the two 12-point
// margins is where the box's largest width, 224, comes from.
TEST_F(HudTest, TheMeasurerGetsTheLabelFontAndTheWrapLimits) {
  gfx::Font seen;
  gfx::Size limit;
  OVProgressHUDTestAccess::setTextMeasurer([&](const std::string&, const gfx::Font& f, gfx::Size c) {
    seen = f;
    limit = c;
    return gfx::Size(10, 10);
  });
  hud()->setStatusText(std::string("x"));
  EXPECT_EQ(seen, gfx::Font::boldSystem(16));
  EXPECT_EQ(limit, gfx::Size(200, 300));
}

// No measurer is set here, so the text is measured for real and the checks are bounds instead of
// exact sizes. A height above 100 means more than 20 points of text, because the box adds 80 to
// it, and a label starting at x = 12 shows that the layout for wide texts was taken.
TEST_F(HudTest, ALongTextWrapsAndTheBoxNeverGrowsPast224Points) {
  OVProgressHUD::showWithStatus(std::string(
      "Failed to connecting daemon!\nhttp://127.0.0.1:9091\nError: Timeout and a good many more words to wrap"));
  auto box = hud()->hudView()->bounds();
  EXPECT_LE(box.width(), 224);
  EXPECT_GT(box.height(), 100);
  EXPECT_EQ(hud()->stringLabel()->frame().origin, ui::Point(12, 66));
  // Zero lines means no limit. With the label's usual single line the wrapped text would be cut
  // short in a box made tall enough for all of it.
  EXPECT_EQ(hud()->stringLabel()->numberOfLines(), 0);
}

TEST_F(HudTest, TheViewsHaveTheirLook) {
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  auto h = hud();
  // The overlay covers the whole screen but takes no touches itself. Whether the app below gets
  // them depends on the mask.
  EXPECT_FALSE(h->isUserInteractionEnabled());
  EXPECT_EQ(h->frame(), ui::Screen::main().bounds());
  EXPECT_EQ(h->existingOverlayWindow()->frame(), ui::Screen::main().bounds());
  EXPECT_EQ(h->existingOverlayWindow()->windowLevel(), ui::kWindowLevelNormal);
  EXPECT_EQ(h->hudView()->layer().cornerRadius(), 10);
  EXPECT_EQ(h->hudView()->backgroundColor(), gfx::Color(0, 0, 0, 0.8));
  // The status label and the countdown label must look the same, so both go through the same
  // checks.
  for (auto label : {h->stringLabel(), h->stringTimeout()}) {
    EXPECT_EQ(label->textColor(), gfx::Color::white());
    EXPECT_EQ(label->font(), gfx::Font::boldSystem(16));
    EXPECT_EQ(label->textAlignment(), gfx::TextAlignment::Center);
    EXPECT_TRUE(label->adjustsFontSizeToFitWidth());
    EXPECT_EQ(label->baselineAdjustment(), ui::BaselineAdjustment::AlignCenters);
    EXPECT_EQ(label->shadowColor(), gfx::Color::black());
    EXPECT_EQ(label->shadowOffset(), ui::Size(0, -1));
  }
  EXPECT_EQ(h->spinnerView()->style(), ui::ActivityIndicatorStyle::WhiteLarge);
  EXPECT_TRUE(h->spinnerView()->hidesWhenStopped());
}

// ---- placement ---------------------------------------------------------------------------

struct Placement {
  const char* name;
  ui::InterfaceOrientation orientation;
  ui::Point center;
  double angle;
};

// Compares the four linear parts of the transform with a pure rotation and leaves the translation
// out. For -90 degrees it wants a = 0, b = -1, c = 1, d = 0. A scale left in the transform fails
// too, since it would multiply these values.
void expectRotation(const ui::AffineTransform& t, double angle) {
  EXPECT_TRUE(near(t.a, std::cos(angle)) && near(t.b, std::sin(angle)) && near(t.c, -std::sin(angle)) &&
              near(t.d, std::cos(angle)))
      << "a=" << t.a << " b=" << t.b << " c=" << t.c << " d=" << t.d << " want angle " << angle;
}

// 320 x 568 points, a 20-point status bar: posY = floor(activeHeight x 0.45).
TEST_F(HudTest, PlacementForTheFourOrientations) {
  // The box sits at 45% of the height as the user sees it. Upright that is floor(568 x 0.45) =
  // 255, and upside down 568 - 255 = 313. In landscape the visible height is the 320-point side,
  // so the distance is 144, measured from x = 0 for landscape left and from x = 320 for landscape
  // right, which gives 176.
  const Placement cases[] = {
      {"portrait", ui::InterfaceOrientation::Portrait, {160, 255}, 0},
      {"upside down", ui::InterfaceOrientation::PortraitUpsideDown, {160, 313}, M_PI},
      {"landscape right", ui::InterfaceOrientation::LandscapeRight, {176, 284}, M_PI / 2},
      {"landscape left", ui::InterfaceOrientation::LandscapeLeft, {144, 284}, -M_PI / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Application::shared().setStatusBarOrientation(c.orientation);
    OVProgressHUD::showWithStatus(std::string("Updating..."));
    // Lets the appear animation finish, since it changes the box's transform on the way to the
    // placed one.
    run(0.2);
    auto box = hud()->hudView();
    EXPECT_EQ(box->center(), c.center);
    expectRotation(box->transform(), c.angle);
    OVProgressHUD::dismiss();
    // Long enough for the queued dismissal and the whole fade-out, so the next case starts with a
    // new box and not with this one changed in place.
    run(0.5);
  }
}

// The center holds the target and the presentation center what is on screen at this moment. Both
// being at the new place right after the change, with no time passed, shows that the box jumped
// there.
TEST_F(HudTest, AnOrientationChangeWhileShownPlacesTheBoxAgainAtOnce) {
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  run(0.2);
  ui::Application::shared().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
  auto box = hud()->hudView();
  EXPECT_EQ(box->center(), ui::Point(144, 284));
  EXPECT_EQ(box->presentationCenter(), ui::Point(144, 284)) << "no duration, no animation";
  expectRotation(box->transform(), -M_PI / 2);
}

// Builds the part of a keyboard notification's user info that these tests need. The duration
// decides whether the box glides or jumps.
fnd::UserInfo keyboardInfo(gfx::Rect frame, double duration) {
  return {{"UIKeyboardFrameBeginUserInfoKey", frame}, {"UIKeyboardAnimationDurationUserInfoKey", duration}};
}

TEST_F(HudTest, TheBoxMovesUpWithTheKeyboardAndBackWhenItHides) {
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  run(0.2);
  auto box = hud()->hudView();
  auto& nc = fnd::NotificationCenter::defaultCenter();

  // 568 - 216 + 2 x 20 = 392; floor(392 x 0.45) = 176.
  nc.post("UIKeyboardWillShowNotification", keyboardInfo({0, 568, 320, 216}, 0.25));
  // The target changes at once while the box on screen still stands at its old place, because the
  // clock has not moved since the post.
  EXPECT_EQ(box->center(), ui::Point(160, 176));
  EXPECT_EQ(box->presentationCenter(), ui::Point(160, 255)) << "moves with the keyboard's duration";
  // Halfway through the 0.25 s the box must lie strictly between the two places. The test does not
  // pin the exact point, so it does not depend on the animation's curve.
  run(0.125);
  EXPECT_GT(box->presentationCenter().y, 176);
  EXPECT_LT(box->presentationCenter().y, 255);
  run(0.2);
  EXPECT_EQ(box->presentationCenter(), ui::Point(160, 176));

  // The second notification comes once the keyboard is up, with its frame now at y = 352 and no
  // duration. It must leave the box where the first one put it.
  nc.post("UIKeyboardDidShowNotification", keyboardInfo({0, 352, 320, 216}, 0));
  EXPECT_EQ(box->center(), ui::Point(160, 176));

  // An orientation change places the box as if there were no keyboard.
  ui::Application::shared().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(box->center(), ui::Point(176, 284));
  // In landscape the keyboard's width counts: 320 - 162 + 40 = 198; floor(89.1) = 89.
  nc.post("UIKeyboardWillShowNotification", keyboardInfo({0, 0, 162, 568}, 0.25));
  // The 89 points are measured from the right edge in this orientation, so x is 320 - 89 = 231.
  EXPECT_EQ(box->center(), ui::Point(231, 284));

  // The hide notification still carries the keyboard's frame, but the box must go back to the
  // place it has without a keyboard.
  nc.post("UIKeyboardWillHideNotification", keyboardInfo({0, 0, 162, 568}, 0.25));
  EXPECT_EQ(box->center(), ui::Point(176, 284));
  run(0.3);
  // This one comes with an empty user info, so the handler has to manage without a frame and a
  // duration.
  nc.post("UIKeyboardDidHideNotification", {});
  EXPECT_EQ(box->center(), ui::Point(176, 284));
}

TEST_F(HudTest, NoNotificationsReachTheBoxAfterTheFadeOut) {
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  OVProgressHUD::dismiss();
  run(0.5);
  // The count covers the five notification names in the fixture's list, and every one of them must
  // have lost its observer once the fade-out is over.
  EXPECT_EQ(observerCount(), 0u);
  fnd::NotificationCenter::defaultCenter().post("UIKeyboardWillShowNotification",
                                                keyboardInfo({0, 568, 320, 216}, 0.25));
  // The accessor used here reports a box without making one. Asking for hudView() instead would
  // create the box and spoil the check, as the next test shows by getting a box with no show
  // before it.
  EXPECT_FALSE(hud()->existingHudView()) << "no box made by a notification";
}

// The box is scaled while it appears, so a placement must set the transform and not add to it. If
// the 1.3 stayed in, b would come out as 1.3 here instead of 1. The angle goes in as a float, and
// the tolerance of the comparison absorbs the rounding.
TEST_F(HudTest, MoveToPointReplacesTheScale) {
  auto box = hud()->hudView();
  box->setTransform(ui::AffineTransform::scale(1.3, 1.3));
  hud()->moveToPoint({10, 20}, static_cast<float>(M_PI / 2));
  expectRotation(box->transform(), M_PI / 2);
  EXPECT_EQ(box->center(), ui::Point(10, 20));
}

// ---- keyboard search -----------------------------------------------------------------------

// Views that describe themselves as the keyboard window's host view and keyboard do.
class DescribedView : public ui::View {
 public:
  DescribedView(std::string prefix, const ui::Rect& frame) : ui::View(frame), prefix_(std::move(prefix)) {}
  // The search can know these views by the start of this text alone, since their class says
  // nothing about keyboards. The frame in the text is always zero, so a correct height can't have
  // come from it.
  std::string description() const override { return prefix_ + ": 0x1; frame = (0 0; 0 0)>"; }

 private:
  std::string prefix_;
};

// Adds nothing but a type of its own, which is what the search goes by: it looks into windows that
// are of a subclass and passes over plain ones.
class FakeKeyboardWindow : public ui::Window {
 public:
  using ui::Window::Window;
};

TEST_F(HudTest, TheKeyboardSearch) {
  struct Case {
    const char* name;
    bool subclassWindow;
    bool host;
    double height;
    float expected;
  };
  // The first case has a keyboard view too, but in a plain window, so it shows that the window's
  // type matters. The last two mark the limit: a height has to be above 100 to count.
  const Case cases[] = {
      {"no keyboard window", false, false, 216, 0},
      {"keyboard in a host view", true, true, 216, 216},
      {"keyboard directly in the window", true, false, 216, 216},
      {"100 points or less counts as none", true, true, 100, 0},
      {"101 points", true, true, 101, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<ui::Window> w = c.subclassWindow ? std::make_shared<FakeKeyboardWindow>(ui::Screen::main().bounds())
                                                     : std::make_shared<ui::Window>(ui::Screen::main().bounds());
    auto keyboard = std::make_shared<DescribedView>("<UIKeyboard", ui::Rect(0, 568 - c.height, 320, c.height));
    if (c.host) {
      w->addSubview(std::make_shared<DescribedView>("<UIPeripheralHostView", ui::Rect(0, 0, 1, 1)));  // empty: passed over
      auto host = std::make_shared<DescribedView>("<UIPeripheralHostView", ui::Rect(0, 0, 320, 568));
      host->addSubview(keyboard);
      w->addSubview(host);
    } else {
      w->addSubview(keyboard);
    }
    // The windows of earlier cases must no longer be found at this point. A 216-point keyboard
    // left from one of them would break the case that expects 0.
    EXPECT_EQ(hud()->visibleKeyboardHeight(), c.expected);
  }
}

// No keyboard notification is posted here, so the place can only come from the search that the
// show makes. The result is the same as after a notification: floor(392 x 0.45) = 176.
TEST_F(HudTest, AShowWithTheKeyboardUpPlacesTheBoxAboveIt) {
  auto w = std::make_shared<FakeKeyboardWindow>(ui::Screen::main().bounds());
  w->addSubview(std::make_shared<DescribedView>("<UIKeyboard", ui::Rect(0, 352, 320, 216)));
  w->setHidden(false);
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  EXPECT_EQ(hud()->hudView()->center(), ui::Point(160, 176));
}

TEST_F(HudTest, TheRealKeyboardMovesTheBoxAndIsFoundByTheSearch) {
  auto field = std::make_shared<ui::TextField>(ui::Rect(10, 40, 200, 30));
  appView_->addSubview(field);
  OVProgressHUD::showWithMaskType(OVProgressHUDMaskClear);
  run(0.2);
  auto box = hud()->hudView();
  EXPECT_EQ(box->center(), ui::Point(160, 255));

  ASSERT_TRUE(field->becomeFirstResponder());
  run(0.5);
  const float thickness = static_cast<float>(ui::Keyboard::thickness());
  EXPECT_EQ(hud()->visibleKeyboardHeight(), thickness);
  // Works with the keyboard's own thickness instead of a number, so the test still holds if that
  // changes. The 40 is twice the height of the status bar.
  const double up = std::floor((568 - thickness + 40) * 0.45);
  EXPECT_EQ(box->center(), ui::Point(160, up));
  // A show while the keyboard is up finds it too.
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  EXPECT_EQ(box->center(), ui::Point(160, up));

  field->resignFirstResponder();
  run(0.5);
  EXPECT_EQ(hud()->visibleKeyboardHeight(), 0);
  EXPECT_EQ(box->center(), ui::Point(160, 255));
  // The fixture does not reset the keyboard itself, so the test does it to leave nothing behind
  // for the next one.
  ui::Keyboard::shared().reset();
}

// ---- masks --------------------------------------------------------------------------------

double maskAlphaAt(OVProgressHUD& h, int x, int y) {
  gfx::ImageContext ic(h.bounds().size);
  h.drawRect(ic.context(), h.bounds());
  return ic.makeImage()->pixel(x, y).a;
}

// Gradient: clear in the middle, 0.75 x distance / 320 (the shorter side), 0.75 beyond.
double gradientAlpha(int x, int y) {
  // The half points move the measurement to the middle of the pixel. Pixel (160, 124) is 159.5
  // from the center and gets 0.75 x 159.5 / 320 = 0.374, while the corner (0, 0) is 325.3 away and
  // stops at 0.75.
  double d = std::hypot(x + 0.5 - 160, y + 0.5 - 284);
  return 0.75 * std::min(1.0, d / 320);
}

TEST_F(HudTest, TheMasksPixels) {
  auto h = hud();
  const std::pair<int, int> pixels[] = {{160, 284}, {160, 124}, {0, 284}, {160, 444}, {300, 400}, {0, 0}, {319, 567}};
  // Just two of the values paint anything: 3 an even 0.5 and 4 the gradient. The others, 0 and 5
  // at the ends among them, must leave every pixel clear.
  for (unsigned mask : {0u, 1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(mask);
    h->setMaskType(mask);
    for (auto [x, y] : pixels) {
      double want = mask == 3 ? 0.5 : mask == 4 ? gradientAlpha(x, y) : 0.0;
      // The tolerance is about three steps of an 8-bit channel (3 / 255 = 0.0118), enough for the
      // rounding of the drawn pixels.
      EXPECT_NEAR(maskAlphaAt(*h, x, y), want, 0.012) << x << "," << y;
    }
  }
}

TEST_F(HudTest, TheGradientDimsTheAppBelowOnScreen) {
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  run(0.2);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 568);
  cairo_t* cr = cairo_create(s);
  ui::renderScreen(cr, 1.0);
  // The context holds its own reference to the surface, so ending it here leaves the surface alive
  // for the image made from it next.
  cairo_destroy(cr);
  auto img = gfx::Image::fromSurface(s);
  cairo_surface_destroy(s);
  // The app's window is white: what shows is 1 - the mask's alpha.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{160, 10}, std::pair{20, 284}, std::pair{160, 540}}) {
    // These four points lie outside the box, where nothing but the mask covers the app. At the
    // corner, white under 0.75 of black leaves 0.25.
    auto c = img->pixel(x, y);
    EXPECT_NEAR(c.r, 1 - gradientAlpha(x, y), 0.012) << x << "," << y;
    EXPECT_NEAR(c.g, c.r, 1e-6);
  }
  // The box: black at 0.8 over a nearly clear part of the gradient.
  auto box = img->pixel(110, 215);
  // The pixel is in the upper left part of the box, clear of the label and the spinner. The box
  // lets 0.2 of the light through and the gradient about 0.8, so some 0.16 is expected.
  EXPECT_LT(box.r, 0.25);
}

}  // namespace
}  // namespace hudtest
