/*
 * Makes one process the holder of a settings folder and lets later starts pass it a message. A
 * file lock decides who holds the folder; a unix socket beside it carries the message.
 * claimInstance either takes the lock and returns a server, or connects to the holder, sends the
 * encoded message, closes its sending side and waits for a one-line answer. The server reads on
 * its own thread once serve is called. The lock outlives the socket file, so two holders cannot
 * mix up each other's sockets.
 */
#include "backend/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace backend {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAnswerOk = "ok\n";
constexpr const char* kAnswerRefused = "error\n";
constexpr int kClientReadMs = 5000;  // a sender gets this long per read before it is dropped

// Reads errno, so call it before any cleanup such as close, which may overwrite the value.
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

uint64_t fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// $XDG_RUNTIME_DIR when it is an absolute folder of this user that nobody else may enter.
std::optional<fs::path> privateRuntimeDir() {
  const char* x = std::getenv("XDG_RUNTIME_DIR");
  if (!x || x[0] != '/') return std::nullopt;
  struct stat st {};
  if (::stat(x, &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // Any group or other permission bit disqualifies the folder: 0700 passes, while 0750 leaves 050
  // after the mask and is refused.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return std::nullopt;
  return fs::path(x);
}

// A unix socket address for `path`; a path too long for the address is reached through the
// process's handle on its folder (/proc/self/fd/N/name), `dirFd` then holds that handle.
struct SocketAddress {
  sockaddr_un addr{};
  socklen_t len = 0;
  int dirFd = -1;
  ~SocketAddress() {
    if (dirFd >= 0) ::close(dirFd);
  }
  // Call it once per object, and keep the object until bind or connect has returned, since the
  // short form works only while dirFd is open. A 150-byte path ending in /.instance.sock becomes,
  // with handle 7, /proc/self/fd/7/.instance.sock, which is 30 bytes.
  bool set(const fs::path& path) {
    addr.sun_family = AF_UNIX;
    std::string text = path.string();
    // The comparison is >= because the terminating zero must fit in sun_path too.
    if (text.size() >= sizeof addr.sun_path) {
      dirFd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (dirFd < 0) return false;
      text = "/proc/self/fd/" + std::to_string(dirFd) + "/" + path.filename().string();
      if (text.size() >= sizeof addr.sun_path) return false;
    }
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + 1);
    return true;
  }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr); }
};

// Both ends call this: the server before it reads a message, the sender before it gives one away.
// A failed query counts as another user.
bool peerIsThisUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == ::geteuid();
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, a peer that has already closed would raise SIGPIPE and could end the
    // whole process; with it, send fails and the caller gets false.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Waits for `fd` to become readable (or `wakeFd`, when given): 1 readable, 0 timed out or woken.
int waitReadable(int fd, int timeoutMs, int wakeFd = -1) {
  // A timeout of -1 waits without limit. An interrupted poll starts again with the full timeout.
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  for (;;) {
    int r = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    // The wake handle is looked at first, so stopping wins over a client that is ready at the same
    // moment.
    if (wakeFd >= 0 && (fds[1].revents & POLLIN)) return 0;
    // A hang-up or error on the descriptor also counts as readable; the caller's next accept or
    // recv then reports it.
    return 1;
  }
}

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// The format is the kind, a newline, then the raw text up to the end of the stream. There is no
// length field, which is why the sender must shut down its writing side.
std::string encodeHandOver(const HandOverMessage& m) {
  switch (m.kind) {
    case HandOverMessage::Kind::Activate: return "activate\n";
    case HandOverMessage::Kind::Url: return "url\n" + m.text;
    case HandOverMessage::Kind::File: return "file\n" + m.text;
  }
  return "activate\n";
}

std::optional<HandOverMessage> decodeHandOver(std::string_view bytes) {
  if (bytes.size() > kMaxHandOverBytes) return std::nullopt;
  // Only the first newline separates, so the text may hold more: "file\na\nb" gives the text
  // "a\nb".
  size_t nl = bytes.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  std::string_view kind = bytes.substr(0, nl);
  std::string_view text = bytes.substr(nl + 1);
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  HandOverMessage m;
  if (kind == "activate") {
    // The kinds are strict: activate must carry no text, while url and file must carry some.
    if (!text.empty()) return std::nullopt;
    m.kind = HandOverMessage::Kind::Activate;
    return m;
  }
  if (kind == "url") m.kind = HandOverMessage::Kind::Url;
  else if (kind == "file") m.kind = HandOverMessage::Kind::File;
  else return std::nullopt;
  if (text.empty()) return std::nullopt;
  m.text = std::string(text);
  return m;
}

InstancePaths instancePaths(const fs::path& configDir) {
  std::error_code ec;
  // Created first so that the path can be resolved on disk: different spellings of one folder,
  // through links or "..", must lead to the same lock.
  fs::create_directories(configDir, ec);
  fs::path real = fs::weakly_canonical(fs::absolute(configDir, ec), ec);
  if (ec || real.empty()) real = fs::absolute(configDir, ec).lexically_normal();
  // "C" and "C/" are one folder.
  if (!real.has_filename() && real.has_parent_path()) real = real.parent_path();
  if (auto runtime = privateRuntimeDir()) {
    // The name needs 25 bytes: 8 for the prefix, 16 hex digits and the terminating zero.
    char name[40];
    std::snprintf(name, sizeof name, "quorbel-%016llx", static_cast<unsigned long long>(fnv1a(real.string())));
    return {*runtime / (std::string(name) + ".sock"), *runtime / (std::string(name) + ".lock")};
  }
  return {real / ".instance.sock", real / ".instance.lock"};
}

// Takes over both descriptors. A listenFd of -1 is allowed: the object then just holds the lock,
// and serve does nothing.
InstanceServer::InstanceServer(InstancePaths paths, int lockFd, int listenFd)
    : paths_(std::move(paths)), lockFd_(lockFd), listenFd_(listenFd) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

InstanceServer::~InstanceServer() {
  // The thread must have ended before the wake pipe it polls is closed.
  stop();
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  // The socket file went in stop(); only now may another start take the folder.
  if (lockFd_ >= 0) ::close(lockFd_);
}

void InstanceServer::serve(Receiver receive) {
  if (thread_.joinable() || listenFd_ < 0 || stopped_) return;
  // Set before the thread starts, so the thread can read it without a lock.
  receive_ = std::move(receive);
  thread_ = std::thread([this] { run(); });
}

void InstanceServer::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (thread_.joinable()) {
    // Nobody reads this byte, so the pipe stays readable: it ends the wait inside answer and then
    // the next one in run.
    char c = 1;
    ssize_t n = ::write(wake_[1], &c, 1);
    (void)n;
    thread_.join();
  }
  // The file is removed while the lock is still held; after the lock is released, the same path
  // could already belong to the next holder.
  if (listenFd_ >= 0) {
    ::unlink(paths_.socket.c_str());
    ::close(listenFd_);
    listenFd_ = -1;
  }
}

void InstanceServer::run() {
  for (;;) {
    if (!waitReadable(listenFd_, -1, wake_[0])) return;
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

// Clients are served one after another, so a slow one holds up the rest. The message is complete
// when the sender shuts down its writing side, which recv reports as 0.
void InstanceServer::answer(int client) {
  if (!peerIsThisUser(client)) {
    ++refused_;
    return;
  }
  std::string bytes;
  char buf[4096];
  for (;;) {
    if (!waitReadable(client, kClientReadMs, wake_[0])) return;
    ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    // Checked after each read, so the buffer exceeds the limit by less than one 4096-byte chunk
    // before the client is refused.
    if (bytes.size() > kMaxHandOverBytes) {
      sendAll(client, kAnswerRefused);
      return;
    }
  }
  auto message = decodeHandOver(bytes);
  if (!message) {
    sendAll(client, kAnswerRefused);
    return;
  }
  // Runs on the server thread, and before the answer goes out: the sender waits for as long as the
  // receiver takes.
  if (receive_) receive_(*message);
  sendAll(client, kAnswerOk);
}

ClaimResult claimInstance(const fs::path& configDir, const HandOverMessage& message, double timeoutSeconds) {
  ClaimResult result;
  const InstancePaths paths = instancePaths(configDir);
  // The lock belongs to the open descriptor, not to the file's existence. The system drops it when
  // the holder ends, even by a crash, so a lock file left behind blocks nobody.
  int lockFd = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) {
    result.error = errnoText("cannot open " + paths.lock.string());
    return result;
  }
  const auto start = std::chrono::steady_clock::now();
  std::string lastProblem = "it does not answer";
  for (;;) {
    // Tried again on each round, so a start that finds the holder ending takes over the folder
    // itself.
    if (::flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
      // This process holds the folder. A socket file left here was left by one that ended
      // without removing it (a crash): nobody listens on it.
      struct stat st {};
      // lstat looks at the entry itself, so a symbolic link here is removed rather than followed.
      if (::lstat(paths.socket.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) || ::unlink(paths.socket.c_str()) != 0) {
          result.error = "cannot remove " + paths.socket.string();
        }
      }
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      SocketAddress addr;
      bool listening = false;
      if (fd >= 0 && addr.set(paths.socket)) {
        // Made with mode 0600 from the start: nobody else can connect between bind and chmod.
        mode_t old = ::umask(0177);
        int bound = ::bind(fd, addr.get(), addr.len);
        ::umask(old);
        listening = bound == 0 && ::chmod(paths.socket.c_str(), 0600) == 0 && ::listen(fd, 16) == 0;
        if (!listening) result.error = errnoText("cannot listen on " + paths.socket.string());
      }
      if (!listening && fd >= 0) {
        ::close(fd);
        fd = -1;
      }
      // Holding the lock is what counts as claimed. If the socket could not be set up, the server
      // gets -1 and result.error may tell why.
      result.outcome = ClaimResult::Outcome::Claimed;
      result.server.reset(new InstanceServer(paths, lockFd, fd));
      return result;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      result.error = errnoText("cannot lock " + paths.lock.string());
      ::close(lockFd);
      return result;
    }
    // Another process holds the folder: hand the message over.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    SocketAddress addr;
    if (fd >= 0 && addr.set(paths.socket) && ::connect(fd, addr.get(), addr.len) == 0) {
      if (!peerIsThisUser(fd)) {
        ::close(fd);
        ::close(lockFd);
        result.error = paths.socket.string() + " belongs to another user";
        return result;
      }
      std::string answer;
      // The shutdown marks the end of the message; without it the server would keep reading until
      // its timeout.
      bool sent = sendAll(fd, encodeHandOver(message)) && ::shutdown(fd, SHUT_WR) == 0;
      while (sent && answer.size() < 16) {
        // One deadline covers the retries and the answer: with a timeout of 2 seconds and 0.5
        // already gone, 1500 ms are left.
        int left = static_cast<int>((timeoutSeconds - secondsSince(start)) * 1000);
        if (left <= 0 || !waitReadable(fd, left)) break;
        char buf[16];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
        if (answer.find('\n') != std::string::npos) break;
      }
      ::close(fd);
      ::close(lockFd);
      if (answer == kAnswerOk) {
        result.outcome = ClaimResult::Outcome::HandedOver;
      } else {
        result.error = answer.empty() ? "the running program did not take the hand-over"
                                      : "the running program refused the hand-over";
      }
      return result;
    }
    // Not listening yet (it is starting) or any more (it is ending): try again shortly.
    if (fd >= 0) ::close(fd);
    if (secondsSince(start) > timeoutSeconds) {
      ::close(lockFd);
      result.error = "another start holds the settings folder, but " + lastProblem;
      return result;
    }
    ::usleep(20 * 1000);
  }
}

}  // namespace backend
