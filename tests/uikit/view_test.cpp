/*
 * Checks the view tree without drawing it: geometry and transforms, coordinate conversion, hit
 * testing, subview order, move hooks, autoresizing and descriptions. Expected numbers are worked
 * out by hand from the frames given in each test, and a test usually keeps changing the same few
 * views. The steps therefore have to stay in order, since each expectation builds on the position,
 * flags or sibling order left by the one before.
 */
#include <cmath>
#include <string>
#include <vector>

#include "ui_fixture.h"

using namespace ui;

namespace {
// Converted points pass through transforms and their inverses, where rounding makes exact equality
// too strict.
void expectNear(Point a, Point b, double eps = 1e-6) {
  EXPECT_NEAR(a.x, b.x, eps) << a.toString() << " vs " << b.toString();
  EXPECT_NEAR(a.y, b.y, eps) << a.toString() << " vs " << b.toString();
}

// A view whose touch area reaches a button outside its bounds (as a placeholder may do).
class WideHit : public View {
 public:
  using View::View;
  // Does not own the view. Its frame is compared with points in this view's coordinates, so it has
  // to be a direct subview.
  View* extra = nullptr;
  // The search enters a subtree only when this returns true, so accepting the point here is what
  // makes a button outside the bounds reachable.
  bool pointInside(Point p, const Event* e) const override {
    if (extra && extra->frame().contains(p)) return true;
    return View::pointInside(p, e);
  }
};

// Logs the move hooks, naming a null argument so that leaving reads differently from entering. The
// log must be set before the view joins a tree, because the hooks use it unchecked.
class Hooked : public View {
 public:
  using View::View;
  std::vector<std::string>* log = nullptr;
  void willMoveToSuperview(View* s) override { log->push_back(s ? "willSuper" : "willSuper(null)"); }
  void didMoveToSuperview() override { log->push_back("didSuper"); }
  void willMoveToWindow(Window* w) override { log->push_back(w ? "willWindow" : "willWindow(null)"); }
  // Asks window() instead of taking an argument, so it shows that the link has already changed
  // when the hook runs.
  void didMoveToWindow() override { log->push_back(window() ? "didWindow" : "didWindow(null)"); }
};
}  // namespace

using ViewTest = UiTest;

TEST_F(ViewTest, FrameBoundsCenterAndTransform) {
  auto v = std::make_shared<View>(Rect(10, 20, 100, 50));
  EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
  EXPECT_EQ(v->center(), Point(60, 45));
  v->setTransform(AffineTransform::translation(50, 0));
  // The transform moves the frame by 50 and leaves the centre property alone.
  EXPECT_EQ(v->frame(), Rect(60, 20, 100, 50));
  // Setting the frame with a translation in place keeps the translation.
  v->setFrame(Rect(0, 20, 100, 80));
  EXPECT_EQ(v->frame(), Rect(0, 20, 100, 80));
  // The frame's middle is (50, 60); taking away the translation of 50 leaves a centre of (0, 60).
  EXPECT_EQ(v->center(), Point(0, 60));
  v->setTransform(AffineTransform::scale(2, 2));
  // Replaces the translation. The 100 x 80 bounds double to 200 x 160 around (0, 60), so the
  // origin is (0 - 100, 60 - 80).
  EXPECT_EQ(v->frame(), Rect(-100, -20, 200, 160));  // scaled about the centre
  v->setTransform(AffineTransform::identity());
  // The frame stays at (-50, 20). The child at (10, 10) now shows at the view's top left corner.
  v->setBounds(Rect(10, 10, 100, 80));  // a bounds origin scrolls the content
  auto child = std::make_shared<View>(Rect(10, 10, 5, 5));
  v->addSubview(child);
  expectNear(child->convertPointTo(Point(0, 0), v.get()), Point(10, 10));
  // Outside any window, null means the root of the tree.
  expectNear(child->convertPointTo(Point(0, 0), nullptr), Point(10, 10));
  auto w = std::make_shared<Window>(Rect(0, 0, 300, 300));
  w->addSubview(v);
  // v's bounds origin (10, 10) sits at its frame origin (-50, 20) in the window.
  expectNear(child->convertPointTo(Point(0, 0), nullptr), Point(-50, 20));
  expectNear(w->convertPointTo(Point(-50, 20), child.get()), Point(0, 0));
}

TEST_F(ViewTest, HitTestingThroughTransformsAndFlags) {
  auto root = std::make_shared<View>(Rect(0, 0, 400, 400));
  auto box = std::make_shared<View>(Rect(100, 100, 100, 20));
  box->setAccessibilityIdentifier("box");
  root->addSubview(box);
  // A quarter turn about the centre (150, 110): the box now spans x 140..160, y 60..160.
  box->setTransform(AffineTransform::rotation(M_PI / 2));
  // The first two points are inside only after the turn; the last two were inside the original
  // frame and no longer are.
  struct Case {
    Point p;
    View* expect;
  } cases[] = {{{150, 65}, box.get()}, {{150, 155}, box.get()}, {{110, 110}, root.get()}, {{190, 110}, root.get()}};
  for (auto& c : cases) EXPECT_EQ(root->hitTest(c.p, nullptr), c.expect) << c.p.toString();
  // A translation moves the touch area with the view.
  box->setTransform(AffineTransform::translation(200, 0).rotated(M_PI / 2));
  // The centre is now (350, 110). The point lies 45 above it, which turned back is 45 to the left
  // of the box's own centre (50, 10), giving (5, 10).
  EXPECT_EQ(root->hitTest({350, 65}, nullptr), box.get());
  EXPECT_EQ(root->hitTest({150, 65}, nullptr), root.get());
  // The point in the box's own coordinates.
  expectNear(box->convertPointFrom(Point(350, 65), root.get()), Point(5, 10));

  // Hidden, almost transparent and non-interactive views are passed over; so is their subtree.
  auto inner = std::make_shared<View>(Rect(0, 0, 100, 20));
  box->addSubview(inner);
  EXPECT_EQ(root->hitTest({350, 65}, nullptr), inner.get());
  // Too faint to take touches, so the hit falls to the view behind it, here its parent.
  inner->setAlpha(0.005f);
  EXPECT_EQ(root->hitTest({350, 65}, nullptr), box.get());
  inner->setAlpha(1);
  // The inner view still accepts touches, but the search never gets to it through a parent that
  // does not.
  box->setUserInteractionEnabled(false);
  EXPECT_EQ(root->hitTest({350, 65}, nullptr), root.get());
  box->setUserInteractionEnabled(true);
  box->setHidden(true);
  EXPECT_EQ(root->hitTest({350, 65}, nullptr), root.get());
  // Outside the root itself there is no hit at all, rather than the root as a fallback.
  EXPECT_EQ(root->hitTest({-1, 0}, nullptr), nullptr);
}

TEST_F(ViewTest, PointInsideCanBeOverriddenAndFrontmostWins) {
  auto root = std::make_shared<View>(Rect(0, 0, 300, 300));
  auto holder = std::make_shared<WideHit>(Rect(0, 0, 100, 100));
  auto button = std::make_shared<View>(Rect(120, 10, 40, 40));  // outside the holder's bounds
  holder->addSubview(button);
  root->addSubview(holder);
  // The button is drawn there, but the holder's bounds end at 100, so the search turns away before
  // looking at its subviews.
  EXPECT_EQ(root->hitTest({130, 20}, nullptr), root.get());
  holder->extra = button.get();
  EXPECT_EQ(root->hitTest({130, 20}, nullptr), button.get());

  auto a = std::make_shared<View>(Rect(0, 0, 50, 50)), b = std::make_shared<View>(Rect(0, 0, 50, 50));
  root->addSubview(a);
  root->addSubview(b);
  // Both cover the same area; the one added later is in front.
  EXPECT_EQ(root->hitTest({10, 10}, nullptr), b.get());
  root->bringSubviewToFront(a.get());
  EXPECT_EQ(root->hitTest({10, 10}, nullptr), a.get());
  // A higher z position draws in front of later siblings; touches still follow subview order.
  b->layer().setZPosition(3.4028235e38f);
  EXPECT_EQ(root->hitTest({10, 10}, nullptr), a.get());
}

TEST_F(ViewTest, SubviewOperationsAndHooks) {
  auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
  a->setTag(1);
  b->setTag(2);
  c->setTag(3);
  root->addSubview(a);
  root->addSubview(c);
  root->insertSubviewBelow(b, c.get());
  // Joins the tags in subview order, so "123" reads as a, b, c from back to front.
  auto tags = [&] {
    std::string s;
    for (auto& v : root->subviews()) s += std::to_string(v->tag());
    return s;
  };
  EXPECT_EQ(tags(), "123");
  root->sendSubviewToBack(c.get());
  EXPECT_EQ(tags(), "312");
  // The view is already a subview here, so this moves it. A second entry would show up as a fourth
  // digit.
  root->insertSubviewAbove(c, b.get());
  EXPECT_EQ(tags(), "123");
  root->insertSubview(c, 0);
  EXPECT_EQ(tags(), "312");
  // Either call would make a loop of owners that is never released and that a walk up the tree
  // would never leave. Both are ignored, so the root still has no superview.
  root->addSubview(root);  // a view never contains itself
  a->addSubview(root);     // nor its ancestor
  EXPECT_EQ(root->superview(), nullptr);
  EXPECT_EQ(root->viewWithTag(2), b.get());
  EXPECT_EQ(root->viewWithTag(9), nullptr);

  // Moving between superviews: the old one lets go.
  b->addSubview(c);
  EXPECT_EQ(tags(), "12");
  EXPECT_EQ(c->superview(), b.get());

  // Hooks in order, and a view whose only owner is its superview survives its own removal.
  std::vector<std::string> log;
  auto window = std::make_shared<Window>(Rect(0, 0, 100, 100));
  auto h = std::make_shared<Hooked>();
  h->log = &log;
  std::weak_ptr<View> weak = h;
  // The test gives up its own pointer, which leaves the window as the only owner.
  window->addSubview(std::move(h));
  // The superview hooks enclose the window hooks, on the way in and on the way out.
  EXPECT_EQ(log, (std::vector<std::string>{"willSuper", "willWindow", "didWindow", "didSuper"}));
  log.clear();
  // The pointer from lock() lasts until the end of this statement, so the view is destroyed right
  // after the call returns.
  weak.lock()->removeFromSuperview();
  EXPECT_EQ(log, (std::vector<std::string>{"willSuper(null)", "willWindow(null)", "didWindow(null)", "didSuper"}));
  EXPECT_TRUE(weak.expired());
  auto child = std::make_shared<View>();
  auto holder = std::make_shared<View>();
  holder->addSubview(child);
  window->addSubview(holder);
  EXPECT_EQ(child->window(), window.get());
  holder->removeFromSuperview();
  // A view deeper in the tree loses its window along with its parent, although its own superview
  // has not changed.
  EXPECT_EQ(child->window(), nullptr);
}

TEST_F(ViewTest, AutoresizingAndLayout) {
  struct Sized : View {
    using View::View;
    int layouts = 0;
    // Counts layout passes, so the test can tell a pass that ran from one that was skipped.
    void layoutSubviews() override { ++layouts; }
  };
  auto root = std::make_shared<Sized>(Rect(0, 0, 100, 100));
  auto fill = std::make_shared<View>(Rect(10, 10, 80, 80));
  fill->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  auto corner = std::make_shared<View>(Rect(80, 80, 10, 10));
  corner->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleTopMargin);
  auto centred = std::make_shared<View>(Rect(40, 40, 20, 20));
  centred->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin);
  auto fixed = std::make_shared<View>(Rect(5, 5, 10, 10));
  for (auto& v : {fill, corner, centred, fixed}) root->addSubview(v);
  root->layoutIfNeeded();
  EXPECT_EQ(root->layouts, 1);
  root->layoutIfNeeded();
  // Nothing changed since the last pass, so this request did no work.
  EXPECT_EQ(root->layouts, 1);
  // The root grows by 100 in width and 50 in height; each subview takes up that growth as its mask
  // allows.
  root->setFrame(Rect(0, 0, 200, 150));
  // Both sizes are flexible: 80 + 100 = 180 and 80 + 50 = 130, with the margins kept at 10.
  EXPECT_EQ(fill->frame(), Rect(10, 10, 180, 130));
  // The left and top margins take all the growth, so the right and bottom gaps stay at 10.
  EXPECT_EQ(corner->frame(), Rect(180, 130, 10, 10));
  // The left and right margins share the 100 equally, 40 + 50 = 90. No vertical flag is set, so y
  // stays.
  EXPECT_EQ(centred->frame(), Rect(90, 40, 20, 20));
  EXPECT_EQ(fixed->frame(), Rect(5, 5, 10, 10));
  // Resizing only marks the layout as due; the pass runs when asked for.
  EXPECT_TRUE(root->needsLayout());
  root->layoutIfNeeded();
  EXPECT_EQ(root->layouts, 2);
}

TEST_F(ViewTest, DescriptionsNameTheClass) {
  auto w = std::make_shared<Window>(Rect(0, 0, 10, 10));
  EXPECT_EQ(w->className(), "ui::Window");
  // The address after this prefix differs from run to run, so only the start is compared; rfind at
  // position 0 is a prefix test.
  EXPECT_EQ(w->description().rfind("<ui::Window: 0x", 0), 0u) << w->description();
  auto l = std::make_shared<Label>();
  l->setText("Hi");
  EXPECT_NE(l->description().find("text = 'Hi'"), std::string::npos);
}
