// The client facade: class-level operations over the one engine.
#include "OVProgressHUD.h"
#include "QVTranmission.h"
#include "QVTranmissionPrivate.h"
#include "fnd/format.h"
#include "fnd/log.h"
#include "fnd/notifications.h"

namespace {

// Forwards class-level calls to one shared engine kept in a function-local static and guarded by a
// mutex. Callers take a shared_ptr copy under the lock and use it after the lock is released, so
// an engine replaced meanwhile lives until they finish. Queries use the engine only if it exists.
// The list, update, add and detail calls go through init(), which creates the engine and starts a
// connection when there is none. Without a connection, calls return a fallback such as null,
// nullopt, -1 or false.
std::mutex& engineMu() {
  static std::mutex m;
  return m;
}
std::shared_ptr<_QVTrans>& engineSlot() {
  static std::shared_ptr<_QVTrans> e;
  return e;
}

// The engine as it is (null while absent).
std::shared_ptr<_QVTrans> current() {
  std::lock_guard lock(engineMu());
  return engineSlot();
}

// The engine, created and set up at the first call.
std::shared_ptr<_QVTrans> ensure() {
  std::lock_guard lock(engineMu());
  // Creation happens under the lock, so two first callers can't build two engines. The mutex isn't
  // recursive: create() must not call back into functions here that take it.
  if (!engineSlot()) engineSlot() = _QVTrans::create();
  return engineSlot();
}

// The engine when it exists and is connected.
std::shared_ptr<_QVTrans> connected() {
  auto e = current();
  return e && e->isConnected() ? e : nullptr;
}

const char* const kNotConnected = "Error: Not connected";

void postSelectionChange() { fnd::NotificationCenter::defaultCenter().post(kQVTorrentSelectionDidChangeNotification); }

// init(), then the engine when connected.
std::shared_ptr<_QVTrans> initThenConnected() {
  QVTrans::init();
  return connected();
}

}  // namespace

std::shared_ptr<_QVTrans> QVTrans::engine() { return current(); }

void QVTrans::setEngine(std::shared_ptr<_QVTrans> engine) {
  std::lock_guard lock(engineMu());
  engineSlot() = std::move(engine);
}

// Empties the slot only. The next init() finds it null and builds a new engine.
void QVTrans::reset() { setEngine(nullptr); }

void QVTrans::init() {
  auto e = ensure();
  if (!e->isConnected()) {
    fnd::log("try to connect********\n");
    // Started after ensure() has released the lock, so the engine may call back into this class.
    e->connectDaemonAsynch();
  }
}

int32_t QVTrans::getRPCVersion() {
  // -1 stands for "not connected".
  auto e = connected();
  return e ? e->daemonInfo().rpc_version() : -1;
}

std::optional<std::string> QVTrans::getDaemonVersion() {
  auto e = connected();
  if (!e) return std::nullopt;
  return e->sessionInfo().daemonversion();
}

std::shared_ptr<QVSessionStatus> QVTrans::getSessionStatus() {
  auto e = connected();
  if (!e) return nullptr;
  // The statistics are requested first, so that the take below can pick up what this call brought
  // in.
  e->getSessionStats();
  return e->takeSessionStatusIfDirty();
}

bool QVTrans::startTorrent(bool start, std::string* failure) {
  auto e = connected();
  if (!e) {
    if (failure) *failure = kNotConnected;
    return false;
  }
  return e->startTorrent(e->selection(), start, failure);
}

bool QVTrans::deleteTorrent(std::string* failure) {
  auto e = connected();
  // Without a connection an empty choice is passed on, and the overload taking a choice reports
  // the failure.
  return deleteTorrent(e ? e->selection() : QVTorrentChoice(), failure);
}

bool QVTrans::deleteTorrent(int64_t id, std::string* failure) {
  auto e = connected();
  return deleteTorrent(e ? e->choiceFor(id) : QVTorrentChoice(), failure);
}

bool QVTrans::deleteTorrent(const QVTorrentChoice& torrent, std::string* failure) {
  auto e = connected();
  if (!e) {
    if (failure) *failure = kNotConnected;
    return false;
  }
  if (!e->deleteTorrentAsynch(torrent)) {
    if (failure) *failure = kQVNoTorrentSelected;
    return false;
  }
  // Read before clearSelection(), which would lose the answer. The selection is cleared whichever
  // torrent was deleted, but observers hear of it only if there was one.
  const bool hadSelection = !e->selection().isNone();
  e->clearSelection();
  if (hadSelection) postSelectionChange();
  return true;
}

void QVTrans::afterConnectionAttempt(std::function<void()> block) {
  if (auto e = current()) {
    e->afterConnectionAttempt(std::move(block));
  } else if (block) {
    // With no engine there is no attempt to wait for, so the block runs at once, inside this call.
    block();
  }
}

QVTorrentList QVTrans::getTorrentList() {
  init();
  return current()->getTorrentList();
}

bool QVTrans::updateAllTorrents() {
  auto e = initThenConnected();
  // Returns before the overlay appears, so a false from here shows the user nothing; a failed
  // update does show its reason.
  if (!e || e->isUpdating()) return false;
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  std::string why;
  if (e->updateAllTorrents(&why)) {
    OVProgressHUD::dismissWithSuccess(std::string("Updated!"));
    return true;
  }
  OVProgressHUD::dismissWithError(fnd::format("Update failed!\n%@", why));
  return false;
}

bool QVTrans::isUpdating() {
  auto e = current();
  return e && e->isUpdating();
}

bool QVTrans::isConnected() {
  auto e = current();
  return e && e->isConnected();
}

bool QVTrans::isNewData() {
  auto e = current();
  return e && e->isNewData();
}

std::optional<QVAddResult> QVTrans::addTorrentFile(const std::string& fileUrl) {
  auto e = initThenConnected();
  if (!e) return std::nullopt;
  return e->addTorrentFile(fileUrl);
}

std::optional<QVAddResult> QVTrans::addTorrentURL(const std::string& url) {
  auto e = initThenConnected();
  if (!e) return std::nullopt;
  return e->addTorrentURL(url);
}

std::optional<QVAddResult> QVTrans::addTorrentData(const std::string& bytes) {
  auto e = initThenConnected();
  if (!e) return std::nullopt;
  return e->addTorrentData(bytes);
}

std::shared_ptr<QVTorrentInfo> QVTrans::getTorrentInfo() {
  auto e = initThenConnected();
  if (!e) return nullptr;
  std::string why;
  // Asks for the selected torrent; the overlay appears only when a connected engine gives no info.
  auto info = e->getTorrentInfo(e->selection(), &why);
  if (!info) OVProgressHUD::showErrorWithStatus(fnd::format("Detail failed!\n%@", why), 2.0);
  return info;
}

void QVTrans::selectTorrent(int64_t id, const std::optional<std::string>& hash) {
  auto e = current();
  if (!e) return;
  // A copy, to compare with the state after select(). Choosing id 7 again with an unchanged hash
  // posts nothing; a changed id or hash posts once.
  const QVTorrentChoice before = e->selection();
  e->select(id, hash);
  const QVTorrentChoice after = e->selection();
  if (before.id != after.id || before.hashString != after.hashString) postSelectionChange();
}

std::optional<int64_t> QVTrans::getTorrentSelection() {
  auto e = current();
  if (!e) return std::nullopt;
  return e->selectedidx();
}

std::optional<QVTorrentChoice> QVTrans::getSelectedTorrent() {
  auto e = current();
  if (!e) return std::nullopt;
  QVTorrentChoice c = e->selection();
  // An engine without a selection gives nullopt, the same as no engine.
  if (c.isNone()) return std::nullopt;
  return c;
}

bool QVTrans::exists() { return current() != nullptr; }

bool QVTrans::isConnecting() {
  auto e = current();
  return e && e->isConnecting();
}

std::string QVTrans::connectionFailure() {
  auto e = current();
  // Empty also when no engine exists, so an empty text doesn't prove a connection.
  return e ? e->connectionFailure() : std::string();
}
