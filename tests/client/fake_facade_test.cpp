// The client against the fake daemon: the facade's behaviour by state.
#include "core_test_access.h"
#include "fake_env.h"

using namespace qvfake;

namespace {

// ---------------------------------------------------------------------------------------------
// The facade's behaviour by state

enum class FacadeState { Absent, NotConnected, Connected };

// Each operation of the facade in each state: what it answers, whether it reached the daemon, whether
// it started a connection attempt, and whether the engine exists afterwards.
TEST_F(FakeClientTest, FacadeBehaviourTable) {
  auto text = [](const std::optional<std::string>& t) { return t ? *t : std::string("nil"); };
  auto yesNo = [](bool b) { return std::string(b ? "YES" : "NO"); };
  struct Op {
    const char* name;
    std::function<std::string()> call;
    const char* absent;
    const char* notConnected;
    const char* connected;
  };
  std::vector<Op> ops = {
      {"isConnected", [&] { return yesNo(QVTrans::isConnected()); }, "NO", "NO", "YES"},
      {"isUpdating", [&] { return yesNo(QVTrans::isUpdating()); }, "NO", "NO", "NO"},
      {"isNewData twice", [&] { auto a = yesNo(QVTrans::isNewData()); return a + "," + yesNo(QVTrans::isNewData()); },
       "NO,NO", "NO,NO", "YES,NO"},
      {"getRPCVersion", [&] { return std::to_string(QVTrans::getRPCVersion()); }, "-1", "-1", "15"},
      {"getDaemonVersion", [&] { return text(QVTrans::getDaemonVersion()); }, "nil", "nil", "2.84"},
      {"getSessionStatus", [&] { auto s = QVTrans::getSessionStatus(); return s ? std::to_string(s->downloadSpeed()) : "nil"; },
       "nil", "nil", "2"},
      {"selectTorrent 4", [&] {
         QVTrans::selectTorrent(4);
         auto sel = QVTrans::getTorrentSelection();
         return sel ? std::to_string(*sel) : std::string("nil");
       }, "nil", "4", "4"},
      {"getTorrentSelection", [&] { auto sel = QVTrans::getTorrentSelection(); return sel ? std::to_string(*sel) : "nil"; },
       "nil", "-1", "-1"},
      {"startTorrent", [&] {
         QVTrans::selectTorrent(2);
         return yesNo(QVTrans::startTorrent(true));
       }, "NO", "NO", "YES"},
      {"deleteTorrent", [&] {
         QVTrans::selectTorrent(2);
         QVTrans::deleteTorrent();
         auto sel = QVTrans::getTorrentSelection();
         return sel ? std::to_string(*sel) : std::string("nil");
       }, "nil", "2", "-1"},
      {"getTorrentList", [&] { return std::to_string(QVTrans::getTorrentList()->size()); }, "0", "0", "2"},
      {"updateAllTorrents", [&] { QVTrans::updateAllTorrents(); return std::string("-"); }, "-", "-", "-"},
      {"getTorrentInfo", [&] { auto i = QVTrans::getTorrentInfo(); return i ? std::to_string(i->files().size()) : "nil"; },
       "nil", "nil", "1"},
      {"addTorrentURL", [&] { auto r = QVTrans::addTorrentURL("http://a/b.torrent"); return r ? text(fnd::json::getString(*r, "statuscode")) : "nil"; },
       "nil", "nil", "200"},
      {"addTorrentFile", [&] { auto r = QVTrans::addTorrentFile("file:///nonexistent.torrent"); return r ? text(fnd::json::getString(*r, "statuscode")) : "nil"; },
       "nil", "nil", "0"},
      {"addTorrentData", [&] { auto r = QVTrans::addTorrentData("d4:infodee"); return r ? text(fnd::json::getString(*r, "statuscode")) : "nil"; },
       "nil", "nil", "200"},
      {"init", [&] { QVTrans::init(); return std::string("-"); }, "-", "-", "-"},
  };
  // Operations that begin with init(): they make the engine and start an attempt while not connected.
  const std::set<std::string> initialising = {"getTorrentList", "updateAllTorrents", "getTorrentInfo", "addTorrentURL",
                                              "addTorrentFile", "addTorrentData", "init"};
  // Requests a connected facade sends for each operation (a removal: whether the daemon holds the
  // torrent, the removal, the list).
  const std::map<std::string, size_t> connectedRequests = {
      {"getSessionStatus", 1}, {"startTorrent", 1}, {"deleteTorrent", 3}, {"updateAllTorrents", 1},
      {"getTorrentInfo", 1}, {"addTorrentURL", 1}, {"addTorrentData", 1}};

  // Nothing listens on port 1 (and no test server is ever given it): every attempt fails at once.
  const int closedPort = 1;
  for (FacadeState state : {FacadeState::Absent, FacadeState::NotConnected, FacadeState::Connected}) {
    for (const auto& op : ops) {
      SCOPED_TRACE(std::string(op.name) + " in state " + std::to_string(static_cast<int>(state)));
      QVTransTestAccess::reset();
      FakeDaemon fake;
      fake.setHandler([](const qvtest::RecordedRequest& r) {
        if (r.body.find("session-get") != std::string::npos) return FakeAnswer::sessionGet(15, 1, "2.84");
        if (r.body.find("torrent-get") != std::string::npos && r.body.find("\"ids\"") == std::string::npos)
          return FakeAnswer::torrentGet(FakeAnswer::torrentList(2));
        if (r.body.find("torrent-get") != std::string::npos)
          return FakeAnswer::torrentGet(boost::json::array{{{"files", {{{"name", "f"}, {"length", 1}}}}}});
        if (r.body.find("session-stats") != std::string::npos) return FakeAnswer::sessionStats(1);
        return FakeAnswer::success();
      });
      if (state == FacadeState::Connected) {
        fake.requireSessionId("s");
        qvclient::setServer(fake.host(), fake.port());
        ASSERT_TRUE(connectThroughFacade()) << log().joined();
      } else {
        qvclient::setServer("127.0.0.1", closedPort, "", "", false, 2);
        if (state == FacadeState::NotConnected) QVTransTestAccess::setEngine(_QVTrans::create());
      }
      fake.clearRequests();
      hud().clear();
      log().clear();

      std::string outcome = op.call();
      ASSERT_TRUE(fnd::waitForThreads(15));
      const char* expected = state == FacadeState::Absent ? op.absent
                             : state == FacadeState::NotConnected ? op.notConnected
                                                                   : op.connected;
      EXPECT_EQ(outcome, expected);

      const bool init = initialising.count(op.name) > 0;
      const bool attempt = log().contains("try to connect********\n");
      EXPECT_EQ(attempt, init && state != FacadeState::Connected);
      EXPECT_EQ(QVTransTestAccess::engine() != nullptr, state != FacadeState::Absent || init);
      size_t want = 0;
      if (state == FacadeState::Connected && connectedRequests.count(op.name)) want = connectedRequests.at(op.name);
      EXPECT_EQ(fake.requestCount(), want);
      if (attempt) {
        auto shows = hud().shows();
        ASSERT_FALSE(shows.empty());
        EXPECT_EQ(shows[0].text, QVText(fnd::format("Connecting to daemon\nhttp://127.0.0.1:%@", closedPort)));
        EXPECT_EQ(shows.back().op, "dismissWithError");
      }
      if (state == FacadeState::Absent && !init) {
        EXPECT_TRUE(hud().calls().empty());
      }
    }
  }
}

TEST_F(FakeClientTest, SessionStatusIsASnapshot) {
  FakeDaemon fake;
  fake.enqueue(FakeAnswer::sessionStats(1));
  fake.enqueue(FakeAnswer::sessionStats(50));
  connectedFor(fake);
  auto s = QVTrans::getSessionStatus();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->downloadSpeed(), 2);
  auto t = QVTrans::getSessionStatus();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->downloadSpeed(), 51);
  EXPECT_EQ(s->downloadSpeed(), 2);  // what the caller holds does not change under it
  EXPECT_EQ(s->cumStats()->downloadedBytes(), 11);
}

TEST_F(FakeClientTest, UpdateWhileUpdatingDoesNothing) {
  FakeDaemon fake;
  fake.setDefaultAnswer(FakeAnswer::stall(30, FakeAnswer::torrentGet({})));
  auto e = connectedFor(fake);
  std::thread other([&] { e->updateAllTorrents(); });
  ASSERT_TRUE(fake.waitForStalled(1, 10));
  EXPECT_TRUE(QVTrans::isUpdating());
  hud().clear();
  QVTrans::updateAllTorrents();
  EXPECT_TRUE(hud().shows().empty());
  EXPECT_EQ(fake.requestCount(), 1u);
  fake.releaseStalls();
  other.join();
  EXPECT_FALSE(QVTrans::isUpdating());
}

}  // namespace
