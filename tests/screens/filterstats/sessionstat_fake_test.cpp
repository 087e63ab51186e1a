// The session statistics panel while the client is not connected, and with numbers that only a
// fake daemon can report: speed, size and time formats, and a tick that gets nothing.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core_test_access.h"
#include "fake_daemon.h"
#include "ports.h"
#include "sessionstat_env.h"

namespace {

using fstest::SessionStatTest;

TEST_F(SessionStatTest, ShowsNothingWhileTheClientIsNotConnected) {
  struct Case {
    const char* name;
    bool startClient;  // the client tries a daemon that does not listen
  };
  for (const Case& c : {Case{"no client", false}, Case{"daemon unreachable", true}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.startClient) {
      fstest::setServer("127.0.0.1", qvtest::freeLoopbackPort(), "", "", 2);
      EXPECT_FALSE(connectClient());
    }
    auto panel = addPanel();
    h().runFor(45.0);
    EXPECT_EQ(ticks(), 0u);
    expectEmpty(*panel);
  }
}

// Numbers the real daemon cannot be made to report, from a fake one.
class SessionStatFakeTest : public SessionStatTest {
 protected:
  qvtest::FakeDaemon fake;
  std::shared_ptr<_QVTrans> engine;

  void connectToFake() {
    fstest::setServer(fake.host(), fake.port());
    engine = _QVTrans::create();
    engine->initTransDaemonInfo();
    engine->setSessionID("sid");
    engine->setConnected(true);
    QVTransTestAccess::setEngine(engine);
  }
  static qvtest::FakeAnswer stats(int64_t down, int64_t up, int64_t torrents, boost::json::object cum,
                                  boost::json::object cur = {}) {
    return qvtest::FakeAnswer::success({{"downloadSpeed", down},
                                        {"uploadSpeed", up},
                                        {"torrentCount", torrents},
                                        {"activeTorrentCount", 0},
                                        {"pausedTorrentCount", torrents},
                                        {"cumulative-stats", std::move(cum)},
                                        {"current-stats", std::move(cur)}});
  }
};

TEST_F(SessionStatFakeTest, FormatsSpeedsSizesAndTimesAndKeepsTheTableWhenNothingIsHandedOut) {
  connectToFake();
  fake.setDefaultAnswer(stats(1536, 0, 7,
                              {{"uploadedBytes", int64_t(5000000000)},
                               {"downloadedBytes", 1023},
                               {"filesAdded", 12},
                               {"sessionCount", 3},
                               {"secondsActive", 86400 + 3600 + 60 + 1}},
                              {{"secondsActive", 59}}));
  auto panel = addPanel();
  h().runFor(5.0);
  ASSERT_EQ(ticks(), 1u);
  EXPECT_EQ(panel->downloadSpeed()->text(), "1.5KB/sec");
  EXPECT_EQ(panel->uploadSpeed()->text(), "0B/sec");

  auto sections = shown(*panel);
  ASSERT_EQ(sections.size(), 3u);
  // No daemon information yet (no handshake): the address and version rows stay empty.
  EXPECT_EQ(sections[0].rows[0].value, "");
  EXPECT_EQ(sections[0].rows[1].value, "7");
  EXPECT_EQ(sections[0].rows[4].caption, "Daemon verion");
  EXPECT_EQ(sections[0].rows[4].value, "");
  const std::vector<std::string> cumulative = {"4.7GB", "1023B", "12", "3", "1day 1hour 1min 1sec"};
  const std::vector<std::string> current = {"0B", "0B", "0", "0", "0day 0hour 0min 59sec"};
  ASSERT_EQ(sections[1].rows.size(), 5u);
  ASSERT_EQ(sections[2].rows.size(), 5u);
  for (size_t r = 0; r < 5; ++r) {
    EXPECT_EQ(sections[1].rows[r].value, cumulative[r]) << r;
    EXPECT_EQ(sections[2].rows[r].value, current[r]) << r;
  }

  // The client loses its session id: the next tick gets nothing, and the panel keeps what it shows
  // although the daemon would now report other numbers.
  fake.setDefaultAnswer(stats(0, 99, 1, {}));
  engine->setSessionID("");
  const size_t requests = fake.requests().size();
  h().runFor(5.0);
  EXPECT_EQ(fake.requests().size(), requests);
  EXPECT_TRUE(h().logContains("Tried to get stats, but session is is empty!!!"));
  EXPECT_EQ(ticks(), 1u);
  EXPECT_EQ(panel->downloadSpeed()->text(), "1.5KB/sec");
  EXPECT_EQ(panel->uploadSpeed()->text(), "0B/sec");
  auto again = shown(*panel);
  ASSERT_EQ(again.size(), 3u);
  for (size_t s = 0; s < 3; ++s) {
    ASSERT_EQ(again[s].rows.size(), sections[s].rows.size());
    for (size_t r = 0; r < again[s].rows.size(); ++r) EXPECT_EQ(again[s].rows[r].value, sections[s].rows[r].value);
  }
}

// A tick whose statistics request fails changes nothing on the panel: the daemon said nothing
// about its torrents, so no zeros may stand in for its numbers.
TEST_F(SessionStatFakeTest, AFailedTickLeavesThePanelAsItWas) {
  const qvtest::FakeAnswer failures[] = {
      qvtest::FakeAnswer::withStatus(500, "<h1>oops</h1>"),
      qvtest::FakeAnswer::malformedJson(),
      qvtest::FakeAnswer::json(R"({"result":"success"})"),
      qvtest::FakeAnswer::hangUpNow(),
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.body);
    TearDown();
    SetUp();
    connectToFake();
    fake.setDefaultAnswer(stats(2048, 1024, 5, {{"secondsActive", 61}}));
    auto panel = addPanel();
    h().runFor(5.0);
    ASSERT_EQ(ticks(), 1u);
    auto before = shown(*panel);
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(before[0].rows[1].value, "5");
    const std::string down = panel->downloadSpeed()->text(), up = panel->uploadSpeed()->text();
    ASSERT_EQ(down, "2.0KB/sec");

    fake.setDefaultAnswer(failure);
    const size_t requests = fake.requests().size();
    h().runFor(5.0);
    EXPECT_GT(fake.requests().size(), requests);  // the tick asked
    EXPECT_EQ(ticks(), 1u);
    EXPECT_EQ(panel->downloadSpeed()->text(), down);
    EXPECT_EQ(panel->uploadSpeed()->text(), up);
    auto after = shown(*panel);
    ASSERT_EQ(after.size(), 3u);
    for (size_t sec = 0; sec < 3; ++sec) {
      ASSERT_EQ(after[sec].rows.size(), before[sec].rows.size());
      for (size_t r = 0; r < after[sec].rows.size(); ++r)
        EXPECT_EQ(after[sec].rows[r].value, before[sec].rows[r].value) << sec << "/" << r;
    }
  }
}

}  // namespace
