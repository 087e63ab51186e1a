#pragma once
// The SDL window thread.
//
// One thread of the backend owns everything SDL: it initialises the video subsystem, creates the
// window, pumps the window system's events and presents frames. SDL wants its video and event
// calls on the thread that initialised video, and this thread never blocks on the program, so
// the window keeps being painted (the last frame) and keeps answering the window system while
// the program's main thread is busy, e.g. in a synchronous request.
//
// The program's main thread repaints what changed in its kept frame buffer and hands over only
// those rectangles with update() (or a whole picture with present()); the window thread keeps
// its own copy of the picture, so it can repaint the window from it at any time, and uploads
// only the rectangles that changed to the window; input is handed the other way through the callbacks, which run on the SDL thread
// and post to the main run loop. So input that arrives while the main thread is blocked waits
// in the main queue, in order, and nothing of the program runs on the SDL thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace backend::sdl {

// Pixels in cairo's ARGB32 layout (native-endian 32-bit words, premultiplied).
struct Frame {
  int width = 0, height = 0, stride = 0;  // stride in bytes
  std::vector<unsigned char> pixels;
};

struct FrameRect {
  int x = 0, y = 0, width = 0, height = 0;
};

enum class PointerPhase { Down, Move, Up };
enum class EditKey { Return, Backspace, Delete, Tab, Escape, Left, Right, Up, Down, Home, End, Copy, Cut, Paste };

struct WindowCallbacks {
  // Window pixel coordinates; called on the SDL thread.
  std::function<void(PointerPhase, double x, double y)> pointer;
  // The wheel or the touchpad turned at (x, y) by (dx, dy) notches, positive towards the
  // content's end (down, right), fractions as precise devices report them.
  std::function<void(double x, double y, double dx, double dy)> wheel;
  std::function<void(const std::string& utf8)> text;
  std::function<void(EditKey)> key;
  std::function<void()> quit;  // the window was closed
};

class WindowThread {
 public:
  WindowThread() = default;
  ~WindowThread();
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  // Starts the thread and waits until the window exists (or failed: false, error set).
  bool start(const std::string& title, int pixelWidth, int pixelHeight, WindowCallbacks callbacks, std::string* error);
  // Ends the thread and closes the window.
  void stop();

  // Hands a whole picture to the window (from any thread); the newest picture wins.
  void present(std::shared_ptr<const Frame> frame);
  // Copies the rectangles `rects` of the picture at `pixels` (width x height, `stride` bytes a
  // row, in Frame's layout) into the window's picture and shows them; the rest of the window
  // keeps what it showed. A picture of another size replaces the whole one.
  void update(const unsigned char* pixels, int width, int height, int stride, const std::vector<FrameRect>& rects);
  // A frame to show only when no other frame arrives within `afterSeconds`: the screen as it will
  // look once the running animations have ended, for a main thread that is about to block.
  void presentIfIdle(std::shared_ptr<const Frame> frame, double afterSeconds);
  // Frames shown so far, and the pixels uploaded to the window for them (tests).
  uint64_t framesPresented() const;
  uint64_t pixelsUploaded() const;

  // The window system's clipboard, asked on the SDL thread (waits at most a second).
  std::optional<std::string> clipboardText();
  void setClipboardText(const std::string& text);
  // Brings the window to the front of the desktop (from any thread).
  void raise();

 private:
  void threadMain(std::string title, int w, int h);
  void wake();
  // Uploads `rects` of `f` to the window (all of it when empty); called with mu_ held.
  void show(const Frame& f, const std::vector<FrameRect>& rects);
  void runRequests();

  WindowCallbacks cb_;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false, failed_ = false, quit_ = false;
  std::string error_;
  Frame picture_;                      // what the window shows, as the main thread painted it
  std::vector<FrameRect> changed_;     // parts of picture_ not yet shown
  bool changedAll_ = false;
  std::shared_ptr<const Frame> idle_, idleShown_;  // idleShown_: the window shows it instead
  std::chrono::steady_clock::time_point idleDeadline_{};
  uint64_t presented_ = 0, uploaded_ = 0;
  uint32_t wakeEvent_ = 0;
  std::deque<std::function<void()>> requests_;  // run on the SDL thread
  void* window_ = nullptr;                      // SDL_Window*
  bool buttonDown_ = false;
};

}  // namespace backend::sdl
