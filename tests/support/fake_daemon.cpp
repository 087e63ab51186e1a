/*
 * Answers HTTP requests in-process the way a Transmission RPC server would, from replies a test
 * scripts in advance, and keeps a record of each POST. The static builders produce ready replies.
 * The server passes requests to onRequest(), which serves registered files for GET and HEAD and
 * hands POSTs to onPost(). There the credentials check, the session-id check, the queue, the
 * handler and the default reply are tried in that order, and the first that applies decides. One
 * mutex guards the script, the records and the stall counters, and one condition variable wakes
 * both waiting tests and stalled replies.
 */
#include "fake_daemon.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "daemon_fixture.h"  // base64
#include "test_certs.h"

namespace qvtest {

namespace bj = boost::json;
using Clock = std::chrono::steady_clock;

namespace {

// The size test has to come first: std::equal walks b for as long as a lasts and would read past
// the end of a shorter b.
bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast keeps bytes above 0x7f from reaching std::tolower as negative values, which
           // is undefined behaviour.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Turns fractional seconds into a deadline on the steady clock, so 0.25 means 250 ms from now and
// changes to the wall clock do not move it.
Clock::time_point after(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// The caller supplies the count; the fake keeps no tally of failed logins and repeats whatever
// body it was last given.
std::string daemonUnauthorizedBody(int failedAttempts) {
  return "<h1>401: Unauthorized</h1><p>Unauthorized User. " + std::to_string(failedAttempts) +
         " unsuccessful login attempts.</p>";
}

std::string conflictPage(std::string_view id) {
  std::string s;
  s += "<h1>409: Conflict</h1><p>Your request had an invalid session-id header.</p>";
  s += "<p>To fix this, follow these steps:<ol><li> When reading a response, get its "
       "X-Transmission-Session-Id header and remember it<li> Add the updated header to your "
       "outgoing requests<li> When you get this 409 error message, resend your request with "
       "the updated header</ol></p>";
  s += "<p>This requirement has been added to help prevent <a "
       "href=\"https://en.wikipedia.org/wiki/Cross-site_request_forgery\">CSRF</a> "
       "attacks.</p>";
  s += "<p><code>X-Transmission-Session-Id: ";
  s += id;
  s += "</code></p>";
  return s;
}

// ---- answers ----

FakeAnswer FakeAnswer::success(const bj::object& arguments, const std::string& result) {
  FakeAnswer a;
  a.body = bj::serialize(bj::object{{"arguments", arguments}, {"result", result}});
  return a;
}

FakeAnswer FakeAnswer::json(std::string body, int status) {
  FakeAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

FakeAnswer FakeAnswer::withStatus(int status, std::string body, std::string contentType) {
  FakeAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.contentType = std::move(contentType);
  return a;
}

// The header carries id even when bodyOverride replaces the page, so a client can still
// renegotiate from the header whatever the body says.
FakeAnswer FakeAnswer::conflict(const std::string& id, std::optional<std::string> bodyOverride) {
  FakeAnswer a = withStatus(409, bodyOverride ? *bodyOverride : conflictPage(id));
  a.headers.emplace_back("X-Transmission-Session-Id", id);
  return a;
}

FakeAnswer FakeAnswer::unauthorized(std::string body) {
  FakeAnswer a = withStatus(401, std::move(body));
  a.headers.emplace_back("WWW-Authenticate", "Basic realm=\"Transmission\"");
  return a;
}

FakeAnswer FakeAnswer::sessionGet(int rpcVersion, int rpcVersionMinimum,
                                  const std::string& version) {
  return success({{"rpc-version", rpcVersion},
                  {"rpc-version-minimum", rpcVersionMinimum},
                  {"version", version},
                  {"download-dir", "/var/lib/transmission/downloads"},
                  {"peer-port", 51413},
                  {"speed-limit-down", 100},
                  {"speed-limit-down-enabled", false},
                  {"speed-limit-up", 100},
                  {"speed-limit-up-enabled", false}});
}

// Each number in the reply differs, so a client that mixes up two fields shows it. With n = 5 the
// top-level values are 5 to 9, the cumulative block holds 15 to 19 and the current block 25 to 29.
FakeAnswer FakeAnswer::sessionStats(int64_t n) {
  auto block = [](int64_t b) {
    return bj::object{{"downloadedBytes", b},
                        {"filesAdded", b + 1},
                        {"secondsActive", b + 2},
                        {"sessionCount", b + 3},
                        {"uploadedBytes", b + 4}};
  };
  return success({{"activeTorrentCount", n},
                  {"cumulative-stats", block(n + 10)},
                  {"current-stats", block(n + 20)},
                  {"downloadSpeed", n + 1},
                  {"pausedTorrentCount", n + 2},
                  {"torrentCount", n + 3},
                  {"uploadSpeed", n + 4}});
}

FakeAnswer FakeAnswer::torrentGet(const bj::array& torrents) {
  return success({{"torrents", torrents}});
}

bj::array FakeDaemonTorrentListImpl(int count, int status);

bj::array FakeAnswer::torrentList(int count, int status) {
  bj::array out;
  // A negative count would become a huge size_t and make reserve() throw; clamped to 0, it gives
  // an empty list, as the loop does not run either.
  out.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int i = 1; i <= count; ++i) {
    int64_t size = 1000000 + int64_t(i) * 4099;
    // Runs through 0.0 to 0.9 and never reaches 1, so every torrent has bytes left, whatever
    // status is passed. For i = 3 the size is 1012297, done is 0.3, leftUntilDone is 708607, and
    // the rates are 3072 down and 1536 up.
    double done = (i % 10) / 10.0;
    out.push_back(bj::object{{"id", i},
                               {"isFinished", false},
                               {"leftUntilDone", int64_t(double(size) * (1 - done))},
                               {"name", "torrent " + std::to_string(i)},
                               {"percentDone", done},
                               {"rateDownload", i % 7 * 1024},
                               {"rateUpload", i % 5 * 512},
                               {"status", status},
                               {"totalSize", size},
                               {"uploadedEver", int64_t(i) * 333}});
  }
  return out;
}

// The text stops inside a string with its object and array still open, as a truncated transfer
// would leave it.
FakeAnswer FakeAnswer::malformedJson() {
  return json(R"({"arguments":{"torrents":[{"id":1,"name":"cut)");
}

FakeAnswer FakeAnswer::nonUtf8() {
  FakeAnswer a;
  // The JSON structure around the name is intact, so only the encoding is wrong: 0xff and 0xfe
  // occur in no UTF-8 text, and 0xc3 needs a continuation byte, which 0x28 is not.
  a.body = std::string("{\"result\":\"success\",\"name\":\"\xff\xfe\xc3\x28\x80\"}");
  a.contentType = "application/json";
  return a;
}

// The status 0 also ends up as answeredStatus in the record, which tells a dropped connection from
// an HTTP reply.
FakeAnswer FakeAnswer::hangUpNow() {
  FakeAnswer a;
  a.hangUp = true;
  a.status = 0;
  a.body.clear();
  return a;
}

FakeAnswer FakeAnswer::stall(double seconds) { return stall(seconds, FakeAnswer()); }

// Changes nothing but the delay, so any reply can be held back, including an error or a hang-up.
// onPost() does the waiting; zero or less means no wait.
FakeAnswer FakeAnswer::stall(double seconds, FakeAnswer then) {
  then.delaySeconds = seconds;
  return then;
}

// ---- recorded requests ----

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // The first match wins when a header is repeated. nullopt means absent, which differs from a
  // header sent with an empty value.
  for (const auto& [k, v] : headers)
    if (equalsNoCase(k, name)) return v;
  return std::nullopt;
}

std::optional<bj::value> RecordedRequest::json() const {
  // The error_code overload reports bad input without throwing, so a malformed or empty body gives
  // nullopt.
  boost::json::error_code ec;
  boost::json::value v = boost::json::parse(body, ec);
  if (ec) return std::nullopt;
  return v;
}

// ---- server ----

FakeDaemon::FakeDaemon(FakeTls tls) : tls_(tls), body401_(kUnauthorizedBody) {
  std::string cert, key;
  if (tls != FakeTls::None) {
    const TestCertificates& c = TestCertificates::shared();
    // The regular server certificate is the starting point, and the two special modes below
    // replace it. With FakeTls::None both paths stay empty.
    cert = c.serverCert.string(), key = c.serverKey.string();
    if (tls == FakeTls::SelfSigned) cert = c.selfSignedCert.string(), key = c.selfSignedKey.string();
    if (tls == FakeTls::WrongHost) cert = c.wrongHostCert.string(), key = c.wrongHostKey.string();
  }
  server_ = std::make_unique<MiniHttpServer>(
      [this](const HttpRequest& req) { return onRequest(req); }, cert, key);
  port_ = server_->port();
}

FakeDaemon::~FakeDaemon() {
  {
    // Stalled replies must be woken before server_->stop(), or they would sit out their delay. The
    // lock is dropped first because they need it to wake up.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    ++releaseGeneration_;
  }
  cv_.notify_all();
  server_->stop();
}

std::string FakeDaemon::address() const { return host_ + ":" + std::to_string(port_); }
std::string FakeDaemon::scheme() const { return tls_ == FakeTls::None ? "http" : "https"; }
std::string FakeDaemon::url() const { return scheme() + "://" + address() + "/transmission/rpc"; }
std::string FakeDaemon::caFile() { return TestCertificates::shared().caCert.string(); }

// nullopt turns the check off. Each call also replaces the 401 body, including one set by an
// earlier call.
void FakeDaemon::requireCredentials(std::optional<std::string> userColonPassword,
                                    std::string body401) {
  std::lock_guard<std::mutex> lock(mutex_);
  requiredCredentials_ = std::move(userColonPassword);
  body401_ = std::move(body401);
}

void FakeDaemon::requireSessionId(std::optional<std::string> id) {
  std::lock_guard<std::mutex> lock(mutex_);
  requiredSessionId_ = std::move(id);
}

void FakeDaemon::enqueue(FakeAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(answer));
}

void FakeDaemon::setHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty function is stored as a null pointer, so onPost() falls back to the default reply.
  // The shared_ptr lets a handler already running finish after it has been replaced here.
  handler_ = handler ? std::make_shared<Handler>(std::move(handler)) : nullptr;
}

void FakeDaemon::setDefaultAnswer(FakeAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  default_ = std::move(answer);
}

size_t FakeDaemon::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

void FakeDaemon::serveFile(const std::string& path, std::string bytes, std::string contentType) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_[path] = {std::move(bytes), std::move(contentType)};
}

std::vector<RecordedRequest> FakeDaemon::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t FakeDaemon::requestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

void FakeDaemon::clearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  // nextIndex_ is left alone, so a request still being answered cannot be mistaken for one
  // recorded later.
  requests_.clear();
}

// Counts what is in the list now, rejected requests included, so clearRequests() starts the count
// afresh. A request is listed before its reply is ready, so its answeredStatus may not be set yet
// on return.
bool FakeDaemon::waitForRequests(size_t n, double timeoutSeconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_until(lock, after(timeoutSeconds), [&] { return requests_.size() >= n; });
}

bool FakeDaemon::waitForStalled(size_t n, double timeoutSeconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_until(lock, after(timeoutSeconds), [&] { return stalled_ >= n; });
}

size_t FakeDaemon::stalledNow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stalled_;
}

void FakeDaemon::releaseStalls() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Frees only the replies waiting at this moment; a later one notes the new generation and
    // stalls as usual.
    ++releaseGeneration_;
  }
  cv_.notify_all();
}

HttpResponse FakeDaemon::onRequest(const HttpRequest& req) {
  // Only POSTs are recorded, scripted and checked for credentials; the path of a POST is recorded
  // but not examined.
  if (req.method == "POST") return onPost(req);
  HttpResponse res;
  res.headers.emplace_back("Server", "Transmission");
  if (req.method == "GET" || req.method == "HEAD") {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(req.path);
    if (it != files_.end()) {
      res.headers.emplace_back("Content-Type", it->second.second);
      res.body = it->second.first;
      return res;
    }
    res.status = 404;
  } else {
    res.status = 405;
  }
  res.headers.emplace_back("Content-Type", "text/html; charset=ISO-8859-1");
  res.body = "<h1>" + std::to_string(res.status) + "</h1>";
  return res;
}

HttpResponse FakeDaemon::onPost(const HttpRequest& req) {
  RecordedRequest rec;
  rec.method = req.method;
  rec.path = req.path;
  rec.body = req.body;
  rec.at = Clock::now();
  rec.headers = req.headers;

  FakeAnswer answer;
  std::shared_ptr<Handler> handler;
  bool decided = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbered under the same lock that appends to the list, so the order of indexes matches the
    // order of the records.
    rec.index = nextIndex_++;
    if (requiredCredentials_) {
      auto auth = rec.header("Authorization");
      // The header is compared as exact text, so "u:p" is met only by "Basic dTpw".
      if (!auth || *auth != "Basic " + base64(*requiredCredentials_)) {
        answer = FakeAnswer::unauthorized(body401_);
        decided = true;
      }
    }
    // A missing header is compared as a lone control character, so it does not pass as an empty
    // id.
    if (!decided && requiredSessionId_ &&
        rec.header("X-Transmission-Session-Id").value_or("\x01") != *requiredSessionId_) {
      answer = FakeAnswer::conflict(*requiredSessionId_);
      decided = true;
    }
    // Reached only by requests that passed both checks, so a 401 or 409 leaves the queued replies
    // for the retry that follows.
    if (!decided && !queue_.empty()) {
      answer = std::move(queue_.front());
      queue_.pop_front();
      decided = true;
    }
    if (!decided) {
      handler = handler_;
      if (!handler) answer = default_;
    }
    requests_.push_back(rec);
  }
  cv_.notify_all();
  // Runs outside the lock because the mutex is not recursive: a handler may then call this
  // object's own methods, and other requests are not held up meanwhile.
  if (handler) answer = (*handler)(rec);

  if (answer.delaySeconds > 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Read under the lock, so a release from here on is noticed and an earlier one does not count.
    uint64_t gen = releaseGeneration_;
    ++stalled_;
    cv_.notify_all();
    // The wait gives up the mutex, so other requests go on. stopping_ is tested too because a
    // request that gets here after the destructor raised the generation would see no further
    // change.
    cv_.wait_until(lock, after(std::min(answer.delaySeconds, kMaxStallSeconds)),
                   [&] { return stopping_ || releaseGeneration_ != gen; });
    --stalled_;
  }

  HttpResponse res;
  res.status = answer.status;
  res.headers.emplace_back("Server", "Transmission");
  res.headers.emplace_back("Content-Type", answer.contentType);
  for (const auto& h : answer.headers) res.headers.push_back(h);
  res.body = answer.body;
  res.hangUp = answer.hangUp;
  {
    // Set after any stall but before the response is handed back, so it tells what was decided,
    // not that the client received it.
    std::lock_guard<std::mutex> lock(mutex_);
    // The list may have been cleared meanwhile; find the entry by its index.
    for (auto& r : requests_)
      if (r.index == rec.index) r.answeredStatus = answer.status;
  }
  return res;
}

}  // namespace qvtest
