#pragma once
// The run loop's clock. The window backend uses real time; tests use a virtual clock they advance.
#include <condition_variable>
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
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(double start = 1000.0) : now_(start) {}
  double now() const override;
  void sleepFor(double seconds) override;
  bool isVirtual() const override { return true; }
  void advance(double seconds);
  void set(double t);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  double now_;
};

// The process clock (a RealClock unless replaced).
Clock& clock();
std::shared_ptr<Clock> sharedClock();
void setClock(std::shared_ptr<Clock> c);

// The current wall-clock time in seconds since 1970-01-01 00:00:00 UTC.
double wallTime();

}  // namespace fnd
