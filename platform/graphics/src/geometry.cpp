/*
 * Does the arithmetic for rectangles, 2D affine transforms and 4x4 matrices, returning new values
 * and leaving its operands alone. Both transform types treat points as row vectors, so
 * `A.concat(B)` applies A first and B second, and a translation sits in the last row. The
 * rectangle operations work on min and max edges, then rebuild origin and size from them.
 * Interpolation splits two matrices into translation, scale, angle and shear, blends those numbers
 * and builds a matrix again.
 */
#include "gfx/geometry.h"

#include <algorithm>
#include <cstdio>

namespace gfx {

namespace {
// `%g` keeps six significant digits, so 1234567 becomes 1.23457e+06: good for display, but not for
// reading a value back.
std::string num(Float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}
}  // namespace

std::string Point::toString() const { return "{" + num(x) + ", " + num(y) + "}"; }
std::string Size::toString() const { return "{" + num(width) + ", " + num(height) + "}"; }
std::string Rect::toString() const { return "{" + origin.toString() + ", " + size.toString() + "}"; }

Rect Rect::standardized() const { return Rect(minX(), minY(), width(), height()); }

// Negative amounts grow the rect. A width of 10 inset by 5 leaves a width of 0 at the moved
// origin, while 6 gives -2 and the whole result becomes `Rect()`, losing the position.
Rect Rect::inset(Float dx, Float dy) const {
  Rect r = standardized();
  r.origin.x += dx;
  r.origin.y += dy;
  r.size.width -= 2 * dx;
  r.size.height -= 2 * dy;
  if (r.size.width < 0 || r.size.height < 0) return Rect();
  return r;
}

// Unlike the two-number inset, each dimension is clamped by itself and the moved origin stays:
// width 10 with left 8 and right 6 gives width 0 at x + 8, with the height still meaningful.
Rect Rect::inset(const EdgeInsets& e) const {
  Rect r = standardized();
  r.origin.x += e.left;
  r.origin.y += e.top;
  r.size.width -= e.left + e.right;
  r.size.height -= e.top + e.bottom;
  if (r.size.width < 0) r.size.width = 0;
  if (r.size.height < 0) r.size.height = 0;
  return r;
}

Rect Rect::offset(Float dx, Float dy) const { return Rect(origin.x + dx, origin.y + dy, size.width, size.height); }

// The max edges are excluded, so a point on the border shared by two adjacent rects belongs to
// just one of them.
bool Rect::contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }

// Edges may coincide here, so a rect contains itself, although it does not contain its own
// bottom-right point.
bool Rect::contains(const Rect& r) const {
  return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
}

// Strict comparisons mean that rects which merely touch along an edge do not intersect.
bool Rect::intersects(const Rect& r) const {
  return minX() < r.maxX() && r.minX() < maxX() && minY() < r.maxY() && r.minY() < maxY();
}

Rect Rect::intersection(const Rect& r) const {
  // Without this return, disjoint spans such as 0..10 and 20..30 would give x0 = 20, x1 = 10 and a
  // width of -10.
  if (!intersects(r)) return Rect();
  Float x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
  Float x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::unionWith(const Rect& r) const {
  // An empty rect adds nothing, so its position must not stretch the union. If both are empty, the
  // result is `r`.
  if (isEmpty()) return r.standardized();
  if (r.isEmpty()) return standardized();
  Float x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
  Float x1 = std::max(maxX(), r.maxX()), y1 = std::max(maxY(), r.maxY());
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::integral() const {
  // Rounding outward would give an empty rect at x = 0.5 a width of 1, so emptiness is kept
  // explicitly.
  if (isEmpty()) return Rect(std::floor(minX()), std::floor(minY()), 0, 0);
  // The edges are rounded, not the size: x = 0.5 with width 1 covers 0.5..1.5 and becomes 0..2.
  Float x0 = std::floor(minX()), y0 = std::floor(minY());
  Float x1 = std::ceil(maxX()), y1 = std::ceil(maxY());
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

// ---- AffineTransform ----

AffineTransform AffineTransform::translation(Float tx, Float ty) { return {1, 0, 0, 1, tx, ty}; }
// The angle is in radians and turns the x axis towards the y axis: a quarter turn takes (1, 0) to
// (0, 1).
AffineTransform AffineTransform::rotation(Float r) {
  Float c = std::cos(r), s = std::sin(r);
  return {c, s, -s, c, 0, 0};
}
AffineTransform AffineTransform::scale(Float sx, Float sy) { return {sx, 0, 0, sy, 0, 0}; }

AffineTransform AffineTransform::concat(const AffineTransform& t) const {
  // Row vectors: [x y 1] * this * t.
  return {a * t.a + b * t.c,           a * t.b + b * t.d,           c * t.a + d * t.c,
          c * t.b + d * t.d,           tx * t.a + ty * t.c + t.tx,  tx * t.b + ty * t.d + t.ty};
}

// The new step goes in front of the existing transform: translating a scale of 2 by 10 sends x = 0
// to 20, not 10.
AffineTransform AffineTransform::translated(Float x, Float y) const { return translation(x, y).concat(*this); }
AffineTransform AffineTransform::rotated(Float r) const { return rotation(r).concat(*this); }
AffineTransform AffineTransform::scaled(Float sx, Float sy) const { return scale(sx, sy).concat(*this); }

bool AffineTransform::isInvertible() const { return std::fabs(a * d - b * c) > 1e-12; }

AffineTransform AffineTransform::inverted() const {
  Float det = a * d - b * c;
  // A singular matrix comes back unchanged, so callers that must tell the cases apart ask
  // isInvertible(), which uses the same limit.
  if (std::fabs(det) <= 1e-12) return *this;
  Float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  // The new translation is the old one, negated and passed through the inverted linear part: scale
  // 2 with tx = 10 gives scale 0.5 with tx = -5.
  return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

bool AffineTransform::isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }

Point AffineTransform::apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
// A size has no position, so the translation is left out. Rotation can make its components
// negative.
Size AffineTransform::apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }

// Gives the bounding box of the four mapped corners. A 10 by 10 square turned by 45 degrees yields
// about 14.14 by 14.14, so applying the inverse afterwards does not restore the original rect.
Rect AffineTransform::apply(const Rect& r) const {
  Rect s = r.standardized();
  Point p[4] = {apply(Point(s.minX(), s.minY())), apply(Point(s.maxX(), s.minY())),
                apply(Point(s.minX(), s.maxY())), apply(Point(s.maxX(), s.maxY()))};
  Float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (auto& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

// ---- Transform3D ----

namespace {
using M = Float[4][4];
// Walks the fields through a pointer to m11, which needs them declared back to back in row order:
// index 12 must be m41. fromArr() and operator== rely on the same layout.
void toArr(const Transform3D& t, M m) {
  const Float* p = &t.m11;
  for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = p[i];
}
Transform3D fromArr(const M m) {
  Transform3D t;
  Float* p = &t.m11;
  for (int i = 0; i < 16; ++i) p[i] = m[i / 4][i % 4];
  return t;
}
}  // namespace

// Sets only the translation row, and so counts on a default-constructed matrix being the identity.
Transform3D Transform3D::translation(Float tx, Float ty, Float tz) {
  Transform3D t;
  t.m41 = tx;
  t.m42 = ty;
  t.m43 = tz;
  return t;
}

Transform3D Transform3D::scale(Float sx, Float sy, Float sz) {
  Transform3D t;
  t.m11 = sx;
  t.m22 = sy;
  t.m33 = sz;
  return t;
}

Transform3D Transform3D::rotation(Float r, Float x, Float y, Float z) {
  Float len = std::sqrt(x * x + y * y + z * z);
  // A zero axis has no direction and would divide by zero below.
  if (len == 0) return identity();
  x /= len;
  y /= len;
  z /= len;
  // Axis-angle formula for a unit axis. For the z axis it reduces to m11 = c, m12 = s, m21 = -s,
  // matching the 2D rotation.
  Float c = std::cos(r), s = std::sin(r), ic = 1 - c;
  Transform3D t;
  t.m11 = c + x * x * ic;
  t.m12 = x * y * ic + z * s;
  t.m13 = x * z * ic - y * s;
  t.m21 = x * y * ic - z * s;
  t.m22 = c + y * y * ic;
  t.m23 = y * z * ic + x * s;
  t.m31 = x * z * ic + y * s;
  t.m32 = y * z * ic - x * s;
  t.m33 = c + z * z * ic;
  return t;
}

Transform3D Transform3D::fromAffine(const AffineTransform& a) {
  Transform3D t;
  t.m11 = a.a;
  t.m12 = a.b;
  t.m21 = a.c;
  t.m22 = a.d;
  t.m41 = a.tx;
  t.m42 = a.ty;
  return t;
}

Transform3D Transform3D::concat(const Transform3D& o) const {
  M x, y, r;
  toArr(*this, x);
  toArr(o, y);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      Float s = 0;
      for (int k = 0; k < 4; ++k) s += x[i][k] * y[k][j];
      r[i][j] = s;
    }
  return fromArr(r);
}

Transform3D Transform3D::translated(Float tx, Float ty, Float tz) const { return translation(tx, ty, tz).concat(*this); }
Transform3D Transform3D::scaled(Float sx, Float sy, Float sz) const { return scale(sx, sy, sz).concat(*this); }
Transform3D Transform3D::rotated(Float r, Float x, Float y, Float z) const { return rotation(r, x, y, z).concat(*this); }

Transform3D Transform3D::inverted() const {
  // Gauss-Jordan with partial pivoting.
  M a, inv;
  toArr(*this, a);
  // `inv` starts as the identity and receives every row operation done to `a`; once `a` is the
  // identity, `inv` is the inverse.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) inv[i][j] = i == j ? 1 : 0;
  for (int col = 0; col < 4; ++col) {
    int piv = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[piv][col])) piv = r;
    // Even the largest candidate is close to zero, so the matrix is treated as singular and
    // returned unchanged.
    if (std::fabs(a[piv][col]) < 1e-12) return *this;
    if (piv != col)
      for (int j = 0; j < 4; ++j) {
        std::swap(a[piv][j], a[col][j]);
        std::swap(inv[piv][j], inv[col][j]);
      }
    // Copied first, because the loop overwrites a[col][col] with 1 while later entries still need
    // the old divisor.
    Float d = a[col][col];
    for (int j = 0; j < 4; ++j) {
      a[col][j] /= d;
      inv[col][j] /= d;
    }
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      Float f = a[r][col];
      if (f == 0) continue;
      for (int j = 0; j < 4; ++j) {
        a[r][j] -= f * a[col][j];
        inv[r][j] -= f * inv[col][j];
      }
    }
  }
  return fromArr(inv);
}

// Exact comparison: a full turn computed through sin and cos can leave tiny residues and then does
// not count as the identity.
bool Transform3D::isIdentity() const { return *this == identity(); }

bool Transform3D::isAffine() const {
  return m13 == 0 && m14 == 0 && m23 == 0 && m24 == 0 && m31 == 0 && m32 == 0 && m33 == 1 && m34 == 0 &&
         m43 == 0 && m44 == 1;
}

// Keeps six entries and drops the rest, so nothing is lost only when isAffine() holds.
AffineTransform Transform3D::affine() const { return {m11, m12, m21, m22, m41, m42}; }

bool operator==(const Transform3D& x, const Transform3D& y) {
  const Float* a = &x.m11;
  const Float* b = &y.m11;
  for (int i = 0; i < 16; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

namespace {
struct Decomposed {
  Float tx, ty, tz, sx, sy, angle, shear;
};

Decomposed decompose(const Transform3D& t) {
  // 2D part: [a b; c d] = [sx 0; 0 sy] * shear * rotation, in row-vector form.
  Decomposed d{};
  d.tx = t.m41;
  d.ty = t.m42;
  d.tz = t.m43;
  Float a = t.m11, b = t.m12, c = t.m21, e = t.m22;
  Float sx = std::sqrt(a * a + b * b);
  // If the first row is zero it has no direction, so the angle is taken as 0.
  Float angle = sx > 0 ? std::atan2(b, a) : 0;
  // Remove rotation: row 2 in the rotated frame.
  Float ca = std::cos(angle), sa = std::sin(angle);
  Float c2 = c * ca + e * sa;   // shear component (along x)
  // For nonzero sx this equals the determinant divided by sx, so a mirrored matrix shows up as a
  // negative y scale, not as a different angle.
  Float d2 = -c * sa + e * ca;  // y scale
  Float det = a * e - b * c;
  d.sx = sx;
  d.sy = d2;
  if (det < 0 && d2 > 0) d.sy = -d2;
  d.angle = angle;
  d.shear = c2;
  return d;
}

Transform3D recompose(const Decomposed& d) {
  Float ca = std::cos(d.angle), sa = std::sin(d.angle);
  Transform3D t;
  // Row 1 = sx * (cos, sin); row 2 = shear * (cos, sin) + sy * (-sin, cos).
  t.m11 = d.sx * ca;
  t.m12 = d.sx * sa;
  t.m21 = d.shear * ca - d.sy * sa;
  t.m22 = d.shear * sa + d.sy * ca;
  t.m41 = d.tx;
  t.m42 = d.ty;
  t.m43 = d.tz;
  return t;
}
}  // namespace

Transform3D Transform3D::interpolate(const Transform3D& from, const Transform3D& to, Float t) {
  // The ends return the inputs themselves, free of rounding from the split and rebuild.
  if (t <= 0) return from;
  if (t >= 1) return to;
  Decomposed a = decompose(from), b = decompose(to);
  // Take the shorter way round.
  Float da = b.angle - a.angle;
  while (da > M_PI) da -= 2 * M_PI;
  while (da < -M_PI) da += 2 * M_PI;
  auto lerp = [t](Float x, Float y) { return x + (y - x) * t; };
  // The angle continues from the start value: from 170 to -170 degrees `da` is 20, so halfway is
  // 180, not 0.
  Decomposed r{lerp(a.tx, b.tx), lerp(a.ty, b.ty), lerp(a.tz, b.tz), lerp(a.sx, b.sx),
               lerp(a.sy, b.sy), a.angle + da * t,  lerp(a.shear, b.shear)};
  return recompose(r);
}

}  // namespace gfx
