#include "fnd/log.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "format_core.h"

namespace fnd {
namespace {

// The stderr sink's block. One mutex orders the writers; the fill level is atomic so that a
// fatal-signal handler can write what is complete without taking the mutex.
constexpr size_t kBlockSize = 64 * 1024;

struct StderrBlock {
  std::mutex mu;
  std::atomic<size_t> used{0};
  std::atomic<bool> direct{false};  // after the exit flush: every line is written at once
  char data[kBlockSize];
};

StderrBlock& block();

// write(2) until done; async-signal-safe.
void writeAll(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(STDERR_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Under the block's mutex. The fill level drops to 0 before the write, so a signal handler
// arriving meanwhile does not write the same bytes again.
void flushLocked(StderrBlock& b) {
  size_t n = b.used.exchange(0);
  if (n) writeAll(b.data, n);
}

constexpr int kFatalSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGHUP, SIGINT, SIGQUIT, SIGTERM};

void onFatalSignal(int sig) {
  StderrBlock& b = block();
  size_t n = b.used.exchange(0);
  if (n) writeAll(b.data, n);
  // The handler was reset to the default action on entry: the signal ends the process once this
  // handler returns (a fault re-runs its instruction, a sent signal is raised again).
  raise(sig);
}

void flushAtExit() {
  StderrBlock& b = block();
  std::lock_guard lock(b.mu);
  flushLocked(b);
  b.direct.store(true);  // lines from later exit handlers are not left in the buffer
}

// Only where nobody else handles the signal (a sanitizer or the program may have its own).
void installFatalSignalFlush() {
  for (int sig : kFatalSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) continue;
    if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
    struct sigaction sa {};
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigaction(sig, &sa, nullptr);
  }
}

StderrBlock& block() {
  static StderrBlock* b = [] {
    auto* made = new StderrBlock;  // lives for the process, usable from exit and signal handlers
    std::atexit(flushAtExit);
    installFatalSignalFlush();
    return made;
  }();
  return *b;
}

struct LogState {
  std::mutex mu;
  LogSink sink;
  std::vector<std::string> secrets;
  // Read without the mutex by the lines of our own: is a sink set, is any secret registered.
  std::atomic<bool> hasSink{false};
  std::atomic<size_t> secretCount{0};
};

LogState& state() {
  static LogState* s = new LogState;  // lives for the process, usable from exit handlers
  return *s;
}

void maskSecretsLocked(const LogState& s, std::string& text) {
  for (const auto& secret : s.secrets) {
    if (secret.empty()) continue;
    size_t pos = 0;
    while ((pos = text.find(secret, pos)) != std::string::npos) {
      text.replace(pos, secret.size(), "********");
      pos += 8;
    }
  }
}

bool holdsSecret(std::string_view text) {
  auto& s = state();
  if (s.secretCount.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard lock(s.mu);
  for (const auto& secret : s.secrets)
    if (!secret.empty() && text.find(secret) != std::string_view::npos) return true;
  return false;
}

// A line of our own: to the sink when one is set, else into the stderr block.
void writeOwnLine(std::string_view line) {
  auto& s = state();
  if (s.hasSink.load(std::memory_order_acquire)) {
    LogSink sink;
    {
      std::lock_guard lock(s.mu);
      sink = s.sink;
    }
    if (sink) {
      sink(std::string(line));
      return;
    }
  }
  logToStandardError(line);
}

// A log line being formatted on the stack. Texts go in only when they need no escaping and hold
// no secret; anything else sends the whole line the way of outside text.
struct LineOut {
  static constexpr bool kGrows = false;
  char* data;
  size_t capacity;
  size_t size = 0;
  bool overflow = false;

  void put(const char* p, size_t n) {
    if (n > capacity - size) {
      overflow = true;
      return;
    }
    std::memcpy(data + size, p, n);
    size += n;
  }
  bool text(std::string_view t) {
    if (!isPlainLogText(t) || holdsSecret(t)) return false;
    put(t.data(), t.size());
    return true;
  }
  bool full() const { return overflow; }
};

// Room for any line of ours with numbers; longer lines are made on the heap.
constexpr size_t kOwnLineBuffer = 1024;

}  // namespace

void logToStandardError(std::string_view line) {
  StderrBlock& b = block();
  const bool newline = line.empty() || line.back() != '\n';
  const size_t size = line.size() + (newline ? 1 : 0);
  std::lock_guard lock(b.mu);
  size_t used = b.used.load(std::memory_order_relaxed);
  if (used + size > kBlockSize) {
    flushLocked(b);
    used = 0;
  }
  if (size > kBlockSize || b.direct.load(std::memory_order_relaxed)) {
    writeAll(line.data(), line.size());
    if (newline) writeAll("\n", 1);
    return;
  }
  std::memcpy(b.data + used, line.data(), line.size());
  if (newline) b.data[used + line.size()] = '\n';
  // Published after the bytes are in place: a signal handler writes only whole lines.
  b.used.store(used + size, std::memory_order_release);
}

void flushLog() {
  StderrBlock& b = block();
  if (b.used.load(std::memory_order_acquire) == 0) return;
  std::lock_guard lock(b.mu);
  flushLocked(b);
}

std::string maskSecretsOfStart(std::string_view text, size_t bytes) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  size_t longest = 0;
  for (const auto& secret : s.secrets) longest = std::max(longest, secret.size());
  // Masked, the start must still hold `bytes` bytes and then room for a secret that the end of the
  // start cuts in two; a masked secret is 8 bytes, so a start of secrets longer than that shrinks.
  const size_t need = bytes + longest;
  const size_t shrink = longest > 8 ? (longest + 7) / 8 : 1;
  const size_t take = need >= text.size() / shrink ? text.size() : need * shrink;
  std::string out(text.substr(0, take));
  maskSecretsLocked(s, out);
  return out;
}

std::string maskSecrets(std::string_view text) {
  auto& s = state();
  std::string out(text);
  std::lock_guard lock(s.mu);
  maskSecretsLocked(s, out);
  return out;
}

void log(LogFormat text) {
  if (!text.plain()) return logText(text.text());
  writeOwnLine(text.text());
}

void logFormatted(LogFormat fmt, const FormatArg* args, size_t count) {
  if (fmt.plain()) {
    char buf[kOwnLineBuffer];
    LineOut out{buf, sizeof buf};
    if (detail::formatTo(out, fmt.text(), args, count)) return writeOwnLine(std::string_view(buf, out.size));
  }
  logText(formatv(fmt.text(), args, count));
}

void logText(std::string_view text) {
  auto& s = state();
  std::string line(text);
  LogSink sink;
  {
    std::lock_guard lock(s.mu);
    maskSecretsLocked(s, line);
    sink = s.sink;
  }
  line = logLineText(line);
  if (sink) {
    sink(line);
  } else {
    logToStandardError(line);
  }
}

LogSink setLogSink(LogSink sink) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  LogSink old = std::move(s.sink);
  s.sink = std::move(sink);
  s.hasSink.store(static_cast<bool>(s.sink), std::memory_order_release);
  return old;
}

void registerSecret(std::string secret) {
  if (secret.size() < 3) return;  // too short to mask without mangling ordinary text
  auto& s = state();
  std::lock_guard lock(s.mu);
  if (std::find(s.secrets.begin(), s.secrets.end(), secret) == s.secrets.end()) {
    s.secrets.push_back(std::move(secret));
    // Longest first, so a secret that contains another is masked whole.
    std::sort(s.secrets.begin(), s.secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    s.secretCount.store(s.secrets.size(), std::memory_order_release);
  }
}

void forgetSecret(const std::string& secret) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.secrets.erase(std::remove(s.secrets.begin(), s.secrets.end(), secret), s.secrets.end());
  s.secretCount.store(s.secrets.size(), std::memory_order_release);
}

}  // namespace fnd
