#pragma once
// The main run loop: timers, the main queue and the hooks the window backends use to redraw.
//
// Order rules: blocks posted on the main queue (from any thread) run on the main thread in
// post order when the loop next turns, and always later than the post, even a post from the
// main thread. A repeating timer first fires one interval after it is scheduled. Blocks that a
// turn's handlers queue run, and are drawn (the after-turn hook), before the next due timer
// fires; a repeating timer that is overdue fires once, not once for each interval it missed.
//
// Modal waits: runModalUntil() keeps the main thread busy while it waits for work done on
// another thread (a blocking request). About every frame it runs only the blocks posted with
// postModal() and the timers marked runsInModalWait(), then the after-turn hook; every other
// block and timer stays queued, in order, for the loop's next turn after the wait. Nothing
// therefore re-enters the code that waits. stop() (a quit) ends a modal wait at once: the code
// that waits finds its work not done and gives it up.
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
  // Also fires while the main thread waits in a modal wait (the animations' timer). Main thread.
  void setRunsInModalWait(bool yes) { modal_ = yes; }
  bool runsInModalWait() const { return modal_; }

 private:
  friend class RunLoop;
  Timer(double interval, bool repeats, Callback cb) : interval_(interval), repeats_(repeats), cb_(std::move(cb)) {}
  double interval_;
  bool repeats_;
  Callback cb_;
  double fireTime_ = 0;
  bool valid_ = true;
  bool modal_ = false;
  uint64_t seq_ = 0;
};

class RunLoop {
 public:
  static RunLoop& main();

  // Main queue: thread-safe.
  void post(std::function<void()> block);
  // The same, for a block that may also run while the main thread waits in a modal wait (the
  // status overlay's own updates). Among themselves and with the other blocks such blocks keep
  // post order whenever the loop turns normally.
  void postModal(std::function<void()> block);

  // Waits on the main thread until `done()` holds. Meanwhile, about once every `frameSeconds`,
  // runs the modal blocks and modal timers and calls the after-turn hook (a frame). Wakes at
  // once on a post or on wakeModal(). On a virtual clock the wait moves the time on by a frame
  // each round, after giving other threads a moment of real time, never past the point a paced
  // thread has reached (VirtualClock::Pace). `done` is called on the main thread without locks.
  void runModalUntil(const std::function<bool()>& done, double frameSeconds = 1.0 / 60);
  // Wakes a modal wait (call after the work it waits for has finished). Thread-safe.
  void wakeModal();
  // The main thread is inside runModalUntil.
  bool inModalWait() const;

  // One turn: runs the blocks queued before this turn began, then every timer that is due by the
  // clock, then the after-turn hooks, then writes out the log's block. Returns true when a block
  // or timer ran.
  bool runOnce();
  // Turns until no queued block and no due timer is left (does not advance a virtual clock).
  void drain();
  // Runs for `seconds` of clock time. With a virtual clock the time is advanced timer by timer,
  // so each timer fires at its own time in order; with the real clock the thread waits between turns.
  void runFor(double seconds);
  // Turns until `done()` holds or `timeoutSeconds` of clock time have passed (or a quit came);
  // returns done().
  bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
  // Runs until stop() (the application loop of the backends on the real clock).
  void run();
  // A quit, from any thread: run() returns without another turn (the rest of the current turn's
  // blocks and timers stay queued), and a modal wait ends at once. It holds until reset().
  void stop();
  bool isStopping() const;

  // Blocks are queued for the next turn.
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
  // Makes the calling thread the main thread (the backends' application loops; a test that runs
  // the loop on a thread of its own).
  void adoptCurrentThread();

  // Drops every timer and queued block (the headless backend when it ends; between tests).
  void reset();

 private:
  friend class Timer;
  RunLoop();
  void addTimer(const std::shared_ptr<Timer>& t);
  void removeTimer(Timer* t);
  bool fireDueTimers(double now, bool modalOnly, bool drawFirst);
  void fireTimer(const std::shared_ptr<Timer>& t);
  bool runQueuedBlocks();
  bool runModalBlocks();
  void callAfterTurn();
  double nextFireTime() const;

  struct Block {
    std::function<void()> fn;
    bool modal = false;
  };
  mutable std::mutex mu_;
  std::deque<Block> queue_;
  std::vector<std::shared_ptr<Timer>> timers_;
  uint64_t nextSeq_ = 1;
  std::function<void()> wake_;
  std::function<void()> afterTurn_;
  std::function<void(double)> waiter_;
  std::condition_variable_any cv_;
  bool stop_ = false;
  uint64_t modalKicks_ = 0;
  int modalDepth_ = 0;  // main thread only
  std::thread::id mainThread_;
};

// The main queue's post.
inline void dispatchMain(std::function<void()> block) { RunLoop::main().post(std::move(block)); }

}  // namespace fnd
