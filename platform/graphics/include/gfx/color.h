#pragma once
// Colours: RGBA components from 0 to 1, or a pattern tiled from an image.
#include <memory>
#include <string>

namespace gfx {

class Image;

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
  // Set for a pattern colour: fills tile this image (anchored at the drawing origin).
  std::shared_ptr<const Image> patternImage;

  constexpr Color() = default;  // clear
  Color(double r_, double g_, double b_, double a_ = 1.0) : r(r_), g(g_), b(b_), a(a_) {}

  static Color rgb(double r, double g, double b, double a = 1.0) { return {r, g, b, a}; }
  // Components over 255 (r, g, b from 0 to 255), alpha from 0 to 1.
  static Color rgb255(double r, double g, double b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
  static Color withWhite(double white, double a = 1.0) { return {white, white, white, a}; }
  // A pattern tiled from `image`; without an image (a missing file) the plain `fallback`.
  static Color pattern(std::shared_ptr<const Image> image, const Color& fallback = black());

  static Color black() { return {0, 0, 0, 1}; }
  static Color darkGray() { return withWhite(1.0 / 3.0); }
  static Color lightGray() { return withWhite(2.0 / 3.0); }
  static Color white() { return {1, 1, 1, 1}; }
  static Color gray() { return withWhite(0.5); }
  static Color red() { return {1, 0, 0, 1}; }
  static Color green() { return {0, 1, 0, 1}; }
  static Color blue() { return {0, 0, 1, 1}; }
  static Color cyan() { return {0, 1, 1, 1}; }
  static Color yellow() { return {1, 1, 0, 1}; }
  static Color magenta() { return {1, 0, 1, 1}; }
  static Color orange() { return {1, 0.5, 0, 1}; }
  static Color purple() { return {0.5, 0, 0.5, 1}; }
  static Color brown() { return {0.6, 0.4, 0.2, 1}; }
  static Color clear() { return {0, 0, 0, 0}; }

  bool isPattern() const { return patternImage != nullptr; }
  // Fully transparent plain colour.
  bool isClear() const { return !patternImage && a <= 0; }
  // The same colour with alpha `alpha` (a pattern keeps its image and takes the alpha).
  Color withAlpha(double alpha) const;

  friend bool operator==(const Color& x, const Color& y) {
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a && x.patternImage == y.patternImage;
  }
  std::string toString() const;  // "rgba(r, g, b, a)" or "pattern(name)"
};

}  // namespace gfx
