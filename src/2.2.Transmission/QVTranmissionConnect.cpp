// Connecting to the daemon, the session statistics and the daemon information.
#include "OVProgressHUD.h"
#include "QVPassword.h"
#include "QVSettingValue.h"
#include "QVTranmission.h"
#include "QVTranmissionPrivate.h"
#include "fnd/defaults.h"
#include "fnd/format.h"
#include "fnd/log.h"
#include "fnd/notifications.h"
#include "fnd/runloop.h"
#include "fnd/thread.h"

namespace qvtrans {

std::string settingValue(const std::string& key) { return QVSettingValue::value(key).value_or(std::string()); }

// The password in effect (one held for this run when the keychain refused it, the keychain's, or
// the clear-text setting an earlier version left).
std::string password() { return QVPassword::inEffect().value_or(std::string()); }

}  // namespace qvtrans

namespace {
const char* const kHandshake = "{\"method\":\"session-stats\"}";
const char* const kSessionGet = "{\"method\":\"session-get\"}";
}  // namespace

void _QVTrans::initTransDaemonInfo() {
  auto& defaults = fnd::Defaults::standard();
  auto changed = defaults.stringForKey("ServerChanged");
  if (!sessionID().empty() && changed != std::optional<std::string>("YES")) return;
  defaults.setString("ServerChanged", "NO");
  defaults.synchronize();

  const std::string host = QVUtility::trimString(qvtrans::settingValue("IP Address"));
  const std::string port = QVUtility::trimString(qvtrans::settingValue("Port"));
  const std::string user = QVUtility::trimString(qvtrans::settingValue("Username"));
  // The password is used exactly as stored: blanks at its ends are part of it.
  const std::string pass = qvtrans::password();
  const std::string ssl = QVUtility::trimString(qvtrans::settingValue("UseSSL"));

  std::string authorization = fnd::format("%@:%@", user, pass);
  // Neither the password nor the Authorization value may reach the log.
  if (!pass.empty()) fnd::registerSecret(pass);
  std::string authValue = QVUtility::Data2Base64(authorization);
  if (authorization != ":") fnd::registerSecret(authValue);

  std::lock_guard lock(stateMu_);
  daemonInfo_.setIpAddress(fnd::format("%@:%@", host, port));
  daemonInfo_.setAuthorization(std::move(authorization));
  daemonInfo_.setHttpprotocol(ssl == "False" ? "http" : "https");
  if (!registeredSecret_.empty() && registeredSecret_ != pass) fnd::forgetSecret(registeredSecret_);
  if (!registeredAuthSecret_.empty() && registeredAuthSecret_ != authValue) fnd::forgetSecret(registeredAuthSecret_);
  registeredSecret_ = pass;
  registeredAuthSecret_ = authorization != ":" ? authValue : std::string();
}

void _QVTrans::connectDaemonAsynch() {
  // One attempt at a time: a second one could clear the session id that the first has just won.
  if (bConnecting_.exchange(true)) {
    fnd::log("A connection attempt is already running\n");
    return;
  }
  initTransDaemonInfo();
  const QVDaemonInfo info = daemonInfo();
  OVProgressHUD::showWithStatus(fnd::format("Connecting to daemon\n%@://%@", info.httpprotocol(), info.ipAddress()));
  auto self = shared_from_this();
  fnd::startThread("connection", [self] {
    self->connectDaemon();
    // The attempt's result is queued on the main queue by now; what waited for it follows it.
    std::vector<std::function<void()>> waiting;
    {
      std::lock_guard lock(self->connectMu_);
      self->bConnecting_.store(false);
      waiting.swap(self->afterConnect_);
    }
    // Queued after the attempt's overlay result, so whoever waited shows its own result after it.
    fnd::dispatchMain([self] {
      fnd::NotificationCenter::defaultCenter().post(kQVTransConnectionAttemptDidEndNotification, {}, self.get());
    });
    for (auto& block : waiting) fnd::dispatchMain(std::move(block));
  });
}

std::string _QVTrans::connectionFailure() const {
  std::lock_guard lock(stateMu_);
  return connectionFailure_;
}

void _QVTrans::afterConnectionAttempt(std::function<void()> block) {
  if (!block) return;
  {
    std::lock_guard lock(connectMu_);
    if (bConnecting_.load()) {
      afterConnect_.push_back(std::move(block));
      return;
    }
  }
  block();
}

void _QVTrans::connectDaemon() {
  fnd::log("connectDaemon\n");
  auto result = sendCommandStringRetry(kHandshake);
  const QVDaemonInfo info = daemonInfo();
  // The daemon answers: it took a request that carried a session id, either the one held from
  // an earlier attempt or the one its 409 handed out for the re-sent handshake.
  if (result->statuscode() == "200" && result->carriedSessionID()) {
    {
      std::lock_guard lock(stateMu_);
      connectionFailure_.clear();
    }
    bConnected_.store(true);
    fnd::log("Daemon is connected\n");
    getSessionStats();
    getDaemonInfo();
    // A first list that fails says why, as the refresh does: an empty list alone would not.
    std::string why;
    if (updateAllTorrents(&why)) {
      OVProgressHUD::dismissWithSuccess(std::string("Daemon is connected!"));
    } else {
      OVProgressHUD::dismissWithError(fnd::format("Update failed!\n%@", why));
    }
  } else if (result->statuscode() == "401") {
    fnd::log("Failed to connect: unauthorized\n");
    {
      std::lock_guard lock(stateMu_);
      connectionFailure_ = "Unauthorized User";
    }
    OVProgressHUD::dismissWithError(fnd::format("Failed to connecting daemon!\n%@://%@\nError: Unauthorized User",
                                                info.httpprotocol(), info.ipAddress()));
  } else {
    fnd::log(fnd::format("Failed to connect: status %@\n", result->statuscode()));
    setSessionID("");
    {
      std::lock_guard lock(stateMu_);
      connectionFailure_ = "Timeout";
    }
    OVProgressHUD::dismissWithError(
        fnd::format("Failed to connecting daemon!\n%@://%@\nError: Timeout", info.httpprotocol(), info.ipAddress()));
  }
}

void _QVTrans::getSessionStats() {
  if (sessionID().empty()) {
    fnd::log("Tried to get stats, but session is is empty!!!");
    return;
  }
  auto result = sendCommandStringRetry(kHandshake);
  auto answer = result->getResponseDict();
  qvtrans::logLimited("", answer ? fnd::describe(*answer) : std::string("(null)"));

  // Only a daemon's answer holds statistics: after a failure the last good values stay, and the
  // session status is not marked as refreshed.
  const bool usable = result->statuscode() == "200" && answer && answer->is_object() &&
                      fnd::json::memberObject(answer->as_object(), "arguments") != nullptr;
  if (!usable) {
    std::string why = qvtrans::failureReason(*result, answer);
    if (why.empty()) why = "Error: Unreadable answer";
    fnd::log(fnd::format("session-stats failed: %@; the statistics are kept\n", why));
    return;
  }
  std::lock_guard lock(stateMu_);
  sessionStatsFrom(answer, sessionInfo_);
}

void _QVTrans::sessionStatsFrom(const std::optional<fnd::json::Value>& answer, QVSessionStatus& status) {
  static const fnd::json::Object empty;
  const fnd::json::Object* args = nullptr;
  if (answer && answer->is_object()) args = fnd::json::memberObject(answer->as_object(), "arguments");
  const fnd::json::Object& a = args ? *args : empty;
  auto block = [](const fnd::json::Object* o) {
    auto d = std::make_shared<QVStatusDetail>();
    const fnd::json::Object& b = o ? *o : empty;
    d->setUploadedBytes(fnd::json::getInt64(b, "uploadedBytes"));
    d->setDownloadedBytes(fnd::json::getInt64(b, "downloadedBytes"));
    d->setFilesAdded(fnd::json::getInt64(b, "filesAdded"));
    d->setSessionCount(fnd::json::getInt64(b, "sessionCount"));
    d->setSecondsActive(fnd::json::getInt64(b, "secondsActive"));
    return d;
  };
  status.setDirty(true);
  status.setDownloadSpeed(fnd::json::getInt64(a, "downloadSpeed"));
  status.setUploadSpeed(fnd::json::getInt64(a, "uploadSpeed"));
  status.setTorrentCount(fnd::json::getInt64(a, "torrentCount"));
  status.setActiveTorrentCount(fnd::json::getInt64(a, "activeTorrentCount"));
  status.setPausedTorrentCount(fnd::json::getInt64(a, "pausedTorrentCount"));
  // The blocks are replaced, never written in place: a copy handed out earlier stays as it was.
  status.setCumStats(block(fnd::json::memberObject(a, "cumulative-stats")));
  status.setCurStats(block(fnd::json::memberObject(a, "current-stats")));
}

void _QVTrans::getDaemonInfo() {
  fnd::log("getDaemonInfo\n");
  auto result = sendCommandStringRetry(kSessionGet);
  auto answer = result->getResponseDict();
  static const fnd::json::Object empty;
  const fnd::json::Object* args = nullptr;
  if (answer && answer->is_object()) args = fnd::json::memberObject(answer->as_object(), "arguments");
  const fnd::json::Object& a = args ? *args : empty;

  std::string version;
  int32_t rpc = 0, rpcMin = 0;
  {
    std::lock_guard lock(stateMu_);
    // A missing version text keeps the one known before.
    if (auto v = fnd::json::getString(a, "version")) version_ = *v;
    daemonInfo_.setRpc_version(fnd::json::getInt32(a, "rpc-version"));
    daemonInfo_.setRpc_version_minimum(fnd::json::getInt32(a, "rpc-version-minimum"));
    sessionInfo_.setRpcversion(daemonInfo_.rpc_version());
    sessionInfo_.setDaemonversion(version_);
    sessionInfo_.setIpaddress(daemonInfo_.ipAddress());
    sessionInfo_.setDirty(true);
    version = version_;
    rpc = daemonInfo_.rpc_version();
    rpcMin = daemonInfo_.rpc_version_minimum();
  }
  fnd::log(fnd::format("version = %@\n", fnd::logValue(version)));
  fnd::log(fnd::format("rpc-version = %ld\n", rpc));
  fnd::log(fnd::format("rpc-version-minimum = %ld\n", rpcMin));
}
