#include "backend/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "fnd/file.h"

namespace backend {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAnswerOk = "ok\n";
constexpr std::string_view kAnswerRefused = "error\n";
constexpr size_t kMaxRecordBytes = 4096;  // the socket's path as the lock file records it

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
  size_t nl = bytes.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  std::string_view kind = bytes.substr(0, nl);
  std::string_view text = bytes.substr(nl + 1);
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  HandOverMessage m;
  if (kind == "activate") {
    if (!text.empty()) return std::nullopt;
    m.kind = HandOverMessage::Kind::Activate;
    return m;
  }
  if (kind == "url") m.kind = HandOverMessage::Kind::Url;
  else if (kind == "file") m.kind = HandOverMessage::Kind::File;
  else return std::nullopt;
  if (text.empty() || text.size() > kMaxHandOverText) return std::nullopt;
  m.text = std::string(text);
  return m;
}

InstancePaths instancePaths(const fs::path& configDir) {
  std::error_code ec;
  // A folder made here is the user's alone.
  fnd::createPrivateDirectories(configDir);
  fs::path real = fs::weakly_canonical(fs::absolute(configDir, ec), ec);
  if (ec || real.empty()) real = fs::absolute(configDir, ec).lexically_normal();
  // "C" and "C/" are one folder.
  if (!real.has_filename() && real.has_parent_path()) real = real.parent_path();
  InstancePaths paths{real / ".instance.sock", real / ".instance.lock"};
  if (auto runtime = privateRuntimeDir()) {
    char name[40];
    std::snprintf(name, sizeof name, "quorbel-%016llx", static_cast<unsigned long long>(fnv1a(real.string())));
    paths.socket = *runtime / (std::string(name) + ".sock");
  }
  return paths;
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
    char c = 1;
    ssize_t n = ::write(wake_[1], &c, 1);
    (void)n;
    thread_.join();
  }
  if (listenFd_ >= 0) {
    // Nobody should look for a socket that is gone: the record goes with it.
    if (lockFd_ >= 0) {
      int r = ::ftruncate(lockFd_, 0);
      (void)r;
    }
    ::unlink(paths_.socket.c_str());
    ::close(listenFd_);
    listenFd_ = -1;
  }
}

namespace {

// One sender being read: what it has sent so far and when its time is up.
struct Sender {
  int fd = -1;
  std::string bytes;
  std::chrono::steady_clock::time_point deadline;
};

}  // namespace

void InstanceServer::run() {
  using Clock = std::chrono::steady_clock;
  std::vector<Sender> senders;
  struct CloseAll {
    std::vector<Sender>& senders;
    ~CloseAll() {
      for (auto& s : senders) ::close(s.fd);
    }
  } closeAll{senders};
  std::vector<pollfd> fds;
  auto finish = [&](size_t i) {
    ::close(senders[i].fd);
    senders.erase(senders.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (;;) {
    const auto now = Clock::now();
    // Senders whose time is up go without an answer: nothing of theirs is carried out.
    for (size_t i = senders.size(); i-- > 0;)
      if (senders[i].deadline <= now) finish(i);
    int timeoutMs = -1;
    for (const auto& s : senders) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(s.deadline - now).count() + 1;
      if (timeoutMs < 0 || ms < timeoutMs) timeoutMs = static_cast<int>(ms);
    }
    const bool accepting = static_cast<int>(senders.size()) < kMaxHandOverConnections;
    fds.clear();
    fds.push_back({wake_[0], POLLIN, 0});
    fds.push_back({accepting ? listenFd_ : -1, POLLIN, 0});
    for (const auto& s : senders) fds.push_back({s.fd, POLLIN, 0});
    int r = ::poll(fds.data(), fds.size(), timeoutMs);
    if (r < 0 && errno != EINTR) return;
    if (r <= 0) continue;
    if (fds[0].revents) return;
    // Read what has arrived; a sender that has closed its side has sent its whole message.
    for (size_t i = senders.size(); i-- > 0;) {
      if (!fds[i + 2].revents) continue;
      Sender& s = senders[i];
      char buf[16384];
      ssize_t n = ::recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n > 0) {
        s.bytes.append(buf, static_cast<size_t>(n));
        if (s.bytes.size() > kMaxHandOverBytes) {
          sendAll(s.fd, kAnswerRefused);
          finish(i);
        }
        continue;
      }
      std::optional<HandOverMessage> message = n == 0 ? decodeHandOver(s.bytes) : std::nullopt;
      if (!message) {
        if (n == 0) sendAll(s.fd, kAnswerRefused);
        finish(i);
        continue;
      }
      // Carried out only once the sender has been told: a sender that gave up changes nothing.
      const bool told = ::send(s.fd, kAnswerOk.data(), kAnswerOk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                        static_cast<ssize_t>(kAnswerOk.size());
      finish(i);
      if (told && receive_) receive_(*message);
    }
    if (accepting && (fds[1].revents & POLLIN)) {
      int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) continue;
      if (!peerIsThisUser(client)) {
        ++refused_;
        ::close(client);
        continue;
      }
      senders.push_back({client, {}, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(kHandOverDeadlineSeconds))});
    }
  }
}

namespace {

// Listens on `socketPath` (a socket file left there by a crashed program replaced), for this user
// alone; -1 and `error` set when it cannot.
int listenOn(const fs::path& socketPath, std::string& error) {
  struct stat st {};
  if (::lstat(socketPath.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || ::unlink(socketPath.c_str()) != 0)) {
    error = "cannot remove " + socketPath.string();
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  SocketAddress addr;
  if (fd < 0 || !addr.set(socketPath)) {
    error = errnoText("cannot listen on " + socketPath.string());
    if (fd >= 0) ::close(fd);
    return -1;
  }
  // Made with mode 0600 from the start: nobody else can connect between bind and chmod.
  mode_t old = ::umask(0177);
  int bound = ::bind(fd, addr.get(), addr.len);
  ::umask(old);
  if (bound != 0 || ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(fd, kMaxHandOverConnections) != 0) {
    error = errnoText("cannot listen on " + socketPath.string());
    ::close(fd);
    return -1;
  }
  return fd;
}

// Writes where the socket is into the held lock file, for later starts to find.
bool recordSocket(int lockFd, const fs::path& socketPath, std::string& error) {
  const std::string record = socketPath.string() + "\n";
  if (::ftruncate(lockFd, 0) != 0 ||
      ::pwrite(lockFd, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size())) {
    error = errnoText("cannot record the socket in the lock file");
    return false;
  }
  return true;
}

// The socket the holder recorded in the lock file; nothing while it has recorded none.
std::optional<fs::path> recordedSocket(int lockFd) {
  char buf[kMaxRecordBytes];
  ssize_t n = ::pread(lockFd, buf, sizeof buf, 0);
  if (n <= 0) return std::nullopt;
  std::string_view text(buf, static_cast<size_t>(n));
  size_t nl = text.find('\n');
  if (nl == std::string_view::npos || nl == 0 || text[0] != '/') return std::nullopt;
  return fs::path(std::string(text.substr(0, nl)));
}

// The lock file, opened for writing (the holder records its socket) or, in a folder where it
// can only be read, for reading (enough to take the lock); -1 and `error` set when neither.
int openLock(const fs::path& lock, std::string& error) {
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) return fd;
  const int err = errno;
  if (err == EACCES || err == EROFS || err == EPERM) {
    fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) return fd;
  }
  errno = err;
  error = errnoText("cannot open " + lock.string());
  return -1;
}

// Sends `message` over a connected socket and waits until `deadline` for the answer.
std::string exchange(int fd, const HandOverMessage& message, std::chrono::steady_clock::time_point deadline) {
  std::string answer;
  if (!sendAll(fd, encodeHandOver(message)) || ::shutdown(fd, SHUT_WR) != 0) return answer;
  while (answer.find('\n') == std::string::npos && answer.size() < 16) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!waitReadable(fd, static_cast<int>(std::max<long long>(left.count(), 0)))) break;
    char buf[16];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  return answer;
}

}  // namespace

ClaimResult claimInstance(const fs::path& configDir, const HandOverMessage& message, double timeoutSeconds) {
  ClaimResult result;
  const InstancePaths paths = instancePaths(configDir);
  int lockFd = openLock(paths.lock, result.error);
  if (lockFd < 0) {
    result.outcome = ClaimResult::Outcome::Unavailable;
    return result;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(timeoutSeconds));
  for (;;) {
    if (::flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
      // This process holds the folder: it listens and says where.
      int fd = listenOn(paths.socket, result.error);
      if (fd >= 0 && !recordSocket(lockFd, paths.socket, result.error)) {
        ::close(fd);
        ::unlink(paths.socket.c_str());
        fd = -1;
      }
      result.outcome = ClaimResult::Outcome::Claimed;
      result.server.reset(new InstanceServer(paths, lockFd, fd));
      return result;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      result.error = errnoText("cannot lock " + paths.lock.string());
      result.outcome = ClaimResult::Outcome::Unavailable;
      ::close(lockFd);
      return result;
    }
    // Another process holds the folder: hand the message over at the socket it recorded.
    int fd = -1;
    if (auto socketPath = recordedSocket(lockFd)) {
      fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // A holder that takes no connections cannot hold this start up either.
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      timeval tv{static_cast<time_t>(std::max<long long>(left.count(), 1000) / 1000000),
                 static_cast<suseconds_t>(std::max<long long>(left.count(), 1000) % 1000000)};
      SocketAddress addr;
      if (fd >= 0 && (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0 || !addr.set(*socketPath) ||
                      ::connect(fd, addr.get(), addr.len) != 0)) {
        ::close(fd);
        fd = -1;
      }
    }
    if (fd >= 0) {
      if (!peerIsThisUser(fd)) {
        ::close(fd);
        ::close(lockFd);
        result.error = "the running program's socket belongs to another user";
        return result;
      }
      const std::string answer = exchange(fd, message, deadline);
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
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(lockFd);
      result.error = "another start holds the settings folder, but it does not answer";
      return result;
    }
    ::usleep(20 * 1000);
  }
}

}  // namespace backend
