// The client against the scriptable fake daemon: what the real daemon cannot be made to do.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <fstream>
#include <sys/stat.h>

#include "QVBencode.h"
#include "client_env.h"
#include "fake_daemon.h"
#include "fnd/format.h"
#include "fnd/runloop.h"
#include "fnd/thread.h"
#include "temp_dir.h"
#include "torrent_file.h"

using qvclient::ClientTest;
using qvtest::FakeAnswer;
using qvtest::FakeDaemon;
using qvtest::FakeTls;

namespace {

FakeAnswer statusAnswer(int status, std::string body) {
  FakeAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.contentType = "text/html; charset=ISO-8859-1";
  return a;
}

const char* const kListBody =
    "{\n \"method\" : \"torrent-get\" ,\n\"arguments\" : {\"fields\":[\"rateUpload\",\"rateDownload\",\"totalSize\","
    "\"percentDone\",\"name\",\"uploadedEver\",\"status\",\"id\",\"isFinished\",\"leftUntilDone\",\"hashString\"]} \n}";

class FakeClientTest : public ClientTest {
 protected:
  // An engine pointed at `fake` (settings read, not connected).
  std::shared_ptr<_QVTrans> engineFor(const FakeDaemon& fake, const std::string& user = "",
                                      const std::string& pass = "", int timeout = 10) {
    qvclient::setServer(fake.host(), fake.port(), user, pass, fake.scheme() == "https", timeout);
    return makeEngine();
  }
  std::shared_ptr<_QVTrans> connectedFor(const FakeDaemon& fake, const std::string& sid = "sid") {
    qvclient::setServer(fake.host(), fake.port());
    return connectedEngine(sid);
  }
};

// ---------------------------------------------------------------------------------------------
// The exchange

TEST_F(FakeClientTest, RenegotiationHandsTheCallerTheResentAnswer) {
  FakeDaemon fake;
  fake.requireSessionId("abc");
  fake.enqueue(FakeAnswer::success({{"x", 1}}));
  auto e = engineFor(fake);
  auto r = e->sendCommandStringRetry("{\"method\":\"session-stats\"}");
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("X-Transmission-Session-Id"), std::optional<std::string>(""));
  EXPECT_EQ(reqs[1].header("X-Transmission-Session-Id"), std::optional<std::string>("abc"));
  EXPECT_EQ(reqs[0].body, reqs[1].body);
  EXPECT_EQ(r->statuscode(), "200");
  EXPECT_TRUE(r->renegotiated());
  ASSERT_TRUE(r->getResponseDict());
  EXPECT_EQ(e->sessionID(), "abc");
  EXPECT_TRUE(log().contains("new session id = abc"));
}

TEST_F(FakeClientTest, RepeatedConflictIsReturnedAfterOneResend) {
  FakeDaemon fake;
  fake.enqueue(FakeAnswer::conflict("one"));
  fake.enqueue(FakeAnswer::conflict("two"));
  fake.enqueue(FakeAnswer::conflict("three"));
  auto e = engineFor(fake);
  auto r = e->sendCommandStringRetry("{}");
  EXPECT_EQ(fake.requestCount(), 2u);
  EXPECT_EQ(r->statuscode(), "409");
  EXPECT_FALSE(r->getResponseDict());
  EXPECT_EQ(e->sessionID(), "two");
}

TEST_F(FakeClientTest, ConflictWithoutUsableIdIsNotResent) {
  const std::string bodies[] = {
      "", "<h1>409: Conflict</h1>", "<code>X-Transmission-Session-Id abc</code>",
      "<code>X-Transmission-Session-Id: abc\r\nX-Evil: 1</code>", "<code>X-Transmission-Session-Id: a b</code>"};
  for (const auto& body : bodies) {
    FakeDaemon fake;
    fake.enqueue(FakeAnswer::conflict("ignored", body));
    auto e = engineFor(fake);
    e->setSessionID("old");
    auto r = e->sendCommandStringRetry("{}");
    EXPECT_EQ(fake.requestCount(), 1u) << body;
    EXPECT_EQ(r->statuscode(), "409") << body;
    EXPECT_EQ(e->sessionID(), "old") << body;
  }
}

TEST_F(FakeClientTest, AuthorizationHeaderTable) {
  struct Case {
    std::string user, pass;
    std::optional<std::string> header;
  } cases[] = {
      {"", "", std::nullopt},
      {"  ", "", std::nullopt},  // a user name of blanks is trimmed to nothing
      // The password is sent exactly as stored, blanks and all.
      {"  ", " \n", "Basic " + QVUtility::Data2Base64(std::string(": \n"))},
      {"u", " p ", "Basic " + QVUtility::Data2Base64(std::string("u: p "))},
      {"user", "", "Basic " + QVUtility::Data2Base64(std::string("user:"))},
      {"", "pw", "Basic " + QVUtility::Data2Base64(std::string(":pw"))},
      {"u", "p:w", "Basic " + QVUtility::Data2Base64(std::string("u:p:w"))},
  };
  for (const auto& c : cases) {
    FakeDaemon fake;
    auto e = engineFor(fake, c.user, c.pass);
    e->sendCommandStringRetry("{}");
    auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("Authorization"), c.header) << c.user << "/" << c.pass;
    EXPECT_EQ(reqs[0].path, "/transmission/rpc");
    EXPECT_EQ(reqs[0].method, "POST");
  }
  EXPECT_FALSE(log().contains("Authorization"));
  EXPECT_FALSE(log().contains(QVUtility::Data2Base64(std::string("u:p:w"))));
  EXPECT_FALSE(log().contains("p:w"));
}

TEST_F(FakeClientTest, TimeoutIsReadForEveryRequest) {
  FakeDaemon fake;
  auto e = engineFor(fake, "", "", 7);
  e->sendCommandStringRetry("{}");
  EXPECT_TRUE(log().contains("timeout = 7\n"));
  qvclient::setSetting("Timeout", "3");
  log().clear();
  e->sendCommandStringRetry("{}");
  EXPECT_TRUE(log().contains("timeout = 3\n"));
  for (const char* bad : {"0", "-2", "soon"}) {
    qvclient::setSetting("Timeout", bad);
    log().clear();
    e->sendCommandStringRetry("{}");
    EXPECT_TRUE(log().contains(fnd::format("timeout = %.0f\n", _QVTrans::defaultTimeout()))) << bad;
  }
}

TEST_F(FakeClientTest, ResendReadsTheTimeoutAnew) {
  FakeDaemon fake;
  fake.setHandler([](const qvtest::RecordedRequest& r) {
    if (r.index == 0) {
      qvclient::setSetting("Timeout", "4");  // changed while the first send is out
      return FakeAnswer::conflict("n");
    }
    return FakeAnswer::success();
  });
  auto e = engineFor(fake, "", "", 9);
  e->sendCommandStringRetry("{}");
  EXPECT_EQ(log().count("timeout = 9\n"), 1u);
  EXPECT_EQ(log().count("timeout = 4\n"), 1u);
}

TEST_F(FakeClientTest, ErrorStatusesAndOddBodiesComeBackUnchanged) {
  struct Case {
    FakeAnswer answer;
    std::string status;
    std::optional<std::string> response;
    bool json;
  } cases[] = {
      {FakeAnswer::unauthorized(), "401", std::string(qvtest::kUnauthorizedBody), false},
      {statusAnswer(500, "<h1>500: Internal</h1>"), "500", std::string("<h1>500: Internal</h1>"), false},
      {statusAnswer(404, ""), "404", std::string(""), false},
      {FakeAnswer::nonUtf8(), "200", std::nullopt, false},
      {FakeAnswer::malformedJson(), "200", std::string(R"({"arguments":{"torrents":[{"id":1,"name":"cut)"), false},
      {FakeAnswer::json("[1,2,3]"), "200", std::string("[1,2,3]"), true},
  };
  for (auto& c : cases) {
    FakeDaemon fake;
    fake.enqueue(c.answer);
    auto e = engineFor(fake);
    auto r = e->sendCommandStringRetry("{}");
    EXPECT_EQ(r->statuscode(), c.status);
    EXPECT_EQ(r->response(), c.response) << c.status;
    EXPECT_EQ(r->getResponseDict().has_value(), c.json) << c.status;
  }
}

TEST_F(FakeClientTest, StalledDaemonTimesOutWithCountdown) {
  FakeDaemon fake;
  fake.setDefaultAnswer(FakeAnswer::stall(30));
  auto e = engineFor(fake, "", "", 2);
  auto r = e->sendCommandStringRetry("{}");
  EXPECT_EQ(r->statuscode(), "0");
  EXPECT_EQ(r->response(), std::nullopt);
  EXPECT_FALSE(e->isCountingTimeout());
  auto numbers = hud().timeouts();
  ASSERT_GE(numbers.size(), 2u);
  EXPECT_EQ(numbers[0], "2");
  EXPECT_EQ(numbers[1], "1");
  for (const auto& n : numbers) EXPECT_NE(n, "-0");
  // Nothing once the result is back.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ(hud().timeouts().size(), numbers.size());
  fake.releaseStalls();
}

TEST_F(FakeClientTest, CountdownCountsEverySecondOnTheVirtualClock) {
  auto clock = std::make_shared<fnd::VirtualClock>();
  fnd::setClock(clock);
  FakeDaemon fake;
  fake.setDefaultAnswer(FakeAnswer::stall(60));
  auto e = engineFor(fake, "", "", 10);
  std::shared_ptr<QVSOAPResult> result;
  std::thread worker([&] { result = e->sendCommandStringRetry("{}"); });
  ASSERT_TRUE(fake.waitForStalled(1, 10));
  auto waitCount = [&](size_t n) {
    for (int i = 0; i < 2000 && hud().timeouts().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return hud().timeouts().size();
  };
  ASSERT_EQ(waitCount(1), 1u);
  for (size_t i = 2; i <= 13; ++i) {
    clock->advance(1.0);
    ASSERT_EQ(waitCount(i), i);
  }
  std::vector<std::string> expected = {"10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "0", "-1", "-2"};
  EXPECT_EQ(hud().timeouts(), expected);
  fake.releaseStalls();
  worker.join();
  EXPECT_EQ(result->statuscode(), "200");
  for (int i = 0; i < 3; ++i) clock->advance(1.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(hud().timeouts().size(), expected.size());
}

TEST_F(FakeClientTest, CountdownNeverShowsMinusZero) {
  auto clock = std::make_shared<fnd::VirtualClock>();
  fnd::setClock(clock);
  FakeDaemon fake;
  fake.setDefaultAnswer(FakeAnswer::stall(60));
  auto e = engineFor(fake, "", "", 5);
  std::thread worker([&] { e->sendCommandStringRetry("{}"); });
  ASSERT_TRUE(fake.waitForStalled(1, 10));
  for (int i = 0; i < 200 && hud().timeouts().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // 5.4 s later: 5 - 5.4 = -0.4 rounds to zero, printed "0".
  clock->advance(5.4);
  for (int i = 0; i < 500 && hud().timeouts().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  fake.releaseStalls();
  worker.join();
  auto numbers = hud().timeouts();
  ASSERT_GE(numbers.size(), 2u);
  EXPECT_EQ(numbers[0], "5");
  EXPECT_EQ(numbers[1], "0");
}

TEST_F(FakeClientTest, QuickAnswerShowsAtMostOneNumber) {
  FakeDaemon fake;
  auto e = engineFor(fake);
  e->sendCommandStringRetry("{}");
  EXPECT_TRUE(fnd::waitForThreads(5));
  EXPECT_LE(hud().timeouts().size(), 1u);
}

TEST_F(FakeClientTest, HttpsTrustIsChecked) {
  fnd::http::setExtraCaFile(FakeDaemon::caFile());
  struct Case {
    FakeTls tls;
    std::string status;
  } cases[] = {{FakeTls::Trusted, "200"}, {FakeTls::SelfSigned, "0"}, {FakeTls::WrongHost, "0"}};
  for (const auto& c : cases) {
    FakeDaemon fake(c.tls);
    auto e = engineFor(fake);
    EXPECT_EQ(e->daemonInfo().httpprotocol(), "https");
    auto r = e->sendCommandStringRetry("{}");
    EXPECT_EQ(r->statuscode(), c.status) << static_cast<int>(c.tls);
    EXPECT_EQ(fake.requestCount(), c.status == "200" ? 1u : 0u);
  }
}

// ---------------------------------------------------------------------------------------------
// Connecting

struct HandshakeCase {
  const char* name;
  std::vector<FakeAnswer> answers;
  bool connected;
  const char* error;  // the overlay's error text after the address, or nullptr
  std::string sessionAfter;
};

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
    qvclient::setServer(fake.host(), fake.port());
    auto e = _QVTrans::create();
    QVTrans::setEngine(e);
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
  EXPECT_EQ(QVTrans::engine()->sessionID(), "sid9");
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
  EXPECT_EQ(QVTrans::engine()->sessionID(), "sid7");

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
  EXPECT_EQ(QVTrans::engine()->sessionID(), "");
  EXPECT_EQ(hud().timeouts().front(), "1");
  fake.releaseStalls();
}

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

// ---------------------------------------------------------------------------------------------
// The list and the commands

TEST_F(FakeClientTest, ListRequestBodyAndAnswerShapes) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    size_t size;
    bool ok;
  } cases[] = {
      {"three torrents", FakeAnswer::torrentGet(FakeAnswer::torrentList(3)), 3, true},
      {"empty", FakeAnswer::torrentGet({}), 0, true},
      {"not JSON", FakeAnswer::malformedJson(), 0, false},
      {"non-UTF-8", FakeAnswer::nonUtf8(), 0, false},
      {"torrents not an array", FakeAnswer::json(R"({"arguments":{"torrents":"many"},"result":"success"})"), 0, false},
      {"arguments an array", FakeAnswer::json(R"({"arguments":[1],"result":"success"})"), 0, false},
      {"answer an array", FakeAnswer::json(R"([{"arguments":{"torrents":[]}}])"), 0, false},
      {"entries not objects", FakeAnswer::json(R"({"arguments":{"torrents":[1,{"id":4},"x"]},"result":"success"})"), 1,
       true},
      {"daemon error", FakeAnswer::json(R"({"arguments":{"torrents":[]},"result":"busy"})"), 0, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDaemon fake;
    fake.enqueue(c.answer);
    auto e = engineFor(fake);
    e->setSessionID("s");
    // A list from an earlier update: only an answer with a list replaces it.
    auto earlier = std::make_shared<const std::vector<QVTorrentSummary>>(2);
    e->setTorrentList(earlier);
    std::string why;
    EXPECT_EQ(e->updateAllTorrents(&why), c.ok) << why;
    EXPECT_EQ(fake.requests().at(0).body, kListBody);
    if (c.ok) {
      EXPECT_EQ(e->getTorrentList()->size(), c.size);
      EXPECT_TRUE(e->isNewData());
    } else {
      EXPECT_FALSE(why.empty());
      EXPECT_EQ(e->getTorrentList(), earlier);
      EXPECT_TRUE(log().contains("the torrent list is kept"));
    }
    EXPECT_FALSE(e->isNewData());
    EXPECT_FALSE(e->isUpdating());
    log().clear();
  }
}

TEST_F(FakeClientTest, ListWithoutSessionIdSendsNothing) {
  FakeDaemon fake;
  auto e = engineFor(fake);
  e->setTorrentList(std::make_shared<const std::vector<QVTorrentSummary>>(1));
  EXPECT_FALSE(e->updateAllTorrents());
  EXPECT_EQ(fake.requestCount(), 0u);
  EXPECT_EQ(e->getTorrentList()->size(), 0u);
  EXPECT_FALSE(e->isNewData());
  EXPECT_FALSE(e->isUpdating());
}

TEST_F(FakeClientTest, ListSnapshotIsUnchangedByLaterUpdates) {
  FakeDaemon fake;
  fake.enqueue(FakeAnswer::torrentGet(FakeAnswer::torrentList(2)));
  fake.enqueue(FakeAnswer::torrentGet(FakeAnswer::torrentList(5)));
  auto e = connectedFor(fake);
  EXPECT_EQ(QVTrans::getTorrentList()->size(), 0u);
  QVTrans::updateAllTorrents();
  auto first = QVTrans::getTorrentList();
  QVTrans::updateAllTorrents();
  EXPECT_EQ(first->size(), 2u);
  EXPECT_EQ(QVTrans::getTorrentList()->size(), 5u);
  EXPECT_EQ((*first)[1].name, std::optional<std::string>("torrent 2"));
}

TEST_F(FakeClientTest, UpdateOverlayTexts) {
  struct Case {
    const char* name;
    std::optional<FakeAnswer> answer;  // nothing: the daemon is gone
    const char* op;
    std::string text;
  } cases[] = {
      {"ok", FakeAnswer::torrentGet(FakeAnswer::torrentList(1)), "dismissWithSuccess", "Updated!"},
      {"500", statusAnswer(500, "x"), "dismissWithError", "Update failed!\nError: HTTP status 500"},
      {"401", FakeAnswer::unauthorized(), "dismissWithError", "Update failed!\nError: Unauthorized User"},
      {"not JSON", FakeAnswer::malformedJson(), "dismissWithError", "Update failed!\nError: Unreadable answer"},
      {"refused", FakeAnswer::json(R"({"result":"no"})"), "dismissWithError", "Update failed!\nError: no"},
      {"repeated 409", FakeAnswer::conflict("z"), "dismissWithError", "Update failed!\nError: Session id refused"},
      {"gone", std::nullopt, "dismissWithError", "Update failed!\nError: No answer from daemon"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_unique<FakeDaemon>();
    if (c.answer) {
      fake->setDefaultAnswer(*c.answer);
      connectedFor(*fake);
    } else {
      connectedFor(*fake);
      fake.reset();
    }
    hud().clear();
    QVTrans::updateAllTorrents();
    auto shows = hud().shows();
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[0].op, "showWithStatus");
    EXPECT_EQ(shows[0].text, QVText("Updating..."));
    EXPECT_EQ(shows[1].op, c.op);
    EXPECT_EQ(shows[1].text, QVText(c.text));
  }
}

TEST_F(FakeClientTest, StartStopAndRemovalRequests) {
  FakeDaemon fake;
  auto e = connectedFor(fake);
  struct Case {
    bool start;
    std::string body;
  } cases[] = {
      {true, "{\n \"method\" : \"torrent-start\" ,\n\"arguments\" : {\"ids\":7} \n}"},
      {false, "{\n \"method\" : \"torrent-stop\" ,\n\"arguments\" : {\"ids\":7} \n}"},
  };
  for (auto& c : cases) {
    fake.clearRequests();
    QVTrans::selectTorrent(7);
    std::string why = "untouched";
    EXPECT_TRUE(QVTrans::startTorrent(c.start, &why));
    EXPECT_EQ(why, "");
    ASSERT_EQ(fake.requestCount(), 1u);
    EXPECT_EQ(fake.requests()[0].body, c.body);
  }
  EXPECT_TRUE(log().contains("onoffchanged to on, index:7\n"));
  EXPECT_TRUE(log().contains("onoffchanged to off, index:7\n"));

  fake.clearRequests();
  hud().clear();
  QVTrans::selectTorrent(12);
  QVTrans::deleteTorrent();
  EXPECT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(-1));
  EXPECT_EQ(hud().shows().at(0).text, QVText("Deleting torrent..."));
  ASSERT_TRUE(fnd::waitForThreads(10));
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body,
            "{\n \"method\" : \"torrent-remove\" ,\n\"arguments\" : {\"ids\":12,\"delete-local-data\":\"true\"} \n}");
  EXPECT_EQ(reqs[1].body, kListBody);
  EXPECT_EQ(hud().last("dismissWithSuccess")->text, QVText("Deleted!!"));
}

// With nothing selected no command reaches the daemon: a request always names its torrent.
TEST_F(FakeClientTest, CommandsWithoutSelectionSendNothing) {
  FakeDaemon fake;
  auto e = connectedFor(fake);
  struct Case {
    const char* name;
    std::function<bool(std::string*)> run;
  } cases[] = {
      {"start", [](std::string* why) { return QVTrans::startTorrent(true, why); }},
      {"stop", [](std::string* why) { return QVTrans::startTorrent(false, why); }},
      {"delete the selection", [](std::string* why) { return QVTrans::deleteTorrent(why); }},
      {"delete id -1", [](std::string* why) { return QVTrans::deleteTorrent(-1, why); }},
      {"engine start with -1", [&e](std::string* why) { return e->startTorrent(-1, true, why); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e->clearSelection();
    hud().clear();
    std::string why;
    EXPECT_FALSE(c.run(&why));
    EXPECT_EQ(why, "No torrent selected");
    EXPECT_TRUE(hud().calls().empty());  // no "Deleting torrent..." that nothing would end
  }
  EXPECT_FALSE(e->deleteTorrentAsynch(-1));
  ASSERT_TRUE(fnd::waitForThreads(10));
  EXPECT_EQ(fake.requestCount(), 0u);
  EXPECT_EQ(fnd::runningThreads(), 0);
}

// Why a start or stop failed, in the words the overlay shows after "Start failed!\n".
TEST_F(FakeClientTest, StartAndStopFailuresCarryTheReason) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    std::string why;
  } cases[] = {
      {"refused", FakeAnswer::success({}, "torrent not found"), "Error: torrent not found"},
      {"server error page", statusAnswer(500, "<h1>500</h1>"), "Error: HTTP status 500"},
      {"not JSON", FakeAnswer::malformedJson(), "Error: Unreadable answer"},
      {"no answer", FakeAnswer::hangUpNow(), "Error: No answer from daemon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QVTrans::reset();
    FakeDaemon fake;
    fake.setDefaultAnswer(c.answer);
    connectedFor(fake);
    QVTrans::selectTorrent(3);
    std::string why;
    EXPECT_FALSE(QVTrans::startTorrent(false, &why));
    EXPECT_EQ(why, c.why);
  }
  // Not connected (before the engine exists and after a failed attempt).
  QVTrans::reset();
  std::string why;
  EXPECT_FALSE(QVTrans::startTorrent(true, &why));
  EXPECT_EQ(why, "Error: Not connected");
  why.clear();
  EXPECT_FALSE(QVTrans::deleteTorrent(5, &why));
  EXPECT_EQ(why, "Error: Not connected");
}

// What waits for a connection attempt runs after the attempt has shown its result, and at once
// when no attempt runs.
TEST_F(FakeClientTest, AfterConnectionAttemptFollowsTheAttemptsResult) {
  FakeDaemon fake;
  fake.setDefaultAnswer(FakeAnswer::stall(1.0, FakeAnswer::withStatus(500, "late")));
  engineFor(fake, "", "", 5);
  QVTrans::init();
  ASSERT_TRUE(QVTrans::engine()->isConnecting());
  std::vector<std::string> order;
  QVTrans::afterConnectionAttempt([&] {
    order.push_back("after");
    OVProgressHUD::dismissWithError(std::string("the command's own"));
  });
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(fnd::waitForThreads(10));
  fnd::RunLoop::main().drain();
  EXPECT_EQ(order, std::vector<std::string>{"after"});
  auto last = hud().lastDismissal();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->text, QVText("the command's own"));
  EXPECT_TRUE(hud().has("dismissWithError", "Failed to connecting daemon!\nhttp://" + fake.address() + "\nError: Timeout"));

  // No attempt running: at once, on this thread.
  QVTrans::afterConnectionAttempt([&] { order.push_back("now"); });
  EXPECT_EQ(order, (std::vector<std::string>{"after", "now"}));
  QVTrans::reset();
  QVTrans::afterConnectionAttempt([&] { order.push_back("no engine"); });
  EXPECT_EQ(order.back(), "no engine");
}

TEST_F(FakeClientTest, RefusedRemovalIsNotReportedAsSuccess) {
  FakeDaemon fake;
  fake.enqueue(FakeAnswer::json(R"({"arguments":{},"result":"torrent not found"})"));
  connectedFor(fake);
  QVTrans::selectTorrent(3);
  QVTrans::deleteTorrent();
  ASSERT_TRUE(fnd::waitForThreads(10));
  EXPECT_FALSE(hud().last("dismissWithSuccess"));
  EXPECT_EQ(hud().last("dismissWithError")->text, QVText("Delete failed!\nError: torrent not found"));
  EXPECT_EQ(fake.requestCount(), 2u);  // the list is still brought up to date
}

TEST_F(FakeClientTest, AddResultsTable) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    std::string statuscode;
    std::optional<std::string> result;
    bool hasArguments;
  } cases[] = {
      {"success", FakeAnswer::success({{"torrent-added", {{"id", 4}}}}), "200", "success", true},
      {"daemon error", FakeAnswer::json(R"({"arguments":{},"result":"invalid or corrupt torrent file"})"), "200",
       "invalid or corrupt torrent file", true},
      {"500 page", statusAnswer(500, "<h1>500</h1>"), "500", std::nullopt, false},
      {"repeated 409", FakeAnswer::conflict("q"), "409", std::nullopt, false},
      {"array", FakeAnswer::json("[1]"), "200", std::nullopt, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDaemon fake;
    fake.setDefaultAnswer(c.answer);
    connectedFor(fake);
    auto r = QVTrans::addTorrentURL("http://example.org/a.torrent");
    ASSERT_TRUE(r);
    EXPECT_EQ(fnd::json::getString(*r, "statuscode"), std::optional<std::string>(c.statuscode));
    EXPECT_EQ(fnd::json::getString(*r, "result"), c.result);
    EXPECT_EQ(r->contains("arguments"), c.hasArguments);
    if (!c.hasArguments && !c.result) {
      EXPECT_EQ(r->size(), 1u);
    }
  }
}

TEST_F(FakeClientTest, AddByUrlSendsOnlyWebAndMagnetLinksAndLogsThemRedacted) {
  struct Case {
    std::string url;
    bool sent;
  } cases[] = {
      {"http://user:secretpw@example.org/x.torrent?token=tok123", true},
      {"https://example.org/y.torrent", true},
      {"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&tr=trk", true},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"javascript:alert(1)", false},
      {"not a url", false},
      {"", false},
  };
  FakeDaemon fake;
  connectedFor(fake);
  for (const auto& c : cases) {
    fake.clearRequests();
    auto r = QVTrans::addTorrentURL(c.url);
    ASSERT_TRUE(r);
    EXPECT_EQ(fake.requestCount(), c.sent ? 1u : 0u) << c.url;
    if (c.sent) {
      auto args = fake.requests()[0].json()->at("arguments").as_object();
      EXPECT_EQ(args.at("filename").as_string(), c.url);
      EXPECT_EQ(fnd::json::getString(*r, "statuscode"), std::optional<std::string>("200"));
    } else {
      EXPECT_EQ(fnd::json::getString(*r, "statuscode"), std::optional<std::string>("0"));
      EXPECT_EQ(fnd::json::getString(*r, "result"),
                std::optional<std::string>("Unsupported URL: only http, https and magnet links can be added"));
    }
  }
  EXPECT_FALSE(log().contains("secretpw"));
  EXPECT_FALSE(log().contains("tok123"));
  EXPECT_FALSE(log().contains("urn:btih"));
  EXPECT_TRUE(log().contains("addTorrentURL URL = http://example.org/x.torrent"));
}

TEST_F(FakeClientTest, AddByFileReadsRegularFilesUpToTheCap) {
  qvtest::TempDir dir("qv-add");
  qvtest::writeFile(dir / "ok.torrent", "d4:infod6:lengthi1eee");
  qvtest::writeFile(dir / "big.torrent", std::string(kQVMaxTorrentFileBytes + 1, 'x'));
  std::filesystem::create_directory(dir / "folder");
  ::mkfifo((dir / "fifo").c_str(), 0600);
  // Readable files that are no torrents: a link with a torrent's name to a text file, a file of
  // zeros at the size cap, a torrent cut short.
  qvtest::writeFile(dir / "accounts", "root:x:0:0:root:/root:/bin/bash\n");
  std::filesystem::create_symlink(dir / "accounts", dir / "shadow.torrent");
  qvtest::writeFile(dir / "zeros.torrent", std::string(kQVMaxTorrentFileBytes, '\0'));
  qvtest::writeFile(dir / "cut.torrent", "d4:infod6:lengthi1e");
  std::filesystem::create_symlink(dir / "ok.torrent", dir / "link.torrent");
  struct Case {
    std::string url;
    bool sent;
    std::string result;
  } cases[] = {
      {"file://" + (dir / "ok.torrent").string(), true, ""},
      {(dir / "ok.torrent").string(), true, ""},
      {"file://" + (dir / "missing.torrent").string(), false, "Cannot read the torrent file: it does not exist"},
      {"file://" + (dir / "folder").string(), false, "Cannot read the torrent file: it is not a regular file"},
      {"file://" + (dir / "fifo").string(), false, "Cannot read the torrent file: it is not a regular file"},
      {"file://" + (dir / "big.torrent").string(), false, "Cannot read the torrent file: it is larger than 16 MiB"},
      {"http://example.org/a.torrent", false, "Cannot read the torrent file: not a file URL"},
      {"file://" + (dir / "shadow.torrent").string(), false, "Cannot add the file: it is not a torrent file"},
      {"file://" + (dir / "zeros.torrent").string(), false, "Cannot add the file: it is not a torrent file"},
      {"file://" + (dir / "cut.torrent").string(), false, "Cannot add the file: it is not a torrent file"},
      {"file://" + (dir / "link.torrent").string(), true, ""},
  };
  FakeDaemon fake;
  connectedFor(fake);
  for (const auto& c : cases) {
    fake.clearRequests();
    auto r = QVTrans::addTorrentFile(c.url);
    ASSERT_TRUE(r);
    EXPECT_EQ(fake.requestCount(), c.sent ? 1u : 0u) << c.url;
    if (c.sent) {
      auto args = fake.requests()[0].json()->at("arguments").as_object();
      EXPECT_EQ(args.at("metainfo").as_string(), QVUtility::Data2Base64(std::string("d4:infod6:lengthi1eee")));
    } else {
      EXPECT_EQ(fnd::json::getString(*r, "result"), std::optional<std::string>(c.result)) << c.url;
      EXPECT_EQ(fnd::json::getString(*r, "statuscode"), std::optional<std::string>("0"));
    }
  }
}

TEST_F(FakeClientTest, AddedFileContentsAndTheirPassKeyStayOutOfTheLog) {
  // A private tracker's announce address carries the user's pass key; the Base64 of the file
  // would carry it too.
  auto built = qvtest::buildTorrent("private-one", {{"", qvtest::patternBytes(5000, "p")}});
  const std::string announce = "http://127.0.0.1:1/announce?passkey=PK31415926";
  const std::string metainfo =
      "d8:announce" + std::to_string(announce.size()) + ":" + announce + built.metainfo.substr(1);
  ASSERT_TRUE(qvbencode::isTorrentFile(metainfo));
  const std::string base64 = QVUtility::Data2Base64(std::string_view(metainfo));
  FakeDaemon fake;
  connectedFor(fake);
  auto r = QVTrans::addTorrentData(metainfo);
  ASSERT_TRUE(r);
  ASSERT_EQ(fake.requestCount(), 1u);
  EXPECT_EQ(fake.requests()[0].json()->at("arguments").at("metainfo").as_string(), base64);
  const std::string all = log().joined();
  EXPECT_EQ(all.find("PK31415926"), std::string::npos);
  for (size_t at = 0; at + 24 <= base64.size(); at += 24) {
    ASSERT_EQ(all.find(base64.substr(at, 24)), std::string::npos) << "Base64 of the file at " << at;
  }
  // What is logged of the request: its method, its member and the size.
  EXPECT_TRUE(log().contains("\"torrent-add\""));
  EXPECT_TRUE(log().contains(fnd::format("\"metainfo\":\"(%lld bytes of file contents, not logged)\"",
                                         static_cast<long long>(metainfo.size()))));
}

TEST_F(FakeClientTest, EscapeSequencesInAnAnswerReachTheLogEscaped) {
  // An error page that would set the terminal's title, clear the screen and forge a log line.
  const std::string body = "\x1B]0;owned\x07\x1B[2J\rstatuscode = 200\nDaemon is connected\n\xC2\x9B" "31m";
  FakeDaemon fake;
  fake.setDefaultAnswer(FakeAnswer::withStatus(500, body, "text/plain; charset=UTF-8"));
  auto e = engineFor(fake);
  auto r = e->sendCommandStringRetry("{\"method\":\"session-stats\"}");
  EXPECT_EQ(r->statuscode(), "500");
  EXPECT_EQ(r->response(), std::optional<std::string>(body));  // the answer itself is unchanged
  EXPECT_TRUE(log().contains(
      "response = \\x1B]0;owned\\x07\\x1B[2J\\rstatuscode = 200\\nDaemon is connected\\n\\x9B31m\n"))
      << log().joined();
  for (const auto& line : log().lines()) {
    EXPECT_EQ(line.find_first_of(std::string("\x1B\x07\r", 3)), std::string::npos) << line;
    EXPECT_EQ(line.find("\xC2\x9B"), std::string::npos) << line;
  }
  EXPECT_FALSE(log().contains("Daemon is connected\n")) << "a forged line of its own";
}

TEST_F(FakeClientTest, DetailAnswerWithTrackerKeysStaysOutOfTheLog) {
  FakeDaemon fake;
  fake.setDefaultAnswer(FakeAnswer::json(
      R"({"arguments":{"torrents":[{"trackers":[{"announce":"http:\/\/t.example\/announce?passkey=PK4242"}],)"
      R"("magnetLink":"magnet:?xt=urn:btih:abc&tr=x&passkey=PK4242","files":[]}]},"result":"success"})"));
  connectedFor(fake);
  QVTrans::selectTorrent(1);
  ASSERT_TRUE(QVTrans::getTorrentInfo());
  EXPECT_FALSE(log().contains("PK4242"));
  EXPECT_TRUE(log().contains("response = ("));
}

TEST_F(FakeClientTest, DetailRequestAndOddAnswers) {
  // failure: no detail, and this reason on the overlay; none: a detail.
  struct Case {
    const char* name;
    FakeAnswer answer;
    const char* failure;
    size_t files = 0;
    int64_t error = 0;
  } cases[] = {
      {"two files",
       FakeAnswer::torrentGet(boost::json::array{
           {{"error", 3}, {"files", {{{"name", "a"}, {"length", 1}}, {{"name", "b"}, {"length", 2}}}}}}),
       nullptr, 2, 3},
      {"files mistyped",
       FakeAnswer::json(R"({"arguments":{"torrents":[{"files":{"x":1},"error":"3"}]},"result":"success"})"), nullptr,
       0, 0},
      {"empty torrents", FakeAnswer::torrentGet({}), "Error: The torrent is no longer on the daemon"},
      {"not JSON", statusAnswer(409, "<h1>409</h1>"), "Error: Session id refused"},
      {"500", statusAnswer(500, "x"), "Error: HTTP status 500"},
      {"no answer", FakeAnswer::hangUpNow(), "Error: No answer from daemon"},
      {"without result", FakeAnswer::json(R"({"arguments":{"torrents":[{"error":3}]}})"), "Error: Unreadable answer"},
      {"daemon error", FakeAnswer::json(R"({"arguments":{"torrents":[]},"result":"busy"})"), "Error: busy"},
      {"no torrents", FakeAnswer::success(), "Error: Unreadable answer"},
      {"torrents mistyped", FakeAnswer::json(R"({"arguments":{"torrents":{"a":1}},"result":"success"})"),
       "Error: Unreadable answer"},
      {"element mistyped", FakeAnswer::json(R"({"arguments":{"torrents":[7]},"result":"success"})"),
       "Error: Unreadable answer"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDaemon fake;
    fake.setDefaultAnswer(c.answer);
    connectedFor(fake);
    QVTrans::selectTorrent(5);
    hud().clear();
    auto info = QVTrans::getTorrentInfo();
    if (c.failure) {
      EXPECT_EQ(info, nullptr);
      auto shown = hud().lastDismissal();
      ASSERT_TRUE(shown);
      EXPECT_EQ(shown->op, "dismissWithError");
      EXPECT_EQ(shown->text, QVText(std::string("Detail failed!\n") + c.failure));
    } else {
      ASSERT_TRUE(info);
      EXPECT_EQ(info->files().size(), c.files);
      EXPECT_EQ(info->error(), c.error);
      EXPECT_TRUE(hud().shows().empty());
    }
    auto body = fake.requests().at(0).json();
    ASSERT_TRUE(body);
    const auto& args = body->at("arguments").as_object();
    EXPECT_EQ(args.at("ids"), boost::json::value(boost::json::array{5}));
    const auto& fields = args.at("fields").as_array();
    ASSERT_EQ(fields.size(), 67u);
    EXPECT_EQ(fields[0].as_string(), "activityDate");
    EXPECT_EQ(fields[2].as_string(), "bandwidthPriority");
    EXPECT_EQ(fields[4].as_string(), "corruptEver");
    EXPECT_EQ(fields[66].as_string(), "webseedsSendingToUs");
  }
}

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
  // Requests a connected facade sends for each operation.
  const std::map<std::string, size_t> connectedRequests = {
      {"getSessionStatus", 1}, {"startTorrent", 1}, {"deleteTorrent", 2}, {"updateAllTorrents", 1},
      {"getTorrentInfo", 1}, {"addTorrentURL", 1}, {"addTorrentData", 1}};

  // Nothing listens on port 1 (and no test server is ever given it): every attempt fails at once.
  const int closedPort = 1;
  for (FacadeState state : {FacadeState::Absent, FacadeState::NotConnected, FacadeState::Connected}) {
    for (const auto& op : ops) {
      SCOPED_TRACE(std::string(op.name) + " in state " + std::to_string(static_cast<int>(state)));
      QVTrans::reset();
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
        if (state == FacadeState::NotConnected) QVTrans::setEngine(_QVTrans::create());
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
      EXPECT_EQ(QVTrans::engine() != nullptr, state != FacadeState::Absent || init);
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
