// Table views: reloadData of N rows (heights of every row, cells of the visible ones) and one
// frame of a scrolling 10,000-row table on the tablet screen (offset change, cell recycling,
// layout and rendering into an offscreen surface).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>

#include "fnd/clock.h"
#include "fnd/runloop.h"
#include "ui/table_view.h"
#include "ui/uikit.h"

namespace {

// Serves as both data source and delegate, computing every answer from the row number, so large
// tables need no stored row data.
struct Rows : ui::TableViewDataSource, ui::TableViewDelegate {
  int rows = 0;
  int numberOfRowsInSection(ui::TableView&, int) override { return rows; }
  double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& p) override {
    // Rows 3, 10, 17 and so on collapse to zero, so seven rows take 6 x 78 = 468 points. Offsets
    // therefore can't be found by multiplying the row by one fixed height.
    return p.row % 7 == 3 ? 0.0 : 78.0;  // some rows hidden, as a filter does
  }
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& t, const ui::IndexPath& p) override {
    // A cell is created only when the table has none to reuse. Both texts are set either way,
    // because a recycled cell still carries its previous row's text.
    auto c = t.dequeueReusableCellWithIdentifier("TorrentCell");
    if (!c) c = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "TorrentCell");
    c->textLabel()->setText("torrent-" + std::to_string(p.row) + ".iso");
    c->detailTextLabel()->setText("(50%)   Downloaded:512.0KB/1024.0KB   Uploaded:0B ");
    return c;
  }
};

// The table is handed the address of the rows member, so a Screen must stay where it was built and
// not be copied or moved.
struct Screen {
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::TableView> table;
  Rows rows;
  explicit Screen(int n) {
    fnd::RunLoop::main().adoptCurrentThread();
    ui::configureDevice(ui::DeviceConfig{});
    window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    table = std::make_shared<ui::TableView>(window->bounds());
    // Set before the table gets its data source, so that no query can see the initial count of
    // zero.
    rows.rows = n;
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    window->addSubview(table);
    window->makeKeyAndVisible();
    // The first load happens here, which keeps it out of the timed loops.
    table->reloadData();
  }
};

void BM_TableReload(benchmark::State& state) {
  Screen s(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    s.table->reloadData();
    benchmark::DoNotOptimize(s.table->contentSize());
  }
  // Gives the library the N for its linear fit over the three row counts, which shows whether
  // reload time grows in proportion to the rows.
  state.SetComplexityN(state.range(0));
  state.SetLabel(std::to_string(state.range(0)) + " rows");
}
BENCHMARK(BM_TableReload)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

void BM_TableScrollFrame(benchmark::State& state) {
  Screen s(10000);
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 768);
  cairo_t* cr = cairo_create(surf);
  // Read once after the initial load; it stays valid because the row count and heights don't
  // change during the run.
  double y = 0, max = s.table->maxContentOffset().y;
  for (auto _ : state) {
    y += 37;  // a quick flick: several rows enter and leave each frame
    // The library chooses the number of iterations, so the offset wraps to the top instead of
    // running past the end.
    if (y > max) y = 0;
    s.table->setContentOffset(ui::Point(0, y));
    ui::renderScreen(cr, 1.0);
    // Cairo requires a flush before the pixel data is accessed directly, so pending drawing counts
    // towards the frame.
    cairo_surface_flush(surf);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surf));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surf);
  state.SetLabel("10,000 rows, 1024 x 768, scale 1");
}
BENCHMARK(BM_TableScrollFrame)->Unit(benchmark::kMillisecond);

void BM_TableScrollLayoutOnly(benchmark::State& state) {
  Screen s(10000);
  double y = 0, max = s.table->maxContentOffset().y;
  for (auto _ : state) {
    y += 37;
    if (y > max) y = 0;
    s.table->setContentOffset(ui::Point(0, y));
    // Nothing is rendered here, so layout is requested explicitly to bring its cost into the
    // measurement. Comparing with the full frame gives an idea of what drawing adds.
    s.window->layoutIfNeeded();
  }
  state.SetLabel("offset change + cell recycling, no drawing");
}
BENCHMARK(BM_TableScrollLayoutOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
