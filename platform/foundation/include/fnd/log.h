#pragma once
// The system log: one line sink, stderr by default, replaceable and capturable by tests.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fnd/format.h"

namespace fnd {

using LogSink = std::function<void(const std::string& line)>;

// Writes one log line. The text is passed as it is (a trailing "\n" stays part of it);
// registered secrets are masked before the sink sees the text.
void log(std::string_view text);

// log(format(fmt, args...)).
template <typename... A>
void logf(std::string_view fmt, const A&... args) {
  log(format(fmt, args...));
}

// Replaces the sink; an empty sink restores stderr. Returns the previous sink.
LogSink setLogSink(LogSink sink);

// Texts that must never reach the log (the password, an Authorization value).
// Every occurrence is replaced by "********" before the sink sees a line.
void registerSecret(std::string secret);
void forgetSecret(const std::string& secret);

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
