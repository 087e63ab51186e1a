#pragma once
// A scriptable stand-in for the daemon's RPC (our own small HTTP server, so that headers are
// recorded exactly as sent, empty values included), plain or TLS, on a free 127.0.0.1
// port, for what the real daemon cannot be made to do: old rpc-versions, malformed, mistyped or
// non-UTF-8 answers, exact 401 bodies, repeated 409s, stalls. Every POST is recorded.
//
//   qvtest::FakeDaemon fake;                                   // or FakeDaemon(FakeTls::Trusted)
//   fake.enqueue(qvtest::FakeAnswer::conflict("abc"));         // first answer: 409, id "abc"
//   fake.enqueue(qvtest::FakeAnswer::sessionGet(13));          // then: an old daemon
//   fake.setDefaultAnswer(qvtest::FakeAnswer::withStatus(500, "oops", "text/plain"));
//   ... point the client at fake.host()/fake.port() ("UseSSL" "False") ...
//   ASSERT_TRUE(fake.waitForRequests(2, 5));
//   auto reqs = fake.requests();   // reqs[1].header("X-Transmission-Session-Id") == "abc"
//
// TLS: fnd::http::setExtraCaFile(qvtest::FakeDaemon::caFile()) makes FakeTls::Trusted
// verify; SelfSigned and WrongHost must be refused.
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <map>

#include "mini_http_server.h"

namespace qvtest {

// The exact 401 body the client recognises as refused credentials.
inline constexpr std::string_view kUnauthorizedBody = "<h1>401: Unauthorized</h1>Unauthorized User";
// The 401 body Debian's transmission-daemon 3.00 sends (n = failed logins so far).
std::string daemonUnauthorizedBody(int failedAttempts);
// The daemon's 409 page for a session id (HTML; the id in its <code> element).
std::string conflictPage(std::string_view sessionId);

struct FakeAnswer {
  int status = 200;
  std::string body = R"({"arguments":{},"result":"success"})";
  std::string contentType = "application/json; charset=UTF-8";
  std::vector<std::pair<std::string, std::string>> headers;
  // Wait this long before answering (capped at FakeDaemon::kMaxStallSeconds; released early
  // by releaseStalls() and when the fake goes).
  double delaySeconds = 0;
  // Close the connection without any answer (after the delay, if any): "no HTTP answer".
  bool hangUp = false;

  // {"arguments":<arguments>,"result":<result>}
  static FakeAnswer success(const boost::json::object& arguments = {},
                            const std::string& result = "success");
  static FakeAnswer json(std::string body, int status = 200);
  static FakeAnswer withStatus(int status, std::string body,
                           std::string contentType = "text/html; charset=ISO-8859-1");
  // 409 with the daemon's page and X-Transmission-Session-Id header; bodyOverride replaces
  // the page (e.g. "" or a page without <code>).
  static FakeAnswer conflict(const std::string& sessionId,
                             std::optional<std::string> bodyOverride = std::nullopt);
  static FakeAnswer unauthorized(std::string body = std::string(kUnauthorizedBody));
  // A session-get answer with the given versions (and a few other members).
  static FakeAnswer sessionGet(int rpcVersion, int rpcVersionMinimum = 1,
                               const std::string& version = "2.84 (14307)");
  // A session-stats answer in the daemon's shape; all counters from `n` (n, n+1, ...).
  static FakeAnswer sessionStats(int64_t n = 1);
  // {"arguments":{"torrents":[...]},"result":"success"}
  static FakeAnswer torrentGet(const boost::json::array& torrents);
  // `count` list entries with the ten list fields (id 1..count).
  static boost::json::array torrentList(int count, int status = 6);
  static FakeAnswer malformedJson();   // JSON cut off in the middle, status 200
  static FakeAnswer nonUtf8();         // bytes that are not UTF-8, status 200
  // The connection is closed, nothing is answered. A client that reused the connection (libcurl
  // does) re-sends once on a new one, which takes the next answer: to mean "no answer", make
  // it the default answer or queue it twice.
  static FakeAnswer hangUpNow();
  static FakeAnswer stall(double seconds);  // then the default success answer
  static FakeAnswer stall(double seconds, FakeAnswer then);
};

struct RecordedRequest {
  size_t index = 0;  // 0, 1, ... in arrival order
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int answeredStatus = 0;  // the status it was answered with (set once answered)
  std::chrono::steady_clock::time_point at;

  // Header lookup ignoring case; nothing when absent.
  std::optional<std::string> header(std::string_view name) const;
  std::optional<boost::json::value> json() const;  // the body as JSON, if it is JSON
};

enum class FakeTls { None, Trusted, SelfSigned, WrongHost };

class FakeDaemon {
 public:
  using Handler = std::function<FakeAnswer(const RecordedRequest&)>;
  static constexpr double kMaxStallSeconds = 120;

  explicit FakeDaemon(FakeTls tls = FakeTls::None);
  // Releases stalls, stops the server, joins its threads. A handler of the test's own that
  // blocks on something else must be let go first.
  ~FakeDaemon();
  FakeDaemon(const FakeDaemon&) = delete;
  FakeDaemon& operator=(const FakeDaemon&) = delete;

  const std::string& host() const { return host_; }   // "127.0.0.1"
  int port() const { return port_; }
  std::string address() const;    // "127.0.0.1:<port>"
  std::string scheme() const;     // "http" or "https"
  std::string url() const;        // "<scheme>://127.0.0.1:<port>/transmission/rpc"
  static std::string caFile();    // the test CA (makes the certificates on first use)

  // How POSTs are answered, in this order: (1) when credentials are required and the
  // Authorization header does not carry them, a 401 with the given body; (2) when a session id
  // is required and the request's X-Transmission-Session-Id differs, the 409 page for it;
  // (3) the next queued answer; (4) the handler; (5) the default answer (200, empty success).
  void requireCredentials(std::optional<std::string> userColonPassword,
                          std::string body401 = std::string(kUnauthorizedBody));
  void requireSessionId(std::optional<std::string> id);
  void enqueue(FakeAnswer answer);
  void setHandler(Handler handler);
  void setDefaultAnswer(FakeAnswer answer);
  size_t queued() const;

  // GET <path> answers these bytes (e.g. a .torrent for an add by URL).
  void serveFile(const std::string& path, std::string bytes,
                 std::string contentType = "application/x-bittorrent");

  std::vector<RecordedRequest> requests() const;
  size_t requestCount() const;
  void clearRequests();
  // Waits until at least n requests have arrived (bounded); false on time-out.
  bool waitForRequests(size_t n, double timeoutSeconds) const;
  // Waits until at least n answers are being held back by a stall.
  bool waitForStalled(size_t n, double timeoutSeconds) const;
  size_t stalledNow() const;
  // Lets every stalled answer go now.
  void releaseStalls();

 private:
  HttpResponse onRequest(const HttpRequest& req);
  HttpResponse onPost(const HttpRequest& req);

  std::string host_ = "127.0.0.1";
  int port_ = 0;
  FakeTls tls_;
  std::unique_ptr<MiniHttpServer> server_;
  std::map<std::string, std::pair<std::string, std::string>> files_;

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<RecordedRequest> requests_;
  size_t nextIndex_ = 0;
  std::deque<FakeAnswer> queue_;
  std::shared_ptr<Handler> handler_;
  FakeAnswer default_;
  std::optional<std::string> requiredSessionId_;
  std::optional<std::string> requiredCredentials_;
  std::string body401_;
  size_t stalled_ = 0;
  uint64_t releaseGeneration_ = 0;
  bool stopping_ = false;
};

}  // namespace qvtest
