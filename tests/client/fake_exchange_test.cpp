// The client against the fake daemon: the exchange (renegotiation, authorization, time-outs, the
// countdown, odd statuses and bodies, HTTPS trust).
#include "fake_env.h"

using namespace qvfake;

namespace {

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

// The request gives up after its time-out (real time: the transfer's own limit); the countdown
// runs on the virtual clock, which the test alone moves, so what it shows depends on nothing else.
TEST_F(FakeClientTest, StalledDaemonTimesOutWithCountdown) {
  auto clock = std::make_shared<fnd::VirtualClock>();
  fnd::setClock(clock);
  FakeDaemon fake;
  fake.setDefaultAnswer(FakeAnswer::stall(30));
  auto e = engineFor(fake, "", "", 2);
  std::shared_ptr<QVSOAPResult> r;
  std::thread worker([&] { r = e->sendCommandStringRetry("{}"); });
  ASSERT_TRUE(waitUntil([&] { return !hud().timeouts().empty(); }));
  worker.join();
  EXPECT_EQ(r->statuscode(), "0");
  EXPECT_EQ(r->response(), std::nullopt);
  EXPECT_FALSE(e->isCountingTimeout());
  // The clock never moved: the time-out's number alone.
  EXPECT_EQ(hud().timeouts(), std::vector<std::string>{"2"});
  // Nothing once the result is back, however far the time moves on.
  clock->advance(5);
  EXPECT_TRUE(fnd::waitForThreads(5));
  EXPECT_EQ(hud().timeouts(), std::vector<std::string>{"2"});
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
    waitUntil([&] { return hud().timeouts().size() >= n; });
    return hud().timeouts().size();
  };
  ASSERT_EQ(waitCount(1), 1u);
  for (size_t i = 2; i <= 13; ++i) {
    clock->advance(1.0);
    ASSERT_EQ(waitCount(i), i);
  }
  // Past the deadline the number stays at 0: the request is about to end by its time-out.
  std::vector<std::string> expected = {"10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "0", "0", "0"};
  EXPECT_EQ(hud().timeouts(), expected);
  fake.releaseStalls();
  worker.join();
  EXPECT_EQ(result->statuscode(), "200");
  for (int i = 0; i < 3; ++i) clock->advance(1.0);
  EXPECT_TRUE(fnd::waitForThreads(5));  // the countdown's thread has ended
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
  ASSERT_TRUE(waitUntil([&] { return !hud().timeouts().empty(); }));
  // 5.4 s later: 5 - 5.4 = -0.4 rounds to zero, printed "0".
  clock->advance(5.4);
  EXPECT_TRUE(waitUntil([&] { return hud().timeouts().size() >= 2; }));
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

}  // namespace
