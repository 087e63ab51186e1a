/*
 * Sends 200 requests from eight threads to one echo server and counts the answers that carry back
 * both the id and the body of their own request. A swapped or mixed answer leaves the count short.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fnd/http.h"
#include "http_server.h"

using namespace fnd;

// Many exchanges on several threads at once, each answer matched to its own request.
TEST(HttpConcurrency, SeveralThreadsAtOnce) {
  fndtest::EchoServer srv;
  constexpr int kThreads = 8, kEach = 25;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        http::Request req;
        req.url = srv.url();
        std::string id = std::to_string(t) + "-" + std::to_string(i);
        req.headers = {{"X-Id", id}};
        // Lengths run from 0 to 2400 bytes, and the letter tells the threads apart: thread 2 in
        // round 3 sends 300 times 'c'.
        req.body = std::string(static_cast<size_t>(i) * 100, static_cast<char>('a' + t));
        req.timeoutSeconds = 10;
        auto res = http::perform(req);
        if (res.status == 200 && res.body == id + ":" + req.body) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good, kThreads * kEach);
}
