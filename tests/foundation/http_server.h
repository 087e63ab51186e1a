#pragma once
// Test servers for the HTTP exchange: a cpp-httplib server on 127.0.0.1 (plain or TLS), and a raw
// socket server that records the request bytes exactly and answers as told (or never).
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fndtest {

// A socket listening on 127.0.0.1 on a free port, which goes to `port`.
inline int listenOnLoopback(int& port, int backlog) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  ::listen(fd, backlog);
  return fd;
}

class HttpServer {
 public:
  // TLS when cert and key are given.
  HttpServer(const std::string& cert = {}, const std::string& key = {}) {
    if (!cert.empty()) {
      server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    // One request per connection, so that stopping never waits for an idle kept-alive client.
    server_->set_keep_alive_max_count(1);
  }
  ~HttpServer() { stop(); }

  httplib::Server& operator*() { return *server_; }
  httplib::Server* operator->() { return server_.get(); }

  void start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void stop() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }
  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return std::string(dynamic_cast<httplib::SSLServer*>(server_.get()) ? "https" : "http") + "://" + host + ":" +
           std::to_string(port_) + path;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// Accepts connections one at a time; records what the client sent up to the end of the head
// (plus Content-Length bytes of body); answers with `reply`, or holds the connection open
// without a word while `reply` is empty.
class RawServer {
 public:
  explicit RawServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = listenOnLoopback(port_, 16);
    thread_ = std::thread([this] { loop(); });
  }
  ~RawServer() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  std::string request() {
    std::lock_guard lock(mu_);
    return request_;
  }
  int connections() const { return connections_; }

 private:
  void loop() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      ++connections_;
      std::string got;
      char buf[4096];
      size_t headEnd = std::string::npos;
      size_t want = 0;
      while (true) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
        if (headEnd == std::string::npos && (headEnd = got.find("\r\n\r\n")) != std::string::npos) {
          headEnd += 4;
          auto cl = got.find("Content-Length: ");
          want = cl == std::string::npos ? 0 : std::stoul(got.substr(cl + 16));
        }
        if (headEnd != std::string::npos && got.size() >= headEnd + want) break;
      }
      {
        std::lock_guard lock(mu_);
        request_ = got;
      }
      if (reply_.empty()) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return done_; });
      } else {
        ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      }
      ::close(c);
      std::lock_guard lock(mu_);
      if (done_) return;
    }
  }

  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::string request_;
  std::atomic<int> connections_{0};
};

// Answers every POST with "<X-Id header>:<body>", one thread per connection (no library code, so
// that ThreadSanitizer sees every access).
class EchoServer {
 public:
  EchoServer() {
    fd_ = listenOnLoopback(port_, 64);
    acceptor_ = std::thread([this] {
      for (;;) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::lock_guard lock(mu_);
        connections_.push_back(c);
        workers_.emplace_back([c] { serve(c); });
      }
    });
  }
  // Clients keep their connections open for the next request: those still open are ended here.
  // A connection is closed only here, so that its number is not taken by another meanwhile.
  ~EchoServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    acceptor_.join();
    std::lock_guard lock(mu_);
    for (int c : connections_) ::shutdown(c, SHUT_RDWR);
    for (auto& w : workers_) w.join();
    for (int c : connections_) ::close(c);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/echo"; }

 private:
  static void serve(int c) {
    std::string got;
    char buf[8192];
    for (;;) {  // one request after another on a kept-alive connection
      size_t headEnd;
      while ((headEnd = got.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) return;
        got.append(buf, static_cast<size_t>(n));
      }
      std::string head = got.substr(0, headEnd);
      auto field = [&](const std::string& name) {
        auto at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return std::string();
        at += name.size() + 4;
        return head.substr(at, head.find("\r\n", at) - at);
      };
      size_t want = field("Content-Length").empty() ? 0 : std::stoul(field("Content-Length"));
      while (got.size() < headEnd + 4 + want) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) return;
        got.append(buf, static_cast<size_t>(n));
      }
      std::string body = field("X-Id") + ":" + got.substr(headEnd + 4, want);
      got.erase(0, headEnd + 4 + want);
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      if (::send(c, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return;
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<int> connections_;
};

// Answers every request with `total` bytes of 'z', sent 1 MiB at a time as they are taken:
// announced by Content-Length, or chunked with no length said. Holds 1 MiB whatever the total.
class StreamServer {
 public:
  StreamServer(size_t total, bool announced) : total_(total), announced_(announced) {
    fd_ = listenOnLoopback(port_, 16);
    thread_ = std::thread([this] { loop(); });
  }
  ~StreamServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  size_t bodyBytesSent() const { return sent_; }

 private:
  bool sendAll(int c, const char* p, size_t n) {
    while (n > 0) {
      ssize_t w = ::send(c, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
  void loop() {
    const std::string piece(1u << 20, 'z');
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string got;
      char buf[4096];
      while (got.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n";
      head += announced_ ? "Content-Length: " + std::to_string(total_) + "\r\n\r\n" : "Transfer-Encoding: chunked\r\n\r\n";
      bool ok = sendAll(c, head.data(), head.size());
      for (size_t done = 0; ok && done < total_;) {
        const size_t n = std::min(piece.size(), total_ - done);
        if (!announced_) {
          char size[32];
          std::snprintf(size, sizeof size, "%zx\r\n", n);
          ok = sendAll(c, size, std::strlen(size));
        }
        ok = ok && sendAll(c, piece.data(), n) && (announced_ || sendAll(c, "\r\n", 2));
        if (ok) sent_ += n;
        done += n;
      }
      if (ok && !announced_) sendAll(c, "0\r\n\r\n", 5);
      ::close(c);
    }
  }

  size_t total_;
  bool announced_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<size_t> sent_{0};
  std::thread thread_;
};

}  // namespace fndtest
