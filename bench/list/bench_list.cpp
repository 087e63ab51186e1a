// The torrent list's refreshAll for N torrents on the tablet: the row count, every row's height (each
// row filled from a fresh list copy) and the cells of the visible rows. Logging goes to a sink that
// drops the lines, so the figures are the list's own work.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "QVTorrentListController.h"
#include "QVTranmission.h"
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

void BM_ListRefresh(benchmark::State& state) {
  fnd::RunLoop::main().adoptCurrentThread();
  ui::configureDevice(ui::DeviceConfig{});
  auto dir = std::filesystem::temp_directory_path() / "qv-bench-list";
  std::filesystem::create_directories(dir);
  fnd::setConfigDir(dir);
  fnd::Defaults::resetStandard();
  auto previous = fnd::setLogSink([](const std::string&) {});

  auto engine = _QVTrans::create();
  engine->setConnected(true);
  engine->setTorrentList(std::make_shared<const std::vector<fnd::json::Object>>(torrents(static_cast<int>(state.range(0)))));
  QVTrans::setEngine(engine);

  auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
  auto list = std::make_shared<QVTorrentListController>(QVTorrentListController::kNibNamePad);
  window->addSubview(list->view());
  window->makeKeyAndVisible();
  for (auto _ : state) list->refreshAll();
  state.SetItemsProcessed(state.iterations() * state.range(0));

  list.reset();
  window.reset();
  QVTrans::reset();
  fnd::RunLoop::main().reset();
  fnd::setLogSink(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ListRefresh)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
