#include "sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>

namespace backend::sdl {

WindowThread::~WindowThread() { stop(); }

bool WindowThread::start(const std::string& title, int w, int h, WindowCallbacks callbacks, std::string* error) {
  // Stored before the thread exists, so the SDL thread can read cb_ without the lock.
  cb_ = std::move(callbacks);
  thread_ = std::thread([this, title, w, h] { threadMain(title, w, h); });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return started_ || failed_; });
  if (failed_) {
    if (error) *error = error_;
    lock.unlock();
    // Joining here leaves thread_ not joinable, so the later stop() from the destructor skips its
    // own join.
    thread_.join();
    return false;
  }
  return true;
}

// quit_ is set before the wake-up, so the pass that the event triggers sees it. Must not be called
// from a callback: those run on the SDL thread, which would then join itself.
void WindowThread::stop() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
}

// The event carries no data; it only shortens the wait. Without it the loop still finds new state
// at its next time-out, so work stored before the window exists needs no event.
void WindowThread::wake() {
  uint32_t type;
  {
    std::lock_guard lock(mu_);
    type = wakeEvent_;
    if (!started_ || type == 0) return;
  }
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);  // thread-safe
}

void WindowThread::present(std::shared_ptr<const Frame> frame) {
  if (!frame) return;
  update(frame->pixels.data(), frame->width, frame->height, frame->stride, {{0, 0, frame->width, frame->height}});
}

void WindowThread::update(const unsigned char* pixels, int width, int height, int stride,
                          const std::vector<FrameRect>& rects) {
  if (!pixels || width <= 0 || height <= 0 || rects.empty()) return;
  {
    std::lock_guard lock(mu_);
    Frame& p = picture_;
    std::vector<FrameRect> copy = rects;
    if (p.width != width || p.height != height) {
      p.width = width;
      p.height = height;
      p.stride = width * 4;
      p.pixels.assign(static_cast<size_t>(p.stride) * height, 0);
      copy = {{0, 0, width, height}};
      changedAll_ = true;
    }
    for (const FrameRect& r0 : copy) {
      int x0 = std::max(0, r0.x), y0 = std::max(0, r0.y);
      int x1 = std::min(width, r0.x + r0.width), y1 = std::min(height, r0.y + r0.height);
      if (x1 <= x0 || y1 <= y0) continue;
      for (int y = y0; y < y1; ++y)
        std::memcpy(&p.pixels[static_cast<size_t>(y) * p.stride + x0 * 4], pixels + static_cast<size_t>(y) * stride + x0 * 4,
                    static_cast<size_t>(x1 - x0) * 4);
      changed_.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    idle_.reset();
  }
  wake();
}

// Sends no wake-up: the loop notices idle_ when its current wait ends, within about 100 ms, and
// then checks every 10 ms. With 0.3 seconds the frame appears roughly 300 to 310 ms from now.
void WindowThread::presentIfIdle(std::shared_ptr<const Frame> frame, double afterSeconds) {
  std::lock_guard lock(mu_);
  idle_ = std::move(frame);
  idleDeadline_ = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(afterSeconds));
}

uint64_t WindowThread::framesPresented() const {
  std::lock_guard lock(mu_);
  return presented_;
}

uint64_t WindowThread::pixelsUploaded() const {
  std::lock_guard lock(mu_);
  return uploaded_;
}

std::optional<std::string> WindowThread::clipboardText() {
  // Shared because std::function needs a copyable closure, and because the closure may run after
  // this call has timed out and returned.
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = promise->get_future();
  {
    std::lock_guard lock(mu_);
    if (!started_ || quit_) return std::nullopt;
    requests_.push_back([promise] {
      std::optional<std::string> out;
      if (SDL_HasClipboardText()) {
        char* t = SDL_GetClipboardText();
        if (t) {
          out = std::string(t);
          SDL_free(t);
        }
      }
      promise->set_value(std::move(out));
    });
  }
  wake();
  // Nothing is returned alike for no text, a stopping window and a time-out. Called on the SDL
  // thread, this would wait the full second for itself.
  if (future.wait_for(std::chrono::seconds(1)) != std::future_status::ready) return std::nullopt;
  return future.get();
}

void WindowThread::setClipboardText(const std::string& text) {
  {
    std::lock_guard lock(mu_);
    if (!started_ || quit_) return;
    requests_.push_back([text] { SDL_SetClipboardText(text.c_str()); });
  }
  wake();
}

void WindowThread::raise() {
  {
    std::lock_guard lock(mu_);
    if (!started_ || quit_) return;
    requests_.push_back([this] {
      if (auto* win = static_cast<SDL_Window*>(window_)) {
        SDL_RestoreWindow(win);
        SDL_RaiseWindow(win);
      }
    });
  }
  wake();
}

// The queue is swapped out so that closures run in order without the lock; those added meanwhile
// wait for the next call.
void WindowThread::runRequests() {
  std::deque<std::function<void()>> todo;
  {
    std::lock_guard lock(mu_);
    todo.swap(requests_);
  }
  for (auto& r : todo) r();
}

void WindowThread::show(const Frame& f, const std::vector<FrameRect>& rects) {
  auto* win = static_cast<SDL_Window*>(window_);
  if (f.width <= 0 || f.height <= 0) return;
  SDL_Surface* target = SDL_GetWindowSurface(win);
  if (!target) return;
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(f.pixels.data()), f.width, f.height, 32,
                                                        f.stride, SDL_PIXELFORMAT_ARGB8888);
  if (!src) return;
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  if (target->w != f.width || target->h != f.height) {
    SDL_BlitScaled(src, nullptr, target, nullptr);  // the window manager chose another size
    SDL_UpdateWindowSurface(win);
    uploaded_ += static_cast<uint64_t>(target->w) * target->h;
  } else {
    // A window surface of 32-bit pixels laid out as the frame's (the top byte, alpha or unused,
    // is never shown: frames are opaque): the rows are copied as they are, faster than a blit.
    const uint32_t fmt = target->format->format;
    const bool plain = (fmt == SDL_PIXELFORMAT_ARGB8888 || fmt == SDL_PIXELFORMAT_RGB888) && !SDL_MUSTLOCK(target);
    const SDL_Rect whole{0, 0, f.width, f.height};
    std::vector<SDL_Rect> sr;
    sr.reserve(rects.size());
    for (const FrameRect& r : rects.empty() ? std::vector<FrameRect>{{0, 0, f.width, f.height}} : rects) {
      SDL_Rect a{r.x, r.y, r.width, r.height};
      SDL_Rect b = a;
      if (!plain) {
        SDL_BlitSurface(src, &a, target, &b);
      } else if (SDL_IntersectRect(&whole, &a, &b)) {
        auto* to = static_cast<unsigned char*>(target->pixels);
        for (int y = b.y; y < b.y + b.h; ++y)
          std::memcpy(to + static_cast<size_t>(y) * target->pitch + static_cast<size_t>(b.x) * 4,
                      f.pixels.data() + static_cast<size_t>(y) * f.stride + static_cast<size_t>(b.x) * 4,
                      static_cast<size_t>(b.w) * 4);
      }
      sr.push_back(a);
      uploaded_ += static_cast<uint64_t>(r.width) * r.height;
    }
    if (rects.empty()) SDL_UpdateWindowSurface(win);
    else SDL_UpdateWindowSurfaceRects(win, sr.data(), static_cast<int>(sr.size()));
  }
  SDL_FreeSurface(src);
}

void WindowThread::threadMain(std::string title, int w, int h) {
  auto fail = [&](const std::string& what) {
    std::lock_guard lock(mu_);
    failed_ = true;
    error_ = what + ": " + SDL_GetError();
    cv_.notify_all();
  };
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the program handles SIGINT and SIGTERM itself
  // Frames are drawn by cairo in memory: the plain X11 framebuffer shows them without loading GL.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail("cannot start SDL video");
  SDL_Window* win = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_SHOWN);
  if (!win) {
    fail("cannot create the window");
    SDL_Quit();
    return;
  }
  window_ = win;
  uint32_t wakeType = SDL_RegisterEvents(1);
  SDL_StartTextInput();
  {
    std::lock_guard lock(mu_);
    wakeEvent_ = wakeType == static_cast<uint32_t>(-1) ? static_cast<uint32_t>(SDL_USEREVENT) : wakeType;
    started_ = true;
  }
  cv_.notify_all();

  auto handle = [&](const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        if (cb_.quit) cb_.quit();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_RESTORED) {
          std::lock_guard lock(mu_);
          show(idleShown_ ? *idleShown_ : picture_, {});
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT && !buttonDown_) {
          buttonDown_ = true;
          SDL_CaptureMouse(SDL_TRUE);
          if (cb_.pointer) cb_.pointer(PointerPhase::Down, e.button.x, e.button.y);
        }
        break;
      case SDL_MOUSEMOTION:
        if (buttonDown_ && cb_.pointer) cb_.pointer(PointerPhase::Move, e.motion.x, e.motion.y);
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT && buttonDown_) {
          buttonDown_ = false;
          SDL_CaptureMouse(SDL_FALSE);
          if (cb_.pointer) cb_.pointer(PointerPhase::Up, e.button.x, e.button.y);
        }
        break;
      case SDL_MOUSEWHEEL: {
        if (!cb_.wheel || e.wheel.which == SDL_TOUCH_MOUSEID) break;
        // SDL counts up and right positive; a flipped (natural) device sends the opposite.
        double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        double dx = (e.wheel.preciseX != 0 ? e.wheel.preciseX : e.wheel.x) * flip;
        double dy = -(e.wheel.preciseY != 0 ? e.wheel.preciseY : e.wheel.y) * flip;
#if SDL_VERSION_ATLEAST(2, 26, 0)
        double x = e.wheel.mouseX, y = e.wheel.mouseY;
#else
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        double x = mx, y = my;
#endif
        if (dx != 0 || dy != 0) cb_.wheel(x, y, dx, dy);
        break;
      }
      case SDL_TEXTINPUT:
        if (cb_.text) cb_.text(e.text.text);
        break;
      case SDL_KEYDOWN: {
        if (!cb_.key) break;
        SDL_Keycode k = e.key.keysym.sym;
        bool ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
        switch (k) {
          case SDLK_RETURN: case SDLK_KP_ENTER: cb_.key(EditKey::Return); break;
          case SDLK_BACKSPACE: cb_.key(EditKey::Backspace); break;
          case SDLK_DELETE: cb_.key(EditKey::Delete); break;
          case SDLK_TAB: cb_.key(EditKey::Tab); break;
          case SDLK_ESCAPE: cb_.key(EditKey::Escape); break;
          case SDLK_LEFT: cb_.key(EditKey::Left); break;
          case SDLK_RIGHT: cb_.key(EditKey::Right); break;
          case SDLK_UP: cb_.key(EditKey::Up); break;
          case SDLK_DOWN: cb_.key(EditKey::Down); break;
          case SDLK_HOME: cb_.key(EditKey::Home); break;
          case SDLK_END: cb_.key(EditKey::End); break;
          case SDLK_c: if (ctrl) cb_.key(EditKey::Copy); break;
          case SDLK_x: if (ctrl) cb_.key(EditKey::Cut); break;
          case SDLK_v: if (ctrl) cb_.key(EditKey::Paste); break;
          default: break;
        }
        break;
      }
      default:
        break;
    }
  };

  while (true) {
    SDL_Event e;
    int waitMs = 100;
    {
      std::lock_guard lock(mu_);
      if (idle_) waitMs = 10;
    }
    if (SDL_WaitEventTimeout(&e, waitMs)) {
      handle(e);
      while (SDL_PollEvent(&e)) handle(e);
    }
    runRequests();
    {
      std::lock_guard lock(mu_);
      if (quit_) break;
      if (changedAll_ || !changed_.empty()) {
        // After the idle picture, the window differs from picture_ everywhere.
        bool all = changedAll_ || idleShown_;
        show(picture_, all ? std::vector<FrameRect>{} : changed_);
        changed_.clear();
        changedAll_ = false;
        idleShown_.reset();
        ++presented_;
      } else if (idle_ && std::chrono::steady_clock::now() >= idleDeadline_) {
        idleShown_ = std::move(idle_);
        idle_.reset();
        show(*idleShown_, {});
        ++presented_;
      }
    }
  }
  {
    std::lock_guard lock(mu_);
    started_ = false;
  }
  runRequests();  // answer waiting clipboard requests (they may find no text)
  SDL_DestroyWindow(win);
  window_ = nullptr;
  SDL_Quit();
}

}  // namespace backend::sdl
