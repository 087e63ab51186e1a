// The client against the fake daemon: statistics and daemon information.
#include "fake_env.h"

using namespace qvfake;

namespace {

// ---------------------------------------------------------------------------------------------
// Statistics and daemon information

TEST_F(FakeClientTest, SessionStatsTable) {
  // kept: the answer holds no statistics, so the values of the earlier pass stay and the status is
  // not marked as refreshed.
  struct Case {
    const char* name;
    std::vector<FakeAnswer> answers;
    bool kept;
    int64_t downloadSpeed = 0, uploadSpeed = 0, torrentCount = 0, cumUploaded = 0, curSeconds = 0;
  } cases[] = {
      {"only downloadSpeed", {FakeAnswer::json(R"({"arguments":{"downloadSpeed":1024},"result":"success"})")}, false,
       1024, 0, 0, 0, 0},
      {"wide numbers",
       {FakeAnswer::json(R"({"arguments":{"downloadSpeed":3000000000,"uploadSpeed":1536.9,
          "cumulative-stats":{"uploadedBytes":5000000000},"current-stats":{"secondsActive":9}}})")},
       false, 3000000000LL, 1536, 0, 5000000000LL, 9},
      {"mistyped", {FakeAnswer::json(R"({"arguments":{"downloadSpeed":"fast","cumulative-stats":5,"current-stats":[1]}})")},
       false, 0, 0, 0, 0, 0},
      {"daemon shape", {FakeAnswer::sessionStats(1)}, false, 2, 5, 4, 15, 23},
      {"not JSON", {statusAnswer(500, "<h1>oops</h1>")}, true},
      {"500 with statistics", {FakeAnswer::json(R"({"arguments":{"downloadSpeed":7},"result":"success"})", 500)}, true},
      {"no answer", {FakeAnswer::hangUpNow(), FakeAnswer::hangUpNow()}, true},
      {"cut-off JSON", {FakeAnswer::malformedJson()}, true},
      {"array answer", {FakeAnswer::json(R"([{"arguments":{"downloadSpeed":5}}])")}, true},
      {"no arguments", {FakeAnswer::json(R"({"result":"success"})")}, true},
      {"arguments not an object", {FakeAnswer::json(R"({"arguments":[1],"result":"success"})")}, true},
      {"session id refused twice", {FakeAnswer::conflict("a"), FakeAnswer::conflict("b")}, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDaemon fake;
    fake.enqueue(FakeAnswer::sessionStats(100));
    for (auto& a : c.answers) fake.enqueue(a);
    auto e = engineFor(fake);
    e->setSessionID("sid");
    e->getSessionStats();  // an earlier pass with other numbers
    ASSERT_TRUE(e->takeSessionStatusIfDirty());
    const QVSessionStatus before = e->sessionInfo();
    ASSERT_EQ(before.downloadSpeed(), 101);
    e->getSessionStats();
    auto s = e->sessionInfo();
    if (c.kept) {
      EXPECT_FALSE(s.dirty());
      EXPECT_FALSE(e->takeSessionStatusIfDirty());
      EXPECT_EQ(s.downloadSpeed(), before.downloadSpeed());
      EXPECT_EQ(s.uploadSpeed(), before.uploadSpeed());
      EXPECT_EQ(s.torrentCount(), before.torrentCount());
      EXPECT_EQ(s.activeTorrentCount(), before.activeTorrentCount());
      EXPECT_EQ(s.cumStats()->uploadedBytes(), before.cumStats()->uploadedBytes());
      EXPECT_EQ(s.curStats()->secondsActive(), before.curStats()->secondsActive());
      EXPECT_TRUE(log().contains("the statistics are kept"));
    } else {
      // Nothing of the earlier pass sticks: a missing member reads as 0.
      EXPECT_TRUE(s.dirty());
      EXPECT_EQ(s.downloadSpeed(), c.downloadSpeed);
      EXPECT_EQ(s.uploadSpeed(), c.uploadSpeed);
      EXPECT_EQ(s.torrentCount(), c.torrentCount);
      EXPECT_EQ(s.cumStats()->uploadedBytes(), c.cumUploaded);
      EXPECT_EQ(s.curStats()->secondsActive(), c.curSeconds);
    }
    log().clear();
  }
}

TEST_F(FakeClientTest, SessionStatsWithoutSessionIdSendsNothing) {
  FakeDaemon fake;
  auto e = engineFor(fake);
  e->getSessionStats();
  EXPECT_EQ(fake.requestCount(), 0u);
  EXPECT_TRUE(log().contains("Tried to get stats, but session is is empty!!!"));
  EXPECT_FALSE(e->sessionInfo().dirty());
}

TEST_F(FakeClientTest, DaemonInfoVersionsTable) {
  struct Case {
    FakeAnswer answer;
    int32_t rpc, rpcMin;
    std::string version;
  } cases[] = {
      {FakeAnswer::sessionGet(15, 1, "2.84 (14307)"), 15, 1, "2.84 (14307)"},
      {FakeAnswer::sessionGet(13, 1, "2.42"), 13, 1, "2.42"},
      {FakeAnswer::sessionGet(5, 1, "1.70"), 5, 1, "1.70"},
      {FakeAnswer::json(R"({"arguments":{"rpc-version":"17","version":7}})"), 0, 0, ""},
      {statusAnswer(500, "x"), 0, 0, ""},
  };
  for (auto& c : cases) {
    FakeDaemon fake;
    fake.enqueue(c.answer);
    auto e = engineFor(fake);
    e->getDaemonInfo();  // whatever the session id holds
    EXPECT_EQ(fake.requests().at(0).body, "{\"method\":\"session-get\"}");
    auto info = e->daemonInfo();
    auto s = e->sessionInfo();
    EXPECT_EQ(info.rpc_version(), c.rpc);
    EXPECT_EQ(info.rpc_version_minimum(), c.rpcMin);
    EXPECT_EQ(s.rpcversion(), c.rpc);
    EXPECT_EQ(e->version(), c.version);
    EXPECT_EQ(s.daemonversion(), QVText(c.version));
    EXPECT_EQ(s.ipaddress(), QVText(fake.address()));
    EXPECT_TRUE(s.dirty());
    EXPECT_TRUE(log().contains(fnd::format("rpc-version = %ld\n", c.rpc)));
  }
}

TEST_F(FakeClientTest, OldDaemonStatusesThroughTheFacade) {
  FakeDaemon fake;
  fake.requireSessionId("s");
  fake.setHandler([](const qvtest::RecordedRequest& r) {
    if (r.body.find("session-get") != std::string::npos) return FakeAnswer::sessionGet(13);
    if (r.body.find("torrent-get") != std::string::npos) return FakeAnswer::torrentGet(FakeAnswer::torrentList(3, 8));
    return FakeAnswer::sessionStats(1);
  });
  qvclient::setServer(fake.host(), fake.port());
  ASSERT_TRUE(connectThroughFacade());
  EXPECT_EQ(QVTrans::getRPCVersion(), 13);
  auto list = QVTrans::getTorrentList();
  ASSERT_EQ(list->size(), 3u);
  int32_t status = (*list)[0].status;
  EXPECT_EQ(QVUtility::changeTransStatus(status, QVTrans::getRPCVersion()), QVTorrentStatusSeeding);
}

}  // namespace
