// One program per settings folder: the claim, the hand-over over the socket, stale sockets, where
// the socket lies and who may use it.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "backend/instance.h"
#include "temp_dir.h"

using namespace backend;
namespace fs = std::filesystem;

namespace {

using Kind = HandOverMessage::Kind;
using Outcome = ClaimResult::Outcome;

// XDG_RUNTIME_DIR set to `dir` (or unset) for the life of the object.
class RuntimeDir {
 public:
  explicit RuntimeDir(const std::optional<fs::path>& dir) {
    // The value is copied into a string before the environment is changed, because a later setenv
    // or unsetenv may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    if (dir) setenv("XDG_RUNTIME_DIR", dir->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }
  // Objects of this type nest like scopes: one made inside a test puts the fixture's folder back
  // when it goes, and the fixture's own then puts back what the process started with.
  ~RuntimeDir() {
    if (old_) setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }

 private:
  // Empty means the variable was not set at all, which differs from set to an empty string, so the
  // destructor knows whether to set or to unset.
  std::optional<std::string> old_;
};

// What a server received. A message is carried out after its sender has been answered, so a
// test waits for it to arrive.
struct Inbox {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<HandOverMessage> messages;
  InstanceServer::Receiver receiver() {
    return [this](const HandOverMessage& m) {
      std::lock_guard lock(mu);
      messages.push_back(m);
      cv.notify_all();
    };
  }
  std::vector<HandOverMessage> all() {
    std::lock_guard lock(mu);
    return messages;
  }
  // The messages once there are `count` of them (or what came within a generous bound).
  std::vector<HandOverMessage> waitFor(size_t count) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return messages.size() >= count; });
    return messages;
  }
};

// A raw local connection to a running program's socket.
int connectTo(const fs::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What the running program answers on `fd` before it closes it (bounded wait).
std::string answerOn(int fd) {
  std::string answer;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return answer + "(no end)";
    char buf[64];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return answer;
    answer.append(buf, static_cast<size_t>(n));
  }
}

class InstanceTest : public ::testing::Test {
 protected:
  // Mode 0700 is what makes the runtime folder acceptable as the socket's place; with a folder
  // open to others the socket moves to the settings folder, as a later test shows.
  void SetUp() override { fs::permissions(runtime_.path(), fs::perms::owner_all, fs::perm_options::replace); }
  qvtest::TempDir runtime_{"qv-run"};
  qvtest::TempDir dir_{"qv-inst"};
  // Must stay below `runtime_`: members are built in order, and this one reads its path. On the
  // way out the variable is restored before the folder object is destroyed.
  RuntimeDir env_{runtime_.path()};
};

}  // namespace

TEST(HandOverMessage, EncodesAndRefusesWhatIsMalformed) {
  for (const HandOverMessage& m : {HandOverMessage{Kind::Activate, ""},
                                   HandOverMessage{Kind::Url, "magnet:?xt=urn:btih:0123&dn=a\nb"},
                                   HandOverMessage{Kind::File, "file:///tmp/a%23b.torrent"}}) {
    EXPECT_EQ(decodeHandOver(encodeHandOver(m)), std::optional<HandOverMessage>(m)) << encodeHandOver(m);
  }
  for (std::string bad : {std::string(""), std::string("url"), std::string("url\n"), std::string("file\n"),
                          std::string("activate\nx"), std::string("open\nx"), std::string("url\na\0b", 7),
                          "url\n" + std::string(kMaxHandOverText + 1, 'a')}) {
    EXPECT_FALSE(decodeHandOver(bad)) << bad.substr(0, 20);
  }
  // As long a link as a first start takes from its command line.
  const HandOverMessage longest{Kind::Url, std::string(kMaxHandOverText, 'a')};
  EXPECT_EQ(decodeHandOver(encodeHandOver(longest)), std::optional<HandOverMessage>(longest));
}

TEST_F(InstanceTest, TheFirstStartClaimsTheFolderAndLaterStartsHandOverToIt) {
  const fs::path config = dir_ / "config";
  ClaimResult first = claimInstance(config, {});
  ASSERT_EQ(first.outcome, Outcome::Claimed) << first.error;
  ASSERT_TRUE(first.server);
  EXPECT_TRUE(first.error.empty()) << first.error;
  Inbox inbox;
  first.server->serve(inbox.receiver());

  // The socket: under the runtime folder, this user's, for this user alone.
  const fs::path socket = first.server->paths().socket;
  EXPECT_EQ(socket.parent_path(), runtime_.path());
  struct stat st {};
  ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  // Later starts on the same folder, however it is written, hand over; another folder is its own.
  const std::vector<std::pair<fs::path, HandOverMessage>> later = {
      {config, {Kind::File, "file:///tmp/my%20file%20%231.torrent"}},
      {dir_ / "config/", {Kind::Url, "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=probe"}},
      {dir_ / "config/../config/.", {Kind::Activate, ""}},
  };
  for (const auto& [path, message] : later) {
    SCOPED_TRACE(path.string());
    ClaimResult r = claimInstance(path, message);
    EXPECT_EQ(r.outcome, Outcome::HandedOver) << r.error;
    EXPECT_FALSE(r.server);
  }
  std::vector<HandOverMessage> expected;
  for (const auto& l : later) expected.push_back(l.second);
  EXPECT_EQ(inbox.waitFor(expected.size()), expected);
  // The lock lies in the settings folder itself and names the socket.
  EXPECT_EQ(first.server->paths().lock, config / ".instance.lock");
  EXPECT_EQ(qvtest::readFile(config / ".instance.lock"), socket.string() + "\n");

  ClaimResult other = claimInstance(dir_ / "other", {});
  EXPECT_EQ(other.outcome, Outcome::Claimed) << other.error;
  EXPECT_NE(other.server->paths().socket, socket);

  // Once the first one has ended, the next start claims the folder again.
  first.server.reset();
  EXPECT_FALSE(fs::exists(socket));
  ClaimResult again = claimInstance(config, {Kind::Url, "magnet:?xt=urn:btih:0"});
  EXPECT_EQ(again.outcome, Outcome::Claimed) << again.error;
  EXPECT_EQ(inbox.all().size(), later.size());
}

TEST_F(InstanceTest, ASocketLeftByACrashedProgramIsReplaced) {
  const fs::path config = dir_ / "config";
  const InstancePaths paths = instancePaths(config);
  // What a crash leaves: the socket file, nobody listening, the lock let go with the process.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, paths.socket.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  ::close(fd);
  ASSERT_TRUE(fs::exists(paths.socket));

  ClaimResult r = claimInstance(config, {});
  ASSERT_EQ(r.outcome, Outcome::Claimed) << r.error;
  Inbox inbox;
  r.server->serve(inbox.receiver());
  EXPECT_EQ(claimInstance(config, {Kind::Url, "http://127.0.0.1:1/a.torrent"}).outcome, Outcome::HandedOver);
  EXPECT_EQ(inbox.waitFor(1).size(), 1u);
}

TEST_F(InstanceTest, WithoutAPrivateRuntimeFolderTheSocketLiesInTheSettingsFolder) {
  qvtest::TempDir open("qv-open-run");
  fs::permissions(open.path(), fs::perms::all, fs::perm_options::replace);  // anybody may enter
  // A settings folder whose socket path is longer than a socket address can hold.
  const fs::path deep = dir_ / std::string(60, 'd') / std::string(60, 'e') / "config";
  for (const std::optional<fs::path>& runtime : {std::optional<fs::path>(), std::optional<fs::path>(open.path()),
                                                 std::optional<fs::path>(dir_ / "missing")}) {
    SCOPED_TRACE(runtime ? runtime->string() : "(unset)");
    RuntimeDir env(runtime);
    ClaimResult first = claimInstance(deep, {});
    ASSERT_EQ(first.outcome, Outcome::Claimed) << first.error;
    EXPECT_TRUE(first.error.empty()) << first.error;
    EXPECT_EQ(first.server->paths().socket, deep / ".instance.sock");
    Inbox inbox;
    first.server->serve(inbox.receiver());
    ClaimResult second = claimInstance(deep, {Kind::File, "file:///tmp/a.torrent"});
    EXPECT_EQ(second.outcome, Outcome::HandedOver) << second.error;
    EXPECT_EQ(inbox.waitFor(1).size(), 1u);
  }
}

TEST_F(InstanceTest, StartsAtTheSameMomentLeaveOneRunning) {
  const fs::path config = dir_ / "config";
  constexpr int kStarts = 8;
  std::vector<std::thread> starts;
  std::vector<ClaimResult> results(kStarts);
  Inbox inbox;
  for (int i = 0; i < kStarts; ++i) {
    starts.emplace_back([&, i] {
      results[i] = claimInstance(config, {Kind::Url, "magnet:?xt=urn:btih:" + std::to_string(i)});
      if (results[i].server) results[i].server->serve(inbox.receiver());
    });
  }
  for (auto& t : starts) t.join();
  int claimed = 0, handedOver = 0;
  for (const auto& r : results) {
    if (r.outcome == Outcome::Claimed) ++claimed;
    if (r.outcome == Outcome::HandedOver) ++handedOver;
  }
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(handedOver, kStarts - 1);
  EXPECT_EQ(inbox.waitFor(kStarts - 1).size(), static_cast<size_t>(kStarts - 1));
}

TEST_F(InstanceTest, AnotherUserCannotHandOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // The socket in the settings folder, which the other user may enter.
  RuntimeDir env(std::nullopt);
  const fs::path config = dir_ / "config";
  fs::create_directories(config);
  const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                    fs::perms::others_exec;
  fs::permissions(dir_.path(), open, fs::perm_options::replace);
  fs::permissions(config, open, fs::perm_options::replace);
  ClaimResult r = claimInstance(config, {});
  ASSERT_EQ(r.outcome, Outcome::Claimed) << r.error;
  Inbox inbox;
  r.server->serve(inbox.receiver());
  const fs::path socket = r.server->paths().socket;
  ASSERT_EQ(socket, config / ".instance.sock");

  // Connects as "nobody" and sends a hand-over; the child's exit status: 0 answered "ok",
  // 1 no answer, 2 could not connect.
  auto tryAsNobody = [&] {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    const std::string message = encodeHandOver({Kind::Url, "magnet:?xt=urn:btih:bad"});
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(2);
      if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) < 0) ::_exit(1);  // refused: closed
      ::shutdown(fd, SHUT_WR);
      char buf[8];
      ssize_t n = ::read(fd, buf, sizeof buf);
      ::_exit(n >= 2 && buf[0] == 'o' && buf[1] == 'k' ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The socket's mode keeps other users out; opened up, the server still refuses them.
  EXPECT_EQ(tryAsNobody(), 2);
  ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
  EXPECT_EQ(tryAsNobody(), 1);
  EXPECT_EQ(r.server->refusedPeers(), 1);
  EXPECT_TRUE(inbox.all().empty());
  // Its own user still hands over.
  EXPECT_EQ(claimInstance(config, {Kind::Activate, ""}).outcome, Outcome::HandedOver);
  EXPECT_EQ(inbox.waitFor(1).size(), 1u);
}

TEST_F(InstanceTest, SilentSlowAndOversizedSendersDelayNoHandOver) {
  const fs::path config = dir_ / "config";
  ClaimResult first = claimInstance(config, {});
  ASSERT_EQ(first.outcome, Outcome::Claimed) << first.error;
  Inbox inbox;
  first.server->serve(inbox.receiver());
  const fs::path socket = first.server->paths().socket;

  // Twenty connections that send nothing, one that sends half a message and stops, and one that
  // sends more than a hand-over may hold.
  std::vector<int> silent;
  for (int i = 0; i < 20; ++i) {
    silent.push_back(connectTo(socket));
    ASSERT_GE(silent.back(), 0) << std::strerror(errno);
  }
  const int slow = connectTo(socket);
  ASSERT_GE(slow, 0);
  ASSERT_GT(::send(slow, "url\nmagnet:?xt=", 15, MSG_NOSIGNAL), 0);
  const int oversized = connectTo(socket);
  ASSERT_GE(oversized, 0);
  std::thread flood([oversized] {
    const std::string message = "url\n" + std::string(kMaxHandOverText + 1, 'a');
    ::send(oversized, message.data(), message.size(), MSG_NOSIGNAL);
    ::shutdown(oversized, SHUT_WR);
  });

  // A start meanwhile is answered while all of them are still open: it gets less time than any
  // of them is given for its message, so none can hold it up.
  const HandOverMessage magnet{Kind::Url, "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"};
  ClaimResult second = claimInstance(config, magnet, kHandOverDeadlineSeconds / 2);
  EXPECT_EQ(second.outcome, Outcome::HandedOver) << second.error;
  EXPECT_EQ(inbox.waitFor(1), std::vector<HandOverMessage>{magnet});

  // The others end without an "ok", and nothing of theirs is carried out.
  flood.join();
  EXPECT_EQ(answerOn(oversized), "error\n");
  EXPECT_EQ(answerOn(slow), "");
  for (int fd : silent) EXPECT_EQ(answerOn(fd), "");
  for (int fd : silent) ::close(fd);
  ::close(slow);
  ::close(oversized);
  first.server.reset();
  EXPECT_EQ(inbox.all(), std::vector<HandOverMessage>{magnet});
}

TEST_F(InstanceTest, AHandOverIsCarriedOutOnlyOnceItsSenderHasBeenTold) {
  const fs::path config = dir_ / "config";
  ClaimResult first = claimInstance(config, {});
  ASSERT_EQ(first.outcome, Outcome::Claimed) << first.error;
  // A sender that gives up before the answer: its message waits in the socket's queue, whole,
  // and its connection is gone when the running program answers.
  const int gone = connectTo(first.server->paths().socket);
  ASSERT_GE(gone, 0);
  const std::string message = encodeHandOver({Kind::Url, "magnet:?xt=urn:btih:gone"});
  ASSERT_EQ(::send(gone, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
  ::shutdown(gone, SHUT_WR);
  ::close(gone);

  Inbox inbox;
  first.server->serve(inbox.receiver());
  const HandOverMessage told{Kind::Url, "magnet:?xt=urn:btih:told"};
  EXPECT_EQ(claimInstance(config, told).outcome, Outcome::HandedOver);
  EXPECT_EQ(inbox.waitFor(1), std::vector<HandOverMessage>{told});
  first.server.reset();
  EXPECT_EQ(inbox.all(), std::vector<HandOverMessage>{told});
}

TEST_F(InstanceTest, ALaterStartFindsTheRunningOneWhateverItsRuntimeFolder) {
  const fs::path config = dir_ / "config";
  ClaimResult first = claimInstance(config, {});
  ASSERT_EQ(first.outcome, Outcome::Claimed) << first.error;
  ASSERT_EQ(first.server->paths().socket.parent_path(), runtime_.path());
  Inbox inbox;
  first.server->serve(inbox.receiver());

  qvtest::TempDir otherRuntime("qv-run-other");
  fs::permissions(otherRuntime.path(), fs::perms::owner_all, fs::perm_options::replace);
  std::vector<HandOverMessage> expected;
  for (const std::optional<fs::path>& runtime : {std::optional<fs::path>(), std::optional<fs::path>(otherRuntime.path())}) {
    SCOPED_TRACE(runtime ? runtime->string() : "(unset)");
    RuntimeDir env(runtime);
    expected.push_back({Kind::Url, "magnet:?xt=urn:btih:" + std::to_string(expected.size())});
    ClaimResult later = claimInstance(config, expected.back());
    EXPECT_EQ(later.outcome, Outcome::HandedOver) << later.error;
    EXPECT_FALSE(later.server);
  }
  EXPECT_EQ(inbox.waitFor(expected.size()), expected);
}

TEST_F(InstanceTest, FoldersItMakesAreTheUsersAloneAndALockItCannotTakeIsSaidSo) {
  const fs::path config = dir_ / "made" / "deeper" / "config";
  ClaimResult r = claimInstance(config, {});
  ASSERT_EQ(r.outcome, Outcome::Claimed) << r.error;
  for (const fs::path& made : {dir_ / "made", dir_ / "made" / "deeper", config}) {
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  r.server.reset();

  // A lock file that cannot be opened (here: a folder in its place) is no hand-over problem.
  const fs::path blocked = dir_ / "blocked";
  fs::create_directories(blocked / ".instance.lock");
  ClaimResult refused = claimInstance(blocked, {Kind::Url, "magnet:?xt=urn:btih:0"});
  EXPECT_EQ(refused.outcome, Outcome::Unavailable);
  EXPECT_FALSE(refused.server);
  EXPECT_NE(refused.error.find("cannot open " + (blocked / ".instance.lock").string()), std::string::npos)
      << refused.error;
}
