#pragma once
// Theme colours, images and captions by small numeric ids. The screens never name a colour, an
// image file or a caption themselves; they ask QVRes. An id outside a table still gives a usable
// object: black, a 1 x 1 gray image, the empty text.
#include <cstdint>
#include <memory>
#include <string>

#include "gfx/color.h"
#include "gfx/image.h"

using QVColorID = int32_t;
using QVImageID = int32_t;
using QVWordingID = int32_t;

// The one resource object behind QVRes. It holds the three tables as code and no other state.
class _QVRes {
 public:
  void initResource();
  gfx::Color getColor(QVColorID colorID);
  // The named image of the id (none when its file is missing), or a new 1 x 1 image of gray 250
  // for an id outside the table.
  std::shared_ptr<gfx::Image> getImage(QVImageID imageID);
  std::string getWording(QVWordingID wordingID);
  // A new 1 x 1 image filled with `color`.
  std::shared_ptr<gfx::Image> imageWithColor(const gfx::Color& color);

  // The image file behind an id, "" for an id outside the table.
  static const char* imageFileName(QVImageID imageID);
};

class QVRes {
 public:
  QVRes() = delete;

  // Creates the resource object when none exists yet.
  static void init();
  static std::string getWording(QVWordingID wordingID);
  static gfx::Color getColor(QVColorID colorID);
  static std::shared_ptr<gfx::Image> getImage(QVImageID imageID);

  // The resource object, when it exists (tests).
  static _QVRes* instance();
  // Drops the resource object, so the next call creates a new one (tests).
  static void reset();
};
