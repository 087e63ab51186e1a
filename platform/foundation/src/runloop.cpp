#include "fnd/runloop.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "fnd/clock.h"
#include "fnd/log.h"

namespace fnd {

std::shared_ptr<Timer> Timer::schedule(double interval, bool repeats, Callback cb) {
  // Written as a negation so that NaN is caught along with negative values.
  if (!(interval >= 0) || !std::isfinite(interval)) interval = 0;
  auto t = std::shared_ptr<Timer>(new Timer(interval, repeats, std::move(cb)));
  RunLoop::main().addTimer(t);
  return t;
}

void Timer::invalidate() {
  if (!valid_) return;
  valid_ = false;
  RunLoop::main().removeTimer(this);
}

void Timer::fire() {
  if (!valid_) return;
  // removeTimer may drop the list's reference while the callback runs; this one keeps the timer
  // alive until it returns.
  auto self = shared_from_this();
  // A one-shot timer is invalid and off the list before its callback starts, so a nested loop
  // inside the callback cannot fire it again.
  if (!repeats_) invalidate();
  if (cb_) cb_(*self);
}

RunLoop& RunLoop::main() {
  // Not deleted, so it can still be reached while static objects are destroyed at exit.
  static RunLoop* loop = new RunLoop;
  return *loop;
}

// The constructing thread counts as the main one until adoptCurrentThread is called.
RunLoop::RunLoop() : mainThread_(std::this_thread::get_id()) {}

bool RunLoop::isMainThread() const { return std::this_thread::get_id() == mainThread_; }
void RunLoop::adoptCurrentThread() { mainThread_ = std::this_thread::get_id(); }

void RunLoop::post(std::function<void()> block) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(Block{std::move(block), false});
    // Copied under the lock and called after it, so that the hook may call back into the loop.
    wake = wake_;
  }
  cv_.notify_all();
  if (wake) wake();
}

void RunLoop::postModal(std::function<void()> block) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(Block{std::move(block), true});
    wake = wake_;
  }
  cv_.notify_all();
  if (wake) wake();
}

void RunLoop::wakeModal() {
  {
    std::lock_guard lock(mu_);
    // A count rather than a flag: nobody has to reset it, and each wait in runModalUntil compares
    // it with the value read at its own start.
    ++modalKicks_;
  }
  cv_.notify_all();
}

bool RunLoop::inModalWait() const { return modalDepth_ > 0; }

void RunLoop::addTimer(const std::shared_ptr<Timer>& t) {
  t->fireTime_ = clock()->now() + t->interval_;
  std::lock_guard lock(mu_);
  t->seq_ = nextSeq_++;
  timers_.push_back(t);
  cv_.notify_all();
}

void RunLoop::removeTimer(Timer* t) {
  std::lock_guard lock(mu_);
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [t](const auto& p) { return p.get() == t; }), timers_.end());
}

// The caller must hold mu_. Infinity means there is no timer.
double RunLoop::nextFireTime() const {
  double best = INFINITY;
  for (const auto& t : timers_) best = std::min(best, t->fireTime_);
  return best;
}

// Moves a repeating timer's next fire time to the first slot of its schedule after `now`.
static void skipMissedTicks(double& fireTime, double interval, double now) {
  // Stays on the timer's own grid: fireTime 10, interval 2 and now 15 give floor(5 / 2) + 1 = 3
  // steps, so 16. At now = 10 it moves on to 12, strictly after `now`.
  if (fireTime <= now) fireTime += (std::floor((now - fireTime) / interval) + 1) * interval;
}

void RunLoop::fireTimer(const std::shared_ptr<Timer>& t) {
  if (t->repeats_) {
    const double interval = t->interval_ > 0 ? t->interval_ : 1e-3;
    t->fireTime_ += interval;
    // Missed ticks are skipped rather than fired in a burst.
    skipMissedTicks(t->fireTime_, interval, clock()->now());
    t->fire();
    // A handler that took longer than the interval (it blocked on a request) does not make
    // the timer fire again at once for the slot it kept busy.
    if (t->valid_) skipMissedTicks(t->fireTime_, interval, clock()->now());
    return;
  }
  t->fire();
}

bool RunLoop::fireDueTimers(double now, bool modalOnly, bool drawFirst) {
  bool any = false;
  // Fire in time order (schedule order among equals); each timer at most once per turn.
  std::vector<std::shared_ptr<Timer>> due;
  {
    std::lock_guard lock(mu_);
    for (const auto& t : timers_)
      if (t->fireTime_ <= now && (!modalOnly || t->modal_)) due.push_back(t);
  }
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    return a->fireTime_ != b->fireTime_ ? a->fireTime_ < b->fireTime_ : a->seq_ < b->seq_;
  });
  for (auto& t : due) {
    if (isStopping()) break;
    if (!t->valid_) continue;
    // What the handlers so far have queued runs, and is drawn, before the next timer fires.
    bool ran = modalOnly ? runModalBlocks() : runQueuedBlocks();
    if (ran || drawFirst) callAfterTurn();
    drawFirst = false;
    if (!t->valid_) continue;
    fireTimer(t);
    any = true;
  }
  return any;
}

bool RunLoop::runQueuedBlocks() {
  std::deque<Block> blocks;
  {
    std::lock_guard lock(mu_);
    if (stop_) return false;
    blocks.swap(queue_);
  }
  const bool any = !blocks.empty();
  while (!blocks.empty()) {
    Block b = std::move(blocks.front());
    blocks.pop_front();
    if (b.fn) b.fn();
    std::lock_guard lock(mu_);
    if (stop_) {
      // A quit came in: what is left stays queued, in order, and nothing more runs.
      queue_.insert(queue_.begin(), std::make_move_iterator(blocks.begin()), std::make_move_iterator(blocks.end()));
      break;
    }
  }
  return any;
}

// Picks out the modal blocks and leaves the others queued in their order for runQueuedBlocks. They
// are collected first and run after the lock is released.
bool RunLoop::runModalBlocks() {
  std::vector<std::function<void()>> blocks;
  {
    std::lock_guard lock(mu_);
    for (auto it = queue_.begin(); it != queue_.end();) {
      if (it->modal) {
        blocks.push_back(std::move(it->fn));
        it = queue_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& b : blocks)
    if (b) b();
  return !blocks.empty();
}

void RunLoop::callAfterTurn() {
  std::function<void()> after;
  {
    std::lock_guard lock(mu_);
    after = afterTurn_;
  }
  if (after) after();
  flushLog();  // the turn's (or the modal frame's) log lines go out in one write
}

bool RunLoop::runOnce() {
  bool any = runQueuedBlocks();
  if (fireDueTimers(clock()->now(), false, any)) any = true;
  callAfterTurn();
  return any;
}

void RunLoop::runModalUntil(const std::function<bool()>& done, double frameSeconds) {
  if (!(frameSeconds > 0) || !std::isfinite(frameSeconds)) frameSeconds = 1.0 / 60;
  std::shared_ptr<Clock> clk = clock();
  auto* vc = dynamic_cast<VirtualClock*>(clk.get());
  ++modalDepth_;
  while (!done() && !isStopping()) {
    runModalBlocks();
    fireDueTimers(clk->now(), true, false);
    callAfterTurn();
    if (done()) break;
    std::unique_lock lock(mu_);
    if (stop_) break;
    const uint64_t kicks = modalKicks_;
    auto woken = [&] {
      if (modalKicks_ != kicks || stop_) return true;
      return std::any_of(queue_.begin(), queue_.end(), [](const Block& b) { return b.modal; });
    };
    if (vc) {
      // Other threads get a moment of real time to answer or to post before the time moves.
      cv_.wait_for(lock, std::chrono::milliseconds(2), woken);
      bool move = !woken();
      lock.unlock();
      if (move) vc->advancePaced(frameSeconds);
    } else {
      cv_.wait_for(lock, std::chrono::duration<double>(frameSeconds), woken);
    }
  }
  --modalDepth_;
}

// Repeats turns until one finds nothing to do. The guard ends it when blocks keep posting new
// blocks.
void RunLoop::drain() {
  for (int guard = 0; guard < 100000; ++guard) {
    if (!runOnce()) break;
  }
}

void RunLoop::runFor(double seconds) {
  // Held for the whole run: another thread's setClock must not free it meanwhile.
  std::shared_ptr<Clock> c = clock();
  double end = c->now() + std::max(0.0, seconds);
  if (auto* vc = dynamic_cast<VirtualClock*>(c.get())) {
    drain();
    for (int guard = 0; guard < 10000000; ++guard) {
      double next;
      {
        std::lock_guard lock(mu_);
        next = nextFireTime();
      }
      if (next > end) break;
      if (next > vc->now()) vc->set(next);
      drain();
    }
    if (vc->now() < end) vc->set(end);
    drain();
    return;
  }
  runUntil([] { return false; }, seconds);
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
  std::shared_ptr<Clock> c = clock();  // held for the whole run, as in runFor
  double end = c->now() + std::max(0.0, timeoutSeconds);
  auto* vc = dynamic_cast<VirtualClock*>(c.get());
  while (true) {
    runOnce();
    if (done()) return true;
    if (isStopping()) return false;  // a quit: nothing more turns
    double now = c->now();
    if (now >= end) return done();
    if (vc) {
      // Move virtual time to the next timer (or the end) once nothing else is queued; give
      // background threads a moment of real time to post their blocks first.
      std::unique_lock lock(mu_);
      if (!queue_.empty()) continue;
      cv_.wait_for(lock, std::chrono::milliseconds(2));
      if (!queue_.empty()) continue;
      double next = std::min(nextFireTime(), end);
      lock.unlock();
      vc->set(std::min(next, now + 0.05));
      continue;
    }
    double wait;
    std::function<void(double)> waiter;
    {
      std::lock_guard lock(mu_);
      if (!queue_.empty()) continue;
      wait = std::min(nextFireTime(), end) - now;
      waiter = waiter_;
    }
    wait = std::clamp(wait, 0.0, 0.05);
    if (waiter) {
      waiter(wait);
    } else {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, std::chrono::duration<double>(wait), [&] { return !queue_.empty() || stop_; });
    }
  }
}

void RunLoop::run() {
  // A quit that came before the loop began (during the launch) holds: no turn at all.
  if (isStopping()) return;
  runUntil([this] { return isStopping(); }, 1e12);
}

bool RunLoop::isStopping() const {
  std::lock_guard lock(mu_);
  return stop_;
}

void RunLoop::stop() {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    wake = wake_;
  }
  cv_.notify_all();
  if (wake) wake();
}

bool RunLoop::hasQueuedBlocks() const {
  std::lock_guard lock(mu_);
  return !queue_.empty();
}

size_t RunLoop::timerCount() const {
  std::lock_guard lock(mu_);
  return timers_.size();
}

void RunLoop::setWakeup(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
}

void RunLoop::setAfterTurn(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  afterTurn_ = std::move(hook);
}

void RunLoop::setWaiter(std::function<void(double)> waiter) {
  std::lock_guard lock(mu_);
  waiter_ = std::move(waiter);
}

void RunLoop::reset() {
  // Locals declared outside the lock: dropped blocks and timers are destroyed after mu_ is
  // released, since destroying their captures may call into the loop. The hooks stay set.
  std::vector<std::shared_ptr<Timer>> timers;
  std::deque<Block> queue;
  {
    std::lock_guard lock(mu_);
    timers.swap(timers_);
    queue.swap(queue_);
    stop_ = false;
  }
  for (auto& t : timers) t->valid_ = false;
}

}  // namespace fnd
