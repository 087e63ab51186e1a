#pragma once
// The emulated device: its screen and its identity, chosen on the command line
// (--device phone|pad, --system-version X) and handed to ui::configureDevice by the backends.
#include <string>

#include "gfx/geometry.h"

namespace ui {

enum class UserInterfaceIdiom { Phone, Pad };

struct DeviceConfig {
  UserInterfaceIdiom idiom = UserInterfaceIdiom::Pad;
  std::string systemVersion = "7.0";
  std::string name;   // empty: "Quorbel Tablet" / "Quorbel Phone"
  double scale = 1.0; // pixels per point of the screen
};

// Sets the device and the main screen (tablet 1024 x 768, phone 320 x 568 points).
// Call before the first window is made.
void configureDevice(const DeviceConfig& config);
const DeviceConfig& deviceConfig();

class Screen {
 public:
  static Screen& main();
  gfx::Rect bounds() const { return bounds_; }
  gfx::Rect applicationFrame() const;  // the bounds below the status bar
  double scale() const { return scale_; }

 private:
  friend void configureDevice(const DeviceConfig&);
  gfx::Rect bounds_{0, 0, 1024, 768};
  double scale_ = 1.0;
};

class Device {
 public:
  static Device& current();
  UserInterfaceIdiom userInterfaceIdiom() const;
  const std::string& systemVersion() const;
  std::string systemName() const { return "Quorbel OS"; }
  std::string name() const;
  std::string model() const;  // "Tablet" or "Phone"
  bool isPhone() const { return userInterfaceIdiom() == UserInterfaceIdiom::Phone; }
};

}  // namespace ui
