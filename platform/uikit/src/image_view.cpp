/*
 * Draws either a normal or a highlighted image, placed in the bounds according to the content
 * mode. The placement is a pure calculation from bounds, image size and mode, so drawing only
 * picks the current image and passes on the resulting rectangle.
 */
#include "ui/image_view.h"

#include <algorithm>

#include "gfx/context.h"

namespace ui {

ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

// The base class is initialised before image_, so the size is read before the pointer is moved
// from.
ImageView::ImageView(std::shared_ptr<const gfx::Image> image)
    : View(image ? Rect(Point(), image->size()) : Rect()), image_(std::move(image)) {
  setUserInteractionEnabled(false);
}

void ImageView::setImage(std::shared_ptr<const gfx::Image> img) {
  // Compares pointers, not pixels, so the same image object set again causes no redraw.
  if (image_ == img) return;
  image_ = std::move(img);
  setNeedsDisplay();
}

void ImageView::setHighlightedImage(std::shared_ptr<const gfx::Image> img) {
  highlightedImage_ = std::move(img);
  setNeedsDisplay();
}

void ImageView::setHighlighted(bool h) {
  if (highlighted_ == h) return;
  highlighted_ = h;
  setNeedsDisplay();
}

const std::shared_ptr<const gfx::Image>& ImageView::currentImage() const {
  // With no highlighted image set, a highlighted view goes on showing the normal one.
  return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

Rect ImageView::imageRect(const Rect& b, Size s, ContentMode mode) {
  // Also keeps the divisions below from dividing by zero.
  if (s.width <= 0 || s.height <= 0) return b;
  double bw = b.size.width, bh = b.size.height;
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw: return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      // For a 100 x 50 image in 200 x 200 bounds, fit takes k = 2 and gives 200 x 100 at y = 50,
      // while fill takes k = 4 and gives 400 x 200 at x = -100.
      double k = mode == ContentMode::ScaleAspectFit ? std::min(bw / s.width, bh / s.height)
                                                     : std::max(bw / s.width, bh / s.height);
      double w = s.width * k, h = s.height * k;
      return Rect(b.origin.x + (bw - w) / 2, b.origin.y + (bh - h) / 2, w, h);
    }
    default: break;
  }
  // Both axes start out centred, and each case below moves only the axes it pins to an edge.
  double x = b.origin.x + (bw - s.width) / 2, y = b.origin.y + (bh - s.height) / 2;
  switch (mode) {
    case ContentMode::Top: y = b.origin.y; break;
    case ContentMode::Bottom: y = b.origin.y + bh - s.height; break;
    case ContentMode::Left: x = b.origin.x; break;
    case ContentMode::Right: x = b.origin.x + bw - s.width; break;
    case ContentMode::TopLeft: x = b.origin.x; y = b.origin.y; break;
    case ContentMode::TopRight: x = b.origin.x + bw - s.width; y = b.origin.y; break;
    case ContentMode::BottomLeft: x = b.origin.x; y = b.origin.y + bh - s.height; break;
    case ContentMode::BottomRight: x = b.origin.x + bw - s.width; y = b.origin.y + bh - s.height; break;
    default: break;
  }
  return Rect(x, y, s.width, s.height);
}

Size ImageView::sizeThatFits(Size) const {
  const auto& img = currentImage();
  return img ? img->size() : Size();
}

void ImageView::drawRect(gfx::Context& ctx, const Rect&) {
  const auto& img = currentImage();
  if (!img) return;
  ctx.drawImage(*img, imageRect(bounds(), img->size(), contentMode()));
}

std::string ImageView::description() const {
  std::string d = View::description();
  // Drops the closing bracket of the base text so that the image field can go inside it.
  d.pop_back();
  const auto& img = currentImage();
  return d + "; image = '" + (img ? img->name() : std::string()) + "'>";
}

}  // namespace ui
