// The overlay's tests run on a phone screen (320 x 568 points), set before any window is made.
#include "ui/screen.h"

namespace {
const bool configured = [] {
  ui::DeviceConfig c;
  c.idiom = ui::UserInterfaceIdiom::Phone;
  c.systemVersion = "7.0";
  ui::configureDevice(c);
  return true;
}();
}  // namespace
