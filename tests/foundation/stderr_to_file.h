#pragma once
// Points fd 2 at a file for the life of the object (what was buffered before goes out first), so a
// test can read what the log's stderr sink wrote.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fnd/log.h"
#include "fnd_test_util.h"

namespace fndtest {

class StderrToFile {
 public:
  explicit StderrToFile(const std::filesystem::path& file) : file_(file) {
    fnd::flushLog();
    saved_ = ::dup(STDERR_FILENO);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrToFile() {
    fnd::flushLog();
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;
  // What the file holds now: lines still in the log's block are not in it until a flush.
  std::string text() const { return readFile(file_); }

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

}  // namespace fndtest
