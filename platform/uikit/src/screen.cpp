/*
 * Keeps the device configuration and derives the screen's size and scale from it. configureDevice
 * updates both together, while the Device methods read the configuration on each call and so
 * follow a later change.
 */
#include "ui/screen.h"

#include "gfx/image.h"
#include "ui/application.h"

namespace ui {

namespace {
DeviceConfig& config() {
  static DeviceConfig c;
  return c;
}
}  // namespace

void configureDevice(const DeviceConfig& c) {
  config() = c;
  Screen& s = Screen::main();
  s.bounds_ = c.idiom == UserInterfaceIdiom::Phone ? gfx::Rect(0, 0, 320, 568) : gfx::Rect(0, 0, 1024, 768);
  // A scale of zero or less counts as 1.
  s.scale_ = c.scale > 0 ? c.scale : 1.0;
  // Named images come at the screen's scale (their 2x forms on a 2x screen).
  gfx::Image::setNamedScale(s.scale_);
}

const DeviceConfig& deviceConfig() { return config(); }

Screen& Screen::main() {
  static Screen* s = new Screen();
  return *s;
}

// Leaves out the top 20 points: 320 by 568 gives y = 20 and a height of 548.
gfx::Rect Screen::applicationFrame() const {
  gfx::Rect b = bounds_;
  b.origin.y += 20;
  b.size.height -= 20;
  return b;
}

Device& Device::current() {
  static Device d;
  return d;
}

UserInterfaceIdiom Device::userInterfaceIdiom() const { return config().idiom; }
const std::string& Device::systemVersion() const { return config().systemVersion; }
std::string Device::name() const {
  if (!config().name.empty()) return config().name;
  return isPhone() ? "Quorbel Phone" : "Quorbel Tablet";
}
std::string Device::model() const { return isPhone() ? "Phone" : "Tablet"; }

}  // namespace ui
