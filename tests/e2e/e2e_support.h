#pragma once
// What the end-to-end tests share beside the X server: waiting on the program's log.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "temp_dir.h"

namespace e2etest {

// Waits until the log file holds `needle` after byte `from`; false when `seconds` pass first (a
// bound for a program that hangs, not a guess of how long the line takes).
inline bool waitForLog(const std::filesystem::path& log, const std::string& needle, double seconds = 60,
                       size_t from = 0) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (std::filesystem::exists(log)) {
      std::string text = qvtest::readFile(log);
      if (from < text.size() && text.find(needle, from) != std::string::npos) return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The log file's size now: the `from` of a wait for a line still to come.
inline size_t logSize(const std::filesystem::path& log) {
  std::error_code ec;
  auto n = std::filesystem::file_size(log, ec);
  return ec ? 0 : size_t(n);
}

}  // namespace e2etest
