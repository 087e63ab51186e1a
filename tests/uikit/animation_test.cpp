/*
 * Checks the toolkit's animations on a virtual clock by comparing two sets of values: the model,
 * which changes at once, and the presentation, which moves over time. Block animations are tested
 * for curve, delay, replacement and completion, keyed layer animations for repeating, holding and
 * removal, and views for hit testing while they move. Setting clock_ directly is used to sample
 * the presentation at one moment; callbacks are expected only after run or a drain of the main
 * loop, so the lists they fill are compared after one of those.
 */
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "ui_fixture.h"

using namespace ui;

using AnimationTest = UiTest;

namespace {
// For a rotation about the z axis m11 holds the cosine and m12 the sine, so atan2 gives the angle
// with its sign.
double angleOf(const Transform3D& t) { return std::atan2(t.m12, t.m11); }
}  // namespace

TEST_F(AnimationTest, ModelChangesAtOncePresentationFollowsTheCurve) {
  auto v = std::make_shared<View>(Rect(0, 0, 100, 100));
  std::vector<bool> done;
  View::animate(1.0, [&] {
    v->setTransform(AffineTransform::translation(200, 0));
    v->setAlpha(0);
  }, [&](bool finished) { done.push_back(finished); });
  // Model values at once; presentation still at the start.
  EXPECT_EQ(v->transform(), AffineTransform::translation(200, 0));
  EXPECT_EQ(v->alpha(), 0);
  EXPECT_NEAR(v->presentationTransform().tx, 0, 1e-9);
  EXPECT_NEAR(v->presentationAlpha(), 1, 1e-9);

  // The standard ease-in-out curve: slow at the ends, half way at half time.
  struct Sample {
    // The outer samples take their expected value from the curve itself; the middle one is a plain
    // number, half of 200.
    double t, tx;
  } samples[] = {{0.1, 200 * TimingFunction::easeInEaseOut().apply(0.1)}, {0.5, 100}, {0.9, 200 * TimingFunction::easeInEaseOut().apply(0.9)}};
  double last = 0;
  for (auto& s : samples) {
    // The animation is taken to begin at 1000 on the fixture's clock, so 1000.5 is its half-way
    // point.
    clock_->set(1000 + s.t);
    EXPECT_NEAR(v->presentationTransform().tx, s.tx, 1e-6) << s.t;
    EXPECT_GT(v->presentationTransform().tx, last);
    last = v->presentationTransform().tx;
  }
  // A linear curve would give exactly 20 here, a tenth of 200.
  EXPECT_LT(samples[0].tx, 20);  // eased, not linear
  EXPECT_TRUE(done.empty());
  EXPECT_TRUE(Animator::shared().hasRunningAnimations());
  // Back to the starting time, so that run(1.0) covers the whole animation and its completion.
  clock_->set(1000);
  run(1.0);
  EXPECT_EQ(done, std::vector<bool>{true});
  EXPECT_EQ(v->presentationTransform(), AffineTransform::translation(200, 0));
  EXPECT_FALSE(Animator::shared().hasRunningAnimations());
  EXPECT_TRUE(v->layer().animationKeys().empty());
}

TEST_F(AnimationTest, DelayCurveOptionsAndFrame) {
  auto v = std::make_shared<View>(Rect(0, 0, 100, 100));
  bool finished = false;
  View::animate(0.5, 0.5, AnimationOptionCurveLinear, [&] { v->setFrame(Rect(100, 0, 200, 100)); },
                [&](bool f) { finished = f; });
  EXPECT_EQ(v->frame(), Rect(100, 0, 200, 100));
  run(0.25);  // still in the delay: the old frame shows
  EXPECT_EQ(v->presentationFrame(), Rect(0, 0, 100, 100));
  // This reaches 0.75 s: 0.5 s of delay and half of the 0.5 s animation. Half way, x is 50 (from 0
  // to 100) and the width 150 (from 100 to 200).
  run(0.5);  // half way through, linear
  Rect mid = v->presentationFrame();
  EXPECT_NEAR(mid.origin.x, 50, 1e-6);
  EXPECT_NEAR(mid.size.width, 150, 1e-6);
  EXPECT_FALSE(finished);
  // 1.0 s in all, the delay plus the duration, so the completion is due now.
  run(0.25);
  EXPECT_TRUE(finished);
}

TEST_F(AnimationTest, ReplacedAnimationCompletesUnfinishedAfterTheNewValues) {
  auto v = std::make_shared<View>(Rect(0, 0, 100, 100));
  std::vector<std::string> events;
  // The text includes the alpha read when the completion runs. "first:NO alpha=1" below therefore
  // proves that the second block had set its model value before the first one reported.
  View::animate(1.0, [&] { v->setAlpha(0); }, [&](bool f) {
    events.push_back(std::string("first:") + (f ? "YES" : "NO") + " alpha=" + std::to_string(int(v->alpha())));
  });
  run(0.5);
  double mid = v->presentationAlpha();
  EXPECT_GT(mid, 0.1);
  EXPECT_LT(mid, 0.9);
  // Begin from the current state: the new animation starts where the old one is.
  View::animate(0.15, 0, AnimationOptionBeginFromCurrentState | AnimationOptionAllowUserInteraction,
                [&] { v->setAlpha(1); }, [&](bool f) { events.push_back(std::string("second:") + (f ? "YES" : "NO")); });
  EXPECT_TRUE(events.empty());  // completions run on the loop, never inside the call
  EXPECT_NEAR(v->presentationAlpha(), mid, 1e-6);
  fnd::RunLoop::main().drain();
  EXPECT_EQ(events, std::vector<std::string>{"first:NO alpha=1"});
  run(0.15);
  EXPECT_EQ(events.back(), "second:YES");
  EXPECT_EQ(v->presentationAlpha(), 1);

  // A plain set ends the running animation of that property (finished = NO), others go on.
  events.clear();
  // Two properties share one completion. The plain setCenter ends its part at 0.2 s, but the
  // callback waits for the alpha to finish at 1.0 s and then reports NO, because one part was cut
  // short.
  View::animate(1.0, [&] {
    v->setCenter(Point(300, 300));
    v->setAlpha(0.5f);
  }, [&](bool f) { events.push_back(f ? "YES" : "NO"); });
  run(0.2);
  v->setCenter(Point(10, 10));
  EXPECT_EQ(v->presentationCenter(), Point(10, 10));
  EXPECT_LT(v->presentationAlpha(), 1);
  run(1.0);
  EXPECT_EQ(events, std::vector<std::string>{"NO"});  // once, when the last of the block ended
  // A block that animates nothing completes at the next turn.
  View::animate(0.3, [] {}, [&](bool f) { events.push_back("empty"); });
  fnd::RunLoop::main().drain();
  EXPECT_EQ(events.back(), "empty");
}

TEST_F(AnimationTest, KeyedShakeReplacesUnderItsKeyAndNeverEnds) {
  auto icon = std::make_shared<ImageView>(Rect(0, 0, 30, 30));
  Layer& layer = icon->layer();
  std::vector<std::string> stops;
  // The name is captured by value since didStop runs after this lambda has returned. Each call
  // uses the same key, so the name tells which animation stopped.
  auto shake = [&](const std::string& name) {
    BasicAnimation a("transform");
    a.fromValue = layer.transform().rotated(-0.1, 0, 0, 1);
    a.toValue = layer.transform().rotated(0.1, 0, 0, 1);
    a.duration = 0.13;
    a.autoreverses = true;
    a.repeatCount = FLT_MAX;
    a.removedOnCompletion = false;
    a.didStop = [&stops, name](bool f) { stops.push_back(name + (f ? ":YES" : ":NO")); };
    layer.addAnimation(a, "shakeAnimation");
  };
  shake("one");
  auto added = layer.animationForKey("shakeAnimation");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->keyPath, "transform");
  EXPECT_EQ(added->repeatCount, FLT_MAX);
  EXPECT_TRUE(added->autoreverses);
  EXPECT_NEAR(added->beginTime, now(), 1e-9);
  // From -0.1 through +0.1 (at 0.13 s) and back to -0.1 (at 0.26 s), again and again.
  struct Sample {
    // One cycle there and back takes 0.26 s. The last sample, at 104.13 s, is the middle of the
    // 401st cycle and must show 0.1 again, so a phase that drifts over many repeats would fail.
    double t, angle;
  } samples[] = {{0, -0.1}, {0.065, 0.0}, {0.13, 0.1}, {0.195, 0.0}, {0.26, -0.1}, {0.26 * 400 + 0.13, 0.1}};
  double start = now();
  for (auto& s : samples) {
    clock_->set(start + s.t);
    EXPECT_NEAR(angleOf(layer.presentation().transform), s.angle, 1e-6) << s.t;
  }
  EXPECT_TRUE(layer.transform().isIdentity());  // the model never changed
  // Sampling moved the clock ahead by 104.13 s; it returns to the start before the long run. The
  // 1000 s that follow hold about 3846 cycles, and didStop must not be called in any of them.
  clock_->set(start);
  run(1000);
  EXPECT_TRUE(stops.empty());
  EXPECT_TRUE(Animator::shared().hasRunningAnimations());

  shake("two");  // replaces under the same key
  // didStop is delivered by the run loop, so the loop is drained before stops is read.
  fnd::RunLoop::main().drain();
  EXPECT_EQ(stops, std::vector<std::string>{"one:NO"});
  EXPECT_EQ(layer.animationKeys(), std::vector<std::string>{"shakeAnimation"});
  layer.removeAnimation("absent");
  layer.removeAnimation("shakeAnimation");
  fnd::RunLoop::main().drain();
  EXPECT_EQ(stops.back(), "two:NO");
  EXPECT_EQ(layer.animationForKey("shakeAnimation"), nullptr);
  EXPECT_TRUE(layer.presentation().transform.isIdentity());
  EXPECT_FALSE(Animator::shared().hasRunningAnimations());
}

TEST_F(AnimationTest, FiniteKeyedAnimationsEndAndHold) {
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  std::vector<std::string> stops;
  BasicAnimation fade("opacity");
  fade.fromValue = 1.0;
  fade.toValue = 0.0;
  fade.duration = 0.5;
  // Two cycles of 0.5 s end at 1.0 s. The check at 0.75 s is half way through the second, where 1
  // to 0 gives 0.5; the one at 1.05 s is past the end.
  fade.repeatCount = 2;
  fade.didStop = [&](bool f) { stops.push_back(f ? "fade:YES" : "fade:NO"); };
  v->layer().addAnimation(fade, "fade");
  BasicAnimation hold("transform");
  hold.toValue = Transform3D::scale(2, 2);
  hold.duration = 0.25;
  // The scale ends at 0.25 s, so the 2 read at 0.75 s and 1.05 s is the held end value, while the
  // model stays at identity.
  hold.removedOnCompletion = false;
  // An empty key still gets its own entry, as the count of 2 below shows.
  v->layer().addAnimation(hold, "");
  ASSERT_EQ(v->layer().animationKeys().size(), 2u);
  run(0.75);
  EXPECT_NEAR(v->presentationAlpha(), 0.5, 1e-6);  // the second cycle, half way
  EXPECT_NEAR(v->layer().presentation().transform.m11, 2, 1e-9);
  run(0.3);
  EXPECT_EQ(stops, std::vector<std::string>{"fade:YES"});
  EXPECT_EQ(v->presentationAlpha(), 1);  // removed: the model shows again
  EXPECT_EQ(v->layer().animationKeys().size(), 1u);  // the held one stays
  EXPECT_NEAR(v->layer().presentation().transform.m11, 2, 1e-9);
  v->layer().removeAllAnimations();
  EXPECT_TRUE(v->layer().presentation().transform.isIdentity());
}

TEST_F(AnimationTest, AnimatingViewsTakeNoTouchesUnlessAllowed) {
  auto root = std::make_shared<View>(Rect(0, 0, 300, 300));
  auto list = std::make_shared<View>(Rect(0, 0, 300, 300));
  root->addSubview(list);
  View::animate(1.0, [&] { list->setTransform(AffineTransform::translation(200, 0)); });
  // By its model value the list already covers x from 200 to 500, so the point lies inside it. The
  // root is hit because the running animation shuts the list out.
  EXPECT_EQ(root->hitTest({250, 10}, nullptr), root.get());
  run(1.0);
  EXPECT_EQ(root->hitTest({250, 10}, nullptr), list.get());
  // The list now goes back from 200 to 0. At the start it is still shown from x = 200, so a hit at
  // x = 10 can come only from the model.
  View::animate(1.0, 0, AnimationOptionAllowUserInteraction, [&] { list->setTransform(AffineTransform()); });
  EXPECT_EQ(root->hitTest({10, 10}, nullptr), list.get());  // hit by the model value
}

TEST_F(AnimationTest, AppearFadeOutAndAShowDuringTheFade) {
  // The status overlay's sequence: scale up at once, animate back from the current state; a
  // fade-out whose completion tears down only when the alpha is still 0.
  auto overlay = std::make_shared<View>(Rect(0, 0, 320, 480));
  auto box = std::make_shared<View>(Rect(0, 0, 124, 99));
  overlay->addSubview(box);
  overlay->setAlpha(0);
  // A quarter turn has a = 0 and b = 1, so any scale on the box can be read from b.
  AffineTransform placed = AffineTransform::rotation(M_PI / 2);
  box->setTransform(placed);
  auto show = [&] {
    // Set outside the block, so the jump to 1.3 shows at once; the block then animates back by 1 /
    // 1.3, and b goes from 1.3 to 1.0.
    box->setTransform(box->transform().scaled(1.3, 1.3));
    View::animate(0.15, 0, AnimationOptionAllowUserInteraction | AnimationOptionBeginFromCurrentState, [&] {
      box->setTransform(box->transform().scaled(1 / 1.3, 1 / 1.3));
      overlay->setAlpha(1);
    });
  };
  show();
  EXPECT_EQ(overlay->alpha(), 1);  // reads 1 as soon as the show returns
  EXPECT_NEAR(box->presentationTransform().a, 0, 1e-9);
  EXPECT_NEAR(box->presentationTransform().b, 1.3, 1e-9);
  run(0.15);
  EXPECT_NEAR(box->presentationTransform().b, 1.0, 1e-9);

  int teardowns = 0;
  std::vector<bool> flags;
  auto fadeOut = [&] {
    View::animate(0.15, 0, AnimationOptionLayoutSubviews | AnimationOptionAllowUserInteraction, [&] {
      box->setTransform(box->transform().scaled(0.8, 0.8));
      overlay->setAlpha(0);
    }, [&](bool finished) {
      flags.push_back(finished);
      // This reads the model alpha. When a show has cut the fade short, the alpha is already back
      // at 1 by the time this runs, so no teardown is counted.
      if (overlay->alpha() == 0) ++teardowns;
    });
  };
  fadeOut();
  // Only a third of the 0.15 s fade has passed, so the show that follows replaces animations still
  // running.
  run(0.05);
  show();  // comes back during the fade
  run(0.5);
  EXPECT_EQ(flags, std::vector<bool>{false});
  EXPECT_EQ(teardowns, 0);
  EXPECT_EQ(overlay->presentationAlpha(), 1);
  // Nothing interrupts this second fade: it ends after 0.15 s with the alpha still 0, which adds
  // true to flags and makes the one teardown.
  fadeOut();
  run(0.15);
  EXPECT_EQ(flags, (std::vector<bool>{false, true}));
  EXPECT_EQ(teardowns, 1);
}
