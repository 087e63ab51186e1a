#include "fnd/http.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netdb.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "fnd_test_util.h"
#include "http_server.h"

// The system's name lookup as the transfers of this test program see it (this definition comes
// before the C library's): names under ".invalid" never reach a name server and are unknown at
// once, except "never-answers.invalid", which waits like a name server that never answers, until
// the test lets it go (or 20 s have passed).
namespace lookup {
std::mutex mu;
std::condition_variable cv;
int waiting = 0;
bool released = false;
constexpr std::string_view kNeverAnswers = "never-answers.invalid";
}  // namespace lookup

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
  const std::string_view name = node ? node : "";
  if (name == lookup::kNeverAnswers) {
    std::unique_lock lock(lookup::mu);
    ++lookup::waiting;
    lookup::cv.wait_for(lock, std::chrono::seconds(20), [] { return lookup::released; });
    --lookup::waiting;
    return EAI_AGAIN;
  }
  if (name.size() >= 8 && name.substr(name.size() - 8) == ".invalid") return EAI_NONAME;
  using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real(node, service, hints, res);
}

using namespace fnd;
using fndtest::HttpServer;
using fndtest::RawServer;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A port on 127.0.0.1 on which nothing listens.
int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace

TEST(Http, StatusAndBodyComeBackUnchanged) {
  HttpServer srv;
  const std::string binary("{\"a\":1}\0\xff\r\n tail", 16);
  srv->Post("/ok", [&](const httplib::Request&, httplib::Response& res) { res.set_content(binary, "application/json"); });
  srv->Post("/401", [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content("<h1>401: Unauthorized</h1>Unauthorized User", "text/html");
  });
  srv->Post("/500", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("boom", "text/plain");
  });
  srv->Post("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  srv.start();

  struct Case {
    const char* path;
    long status;
    std::string body;
  };
  const Case cases[] = {
      {"/ok", 200, binary},
      {"/401", 401, "<h1>401: Unauthorized</h1>Unauthorized User"},
      {"/500", 500, "boom"},
      {"/empty", 204, ""},
      {"/nowhere", 404, ""},
  };
  for (const auto& c : cases) {
    http::Request req;
    req.url = srv.url(c.path);
    req.body = "{\"method\":\"session-stats\"}";
    req.timeoutSeconds = 5;
    auto res = http::perform(req);
    EXPECT_EQ(res.status, c.status) << c.path;
    if (c.status != 404) {
      EXPECT_EQ(res.body, c.body) << c.path;
    }
    EXPECT_EQ(res.error, "") << c.path;
  }
}

TEST(Http, HeadersAndBodyReachTheServerAsGiven) {
  RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  http::Request req;
  req.url = "http://127.0.0.1:" + std::to_string(srv.port()) + "/transmission/rpc";
  req.headers = {{"X-Transmission-Session-Id", ""}, {"Authorization", "Basic dXNlcjpwdw=="}};
  req.body = std::string(5000, 'b') + "é";
  req.timeoutSeconds = 5;
  auto res = http::perform(req);
  ASSERT_EQ(res.status, 200) << res.error;
  EXPECT_EQ(res.body, "ok");
  std::string got = srv.request();
  EXPECT_EQ(got.rfind("POST /transmission/rpc HTTP/1.1\r\n", 0), 0u) << got;
  // The empty value is sent as an empty header, not dropped.
  EXPECT_NE(got.find("\r\nX-Transmission-Session-Id:\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("\r\nAuthorization: Basic dXNlcjpwdw==\r\n"), std::string::npos);
  // No "100 Continue" round trip for large bodies.
  EXPECT_EQ(got.find("Expect:"), std::string::npos);
  EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), req.body);
}

TEST(Http, HeaderWithALineBreakIsRefusedUnsent) {
  RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  for (auto header : {std::pair<std::string, std::string>{"X-Transmission-Session-Id", "abc\r\nX-Evil: 1"},
                      {"X-Id", std::string("a\0b", 3)},
                      {"Bad Name", "v"},
                      {"", "v"}}) {
    http::Request req;
    req.url = "http://127.0.0.1:" + std::to_string(srv.port()) + "/";
    req.headers = {header};
    auto res = http::perform(req);
    EXPECT_EQ(res.status, 0);
    EXPECT_NE(res.error, "");
  }
  EXPECT_EQ(srv.connections(), 0);
}

TEST(Http, RedirectIsNotFollowed) {
  HttpServer srv;
  std::atomic<int> otherHits{0};
  srv->Post("/from", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/to", 302); });
  srv->Post("/to", [&](const httplib::Request&, httplib::Response& res) { ++otherHits; });
  srv->Get("/to", [&](const httplib::Request&, httplib::Response& res) { ++otherHits; });
  srv.start();
  http::Request req;
  req.url = srv.url("/from");
  req.timeoutSeconds = 5;
  auto res = http::perform(req);
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(otherHits, 0);
}

TEST(Http, NoAnswerGivesStatusZeroWithAnErrorText) {
  struct Case {
    const char* name;
    std::string url;
    double timeout;
  };
  RawServer stall("");  // accepts and never answers
  const Case cases[] = {
      {"stalled server", "http://127.0.0.1:" + std::to_string(stall.port()) + "/rpc", 0.5},
      {"refused port", "http://127.0.0.1:" + std::to_string(closedPort()) + "/rpc", 5},
      {"unresolvable host", "http://no-such-host.invalid:9091/rpc", 5},
      {"not a URL", "http://[::1/rpc", 5},
      {"other scheme", "file:///etc/passwd", 5},
      {"empty host and port", "http://:/transmission/rpc", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::Request req;
    req.url = c.url;
    req.timeoutSeconds = c.timeout;
    auto start = Clock::now();
    auto res = http::perform(req);
    double took = secondsSince(start);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.body, "");
    EXPECT_NE(res.error, "");
    EXPECT_LT(took, c.timeout + 2.0);
  }
}

// A name lookup that never answers ends with the request's time-out, not when the system's
// resolver gives up: the request is back while the lookup still waits.
TEST(Http, ANameLookupThatNeverAnswersEndsByTheTimeOut) {
  http::Request req;
  req.url = "http://" + std::string(lookup::kNeverAnswers) + ":9091/transmission/rpc";
  req.timeoutSeconds = 1;
  auto start = Clock::now();
  auto res = http::perform(req);
  const double took = secondsSince(start);
  EXPECT_EQ(res.status, 0);
  EXPECT_NE(res.error, "");
  EXPECT_GE(took, 0.9);
  {
    std::lock_guard lock(lookup::mu);
    EXPECT_EQ(lookup::waiting, 1) << "the request waited for the lookup to give up (" << took << " s)";
    lookup::released = true;
  }
  lookup::cv.notify_all();
}

TEST(Http, StallAfterPartOfTheAnswerGivesStatusZero) {
  // Headers and part of the body arrive, then nothing: no answer, not a truncated one.
  HttpServer srv;
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  srv->Post("/slow", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "text/plain", [&](size_t offset, size_t, httplib::DataSink& sink) {
      sink.write("0123456789", 10);
      std::unique_lock lock(mu);
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
      return false;
    });
  });
  srv.start();
  http::Request req;
  req.url = srv.url("/slow");
  req.timeoutSeconds = 0.5;
  auto res = http::perform(req);
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.body, "");
  EXPECT_NE(res.error, "");
}

TEST(Http, TimeOutIsAlwaysFinite) {
  RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  struct Case {
    double given, used;
  };
  const Case cases[] = {
      {0, 60},
      {-3, 60},
      {std::nan(""), 60},
      {std::numeric_limits<double>::infinity(), 60},
      {1e300, 86400},
      {0.25, 0.25},
      {10, 10},
  };
  for (const auto& c : cases) {
    http::Request req;
    req.url = "http://127.0.0.1:" + std::to_string(srv.port()) + "/";
    req.timeoutSeconds = c.given;
    auto res = http::perform(req);
    EXPECT_EQ(res.status, 200) << c.given << " " << res.error;
    EXPECT_DOUBLE_EQ(res.timeoutUsed, c.used) << c.given;
  }
}

namespace {

// A self-signed certificate for "localhost" only, made with the openssl tool.
struct SelfSigned {
  fndtest::TempDir dir;
  std::string cert = (dir / "cert.pem").string();
  std::string key = (dir / "key.pem").string();
  bool ok = false;
  SelfSigned() {
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
                      " -addext subjectAltName=DNS:localhost -keyout '" +
                      key + "' -out '" + cert + "' >/dev/null 2>&1";
    ok = std::system(cmd.c_str()) == 0;
  }
};

}  // namespace

TEST(Http, TlsPeerAndHostAreVerified) {
  SelfSigned pki;
  ASSERT_TRUE(pki.ok) << "openssl could not make a certificate";
  HttpServer srv(pki.cert, pki.key);
  srv->Post("/rpc", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
  srv.start();
  auto send = [&](const std::string& host) {
    http::Request req;
    req.url = srv.url("/rpc", host);
    req.timeoutSeconds = 5;
    return http::perform(req);
  };

  auto untrusted = send("localhost");
  EXPECT_EQ(untrusted.status, 0);
  EXPECT_NE(untrusted.error, "");

  http::setExtraCaFile(pki.cert);
  auto trusted = send("localhost");
  EXPECT_EQ(trusted.status, 200) << trusted.error;
  EXPECT_EQ(trusted.body, "secure");
  // A trusted certificate for another name is still refused.
  auto wrongName = send("127.0.0.1");
  EXPECT_EQ(wrongName.status, 0);

  http::setExtraCaFile("");
  EXPECT_EQ(send("localhost").status, 0);
}

// The peak resident set of this process, in KiB.
long peakRssKb() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// An answer over the 256 MiB cap is no answer. Announced, it is refused before its body is kept;
// of unknown length, at the chunk that passes the cap, with no more than the cap held: the
// buffer is never grown by doubling past it (which cost twice the cap before).
TEST(Http, AnAnswerOverTheCapIsRefusedWithoutHoldingMoreThanTheCap) {
  [[maybe_unused]] constexpr size_t kCap = 256u << 20;  // the checks below skip sanitizer builds
  constexpr size_t kTotal = 300u << 20;
  fndtest::StreamServer announced(kTotal, true), chunked(kTotal, false), within(8u << 20, false);
  const long before = peakRssKb();
  http::Request req;
  req.timeoutSeconds = 60;

  req.url = announced.url();
  auto res = http::perform(req);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.body, "");
  EXPECT_EQ(res.error, "the answer is too large");
  const long afterAnnounced = peakRssKb();

  req.url = chunked.url();
  res = http::perform(req);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.body, "");
  EXPECT_EQ(res.error, "the answer is too large");
  EXPECT_LT(chunked.bodyBytesSent(), kTotal);
  const long afterChunked = peakRssKb();

  // Below the cap, an answer of unknown length comes whole.
  req.url = within.url();
  res = http::perform(req);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, std::string(8u << 20, 'z'));

  std::printf("[ figures  ] peak RSS %ld KiB at start, %ld after the announced answer, %ld after the chunked one\n",
              before, afterAnnounced, afterChunked);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(afterAnnounced - before, 32 * 1024) << "the body was kept although its length said too much";
  EXPECT_LT(afterChunked - before, static_cast<long>(kCap / 1024) + 48 * 1024);
#endif
}
