#pragma once
// The daemon client: the class-level facade QVTrans over the one engine _QVTrans, and the daemon's
// connection parameters and versions (QVDaemonInfo).
//
// Threads: the facade is called on the main thread. The engine also runs on one connection thread per
// connection attempt, one removal thread per removal and one countdown thread per request sent. Every
// field shared between them is guarded: flags are atomics, texts and records sit behind one mutex and are
// handed out as copies, the torrent list is an immutable snapshot swapped under its own lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QVTorrentInfo.h"
#include "QVUtility.h"
#include "fnd/json.h"
#include "fnd/clock.h"

// One torrent of the list: the members that the list request names (and the two peer counts the
// list's cells show), read once from the daemon's answer by the typed reads of fnd::json: a missing
// or mistyped member reads as 0, NO or no text, numbers convert and saturate as those reads do.
struct QVTorrentSummary {
  enum Member : uint32_t {
    kRateUpload = 1u << 0,
    kRateDownload = 1u << 1,
    kTotalSize = 1u << 2,
    kPercentDone = 1u << 3,
    kName = 1u << 4,
    kUploadedEver = 1u << 5,
    kStatus = 1u << 6,
    kId = 1u << 7,
    kIsFinished = 1u << 8,
    kLeftUntilDone = 1u << 9,
    kPeersSendingToUs = 1u << 10,
    kSeeders = 1u << 11,
    kHashString = 1u << 12,
  };

  int64_t rateUpload = 0;
  int64_t rateDownload = 0;
  int64_t totalSize = 0;
  double percentDone = 0;
  std::optional<std::string> name;  // only a text
  int64_t uploadedEver = 0;
  int32_t status = 0;     // the QVTorrentStatus as the daemon sends it
  fnd::json::Value id;    // the value itself when a number or boolean; null for none, a text or a container
  bool isFinished = false;
  int64_t leftUntilDone = 0;
  int32_t peersSendingToUs = 0;  // not asked for: 0 unless a daemon sends it anyway
  int32_t seeders = 0;           // likewise
  // The torrent's info hash: how commands name it (the daemon numbers its torrents anew at each
  // start). Only a text; none from a daemon that does not send it.
  std::optional<std::string> hashString;
  uint32_t present = 0;          // the Members that the answer held

  // The member named `key` (0 for a name that is none of them).
  static Member memberNamed(std::string_view key);
  // Sets `member` from a value as the typed reads read it (nullptr: a container, which reads as
  // 0, NO, no text or no id); the last of duplicates wins.
  void assign(Member member, const fnd::json::Value* v);
  // The typed reads of a torrent's dictionary.
  static QVTorrentSummary fromObject(const fnd::json::Object& o);
  size_t memberCount() const;
  bool has(Member m) const { return (present & m) != 0; }
  bool operator==(const QVTorrentSummary& o) const;
};

// A torrent as the user chose it from the list: commands name it by its hash string, which stays
// the same when the daemon numbers its torrents anew (at each start). A daemon that sends no hash
// leaves the hash empty; the id then counts only within the session the list was fetched under,
// and what the user saw (name and size) finds the torrent again in a later session's list.
struct QVTorrentChoice {
  int64_t id = -1;                  // the id in the list it was chosen from; -1: no torrent
  std::string hashString;           // empty when the daemon sent none
  std::optional<std::string> name;  // what the user saw
  int64_t totalSize = 0;
  std::string sessionID;            // the session id the list was fetched under

  bool isNone() const { return id < 0; }
  // Whether a list row shows this torrent: by hash when both have one, else by id.
  bool isTorrent(std::optional<int64_t> rowId, const std::optional<std::string>& rowHash) const;
  bool isTorrent(const QVTorrentSummary& s) const;
  // The choice of one summary of the list fetched under `sessionID`.
  static QVTorrentChoice of(const QVTorrentSummary& s, std::string sessionID);
  // A summary's id as a whole number; nothing when it has none or it is no whole number.
  static std::optional<int64_t> idOf(const QVTorrentSummary& s);
  static std::optional<int64_t> idOf(const fnd::json::Value& id);
};

// The torrent list as handed out: an immutable snapshot, so a copy costs O(1). Never null when handed
// out by getTorrentList (an empty vector before the first update).
using QVTorrentList = std::shared_ptr<const std::vector<QVTorrentSummary>>;
// An add result: the daemon's answer object with "statuscode" added.
using QVAddResult = fnd::json::Object;

// The daemon's connection parameters and versions.
class QVDaemonInfo {
 public:
  int32_t rpc_version() const { return rpc_version_; }
  void setRpc_version(int32_t v) { rpc_version_ = v; }
  int32_t rpc_version_minimum() const { return rpc_version_minimum_; }
  void setRpc_version_minimum(int32_t v) { rpc_version_minimum_ = v; }
  const std::string& ipAddress() const { return ipAddress_; }
  void setIpAddress(std::string v) { ipAddress_ = std::move(v); }
  const std::string& daemonVersion() const { return daemonVersion_; }
  void setDaemonVersion(std::string v) { daemonVersion_ = std::move(v); }
  // User name and password joined by ":"; in memory only, never logged.
  const std::string& authorization() const { return authorization_; }
  void setAuthorization(std::string v) { authorization_ = std::move(v); }
  const std::string& httpprotocol() const { return httpprotocol_; }
  void setHttpprotocol(std::string v) { httpprotocol_ = std::move(v); }

 private:
  int32_t rpc_version_ = -1;
  int32_t rpc_version_minimum_ = -1;
  std::string ipAddress_;
  std::string daemonVersion_;
  std::string authorization_;
  std::string httpprotocol_ = "http";
};

// Posted on the default notification centre, on the main thread, when a connection attempt has
// ended and its result has gone to the overlay (the object is the engine). Whoever waits for the
// client to connect reads isConnected and connectionFailure then.
inline constexpr const char* kQVTransConnectionAttemptDidEndNotification = "QVTransConnectionAttemptDidEnd";

// Largest torrent file that add-by-file reads.
inline constexpr size_t kQVMaxTorrentFileBytes = 16u * 1024u * 1024u;

// The result of a torrent command given while no torrent is selected (nothing is sent).
inline constexpr const char* kQVNoTorrentSelected = "No torrent selected";
// The reason a command or detail fails for a torrent the daemon does not hold (any more).
inline constexpr const char* kQVTorrentGone = "Error: The torrent is no longer on the daemon";
// Posted on the main thread by the facade whenever the selected torrent id changes (a selection,
// a deselection, the clearing after a removal). No user info.
inline constexpr const char* kQVTorrentSelectionDidChangeNotification = "QVTorrentSelectionDidChange";

class _QVTrans : public std::enable_shared_from_this<_QVTrans> {
 public:
  // A new engine, set up (initTransmission).
  static std::shared_ptr<_QVTrans> create();
  _QVTrans() = default;
  _QVTrans(const _QVTrans&) = delete;
  _QVTrans& operator=(const _QVTrans&) = delete;

  void initTransmission();

  // --- The exchange ---
  // Builds the request text ("{\n \"method\" : ...}") and sends it.
  std::shared_ptr<QVSOAPResult> sendCommand(const QVSOAPRequest& request);
  // Reads the "Timeout" setting and sends the text.
  std::shared_ptr<QVSOAPResult> sendCommandStringRetry(const std::string& text);
  // The exchange itself: blocks until the answer, a failure or the time-out. On a 409 with a usable
  // session id it takes the id and re-sends once; the caller gets the re-sent request's result.
  std::shared_ptr<QVSOAPResult> sendCommandString(const std::string& text, double timeoutInterval);
  // The session id in a 409 page ("<code>X-Transmission-Session-Id: id</code>"): nothing when the body
  // has none, or when what it holds is not a token of visible ASCII characters without blanks.
  static std::optional<std::string> getSessionID(const QVText& body);
  // The request text that sendCommand sends.
  static std::string requestText(const QVSOAPRequest& request);
  // The seconds of the "Timeout" setting; the settings bundle's default (else 10) when the setting is
  // missing, not a number, zero or negative.
  static double requestTimeout();
  static double defaultTimeout();
  void clearSelection();
  // The countdown of one request, on its own thread: hands the seconds left to the overlay once a second
  // while `flight` is in flight.
  struct Flight;
  void countdownTimeout(float seconds, std::shared_ptr<Flight> flight,
                        std::shared_ptr<fnd::VirtualClock::Pace> pace = nullptr);

  // --- Connecting ---
  // Starts one attempt; does nothing while another attempt is running.
  void connectDaemonAsynch();
  // Runs `block` on the main queue once the running connection attempt has reported its result
  // (so whatever the block shows on the overlay comes after that result), or at once, on the
  // calling thread, when no attempt is running.
  void afterConnectionAttempt(std::function<void()> block);
  void initTransDaemonInfo();
  void connectDaemon();
  bool isConnecting() const { return bConnecting_.load(); }
  // Why the last attempt did not connect, as its overlay result said ("Unauthorized User",
  // "Timeout"); empty before any attempt has ended and once connected.
  std::string connectionFailure() const;

  // --- Statistics and daemon information ---
  void getSessionStats();
  void getDaemonInfo();

  // --- Torrent list and commands ---
  // True when the daemon answered with a torrent list, which then replaces the one held; after a
  // failure the list held stays and the new-data flag is not set.
  bool updateAllTorrents(std::string* failure = nullptr);
  QVTorrentList getTorrentList() const;
  bool isConnected() const { return bConnected_.load(); }
  bool isUpdating() const { return bUpdating_.load(); }
  bool isNewData() { return bNewData_.exchange(false); }
  // "torrent-start" / "torrent-stop" for the torrent; true when the daemon answered "success",
  // else `failure` says why. No torrent (id below 0) sends nothing and fails.
  bool startTorrent(const QVTorrentChoice& torrent, bool start, std::string* failure = nullptr);
  bool startTorrent(bool start);
  // Shows "Deleting torrent..." and removes the torrent on a thread of its own; no torrent (id
  // below 0) starts nothing and returns false.
  bool deleteTorrentAsynch(const QVTorrentChoice& torrent);
  bool deleteTorrentAsynch(int64_t id);
  // The removal and the list update after it; true when the daemon held the torrent and confirmed
  // the removal.
  bool deleteTorrent(const QVTorrentChoice& torrent, std::string* failure = nullptr);
  QVAddResult addTorrentFile(const std::string& fileUrl);
  QVAddResult addTorrentData(const std::string& bytes);
  QVAddResult addTorrentURL(const std::string& url);

  // --- Torrent detail ---
  // The detail of one torrent; nothing (and the reason in `failure`) when the request failed or
  // the daemon no longer has the torrent.
  std::shared_ptr<QVTorrentInfo> getTorrentInfo(const QVTorrentChoice& torrent, std::string* failure = nullptr);
  std::shared_ptr<QVTorrentInfo> getTorrentInfo(int64_t id, std::string* failure = nullptr);

  // --- State (copies, taken under the lock) ---
  QVSessionStatus sessionInfo() const;
  std::string sessionID() const;
  void setSessionID(std::string id);
  QVDaemonInfo daemonInfo() const;
  void setDaemonInfo(const QVDaemonInfo& info);
  std::string version() const;
  void setConnected(bool v) { bConnected_.store(v); }
  // The selected torrent's id (-1 for none).
  int64_t selectedidx() const;
  // Selects the torrent of the list with that id (-1: none).
  void setSelectedidx(int64_t id);
  // The selected torrent (isNone() for none).
  QVTorrentChoice selection() const;
  // Selects the list's torrent with this hash (when given and listed), else the one with this id.
  void select(int64_t id, const std::optional<std::string>& hash);
  // The choice of the torrent the list holds with this hash (when given), else with this id; a
  // torrent the list does not hold gives a choice of the id alone, in the list's session.
  QVTorrentChoice choiceFor(int64_t id, const std::optional<std::string>& hash = std::nullopt) const;
  // The session id the list held was fetched under.
  std::string listSessionID() const;
  // A request is in flight (any thread).
  bool isCountingTimeout() const { return requestsInFlight_.load() > 0; }
  // When the session status was refreshed since it was last taken: clears `dirty` and returns a copy.
  std::shared_ptr<QVSessionStatus> takeSessionStatusIfDirty();

  // --- Reading answers (never throw; mistyped members read as 0, NO or absent) ---
  // The "torrents" of a "torrent-get" answer read straight from its body into summaries, building
  // the records and no document (the list update's reader); entries that are not objects are left
  // out. `result` is the answer's "result" when the body is a JSON object whose "result" is a text;
  // `torrents` is null when the body is not a JSON object or its "arguments" hold no "torrents"
  // array.
  struct TorrentListAnswer {
    std::optional<std::string> result;
    std::shared_ptr<std::vector<QVTorrentSummary>> torrents;
  };
  static TorrentListAnswer torrentListFromBody(const QVText& body);
  // The same, from a text. `expectedTorrents`: room made for that many records at once (the list
  // held now; 0: none). With `validUtf8`, a text the reader cannot read is checked for UTF-8 there
  // (a text it reads is UTF-8), and one that is not UTF-8 is refused without a parse error logged.
  static TorrentListAnswer torrentListFromText(std::string_view text, size_t expectedTorrents = 0,
                                               bool* validUtf8 = nullptr);
  // Writes the fifteen statistics of a "session-stats" answer into `status` (0 for what is missing).
  static void sessionStatsFrom(const std::optional<fnd::json::Value>& answer, QVSessionStatus& status);
  // A new detail from a "torrent-get" answer: its first torrent, or the empty detail.
  static std::shared_ptr<QVTorrentInfo> torrentInfoFrom(const std::optional<fnd::json::Value>& answer);
  // The add result: the answer object's members and "statuscode".
  static QVAddResult addResultFrom(const QVSOAPResult& result);

 private:
  // The tests and the benchmarks reach these two through QVEngineTestAccess
  // (tests/support/core_test_access.h).
  friend struct QVEngineTestAccess;
  // startTorrent for the torrent of the list with that id.
  bool startTorrent(int64_t id, bool start, std::string* failure = nullptr);
  // Replaces the list, as if fetched under the session id held now; the selection is left as it is
  // (the list update empties the list this way when there is no session).
  void setTorrentList(QVTorrentList list);

  // Reads an answer body (status 200) on the thread that received it; what it gives lands in the
  // result's reading(). It also tells whether the body is valid UTF-8 (it reads nothing from, and
  // logs nothing of, a body that is not): a reader that parses the whole body knows it without a
  // pass of its own.
  using AnswerReader = std::function<std::any(const std::string& body, bool& validUtf8)>;
  std::shared_ptr<QVSOAPResult> exchange(const std::string& text, double timeoutInterval, bool mayRenegotiate,
                                         const std::string* loggedText, bool logAnswer,
                                         const AnswerReader& reader = nullptr);
  // sendCommand that logs `loggedText` (when given) in place of the request text, and the answer's
  // size only unless `logAnswer`.
  std::shared_ptr<QVSOAPResult> sendCommandLogged(const QVSOAPRequest& request, const std::string* loggedText,
                                                  bool logAnswer);
  // sendCommand whose answer `reader` reads where it arrives (on the request's worker when the
  // main thread waits for it).
  std::shared_ptr<QVSOAPResult> sendCommandRead(const QVSOAPRequest& request, const AnswerReader& reader);
  // Sends `method` for one torrent, named in "ids" (beside the other `args`) by its hash, or by its
  // id while the session is the one its list was fetched under. Without a hash a request is never
  // re-sent under another session (the ids may name other torrents there): the list is fetched
  // again and the torrent found by what the user saw. Null with `failure` set when the torrent
  // cannot be named.
  // `torrent` becomes the choice found in a new list, when one was fetched.
  std::shared_ptr<QVSOAPResult> sendForTorrent(const char* method, fnd::json::Object args, QVTorrentChoice& torrent,
                                               std::string* failure);
  // The list fetched under `sessionID` replaces the one held; the selection follows its torrent
  // into it (or is cleared when the torrent is not listed).
  void replaceTorrentList(QVTorrentList list, const std::string& sessionID);
  // Finds the choice's torrent in `list` (fetched under `sessionID`); nothing when it is not there.
  static std::optional<QVTorrentChoice> findIn(const QVTorrentList& list, const QVTorrentChoice& torrent,
                                               const std::string& sessionID);

  mutable std::mutex stateMu_;  // sessionInfo_, daemonInfo_, version_
  QVSessionStatus sessionInfo_;
  QVDaemonInfo daemonInfo_;
  std::string version_;
  std::string registeredSecret_;
  std::string registeredAuthSecret_;
  std::string connectionFailure_;

  mutable std::mutex torrentListLock_;  // torrentList_ and listSessionID_ only
  QVTorrentList torrentList_;
  std::string listSessionID_;

  mutable std::mutex selectionMu_;  // selection_ only
  QVTorrentChoice selection_;

  std::atomic<bool> bConnected_{false};
  std::atomic<bool> bUpdating_{false};
  std::atomic<bool> bNewData_{false};
  std::atomic<bool> bConnecting_{false};
  std::atomic<int> requestsInFlight_{0};

  std::mutex connectMu_;  // guards the end of an attempt (bConnecting_ cleared) and afterConnect_
  std::vector<std::function<void()>> afterConnect_;
};

// The daemon client as the user interface sees it: class-level operations over one engine, created at
// the first operation that needs it. Not connected, an operation that needs the daemon returns nothing
// (-1 for getRPCVersion) or does nothing.
class QVTrans {
 public:
  QVTrans() = delete;

  static void init();
  static int32_t getRPCVersion();
  static std::optional<std::string> getDaemonVersion();
  // Runs the statistics fetch; a copy of the session status when it was refreshed since last handed out.
  static std::shared_ptr<QVSessionStatus> getSessionStatus();
  // Start (true) or stop (false) the selected torrent; true when the daemon confirmed it, else
  // `failure` says why ("Error: Not connected", "No torrent selected" (nothing sent), the
  // exchange's or the daemon's reason).
  static bool startTorrent(bool start, std::string* failure = nullptr);
  // Removes the selected torrent with its data (on a thread of its own, which reports on the
  // overlay) and clears the selection; with no selection or no connection nothing is sent and
  // `failure` says why.
  static bool deleteTorrent(std::string* failure = nullptr);
  // The same for one torrent (the one a confirmation was armed for).
  static bool deleteTorrent(const QVTorrentChoice& torrent, std::string* failure = nullptr);
  static bool deleteTorrent(int64_t id, std::string* failure = nullptr);
  // `block` runs after the connection attempt under way has shown its result (see the engine's
  // afterConnectionAttempt); at once when there is no engine or no attempt.
  static void afterConnectionAttempt(std::function<void()> block);
  static QVTorrentList getTorrentList();
  // The refresh with its overlay texts; true when the daemon's list replaced the one held.
  static bool updateAllTorrents();
  static bool isUpdating();
  static bool isConnected();
  static bool isNewData();
  static std::optional<QVAddResult> addTorrentFile(const std::string& fileUrl);
  static std::optional<QVAddResult> addTorrentURL(const std::string& url);
  static std::optional<QVAddResult> addTorrentData(const std::string& bytes);
  // The selected torrent's detail; nothing while not connected, and nothing with the reason on the
  // overlay when the request failed or the torrent is gone.
  static std::shared_ptr<QVTorrentInfo> getTorrentInfo();
  // Selects the torrent of the list with this hash (when given), else with this id (-1: none).
  static void selectTorrent(int64_t id, const std::optional<std::string>& hash = std::nullopt);
  // The selected torrent's id (-1 for none); nothing while the engine is absent.
  static std::optional<int64_t> getTorrentSelection();
  // The selected torrent; nothing while the engine is absent or nothing is selected.
  static std::optional<QVTorrentChoice> getSelectedTorrent();
  // The engine has been made (by the first operation that needed it).
  static bool exists();
  // A connection attempt is running (false while the engine is absent).
  static bool isConnecting();
  // Why the last connection attempt failed (see _QVTrans::connectionFailure); empty while the
  // engine is absent.
  static std::string connectionFailure();


 private:
  // Reached by the tests through QVTransTestAccess (tests/support/core_test_access.h): the
  // engine (null while absent), replacing it, and dropping it.
  friend struct QVTransTestAccess;
  static std::shared_ptr<_QVTrans> engine();
  static void setEngine(std::shared_ptr<_QVTrans> engine);
  static void reset();
};
