// The whole screen (the real application delegate, headless on the virtual clock) against a real
// transmission-daemon: the list and the command bar together.
#include <algorithm>

#include "QVMainViewController.h"
#include "QVTorrentDetailController.h"
#include "QVRightBarController.h"
#include "QVTorrentListController.h"
#include "app_env.h"
#include "core_test_access.h"
#include "daemon_fixture.h"
#include "fnd/format.h"
#include "settings_entries.h"
#include "ui/render.h"
#include "ui/table_view.h"

using namespace apptest;

namespace {

class CommandsDaemonTest : public AppTest {
 protected:
  void launchAgainst(qvtest::DaemonFixture& d) {
    launch(backend::DeviceKind::Pad, "7.0", {}, [&] { qvtest::setServerEntries(fnd::Defaults::standard(), d.host(), d.port()); });
    ASSERT_TRUE(launched());
    h().runFor(3.1);  // the bar's first connection attempt
    ASSERT_TRUE(fnd::waitForThreads(30));
    ASSERT_TRUE(QVTrans::isConnected());
    h().runFor(2.1);  // the list's poll shows the first list
    ASSERT_TRUE(h().runUntil([] { return !OVProgressHUD::isVisible(); }, 10));
    h().runFor(0.5);
  }
  QVTorrentListController& list() { return *app().torrentListController(); }
  QVRightBarController& bar() { return *app().mainViewController()->rightBarViewController(); }

  void tapCenter(ui::View& v) {
    ui::displayNow();
    gfx::Rect r = v.convertRectTo(v.bounds(), nullptr);
    h().tapAt(gfx::Point(r.minX() + std::min(20.0, r.width() / 2), r.midY()));
  }
  // Taps the list row that shows `name`.
  bool tapTorrent(const std::string& name) {
    ui::displayNow();
    for (ui::TableViewCell* c : list().tableView()->visibleCells())
      if (auto* tc = dynamic_cast<QVTorrentListCell*>(c); tc && tc->labelTorrnetName()->text() == name) {
        tapCenter(*tc->labelTorrnetName());
        return true;
      }
    return false;
  }
  // Taps the bar's row that holds a command id.
  bool tapCommand(int32_t id) {
    const auto& ids = bar().rightBarID();
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return false;
    ui::IndexPath path(0, static_cast<int>(it - ids.begin()));
    bar().tableView()->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
    ui::displayNow();
    ui::TableViewCell* cell = bar().tableView()->cellForRowAtIndexPath(path);
    if (!cell) return false;
    tapCenter(*cell);
    return true;
  }
  // The visible row of `name`; none when it is not on screen.
  QVTorrentListCell* rowOf(const std::string& name) {
    ui::displayNow();
    for (ui::TableViewCell* c : list().tableView()->visibleCells())
      if (auto* tc = dynamic_cast<QVTorrentListCell*>(c); tc && tc->labelTorrnetName()->text() == name) return tc;
    return nullptr;
  }
  // The names of the visible rows whose status icon shakes.
  std::vector<std::string> shakingRows() {
    ui::displayNow();
    std::vector<std::string> out;
    for (ui::TableViewCell* c : list().tableView()->visibleCells())
      if (auto* tc = dynamic_cast<QVTorrentListCell*>(c); tc && tc->imageStatus()->layer().animationForKey("shakeAnimation"))
        out.push_back(tc->labelTorrnetName()->text());
    return out;
  }
  bool listShows(const std::string& name) {
    ui::displayNow();
    for (ui::TableViewCell* c : list().tableView()->visibleCells())
      if (auto* tc = dynamic_cast<QVTorrentListCell*>(c); tc && tc->labelTorrnetName()->text() == name) return true;
    return false;
  }
};

}  // namespace

// Armed for A, then A disappears from the daemon (another client removed it) and a list update
// brings that to the screen: the confirmation is gone with it, nothing else is removed, and the
// remove icon cannot be armed for the vanished selection.
TEST_F(CommandsDaemonTest, AReloadWithoutTheArmedTorrentDisarms) {
  qvtest::DaemonFixture d;
  auto a = d.addCompleteTorrent("armed-a", {{"", 40000}}, /*paused=*/true);
  d.addCompleteTorrent("other-b", {{"", 50000}}, /*paused=*/true);
  launchAgainst(d);
  ASSERT_TRUE(tapTorrent("armed-a"));
  ASSERT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(a.id));
  ASSERT_TRUE(tapCommand(QVRightBarDelete));
  ASSERT_EQ(bar().armedTorrent(), std::optional<int64_t>(a.id));

  ASSERT_TRUE(d.call("torrent-remove", {{"ids", boost::json::array{a.id}}}).ok());
  // A list update on a thread of the client's (as after a removal or a connection), then the poll.
  QVTransTestAccess::engine()->updateAllTorrents();
  h().runFor(2.1);
  EXPECT_FALSE(listShows("armed-a"));
  EXPECT_TRUE(listShows("other-b"));
  EXPECT_EQ(bar().armedTorrent(), std::nullopt);
  EXPECT_EQ(bar().rightBarID()[16], QVRightBarDelete);
  EXPECT_EQ(h().findView("image:ios7_confirmdelete.png"), nullptr);

  ASSERT_TRUE(tapCommand(QVRightBarDelete));
  EXPECT_EQ(bar().armedTorrent(), std::nullopt);
  h().drain();
  EXPECT_TRUE(h().isShowingText("No torrent selected"));
  ASSERT_TRUE(fnd::waitForThreads(20));
  ASSERT_EQ(d.listTorrents().size(), 1u);
  EXPECT_EQ(d.listTorrents()[0].name, "other-b");
}

// The daemon restarts and lists the same torrents under other ids: after the next list update the
// selected torrent keeps its row's shake, the detail panel and its armed removal, under its new id.
// When another client removes it, the next update clears the selection: the shake stops, the
// removal disarms and the panel closes at the reload.
TEST_F(CommandsDaemonTest, TheSelectionFollowsItsTorrentThroughListUpdates) {
  qvtest::DaemonFixture d;
  std::vector<qvtest::AddedTorrent> made;
  for (int i = 0; i < 3; ++i)
    made.push_back(d.addCompleteTorrent(fnd::format("torrent-%05d", i), {{"", 20000u + 1000u * i}}, /*paused=*/true));
  launchAgainst(d);
  ASSERT_TRUE(tapTorrent("torrent-00000"));
  ASSERT_TRUE(fnd::waitForThreads(20));
  ASSERT_TRUE(tapCommand(QVRightBarDelete));
  ASSERT_EQ(bar().armedTorrent(), std::optional<int64_t>(made[0].id));
  auto* panel = list().torrentInfoViewController().get();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->curPos(), kQVDetailPosClosed);

  d.restartRenumbered();
  int64_t moved = -1;
  for (const auto& t : d.listTorrents())
    if (t.name == "torrent-00000") moved = t.id;
  ASSERT_NE(moved, made[0].id);
  // A list update on a thread of the client's (as after a removal or a connection), then the poll.
  QVTransTestAccess::engine()->updateAllTorrents();
  h().runFor(2.1);
  EXPECT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(moved));
  EXPECT_EQ(bar().armedTorrent(), std::optional<int64_t>(moved));
  EXPECT_EQ(bar().rightBarID()[16], QVRightBarDeleteConfirm);
  EXPECT_EQ(shakingRows(), std::vector<std::string>{"torrent-00000"});
  EXPECT_NE(panel->curPos(), kQVDetailPosClosed);

  ASSERT_TRUE(d.call("torrent-remove", {{"ids", boost::json::array{made[0].hashString}}}).ok());
  QVTransTestAccess::engine()->updateAllTorrents();
  h().runFor(2.1);
  EXPECT_FALSE(rowOf("torrent-00000"));
  EXPECT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(-1));
  EXPECT_EQ(bar().armedTorrent(), std::nullopt);
  EXPECT_EQ(bar().rightBarID()[16], QVRightBarDelete);
  EXPECT_TRUE(shakingRows().empty());
  EXPECT_EQ(panel->curPos(), kQVDetailPosClosed);
  EXPECT_EQ(d.listTorrents().size(), 2u);
}
