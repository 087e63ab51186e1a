/*
 * Checks the standard controls: buttons, labels, progress bars, spinners and image views. The
 * button's actions are driven by real touches through a key window, while the rest call the
 * controls directly and read back derived values such as the shown title, the fitted font or the
 * image rectangle. Each test changes one control step by step, so later expectations depend on the
 * state left by earlier lines.
 */
#include <cmath>
#include <string>
#include <vector>

#include "fnd/text.h"
#include "ui_fixture.h"

using namespace ui;

using ControlsTest = UiTest;

TEST_F(ControlsTest, ButtonTargetActionThroughTouches) {
  auto w = std::make_shared<Window>(Rect(0, 0, 400, 400));
  auto b = Button::make(ButtonType::Custom, Rect(100, 100, 80, 30));
  w->addSubview(b);
  w->makeKeyAndVisible();
  std::vector<std::string> events;
  // One handler serves both events; the bit passed in tells which of them fired.
  b->addTarget([&](Control& sender, unsigned ev) {
    EXPECT_EQ(&sender, b.get());
    events.push_back(ev == ControlEventTouchUpInside ? "up-inside" : "up-outside");
  }, ControlEventTouchUpInside | ControlEventTouchUpOutside);
  // The returned token names this registration for removeTarget. The logged text also shows that
  // the highlight is set before the touch-down action runs.
  uint64_t down = b->addTarget([&](Control& c, unsigned) {
    events.push_back(c.isHighlighted() ? "down-highlighted" : "down");
  }, ControlEventTouchDown);
  Application& app = Application::shared();
  app.sendTouch(TouchPhase::Began, {110, 110});
  EXPECT_TRUE(b->isHighlighted());
  app.sendTouch(TouchPhase::Ended, {110, 110});
  EXPECT_FALSE(b->isHighlighted());
  // Dragged far away and released: up outside.
  app.sendTouch(TouchPhase::Began, {110, 110});
  app.sendTouch(TouchPhase::Moved, {390, 390});
  // The highlight goes while the finger is dragged away, not only when it lifts.
  EXPECT_FALSE(b->isHighlighted());
  app.sendTouch(TouchPhase::Ended, {390, 390});
  EXPECT_EQ(events, (std::vector<std::string>{"down-highlighted", "up-inside", "down-highlighted", "up-outside"}));
  // Only the touch-down handler goes. The other one is still registered, so an empty log
  // afterwards is due to the disabled state.
  b->removeTarget(down);
  b->setEnabled(false);
  events.clear();
  app.sendTouch(TouchPhase::Began, {110, 110});
  app.sendTouch(TouchPhase::Ended, {110, 110});
  EXPECT_TRUE(events.empty());
  // The state is a set of bits, so equality also shows that no highlight is left behind.
  EXPECT_EQ(b->state(), unsigned(ControlStateDisabled));
}

TEST_F(ControlsTest, ButtonStatesFallBackToNormal) {
  auto b = Button::make(ButtonType::Custom, Rect(0, 0, 80, 30));
  EXPECT_FALSE(b->currentTitle());
  b->setTitle(std::string("Yes"));
  b->setTitleColor(gfx::Color::black());
  b->setTitle(std::string("Pressed"), ControlStateHighlighted);
  // Nothing was set for the selected state, so the title given without a state answers for it.
  EXPECT_EQ(b->titleForState(ControlStateSelected), "Yes");
  EXPECT_EQ(b->titleForState(ControlStateHighlighted), "Pressed");
  EXPECT_EQ(b->titleColorForState(ControlStateDisabled), gfx::Color::black());
  b->setHighlighted(true);
  // The label follows the state at once, without a layout pass.
  EXPECT_EQ(b->titleLabel()->text(), "Pressed");
  b->setHighlighted(false);
  EXPECT_EQ(b->titleLabel()->text(), "Yes");
  b->setContentHorizontalAlignment(ContentHorizontalAlignment::Right);
  // Alignment shows in the label's frame only after layout. The label then ends at the button's
  // right edge, x = 80.
  b->layoutIfNeeded();
  EXPECT_NEAR(b->titleLabel()->frame().maxX(), 80, 1e-9);
  EXPECT_TRUE(b->imageView()->isHidden());
  auto img = gfx::Image::withColor(gfx::Color::red(), {10, 10});
  b->setImage(img);
  EXPECT_FALSE(b->imageView()->isHidden());
  EXPECT_EQ(b->currentImage(), img);
}

TEST_F(ControlsTest, LabelTextIsCleanedAndMeasured) {
  auto l = std::make_shared<Label>(Rect(0, 0, 200, 40));
  EXPECT_FALSE(l->isUserInteractionEnabled());
  EXPECT_EQ(l->numberOfLines(), 1);
  // 0xC3 opens a two-byte UTF-8 sequence that never finishes, so it is replaced by U+FFFD, the
  // bytes EF BF BD.
  l->setText("bad \xc3");
  EXPECT_EQ(l->text(), "bad \xef\xbf\xbd");
  // An absent text differs from an empty one in hasText, though text() gives an empty string.
  l->setText(std::optional<std::string>());
  EXPECT_FALSE(l->hasText());
  EXPECT_EQ(l->text(), "");
  l->setFont(gfx::Font::boldSystem(16));
  l->setText("Connecting to 127.0.0.1:9091 with a long status text that wraps");
  // Zero means no limit on lines. The zero height passed below does not limit the result either.
  l->setNumberOfLines(0);
  Size s = l->sizeThatFits(Size(200, 0));
  EXPECT_LE(s.width, 200);
  EXPECT_GT(s.height, 30);
  Rect tr = l->textRectForBounds(Rect(0, 0, 200, 400), 0);
  EXPECT_NEAR(tr.midY(), 200, 1);  // vertically centred
  // The text is far wider than 200 points on one line, so the font shrinks from 16, but not below
  // the minimum of 8.
  l->setNumberOfLines(1);
  l->setAdjustsFontSizeToFitWidth(true);
  l->setMinimumFontSize(8);
  EXPECT_LT(l->effectiveFont().size, 16);
  EXPECT_GE(l->effectiveFont().size, 8);
}

TEST_F(ControlsTest, LabelKeepsWhatAScreenCanShowOfAHugeText) {
  // A torrent name of megabytes: the label holds (and lays out, and dumps) a few thousand
  // characters ending in an ellipsis, whatever its mode; the caller keeps the whole value.
  std::string huge = "Name";
  while (huge.size() < (6u << 20)) huge += " lorem ipsum";
  huge += "\xC3";  // an unfinished character far beyond the bound changes nothing
  auto l = std::make_shared<Label>(Rect(0, 0, 300, 400));
  l->setNumberOfLines(0);
  l->setLineBreakMode(gfx::LineBreakMode::WordWrap);
  l->setText(huge);
  EXPECT_EQ(l->text(), fnd::displayText(huge));
  EXPECT_EQ(l->text().rfind("Name lorem ipsum", 0), 0u);
  EXPECT_EQ(l->text().substr(l->text().size() - 3), "\xE2\x80\xA6");
  EXPECT_GT(l->sizeThatFits(Size(300, 0)).height, 400);  // still many lines: it is shown, not dropped
  // The bound leaves room for several bytes per character plus the surrounding description, yet is
  // far below the six megabytes passed in.
  EXPECT_LT(l->description().size(), 5u * fnd::kMaxDisplayCharacters);
  // A text at the bound is kept whole.
  const std::string atBound(fnd::kMaxDisplayCharacters, 'n');
  l->setText(atBound);
  EXPECT_EQ(l->text(), atBound);
}

TEST_F(ControlsTest, ProgressClampsAndSpinnerHides) {
  auto p = std::make_shared<ProgressView>(Rect(0, 0, 100, 9));
  // NaN needs its own case: every ordered comparison with it is false, so a clamp built from plain
  // comparisons can let it through.
  struct Case {
    float in, out;
  } cases[] = {{0.5f, 0.5f}, {-1, 0}, {2, 1}, {NAN, 0}, {1, 1}};
  for (auto& c : cases) {
    p->setProgress(c.in);
    EXPECT_EQ(p->progress(), c.out) << c.in;
  }
  ActivityIndicatorView s(ActivityIndicatorStyle::WhiteLarge);
  EXPECT_EQ(s.bounds().size, Size(37, 37));
  EXPECT_TRUE(s.hidesWhenStopped());
  // Hidden from the start, since it is not animating and hides when stopped.
  EXPECT_TRUE(s.isHidden());
  s.startAnimating();
  EXPECT_TRUE(s.isAnimating());
  EXPECT_FALSE(s.isHidden());
  // The spinner counts as a running animation in the shared Animator, so stopping has to take it
  // out again.
  EXPECT_TRUE(Animator::shared().hasRunningAnimations());
  s.stopAnimating();
  EXPECT_TRUE(s.isHidden());
  EXPECT_FALSE(Animator::shared().hasRunningAnimations());
  s.setHidesWhenStopped(false);
  // Clearing the flag shows a stopped spinner immediately.
  EXPECT_FALSE(s.isHidden());
}

TEST_F(ControlsTest, ImageViewContentModes) {
  Rect b(0, 0, 100, 50);
  // Centred at natural size: (100 - 20) / 2 = 40 and (50 - 20) / 2 = 15.
  EXPECT_EQ(ImageView::imageRect(b, {20, 20}, ContentMode::Center), Rect(40, 15, 20, 20));
  EXPECT_EQ(ImageView::imageRect(b, {20, 20}, ContentMode::ScaleToFill), b);
  // Fit takes the smaller ratio, 50 / 20 = 2.5, giving 50 x 50 with 25 points free on each side.
  EXPECT_EQ(ImageView::imageRect(b, {20, 20}, ContentMode::ScaleAspectFit), Rect(25, 0, 50, 50));
  // Fill takes the larger ratio, 100 / 20 = 5, giving 100 x 100, which overhangs by 25 points
  // above and below.
  EXPECT_EQ(ImageView::imageRect(b, {20, 20}, ContentMode::ScaleAspectFill), Rect(0, -25, 100, 100));
  auto img = gfx::Image::withColor(gfx::Color::red(), {28, 28});
  ImageView v(img);
  // Built from an image, the view takes the image's size.
  EXPECT_EQ(v.frame(), Rect(0, 0, 28, 28));
  EXPECT_FALSE(v.isUserInteractionEnabled());
}
