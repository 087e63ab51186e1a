// One full torrent-list refresh against a real transmission-daemon holding 1,000 torrents, three
// ways in one run: through the client (_QVTrans::updateAllTorrents: request, exchange, parse,
// swap), as a raw HTTP POST of the same request through fnd::http (with and without parsing),
// and as `transmission-remote -l` in a child process. Ratios to the raw POST are printed at the
// end, for the wall time and for the CPU of the whole process (every thread) and of its children.
//
//   bench_refresh [--torrents=N] [benchmark flags]   (default: 7 interleaved repetitions)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "daemon_fixture.h"
#include "fnd/http.h"
#include "fnd/json.h"
#include "fnd/log.h"
#include "subprocess.h"

#include "QVTranmission.h"
#include "fnd/defaults.h"
#include "fnd/paths.h"
#include "fnd/runloop.h"
#include "fnd/thread.h"
#include "temp_dir.h"

namespace {

int g_torrents = 1000;
qvtest::DaemonFixture* g_daemon = nullptr;

// CPU time used so far, in milliseconds: by every thread of this process (the request's worker,
// the countdown thread and the exchange's own threads included), or by the children it has
// waited for (transmission-remote).
double cpuMs(int who) {
  struct rusage u {};
  ::getrusage(who, &u);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// Per-iteration wall times and CPU. This daemon's larger answers come in two speeds: most in a
// few milliseconds, the rest ~40 ms later (its last partial segment waits for a delayed ACK), so
// the mean hides what a single refresh costs. Reported: the fastest iteration ("min_ms"), the
// share of iterations that took over 25 ms ("slow"), and the CPU per iteration of this process
// ("cpu_ms", getrusage RUSAGE_SELF) and of the children it waited for ("child_cpu_ms",
// RUSAGE_CHILDREN).
class IterationTimes {
 public:
  void start() {
    t0_ = std::chrono::steady_clock::now();
    self0_ = cpuMs(RUSAGE_SELF);
    children0_ = cpuMs(RUSAGE_CHILDREN);
  }
  void stop() {
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0_).count();
    self_ += cpuMs(RUSAGE_SELF) - self0_;
    children_ += cpuMs(RUSAGE_CHILDREN) - children0_;
    min_ = n_ == 0 ? ms : std::min(min_, ms);
    slow_ += ms > 25 ? 1 : 0;
    ++n_;
  }
  void report(benchmark::State& state) const {
    if (n_ == 0) return;
    state.counters["min_ms"] = min_;
    state.counters["slow"] = static_cast<double>(slow_) / static_cast<double>(n_);
    state.counters["cpu_ms"] = self_ / static_cast<double>(n_);
    state.counters["child_cpu_ms"] = children_ / static_cast<double>(n_);
  }

 private:
  std::chrono::steady_clock::time_point t0_;
  double self0_ = 0, children0_ = 0;
  double min_ = 0, self_ = 0, children_ = 0;
  long slow_ = 0, n_ = 0;
};

// The client's list request, written as the client writes it.
std::string listRequestText() {
  std::string fields;
  for (const auto& f : qvtest::kListFields) fields += (fields.empty() ? "\"" : ",\"") + f + "\"";
  return "{\n \"method\" : \"torrent-get\" ,\n\"arguments\" : {\"fields\":[" + fields + "]} \n}";
}

size_t torrentCount(const std::string& body) {
  auto v = fnd::json::parse(body);
  if (!v || !v->is_object()) return 0;
  const auto* args = fnd::json::memberObject(v->as_object(), "arguments");
  const auto* list = args ? fnd::json::memberArray(*args, "torrents") : nullptr;
  return list ? list->size() : 0;
}

fnd::http::Request rawRequest() {
  fnd::http::Request req;
  req.url = g_daemon->url();
  req.headers = {{"X-Transmission-Session-Id", g_daemon->sessionId()}};
  req.body = listRequestText();
  req.timeoutSeconds = 30;
  return req;
}

void BM_RawPost(benchmark::State& state) {
  fnd::http::Request req = rawRequest();
  fnd::http::Response first = fnd::http::perform(req);
  if (first.status != 200 || torrentCount(first.body) != static_cast<size_t>(g_torrents)) {
    state.SkipWithError(("raw POST failed: " + std::to_string(first.status) + " " + first.error).c_str());
    return;
  }
  size_t bytes = 0;
  IterationTimes times;
  for (auto _ : state) {
    times.start();
    fnd::http::Response r = fnd::http::perform(req);
    times.stop();
    bytes += r.body.size();
    benchmark::DoNotOptimize(r.body.data());
  }
  times.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["answer_bytes"] = static_cast<double>(first.body.size());
}

void BM_RawPostAndParse(benchmark::State& state) {
  fnd::http::Request req = rawRequest();
  IterationTimes times;
  for (auto _ : state) {
    times.start();
    fnd::http::Response r = fnd::http::perform(req);
    auto v = fnd::json::parse(r.body);
    times.stop();
    benchmark::DoNotOptimize(v);
  }
  times.report(state);
}

void BM_TransmissionRemoteList(benchmark::State& state) {
  std::vector<std::string> argv{"transmission-remote", g_daemon->address(), "-l"};
  qvtest::ProcessResult first = qvtest::runProcess(argv, 60);
  // A header line, one line per torrent and a "Sum:" line.
  size_t lines = 0;
  for (char c : first.output) lines += c == '\n';
  if (!first.ok() || lines < static_cast<size_t>(g_torrents) + 2) {
    state.SkipWithError(("transmission-remote failed: " + first.output.substr(0, 300)).c_str());
    return;
  }
  IterationTimes times;
  for (auto _ : state) {
    times.start();
    qvtest::ProcessResult r = qvtest::runProcess(argv, 60);
    times.stop();
    if (!r.ok()) {
      state.SkipWithError("transmission-remote failed");
      break;
    }
    benchmark::DoNotOptimize(r.output.data());
  }
  times.report(state);
}

// The client's engine pointed at the daemon, as a connected client holds it.
struct ClientSetup {
  qvtest::TempDir config{"qv-bench-config"};
  std::shared_ptr<_QVTrans> engine;
  ClientSetup() {
    fnd::RunLoop::main().adoptCurrentThread();
    fnd::setConfigDir(config.path());
    fnd::Defaults::resetStandard();
    fnd::json::Object timeout;
    timeout["Title"] = "Timeout";
    timeout["Value"] = "30";
    fnd::Defaults::standard().setObject("Timeout", std::move(timeout));
    engine = _QVTrans::create();
    QVDaemonInfo info = engine->daemonInfo();
    info.setIpAddress(g_daemon->address());
    info.setHttpprotocol("http");
    info.setAuthorization(":");
    engine->setDaemonInfo(info);
    engine->setSessionID(g_daemon->sessionId());
    engine->setConnected(true);
  }
  ~ClientSetup() {
    fnd::waitForThreads(30);
    fnd::RunLoop::main().drain();
  }
};

void BM_ClientUpdateAllTorrents(benchmark::State& state) {
  ClientSetup client;
  std::string failure;
  if (!client.engine->updateAllTorrents(&failure) ||
      client.engine->getTorrentList()->size() != static_cast<size_t>(g_torrents)) {
    state.SkipWithError(("client list update failed: " + failure).c_str());
    return;
  }
  IterationTimes times;
  for (auto _ : state) {
    times.start();
    client.engine->updateAllTorrents();
    // What the request left for the main thread (the overlay's countdown) runs as it would.
    fnd::RunLoop::main().drain();
    times.stop();
  }
  times.report(state);
  state.counters["torrents"] = static_cast<double>(client.engine->getTorrentList()->size());
}

// Prints each benchmark's wall time (median of the repetitions when there are several) and
// this process's CPU time beside the raw POST's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      auto& slot = times_[r.run_name.function_name];
      if (median || (r.run_type == Run::RT_Iteration && !slot.median)) {
        slot.real = r.GetAdjustedRealTime();
        slot.median = median;
        auto c = r.counters.find("min_ms");
        slot.min = c != r.counters.end() ? c->second.value : 0;
        auto sl = r.counters.find("slow");
        slot.slow = sl != r.counters.end() ? sl->second.value : 0;
        auto cpu = r.counters.find("cpu_ms");
        slot.cpu = cpu != r.counters.end() ? cpu->second.value : 0;
        auto child = r.counters.find("child_cpu_ms");
        slot.childCpu = child != r.counters.end() ? child->second.value : 0;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto base = times_.find("BM_RawPost");
    if (base == times_.end() || base->second.real <= 0) return;
    const Times& raw = base->second;
    std::printf("\nRelative to the raw POST (%d torrents): wall time (median), its ratio; fastest\n"
                "iteration, its ratio; share of iterations over 25 ms; CPU per iteration of this\n"
                "process (all threads) and, after \"+\", of the child processes (transmission-remote), and\n"
                "the ratio of their sum to the raw POST's:\n",
                g_torrents);
    for (const auto& [name, t] : times_)
      std::printf("  %-28s %8.2f ms x%.2f | min %7.2f ms x%.2f | slow %3.0f%% | cpu %6.2f + %6.2f ms x%.2f\n",
                  name.c_str(), t.real, t.real / raw.real, t.min, raw.min > 0 ? t.min / raw.min : 0.0, 100 * t.slow,
                  t.cpu, t.childCpu, raw.cpu > 0 ? (t.cpu + t.childCpu) / raw.cpu : 0.0);
  }

 private:
  struct Times {
    double real = 0, cpu = 0, childCpu = 0, min = 0, slow = 0;
    bool median = false;
  };
  std::map<std::string, Times> times_;
};

}  // namespace

BENCHMARK(BM_RawPost)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_RawPostAndParse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_ClientUpdateAllTorrents)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_TransmissionRemoteList)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--torrents=", 11) == 0) g_torrents = std::atoi(argv[i] + 11);
  // By default: seven repetitions of each, interleaved in random order so that a drift in the
  // machine's load does not favour one of them, reported as aggregates.
  std::vector<char*> args(argv, argv + argc);
  bool ownFlags = false;
  for (int i = 1; i < argc; ++i) ownFlags = ownFlags || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  static char reps[] = "--benchmark_repetitions=7";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  if (!ownFlags) {
    args.push_back(reps);
    args.push_back(interleave);
    args.push_back(aggregates);
  }
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  argc = n;
  benchmark::Initialize(&argc, argv);
  // The client logs every request and answer; the log's cost is not what is measured here.
  fnd::setLogSink([](const std::string&) {});
  std::fprintf(stderr, "starting transmission-daemon with %d torrents...\n", g_torrents);
  qvtest::DaemonOptions options;
  options.preloadTorrents = qvtest::makeTinyTorrents(g_torrents, "bench");
  options.startPaused = true;
  qvtest::DaemonFixture daemon(options);
  g_daemon = &daemon;
  if (daemon.listTorrents().size() != static_cast<size_t>(g_torrents)) {
    std::fprintf(stderr, "the daemon does not hold %d torrents\n", g_torrents);
    return 1;
  }
  std::fprintf(stderr, "daemon %s (rpc-version %d) on %s\n", daemon.version().c_str(),
               daemon.rpcVersion(), daemon.address().c_str());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fnd::setLogSink(nullptr);
  return 0;
}
