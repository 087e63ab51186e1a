#include "fnd/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>

#include "fnd/file.h"
#include "fnd/log.h"

namespace fnd::http {
namespace {

constexpr double kDefaultTimeout = 60;
constexpr double kMaxTimeout = 24 * 3600;  // longer waits are taken as a day
// An answer larger than this is refused rather than held in memory.
constexpr size_t kMaxBody = 256u << 20;
constexpr size_t kMaxCaBytes = 16u << 20;

// Set once the program quits: nothing more goes out.
std::atomic<bool> shuttingDown{false};

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CaState {
  std::mutex mu;
  // System anchors followed by the extra ones; null when no extra file is set.
  std::shared_ptr<const std::string> bundle;
};

CaState& caState() {
  static CaState* s = new CaState;
  return *s;
}

// The connections and name lookups every thread's handle draws on: a request from a fresh worker
// thread (each main-thread request has one) reuses the connection an earlier one left open.
// Connections stay in the pool when the handle that made them goes with its thread.
class SharedPool {
 public:
  SharedPool() {
    globalInit();
    sh_ = curl_share_init();
    if (!sh_) return;
    curl_share_setopt(sh_, CURLSHOPT_LOCKFUNC, &SharedPool::lock);
    curl_share_setopt(sh_, CURLSHOPT_UNLOCKFUNC, &SharedPool::unlock);
    curl_share_setopt(sh_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  CURLSH* get() const { return sh_; }

 private:
  static std::mutex* mutexFor(void* user, curl_lock_data data) {
    auto* pool = static_cast<SharedPool*>(user);
    switch (data) {
      case CURL_LOCK_DATA_CONNECT: return &pool->connections_;
      case CURL_LOCK_DATA_DNS: return &pool->names_;
      default: return &pool->share_;  // the share object's own data
    }
  }
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) { mutexFor(user, data)->lock(); }
  static void unlock(CURL*, curl_lock_data data, void* user) { mutexFor(user, data)->unlock(); }

  CURLSH* sh_ = nullptr;
  std::mutex connections_, names_, share_;
};

// Never destroyed: handles of threads still running at exit may use it.
CURLSH* sharedPool() {
  static SharedPool* pool = new SharedPool;
  return pool->get();
}

// One handle per thread; its connections go to the shared pool.
struct Handle {
  CURL* h = nullptr;
  Handle() {
    globalInit();
    h = curl_easy_init();
  }
  ~Handle() {
    if (h) curl_easy_cleanup(h);
  }
};

struct Sink {
  std::string* body;
  CURL* handle = nullptr;
  bool tooLarge = false;
  bool sized = false;  // the announced length has been looked at
};

// Keeps every answer under kMaxBody: an announced length over it is refused before any byte is
// kept (CURLOPT_MAXFILESIZE_LARGE), an announced one within it is reserved at once, and an answer
// of unknown length is refused as soon as a chunk would take it past the cap. The buffer never
// grows beyond the cap (a plain append doubles it past).
size_t onData(char* p, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  size_t len = size * n;
  std::string& body = *s->body;
  if (!s->sized) {
    s->sized = true;
    curl_off_t announced = -1;
    if (s->handle && curl_easy_getinfo(s->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0) {
      if (static_cast<uint64_t>(announced) > kMaxBody) {
        s->tooLarge = true;
        return 0;
      }
      body.reserve(static_cast<size_t>(announced));
    }
  }
  if (len > kMaxBody - body.size()) {
    s->tooLarge = true;
    return 0;  // aborts the transfer
  }
  const size_t need = body.size() + len;
  if (need > body.capacity()) {
    const size_t capacity = body.capacity();
    // Doubling, but the growth that would pass half the cap goes to the cap itself: the buffer
    // never holds more than the cap, and no copy costs more than one and a half times it.
    size_t want = std::max(need, capacity * 2);
    if (want > kMaxBody / 2) want = kMaxBody;
    if (capacity <= kMaxBody / 2) {
      body.reserve(want);
    } else {
      // Growing in place would round up to twice the old capacity, past the cap; a fresh string
      // reserves exactly what it is asked for. (Only after an announced length that came short.)
      std::string bigger;
      bigger.reserve(want);
      bigger.append(body);
      body.swap(bigger);
    }
  }
  body.append(p, len);
  return len;
}

// Progress: the idle time-out, a cancel from another thread and the caller's progress callback.
struct Progress {
  const Request* req = nullptr;
  double idleSeconds = 0;
  curl_off_t lastBytes = -1;
  std::chrono::steady_clock::time_point lastChange = std::chrono::steady_clock::now();
  bool idle = false;
  bool cancelled = false;
};

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  (void)dltotal;
  (void)ultotal;
  auto* p = static_cast<Progress*>(user);
  if ((p->req->cancel && p->req->cancel->load()) || shuttingDown.load()) {
    p->cancelled = true;
    return 1;  // aborts the transfer
  }
  const curl_off_t bytes = dlnow + ulnow;
  const auto now = std::chrono::steady_clock::now();
  if (bytes != p->lastBytes) {
    if (bytes > p->lastBytes && p->lastBytes >= 0 && p->req->onProgress) p->req->onProgress(static_cast<long long>(dlnow));
    p->lastBytes = bytes;
    p->lastChange = now;
  } else if (p->idleSeconds > 0 && std::chrono::duration<double>(now - p->lastChange).count() > p->idleSeconds) {
    p->idle = true;
    return 1;
  }
  return 0;
}

struct Slist {
  curl_slist* l = nullptr;
  ~Slist() {
    if (l) curl_slist_free_all(l);
  }
  bool add(const std::string& line) {
    curl_slist* n = curl_slist_append(l, line.c_str());
    if (!n) return false;
    l = n;
    return true;
  }
};

bool validHeaderText(const std::string& s) {
  return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool validHeaderName(const std::string& s) {
  if (s.empty() || !validHeaderText(s)) return false;
  for (char c : s) {
    if (c == ':' || c == ';' || c == ' ' || c == '\t') return false;
  }
  return true;
}

std::string systemCaPath() {
  globalInit();
  std::string path = "/etc/ssl/certs/ca-certificates.crt";
  if (CURL* h = curl_easy_init()) {
    char* p = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CAINFO, &p) == CURLE_OK && p && *p) path = p;
    curl_easy_cleanup(h);
  }
  return path;
}

}  // namespace

void shutDown() { shuttingDown.store(true); }
bool isShutDown() { return shuttingDown.load(); }
void allowRequestsAgain() { shuttingDown.store(false); }

void setExtraCaFile(std::string pemPath) {
  std::shared_ptr<const std::string> bundle;
  if (!pemPath.empty()) {
    auto extra = readFileBytes(pemPath, kMaxCaBytes);
    if (!extra.bytes) {
      logf("http: cannot read the extra trust anchors %@", pemPath);
    } else {
      std::string all;
      if (auto sys = readFileBytes(systemCaPath(), kMaxCaBytes); sys.bytes) all = std::move(*sys.bytes);
      if (!all.empty() && all.back() != '\n') all += '\n';
      all += *extra.bytes;
      bundle = std::make_shared<const std::string>(std::move(all));
    }
  }
  auto& s = caState();
  std::lock_guard lock(s.mu);
  s.bundle = std::move(bundle);
}

Response perform(const Request& req) {
  Response res;
  double timeout = req.timeoutSeconds;
  if (!std::isfinite(timeout) || timeout <= 0) timeout = kDefaultTimeout;
  if (timeout > kMaxTimeout) timeout = kMaxTimeout;
  res.timeoutUsed = timeout;
  if (shuttingDown.load()) {
    res.error = "not sent: the program is quitting";
    return res;
  }

  static thread_local Handle handle;
  CURL* h = handle.h;
  if (!h) {
    res.error = "cannot create an HTTP handle";
    return res;
  }
  curl_easy_reset(h);

  Slist headers;
  bool sawExpect = false;
  for (const auto& [name, value] : req.headers) {
    if (!validHeaderName(name) || !validHeaderText(value)) {
      res.error = "refused a header name or value with a line break or other forbidden character";
      return res;
    }
    // curl drops "Name:" (it means: remove that header); "Name;" sends it with an empty value.
    if (!headers.add(value.empty() ? name + ";" : name + ": " + value)) {
      res.error = "out of memory";
      return res;
    }
    if (curl_strequal(name.c_str(), "Expect")) sawExpect = true;
  }
  // Large bodies would otherwise wait for a "100 Continue" that not every server sends.
  if (!sawExpect && !headers.add("Expect:")) {
    res.error = "out of memory";
    return res;
  }

  std::shared_ptr<const std::string> ca;
  {
    auto& s = caState();
    std::lock_guard lock(s.mu);
    ca = s.bundle;
  }

  char errbuf[CURL_ERROR_SIZE] = {0};
  Sink sink{&res.body, h};
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  if (CURLSH* pool = sharedPool()) curl_easy_setopt(h, CURLOPT_SHARE, pool);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A name lookup still running when the time-out comes is left to finish on its own thread:
  // the transfer ends by its time-out, not when the system's resolver gives up.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (ca) {
    curl_blob blob{const_cast<char*>(ca->data()), ca->size(), CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }
  long ms = std::lround(timeout * 1000);
  if (ms < 1) ms = 1;  // 0 would mean "no time-out" to curl
  Progress progress;
  progress.req = &req;
  if (req.idleTimeoutSeconds > 0 && std::isfinite(req.idleTimeoutSeconds)) {
    // No total time-out: the idle check in the progress callback bounds the transfer. (curl's
    // low-speed limit counts whole bytes per second, so a link slower than that would fail.)
    progress.idleSeconds = std::min(req.idleTimeoutSeconds, kMaxTimeout);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 0L);
  } else {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms);
  }
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.l);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onData);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
  // Always ask the server; nothing is cached here.
  if (req.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  } else if (req.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (!validHeaderName(req.method)) {
      res.error = "refused an invalid method";
      return res;
    }
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (!req.body.empty()) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }
  }

  CURLcode rc = curl_easy_perform(h);
  // The handle keeps pointers into this call's data; clear them before they go away.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  if (rc != CURLE_OK) {
    res.status = 0;
    res.body.clear();  // a partial answer is no answer
    const bool tooLarge = sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED;
    res.error = tooLarge ? "the answer is too large" : (errbuf[0] ? errbuf : curl_easy_strerror(rc));
    if (progress.idle) res.error = format("no byte for %.0f seconds", progress.idleSeconds);
    if (progress.cancelled) res.error = shuttingDown.load() ? "given up: the program is quitting" : "given up";
    return res;
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  res.status = status;
  if (status == 0) res.error = "no HTTP answer";
  return res;
}

}  // namespace fnd::http
