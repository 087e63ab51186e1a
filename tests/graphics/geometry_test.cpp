/*
 * Each test builds values from literal numbers and compares them with results worked out by hand,
 * for rectangles first, then 2D affine transforms, then 3D ones. Sums that stay exact are compared
 * with ==. Results that pass through sines, square roots or an inverse get a small tolerance, for
 * points through the shared helper. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/geometry.h"

using namespace gfx;

namespace {
void expectPoint(Point a, Point b, double eps = 1e-9) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
}
}  // namespace

TEST(Geometry, RectEdgesContainsAndOverlap) {
  Rect r(10, 20, 100, 50);
  EXPECT_EQ(r.minX(), 10);
  EXPECT_EQ(r.maxX(), 110);
  EXPECT_EQ(r.midY(), 45);
  // A negative size counts from the other side.
  Rect neg(110, 70, -100, -50);
  EXPECT_EQ(neg.standardized(), r);
  EXPECT_EQ(neg.minX(), 10);

  struct Case {
    // The minimum edges belong to the rectangle and the maximum edges do not: x = 110 and y = 70
    // are outside, although maxX() is 110.
    Point p;
    bool inside;
  } cases[] = {{{10, 20}, true}, {{109.9, 69.9}, true}, {{110, 30}, false}, {{50, 70}, false}, {{9.99, 30}, false}};
  for (auto& c : cases) EXPECT_EQ(r.contains(c.p), c.inside) << c.p.toString();

  EXPECT_TRUE(r.intersects(Rect(100, 60, 20, 20)));
  EXPECT_FALSE(r.intersects(Rect(110, 20, 5, 5)));  // touching edges only
  EXPECT_EQ(r.intersection(Rect(100, 60, 20, 20)), Rect(100, 60, 10, 10));
  // Rectangles that do not meet give the default Rect, not one with a negative size.
  EXPECT_EQ(r.intersection(Rect(500, 500, 1, 1)), Rect());
  EXPECT_EQ(r.unionWith(Rect(0, 0, 5, 5)), Rect(0, 0, 110, 70));
  EXPECT_TRUE(r.contains(Rect(10, 20, 100, 50)));
}

TEST(Geometry, InsetAndIntegral) {
  EXPECT_EQ(Rect(0, 0, 100, 50).inset(10, 5), Rect(10, 5, 80, 40));
  EXPECT_EQ(Rect(0, 0, 100, 50).inset(-10, -5), Rect(-10, -5, 120, 60));
  // Taking 6 from both sides of a width of 10 would leave -2, so the result collapses to the
  // default Rect.
  EXPECT_EQ(Rect(0, 0, 10, 10).inset(6, 0), Rect());  // inset past empty
  // The insets act as top 1, left 2, bottom 3, right 4: width 100 - 2 - 4 = 94, height 50 - 1 - 3
  // = 46.
  EXPECT_EQ(Rect(0, 0, 100, 50).inset(EdgeInsets(1, 2, 3, 4)), Rect(2, 1, 94, 46));
  // The minimum edges round down and the maximum edges round up: x runs from 0.5 to 10.6 and
  // becomes 0 to 11, y runs from 1.2 to 4.5 and becomes 1 to 5.
  EXPECT_EQ(Rect(0.5, 1.2, 10.1, 3.3).integral(), Rect(0, 1, 11, 4));
  EXPECT_EQ(Rect(-0.5, -1.5, 1, 1).integral(), Rect(-1, -2, 2, 2));
}

TEST(Geometry, AffineOrderInverseAndRect) {
  // translated() applies the translation first, in the transform's own coordinates.
  AffineTransform t = AffineTransform::scale(2, 2).translated(10, 0);
  expectPoint(t.apply(Point(0, 0)), Point(20, 0));
  // concat() applies the receiver first: 0 moves to 10, then doubles to 20.
  AffineTransform u = AffineTransform::translation(10, 0).concat(AffineTransform::scale(2, 2));
  expectPoint(u.apply(Point(0, 0)), Point(20, 0));
  // A quarter turn takes x to y (clockwise on screen).
  expectPoint(AffineTransform::rotation(M_PI / 2).apply(Point(1, 0)), Point(0, 1));

  AffineTransform m = AffineTransform::rotation(0.3).scaled(2, 3).translated(5, -7);
  AffineTransform round = m.concat(m.inverted());
  expectPoint(round.apply(Point(3, 4)), Point(3, 4), 1e-9);
  EXPECT_FALSE(AffineTransform::scale(0, 1).isInvertible());
  // A transform without an inverse comes back unchanged, so callers that need a real inverse must
  // ask isInvertible() first.
  EXPECT_EQ(AffineTransform::scale(0, 1).inverted(), AffineTransform::scale(0, 1));

  // The result is the box around the turned corners. Each corner is sqrt(2) from the origin and
  // lands on an axis.
  Rect box = AffineTransform::rotation(M_PI / 4).apply(Rect(-1, -1, 2, 2));
  EXPECT_NEAR(box.size.width, 2 * std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(box.origin.x, -std::sqrt(2.0), 1e-9);
}

TEST(Geometry, Transform3DRotationAboutZMatchesAffine) {
  Transform3D r = Transform3D::identity().rotated(0.7, 0, 0, 1);
  EXPECT_TRUE(r.isAffine());
  AffineTransform a = r.affine();
  AffineTransform b = AffineTransform::rotation(0.7);
  EXPECT_NEAR(a.a, b.a, 1e-12);
  EXPECT_NEAR(a.b, b.b, 1e-12);
  EXPECT_NEAR(a.c, b.c, 1e-12);
  Transform3D x = Transform3D::identity().rotated(0.5, 1, 0, 0);
  EXPECT_FALSE(x.isAffine());
  Transform3D back = x.concat(x.inverted());
  EXPECT_NEAR(back.m22, 1, 1e-12);
  EXPECT_NEAR(back.m23, 0, 1e-12);
  EXPECT_EQ(Transform3D::fromAffine(AffineTransform::translation(3, 4)), Transform3D::translation(3, 4));
}

TEST(Geometry, Transform3DInterpolation) {
  auto angleOf = [](const Transform3D& t) { return std::atan2(t.m12, t.m11); };
  Transform3D from = Transform3D::identity().rotated(-0.1, 0, 0, 1);
  Transform3D to = Transform3D::identity().rotated(0.1, 0, 0, 1);
  EXPECT_NEAR(angleOf(Transform3D::interpolate(from, to, 0.5)), 0.0, 1e-12);
  // -0.1 + 0.75 x 0.2 = 0.05.
  EXPECT_NEAR(angleOf(Transform3D::interpolate(from, to, 0.75)), 0.05, 1e-12);
  // Scale, rotation and translation parts move together.
  Transform3D a = Transform3D::fromAffine(AffineTransform::rotation(M_PI / 2).scaled(1.3, 1.3));
  Transform3D b = Transform3D::fromAffine(AffineTransform::rotation(M_PI / 2));
  Transform3D mid = Transform3D::interpolate(a, b, 0.5);
  EXPECT_NEAR(angleOf(mid), M_PI / 2, 1e-9);
  // The length of the first row is the scale, halfway between 1.3 and 1.
  EXPECT_NEAR(std::hypot(mid.m11, mid.m12), 1.15, 1e-9);
  Transform3D t0 = Transform3D::translation(0, 0), t1 = Transform3D::translation(200, 10);
  EXPECT_NEAR(Transform3D::interpolate(t0, t1, 0.25).m41, 50, 1e-9);
  // Crossing the half turn goes the short way.
  Transform3D c = Transform3D::identity().rotated(3.0, 0, 0, 1), d = Transform3D::identity().rotated(-3.0, 0, 0, 1);
  double m = angleOf(Transform3D::interpolate(c, d, 0.5));
  // The half turn may come out as pi or -pi, which are the same rotation, so the sign is dropped.
  EXPECT_NEAR(std::fabs(m), M_PI, 1e-9);
}
