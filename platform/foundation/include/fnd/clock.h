#pragma once
// The run loop's clock. The window backend uses real time; tests use a virtual clock they advance.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace fnd {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a monotonic scale.
  virtual double now() const = 0;
  // Blocks the calling thread for `seconds` of this clock's time.
  virtual void sleepFor(double seconds) = 0;
  virtual bool isVirtual() const { return false; }
};

class RealClock final : public Clock {
 public:
  double now() const override;
  void sleepFor(double seconds) override;
};

// Time moves only when advanced. A sleep on the main thread moves the time itself (the main
// thread is the one that would advance it); a sleep on another thread waits until the main
// thread has advanced the clock past its end.
//
// Paced threads: a thread that acts at points of virtual time (the request countdown) holds a
// Pace. While the thread works, its pace holds the time where it is; while it sleeps in
// Pace::sleepUntil, the pace holds the time at the wake-up point. advancePaced (the main
// thread's modal wait) never moves the time past a pace, so such a thread sees every second it
// sleeps for, however slowly it is scheduled. advance() and set() ignore paces.
class VirtualClock final : public Clock, public std::enable_shared_from_this<VirtualClock> {
 public:
  explicit VirtualClock(double start = 1000.0) : now_(start) {}
  double now() const override;
  void sleepFor(double seconds) override;
  bool isVirtual() const override { return true; }
  void advance(double seconds);
  void set(double t);

  class Pace {
   public:
    ~Pace();
    Pace(const Pace&) = delete;
    Pace& operator=(const Pace&) = delete;
    // Sleeps until the time reaches `until` (true) or `interrupted()` holds (false; checked
    // every 2 ms of real time). On return the pace holds the time where it is.
    bool sleepUntil(double until, const std::function<bool()>& interrupted);

   private:
    friend class VirtualClock;
    Pace(std::shared_ptr<VirtualClock> c, uint64_t id) : clock_(std::move(c)), id_(id) {}
    std::shared_ptr<VirtualClock> clock_;
    uint64_t id_;
  };
  // A pace that holds the time at now until its thread sleeps or the pace is dropped. The clock
  // must be owned by a shared_ptr.
  std::unique_ptr<Pace> pace();
  // Moves the time on by `seconds`, but not past any pace (a pace that has held the same point
  // for more than two seconds of real time no longer counts, so a stuck thread cannot stop
  // time). Returns the new time.
  double advancePaced(double seconds);

 private:
  struct Mark {
    double at = 0;
    double since = 0;  // real time the mark was set
  };
  mutable std::mutex mu_;
  std::condition_variable cv_;
  double now_;
  std::map<uint64_t, Mark> paces_;
  uint64_t nextPace_ = 1;
};

// A pace on the process clock when it is virtual; none on a real clock.
std::unique_ptr<VirtualClock::Pace> paceOn(const std::shared_ptr<Clock>& clock);

// The process clock (a RealClock unless replaced). The caller holds it for as long as it uses it:
// setClock on another thread (a test) replaces it meanwhile without freeing it under the caller.
std::shared_ptr<Clock> clock();
void setClock(std::shared_ptr<Clock> c);

// The current wall-clock time in seconds since 1970-01-01 00:00:00 UTC.
double wallTime();

}  // namespace fnd
