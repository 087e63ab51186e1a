#pragma once
// The system log: one line sink, stderr by default, replaceable and capturable by tests.
//
// The stderr sink writes in blocks: lines are collected in a buffer and written when it fills,
// at the end of each run-loop turn (flushLog), at exit and on fatal signals. A sink set with
// setLogSink (a test's capture, the headless backend) gets every line at once.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fnd/format.h"

namespace fnd {

using LogSink = std::function<void(const std::string& line)>;

// Writes one log line. The text is passed as it is (a trailing "\n" stays part of it), except
// that registered secrets are masked and the text is made safe with logLineText before the sink
// sees it.
void log(std::string_view text);

// The most a log line holds, and the most of one outside value that a line quotes.
inline constexpr size_t kMaxLogLine = 16384;
inline constexpr size_t kMaxLoggedValue = 4096;

// A text from outside (the daemon, a file, a URL, the settings), made fit to be quoted in a log
// line: every control character escaped, line feeds and tabs included ("\n", "\t", "\r",
// "\x1B", "\u202E"), every byte that is not UTF-8 written as "\xHH", and the text cut after
// maxBytes of output with "... (<n> bytes)" (n the length of the whole value). Registered secrets
// are masked first, so that neither escaping nor the cut can leave part of one. keepLineBreaks
// leaves line feeds and tabs as they are, for a text of the system's own layout (a request).
std::string logValue(std::string_view value, size_t maxBytes = kMaxLoggedValue, bool keepLineBreaks = false);
// What log() makes of a line: control characters escaped as in logValue, except the line feeds
// and tabs that the system's own lines hold, and the line cut after kMaxLogLine bytes.
std::string logLineText(std::string_view line);

// log(format(fmt, args...)).
template <typename... A>
void logf(std::string_view fmt, const A&... args) {
  log(format(fmt, args...));
}

// Replaces the sink; an empty sink restores stderr. Returns the previous sink.
LogSink setLogSink(LogSink sink);

// The stderr sink: adds the line (and a "\n" when it has none) to the block buffer.
void logToStandardError(std::string_view line);
// Writes what the stderr sink holds. Called by the run loop after each turn; safe from any thread.
void flushLog();

// Texts that must never reach the log (the password, an Authorization value).
// Every occurrence is replaced by "********" before the sink sees a line.
void registerSecret(std::string secret);
void forgetSecret(const std::string& secret);
// The text with every registered secret masked, as log() masks it.
std::string maskSecrets(std::string_view text);

// Captures every line logged while it lives (and still forwards nothing to stderr).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view needle) const;  // some line contains it
  size_t count(std::string_view needle) const;   // lines that contain it
  std::string joined() const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  LogSink previous_;
};

}  // namespace fnd
