/*
 * Starts programs by fork and execv with stdout and stderr joined on one descriptor, in two ways:
 * runProcess collects the output through a pipe and blocks until the child ends or its time is up,
 * while ChildProcess sends it to a log file and leaves the child running. Both find the program
 * and build the argument array before the fork, then enter execChild, which does not return. A
 * ChildProcess is afterwards polled through running, the one place that reaps it and stores its
 * status; waitFor and stop are built on that.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace qvtest {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into the strings of args, so args must stay alive and unchanged while the
// result is in use. execv finds the end of the list by the null pointer.
std::vector<char*> argvPointers(std::vector<std::string>& args) {
  std::vector<char*> out;
  for (auto& a : args) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void execChild(const char* path, char* const* argv, int outFd, pid_t parent,
                            const char* workingDir) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that ended before prctl took effect would send no death signal, so a changed parent
  // pid ends the child here.
  if (::getppid() != parent) ::_exit(127);
  int in = ::open("/dev/null", O_RDONLY);
  // Copies made by dup2 carry no close-on-exec flag, so they stay open through execv while
  // close_range below drops every descriptor from 3 up.
  if (in >= 0) ::dup2(in, 0);
  ::dup2(outFd, 1);
  ::dup2(outFd, 2);
  ::syscall(SYS_close_range, 3u, ~0u, 0u);
  // A null or empty folder keeps the parent's working directory. A failed chdir ends with 127, the
  // same status as a failed execv.
  if (workingDir && *workingDir && ::chdir(workingDir) != 0) ::_exit(127);
  // Default signal dispositions and mask for the new program.
  sigset_t none;
  // A blocked signal mask and an ignored SIGPIPE would both survive execv.
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::execv(path, argv);
  ::_exit(127);
}

}  // namespace

std::string findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The <= lets an empty last entry through: for "/bin:" the second turn starts at 5, the size of
  // the string, and tries the current folder.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string full = dir;
    full += '/';
    full += name;
    if (::access(full.c_str(), X_OK) == 0) return full;
    start = end + 1;
  }
  return "";
}

ProcessResult runProcess(const std::vector<std::string>& argvIn, double timeoutSeconds,
                         const std::filesystem::path& workingDir) {
  if (argvIn.empty()) throw std::runtime_error("runProcess: empty argument list");
  std::string path = findProgram(argvIn[0]);
  if (path.empty()) throw std::runtime_error("program not found: " + argvIn[0]);
  std::vector<std::string> args = argvIn;
  std::vector<char*> argv = argvPointers(args);
  std::string wd = workingDir.string();

  int fds[2];
  // Close-on-exec keeps the pipe out of programs started meanwhile by other threads; a stray write
  // end would hold back the end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("fork failed");
  }
  // The parent closes its own write end right after this, since read reports end of file only when
  // no write end is left open.
  if (pid == 0) execChild(path.c_str(), argv.data(), fds[1], parent, wd.c_str());
  ::close(fds[1]);

  ProcessResult result;
  const auto started = Clock::now();
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(timeoutSeconds));
  bool eof = false;
  char buf[4096];
  while (!eof) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast rounds down to whole milliseconds, so less than 1 ms left counts as timed out.
    if (left.count() <= 0) {
      result.timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // Waits at most a second per turn, which also keeps the cast to int in range: 2.5 s left gives
    // waits of about 1000, 1000 and 500 ms.
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    ssize_t got = ::read(fds[0], buf, sizeof buf);
    if (got > 0) result.output.append(buf, static_cast<size_t>(got));
    else if (got == 0 || errno != EINTR) eof = true;
  }
  ::close(fds[0]);
  if (result.timedOut) ::kill(pid, SIGKILL);
  // The output is closed; the child is ending or was killed. Wait for it, still bounded.
  int status = 0;
  // A child can close its output and go on running, so this polls every 2 ms up to the same
  // deadline. After a SIGKILL the wait may block, because the signal cannot be caught or ignored.
  for (;;) {
    struct rusage usage {};
    pid_t r = ::wait4(pid, &status, result.timedOut ? 0 : WNOHANG, &usage);
    if (r == pid) {
      result.maxRssKb = usage.ru_maxrss;
      break;
    }
    if (r < 0 && errno != EINTR) break;
    if (r == 0) {
      if (Clock::now() > deadline) {
        result.timedOut = true;
        ::kill(pid, SIGKILL);
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // A child that timed out keeps exitCode -1, even if it exited by itself just before the kill.
  if (WIFEXITED(status) && !result.timedOut) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argvIn,
                           const std::filesystem::path& logFile) {
  if (argvIn.empty()) throw std::runtime_error("ChildProcess: empty argument list");
  std::string path = findProgram(argvIn[0]);
  if (path.empty()) throw std::runtime_error("program not found: " + argvIn[0]);
  std::vector<std::string> args = argvIn;
  std::vector<char*> argv = argvPointers(args);
  // Opened before the fork, so a bad path throws here in the parent. Earlier log contents are
  // kept, and 0600 applies only to a newly created file.
  int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out < 0) throw std::runtime_error("cannot open log file " + logFile.string());
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) execChild(path.c_str(), argv.data(), out, parent, nullptr);
  ::close(out);
  pid_ = pid;
}

ChildProcess::~ChildProcess() { stop(5); }

// Once a status is stored the pid is not waited for again, as the kernel may give it to another
// process. A waitpid error also returns false, with status_ left empty.
bool ChildProcess::running() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    status_ = status;
    return false;
  }
  return r == 0;
}

// Asks running before the clock, so a child that has already ended gives true even with 0 seconds.
bool ChildProcess::waitFor(double seconds) {
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(seconds));
  while (running()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool ChildProcess::stop(double graceSeconds) {
  if (!running()) return true;
  ::kill(pid_, SIGTERM);
  if (waitFor(graceSeconds)) return true;
  ::kill(pid_, SIGKILL);
  // This wait is for reaping the killed child; its result is dropped because SIGTERM was already
  // not enough.
  waitFor(10);
  return false;
}

}  // namespace qvtest
