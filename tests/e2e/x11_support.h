#pragma once
// A private X server for window tests, and reading the screen back.
#include <cairo.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "subprocess.h"
#include "temp_dir.h"

namespace x11test {

namespace fs = std::filesystem;


// Xvfb on a display number it picks itself: with -displayfd it takes a free one and writes the
// number (on its stdout, here its log) once it accepts connections, so two servers started at
// once (by this test, another test or another checkout's) never end up on one number.
class XServer {
 public:
  explicit XServer(const fs::path& logDir) {
    const fs::path log = logDir / "xvfb.log";
    auto p = std::make_unique<qvtest::ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, log);
    const std::regex number(R"((?:^|\n)([0-9]+)\n)");
    for (int i = 0; i < 600 && p->running(); ++i) {  // up to 30 s on a loaded machine
      std::smatch m;
      const std::string text = fs::exists(log) ? qvtest::readFile(log) : std::string();
      if (std::regex_search(text, m, number)) {
        display_ = ":" + m[1].str();
        proc_ = std::move(p);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~XServer() {
    if (proc_) proc_->stop(5);
  }
  const std::string& display() const { return display_; }

 private:
  std::string display_;
  std::unique_ptr<qvtest::ChildProcess> proc_;
};

struct WindowGeometry {
  int x = -1, y = -1, width = 0, height = 0;
};

// The window named "Quorbel" once it is mapped (within a bound for a program that never maps one,
// long enough for a loaded machine).
inline std::optional<WindowGeometry> findWindow(double timeoutSeconds = 60) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < end) {
    auto r = qvtest::runProcess({"xwininfo", "-name", "Quorbel"}, 10);
    if (r.ok() && r.output.find("IsViewable") != std::string::npos) {
      WindowGeometry g;
      auto grab = [&](const char* label) {
        std::smatch m;
        std::regex re(std::string(label) + R"(:\s+(-?\d+))");
        return std::regex_search(r.output, m, re) ? std::stoi(m[1]) : -1;
      };
      g.x = grab("Absolute upper-left X");
      g.y = grab("Absolute upper-left Y");
      g.width = grab("Width");
      g.height = grab("Height");
      return g;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

struct Shot {
  cairo_surface_t* s = nullptr;
  Shot() = default;
  Shot(const Shot&) = delete;
  // The swap hands the old surface to the temporary, which destroys it; polling loops rely on this
  // to empty the shot before each grab.
  Shot& operator=(Shot&& o) noexcept {
    std::swap(s, o.s);
    return *this;
  }
  ~Shot() {
    if (s) cairo_surface_destroy(s);
  }
  // Needs a loaded surface with four bytes per pixel and a point inside it. The mask drops the top
  // byte, alpha or unused.
  uint32_t rgb(int x, int y) const {
    auto* data = cairo_image_surface_get_data(s);
    return *reinterpret_cast<uint32_t*>(data + y * cairo_image_surface_get_stride(s) + x * 4) & 0xFFFFFF;
  }
};

// Compares channel by channel: 0xF0FAFE and 0xF1F8FE differ by 1, 2 and 0, so they match at a
// tolerance of 2.
inline bool near(uint32_t a, uint32_t b, int tol) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tol) return false;
  return true;
}


// The X root as PNG, read back.
inline bool grabRoot(const fs::path& file, Shot& shot, std::string* output = nullptr) {
  auto r = qvtest::runProcess({"import", "-window", "root", file.string()}, 30);
  if (output) *output = r.output;
  if (!r.ok()) return false;
  // Overwrites the pointer, so the shot must come in empty. On failure cairo returns an error
  // surface rather than null, hence the status check.
  shot.s = cairo_image_surface_create_from_png(file.c_str());
  if (cairo_surface_status(shot.s) != CAIRO_STATUS_SUCCESS) return false;
  cairo_surface_flush(shot.s);
  return true;
}

}  // namespace x11test
