/*
 * Builds pattern colours, alpha variants and a text form; each call returns a new value.
 */
#include "gfx/color.h"

#include <cstdio>

#include "gfx/image.h"

namespace gfx {

Color Color::pattern(std::shared_ptr<const Image> image, const Color& fallback) {
  if (!image) {
    Color c = fallback;
    // A fallback that is itself a pattern loses its image, so the result is plain.
    c.patternImage.reset();
    return c;
  }
  Color c(1, 1, 1, 1);
  c.patternImage = std::move(image);
  return c;
}

Color Color::withAlpha(double alpha) const {
  Color c = *this;
  c.a = alpha;
  return c;
}

std::string Color::toString() const {
  if (patternImage) return "pattern(" + patternImage->name() + ")";
  char buf[96];
  std::snprintf(buf, sizeof buf, "rgba(%g, %g, %g, %g)", r, g, b, a);
  return buf;
}

}  // namespace gfx
