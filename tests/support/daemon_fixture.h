#pragma once
// A real transmission-daemon for tests and benchmarks: started in the foreground as a child
// process on free 127.0.0.1 ports, with its own temporary config and download folders, and
// settings that keep it on loopback (no DHT, PEX, LPD, uTP, port mapping, blocklist updates or
// scrapes; torrents made here have no trackers). Stopped (SIGTERM, then SIGKILL) and its folders
// removed when the object goes.
//
//   qvtest::DaemonFixture d(qvtest::DaemonOptions::authenticated("u", "p"));  // or d; for no auth
//   auto t = d.addCompleteTorrent("movie", {{"", 300000}});   // verifies, then seeds
//   d.waitForStatus(t.id, qvtest::kStatusSeeding);
//   auto list = d.listTorrents();   // ids, status, name, ...
//   client settings: host d.host(), port d.port(), d.user(), d.password(), "UseSSL" "False"
//
// Its own requests never fail authentication. Facts about this daemon (3.00) worth knowing:
// - after 100 failed logins in a row it refuses every login, good or bad, with 403 until it is
//   restarted (a good login resets the count): tests that send many bad credentials should
//   use a daemon of their own, or restart();
// - its 401 body counts the failures ("... Unauthorized User. 1 unsuccessful login
//   attempts.</p>"), see daemonUnauthorizedBody() in fake_daemon.h;
// - every torrent it is given gets its data checked, about 0.1 s each, one after another;
// - it answers RPC before it has loaded the torrents it already holds (the fixture waits).
// The daemon gets SIGKILL if the thread that started it ends: make the fixture on a thread that
// outlives it (the test's own thread). Use from one thread at a time, except rpc(), call(),
// postRaw(), sessionId(), listTorrents() and torrent(), which may run on several at once.
#include <sys/types.h>

#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "torrent_file.h"

namespace qvtest {

class ChildProcess;

// Status numbers of this daemon (rpc-version 16).
inline constexpr int kStatusStopped = 0;
inline constexpr int kStatusCheckPending = 1;
inline constexpr int kStatusChecking = 2;
inline constexpr int kStatusDownloadPending = 3;
inline constexpr int kStatusDownloading = 4;
inline constexpr int kStatusSeedPending = 5;
inline constexpr int kStatusSeeding = 6;

// The eleven members the client's list request asks for, in its order.
extern const std::vector<std::string> kListFields;

struct DaemonOptions {
  bool auth = false;                    // RPC authentication required
  std::string user = "quorbel";
  std::string password = "quorbel-secret";
  double startTimeoutSeconds = 20;      // until the RPC port must answer
  double stopGraceSeconds = 5;          // after SIGTERM, before SIGKILL
  // Merged over the fixture's settings.json (not the ports, bind address, credentials or
  // download folder, which the fixture's accessors report).
  boost::json::object extraSettings;
  // Torrents placed in the config folder (as <info hash>.torrent) before the first start, so
  // that the daemon loads them itself without checking their data: thousands in well under a
  // second, where each add costs this daemon ~0.1 s of checking. The constructor returns once
  // the daemon lists them all. See makeTinyTorrents() and buildTorrent() (torrent_file.h).
  std::vector<BuiltTorrent> preloadTorrents;
  bool startPaused = false;             // --paused: what the daemon loads at start stays stopped

  // Authentication on with these credentials, the rest as default.
  static DaemonOptions authenticated(std::string user, std::string password) {
    DaemonOptions o;
    o.auth = true;
    o.user = std::move(user);
    o.password = std::move(password);
    return o;
  }
};

// An HTTP answer as received, without any session-id handling.
struct RawAnswer {
  long status = 0;           // 0: no HTTP answer
  std::string body;
  std::string sessionIdHeader;  // the X-Transmission-Session-Id header, if any
  std::string contentType;
  std::string error;         // transport error text
};

// An RPC answer: the HTTP answer plus its JSON.
struct RpcAnswer {
  long status = 0;
  std::string body;
  std::string error;
  std::optional<boost::json::value> json;
  std::string result() const;                       // "result" text, "" when none
  const boost::json::object* arguments() const;     // "arguments" object, nullptr when none
  bool ok() const { return status == 200 && result() == "success"; }
};

struct TorrentState {
  int64_t id = 0;
  int status = -1;
  std::string name;
  double percentDone = 0;
  int64_t leftUntilDone = 0;
  int64_t totalSize = 0;
  std::string hashString;
  int error = 0;
  std::string errorString;
};

struct AddedTorrent {
  int64_t id = 0;
  std::string name;
  std::string hashString;
  bool duplicate = false;   // the daemon already had it ("torrent-duplicate")
};

struct FileSpec {
  std::string path;   // inside the torrent's folder; empty for a single-file torrent
  uint64_t size = 0;
};

struct MadeTorrent {
  std::filesystem::path torrentFile;  // the .torrent made by transmission-create
  std::filesystem::path data;         // the file or folder it describes (in downloadDir())
  std::string name;
};

struct AddOptions {
  bool paused = false;
  std::optional<std::filesystem::path> downloadDir;  // default: the daemon's downloadDir()
};

class DaemonFixture {
 public:
  // Starts the daemon and waits until its RPC answers; throws std::runtime_error (with the
  // daemon's log) when it cannot.
  explicit DaemonFixture(DaemonOptions options = {});
  ~DaemonFixture();
  DaemonFixture(const DaemonFixture&) = delete;
  DaemonFixture& operator=(const DaemonFixture&) = delete;

  // Where and how to reach it.
  const std::string& host() const { return host_; }          // "127.0.0.1"
  int port() const { return rpcPort_; }
  int peerPort() const { return peerPort_; }
  std::string address() const;   // "127.0.0.1:<port>"
  std::string url() const;       // "http://127.0.0.1:<port>/transmission/rpc"
  bool authRequired() const { return options_.auth; }
  const std::string& user() const { return options_.user; }
  const std::string& password() const { return options_.password; }
  // "user:password" in Base64, for an Authorization header.
  std::string basicCredentials() const;

  const std::filesystem::path& downloadDir() const { return downloadDir_; }
  const std::filesystem::path& configDir() const { return configDir_; }
  const std::filesystem::path& workDir() const { return root_.path(); }   // scratch space
  std::filesystem::path logFile() const;
  std::string logText() const;   // the daemon's log so far
  pid_t pid() const;
  bool running() const;

  // Version facts from session-get (read once at start).
  int rpcVersion() const { return rpcVersion_; }
  int rpcVersionMinimum() const { return rpcVersionMinimum_; }
  const std::string& version() const { return version_; }

  // Stops the daemon (folders kept); start() brings it back on the same ports.
  void stop();
  void start();
  void restart() { stop(); start(); }
  // SIGSTOP / SIGCONT: a frozen daemon accepts connections (the kernel does) but answers
  // nothing, so requests run into their time-out. stop() thaws first.
  void freeze();
  void thaw();

  // One POST to the RPC path, exactly as given: no session-id retry. sessionId nullopt sends
  // no X-Transmission-Session-Id header; credentials nullopt sends the fixture's own when
  // authentication is on, "" sends none, any other text is sent as "user:password".
  RawAnswer postRaw(const std::string& body, std::optional<std::string> sessionId,
                    std::optional<std::string> credentials = std::nullopt,
                    double timeoutSeconds = 10) const;
  // An RPC request text, with the session id handled (409 answers renegotiate, bounded) and
  // the fixture's credentials.
  RpcAnswer rpc(const std::string& requestText, double timeoutSeconds = 30);
  RpcAnswer call(const std::string& method, const boost::json::object& arguments = {},
                 double timeoutSeconds = 30);
  std::string sessionId() const;   // the id the fixture currently holds

  // Torrents. makeTorrent writes the files (pseudo-random bytes of the given sizes) under
  // downloadDir()/name and runs transmission-create on them (about half a second each).
  MadeTorrent makeTorrent(const std::string& name, const std::vector<FileSpec>& files);
  AddedTorrent addTorrentFile(const std::filesystem::path& torrentFile, const AddOptions& = {});
  AddedTorrent addTorrentBytes(const std::string& metainfo, const AddOptions& = {});
  // makeTorrent + add + wait until verified complete (seeding, or stopped with 100% when
  // paused). Throws when it does not get there within timeoutSeconds.
  AddedTorrent addCompleteTorrent(const std::string& name, const std::vector<FileSpec>& files,
                                  bool paused = false, double timeoutSeconds = 30);
  // `count` one-file torrents made in memory (names "<prefix>-00001"...; no data written
  // unless withData) and added, paused by default. Returns once the daemon has checked them
  // all. About 0.1 s each with this daemon: for hundreds, use DaemonOptions::preloadTorrents.
  std::vector<AddedTorrent> addTinyTorrents(int count, const std::string& prefix = "tiny",
                                            bool paused = true, bool withData = false);

  // The daemon replaced by one that holds the same torrents under other ids: stopped, its
  // torrents forgotten, started, and the same torrents (metainfo, download folder, stopped or
  // not) added again in the reverse order of their ids. Returns once they are checked.
  void restartRenumbered();

  std::vector<TorrentState> listTorrents();
  std::optional<TorrentState> torrent(int64_t id);
  // Polls until pred holds for the torrent (bounded): the state that satisfied it, or nothing
  // when time ran out first.
  std::optional<TorrentState> waitForTorrent(int64_t id,
                                             const std::function<bool(const TorrentState&)>& pred,
                                             double timeoutSeconds = 30);
  bool waitForStatus(int64_t id, int status, double timeoutSeconds = 30);
  // Waits until no torrent is waiting for or in a check of its data (bounded).
  bool waitUntilChecked(double timeoutSeconds = 60);

 private:
  void startOnce(bool newPorts);
  void writeSettings();

  DaemonOptions options_;
  TempDir root_;
  std::filesystem::path configDir_, downloadDir_;
  std::string host_ = "127.0.0.1";
  int rpcPort_ = 0, peerPort_ = 0;
  std::unique_ptr<ChildProcess> child_;
  mutable std::mutex mutex_;
  std::string sessionId_;
  int rpcVersion_ = -1, rpcVersionMinimum_ = -1;
  std::string version_;
  int tinyCounter_ = 0;
};

// Base64 (standard alphabet, "=" padding, no line breaks).
std::string base64(std::string_view bytes);

}  // namespace qvtest
