#include "fnd/clock.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "fnd/runloop.h"

namespace fnd {

double RealClock::now() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void RealClock::sleepFor(double seconds) {
  if (seconds > 0 && std::isfinite(seconds)) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double VirtualClock::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

void VirtualClock::sleepFor(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  if (RunLoop::main().isMainThread()) {
    advance(seconds);
    return;
  }
  std::unique_lock lock(mu_);
  double until = now_ + seconds;
  cv_.wait(lock, [&] { return now_ >= until; });
}

void VirtualClock::advance(double seconds) {
  {
    std::lock_guard lock(mu_);
    if (seconds > 0) now_ += seconds;
  }
  cv_.notify_all();
}

void VirtualClock::set(double t) {
  {
    std::lock_guard lock(mu_);
    if (t > now_) now_ = t;
  }
  cv_.notify_all();
}

namespace {
std::mutex& clockMu() {
  static std::mutex m;
  return m;
}
std::shared_ptr<Clock>& clockSlot() {
  static std::shared_ptr<Clock> c = std::make_shared<RealClock>();
  return c;
}
}  // namespace

Clock& clock() { return *sharedClock(); }

std::shared_ptr<Clock> sharedClock() {
  std::lock_guard lock(clockMu());
  return clockSlot();
}

void setClock(std::shared_ptr<Clock> c) {
  std::lock_guard lock(clockMu());
  clockSlot() = c ? std::move(c) : std::make_shared<RealClock>();
}

double wallTime() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace fnd
