/*
 * Runs a real transmission-daemon on loopback inside its own temporary folder and drives it over
 * HTTP RPC. The constructor lays out the folders, then startOnce() writes settings.json, launches
 * the child and returns once the daemon answering on the port proves to be this one. Requests go
 * down from call() through rpc(), which keeps the session id current, to postRaw(), which makes a
 * single HTTP exchange. The torrent helpers build on call(): they create data and metainfo, add
 * it, then poll until the daemon reports the wanted state. stop() and start() keep folders and
 * ports, so torrents and address survive a restart; the mutex guards only the session id.
 */
#include "daemon_fixture.h"

#include <httplib.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "fnd/json.h"
#include "ports.h"
#include "subprocess.h"
#include "torrent_file.h"

namespace qvtest {

namespace fs = std::filesystem;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;

// Names for the "fields" argument of torrent-get; the daemon sends back just the fields a request
// asks for.
const std::vector<std::string> kListFields = {
    "rateUpload", "rateDownload", "totalSize", "percentDone", "name",
    "uploadedEver", "status", "id", "isFinished", "leftUntilDone", "hashString"};

namespace {

// Must agree with "rpc-url" in writeSettings(): the daemon serves RPC at that prefix followed by
// "rpc".
constexpr const char* kRpcPath = "/transmission/rpc";
// Applies only when ports are picked anew; a restart on the old ports gets a single try.
constexpr int kStartAttempts = 4;

// The cast is needed because a duration in fractional seconds does not convert implicitly to the
// clock's integer ticks.
Clock::time_point after(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Keeps the end of a long text, where a failing process usually says why. A 5000-character log
// comes back as "..." and its last 4000 characters; one of exactly 4000 comes back unchanged.
std::string tail(const std::string& text, size_t n = 4000) {
  return text.size() <= n ? text : "..." + text.substr(text.size() - n);
}

// Zero or negative seconds mean 10. The limit applies to connecting, reading and writing
// separately, so one request can last longer than `seconds` in total.
void setTimeouts(httplib::Client& cli, double seconds) {
  // Microseconds keep fractional limits: 0.25 s becomes 250000 rather than being cut to 0.
  auto d = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::duration<double>(seconds > 0 ? seconds : 10));
  cli.set_connection_timeout(d);
  cli.set_read_timeout(d);
  cli.set_write_timeout(d);
  cli.set_keep_alive(false);
}

}  // namespace

// Standard alphabet with padding, no line breaks. "Man" is 0x4D616E, whose four 6-bit groups 19,
// 22, 5, 46 give "TWFu".
std::string base64(std::string_view in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    // The casts to uint8_t matter where char is signed: a byte such as 0xFF would otherwise widen
    // to -1 and overwrite the other bytes' bits.
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += a[v & 63];
  }
  // One byte left: its 8 bits fill two characters, the second padded with zero bits, so "M" gives
  // "TQ==".
  if (i + 1 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    // Two bytes left: 16 bits fill three characters, so "Ma" gives "TWE=".
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Empty when there is no parsed object or no "result" string in it, so a transport failure and a
// malformed answer look alike here; status and error tell them apart.
std::string RpcAnswer::result() const {
  if (!json || !json->is_object()) return "";
  auto r = fnd::json::getString(json->as_object(), "result");
  return r ? *r : "";
}

// The pointer leads into this answer's own json, so the answer must outlive it. Callers here hold
// the RpcAnswer in a local for that reason. Null when nothing was parsed or the member is missing.
const json::object* RpcAnswer::arguments() const {
  if (!json || !json->is_object()) return nullptr;
  return fnd::json::memberObject(json->as_object(), "arguments");
}

DaemonFixture::DaemonFixture(DaemonOptions options)
    : options_(std::move(options)), root_("qv-daemon") {
  configDir_ = root_.path() / "config";
  downloadDir_ = root_.path() / "downloads";
  fs::create_directories(configDir_);
  fs::create_directories(downloadDir_);
  fs::create_directories(root_.path() / "torrents");
  if (!options_.preloadTorrents.empty()) {
    fs::create_directories(configDir_ / "torrents");
    // A torrent file under its own hash name counts as known to the daemon: loaded, not checked.
    for (const auto& t : options_.preloadTorrents)
      writeFile(configDir_ / "torrents" / (t.infoHash + ".torrent"), t.metainfo);
    // The files on disk are what later starts load, so the metainfo need not stay in memory for
    // the fixture's lifetime.
    options_.preloadTorrents.clear();
    options_.preloadTorrents.shrink_to_fit();
  }
  if (findProgram("transmission-daemon").empty())
    throw std::runtime_error("transmission-daemon not found (package transmission-daemon)");
  // On failure this throws out of the constructor, and the destructor then does not run;
  // startOnce() has by then stopped and released its child itself.
  startOnce(true);
}

DaemonFixture::~DaemonFixture() {
  // Destructors are noexcept by default, so an exception leaving stop() would end the whole test
  // program.
  try {
    stop();
  } catch (...) {
  }
}

std::string DaemonFixture::address() const { return host_ + ":" + std::to_string(rpcPort_); }
std::string DaemonFixture::url() const { return "http://" + address() + kRpcPath; }
std::string DaemonFixture::basicCredentials() const {
  return base64(options_.user + ":" + options_.password);
}
fs::path DaemonFixture::logFile() const { return root_.path() / "daemon.log"; }
std::string DaemonFixture::logText() const {
  // Read while building failure messages too, so a log that cannot be read gives "" instead of
  // hiding the first error.
  try {
    return readFile(logFile());
  } catch (...) {
    return "";
  }
}
pid_t DaemonFixture::pid() const { return child_ ? child_->pid() : -1; }
bool DaemonFixture::running() const { return child_ && child_->running(); }

// Runs before every launch and replaces settings.json whole, so changes the daemon saved there
// during an earlier run do not carry over to the next.
void DaemonFixture::writeSettings() {
  json::object s{
      {"rpc-enabled", true},
      {"rpc-bind-address", host_},
      {"rpc-port", rpcPort_},
      {"rpc-url", "/transmission/"},
      {"rpc-whitelist-enabled", true},
      {"rpc-whitelist", "127.0.0.1"},
      {"rpc-host-whitelist-enabled", true},
      {"rpc-host-whitelist", ""},
      {"rpc-authentication-required", options_.auth},
      {"rpc-username", options_.user},
      {"rpc-password", options_.password},
      // Peers: loopback only, nothing that looks for peers or talks to routers.
      {"bind-address-ipv4", "127.0.0.1"},
      {"bind-address-ipv6", "::1"},
      {"peer-port", peerPort_},
      {"peer-port-random-on-start", false},
      {"dht-enabled", false},
      {"lpd-enabled", false},
      {"pex-enabled", false},
      {"utp-enabled", false},
      {"port-forwarding-enabled", false},
      {"blocklist-enabled", false},
      {"blocklist-url", "http://127.0.0.1:9/blocklist"},
      {"scrape-paused-torrents-enabled", false},
      {"peer-limit-global", 20},
      {"peer-limit-per-torrent", 5},
      // Files.
      {"download-dir", downloadDir_.string()},
      {"incomplete-dir", (root_.path() / "incomplete").string()},
      {"incomplete-dir-enabled", false},
      {"watch-dir-enabled", false},
      {"preallocation", 0},
      {"rename-partial-files", false},
      {"trash-original-torrent-files", false},
      {"start-added-torrents", true},
      {"script-torrent-done-enabled", false},
      // No queues or limits that would move torrents between states by themselves.
      {"download-queue-enabled", false},
      {"seed-queue-enabled", false},
      {"queue-stalled-enabled", false},
      {"ratio-limit-enabled", false},
      {"idle-seeding-limit-enabled", false},
      {"alt-speed-time-enabled", false},
      {"speed-limit-down-enabled", false},
      {"speed-limit-up-enabled", false},
      {"message-level", 2},
      {"umask", 63},
  };
  // Extra settings override the defaults above, except for the keys written again below.
  for (const auto& kv : options_.extraSettings) s[kv.key()] = kv.value();
  // What the fixture's own accessors report stays as the fixture chose it.
  s["rpc-port"] = rpcPort_;
  s["peer-port"] = peerPort_;
  s["rpc-bind-address"] = host_;
  s["rpc-authentication-required"] = options_.auth;
  s["rpc-username"] = options_.user;
  s["rpc-password"] = options_.password;
  s["download-dir"] = downloadDir_.string();
  writeFile(configDir_ / "settings.json", json::serialize(s));
}

// With newPorts, up to four attempts on fresh ports; without, one attempt on the current ports,
// because after a restart clients must find the daemon at the same address. Returns only with a
// daemon that was identified as this fixture's; otherwise throws with the last attempt's problem
// and the end of the log.
void DaemonFixture::startOnce(bool newPorts) {
  std::string lastProblem;
  for (int attempt = 0; attempt < (newPorts ? kStartAttempts : 1); ++attempt) {
    if (newPorts) {
      // The port is free when asked for but not reserved, so another process can still take it
      // before the daemon binds. The checks below and the retry cover that gap.
      rpcPort_ = freeLoopbackPort();
      peerPort_ = freeLoopbackPort();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Session ids belong to one daemon process; the next rpc() learns the new one from a 409
      // answer.
      sessionId_.clear();
    }
    writeSettings();
    {
      std::ofstream mark(logFile(), std::ios::app);
      mark << "=== start on 127.0.0.1:" << rpcPort_ << " (peer port " << peerPort_ << ")\n";
    }
    bool portTaken = false;
    // Taken before the launch, so the two-second allowance below includes the process's own
    // start-up.
    auto launched = Clock::now();
    child_ = std::make_unique<ChildProcess>(
        options_.startPaused
            ? std::vector<std::string>{"transmission-daemon", "--foreground", "--paused",
                                       "--config-dir", configDir_.string()}
            : std::vector<std::string>{"transmission-daemon", "--foreground", "--config-dir",
                                       configDir_.string()},
        logFile());

    // Wait for any HTTP answer on the RPC port, then make sure it is this daemon that answers
    // (another process may have taken the port in between).
    auto deadline = after(options_.startTimeoutSeconds);
    bool answered = false;
    while (Clock::now() < deadline) {
      // A daemon that has already exited will not answer, so the rest of the timeout is not waited
      // out.
      if (!child_->running()) break;
      // The session id is sent empty on purpose: the expected reply is a 409, and any status at
      // all, even 401, shows that a server is listening. The one-second limit keeps a silent
      // server from using up the deadline in one request.
      RawAnswer a = postRaw("{\"method\":\"session-get\"}", std::string(), std::nullopt, 1);
      if (a.status != 0) {
        answered = true;
        break;
      }
      // The daemon binds its RPC port at once; if after a moment it still holds no listener
      // there, another process has the port (the daemon would keep retrying): move on.
      if (Clock::now() - launched > std::chrono::seconds(2) &&
          !processListensOn(child_->pid(), rpcPort_)) {
        portTaken = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (answered) {
      // An answer alone does not prove whose it is. The daemon reports its config folder, and that
      // folder is unique to this fixture.
      RpcAnswer info = call("session-get", {{"fields", json::array{"config-dir", "rpc-version",
                                                                    "rpc-version-minimum",
                                                                    "version"}}});
      const json::object* args = info.arguments();
      auto dir = args ? fnd::json::getString(*args, "config-dir") : std::nullopt;
      std::error_code ec;
      // Compares the folders themselves rather than their spelling, so a symbolic link in the
      // temporary path does not matter. With `ec`, a folder that does not exist here counts as a
      // mismatch instead of throwing.
      if (dir && fs::equivalent(fs::path(*dir), configDir_, ec)) {
        rpcVersion_ = fnd::json::getInt32(*args, "rpc-version");
        rpcVersionMinimum_ = fnd::json::getInt32(*args, "rpc-version-minimum");
        version_ = fnd::json::getString(*args, "version").value_or("");
        // The daemon answers before it has loaded the torrents it already holds (a restart):
        // wait until they are all back.
        size_t held = 0;
        // With `ec`, a missing torrents folder counts as none held instead of throwing, and the
        // wait below is skipped.
        for (const auto& e : fs::directory_iterator(configDir_ / "torrents", ec))
          if (e.path().extension() == ".torrent") ++held;
        // Each held torrent adds 50 ms to the allowance: 200 torrents add 10 seconds.
        auto loadDeadline = after(options_.startTimeoutSeconds + 0.05 * double(held));
        while (held > 0 && Clock::now() < loadDeadline) {
          RpcAnswer list = call("torrent-get", {{"fields", json::array{"id"}}});
          const json::object* la = list.arguments();
          const json::array* t = la ? fnd::json::memberArray(*la, "torrents") : nullptr;
          if (t && t->size() >= held) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return;
      }
      lastProblem = "another server answered on port " + std::to_string(rpcPort_) +
                    " (status " + std::to_string(info.status) + ")";
    } else if (portTaken) {
      lastProblem = "port " + std::to_string(rpcPort_) + " was taken by another process";
    } else if (!child_->running()) {
      lastProblem = "transmission-daemon exited during start";
    } else {
      lastProblem = "the RPC port did not answer in time";
    }
    // Every failed attempt ends its child before the next try or the throw, so no stray daemon
    // keeps the config folder or a port.
    child_->stop(options_.stopGraceSeconds);
    child_.reset();
  }
  throw std::runtime_error("DaemonFixture: " + lastProblem + "\n--- daemon log ---\n" +
                           tail(logText()));
}

namespace {
// The state letter of /proc/<pid>/stat ('T' once stopped), '?' when unreadable.
char processState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second field is the command name in parentheses and may itself contain spaces or ')'.
  // Searching from the end finds its true close: in "12 (a) b) T 1" the state is two characters
  // after the last ')'.
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}
}  // namespace

// Suspends the process without ending it: its listening socket stays open, so clients can meet a
// daemon that accepts but does not answer. Gives up waiting after 5 seconds.
void DaemonFixture::freeze() {
  if (!child_ || !child_->running()) return;
  ::kill(child_->pid(), SIGSTOP);
  // The signal is delivered asynchronously: wait until the daemon has really stopped.
  auto deadline = after(5);
  while (processState(child_->pid()) != 'T' && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// SIGCONT has no effect on a process that is not stopped, so stop() can call this without knowing
// the state.
void DaemonFixture::thaw() {
  if (child_ && child_->running()) ::kill(child_->pid(), SIGCONT);
}

void DaemonFixture::stop() {
  if (!child_) return;
  // A suspended process cannot handle a request to terminate, so it must be woken first to have
  // its grace time for a clean shutdown.
  thaw();
  child_->stop(options_.stopGraceSeconds);
  child_.reset();
}

void DaemonFixture::start() {
  if (child_ && child_->running()) return;
  // Ports are kept, and the daemon loads again the torrents left in its config folder.
  startOnce(false);
}

// One exchange, no retry: a 409 goes back to the caller as it is. Without credentials given, the
// fixture's own are used if authentication is on; an empty string sends none, which lets a test
// provoke a 401.
RawAnswer DaemonFixture::postRaw(const std::string& body, std::optional<std::string> sessionId,
                                 std::optional<std::string> credentials,
                                 double timeoutSeconds) const {
  httplib::Client cli(host_, rpcPort_);
  setTimeouts(cli, timeoutSeconds);
  httplib::Headers headers;
  if (sessionId) headers.emplace("X-Transmission-Session-Id", *sessionId);
  std::string creds;
  if (credentials) creds = *credentials;
  else if (options_.auth) creds = options_.user + ":" + options_.password;
  if (!creds.empty()) headers.emplace("Authorization", "Basic " + base64(creds));
  RawAnswer out;
  auto res = cli.Post(kRpcPath, headers, body, "application/json");
  // No HTTP answer at all: status keeps its initial value, which startOnce() reads as 0, and error
  // holds the reason.
  if (!res) {
    out.error = httplib::to_string(res.error());
    return out;
  }
  out.status = res->status;
  out.body = res->body;
  out.sessionIdHeader = res->get_header_value("X-Transmission-Session-Id");
  out.contentType = res->get_header_value("Content-Type");
  return out;
}

std::string DaemonFixture::sessionId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessionId_;
}

RpcAnswer DaemonFixture::rpc(const std::string& requestText, double timeoutSeconds) {
  RawAnswer raw;
  // A 409 carries the valid session id in its header. The first request after a start therefore
  // usually takes two rounds: 409, then the real answer. If all four rounds give 409, that answer
  // is returned.
  for (int i = 0; i < 4; ++i) {
    raw = postRaw(requestText, sessionId(), std::nullopt, timeoutSeconds);
    if (raw.status != 409) break;
    // Locked only after the exchange, so a slow request does not block other threads; sessionId()
    // takes the same non-recursive mutex and must be called outside this lock.
    std::lock_guard<std::mutex> lock(mutex_);
    sessionId_ = raw.sessionIdHeader;
  }
  RpcAnswer out;
  out.status = raw.status;
  out.body = std::move(raw.body);
  out.error = std::move(raw.error);
  if (out.status == 200) {
    // Parsing with an error code leaves json empty on malformed text, so result() gives "" and
    // arguments() null instead of an exception.
    json::error_code ec;
    json::value v = json::parse(out.body, ec);
    if (!ec) out.json = std::move(v);
  }
  return out;
}

RpcAnswer DaemonFixture::call(const std::string& method, const json::object& arguments,
                              double timeoutSeconds) {
  json::object req{{"method", method}};
  // An empty object is left out of the request entirely.
  if (!arguments.empty()) req["arguments"] = arguments;
  return rpc(json::serialize(req), timeoutSeconds);
}

// The data goes straight into the download folder, so a daemon that is given the torrent file
// finds it complete. Nothing is added to the daemon here.
MadeTorrent DaemonFixture::makeTorrent(const std::string& name, const std::vector<FileSpec>& files) {
  // The name becomes both an entry of the download folder and the stem of the torrent file, so it
  // must be one plain path component.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    throw std::invalid_argument("makeTorrent: bad name " + name);
  if (files.empty()) throw std::invalid_argument("makeTorrent: no files");
  MadeTorrent m;
  m.name = name;
  m.data = downloadDir_ / name;
  m.torrentFile = root_.path() / "torrents" / (name + ".torrent");
  if (fs::exists(m.data) || fs::exists(m.torrentFile))
    throw std::invalid_argument("makeTorrent: " + name + " already made");
  // One file with an empty path makes a single-file torrent, with the data at downloads/<name>.
  // Otherwise <name> is a folder: path "x/y" in torrent "a" lands at downloads/a/x/y.
  bool single = files.size() == 1 && files[0].path.empty();
  for (const auto& f : files) {
    // Any ".." is refused, even inside a name such as "a..b", so the files stay under the
    // torrent's folder.
    if (!single && (f.path.empty() || f.path.front() == '/' ||
                    f.path.find("..") != std::string::npos))
      throw std::invalid_argument("makeTorrent: bad file path " + f.path);
    fs::path target = single ? m.data : m.data / f.path;
    // Torrent name and path seed the pattern, so files of equal size differ between torrents.
    writeFile(target, patternBytes(f.size, name + "/" + f.path));
  }
  ProcessResult r = runProcess({"transmission-create", "-o", m.torrentFile.string(),
                                "-c", "Quorbel test torrent", m.data.string()},
                               60);
  if (!r.ok() || !fs::exists(m.torrentFile))
    throw std::runtime_error("transmission-create failed (exit " + std::to_string(r.exitCode) +
                             "): " + r.output);
  return m;
}

AddedTorrent DaemonFixture::addTorrentBytes(const std::string& metainfo, const AddOptions& opt) {
  // The RPC is JSON and takes the binary metainfo as base64.
  json::object args{{"metainfo", base64(metainfo)},
                    {"paused", opt.paused},
                    {"download-dir", (opt.downloadDir ? *opt.downloadDir : downloadDir_).string()}};
  RpcAnswer a = call("torrent-add", args);
  const json::object* res = a.arguments();
  if (!a.ok() || !res)
    throw std::runtime_error("torrent-add failed: status " + std::to_string(a.status) + " " +
                             tail(a.body, 500) + a.error);
  AddedTorrent t;
  const json::object* added = fnd::json::memberObject(*res, "torrent-added");
  // The daemon reports success for a torrent it already holds, under another key. The id is then
  // the existing torrent's, and duplicate tells the caller.
  if (!added) {
    added = fnd::json::memberObject(*res, "torrent-duplicate");
    t.duplicate = true;
  }
  if (!added) throw std::runtime_error("torrent-add: unexpected answer " + tail(a.body, 500));
  t.id = fnd::json::getInt64(*added, "id");
  t.name = fnd::json::getString(*added, "name").value_or("");
  t.hashString = fnd::json::getString(*added, "hashString").value_or("");
  return t;
}

AddedTorrent DaemonFixture::addTorrentFile(const fs::path& torrentFile, const AddOptions& opt) {
  return addTorrentBytes(readFile(torrentFile), opt);
}

AddedTorrent DaemonFixture::addCompleteTorrent(const std::string& name,
                                               const std::vector<FileSpec>& files, bool paused,
                                               double timeoutSeconds) {
  MadeTorrent m = makeTorrent(name, files);
  AddedTorrent t = addTorrentFile(m.torrentFile, AddOptions{paused, std::nullopt});
  auto done = waitForTorrent(
      t.id,
      [&](const TorrentState& s) {
        // Status alone is not enough: a paused torrent can be stopped while still incomplete. All
        // three together mean that the data was checked and the torrent came to rest.
        return s.percentDone >= 1.0 && s.leftUntilDone == 0 &&
               s.status == (paused ? kStatusStopped : kStatusSeeding);
      },
      timeoutSeconds);
  if (!done)
    throw std::runtime_error("torrent " + name + " did not verify complete in time\n" +
                             tail(logText()));
  return t;
}

std::vector<AddedTorrent> DaemonFixture::addTinyTorrents(int count, const std::string& prefix,
                                                         bool paused, bool withData) {
  std::vector<AddedTorrent> out;
  out.reserve(static_cast<size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) {
    // The counter runs on across calls, so a second call with the same prefix continues the
    // numbering instead of making duplicates.
    int number = ++tinyCounter_;
    std::string name = tinyTorrentName(prefix, number);
    std::string bytes = tinyTorrentData(prefix, number);
    BuiltTorrent bt = buildTorrent(name, {{"", bytes}});
    // Must come before the add, since the daemon looks for the data then; without it the torrent
    // is incomplete.
    if (withData) writeFile(downloadDir_ / name, bytes);
    out.push_back(addTorrentBytes(bt.metainfo, AddOptions{paused, std::nullopt}));
  }
  // One wait for the whole batch, so the checks can proceed while later torrents are still being
  // added.
  waitUntilChecked();
  return out;
}

namespace {
TorrentState stateFrom(const json::object& o) {
  TorrentState s;
  s.id = fnd::json::getInt64(o, "id");
  s.status = fnd::json::getInt32(o, "status");
  s.name = fnd::json::getString(o, "name").value_or("");
  s.percentDone = fnd::json::getDouble(o, "percentDone");
  s.leftUntilDone = fnd::json::getInt64(o, "leftUntilDone");
  s.totalSize = fnd::json::getInt64(o, "totalSize");
  s.hashString = fnd::json::getString(o, "hashString").value_or("");
  s.error = fnd::json::getInt32(o, "error");
  s.errorString = fnd::json::getString(o, "errorString").value_or("");
  return s;
}
// Must name every field stateFrom() reads; one missing here would be absent from the answer and
// never reach TorrentState.
const json::array kStateFields{"id",        "status",     "name",  "percentDone",
                               "leftUntilDone", "totalSize", "hashString", "error",
                               "errorString"};
}  // namespace

// Throws when the request fails, so an empty list means that the daemon holds no torrents.
std::vector<TorrentState> DaemonFixture::listTorrents() {
  RpcAnswer a = call("torrent-get", {{"fields", kStateFields}});
  const json::object* args = a.arguments();
  const json::array* list = args ? fnd::json::memberArray(*args, "torrents") : nullptr;
  if (!a.ok() || !list)
    throw std::runtime_error("torrent-get failed: status " + std::to_string(a.status) + " " +
                             tail(a.body, 500) + a.error);
  std::vector<TorrentState> out;
  for (const auto& v : *list)
    if (v.is_object()) out.push_back(stateFrom(v.as_object()));
  return out;
}

// Returns nullopt both for an unknown id and for a failed request, which lets waitForTorrent()
// keep polling through either.
std::optional<TorrentState> DaemonFixture::torrent(int64_t id) {
  RpcAnswer a = call("torrent-get", {{"ids", json::array{id}}, {"fields", kStateFields}});
  const json::object* args = a.arguments();
  const json::array* list = args ? fnd::json::memberArray(*args, "torrents") : nullptr;
  if (!list) return std::nullopt;
  for (const auto& v : *list)
    if (v.is_object() && fnd::json::getInt64(v.as_object(), "id") == id)
      return stateFrom(v.as_object());
  return std::nullopt;
}

std::optional<TorrentState> DaemonFixture::waitForTorrent(
    int64_t id, const std::function<bool(const TorrentState&)>& pred, double timeoutSeconds) {
  auto deadline = after(timeoutSeconds);
  // The state is read before the deadline is tested, so a zero timeout still gets one look.
  for (;;) {
    auto s = torrent(id);
    if (s && pred(*s)) return s;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Queued and running checks both count as busy. Returns false on timeout; a failed listing throws
// out of listTorrents().
bool DaemonFixture::waitUntilChecked(double timeoutSeconds) {
  auto deadline = after(timeoutSeconds);
  for (;;) {
    bool busy = false;
    for (const auto& t : listTorrents())
      busy = busy || t.status == kStatusCheckPending || t.status == kStatusChecking;
    if (!busy) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Gives the same torrents new ids by adding them to an emptied daemon in reverse order, since it
// numbers them from 1 as they come: old ids 1, 2, 3 become 3, 2, 1. Content, download folder and
// stopped state are kept.
void DaemonFixture::restartRenumbered() {
  struct Held {
    int64_t id;
    std::string metainfo;
    std::string downloadDir;
    bool stopped;
  };
  RpcAnswer a = call("torrent-get", {{"fields", json::array{"id", "torrentFile", "downloadDir", "status"}}});
  const json::object* args = a.arguments();
  const json::array* list = args ? fnd::json::memberArray(*args, "torrents") : nullptr;
  if (!a.ok() || !list) throw std::runtime_error("restartRenumbered: torrent-get failed " + tail(a.body, 500));
  std::vector<Held> held;
  for (const auto& v : *list) {
    const json::object& o = v.as_object();
    // The metainfo is read now because "torrentFile" points into the config folder that is emptied
    // below.
    held.push_back({fnd::json::getInt64(o, "id"), readFile(fnd::json::getString(o, "torrentFile").value_or("")),
                    fnd::json::getString(o, "downloadDir").value_or(downloadDir_.string()),
                    fnd::json::getInt32(o, "status") == kStatusStopped});
  }
  std::sort(held.begin(), held.end(), [](const Held& x, const Held& y) { return x.id > y.id; });
  stop();
  // Has to happen between stop() and start(): a running daemon could write these files again, and
  // any left behind would be loaded under ids of their own before the adds.
  for (const char* folder : {"torrents", "resume"}) {
    std::error_code ec;
    fs::remove_all(configDir_ / folder, ec);
  }
  start();
  // The original download folder lets the daemon find the existing data, which it checks again
  // because the resume files are gone.
  for (const Held& h : held) addTorrentBytes(h.metainfo, AddOptions{h.stopped, fs::path(h.downloadDir)});
  waitUntilChecked();
}

bool DaemonFixture::waitForStatus(int64_t id, int status, double timeoutSeconds) {
  return waitForTorrent(id, [&](const TorrentState& s) { return s.status == status; },
                        timeoutSeconds)
      .has_value();
}

}  // namespace qvtest
