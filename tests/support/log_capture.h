#pragma once
// Captures every log line while it lives (and forwards nothing to stderr); restores the sink it
// replaced when it goes. Header only; needs the foundation alone.
//
// The lines live in a record the sink holds by shared_ptr: fnd::log calls a copy of the sink
// outside its lock, so a line logged on another thread (a detached worker) while the capture goes
// still lands in the record, never in a capture that is gone.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fnd/log.h"

namespace qvtest {

class LogCapture {
 public:
  LogCapture() : record_(std::make_shared<Record>()) {
    previous_ = fnd::setLogSink([record = record_](const std::string& line) {
      std::lock_guard lock(record->mu);
      record->lines.push_back(line);
    });
  }
  ~LogCapture() { fnd::setLogSink(std::move(previous_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(record_->mu);
    return record_->lines;
  }
  bool contains(std::string_view needle) const { return count(needle) > 0; }  // some line contains it
  size_t count(std::string_view needle) const {                              // lines that contain it
    std::lock_guard lock(record_->mu);
    return std::count_if(record_->lines.begin(), record_->lines.end(),
                         [&](const std::string& l) { return l.find(needle) != std::string::npos; });
  }
  std::string joined() const {
    std::lock_guard lock(record_->mu);
    std::string out;
    for (const auto& l : record_->lines) {
      out += l;
      if (l.empty() || l.back() != '\n') out += '\n';
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(record_->mu);
    record_->lines.clear();
  }

 private:
  struct Record {
    std::mutex mu;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Record> record_;
  fnd::LogSink previous_;
};

}  // namespace qvtest
