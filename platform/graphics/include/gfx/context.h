#pragma once
// A drawing context on cairo: colours, rectangles, paths, gradients, clipping, the current
// transformation (CTM), images and a global alpha. Coordinates in points, origin top-left.
#include <memory>
#include <vector>

#include "gfx/color.h"
#include "gfx/geometry.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace gfx {

class Image;

// Colour stops at locations from 0 to 1.
struct Gradient {
  struct Stop {
    double location = 0;
    Color color;
  };
  std::vector<Stop> stops;

  Gradient() = default;
  explicit Gradient(std::vector<Stop> s) : stops(std::move(s)) {}
  // Colours spaced evenly (or at `locations` when it has one entry per colour).
  static Gradient make(const std::vector<Color>& colors, const std::vector<double>& locations = {});
};

enum GradientDrawing : unsigned {
  GradientDrawsNone = 0,
  GradientDrawsBeforeStart = 1,  // paint the start colour before the start
  GradientDrawsAfterEnd = 2,     // paint the end colour past the end
};

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

class Context {
 public:
  // Draws on `cr` (takes its own reference).
  explicit Context(cairo_t* cr);
  // Draws on an image surface (takes its own reference).
  explicit Context(cairo_surface_t* surface);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  cairo_t* cairo() const { return cr_; }

  // State: the CTM, clip, colours, line width and alpha.
  void save();
  void restore();

  void translateCTM(double dx, double dy);
  void scaleCTM(double sx, double sy);
  void rotateCTM(double radians);
  void concatCTM(const AffineTransform& t);
  AffineTransform ctm() const;

  void setFillColor(const Color& c);
  void setStrokeColor(const Color& c);
  const Color& fillColor() const { return state_.back().fill; }
  const Color& strokeColor() const { return state_.back().stroke; }
  void setLineWidth(double w);
  void setLineCap(LineCap cap);
  void setLineJoin(LineJoin join);
  // Multiplies every later fill, stroke, gradient and image (not cumulative: sets the value).
  void setAlpha(double alpha);
  double alpha() const { return state_.back().alpha; }

  // Rectangles in the fill or stroke colour.
  void fillRect(const Rect& r);
  void strokeRect(const Rect& r);
  // Makes the rectangle transparent.
  void clearRect(const Rect& r);
  void fillEllipse(const Rect& r);
  void strokeEllipse(const Rect& r);
  void fillRoundedRect(const Rect& r, double radius);
  void strokeRoundedRect(const Rect& r, double radius);

  // The current path.
  void beginPath();
  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point c1, Point c2, Point end);
  // Angles in radians from the x axis; `clockwise` on screen (y down) when true.
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  void addRect(const Rect& r);
  void addRoundedRect(const Rect& r, double radius);
  void addEllipse(const Rect& r);
  void closePath();
  // Fill or stroke the current path and clear it.
  void fillPath(bool evenOdd = false);
  void strokePath();
  // Intersect the clip with the current path (and clear it) or with a rectangle.
  void clip(bool evenOdd = false);
  void clipToRect(const Rect& r);
  Rect clipBoundingBox() const;

  void drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options = GradientDrawsNone);
  // Circles (startCenter, startRadius) to (endCenter, endRadius).
  void drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter,
                          double endRadius, unsigned options = GradientDrawsNone);

  // Scales the image to fill `r`.
  void drawImage(const Image& img, const Rect& r);
  // Tiles the image over `r`, anchored at the user-space origin.
  void drawTiledImage(const Image& img, const Rect& r);

  // Composite group: everything drawn until endTransparencyLayer() is composited with `alpha`.
  void beginTransparencyLayer(double alpha);
  void endTransparencyLayer();

 private:
  struct State {
    Color fill = Color::black();
    Color stroke = Color::black();
    double alpha = 1.0;
  };
  void setSource(const Color& c);
  cairo_t* cr_ = nullptr;
  std::vector<State> state_{State{}};
  std::vector<double> layerAlpha_;
};

// An offscreen bitmap context (the platform's image context). Draw through context(), then take
// the picture with makeImage().
class ImageContext {
 public:
  // `size` in points; pixels = size x scale (at least 1 x 1).
  explicit ImageContext(Size size, bool opaque = false, double scale = 1.0);
  ~ImageContext();
  ImageContext(const ImageContext&) = delete;
  ImageContext& operator=(const ImageContext&) = delete;

  Context& context() { return *ctx_; }
  // A new image holding a copy of the bitmap as drawn so far.
  std::shared_ptr<Image> makeImage() const;
  cairo_surface_t* surface() const { return surface_; }

 private:
  cairo_surface_t* surface_ = nullptr;
  double scale_ = 1.0;
  std::unique_ptr<Context> ctx_;
};

}  // namespace gfx
