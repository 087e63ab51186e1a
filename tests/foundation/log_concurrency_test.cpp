// The stderr sink's block under several writers at once, while the main thread writes the block out
// at the end of each run-loop turn: every line arrives once, whole, and each writer's lines in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fnd/log.h"
#include "fnd/runloop.h"
#include "fnd_test_util.h"
#include "log_capture.h"

TEST(LogSinkConcurrency, LinesFromManyThreadsArriveWholeAndInOrder) {
  fndtest::TempDir dir;
  const auto file = dir / "stderr";
  fnd::flushLog();
  const int saved = ::dup(STDERR_FILENO);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);

  constexpr int kThreads = 6, kLines = 5000;
  std::atomic<int> done{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t, &done] {
      for (int i = 0; i < kLines; ++i)
        fnd::logf("writer %d line %d %@\n", t, i, std::string(static_cast<size_t>(i % 97), 'x'));
      ++done;
    });
  fnd::RunLoop::main().adoptCurrentThread();
  while (done.load() < kThreads) fnd::RunLoop::main().runOnce();
  for (auto& w : writers) w.join();
  fnd::flushLog();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);

  std::istringstream in(fndtest::readFile(file));
  std::map<int, int> next;
  std::string line;
  int total = 0;
  while (std::getline(in, line)) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "writer %d line %d", &t, &i), 2) << line;
    ASSERT_EQ(i, next[t]) << "writer " << t;
    ASSERT_EQ(line, "writer " + std::to_string(t) + " line " + std::to_string(i) + " " +
                        std::string(static_cast<size_t>(i % 97), 'x'));
    ++next[t];
    ++total;
  }
  EXPECT_EQ(total, kThreads * kLines);
}

// A capture that goes while another thread logs: the writer's lines land in the capture's record,
// which outlives it for as long as a copy of its sink runs, never in freed memory.
TEST(LogSinkConcurrency, ACaptureMayGoWhileAnotherThreadLogs) {
  // Between the captures the lines go nowhere (not to the test's output).
  fnd::LogSink saved = fnd::setLogSink([](const std::string&) {});
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop.load()) fnd::log("a line from a thread the capture does not wait for\n");
  });
  for (int i = 0; i < 2000; ++i) {
    qvtest::LogCapture cap;
    fnd::log("the test's own line\n");
    EXPECT_TRUE(cap.contains("the test's own line"));
  }
  stop = true;
  writer.join();
  fnd::setLogSink(std::move(saved));
}
