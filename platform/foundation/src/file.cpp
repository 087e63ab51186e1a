#include "fnd/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>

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

// When this program started (taken as the library is loaded, before main): temporary files older
// than that belong to writers that are gone.
const struct timespec kProgramStart = [] {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return t;
}();

std::string temporaryPrefix(const std::filesystem::path& path) { return "." + path.filename().string() + ".tmp."; }

bool before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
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
    char random[32];
    std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(rng()));
    tmp = dir / (temporaryPrefix(path) + random);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // Held until the file is closed (or the writer dies): removeStaleTemporaries leaves it alone.
  ::flock(fd, LOCK_EX | LOCK_NB);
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

bool createPrivateDirectories(const std::filesystem::path& dir) {
  if (dir.empty()) return true;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  const std::filesystem::path parent = dir.lexically_normal().parent_path();
  if (!parent.empty() && parent != dir && !createPrivateDirectories(parent)) return false;
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return true;
  return false;
}

size_t removeStaleTemporaries(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const std::string prefix = temporaryPrefix(path);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  size_t removed = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    const std::filesystem::path tmp = dir / std::string(name);
    Fd f;
    f.fd = ::open(tmp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (f.fd < 0) continue;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!before(st.st_mtim, kProgramStart)) continue;  // may be a write of a program started since
    if (::flock(f.fd, LOCK_EX | LOCK_NB) != 0) continue;  // a writer is at it
    if (::unlink(tmp.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, const std::string& suffix) {
  constexpr int kMaxCopies = 10000;
  for (int n = 0; n < kMaxCopies; ++n) {
    std::filesystem::path aside = path;
    aside += suffix;
    if (n > 0) aside += "." + std::to_string(n);
    // Never over an earlier copy: renameat2 refuses an existing name; where the file system
    // cannot do that, a hard link does the same (a folder cannot be linked: it is renamed when
    // the name is free).
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
    if (::link(path.c_str(), aside.c_str()) == 0) {
      ::unlink(path.c_str());
      return aside;
    }
    if (errno == EEXIST) continue;
    struct stat st {};
    if (::lstat(aside.c_str(), &st) == 0) continue;
    if (::rename(path.c_str(), aside.c_str()) == 0) return aside;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace fnd
