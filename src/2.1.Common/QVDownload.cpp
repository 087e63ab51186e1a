#include "QVDownload.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "fnd/http.h"
#include "fnd/log.h"
#include "fnd/thread.h"

namespace {

// What became of the most recently started download.
enum class Outcome { NotStarted, Running, Succeeded, Failed };

// The bound of the connection set-up; the transfer itself is bounded by the idle time-out.
constexpr double kConnectTimeout = 60.0;

}  // namespace

// State shared with the background threads, which keep it alive until their completion has run.
struct QVDownload::Shared {
  mutable std::mutex mu;
  std::condition_variable changed;
  bool blocking = true;
  std::optional<std::string> resData;  // the bytes of the last successful download
  uint64_t started = 0;                // downloads started so far; the latest one's number
  Outcome outcome = Outcome::NotStarted;
  double waitLimit = 40.0;
  double idleTimeout = 30.0;
  // The start of the latest download or the last time bytes of it arrived.
  std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
};

QVDownload::QVDownload() : shared_(std::make_shared<Shared>()) {}

QVDownload::~QVDownload() = default;

void QVDownload::downloadFile(const std::string& url) {
  fnd::log("Download started");
  uint64_t number;
  double idle;
  {
    std::lock_guard lock(shared_->mu);
    shared_->blocking = true;
    shared_->outcome = Outcome::Running;
    shared_->lastActivity = std::chrono::steady_clock::now();
    number = ++shared_->started;
    idle = shared_->idleTimeout;
  }
  fnd::startThread("download", [shared = shared_, number, url, idle] {
    fnd::http::Request req;
    req.url = url;
    req.method = "GET";
    req.timeoutSeconds = kConnectTimeout;
    req.idleTimeoutSeconds = idle;
    req.onProgress = [shared, number](long long) {
      std::lock_guard lock(shared->mu);
      if (number == shared->started) shared->lastActivity = std::chrono::steady_clock::now();
    };
    fnd::http::Response res = fnd::http::perform(req);

    Outcome outcome;
    if (res.status == 0) {
      fnd::logf("Error = %@", res.error.empty() ? std::string("no answer") : fnd::logValue(res.error));
      outcome = Outcome::Failed;
    } else if (res.status < 200 || res.status > 299) {
      // An error page is not the file asked for.
      fnd::logf("Error = %@", fnd::format("HTTP status %ld", res.status));
      outcome = Outcome::Failed;
    } else if (res.body.empty()) {
      fnd::log("Nothing was downloaded.");
      outcome = Outcome::Failed;
    } else {
      fnd::logf("Download finished, lenght = %ld\n", static_cast<long>(res.body.size()));
      outcome = Outcome::Succeeded;
    }

    std::lock_guard lock(shared->mu);
    if (number != shared->started) return;  // a later download has taken over
    shared->outcome = outcome;
    if (outcome == Outcome::Succeeded) {
      shared->resData = std::move(res.body);
      shared->blocking = false;
    }
    shared->changed.notify_all();
  });
}

std::optional<std::string> QVDownload::getDownloadFile() {
  std::unique_lock lock(shared_->mu);
  using Clock = std::chrono::steady_clock;
  const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(shared_->waitLimit));
  const auto began = Clock::now();
  while (shared_->outcome == Outcome::Running) {
    const auto now = Clock::now();
    // A download that keeps bringing bytes is waited for; one that stalls is not.
    const auto deadline = std::max(began, shared_->lastActivity) + limit;
    if (now >= deadline) break;
    const Clock::duration step = std::min<Clock::duration>(std::chrono::seconds(1), deadline - now);
    if (!shared_->changed.wait_for(lock, step, [&] { return shared_->outcome != Outcome::Running; })) {
      lock.unlock();
      fnd::log("waiting for downloading file\n");
      lock.lock();
    }
  }
  if (shared_->outcome != Outcome::Succeeded) return std::nullopt;
  return shared_->resData;
}

bool QVDownload::blocking() const {
  std::lock_guard lock(shared_->mu);
  return shared_->blocking;
}

double QVDownload::waitLimit() const {
  std::lock_guard lock(shared_->mu);
  return shared_->waitLimit;
}

double QVDownload::idleTimeout() const {
  std::lock_guard lock(shared_->mu);
  return shared_->idleTimeout;
}

void QVDownload::setIdleTimeout(double seconds) {
  std::lock_guard lock(shared_->mu);
  shared_->idleTimeout = seconds > 0 ? std::min(seconds, 86400.0) : 30.0;
}

void QVDownload::setWaitLimit(double seconds) {
  std::lock_guard lock(shared_->mu);
  // At most a day, so the deadline stays within the clock's range.
  shared_->waitLimit = seconds > 0 ? std::min(seconds, 86400.0) : 0;
}
