#pragma once
// Geometry in points: points, sizes, rectangles (origin top-left, y grows downwards), edge
// insets, affine transforms and the 4x4 layer transform used by layer animations.
#include <cmath>
#include <string>

namespace gfx {

using Float = double;

struct Point {
  Float x = 0, y = 0;
  constexpr Point() = default;
  constexpr Point(Float x_, Float y_) : x(x_), y(y_) {}
  static constexpr Point zero() { return {}; }
  friend constexpr bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
  friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Point operator*(Point a, Float s) { return {a.x * s, a.y * s}; }
  std::string toString() const;  // "{x, y}"
};

struct Size {
  Float width = 0, height = 0;
  constexpr Size() = default;
  constexpr Size(Float w, Float h) : width(w), height(h) {}
  static constexpr Size zero() { return {}; }
  friend constexpr bool operator==(const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; }
  std::string toString() const;  // "{w, h}"
};

struct EdgeInsets {
  Float top = 0, left = 0, bottom = 0, right = 0;
  constexpr EdgeInsets() = default;
  constexpr EdgeInsets(Float t, Float l, Float b, Float r) : top(t), left(l), bottom(b), right(r) {}
  friend constexpr bool operator==(const EdgeInsets& a, const EdgeInsets& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
  }
};

struct Rect {
  Point origin;
  Size size;
  constexpr Rect() = default;
  constexpr Rect(Point o, Size s) : origin(o), size(s) {}
  constexpr Rect(Float x, Float y, Float w, Float h) : origin(x, y), size(w, h) {}
  static constexpr Rect zero() { return {}; }

  // Edges of the standardized rectangle (a negative width or height counts from the other side).
  Float minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
  Float maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
  Float midX() const { return origin.x + size.width / 2; }
  Float minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
  Float maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }
  Float midY() const { return origin.y + size.height / 2; }
  Float width() const { return std::fabs(size.width); }
  Float height() const { return std::fabs(size.height); }
  Point mid() const { return {midX(), midY()}; }
  bool isEmpty() const { return size.width == 0 || size.height == 0; }

  Rect standardized() const;
  // Smaller by dx on the left and the right and by dy at the top and the bottom (bigger for
  // negative values).
  Rect inset(Float dx, Float dy) const;
  Rect inset(const EdgeInsets& e) const;
  Rect offset(Float dx, Float dy) const;
  // The point lies inside: min <= p < max (a point on the far edges is outside).
  bool contains(Point p) const;
  bool contains(const Rect& r) const;
  // The interiors overlap (touching edges do not count).
  bool intersects(const Rect& r) const;
  // The overlap; the zero rectangle when there is none.
  Rect intersection(const Rect& r) const;
  Rect unionWith(const Rect& r) const;
  // The smallest rectangle with whole-number edges that contains this one.
  Rect integral() const;

  friend constexpr bool operator==(const Rect& a, const Rect& b) { return a.origin == b.origin && a.size == b.size; }
  std::string toString() const;  // "{{x, y}, {w, h}}"
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
  Float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static constexpr AffineTransform identity() { return {}; }
  static AffineTransform translation(Float tx, Float ty);
  static AffineTransform rotation(Float radians);  // positive turns x towards y (clockwise on screen)
  static AffineTransform scale(Float sx, Float sy);

  // Each of these first applies the new operation, then this transform (the operation happens
  // in this transform's own coordinates).
  AffineTransform translated(Float tx, Float ty) const;
  AffineTransform rotated(Float radians) const;
  AffineTransform scaled(Float sx, Float sy) const;
  // This transform first, then `then`.
  AffineTransform concat(const AffineTransform& then) const;
  // The inverse; the transform itself when it cannot be inverted.
  AffineTransform inverted() const;
  bool isInvertible() const;
  bool isIdentity() const;

  Point apply(Point p) const;
  Size apply(Size s) const;  // the linear part only
  Rect apply(const Rect& r) const;  // bounding box of the transformed rectangle

  friend bool operator==(const AffineTransform& x, const AffineTransform& y) {
    return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.tx == y.tx && x.ty == y.ty;
  }
};

// A layer's 4x4 transform, row-vector convention: [x y z 1] * M. The affine part is
// (m11 m12 / m21 m22 / m41 m42). Drawing uses only the affine part (no perspective).
struct Transform3D {
  Float m11 = 1, m12 = 0, m13 = 0, m14 = 0;
  Float m21 = 0, m22 = 1, m23 = 0, m24 = 0;
  Float m31 = 0, m32 = 0, m33 = 1, m34 = 0;
  Float m41 = 0, m42 = 0, m43 = 0, m44 = 1;

  static constexpr Transform3D identity() { return {}; }
  static Transform3D translation(Float tx, Float ty, Float tz = 0);
  static Transform3D scale(Float sx, Float sy, Float sz = 1);
  // Rotation by `radians` about the axis (x, y, z); (0, 0, 1) turns like AffineTransform::rotation.
  static Transform3D rotation(Float radians, Float x, Float y, Float z);
  static Transform3D fromAffine(const AffineTransform& t);

  // As for AffineTransform: the new operation first, then this transform.
  Transform3D translated(Float tx, Float ty, Float tz = 0) const;
  Transform3D scaled(Float sx, Float sy, Float sz = 1) const;
  Transform3D rotated(Float radians, Float x, Float y, Float z) const;
  Transform3D concat(const Transform3D& then) const;  // this first, then `then`
  Transform3D inverted() const;                        // itself when singular
  bool isIdentity() const;
  bool isAffine() const;  // only the affine part differs from the identity
  AffineTransform affine() const;

  // Interpolation between two transforms, as the layer animations do it: each transform is
  // decomposed into translation, scale, rotation about z (and z translation); the parts are
  // interpolated linearly and recomposed. t = 0 gives `from`, t = 1 gives `to`.
  static Transform3D interpolate(const Transform3D& from, const Transform3D& to, Float t);

  friend bool operator==(const Transform3D& x, const Transform3D& y);
};

inline bool nearlyEqual(Float a, Float b, Float eps = 1e-9) { return std::fabs(a - b) <= eps; }

}  // namespace gfx
