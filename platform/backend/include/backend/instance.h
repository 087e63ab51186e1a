#pragma once
// One running program per settings folder. The first start on a folder claims it: it holds the
// lock file ".instance.lock" in the folder (found by the folder's real path, so every start finds
// it whatever its environment) for as long as it runs, listens on a unix socket and writes that
// socket's path into the lock file. A later start on the same folder finds the lock taken, reads
// where the socket is, hands its URL or file (or nothing: "bring the window forward") to the
// running one, waits for its answer and ends.
//
// The socket: $XDG_RUNTIME_DIR/quorbel-<hash of the folder's real path>.sock when that variable
// names a folder of this user that no one else may enter (mode 0700), else ".instance.sock" in
// the settings folder. It has mode 0600 and the running program takes connections only from its
// own user (SO_PEERCRED); the later start checks the same of the socket's owner before it sends
// anything. The lock (flock) goes with the process, so a crashed program leaves at most a stale
// socket file, which the next claim replaces; the lock is what makes two starts never both run.
//
// A hand-over is one message: "url\n" or "file\n" and the text (up to kMaxHandOverText), or
// "activate\n"; the sender closes its side and the running program answers "ok\n" (or "error\n"
// for a malformed one). Connections are served side by side (at most kMaxHandOverConnections at a
// time), each given kHandOverDeadlineSeconds for its whole message, so no slow, silent or hostile
// client delays another. A message is carried out only once its "ok" has been written.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "backend/options.h"

namespace backend {

struct HandOverMessage {
  enum class Kind { Activate, Url, File };
  Kind kind = Kind::Activate;
  std::string text;  // the URL (Url) or the "file:" URL (File); empty for Activate

  bool operator==(const HandOverMessage&) const = default;
};

// The message as sent, and back; nothing for a malformed one.
std::string encodeHandOver(const HandOverMessage& m);
std::optional<HandOverMessage> decodeHandOver(std::string_view bytes);
// The longest URL or file URL a hand-over carries (a first start takes no longer one from its
// command line), and the largest message a running program takes.
inline constexpr size_t kMaxHandOverText = kMaxTargetBytes;
inline constexpr size_t kMaxHandOverBytes = kMaxHandOverText + 16;
// How long a connection has for its whole message, and how many are served at once (more wait
// until one ends).
inline constexpr double kHandOverDeadlineSeconds = 2.0;
inline constexpr int kMaxHandOverConnections = 64;

struct InstancePaths {
  std::filesystem::path socket;
  std::filesystem::path lock;
};
// Where the lock of this settings folder lies and where a program that claims it listens (the
// folder is made, for its user alone, when missing).
InstancePaths instancePaths(const std::filesystem::path& configDir);

struct ClaimResult;

// The running program's side: the held lock and the listening socket.
class InstanceServer {
 public:
  using Receiver = std::function<void(const HandOverMessage&)>;
  ~InstanceServer();  // stop(); the socket file goes before the lock is let go
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Starts the thread that takes hand-overs; `receive` runs on that thread, once per message,
  // after its sender has been answered "ok".
  void serve(Receiver receive);
  // Ends the thread; hand-overs wait in the socket's queue meanwhile and fail once it closes.
  void stop();
  const InstancePaths& paths() const { return paths_; }
  // Connections refused because they came from another user (tests).
  int refusedPeers() const { return refused_.load(); }

 private:
  friend ClaimResult claimInstance(const std::filesystem::path&, const HandOverMessage&, double);
  InstanceServer(InstancePaths paths, int lockFd, int listenFd);
  void run();

  InstancePaths paths_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  Receiver receive_;
  std::thread thread_;
  std::atomic<int> refused_{0};
  bool stopped_ = false;
};

struct ClaimResult {
  enum class Outcome {
    Claimed,     // this process runs the folder: `server` holds it
    HandedOver,  // another process runs it and has taken the message
    Failed,      // another process runs it but did not take the message: `error` says why
    Unavailable,  // the lock cannot be taken for another reason (no access): `error` says why
  };
  Outcome outcome = Outcome::Failed;
  std::unique_ptr<InstanceServer> server;
  std::string error;
};

// Claims the settings folder, or hands `message` to the process that holds it. Waits up to
// `timeoutSeconds` for a holder that is starting or ending to answer (or to let go). A claim whose
// socket cannot be listened on or recorded still holds the folder (`error` says why no
// hand-overs can reach it).
ClaimResult claimInstance(const std::filesystem::path& configDir, const HandOverMessage& message,
                          double timeoutSeconds = 15);

}  // namespace backend
