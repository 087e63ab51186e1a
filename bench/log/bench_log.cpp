// The cost of one log line written by the stderr sink (fd 2 pointed at /dev/null, the block
// written out whenever it fills), as the list's reload writes them:
//   BM_OwnLineNumber   "heightForRowAtIndexPath:%ld\n" with a row number
//   BM_OwnLiteral      "getTorrentList\n"
//   BM_OwnLineText     "strSize = %@\n" with a short text of ours
//   BM_OutsideValue    a line quoting an outside value: log(format(...logValue(...)))
//   BM_OwnLineNumberWithSecret  the first, with a password registered
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "fnd/log.h"

namespace {

// fd 2 at /dev/null for the life of the object.
class StderrToNull {
 public:
  StderrToNull() {
    fnd::setLogSink(nullptr);
    fnd::flushLog();
    saved_ = ::dup(STDERR_FILENO);
    int fd = ::open("/dev/null", O_WRONLY);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrToNull() {
    fnd::flushLog();
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

void BM_OwnLineNumber(benchmark::State& state) {
  StderrToNull null;
  long row = 0;
  for (auto _ : state) fnd::logf("heightForRowAtIndexPath:%ld\n", row++);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OwnLineNumber);

void BM_OwnLineNumberWithSecret(benchmark::State& state) {
  StderrToNull null;
  fnd::registerSecret("hunter22");
  long row = 0;
  for (auto _ : state) fnd::logf("heightForRowAtIndexPath:%ld\n", row++);
  fnd::forgetSecret("hunter22");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OwnLineNumberWithSecret);

void BM_OwnLiteral(benchmark::State& state) {
  StderrToNull null;
  for (auto _ : state) fnd::log("getTorrentList\n");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OwnLiteral);

void BM_OwnLineText(benchmark::State& state) {
  StderrToNull null;
  const std::string text = "9m";
  for (auto _ : state) fnd::logf("strSize = %@\n", text);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OwnLineText);

void BM_OutsideValue(benchmark::State& state) {
  StderrToNull null;
  const std::string reason = "Error: HTTP status 500 from the daemon";
  for (auto _ : state) fnd::log(fnd::format("updateAllTorrents failed: %@; the torrent list is kept\n", fnd::logValue(reason)));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OutsideValue);

}  // namespace

BENCHMARK_MAIN();
