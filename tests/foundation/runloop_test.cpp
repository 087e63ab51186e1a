// The run loop's order within a turn, overdue timers and the modal wait, on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fnd/clock.h"
#include "fnd/runloop.h"

using namespace fnd;

namespace {

class RunLoopOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<VirtualClock>();
    setClock(clock_);
    RunLoop::main().adoptCurrentThread();
    RunLoop::main().reset();
    // Every after-turn call is a frame drawn.
    RunLoop::main().setAfterTurn([this] { events_.push_back("draw"); });
  }
  void TearDown() override {
    RunLoop::main().setAfterTurn({});
    RunLoop::main().reset();
    setClock(nullptr);
  }
  // Seconds since the test began, as a whole number.
  int at() const { return static_cast<int>(clock_->now() - 1000 + 1e-9); }
  std::shared_ptr<VirtualClock> clock_;
  std::vector<std::string> events_;
};

// A handler's queued block runs, and is drawn, before the next due timer fires - whether the
// handler was a queued block (input) or a timer; the same with nothing queued draws once.
TEST_F(RunLoopOrderTest, HandlerQueuedBlocksRunAndDrawBeforeTheNextDueTimer) {
  auto t1 = Timer::schedule(1.0, false, [&](Timer&) {
    events_.push_back("timer1");
    dispatchMain([&] { events_.push_back("dismissal1"); });
  });
  auto t2 = Timer::schedule(1.0, false, [&](Timer&) { events_.push_back("timer2"); });
  dispatchMain([&] {
    events_.push_back("input");
    dispatchMain([&] { events_.push_back("dismissal0"); });
  });
  clock_->set(1001.5);  // both timers overdue when the input arrives
  RunLoop::main().drain();
  EXPECT_EQ(events_, (std::vector<std::string>{"input", "dismissal0", "draw", "timer1", "dismissal1", "draw", "timer2",
                                               "draw", "draw"}));
}

// An overdue repeating timer fires once, on its own schedule afterwards: after the clock jumped
// past several intervals, and after a handler that itself took several intervals (a request
// that blocked).
TEST_F(RunLoopOrderTest, OverdueRepeatingTimerFiresOnce) {
  struct Case {
    const char* name;
    double jumpBefore;   // clock moved before the loop turns
    double handlerTakes; // the first tick's handler moves the clock this far
    std::vector<int> fires;
  };
  const Case cases[] = {
      {"the clock jumped", 7.5, 0, {7, 8, 10}},
      {"the handler blocked", 2.0, 6.5, {2, 10}},
      {"on time", 0, 0, {2, 4, 6, 8, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::vector<int> fires;
    bool first = true;
    auto t = Timer::schedule(2.0, true, [&](Timer&) {
      fires.push_back(at());
      if (first && c.handlerTakes > 0) clock_->advance(c.handlerTakes);
      first = false;
    });
    if (c.jumpBefore > 0) {
      clock_->advance(c.jumpBefore);
      RunLoop::main().drain();
    }
    RunLoop::main().runFor(1000 + 10.5 - clock_->now());
    // "the clock jumped": one fire at 7 (not at 2, 4 and 6), then 8 and 10.
    EXPECT_EQ(fires, c.fires);
    t->invalidate();
  }
}

// The modal wait runs only modal blocks and modal timers, draws a frame each round, moves the
// virtual time a frame at a time, and leaves everything else queued in order for the next turn.
TEST_F(RunLoopOrderTest, ModalWaitRunsOnlyModalWorkAndKeepsTheRestInOrder) {
  auto& loop = RunLoop::main();
  dispatchMain([&] { events_.push_back("input1"); });
  loop.postModal([&] { events_.push_back("countdown8"); });
  dispatchMain([&] { events_.push_back("input2"); });
  auto plain = Timer::schedule(0.05, false, [&](Timer&) { events_.push_back("statistics"); });
  auto modal = Timer::schedule(0.1, false, [&](Timer&) { events_.push_back("animation"); });
  modal->setRunsInModalWait(true);
  const double start = clock_->now();
  bool posted = false;
  auto frames = [&] { return std::count(events_.begin(), events_.end(), "draw"); };
  loop.runModalUntil([&] {
    if (frames() == 3 && !posted) {
      posted = true;
      loop.postModal([&] { events_.push_back("countdown7"); });
    }
    return frames() >= 12;
  });
  // A frame's time per round, less the round the posted block woke early.
  const double moved = clock_->now() - start;
  EXPECT_GE(moved, 10.0 / 60 - 1e-9);
  EXPECT_LE(moved, 11.0 / 60 + 1e-9);
  // Only the modal work ran, modal blocks in post order, a frame after each round.
  std::vector<std::string> ran;
  for (const auto& e : events_)
    if (e != "draw") ran.push_back(e);
  EXPECT_EQ(ran, (std::vector<std::string>{"countdown8", "countdown7", "animation"}));
  EXPECT_FALSE(loop.inModalWait());
  // Afterwards the rest runs in its order: the queued input first, then the overdue timer.
  events_.clear();
  loop.drain();
  ran.clear();
  for (const auto& e : events_)
    if (e != "draw") ran.push_back(e);
  EXPECT_EQ(ran, (std::vector<std::string>{"input1", "input2", "statistics"}));
}

// A quit during a modal wait ends the wait at once (its caller finds its work not done); the
// rest of that turn's blocks and the due timers stay queued, and run() turns no more.
TEST_F(RunLoopOrderTest, AQuitEndsAModalWaitAndTheLoopTurnsNoMore) {
  auto& loop = RunLoop::main();
  bool workDone = false;
  dispatchMain([&] {
    events_.push_back("refresh");
    loop.postModal([&] { loop.stop(); });  // the quit arrives while the refresh waits
    loop.runModalUntil([&] { return workDone; });
    events_.push_back(loop.isStopping() ? "wait ended by the quit" : "wait ended");
  });
  dispatchMain([&] { events_.push_back("input"); });
  auto tick = Timer::schedule(0, false, [&](Timer&) { events_.push_back("statistics"); });
  const double start = clock_->now();
  loop.run();
  EXPECT_LE(clock_->now() - start, 1.0 / 60 + 1e-9);
  std::vector<std::string> ran;
  for (const auto& e : events_)
    if (e != "draw") ran.push_back(e);
  EXPECT_EQ(ran, (std::vector<std::string>{"refresh", "wait ended by the quit"}));
  EXPECT_TRUE(loop.hasQueuedBlocks());
  EXPECT_TRUE(tick->isValid());
  // The quit holds: a later run() returns at once, and a later wait ends at once.
  loop.run();
  loop.runModalUntil([] { return false; });
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "input"), 0);
}

// A pace holds the time at its thread's wake-up point until the thread acts: the time never
// passes a sleeping pace, and a working pace keeps it still (until it has been stuck too long).
TEST_F(RunLoopOrderTest, PacedAdvanceStopsAtAPace) {
  auto pace = clock_->pace();
  EXPECT_EQ(clock_->advancePaced(0.5), 1000.0);  // the pace is working at 1000
  pace.reset();
  EXPECT_EQ(clock_->advancePaced(0.5), 1000.5);
  clock_->advance(1.0);  // the plain advance ignores paces
  EXPECT_EQ(clock_->now(), 1001.5);
}

}  // namespace
