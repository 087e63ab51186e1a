/*
 * Loads pictures into cairo surfaces and hands them out as shared images. A file goes through
 * cairo's PNG reader or SDL_image and ends up as premultiplied ARGB32. Lookups by name go through
 * a process-wide map first and then the resource directory, preferring double-size files when the
 * named scale is above 1. That map and the scale are shared without a lock, so calls that use them
 * must not overlap.
 */
#include "gfx/image.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <cairo.h>

#include <cstring>
#include <vector>
#include <map>

#include "fnd/log.h"
#include "fnd/paths.h"
#include "gfx/context.h"

namespace gfx {

namespace {

// Built on first use. The map holds strong references, so a named image lives at least until
// clearCache().
std::map<std::string, std::shared_ptr<Image>>& cache() {
  static std::map<std::string, std::shared_ptr<Image>> c;
  return c;
}

bool endsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  // Keeps the pointer below from starting before the string.
  if (s.size() < n) return false;
  return strncasecmp(s.c_str() + s.size() - n, suffix, n) == 0;
}

cairo_surface_t* loadPng(const std::filesystem::path& p) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(p.c_str());
  // cairo reports failure through an error surface, not a null pointer, and that surface is still
  // released.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32) return s;
  // Normalise to ARGB32 so pixel() and drawing treat every image alike.
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return out;
}

cairo_surface_t* loadWithSdl(const std::filesystem::path& p) {
  SDL_Surface* raw = IMG_Load(p.c_str());
  if (!raw) return nullptr;
  SDL_Surface* conv = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(raw);
  if (!conv) return nullptr;
  int w = conv->w, h = conv->h;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
    SDL_FreeSurface(conv);
    cairo_surface_destroy(out);
    return nullptr;
  }
  // cairo requires a flush before its pixels are touched directly and mark_dirty afterwards, or it
  // may use stale contents.
  cairo_surface_flush(out);
  unsigned char* dst = cairo_image_surface_get_data(out);
  int dstride = cairo_image_surface_get_stride(out);
  SDL_LockSurface(conv);
  for (int y = 0; y < h; ++y) {
    // Rows are found by pitch and stride, since either side may pad its rows.
    const uint32_t* src = reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(conv->pixels) + y * conv->pitch);
    uint32_t* d = reinterpret_cast<uint32_t*>(dst + y * dstride);
    for (int x = 0; x < w; ++x) {
      uint32_t px = src[x];
      uint32_t a = px >> 24, r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
      // Premultiply.
      r = (r * a + 127) / 255;
      g = (g * a + 127) / 255;
      b = (b * a + 127) / 255;
      d[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  SDL_UnlockSurface(conv);
  SDL_FreeSurface(conv);
  cairo_surface_mark_dirty(out);
  return out;
}

cairo_surface_t* loadFile(const std::filesystem::path& p) {
  std::error_code ec;
  // The error_code form makes an unreadable path count as not found instead of throwing.
  if (!std::filesystem::is_regular_file(p, ec)) return nullptr;
  if (endsWithNoCase(p.string(), ".png")) {
    // A .png that cairo rejects gets a second try through SDL_image.
    if (auto* s = loadPng(p)) return s;
  }
  return loadWithSdl(p);
}

}  // namespace

// Takes over one reference to the surface, which the destructor releases. A scale that is not
// positive becomes 1, so size() never divides by zero.
Image::Image(Key, cairo_surface_t* surface, double scale, std::string name)
    : surface_(surface), scale_(scale > 0 ? scale : 1.0), name_(std::move(name)) {}

Image::~Image() {
  if (surface_) cairo_surface_destroy(surface_);
}

namespace {
double namedImageScale = 1.0;

// "dir/stem@2x.ext" for "dir/stem.ext".
std::filesystem::path twiceForm(const std::filesystem::path& p) {
  std::filesystem::path out = p;
  out.replace_filename(p.stem().string() + "@2x" + p.extension().string());
  return out;
}
}  // namespace

void Image::setNamedScale(double scale) {
  // Written as a negation so that NaN also falls back to 1.
  if (!(scale > 0)) scale = 1.0;
  if (scale == namedImageScale) return;
  namedImageScale = scale;
  // Cached images were chosen for the old scale. Holders of a shared_ptr keep theirs; later
  // lookups load again.
  clearCache();
}

double Image::namedScale() { return namedImageScale; }

std::shared_ptr<Image> Image::named(const std::string& name) {
  if (name.empty()) return nullptr;
  auto& c = cache();
  auto it = c.find(name);
  if (it != c.end()) return it->second;
  std::filesystem::path base = fnd::resourceDir();
  std::vector<std::filesystem::path> files{base / name};
  // A name without extension is tried as given, then with .png: "logo" first, "logo.png" second.
  if (std::filesystem::path(name).extension().empty()) files.push_back(base / (name + ".png"));
  cairo_surface_t* s = nullptr;
  double scale = 1.0;
  if (namedImageScale > 1.0) {
    for (const auto& f : files)
      if ((s = loadFile(twiceForm(f)))) break;
    // Any named scale above 1, even 1.5, selects the @2x file, whose own scale is 2: 64 pixels
    // then report a size of 32.
    if (s) scale = 2.0;
  }
  for (size_t i = 0; !s && i < files.size(); ++i) s = loadFile(files[i]);
  // Failures are not cached, so a later call looks on disk again.
  if (!s) return nullptr;
  auto img = std::make_shared<Image>(Key{}, s, scale, name);
  c[name] = img;
  return img;
}

std::shared_ptr<Image> Image::fromFile(const std::filesystem::path& path) {
  cairo_surface_t* s = loadFile(path);
  if (!s) return nullptr;
  return std::make_shared<Image>(Key{}, s, 1.0, path.filename().string());
}

std::shared_ptr<Image> Image::fromSurface(cairo_surface_t* surface, double scale) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Adds a reference for the image; the caller keeps its own and must still release it.
  return std::make_shared<Image>(Key{}, cairo_surface_reference(surface), scale, "");
}

std::shared_ptr<Image> Image::withColor(const Color& color, Size size, double scale) {
  ImageContext ic(size, false, scale);
  ic.context().setFillColor(color);
  ic.context().fillRect(Rect(0, 0, size.width, size.height));
  return ic.makeImage();
}

void Image::clearCache() { cache().clear(); }
size_t Image::cacheSize() { return cache().size(); }

int Image::pixelWidth() const { return cairo_image_surface_get_width(surface_); }
int Image::pixelHeight() const { return cairo_image_surface_get_height(surface_); }
Size Image::size() const { return {pixelWidth() / scale_, pixelHeight() / scale_}; }

Color Image::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return Color::clear();
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  uint32_t px = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
  double a = (px >> 24) / 255.0;
  // RGB24 leaves the top byte undefined, so the alpha read from it is replaced.
  if (cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_RGB24) a = 1.0;
  double r = ((px >> 16) & 0xff) / 255.0, g = ((px >> 8) & 0xff) / 255.0, b = (px & 0xff) / 255.0;
  // Undoes the premultiplication: stored 100 at alpha 127 gives about 0.787, close to the original
  // 200 / 255. Alpha 0 is skipped to avoid dividing by zero.
  if (a > 0 && a < 1) {
    r /= a;
    g /= a;
    b /= a;
  }
  return Color(r, g, b, a);
}

bool Image::writePng(const std::filesystem::path& path) const {
  return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace gfx
