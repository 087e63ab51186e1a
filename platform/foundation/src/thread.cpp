/*
 * Runs bodies on detached threads and counts them, so that a caller can wait until none is left.
 * The count goes up before a thread is created and down once its body and captures are gone.
 */
#include "fnd/thread.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "fnd/log.h"
#include "fnd/runloop.h"

namespace fnd {
namespace {
struct Registry {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
};
Registry& registry() {
  // Not deleted, because detached threads may still use it while the process exits.
  static Registry* r = new Registry;
  return *r;
}
}  // namespace

void startThread(std::string name, std::function<void()> body) {
  auto& r = registry();
  {
    std::lock_guard lock(r.mu);
    ++r.running;
  }
  std::thread([name = std::move(name), body = std::move(body)]() mutable {
    // An exception leaving a thread's function would terminate the process, so it ends here in the
    // log.
    try {
      if (body) body();
    } catch (const std::exception& e) {
      log(format("thread %@ ended by an exception: %@\n", name, e.what()));
    } catch (...) {
      log(format("thread %@ ended by an exception\n", name));
    }
    body = nullptr;  // release captures before counting the thread as ended
    auto& reg = registry();
    {
      std::lock_guard lock(reg.mu);
      --reg.running;
    }
    reg.cv.notify_all();
  }).detach();
}

int runningThreads() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  return r.running;
}

bool waitForThreads(double timeoutSeconds, bool pumpMain) {
  auto& r = registry();
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  bool onMain = RunLoop::main().isMainThread();
  while (true) {
    {
      std::unique_lock lock(r.mu);
      if (r.running == 0) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      // Waits in short slices, so that the main loop can be drained in between: a thread may need
      // a block run there before it can finish.
      r.cv.wait_for(lock, std::chrono::milliseconds(5));
      if (r.running == 0) return true;
    }
    if (pumpMain && onMain) RunLoop::main().drain();
  }
}

}  // namespace fnd
