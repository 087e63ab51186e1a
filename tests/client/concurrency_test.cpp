// The client's shared state under several threads at once (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "client_env.h"
#include "core_test_access.h"
#include "fake_daemon.h"

using qvclient::ClientTest;
using qvtest::FakeAnswer;
using qvtest::FakeDaemon;

namespace {

// Runs the client's engine and facade from several threads at once against a scripted daemon, and
// checks that requests, connection attempts, list swaps and statistics do not mix. Typically one
// thread keeps requests going while others read the same engine, and what they read must be whole.
// The fake's answers follow a pattern, such as ids counted from 1 or counters at fixed offsets, so
// that a mixed state shows in the values. Helper threads are joined before the final counts are
// judged.
class ConcurrencyTest : public ClientTest {
 protected:
  // The settings must be stored first, because connectedEngine reads them while it makes the
  // engine. The session id is set by hand, so the test starts without a handshake.
  std::shared_ptr<_QVTrans> connectedFor(const FakeDaemon& fake, int timeout = 10) {
    qvclient::setServer(fake.host(), fake.port(), "", "", false, timeout);
    return connectedEngine("sid");
  }
};

TEST_F(ConcurrencyTest, OverlappingRequestsKeepTheirOwnCountdowns) {
  FakeDaemon fake;
  fake.setHandler([](const qvtest::RecordedRequest& r) {
    // 2.3 seconds stays well inside the 10-second time-out, yet leaves the countdown time to move
    // on after the fast answer.
    if (r.body.find("slow") != std::string::npos) return FakeAnswer::stall(2.3);
    return FakeAnswer::success();
  });
  auto e = connectedFor(fake);
  std::thread slow([&] { e->sendCommandStringRetry("{\"method\":\"slow\"}"); });
  // Without this wait the fast request could finish before the slow one is out, and nothing would
  // overlap.
  ASSERT_TRUE(fake.waitForStalled(1, 10));
  EXPECT_TRUE(e->isCountingTimeout());
  auto fast = e->sendCommandStringRetry("{\"method\":\"fast\"}");
  EXPECT_EQ(fast->statuscode(), "200");
  EXPECT_TRUE(e->isCountingTimeout());  // the slow one is still out
  // Taken while the slow request is still out; the count must be larger once it has ended.
  size_t afterFast = hud().timeouts().size();
  slow.join();
  EXPECT_FALSE(e->isCountingTimeout());
  // The slow request's countdown went on after the fast answer had come back.
  EXPECT_GT(hud().timeouts().size(), afterFast);
  for (const auto& n : hud().timeouts()) EXPECT_NE(n, "-0");
}

TEST_F(ConcurrencyTest, OneConnectionAttemptAtATime) {
  FakeDaemon fake;
  fake.setDefaultAnswer(FakeAnswer::torrentGet({}));  // a list for the connection's first update
  // The first handshake is held for half a second, so that the repeated init calls below fall into
  // a running attempt.
  fake.enqueue(FakeAnswer::stall(0.5, FakeAnswer::conflict("the-id")));
  qvclient::setServer(fake.host(), fake.port());
  std::atomic<bool> stop{false};
  std::shared_ptr<_QVTrans> e = _QVTrans::create();
  QVTransTestAccess::setEngine(e);
  std::thread reader([&] {
    while (!stop) {
      (void)e->isConnected();
      (void)e->sessionID();
      (void)e->daemonInfo();
      (void)e->isCountingTimeout();
    }
  });
  for (int i = 0; i < 20; ++i) QVTrans::init();
  // The reader is stopped only after this wait, so it polls the engine through the whole attempt.
  ASSERT_TRUE(fnd::waitForThreads(20));
  stop = true;
  reader.join();
  EXPECT_TRUE(QVTrans::isConnected());
  EXPECT_EQ(e->sessionID(), "the-id");
  // An attempt's first handshake carries an empty session id, while the one re-sent after the 409
  // carries "the-id". Counting the empty ones therefore counts attempts: 20 init calls must give
  // 1.
  size_t handshakes = 0;
  for (const auto& r : fake.requests())
    if (r.body == "{\"method\":\"session-stats\"}" && r.header("X-Transmission-Session-Id") == std::optional<std::string>(""))
      ++handshakes;
  EXPECT_EQ(handshakes, 1u);
  EXPECT_EQ(hud().shows().front().op, "showWithStatus");
  EXPECT_EQ(hud().last("dismissWithSuccess")->text, QVText("Daemon is connected!"));
}

TEST_F(ConcurrencyTest, ListSwapWhileCopying) {
  FakeDaemon fake;
  std::atomic<int> n{0};
  fake.setHandler([&](const qvtest::RecordedRequest&) {
    // Sizes run from 1 to 40 and start over: the 1st answer has 1 torrent, the 40th has 40, the
    // 41st has 1 again. A list put together from two answers would break the id sequence.
    return FakeAnswer::torrentGet(FakeAnswer::torrentList(1 + (n++ % 40)));
  });
  auto e = connectedFor(fake);
  std::atomic<bool> stop{false};
  std::atomic<int> updates{0};
  std::thread writer([&] {
    while (!stop && updates < 60) {
      e->updateAllTorrents();
      ++updates;
    }
  });
  std::thread writer2([&] {
    for (int i = 0; i < 30 && !stop; ++i) e->updateAllTorrents();
  });
  int reads = 0, newData = 0;
  while (updates < 60) {
    auto list = QVTrans::getTorrentList();
    // Each snapshot is whole: ids 1..size in order.
    for (size_t i = 0; i < list->size(); ++i) ASSERT_EQ(fnd::json::toInt64(&(*list)[i].id), int64_t(i + 1));
    if (QVTrans::isNewData()) ++newData;
    (void)QVTrans::isUpdating();
    // The selection, which every update carries into its list (or clears), is chosen meanwhile.
    QVTrans::selectTorrent(1 + reads % 50);
    // The chosen ids run from 1 to 50 but a list holds at most 40, so a selection often names an
    // absent torrent and null is an accepted result.
    if (auto chosen = QVTrans::getSelectedTorrent()) ASSERT_GE(chosen->id, 1);
    ++reads;
  }
  stop = true;
  writer.join();
  writer2.join();
  EXPECT_GT(reads, 0);
  // Reading the flag clears it. An update that finished after the loop's last read is counted
  // here, and the next line must then find the flag down.
  EXPECT_GT(newData + (QVTrans::isNewData() ? 1 : 0), 0);
  EXPECT_FALSE(QVTrans::isNewData());
}

// The list update started on the main thread reads its answer on the request's worker (the
// reader's own log line comes from there), while the main thread waits; the main thread only
// swaps the records in.
TEST_F(ConcurrencyTest, TheListAnswerIsReadOnTheRequestsWorker) {
  FakeDaemon fake;
  // The 7 is no object, so the reader logs a line about it and the list ends up with the two
  // others. That line reveals the thread that read the answer.
  fake.setDefaultAnswer(FakeAnswer::json(
      "{\"arguments\":{\"torrents\":[7,{\"id\":1,\"name\":\"a\"},{\"id\":2,\"name\":\"b\"}]},"
      "\"result\":\"success\"}"));
  auto e = connectedFor(fake);
  struct Line {
    std::thread::id thread;
    std::string text;
  };
  std::mutex mu;
  std::vector<Line> lines;
  auto previous = fnd::setLogSink([&](const std::string& line) {
    // Lines arrive from the worker as well as from this thread.
    std::lock_guard lock(mu);
    lines.push_back({std::this_thread::get_id(), line});
  });
  const bool ok = e->updateAllTorrents();
  // The sink refers to locals of this test, so it is taken out before an assertion can leave the
  // function.
  fnd::setLogSink(previous);
  ASSERT_TRUE(ok);
  EXPECT_EQ(e->getTorrentList()->size(), 2u);
  const std::thread::id main = std::this_thread::get_id();
  std::lock_guard lock(mu);
  // Gives the thread of the first line with the text, or nothing if there is none; hence the
  // assertion before the value is used.
  auto threadOf = [&](std::string_view text) -> std::optional<std::thread::id> {
    for (const auto& l : lines)
      if (l.text.find(text) != std::string::npos) return l.thread;
    return std::nullopt;
  };
  ASSERT_TRUE(threadOf("list entries are not objects"));
  EXPECT_NE(*threadOf("list entries are not objects"), main) << "the answer was read on the main thread";
  EXPECT_EQ(threadOf("finished updateAllTorrents"), std::optional<std::thread::id>(main));
}

TEST_F(ConcurrencyTest, NewDataFlagIsTestedAndClearedInOneStep) {
  // Many readers, one completed update: exactly one reader sees its flag.
  FakeDaemon fake;
  fake.setDefaultAnswer(FakeAnswer::torrentGet(FakeAnswer::torrentList(1)));
  qvclient::setServer(fake.host(), fake.port());
  auto e = makeEngine();
  e->setSessionID("s");
  for (int round = 0; round < 30; ++round) {
    std::atomic<int> seen{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
      readers.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int k = 0; k < 300; ++k)
          if (e->isNewData()) ++seen;
      });
    go = true;
    e->updateAllTorrents();
    for (auto& t : readers) t.join();
    // Either one reader took the flag, or it is still up after all polls and this read takes it.
    // Both ways the sum is 1, and the next round starts with the flag down.
    EXPECT_EQ(seen.load() + (e->isNewData() ? 1 : 0), 1) << round;
  }
}

TEST_F(ConcurrencyTest, SessionStatusSnapshotsWhileStatisticsArrive) {
  FakeDaemon fake;
  std::atomic<int> n{0};
  // Each answer moves the base by 1000, far more than the offsets checked below. The second gives
  // 2000 active torrents and a download speed of 2001; a mixture with the first would show 1001
  // there.
  fake.setHandler([&](const qvtest::RecordedRequest&) { return FakeAnswer::sessionStats(1000 * (++n)); });
  auto e = connectedFor(fake);
  std::atomic<bool> stop{false};
  std::thread fetcher([&] {
    for (int i = 0; i < 40 && !stop; ++i) e->getSessionStats();
  });
  int snapshots = 0;
  for (int i = 0; i < 40; ++i) {
    if (auto s = QVTrans::getSessionStatus()) {
      // One consistent refresh: every counter comes from the same answer.
      int64_t base = s->activeTorrentCount();
      EXPECT_EQ(s->downloadSpeed(), base + 1);
      EXPECT_EQ(s->uploadSpeed(), base + 4);
      EXPECT_EQ(s->cumStats()->downloadedBytes(), base + 10);
      EXPECT_EQ(s->curStats()->uploadedBytes(), base + 24);
      ++snapshots;
    }
  }
  stop = true;
  fetcher.join();
  // Null snapshots are skipped in the loop, so this makes sure that at least one was compared.
  EXPECT_GT(snapshots, 0);
}

}  // namespace
