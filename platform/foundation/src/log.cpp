#include "fnd/log.h"

#include <algorithm>
#include <cstdio>

namespace fnd {
namespace {

struct LogState {
  std::mutex mu;
  LogSink sink;
  std::vector<std::string> secrets;
};

LogState& state() {
  static LogState* s = new LogState;  // lives for the process, usable from exit handlers
  return *s;
}

void writeStderr(const std::string& line) {
  std::string out = line;
  if (out.empty() || out.back() != '\n') out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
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

}  // namespace

std::string maskSecrets(std::string_view text) {
  auto& s = state();
  std::string out(text);
  std::lock_guard lock(s.mu);
  maskSecretsLocked(s, out);
  return out;
}

void log(std::string_view text) {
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
    writeStderr(line);
  }
}

LogSink setLogSink(LogSink sink) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  LogSink old = std::move(s.sink);
  s.sink = std::move(sink);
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
  }
}

void forgetSecret(const std::string& secret) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.secrets.erase(std::remove(s.secrets.begin(), s.secrets.end(), secret), s.secrets.end());
}

LogCapture::LogCapture() {
  previous_ = setLogSink([this](const std::string& line) {
    std::lock_guard lock(mu_);
    lines_.push_back(line);
  });
}

LogCapture::~LogCapture() { setLogSink(std::move(previous_)); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

bool LogCapture::contains(std::string_view needle) const { return count(needle) > 0; }

size_t LogCapture::count(std::string_view needle) const {
  std::lock_guard lock(mu_);
  return std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; });
}

std::string LogCapture::joined() const {
  std::lock_guard lock(mu_);
  std::string out;
  for (const auto& l : lines_) {
    out += l;
    if (l.empty() || l.back() != '\n') out += '\n';
  }
  return out;
}

void LogCapture::clear() {
  std::lock_guard lock(mu_);
  lines_.clear();
}

}  // namespace fnd
