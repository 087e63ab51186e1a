// The download helper against a loopback HTTP server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "QVDownload.h"
#include "fnd/log.h"
#include "fnd/thread.h"
#include "log_capture.h"
#include "ports.h"

namespace {

// A gate the slow routes wait at until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/file1500", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(pattern(1500), "application/octet-stream");
    });
    server_.Get("/other", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("other bytes", "text/plain");
    });
    server_.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    server_.Get("/gated", [this](const httplib::Request&, httplib::Response& res) {
      gate_.wait();
      res.set_content("gated bytes", "text/plain");
    });
    server_.Get("/gated-missing", [this](const httplib::Request&, httplib::Response& res) {
      gate_.wait();
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    // One byte now and one more every trickleEvery_ until trickleBytes_ are out.
    server_.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        if (offset >= trickleBytes_) {
          sink.done();
          return true;
        }
        if (offset > 0) std::this_thread::sleep_for(trickleEvery_);
        sink.write("x", 1);
        return true;
      });
    });
    // One byte, then nothing until the gate opens.
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) {
          sink.write("x", 1);
          return true;
        }
        gate_.wait();
        sink.done();
        return true;
      });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    listener_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only ends a loop that already runs.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    gate_.open();
    EXPECT_TRUE(fnd::waitForThreads(30, false)) << "a download thread did not end";
    server_.stop();
    listener_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  httplib::Server server_;
  std::thread listener_;
  int port_ = 0;
  Gate gate_;
  size_t trickleBytes_ = 0;
  std::chrono::milliseconds trickleEvery_{0};
};

TEST_F(DownloadTest, SuccessLogsTheLengthAndHandsOutTheBytes) {
  qvtest::LogCapture log;
  QVDownload d;
  EXPECT_TRUE(d.blocking());
  d.downloadFile(url("/file1500"));
  auto bytes = d.getDownloadFile();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, pattern(1500));
  EXPECT_FALSE(d.blocking());
  EXPECT_EQ(log.count("Download started"), 1u);
  auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Download finished, lenght = 1500\n"), lines.end())
      << log.joined();

  // Once done, the bytes come again without waiting or logging.
  log.clear();
  EXPECT_EQ(d.getDownloadFile(), pattern(1500));
  EXPECT_EQ(log.count("waiting for downloading file"), 0u);
}

TEST_F(DownloadTest, NeverStartedGivesNothingAtOnce) {
  qvtest::LogCapture log;
  QVDownload d;
  EXPECT_EQ(d.getDownloadFile(), std::nullopt);
  EXPECT_EQ(log.count("waiting for downloading file"), 0u);
  EXPECT_TRUE(d.blocking());
}

struct FailureCase {
  const char* name;
  std::string path;  // on the server; empty: a port nobody listens on
  const char* logLine;
};

TEST_F(DownloadTest, FailuresGiveNothingAndSayWhyInTheLog) {
  const FailureCase cases[] = {
      {"no bytes", "/empty", "Nothing was downloaded."},
      {"error page", "/missing", "Error = HTTP status 404"},
      {"refused", "", "Error = "},
      {"not http", "file:///etc/hostname", "Error = "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::LogCapture log;
    QVDownload d;
    std::string target;
    if (c.path.empty()) {
      target = "http://127.0.0.1:" + std::to_string(qvtest::freeLoopbackPort()) + "/x";
    } else if (c.path.rfind("file:", 0) == 0) {
      target = c.path;
    } else {
      target = url(c.path);
    }
    d.downloadFile(target);
    EXPECT_EQ(d.getDownloadFile(), std::nullopt);
    EXPECT_TRUE(d.blocking());
    EXPECT_TRUE(log.contains(c.logLine)) << log.joined();
    EXPECT_FALSE(log.contains("Download finished")) << log.joined();
  }
}

TEST_F(DownloadTest, ALaterFailureNeverHandsOutTheEarlierBytes) {
  QVDownload d;
  d.downloadFile(url("/file1500"));
  ASSERT_EQ(d.getDownloadFile(), pattern(1500));
  d.downloadFile(url("/missing"));
  EXPECT_TRUE(d.blocking());
  EXPECT_EQ(d.getDownloadFile(), std::nullopt);
  // A new success replaces the bytes.
  d.downloadFile(url("/other"));
  EXPECT_EQ(d.getDownloadFile(), "other bytes");
}

TEST_F(DownloadTest, OverlappingDownloadsTheLatestStartedOneCounts) {
  {
    // The earlier download ends after the later one: the later one's bytes stand.
    QVDownload d;
    d.downloadFile(url("/gated"));
    d.downloadFile(url("/other"));
    EXPECT_EQ(d.getDownloadFile(), "other bytes");
    gate_.open();
    ASSERT_TRUE(fnd::waitForThreads(30, false));
    EXPECT_EQ(d.getDownloadFile(), "other bytes");
  }
  {
    // The earlier download succeeds after the later one failed: still nothing.
    QVDownload d;
    d.downloadFile(url("/file1500"));
    d.downloadFile(url("/missing"));
    ASSERT_TRUE(fnd::waitForThreads(30, false));
    EXPECT_EQ(d.getDownloadFile(), std::nullopt);
  }
}

TEST_F(DownloadTest, EarlierFailureEndingLaterDoesNotSpoilTheLaterSuccess) {
  QVDownload d;
  d.downloadFile(url("/gated-missing"));
  d.downloadFile(url("/file1500"));
  ASSERT_EQ(d.getDownloadFile(), pattern(1500));
  gate_.open();
  ASSERT_TRUE(fnd::waitForThreads(30, false));
  EXPECT_EQ(d.getDownloadFile(), pattern(1500));
  EXPECT_FALSE(d.blocking());
}

TEST_F(DownloadTest, TheWaitIsBoundedAndLogsEachSecond) {
  qvtest::LogCapture log;
  QVDownload d;
  d.setWaitLimit(1.5);
  d.downloadFile(url("/gated"));
  EXPECT_EQ(d.getDownloadFile(), std::nullopt);
  EXPECT_GE(log.count("waiting for downloading file\n"), 1u) << log.joined();
  // The download still ends well afterwards.
  gate_.open();
  d.setWaitLimit(30);
  EXPECT_EQ(d.getDownloadFile(), "gated bytes");
}

TEST_F(DownloadTest, WaitersOnSeveralThreadsAllReceiveTheBytes) {
  QVDownload d;
  d.downloadFile(url("/gated"));
  std::atomic<int> received{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (d.getDownloadFile() == "gated bytes") ++received;
    });
  }
  gate_.open();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(received.load(), 4);
}

TEST_F(DownloadTest, DownloaderMayGoWhileItsDownloadRuns) {
  {
    QVDownload d;
    d.downloadFile(url("/gated"));
  }
  gate_.open();
  EXPECT_TRUE(fnd::waitForThreads(30, false));
}

// A slow link that keeps sending is waited for, however long the whole download takes: the
// request gives up only after a stretch without any byte, and so does the waiting getter. The
// quick case runs in CI (idle bound 3 s, a byte every 0.5 s for 6 s: twice the getter's bound);
// QV_DOWNLOAD_FULL=1 adds the first report's case at the default bounds (a byte every 2 s for
// 90 s, beyond the old 60-second total time-out).
TEST_F(DownloadTest, SlowButSteadyDownloadSucceeds) {
  struct Case {
    const char* name;
    double idle;       // 0: the default
    double waitLimit;  // 0: the default
    size_t bytes;
    int everyMs;
  };
  std::vector<Case> cases = {{"quick", 3, 4, 13, 500}};
  if (const char* full = std::getenv("QV_DOWNLOAD_FULL"); full && std::string(full) == "1")
    cases.push_back({"a byte every 2 s for 90 s", 0, 0, 46, 2000});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::LogCapture log;
    trickleBytes_ = c.bytes;
    trickleEvery_ = std::chrono::milliseconds(c.everyMs);
    QVDownload d;
    if (c.idle > 0) d.setIdleTimeout(c.idle);
    if (c.waitLimit > 0) d.setWaitLimit(c.waitLimit);
    const auto began = std::chrono::steady_clock::now();
    d.downloadFile(url("/trickle"));
    EXPECT_EQ(d.getDownloadFile(), std::string(c.bytes, 'x')) << log.joined();
    std::printf("%s: %zu bytes in %.1f s\n", c.name, c.bytes,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  }
}

// A download that stops sending ends by its idle time-out, and the getter hands out nothing.
TEST_F(DownloadTest, StalledDownloadEndsByItsIdleTimeout) {
  qvtest::LogCapture log;
  QVDownload d;
  d.setIdleTimeout(1);
  d.setWaitLimit(20);
  d.downloadFile(url("/stall"));
  EXPECT_EQ(d.getDownloadFile(), std::nullopt);
  EXPECT_EQ(log.count("Error = no byte for 1 seconds"), 1u) << log.joined();
  EXPECT_TRUE(d.blocking());
}

}  // namespace
