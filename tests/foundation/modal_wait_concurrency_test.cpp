// A blocking exchange on the main thread: the worker thread, the modal wait and the virtual
// clock's pacing, with other threads posting meanwhile (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fnd/clock.h"
#include "fnd/http.h"
#include "fnd/runloop.h"
#include "fnd/thread.h"
#include "http_server.h"

using namespace fnd;

namespace {

class ModalWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::main().adoptCurrentThread();
    RunLoop::main().reset();
  }
  void TearDown() override {
    EXPECT_TRUE(waitForThreads(30));
    http::allowRequestsAgain();
    RunLoop::main().reset();
    setClock(nullptr);
  }
  void note(const std::string& e) {
    std::lock_guard lock(mu_);
    events_.push_back(e);
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::mutex mu_;
  std::vector<std::string> events_;
};

// While the main thread blocks in the exchange, a block another thread posts for the modal wait
// runs at once; a plain block waits for the loop's next turn.
TEST_F(ModalWaitTest, OnlyModalBlocksRunWhileTheMainThreadBlocks) {
  fndtest::RawServer silent("");
  http::Request req;
  req.url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/rpc";
  req.body = "{}";
  req.timeoutSeconds = 1;
  std::thread poster([&] {
    while (silent.request().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    RunLoop::main().post([this] { note("input"); });
    RunLoop::main().postModal([this] { note("countdown"); });
  });
  http::Response res = http::performBlocking(req);
  note("returned");
  poster.join();
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(events(), (std::vector<std::string>{"countdown", "returned"}));
  RunLoop::main().drain();
  EXPECT_EQ(events(), (std::vector<std::string>{"countdown", "returned", "input"}));
}

// The answer is read on the worker, after the transfer and before the caller wakes, while the
// main thread's modal wait goes on drawing frames; what the reading made comes back with the
// answer. On another thread the reading runs on that thread.
TEST_F(ModalWaitTest, TheAnswerIsReadOnTheWorkerWhileFramesGoOn) {
  fndtest::RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
  std::atomic<int> frames{0};
  RunLoop::main().setAfterTurn([&] { ++frames; });
  http::Request req;
  req.url = "http://127.0.0.1:" + std::to_string(srv.port()) + "/rpc";
  req.body = "{}";
  req.timeoutSeconds = 30;
  std::atomic<bool> readOnMain{true};
  std::atomic<int> framesWhileReading{0};
  std::atomic<std::thread::id> readerThread{};
  req.onAnswer = [&](http::Response& r) {
    readOnMain = RunLoop::main().isMainThread();
    readerThread = std::this_thread::get_id();
    // A long reading: the main thread draws meanwhile.
    const int before = frames.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (frames.load() < before + 3 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    framesWhileReading = frames.load() - before;
    r.reading = r.body.size();
  };
  http::Response res = http::performBlocking(req);
  RunLoop::main().setAfterTurn(nullptr);
  EXPECT_EQ(res.status, 200);
  EXPECT_FALSE(readOnMain.load());
  EXPECT_GE(framesWhileReading.load(), 3);
  ASSERT_NE(std::any_cast<size_t>(&res.reading), nullptr);
  EXPECT_EQ(std::any_cast<size_t>(res.reading), 5u);

  std::thread::id caller;
  std::thread other([&] {
    caller = std::this_thread::get_id();
    req.onAnswer = [&](http::Response&) { readerThread = std::this_thread::get_id(); };
    EXPECT_EQ(http::performBlocking(req).status, 200);
  });
  other.join();
  EXPECT_EQ(readerThread.load(), caller);
}

// On a virtual clock the wait ends when the clock passes the time-out; the worker is told to
// give up, so it ends long before its own time-out of 10 s of real time.
TEST_F(ModalWaitTest, VirtualClockEndsTheWaitAndTheWorkerGivesUp) {
  auto vc = std::make_shared<VirtualClock>();
  setClock(vc);
  fndtest::RawServer silent("");
  http::Request req;
  req.url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/rpc";
  req.timeoutSeconds = 10;
  const double start = vc->now();
  http::Response res = http::performBlocking(req);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.error, "no answer within 10 seconds");
  EXPECT_GE(vc->now() - start, 10.0);
  EXPECT_LT(vc->now() - start, 11.0);
  EXPECT_TRUE(waitForThreads(5)) << "the worker did not give up";
}

// A quit from another thread (a signal, the window closed) ends the main thread's wait at once,
// long before the request's time-out: no answer, the worker gives up, and nothing more is sent,
// from the main thread or any other.
TEST_F(ModalWaitTest, AQuitEndsTheWaitAndNothingMoreIsSent) {
  fndtest::RawServer silent("");
  http::Request req;
  req.url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/rpc";
  req.body = "{}";
  req.timeoutSeconds = 600;
  std::thread quitter([&] {
    while (silent.request().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    http::shutDown();
    RunLoop::main().stop();
  });
  http::Response res = http::performBlocking(req);
  quitter.join();
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.error, "given up: the program is quitting");
  EXPECT_TRUE(RunLoop::main().isStopping());
  EXPECT_TRUE(waitForThreads(30)) << "the worker did not give up";

  fndtest::RawServer other("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  req.url = "http://127.0.0.1:" + std::to_string(other.port()) + "/rpc";
  http::Response onMain = http::performBlocking(req);
  http::Response elsewhere;
  std::thread([&] { elsewhere = http::perform(req); }).join();
  for (const auto* r : {&onMain, &elsewhere}) {
    EXPECT_EQ(r->status, 0);
    EXPECT_EQ(r->error, "not sent: the program is quitting");
  }
  EXPECT_EQ(other.connections(), 0);
}

// A paced thread sees each second it sleeps for, exactly, while the modal wait moves the time a
// frame at a time; an answer on the main thread's own clock ends the wait.
TEST_F(ModalWaitTest, PacedThreadSeesEverySecond) {
  auto vc = std::make_shared<VirtualClock>();
  setClock(vc);
  std::shared_ptr<VirtualClock::Pace> pace = vc->pace();
  std::atomic<bool> finished{false};
  std::vector<double> seen;  // written by the thread, read after it finished
  std::thread ticker([&, pace]() mutable {
    for (int i = 0; i < 6; ++i) {
      seen.push_back(vc->now());
      RunLoop::main().postModal([this, i] { note("tick" + std::to_string(i)); });
      pace->sleepUntil(vc->now() + 1.0, nullptr);
    }
    pace.reset();
    finished = true;
    RunLoop::main().wakeModal();
  });
  pace.reset();
  RunLoop::main().runModalUntil([&] { return finished.load(); });
  ticker.join();
  EXPECT_EQ(seen, (std::vector<double>{1000, 1001, 1002, 1003, 1004, 1005}));
  auto ev = events();
  ASSERT_EQ(ev.size(), 6u);
  EXPECT_EQ(ev.back(), "tick5");
}

}  // namespace

// Another thread replaces the process clock while the main thread runs the loop on it: the run
// holds the clock it started on, so the replaced one is not freed under it.
TEST_F(ModalWaitTest, TheClockMayBeReplacedWhileTheLoopRunsOnIt) {
  std::atomic<bool> stop{false};
  std::thread replacer([&] {
    while (!stop.load()) setClock(std::make_shared<VirtualClock>());
  });
  for (int i = 0; i < 200; ++i) {
    setClock(std::make_shared<VirtualClock>());
    RunLoop::main().runFor(0.02);
    EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, 0.01));
  }
  stop = true;
  replacer.join();
}
