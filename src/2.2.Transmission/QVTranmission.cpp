// The engine's state, the request text, the exchange with the daemon and the request countdown.
#include "QVTranmission.h"

#include <algorithm>
#include <any>
#include <chrono>
#include <cmath>
#include <condition_variable>

#include "OVProgressHUD.h"
#include "QVSettingValue.h"
#include "QVTranmissionPrivate.h"
#include "fnd/clock.h"
#include "fnd/defaults.h"
#include "fnd/format.h"
#include "fnd/http.h"
#include "fnd/log.h"
#include "fnd/runloop.h"
#include "fnd/text.h"
#include "fnd/thread.h"
#include "fnd/url.h"

// One request's state, shared by exchange and that request's countdown thread. Both hold it
// through a shared_ptr, so it lives until the later of the two lets go. `active` is read and
// written only under `mu` and goes from true to false once.
struct _QVTrans::Flight {
  std::mutex mu;
  std::condition_variable cv;
  bool active = true;
};

namespace {
// The overlay's busy text for a request that is slow to answer.
const char* const kWaitingForDaemon = "Waiting for the daemon...";
}  // namespace

namespace qvtrans {

void logLimited(std::string_view prefix, std::string_view text, bool ownLayout) {
  fnd::log(fnd::format("%@%@\n", prefix, fnd::logValue(text, fnd::kMaxLoggedValue, ownLayout)));
}

std::string failureReason(const QVSOAPResult& r, const std::optional<fnd::json::Value>& answer) {
  std::optional<std::string> result;
  if (answer && answer->is_object()) result = fnd::json::getString(answer->as_object(), "result");
  return failureReason(r, result);
}

std::string failureReason(const QVSOAPResult& r, const std::optional<std::string>& result) {
  const std::string& code = r.statuscode();
  if (code == "0") return "Error: No answer from daemon";
  if (code == "401") return "Error: Unauthorized User";
  if (code == "409") return "Error: Session id refused";
  if (code != "200") return fnd::format("Error: HTTP status %@", code);
  if (!result) return "Error: Unreadable answer";
  if (*result != "success") return fnd::format("Error: %@", *result);
  return std::string();
}

bool answeredSuccess(const QVSOAPResult& r, const std::optional<fnd::json::Value>& answer) {
  return failureReason(r, answer).empty();
}

}  // namespace qvtrans

using qvtrans::logLimited;

// The engine must be owned by a shared_ptr, because exchange calls shared_from_this to keep it
// alive for the countdown thread.
std::shared_ptr<_QVTrans> _QVTrans::create() {
  auto e = std::make_shared<_QVTrans>();
  e->initTransmission();
  return e;
}

// Puts the session, the daemon parameters and the connected, updating and new-data flags back to
// their start values. The torrent list, a running connection attempt and the count of requests in
// flight are left as they are.
void _QVTrans::initTransmission() {
  {
    std::lock_guard lock(stateMu_);
    sessionInfo_ = QVSessionStatus();
    sessionInfo_.setCurStats(std::make_shared<QVStatusDetail>());
    sessionInfo_.setCumStats(std::make_shared<QVStatusDetail>());
    sessionInfo_.setSessionID("");
    version_.clear();
    daemonInfo_ = QVDaemonInfo();
  }
  bConnected_ = false;
  bUpdating_ = false;
  bNewData_ = false;
  clearSelection();
}

// ---------------------------------------------------------------------------------------------
// State

QVSessionStatus _QVTrans::sessionInfo() const {
  std::lock_guard lock(stateMu_);
  return *sessionInfo_.copy();
}

std::string _QVTrans::sessionID() const {
  std::lock_guard lock(stateMu_);
  return sessionInfo_.sessionID();
}

void _QVTrans::setSessionID(std::string id) {
  std::lock_guard lock(stateMu_);
  sessionInfo_.setSessionID(std::move(id));
}

QVDaemonInfo _QVTrans::daemonInfo() const {
  std::lock_guard lock(stateMu_);
  return daemonInfo_;
}

void _QVTrans::setDaemonInfo(const QVDaemonInfo& info) {
  std::lock_guard lock(stateMu_);
  daemonInfo_ = info;
}

std::string _QVTrans::version() const {
  std::lock_guard lock(stateMu_);
  return version_;
}

// Testing and clearing the flag under one lock hands out each refresh once, even with several
// callers; null means nothing new since the last take.
std::shared_ptr<QVSessionStatus> _QVTrans::takeSessionStatusIfDirty() {
  std::lock_guard lock(stateMu_);
  if (!sessionInfo_.dirty()) return nullptr;
  sessionInfo_.setDirty(false);
  auto c = sessionInfo_.copy();
  c->setDirty(true);  // the copy says it holds a refresh
  return c;
}

// ---------------------------------------------------------------------------------------------
// Request text and time-out

std::string _QVTrans::requestText(const QVSOAPRequest& request) {
  std::string text = fnd::format("{\n \"method\" : \"%@\" ,\n", request.method());
  // The arguments go in without quotes or escaping, so they must already be JSON text.
  if (request.arguments() && !request.arguments()->empty()) {
    text += fnd::format("\"arguments\" : %@ \n", *request.arguments());
  }
  text += "}";
  return text;
}

std::shared_ptr<QVSOAPResult> _QVTrans::sendCommand(const QVSOAPRequest& request) {
  return sendCommandStringRetry(requestText(request));
}

std::shared_ptr<QVSOAPResult> _QVTrans::sendCommandStringRetry(const std::string& text) {
  return sendCommandString(text, requestTimeout());
}

// The first entry titled "Timeout" decides: a "DefaultValue" of 30 or "30" gives 30.0, while 0, a
// negative number or a missing value ends the search and gives 10.
double _QVTrans::defaultTimeout() {
  if (auto bundle = fnd::loadSettingsBundle()) {
    for (const auto& item : *bundle) {
      const auto* spec = item.if_object();
      if (!spec || fnd::json::getString(*spec, "Title") != std::optional<std::string>("Timeout")) continue;
      const auto* v = fnd::json::member(*spec, "DefaultValue");
      int64_t secs = 0;
      if (v && v->is_string()) secs = fnd::textIntegerValue(v->get_string());
      else if (v && v->is_number()) secs = fnd::json::toInt64(v);
      if (secs > 0) return static_cast<double>(secs);
      break;
    }
  }
  return 10.0;
}

double _QVTrans::requestTimeout() {
  int64_t secs = 0;
  if (auto v = QVSettingValue::value("Timeout")) secs = fnd::textIntegerValue(*v);
  if (secs > 0) return static_cast<double>(secs);
  double fallback = defaultTimeout();
  fnd::log(fnd::format("Timeout setting missing or not a positive number; using %.0f seconds\n", fallback));
  return fallback;
}

// ---------------------------------------------------------------------------------------------
// Session id

std::optional<std::string> _QVTrans::getSessionID(const QVText& body) {
  if (!body) return std::nullopt;
  std::string_view b = *body;
  size_t open = b.find("<code>");
  if (open == std::string_view::npos) return std::nullopt;
  // Steps over the six characters of "<code>". In "<code>X-Transmission-Session-Id: abc</code>"
  // the code text is then "X-Transmission-Session-Id: abc", and what follows its first ": " is
  // "abc".
  size_t start = open + 6;
  size_t close = b.find("</code>", start);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view code = b.substr(start, close - start);
  // The second piece of the code text split at ": ".
  size_t sep = code.find(": ");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view rest = code.substr(sep + 2);
  size_t next = rest.find(": ");
  std::string_view id = next == std::string_view::npos ? rest : rest.substr(0, next);
  // The id goes into a header: only a token of visible ASCII characters without blanks.
  if (id.empty()) return std::nullopt;
  for (char c : id) {
    // Without the cast, bytes above 0x7F could be negative where char is signed. The range runs
    // from '!' to '~', so blanks, line breaks and control characters, which would break up the
    // header, refuse the whole id.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x21 || u > 0x7E) return std::nullopt;
  }
  return std::string(id);
}

// ---------------------------------------------------------------------------------------------
// The exchange

std::shared_ptr<QVSOAPResult> _QVTrans::sendCommandString(const std::string& text, double timeoutInterval) {
  return exchange(text, timeoutInterval, true, nullptr, true);
}

std::shared_ptr<QVSOAPResult> _QVTrans::sendCommandLogged(const QVSOAPRequest& request, const std::string* loggedText,
                                                          bool logAnswer) {
  return exchange(requestText(request), requestTimeout(), true, loggedText, logAnswer);
}

std::shared_ptr<QVSOAPResult> _QVTrans::sendCommandRead(const QVSOAPRequest& request, const AnswerReader& reader) {
  return exchange(requestText(request), requestTimeout(), true, nullptr, true, reader);
}

namespace {
// What the exchange learns of an answer where it arrives: whether it is UTF-8, and what the
// request's reader made of it.
struct AnswerReading {
  bool validUtf8 = false;
  std::any read;
};
}  // namespace

std::shared_ptr<QVSOAPResult> _QVTrans::exchange(const std::string& text, double timeoutInterval, bool mayRenegotiate,
                                                 const std::string* loggedText, bool logAnswer,
                                                 const AnswerReader& reader) {
  fnd::log("sendCommandString\n");
  if (!(timeoutInterval > 0) || !std::isfinite(timeoutInterval)) timeoutInterval = defaultTimeout();
  const QVDaemonInfo info = daemonInfo();
  const std::string sid = sessionID();

  fnd::http::Request req;
  req.url = fnd::format("%@://%@/transmission/rpc", info.httpprotocol(), info.ipAddress());
  req.timeoutSeconds = timeoutInterval;
  req.headers.emplace_back("X-Transmission-Session-Id", sid);
  req.body = text;
  req.method = "POST";
  // Checked, and read, on the thread that receives the answer: on the main thread's requests
  // that is the worker, while the modal wait goes on drawing.
  req.onAnswer = [reader](fnd::http::Response& r) {
    AnswerReading reading;
    if (reader && r.status == 200) {
      reading.read = reader(r.body, reading.validUtf8);
      if (!reading.validUtf8) reading.read.reset();
    } else {
      reading.validUtf8 = fnd::isValidUtf8(r.body);
    }
    r.reading = std::move(reading);
  };
  if (info.authorization() != ":") {
    req.headers.emplace_back("Authorization", fnd::format("Basic %@", QVUtility::Data2Base64(info.authorization())));
  }
  logLimited("request = ", loggedText ? *loggedText : text, true);
  fnd::log(fnd::format("url = %@\n", fnd::url::redactForLog(req.url)));
  fnd::log(fnd::format("timeout = %.0f\n", timeoutInterval));

  auto flight = std::make_shared<Flight>();
  ++requestsInFlight_;
  {
    auto self = shared_from_this();
    float seconds = static_cast<float>(timeoutInterval);
    // On a virtual clock the countdown keeps pace with the time from this moment on.
    std::shared_ptr<fnd::VirtualClock::Pace> pace = fnd::paceOn(fnd::clock());
    fnd::startThread("countdown", [self, seconds, flight, pace] { self->countdownTimeout(seconds, flight, pace); });
  }

  // On the main thread the request runs on a worker while the main thread waits in the run
  // loop's modal wait: the overlay's countdown and spinner go on, nothing else runs. An answer
  // slower than half a second puts the overlay's busy state up, whoever asked.
  const bool onMain = fnd::RunLoop::main().isMainThread();
  if (onMain) OVProgressHUD::beginRequestWait(std::string(kWaitingForDaemon));
  fnd::http::Response resp = fnd::http::performBlocking(req);
  if (onMain) OVProgressHUD::endRequestWait();

  {
    std::lock_guard lock(flight->mu);
    flight->active = false;
  }
  flight->cv.notify_all();
  --requestsInFlight_;

  auto result = std::make_shared<QVSOAPResult>();
  result->setStatuscode(fnd::format("%ld", static_cast<long>(resp.status)));
  result->setCarriedSessionID(!sid.empty());
  AnswerReading* reading = std::any_cast<AnswerReading>(&resp.reading);
  if (resp.status != 0) {
    if (reading ? reading->validUtf8 : fnd::isValidUtf8(resp.body)) {
      result->setResponse(std::move(resp.body));
      if (reading) result->setReading(std::move(reading->read));
    } else {
      fnd::log("The answer is not valid UTF-8\n");
    }
  } else if (!resp.error.empty()) {
    fnd::log(fnd::format("transport error: %@\n", fnd::logValue(resp.error)));
  }
  fnd::log(fnd::format("statuscode = %@\n", result->statuscode()));
  if (logAnswer || !result->response()) {
    // A view: the answer itself is not copied for the log.
    logLimited("response = ", result->response() ? std::string_view(*result->response()) : std::string_view("(null)"),
               false);
  } else {
    // Tracker and magnet addresses may carry pass keys: only the size goes to the log.
    fnd::log(fnd::format("response = (%lld bytes)\n", static_cast<long long>(result->response()->size())));
  }

  if (result->statuscode() == "409") {
    auto id = getSessionID(result->response());
    if (!id) {
      fnd::log("The 409 answer carries no usable session id\n");
    } else {
      setSessionID(*id);
      fnd::log(fnd::format("new session id = %@\n", *id));
      if (mayRenegotiate) {
        auto again = exchange(text, requestTimeout(), false, loggedText, logAnswer, reader);
        again->setRenegotiated(true);
        if (again->statuscode() == "409") fnd::log("The daemon refused the new session id\n");
        fnd::log("finished sendCommandString\n");
        return again;
      }
    }
  }
  fnd::log("finished sendCommandString\n");
  return result;
}

// ---------------------------------------------------------------------------------------------
// The request countdown

void _QVTrans::countdownTimeout(float seconds, std::shared_ptr<Flight> flight,
                                std::shared_ptr<fnd::VirtualClock::Pace> pace) {
  // The clock is held for the whole countdown: a test may replace the process clock meanwhile.
  std::shared_ptr<fnd::Clock> clk = fnd::clock();
  const double deadline = clk->now() + seconds;
  std::unique_lock lock(flight->mu);
  while (flight->active) {
    // A request past its deadline is about to end by it: the number stays at 0.
    double left = std::max(0.0, std::nearbyint(deadline - clk->now()));
    // The next second is counted from before the number shows: a clock that moves on as soon
    // as the number is seen still wakes this thread.
    const double wake = clk->now() + 1.0;
    // Under the flight's lock: once the exchange has marked the answer back, no number follows.
    OVProgressHUD::setTimeout(fnd::format("%.0f", left));
    if (pace) {
      // A virtual clock waits for this thread at each second it sleeps for.
      lock.unlock();
      pace->sleepUntil(wake, [&flight] {
        std::lock_guard l(flight->mu);
        return !flight->active;
      });
      lock.lock();
      continue;
    }
    while (flight->active && clk->now() < wake) {
      if (clk->isVirtual()) {
        flight->cv.wait_for(lock, std::chrono::milliseconds(2));
      } else {
        flight->cv.wait_for(lock, std::chrono::duration<double>(wake - clk->now()));
      }
    }
  }
}
