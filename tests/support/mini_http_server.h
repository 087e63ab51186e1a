#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (plain or TLS through OpenSSL) that hands each request
// to one handler with its headers exactly as sent, empty values included. One thread per
// connection; keep-alive, Content-Length and chunked bodies, "Expect: 100-continue".
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qvtest {

struct HttpRequest {
  std::string method;
  std::string target;   // as sent ("/transmission/rpc?x=1")
  std::string path;     // the target up to any '?'
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
  std::string body;
  bool hangUp = false;  // close the connection without answering
};

class MiniHttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  // TLS when certFile is given (PEM chain and key). Throws std::runtime_error on failure.
  explicit MiniHttpServer(Handler handler, const std::string& certFile = "",
                          const std::string& keyFile = "");
  ~MiniHttpServer();
  MiniHttpServer(const MiniHttpServer&) = delete;
  MiniHttpServer& operator=(const MiniHttpServer&) = delete;

  int port() const { return port_; }
  bool tls() const { return ctx_ != nullptr; }
  // Stops accepting, cuts open connections and joins every thread. Handlers still running
  // must return by themselves (the caller releases whatever they wait for first).
  void stop();

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void acceptLoop();
  void serve(Connection* c);
  void reapFinished();

  Handler handler_;
  void* ctx_ = nullptr;  // SSL_CTX*
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace qvtest
