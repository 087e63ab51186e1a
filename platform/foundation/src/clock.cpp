/*
 * Supplies the time in seconds, from a steady real clock or from a virtual one that moves only
 * when told to. Virtual sleepers on other threads wait on one condition variable, which each
 * change of the time notifies. A thread holding a Pace publishes how far it has got, and
 * advancePaced stops at the earliest such point. A mutex-guarded slot holds the clock in use.
 */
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
  // Written as a negation so that NaN returns here too.
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  // The main thread moves the time on itself instead of waiting for another thread to do so.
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
double realSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

std::unique_ptr<VirtualClock::Pace> VirtualClock::pace() {
  std::lock_guard lock(mu_);
  uint64_t id = nextPace_++;
  paces_[id] = Mark{now_, realSeconds()};
  return std::unique_ptr<Pace>(new Pace(shared_from_this(), id));
}

VirtualClock::Pace::~Pace() {
  {
    std::lock_guard lock(clock_->mu_);
    clock_->paces_.erase(id_);
  }
  clock_->cv_.notify_all();
}

bool VirtualClock::Pace::sleepUntil(double until, const std::function<bool()>& interrupted) {
  VirtualClock& c = *clock_;
  std::unique_lock lock(c.mu_);
  // Published before waiting, so that advancePaced may move the time up to this point but not past
  // it.
  c.paces_[id_] = Mark{std::max(until, c.now_), realSeconds()};
  c.cv_.notify_all();
  while (c.now_ < until) {
    // The callback runs unlocked, so it may read this clock; the loop then tests now_ afresh.
    lock.unlock();
    bool stop = interrupted && interrupted();
    lock.lock();
    if (stop) {
      c.paces_[id_] = Mark{c.now_, realSeconds()};
      return false;
    }
    // The short real-time limit lets an interruption be noticed even while the virtual time stands
    // still.
    c.cv_.wait_for(lock, std::chrono::milliseconds(2));
  }
  c.paces_[id_] = Mark{c.now_, realSeconds()};
  return true;
}

double VirtualClock::advancePaced(double seconds) {
  double t;
  {
    std::lock_guard lock(mu_);
    t = now_ + std::max(0.0, seconds);
    const double real = realSeconds();
    // From 10 with seconds = 1, marks at 10.4 and 12 give 10.4; a mark at 10 set within the last
    // two real seconds holds the time at 10.
    for (const auto& [id, m] : paces_) {
      if (m.at > now_) t = std::min(t, m.at);     // asleep until then
      else if (real - m.since <= 2.0) t = now_;   // working at this point
    }
    if (t > now_) {
      now_ = t;
      // A sleeper's wake-up point reached now: it has two seconds from here to act.
      for (auto& [id, m] : paces_)
        if (m.at == now_) m.since = real;
    }
    t = now_;
  }
  cv_.notify_all();
  return t;
}

std::unique_ptr<VirtualClock::Pace> paceOn(const std::shared_ptr<Clock>& clock) {
  auto vc = std::dynamic_pointer_cast<VirtualClock>(clock);
  if (!vc) return nullptr;
  return vc->pace();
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

std::shared_ptr<Clock> clock() {
  std::lock_guard lock(clockMu());
  return clockSlot();
}

void setClock(std::shared_ptr<Clock> c) {
  std::lock_guard lock(clockMu());
  // Null puts a new real clock in the slot, so clock() never returns null.
  clockSlot() = c ? std::move(c) : std::make_shared<RealClock>();
}

double wallTime() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace fnd
