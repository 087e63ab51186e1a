/*
 * Turns numeric ids into colours, images and captions through fixed switch tables. The static
 * QVRes calls create one shared _QVRes on first use and forward to it. The tables are code and
 * need no loading, so dropping the object loses nothing and the next lookup makes a new one.
 */
#include "QVRes.h"

#include "QVUtility.h"
#include "gfx/context.h"

namespace {

// The process-wide slot. Every caller is on the main thread.
std::unique_ptr<_QVRes>& slot() {
  static std::unique_ptr<_QVRes> res;
  return res;
}

// A pattern colour tiled from a named image. Without the image the plain colour closest to the
// tile's look stands in, so a missing file never leaves a black band.
gfx::Color patternColor(const char* file, const gfx::Color& fallback) {
  return gfx::Color::pattern(gfx::Image::named(file), fallback);
}

}  // namespace

void _QVRes::initResource() {}

gfx::Color _QVRes::getColor(QVColorID colorID) {
  switch (colorID) {
    case 32:  // the common background
      // Divided in double precision here, while the QVUtility helpers narrow each component to
      // float first. The fallback of id 34 starts from the same 240, 250, 254 but can differ in
      // the last digits.
      return gfx::Color(240 / 255.0, 250 / 255.0, 254 / 255.0, 1.0);
    case 33:
      return patternColor("cellbk_highlight.bmp", QVUtility::colorWithRed(214, 235, 250));
    case 34:
      return patternColor("rightbarbk.bmp", QVUtility::colorWithRed(240, 250, 254));
    case 51:
      return QVUtility::colorWithGray(88);
    case 52:
      return QVUtility::colorWithRed(0, 0, 255);
    case 53:
      return gfx::Color::white();
    default:
      return gfx::Color::black();
  }
}

const char* _QVRes::imageFileName(QVImageID imageID) {
  // Ids 11 to 17 are the selected forms of 1 to 7, ten higher: 3 gives ios7_download.png and 13
  // gives ios7_download_selected.png. Id 24 reuses the file of id 2, and 29 has no entry.
  switch (imageID) {
    case 1: return "ios7_star.png";
    case 2: return "ios7_pause.png";
    case 3: return "ios7_download.png";
    case 4: return "ios7_finished.png";
    case 5: return "ios7_upload.png";
    case 6: return "ios7_verifying.png";
    case 7: return "ios7_waiting.png";
    case 11: return "ios7_star_selected.png";
    case 12: return "ios7_pause_selected.png";
    case 13: return "ios7_download_selected.png";
    case 14: return "ios7_finished_selected.png";
    case 15: return "ios7_upload_selected.png";
    case 16: return "ios7_verifying_selected.png";
    case 17: return "ios7_waiting_selected.png";
    case 21: return "ios7_setting.png";
    case 22: return "ios7_refresh.png";
    case 23: return "ios7_start.png";
    case 24: return "ios7_pause.png";
    case 25: return "startall.png";
    case 26: return "stopall.png";
    case 27: return "ios7_delete.png";
    case 28: return "ios7_confirmdelete.png";
    case 30: return "ios7_add.png";
    case 31: return "ios7_down.png";
    default: return "";
  }
}

std::shared_ptr<gfx::Image> _QVRes::getImage(QVImageID imageID) {
  const char* file = imageFileName(imageID);
  if (*file) return gfx::Image::named(file);
  return imageWithColor(QVUtility::colorWithGray(250));
}

std::string _QVRes::getWording(QVWordingID wordingID) {
  // Ids 1 to 7 run in step with images 1 to 7: 5 is "Seeding" here and the upload icon there.
  switch (wordingID) {
    case 1: return "All";
    case 2: return "Paused";
    case 3: return "Downloading";
    case 4: return "Finished";
    case 5: return "Seeding";
    case 6: return "Verifying";
    case 7: return "Waiting";
    case 101: return "IP address/port";
    case 102: return "Torrent count";
    case 103: return "Active torrent count";
    case 104: return "Paused torrent count";
    case 105: return "Daemon verion";
    case 106: return "RPC version";
    case 107: return "Uploaded bytes";
    case 108: return "Downloaded bytes";
    case 109: return "Added files";
    case 110: return "Session count";
    case 111: return "Active time";
    default: return "";
  }
}

std::shared_ptr<gfx::Image> _QVRes::imageWithColor(const gfx::Color& color) {
  gfx::ImageContext image(gfx::Size(1, 1), false, 1.0);
  image.context().setFillColor(color);
  image.context().fillRect(gfx::Rect(0, 0, 1, 1));
  return image.makeImage();
}

void QVRes::init() {
  auto& res = slot();
  if (res) return;
  res = std::make_unique<_QVRes>();
  res->initResource();
}

std::string QVRes::getWording(QVWordingID wordingID) {
  // Runs before the lookup so that the slot is filled when it is dereferenced, also after reset().
  init();
  return slot()->getWording(wordingID);
}

gfx::Color QVRes::getColor(QVColorID colorID) {
  init();
  return slot()->getColor(colorID);
}

std::shared_ptr<gfx::Image> QVRes::getImage(QVImageID imageID) {
  init();
  return slot()->getImage(imageID);
}

// Does not create: null until init() or a lookup has run, and again after reset(), which also ends
// the life of a pointer handed out earlier.
_QVRes* QVRes::instance() { return slot().get(); }

void QVRes::reset() { slot().reset(); }
