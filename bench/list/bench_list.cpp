// The torrent list's refreshAll for 1,000, 10,000 and 50,000 torrents on the tablet: the row
// count, every row's height (from a fresh list copy) and the cells of the visible rows.
//   BM_ListRefresh: filter All, the log lines go to a sink that drops them (the list's own work).
//   BM_ListFilterTapLogged: a filter tap (doFilter with a filter that hides most rows), the log
//     lines written by the stderr sink into a file and flushed as at the end of a run-loop turn:
//     what a user's tap costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "QVTorrentListController.h"
#include "QVTranmission.h"
#include "core_test_access.h"
#include "fnd/defaults.h"
#include "fnd/log.h"
#include "fnd/paths.h"
#include "fnd/runloop.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace {

std::vector<fnd::json::Object> torrents(int n) {
  std::vector<fnd::json::Object> v;
  v.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    fnd::json::Object s;
    s["id"] = i + 1;
    s["name"] = "torrent-" + std::to_string(i) + ".iso";
    s["status"] = i % 7;
    s["percentDone"] = (i % 100) / 100.0;
    s["totalSize"] = 1048576LL * (1 + i % 4000);
    s["rateDownload"] = i % 5000;
    s["rateUpload"] = i % 300;
    s["uploadedEver"] = 1024LL * i;
    v.push_back(std::move(s));
  }
  return v;
}

struct ListFixture {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "qv-bench-list";
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<QVTorrentListController> list;

  explicit ListFixture(int rows) {
    fnd::RunLoop::main().adoptCurrentThread();
    ui::configureDevice(ui::DeviceConfig{});
    std::filesystem::create_directories(dir);
    fnd::setConfigDir(dir);
    fnd::Defaults::resetStandard();
    auto engine = _QVTrans::create();
    engine->setConnected(true);
    auto records = std::make_shared<std::vector<QVTorrentSummary>>();
    for (const auto& t : torrents(rows)) records->push_back(QVTorrentSummary::fromObject(t));
    QVEngineTestAccess::setTorrentList(*engine, std::move(records));
    QVTransTestAccess::setEngine(engine);
    window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    list = std::make_shared<QVTorrentListController>(QVTorrentListController::kNibNamePad);
    window->addSubview(list->view());
    window->makeKeyAndVisible();
  }
  ~ListFixture() {
    list.reset();
    window.reset();
    QVTransTestAccess::reset();
    fnd::RunLoop::main().reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_ListRefresh(benchmark::State& state) {
  auto previous = fnd::setLogSink([](const std::string&) {});
  {
    ListFixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) f.list->refreshAll();
    state.SetItemsProcessed(state.iterations() * state.range(0));
  }
  fnd::setLogSink(previous);
}
BENCHMARK(BM_ListRefresh)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_ListFilterTapLogged(benchmark::State& state) {
  auto previous = fnd::setLogSink([](const std::string&) {});  // the set-up's lines are not measured
  ListFixture f(static_cast<int>(state.range(0)));
  // The stderr sink, with fd 2 pointing at a file for the run.
  fnd::setLogSink(nullptr);
  fnd::flushLog();
  const std::filesystem::path file = f.dir / "log.txt";
  const int saved = ::dup(STDERR_FILENO);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  int32_t filter = 3;
  for (auto _ : state) {
    f.list->doFilter(filter);  // Downloading and Seeding in turn: each tap changes the rows shown
    fnd::flushLog();           // the end of the run-loop turn
    filter = filter == 3 ? 5 : 3;
  }
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["log_bytes_per_tap"] = static_cast<double>(std::filesystem::file_size(file)) /
                                        static_cast<double>(std::max<int64_t>(1, state.iterations()));
  fnd::setLogSink(previous);
}
BENCHMARK(BM_ListFilterTapLogged)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
