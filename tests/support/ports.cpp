/*
 * Finds free loopback ports for tests and checks through Linux's /proc whether a given process
 * listens on a port. Ports handed out are remembered for the life of the process, under a mutex,
 * so concurrent callers get different ones.
 */
#include "ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace qvtest {

namespace {
std::mutex g_mutex;
std::set<int> g_handedOut;

int bindZero() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved first, because close may overwrite errno.
    int e = errno;
    ::close(fd);
    throw std::runtime_error(std::string("bind 127.0.0.1:0: ") + std::strerror(e));
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}
}  // namespace

int freeLoopbackPort() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The kernel may offer a port again once it is closed; insert then reports a duplicate and
  // another is tried.
  for (int i = 0; i < 100; ++i) {
    int port = bindZero();
    if (g_handedOut.insert(port).second) return port;
  }
  throw std::runtime_error("no free loopback port found");
}

bool processListensOn(int pid, int port) {
  namespace fs = std::filesystem;
  std::set<std::string> inodes;
  std::error_code ec;
  // With ec set, as for a process that is gone, the loop is empty and the result is false.
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code lec;
    std::string target = fs::read_symlink(e.path(), lec).string();
    // "socket:[12345]" has 14 characters, so 5 are taken from position 8: "12345".
    if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  char portHex[8];
  // The tables show ports in upper-case hex: 8080 becomes ":1F90".
  std::snprintf(portHex, sizeof portHex, ":%04X", port);
  for (const char* table : {"tcp", "tcp6"}) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string sl, local, remote, st, q, tr, retr, uid, timeout, inode;
      f >> sl >> local >> remote >> st >> q >> tr >> retr >> uid >> timeout >> inode;
      // "0A" is the listening state. The table covers the whole network namespace, so only the
      // inode ties a socket to this process.
      if (st == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, portHex) == 0 &&
          inodes.count(inode))
        return true;
    }
  }
  return false;
}

}  // namespace qvtest
