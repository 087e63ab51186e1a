#pragma once
// The main run loop: timers, the main queue and the hooks the window backends use to redraw.
//
// Order rules: blocks posted on the main queue (from any thread) run on the main thread in
// post order when the loop next turns, and always later than the post, even a post from the
// main thread. A repeating timer first fires one interval after it is scheduled.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace fnd {

class RunLoop;

class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Callback = std::function<void(Timer&)>;

  // Schedules on the main run loop. The loop keeps a repeating timer alive until invalidated,
  // a one-shot timer until it has fired.
  static std::shared_ptr<Timer> schedule(double interval, bool repeats, Callback cb);

  void invalidate();
  bool isValid() const { return valid_; }
  bool repeats() const { return repeats_; }
  double interval() const { return interval_; }
  double fireTime() const { return fireTime_; }
  // Fires now, outside the schedule (a one-shot timer is then invalid).
  void fire();

 private:
  friend class RunLoop;
  Timer(double interval, bool repeats, Callback cb) : interval_(interval), repeats_(repeats), cb_(std::move(cb)) {}
  double interval_;
  bool repeats_;
  Callback cb_;
  double fireTime_ = 0;
  bool valid_ = true;
  uint64_t seq_ = 0;
};

class RunLoop {
 public:
  static RunLoop& main();

  // Main queue: thread-safe.
  void post(std::function<void()> block);

  // One turn: runs the blocks queued before this turn began, then every timer that is due by the
  // clock, then the after-turn hooks. Returns true when a block or timer ran.
  bool runOnce();
  // Turns until no queued block and no due timer is left (does not advance a virtual clock).
  void drain();
  // Runs for `seconds` of clock time. With a virtual clock the time is advanced timer by timer,
  // so each timer fires at its own time in order; with the real clock the thread waits between turns.
  void runFor(double seconds);
  // Turns until `done()` holds or `timeoutSeconds` of clock time have passed; returns done().
  bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
  // Runs until stop() (the application loop of the headless backend on the real clock).
  void run();
  void stop();

  // Seconds until the next timer is due (a large number when none); 0 when blocks are queued.
  double timeUntilNextEvent() const;
  bool hasQueuedBlocks() const;
  size_t timerCount() const;

  // Called from post() on any thread, so a backend blocked in its own event wait can wake.
  void setWakeup(std::function<void()> wake);
  // Called at the end of every turn (the backends redraw here).
  void setAfterTurn(std::function<void()> hook);
  // Called instead of a plain wait while the loop waits for the next event on the real clock.
  // (The SDL backend waits on its event queue.) Receives the longest wait in seconds.
  void setWaiter(std::function<void(double)> waiter);

  bool isMainThread() const;
  // Makes the calling thread the main thread (tests that run the loop on their own thread).
  void adoptCurrentThread();

  // Drops every timer and queued block (between tests).
  void reset();

 private:
  friend class Timer;
  RunLoop();
  void addTimer(const std::shared_ptr<Timer>& t);
  void removeTimer(Timer* t);
  bool fireDueTimers(double now);
  double nextFireTime() const;

  mutable std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::shared_ptr<Timer>> timers_;
  uint64_t nextSeq_ = 1;
  std::function<void()> wake_;
  std::function<void()> afterTurn_;
  std::function<void(double)> waiter_;
  std::condition_variable_any cv_;
  bool stop_ = false;
  std::thread::id mainThread_;
};

// The main queue's post.
inline void dispatchMain(std::function<void()> block) { RunLoop::main().post(std::move(block)); }

}  // namespace fnd
