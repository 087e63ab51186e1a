// The filter bar over the real torrent list and the real daemon: a tap on a filter leaves only that
// state's torrents on the list; a second tap shows them all again.
#include <gtest/gtest.h>

#include <string>

#include "QVFilterBarController.h"
#include "QVTorrentListController.h"
#include "daemon_fixture.h"
#include "fnd/defaults.h"
#include "fs_env.h"
#include "ui/table_view.h"

namespace {

class FilterBarDaemonTest : public fstest::ScreenTest {};

TEST_F(FilterBarDaemonTest, ATapShowsOnlyThatStatesTorrentsOnTheList) {
  qvtest::DaemonFixture d;
  d.addTinyTorrents(2, "paused", /*paused=*/true);
  d.addCompleteTorrent("seeded", {{"", 64 * 1024}});
  fstest::setServer(d.host(), d.port());
  fnd::Defaults::standard().setString("FirstRun", "3");
  ASSERT_TRUE(connectClient());

  auto bar = std::make_shared<QVFilterBarController>(QVFilterBarController::kNibPad);
  auto list = std::make_shared<QVTorrentListController>(QVTorrentListController::kNibNamePad);
  rootView().addSubview(list->view());
  rootView().insertSubviewBelow(bar->view(), list->view().get());
  list->view()->setTransform(ui::AffineTransform::translation(200, 0));
  bar->setTorrentListController(list);
  h().runFor(2.1);  // the list's first poll shows the client's list
  // The overlay's window of the connection's result takes the touches until it has faded out.
  ASSERT_TRUE(h().runUntil([] { return ui::Application::shared().windows().size() == 1; }, 10));
  ui::TableView& rows = *list->tableView();

  // The rows the list shows (a hidden row has height 0).
  auto shownRows = [&] {
    rootView().window()->layoutIfNeeded();
    size_t n = 0;
    for (auto& p : rows.indexPathsForVisibleRows()) n += rows.rectForRowAtIndexPath(p).height() > 0;
    return n;
  };
  ASSERT_EQ(shownRows(), 3u);
  EXPECT_TRUE(h().isShowingText("seeded"));

  // A tap on the bar's row (the list's own rows may show the same status words).
  auto tapRow = [&](int row) {
    ui::TableView& t = *bar->tableView();
    gfx::Rect r = t.convertRectTo(t.rectForRowAtIndexPath(ui::IndexPath(0, row)), nullptr);
    h().tapAt(gfx::Point(r.origin.x + 60, r.midY()));
    h().drain();
  };

  struct Step {
    const char* tap;
    int row;
    int selected;
    size_t rows;
    bool seededShown, pausedShown;
  };
  const Step steps[] = {
      {"Seeding", 2, 5, 1, true, false},
      {"Paused", 4, 2, 2, false, true},
      {"Paused", 4, 1, 3, true, true},  // the second tap returns to All
      {"Downloading", 1, 3, 0, false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.tap);
    tapRow(s.row);
    EXPECT_EQ(bar->selectedid(), s.selected);
    EXPECT_EQ(list->filterID(), s.selected);
    EXPECT_EQ(shownRows(), s.rows);
    EXPECT_EQ(h().isShowingText("seeded"), s.seededShown);
    EXPECT_EQ(h().isShowingText("paused-0000"), s.pausedShown);
  }
}

}  // namespace
