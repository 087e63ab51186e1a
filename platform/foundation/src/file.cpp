#include "fnd/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace fnd {
namespace {

FileReadError errorFor(int err) {
  return (err == ENOENT || err == ENOTDIR) ? FileReadError::NotFound : FileReadError::Unreadable;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

FileBytes readFileBytes(const std::filesystem::path& path, size_t maxBytes) {
  FileBytes out;
  // Look before opening, so that a device or fifo is never opened at all.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    out.error = errorFor(errno);
    return out;
  }
  if (!S_ISREG(before.st_mode)) {
    out.error = FileReadError::NotRegular;
    return out;
  }
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (f.fd < 0) {
    out.error = errorFor(errno);
    return out;
  }
  // The path may have been swapped between stat and open: judge what was opened.
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) {
    out.error = FileReadError::Unreadable;
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.error = FileReadError::NotRegular;
    return out;
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    out.error = FileReadError::TooLarge;
    return out;
  }
  // The size may change while reading (and some files report 0): read to the end, but never
  // more than the cap.
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = FileReadError::Unreadable;
      return out;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
      out.error = FileReadError::TooLarge;
      return out;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  out.bytes = std::move(bytes);
  return out;
}

bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes, unsigned mode) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::filesystem::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp.%016llx", static_cast<unsigned long long>(rng()));
    tmp = dir / ("." + path.filename().string() + suffix);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 && writeAll(fd, bytes.data(), bytes.size()) &&
            ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    int err = errno;
    ::unlink(tmp.c_str());
    errno = err;
    return false;
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace fnd
