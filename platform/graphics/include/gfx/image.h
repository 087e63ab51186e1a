#pragma once
// Images: named images loaded by file name from the program's resources through a cache, and
// images drawn in an image context.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "gfx/color.h"
#include "gfx/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace gfx {

class Context;

class Image {
 public:
  // The image file `name` under fnd::resourceDir(), e.g. "ios7_star.png",
  // "OVProgressHUD.bundle/success.png", "rightbarbk.bmp". A name without an extension also
  // finds "name.png". The same name gives the same shared object while the cache holds it;
  // a missing or unreadable file gives none (and is not remembered, so a file that appears
  // later is found). PNG is read by cairo, other formats (BMP) by SDL2_image. Main thread.
  //
  // At a scale above 1 (setNamedScale) the 2x form "stem@2x.ext" beside the file is taken
  // when it exists, as an image of scale 2: the same size in points, twice the pixels.
  static std::shared_ptr<Image> named(const std::string& name);
  // The screen scale named images are loaded for (1 unless set; ui::configureDevice sets the
  // screen's). A change empties the cache. Main thread.
  static void setNamedScale(double scale);
  static double namedScale();
  // Reads a file outside the cache; none when missing or unreadable.
  static std::shared_ptr<Image> fromFile(const std::filesystem::path& path);
  // Takes a reference to an ARGB32 (or RGB24) image surface. `scale` pixels per point.
  static std::shared_ptr<Image> fromSurface(cairo_surface_t* surface, double scale = 1.0);
  // A new image of `size` points filled with `color` (as an image context would draw it).
  static std::shared_ptr<Image> withColor(const Color& color, Size size = {1, 1}, double scale = 1.0);
  // Drops every cached named image.
  static void clearCache();
  static size_t cacheSize();

  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  Size size() const;  // in points (pixels / scale)
  double scale() const { return scale_; }
  int pixelWidth() const;
  int pixelHeight() const;
  // The file name it was loaded by ("" for drawn images).
  const std::string& name() const { return name_; }
  // The ARGB32 surface (premultiplied alpha), owned by the image.
  cairo_surface_t* surface() const { return surface_; }
  // The colour of one pixel, un-premultiplied (tests).
  Color pixel(int x, int y) const;
  bool writePng(const std::filesystem::path& path) const;

 private:
  struct Key {};

 public:
  Image(Key, cairo_surface_t* surface, double scale, std::string name);

 private:
  cairo_surface_t* surface_ = nullptr;
  double scale_ = 1.0;
  std::string name_;
};

}  // namespace gfx
