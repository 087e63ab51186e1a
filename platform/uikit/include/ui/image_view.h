#pragma once
// An image view: shows its image (or its highlighted image while highlighted) by its content
// mode. Takes no touches by default.
#include <memory>

#include "gfx/image.h"
#include "ui/view.h"

namespace ui {

class ImageView : public View {
 public:
  explicit ImageView(const Rect& frame = Rect());
  // Sized to the image (frame origin 0,0).
  explicit ImageView(std::shared_ptr<const gfx::Image> image);

  const std::shared_ptr<const gfx::Image>& image() const { return image_; }
  void setImage(std::shared_ptr<const gfx::Image> img);
  const std::shared_ptr<const gfx::Image>& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::shared_ptr<const gfx::Image> img);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
  // The image drawn now.
  const std::shared_ptr<const gfx::Image>& currentImage() const;

  // The rectangle the image takes within `bounds` by the content mode.
  static Rect imageRect(const Rect& bounds, Size imageSize, ContentMode mode);

  Size sizeThatFits(Size size) const override;  // the image's size
  void drawRect(gfx::Context& ctx, const Rect& dirty) override;
  std::string description() const override;     // adds "; image = 'name'"

 private:
  std::shared_ptr<const gfx::Image> image_;
  std::shared_ptr<const gfx::Image> highlightedImage_;
  bool highlighted_ = false;
};

}  // namespace ui
