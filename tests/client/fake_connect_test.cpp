// The client against the fake daemon: connecting (handshake outcomes, session ids, credentials,
// a daemon that stalls during the connection).
#include "core_test_access.h"
#include "fake_env.h"

using namespace qvfake;

namespace {

// ---------------------------------------------------------------------------------------------
// Connecting

struct HandshakeCase {
  const char* name;
  std::vector<FakeAnswer> answers;
  bool connected;
  const char* error;  // the overlay's error text after the address, or nullptr
  std::string sessionAfter;
};

// A first list that fails while connecting says why on the overlay, as the refresh does, in place
// of "Daemon is connected!" over an empty list; the client is connected all the same.
TEST_F(FakeClientTest, FailedFirstListSaysWhy) {
  FakeDaemon fake;
  fake.requireSessionId("s");
  fake.setHandler([](const qvtest::RecordedRequest& r) {
    if (r.body.find("torrent-get") != std::string::npos)
      return FakeAnswer::json(R"({"arguments":{"torrents":[{"id":1,"percentDone":NaN}]},"result":"success"})");
    if (r.body.find("session-get") != std::string::npos) return FakeAnswer::sessionGet(15, 1, "2.84");
    return FakeAnswer::sessionStats(1);
  });
  qvclient::setServer(fake.host(), fake.port());
  ASSERT_TRUE(connectThroughFacade()) << log().joined();
  auto last = hud().lastDismissal();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->op, "dismissWithError");
  EXPECT_EQ(last->text, QVText("Update failed!\nError: Unreadable answer"));
  EXPECT_FALSE(hud().has("dismissWithSuccess", "Daemon is connected!"));
  EXPECT_TRUE(log().contains("Daemon is connected\n"));
}

TEST_F(FakeClientTest, HandshakeOutcomeTable) {
  std::vector<HandshakeCase> cases = {
      {"409 then 200", {FakeAnswer::conflict("s1")}, true, nullptr, "s1"},
      {"200 without 409", {FakeAnswer::success()}, false, "Error: Timeout", ""},
      {"exact 401 body", {FakeAnswer::unauthorized()}, false, "Error: Unauthorized User", "keep"},
      {"401 other body", {FakeAnswer::unauthorized(qvtest::daemonUnauthorizedBody(3))}, false,
       "Error: Unauthorized User", "keep"},
      {"409 then 401", {FakeAnswer::conflict("s2"), FakeAnswer::unauthorized("no")}, false,
       "Error: Unauthorized User", "s2"},
      {"repeated 409", {FakeAnswer::conflict("a"), FakeAnswer::conflict("b")}, false, "Error: Timeout", ""},
      {"500", {statusAnswer(500, "x")}, false, "Error: Timeout", ""},
      {"409 then 500", {FakeAnswer::conflict("c"), statusAnswer(500, "x")}, false, "Error: Timeout", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDaemon fake;
    for (auto& a : c.answers) fake.enqueue(a);
    fake.setDefaultAnswer(FakeAnswer::torrentGet({}));  // what follows a handshake, the first list among it
    qvclient::setServer(fake.host(), fake.port());
    auto e = _QVTrans::create();
    QVTransTestAccess::setEngine(e);
    hud().clear();
    QVTrans::init();
    ASSERT_TRUE(fnd::waitForThreads(20));
    const std::string where = fnd::format("http://%@", fake.address());
    EXPECT_TRUE(hud().has("showWithStatus", "Connecting to daemon\n" + where));
    EXPECT_EQ(QVTrans::isConnected(), c.connected);
    if (c.connected) {
      EXPECT_TRUE(hud().has("dismissWithSuccess", "Daemon is connected!"));
      auto reqs = fake.requests();
      ASSERT_EQ(reqs.size(), 5u);
      EXPECT_EQ(reqs[0].body, "{\"method\":\"session-stats\"}");
      EXPECT_EQ(reqs[1].body, "{\"method\":\"session-stats\"}");
      EXPECT_EQ(reqs[2].body, "{\"method\":\"session-stats\"}");
      EXPECT_EQ(reqs[3].body, "{\"method\":\"session-get\"}");
      EXPECT_EQ(reqs[4].body, kListBody);
    } else {
      EXPECT_TRUE(hud().has("dismissWithError", "Failed to connecting daemon!\n" + where + "\n" + c.error))
          << (hud().last("dismissWithError") ? hud().last("dismissWithError")->text.value_or("") : "none");
    }
    if (c.sessionAfter != "keep") {
      EXPECT_EQ(e->sessionID(), c.sessionAfter);
    }
  }
}

TEST_F(FakeClientTest, UnauthorizedKeepsSessionIdAndLaterAttemptReReads) {
  FakeDaemon fake;
  fake.requireCredentials(std::string("u:right"));
  fake.requireSessionId("sid9");
  qvclient::setServer(fake.host(), fake.port(), "u", "wrong");
  EXPECT_FALSE(connectThroughFacade());
  EXPECT_TRUE(hud().last("dismissWithError")->text->ends_with("Error: Unauthorized User"));
  qvclient::setSetting("Password", "right");
  EXPECT_TRUE(connectThroughFacade());
  EXPECT_EQ(QVTransTestAccess::engine()->sessionID(), "sid9");
  EXPECT_FALSE(log().contains("right"));
}

// A daemon that checks the session id before the credentials: the first attempt with a wrong
// password draws 409 (the id), then 401 for the re-sent handshake, and keeps the id. After the
// password is corrected, the next attempt's handshake carries that id and is answered 200 at once,
// with no 409: connected all the same.
TEST_F(FakeClientTest, SessionIdCheckedBeforeCredentials) {
  FakeDaemon fake;
  const std::string good = "Basic " + QVUtility::Data2Base64(std::string("u:right"));
  fake.setHandler([good](const qvtest::RecordedRequest& r) {
    if (r.header("X-Transmission-Session-Id") != std::optional<std::string>("sid7")) return FakeAnswer::conflict("sid7");
    if (r.header("Authorization") != good) return FakeAnswer::unauthorized();
    if (r.body.find("session-get") != std::string::npos) return FakeAnswer::sessionGet(17);
    if (r.body.find("torrent-get") != std::string::npos) return FakeAnswer::torrentGet(FakeAnswer::torrentList(2));
    return FakeAnswer::sessionStats(1);
  });
  qvclient::setServer(fake.host(), fake.port(), "u", "wrong");
  EXPECT_FALSE(connectThroughFacade());
  const std::string where = fnd::format("http://%@", fake.address());
  EXPECT_EQ(hud().lastDismissal()->text, QVText("Failed to connecting daemon!\n" + where + "\nError: Unauthorized User"));
  EXPECT_EQ(QVTransTestAccess::engine()->sessionID(), "sid7");

  // The settings panel stores the corrected password and marks the server as changed.
  qvclient::setSetting("Password", "right");
  fnd::Defaults::standard().setString("ServerChanged", "YES");
  fake.clearRequests();
  hud().clear();
  EXPECT_TRUE(connectThroughFacade());
  EXPECT_EQ(hud().lastDismissal()->text, QVText("Daemon is connected!"));
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 4u);  // handshake, statistics, daemon information, list: no 409 on the way
  EXPECT_EQ(reqs[0].header("X-Transmission-Session-Id"), std::optional<std::string>("sid7"));
  EXPECT_EQ(reqs[0].answeredStatus, 200);
  EXPECT_EQ(QVTrans::getRPCVersion(), 17);
  EXPECT_EQ(QVTrans::getTorrentList()->size(), 2u);
}

TEST_F(FakeClientTest, StalledDaemonDuringConnection) {
  FakeDaemon fake;
  fake.setDefaultAnswer(FakeAnswer::stall(30));
  qvclient::setServer(fake.host(), fake.port(), "", "", false, 1);
  QVTrans::init();
  // A second attempt while the first runs starts nothing.
  QVTrans::init();
  EXPECT_EQ(hud().shows().size(), 1u);
  EXPECT_TRUE(log().contains("A connection attempt is already running\n"));
  ASSERT_TRUE(fnd::waitForThreads(20));
  EXPECT_FALSE(QVTrans::isConnected());
  EXPECT_TRUE(hud().has("dismissWithError",
                        fnd::format("Failed to connecting daemon!\nhttp://%@\nError: Timeout", fake.address())));
  EXPECT_EQ(QVTransTestAccess::engine()->sessionID(), "");
  EXPECT_EQ(hud().timeouts().front(), "1");
  fake.releaseStalls();
}

}  // namespace
