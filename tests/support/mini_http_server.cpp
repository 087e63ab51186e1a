/*
 * Serves HTTP/1.1 on a loopback port that the kernel picks, plain or over TLS. The constructor
 * listens and starts the accept thread, which gives each connection a thread of its own; that
 * thread reads a request through Stream, calls the handler and writes its answer, over and over
 * until the connection ends. Handlers therefore can run at the same time on different threads.
 * stopping_ tells the loops to end, while mutex_ guards the connection list and the closing of
 * connection sockets.
 */
#include "mini_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace qvtest {

namespace {

constexpr size_t kMaxHeaderBytes = 64 * 1024;
// Holds for a Content-Length as well as for the sum of all chunks; a larger body ends the
// connection without an answer.
constexpr size_t kMaxBodyBytes = 256u * 1024 * 1024;
constexpr int kIdleMs = 10000;  // a connection silent this long is closed

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 can be where char is signed.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

const char* reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// One connection's byte stream, plain or TLS, that gives up when the server stops.
class Stream {
 public:
  Stream(int fd, SSL* ssl, const std::atomic<bool>& stopping)
      : fd_(fd), ssl_(ssl), stopping_(stopping) {}
  // Bytes read, 0 at the end (closed, idle too long, stopping or an error).
  size_t read(char* buf, size_t n) {
    int waited = 0;
    // Bytes OpenSSL has already decrypted no longer show up in poll, so waiting for the socket
    // while some are pending could stall until the idle limit. Otherwise the wait goes in slices
    // of 100 ms, which lets a stop be noticed soon; 100 slices without data make up kIdleMs.
    while (!(ssl_ && SSL_pending(ssl_) > 0)) {
      if (stopping_) return 0;
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, 100);
      if (r > 0) break;
      if (r < 0 && errno != EINTR) return 0;
      waited += 100;
      if (waited >= kIdleMs) return 0;
    }
    if (ssl_) {
      int r = SSL_read(ssl_, buf, static_cast<int>(std::min<size_t>(n, 1 << 30)));
      return r > 0 ? static_cast<size_t>(r) : 0;
    }
    ssize_t r;
    do r = ::recv(fd_, buf, n, 0);
    while (r < 0 && errno == EINTR);
    return r > 0 ? static_cast<size_t>(r) : 0;
  }
  // Loops because one call may take only part of the data. After false, part of the answer may
  // already have gone out, so the connection cannot be used for another one.
  bool write(const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
      if (ssl_) {
        int r = SSL_write(ssl_, data.data() + off, static_cast<int>(data.size() - off));
        if (r <= 0) return false;
        off += static_cast<size_t>(r);
      } else {
        ssize_t r = ::send(fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        off += static_cast<size_t>(r);
      }
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
  const std::atomic<bool>& stopping_;
};

// Reads more into buf; false at the end of the stream.
bool fill(Stream& s, std::string& buf) {
  char tmp[16384];
  size_t n = s.read(tmp, sizeof tmp);
  if (n == 0) return false;
  buf.append(tmp, n);
  return true;
}

}  // namespace

MiniHttpServer::MiniHttpServer(Handler handler, const std::string& certFile,
                               const std::string& keyFile)
    : handler_(std::move(handler)) {
  if (!certFile.empty()) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) throw std::runtime_error("SSL_CTX_new failed");
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
      SSL_CTX_free(ctx);
      throw std::runtime_error("cannot load TLS certificate " + certFile);
    }
    ctx_ = ctx;
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // sin_port stays 0, which makes the kernel choose a free port; getsockname then reads the choice
  // back into addr.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 128) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listenFd_);
    // The destructor does not run for a constructor that throws, so the context is freed by hand
    // here.
    if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, since the loop uses the listening socket and the other members at once.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

MiniHttpServer::~MiniHttpServer() {
  // The threads must be joined before the context goes, because serve() creates its SSL objects
  // from it.
  stop();
  if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void MiniHttpServer::stop() {
  // Only the first call does the work, so the destructor can follow an explicit stop().
  if (stopping_.exchange(true)) return;
  ::shutdown(listenFd_, SHUT_RDWR);  // wakes the accept loop's poll at once
  if (acceptThread_.joinable()) acceptThread_.join();
  ::close(listenFd_);
  std::list<std::unique_ptr<Connection>> conns;
  {
    // The accept thread has ended by now, so no connection can be added after the swap. The
    // shutdown wakes threads blocked on their sockets. Joining waits until the lock is released,
    // because serve() takes the same mutex to close its socket.
    std::lock_guard<std::mutex> lock(mutex_);
    conns.swap(connections_);
    for (auto& c : conns) ::shutdown(c->fd, SHUT_RDWR);
  }
  for (auto& c : conns) {
    if (c->thread.joinable()) c->thread.join();
  }
}

// Moves finished connections out under the lock and joins them outside it. The join comes before
// the Connection is destroyed, as destroying a joinable std::thread ends the process.
void MiniHttpServer::reapFinished() {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->done) {
        finished.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished) c->thread.join();
}

void MiniHttpServer::acceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    int r = ::poll(&p, 1, 100);
    // Runs on every pass, time-outs included, so finished threads are collected even when no new
    // client comes.
    reapFinished();
    if (r <= 0 || stopping_) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    Connection* raw = c.get();
    // Held until the thread is stored, so the entry is not seen half set up. raw stays valid after
    // the move, since the list then owns the same heap object.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      ::close(fd);
      break;
    }
    connections_.push_back(std::move(c));
    raw->thread = std::thread([this, raw] { serve(raw); });
  }
}

void MiniHttpServer::serve(Connection* c) {
  // A peer that hangs up makes writes fail with EPIPE here rather than kill the process
  // (TLS writes cannot pass MSG_NOSIGNAL). The signal stays pending on this thread and goes
  // with it.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  int fd = c->fd;
  // Ten seconds for blocking calls that Stream's poll does not cover, such as the TLS handshake
  // and writes.
  timeval tv{kIdleMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  SSL* ssl = nullptr;
  bool ok = true;
  if (ctx_) {
    ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) ok = false;  // e.g. the client refused our certificate
  }
  Stream s(fd, ssl, stopping_);
  // Lives across requests: a read may bring in the start of the next request, which must be kept
  // for the next round.
  std::string buf;
  while (ok && !stopping_) {
    // Header block.
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      if (buf.size() > kMaxHeaderBytes || !fill(s, buf)) {
        ok = false;
        break;
      }
    }
    if (!ok) break;
    std::string head = buf.substr(0, end);
    buf.erase(0, end + 4);

    HttpRequest req;
    size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    // Splits at the first and last space: "GET /a?x=1 HTTP/1.1" gives target "/a?x=1" and path
    // "/a". With fewer than two spaces the connection closes unanswered.
    size_t sp1 = requestLine.find(' ');
    size_t sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) break;
    req.method = requestLine.substr(0, sp1);
    req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    req.path = req.target.substr(0, req.target.find('?'));
    std::string version = requestLine.substr(sp2 + 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      pos = e + 2;
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      req.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
    }
    // Expects a lower-case name and returns the first match; an absent header and an empty one
    // both give "".
    auto header = [&](const std::string& name) -> std::string {
      for (const auto& [k, v] : req.headers)
        if (lower(k) == name) return v;
      return "";
    };
    bool keepAlive = version == "HTTP/1.1" && lower(header("connection")) != "close";

    // Body.
    bool chunked = lower(header("transfer-encoding")).find("chunked") != std::string::npos;
    std::string lengthText = header("content-length");
    size_t length = 0;
    if (!chunked && !lengthText.empty()) {
      try {
        length = std::stoull(lengthText);
      } catch (...) {
        break;
      }
      if (length > kMaxBodyBytes) break;
    }
    // The client may hold its body back until it sees this, so it must go out before the body is
    // read.
    if (lower(header("expect")) == "100-continue" && (chunked || buf.size() < length))
      s.write("HTTP/1.1 100 Continue\r\n\r\n");
    if (chunked) {
      // For "5\r\nhello\r\n0\r\n\r\n", size is 5, seven bytes are awaited and "hello" is kept; the
      // chunk of size 0 then ends the body. A break in the inner loops leaves only those, hence
      // the checks of ok after them.
      for (;;) {
        size_t le;
        while ((le = buf.find("\r\n")) == std::string::npos)
          if (!fill(s, buf)) { ok = false; break; }
        if (!ok) break;
        size_t size = std::strtoull(buf.substr(0, le).c_str(), nullptr, 16);
        buf.erase(0, le + 2);
        if (req.body.size() + size > kMaxBodyBytes) { ok = false; break; }
        while (buf.size() < size + 2)
          if (!fill(s, buf)) { ok = false; break; }
        if (!ok) break;
        req.body.append(buf, 0, size);
        buf.erase(0, size + 2);
        if (size == 0) break;  // (trailers are not supported)
      }
      if (!ok) break;
    } else {
      while (buf.size() < length)
        if (!fill(s, buf)) { ok = false; break; }
      if (!ok) break;
      req.body = buf.substr(0, length);
      buf.erase(0, length);
    }

    // Runs on this connection's thread and may block, which delays only this client. It must not
    // throw, as nothing here catches.
    HttpResponse res = handler_(req);
    if (res.hangUp) break;
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
    for (const auto& [k, v] : res.headers) out += k + ": " + v + "\r\n";
    // Added here, so a handler must not set it too. HEAD gets the length but no body.
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    if (!keepAlive) out += "Connection: close\r\n";
    out += "\r\n";
    if (req.method != "HEAD") out += res.body;
    if (!s.write(out) || !keepAlive) break;
  }
  if (ssl) {
    if (ok) SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  {
    // stop() shuts sockets down under this lock; closing and setting -1 together keeps it from
    // hitting a descriptor number that has been reused.
    std::lock_guard<std::mutex> lock(mutex_);
    ::close(fd);
    c->fd = -1;
  }
  // Must stay the last use of c, since reapFinished() may delete it once the thread is joined.
  c->done = true;
}

}  // namespace qvtest
