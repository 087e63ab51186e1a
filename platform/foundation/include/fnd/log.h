#pragma once
// The system log: one line sink, stderr by default, replaceable (the headless backend, a test).
//
// The stderr sink writes in blocks: lines are collected in a buffer and written when it fills,
// at the end of each run-loop turn (flushLog), at exit and on fatal signals. A sink set with
// setLogSink (the headless backend, a test's capture) gets every line at once.
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fnd/format.h"

namespace fnd {

using LogSink = std::function<void(const std::string& line)>;

// The most a log line holds, and the most of one outside value that a line quotes.
inline constexpr size_t kMaxLogLine = 16384;
inline constexpr size_t kMaxLoggedValue = 4096;

// A text the log need not make safe: printable ASCII, line feeds and tabs, shorter than a line.
constexpr bool isPlainLogText(std::string_view s) {
  if (s.size() >= kMaxLogLine) return false;
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n' && c != '\t') || u >= 0x7F) return false;
  }
  return true;
}

// A log line's text or format that is the program's own: a literal (or a constant), read when
// the program is compiled. Such a line, with numbers for its conversions, is formatted straight
// into the log's block: no heap, no escaping, no search for secrets (neither a literal nor a
// number is a secret). A literal the log would have to escape takes the way of outside text.
class LogFormat {
 public:
  consteval LogFormat(const char* s) : text_(s), plain_(isPlainLogText(text_)) {}
  constexpr std::string_view text() const { return text_; }
  constexpr bool plain() const { return plain_; }

 private:
  std::string_view text_;
  bool plain_;
};

// Writes one log line of the program's own (a literal); a trailing "\n" stays part of it.
void log(LogFormat text);
// Writes one log line made at run time. Registered secrets are masked and the text is made safe
// with logLineText before the sink sees it.
void logText(std::string_view text);
template <typename S>
  requires(std::is_convertible_v<const S&, std::string_view> && !std::is_array_v<S>)
void log(const S& text) {
  logText(std::string_view(text));
}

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

// One line of a format of the program's own and its arguments. Numbers are written into the
// log's block as they are; a text argument is taken as it is when it needs no escaping and holds
// no secret. Otherwise (and for a line longer than the stack buffer) the whole line takes the way
// of outside text: log(format(fmt, args...)), masked, escaped and cut.
void logFormatted(LogFormat fmt, const FormatArg* args, size_t count);
template <typename... A>
void logf(LogFormat fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    logFormatted(fmt, nullptr, 0);
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    logFormatted(fmt, list, sizeof...(A));
  }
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
// The start of maskSecrets(text), at least its first `bytes` bytes (or all of it): what a value
// cut after that many bytes shows, without copying the rest of a long text.
std::string maskSecretsOfStart(std::string_view text, size_t bytes);

}  // namespace fnd
