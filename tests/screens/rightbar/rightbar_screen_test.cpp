// The right command bar and the settings panel on the headless screen (virtual clock), without a
// daemon: rows and icons, the start-up timers, the two-step removal, the panel's showing and closing,
// and what the commands report while the client is not connected.
#include <cstring>
#include <functional>

#include "QVTorrentListController.h"
#include "core_test_access.h"
#include "fnd/notifications.h"
#include "rightbar_env.h"

using namespace rbtest;

namespace {

// Nothing listens on this port: connection attempts fail at once.
void setDeadServer() { setServer("127.0.0.1", 1, "", "", 2); }

std::vector<std::pair<int, int32_t>> commandRows(const std::vector<int32_t>& ids) {
  std::vector<std::pair<int, int32_t>> out;
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] != 0) out.emplace_back(static_cast<int>(i), ids[i]);
  return out;
}

}  // namespace

TEST_F(RightBarTest, RowTablesByDevice) {
  struct Case {
    backend::DeviceKind device;
    size_t rows;
    int first;
    int middle;
  };
  for (const Case& c : {Case{backend::DeviceKind::Pad, 32, 13, 15}, Case{backend::DeviceKind::Phone, 23, 9, 11}}) {
    SCOPED_TRACE(c.rows);
    backend::Headless::Config config;
    config.device = c.device;
    restart(config);
    EXPECT_EQ(bar().rightBarID().size(), c.rows);
    std::vector<std::pair<int, int32_t>> expected = {
        {c.first, 22}, {c.first + 1, 23}, {c.first + 2, 24}, {c.first + 3, 27}, {c.first + 4, 21}};
    EXPECT_EQ(commandRows(bar().rightBarID()), expected);
    EXPECT_EQ(bar().tableView()->numberOfRowsInSection(0), static_cast<int>(c.rows));
    EXPECT_FLOAT_EQ(bar().view()->alpha(), 0.5f);
    EXPECT_TRUE(h().logContains("Right Bar is loaded.\n"));

    // At 1 s the stop icon stands in the middle of the bar.
    h().runFor(1.5);
    auto* table = bar().tableView();
    ui::Rect stop = table->rectForRowAtIndexPath(ui::IndexPath(0, c.middle));
    double visibleMiddle = table->contentOffset().y + table->bounds().size.height / 2;
    EXPECT_NEAR(stop.origin.y + stop.size.height / 2, visibleMiddle, 1.0);
    // Icons show on the command rows only.
    for (auto* cell : table->visibleCells()) {
      auto* rb = dynamic_cast<QVRightBarCell*>(cell);
      ASSERT_NE(rb, nullptr);
      EXPECT_EQ(rb->getRightBarID(), bar().rightBarID()[rb->getRightBarRow()]);
    }
    EXPECT_NE(find("image:ios7_refresh.png"), nullptr);
    EXPECT_NE(find("image:ios7_delete.png"), nullptr);
  }
}

TEST_F(RightBarTest, FirstRunOpensSettingsAtOneSecondAndStartsClientAtThree) {
  // A fresh install: no SavedVersion.
  h().runFor(0.9);
  EXPECT_EQ(bar().settingsViewController(), nullptr);
  EXPECT_FALSE(fnd::Defaults::standard().stringForKey("FirstRun"));
  h().runFor(0.2);  // 1.1 s
  ASSERT_NE(bar().settingsViewController(), nullptr);
  EXPECT_TRUE(bar().settingsViewController()->bShown());
  EXPECT_TRUE(h().logContains("Settings view is loaded.\n"));
  EXPECT_EQ(fnd::Defaults::standard().stringForKey("FirstRun"), std::optional<std::string>("2"));
  // The panel's loading stored the defaults; SavedVersion follows the stored version.
  EXPECT_EQ(storedValue("Version"), std::optional<std::string>("1.0"));
  // The check ran before the panel stored the version: SavedVersion stays absent until a close.
  EXPECT_FALSE(fnd::Defaults::standard().objectForKey("SavedVersion"));
  EXPECT_EQ(storedValue("IP Address"), std::optional<std::string>("127.0.0.1"));
  EXPECT_EQ(QVTransTestAccess::engine(), nullptr);

  // The panel slides down to its shown frame (22 points below the top on 7.0).
  h().runFor(0.6);
  ui::View* panel = bar().settingsViewController()->view().get();
  EXPECT_EQ(panel->superview(), &rootView());
  EXPECT_EQ(panel->presentationFrame(), ui::Rect(0, 22, 1024, 768 - 22));
  EXPECT_EQ(rootView().subviews().back().get(), panel);

  setDeadServer();
  h().runFor(1.1);  // 2.8 s
  EXPECT_EQ(QVTransTestAccess::engine(), nullptr);
  h().runFor(0.3);  // 3.1 s
  EXPECT_NE(QVTransTestAccess::engine(), nullptr);
  EXPECT_TRUE(h().logContains("updateFirstTime"));
  EXPECT_TRUE(h().logContains("try to connect********\n"));
}

TEST_F(RightBarTest, StartupCheckByStoredVersion) {
  struct Case {
    const char* name;
    std::optional<std::string> saved;
    std::optional<std::string> version;  // stored "Version" value; none: no entry
    bool opens;
  };
  const Case cases[] = {
      {"equal", "1.0", "1.0", false},
      {"different", "0.9", "1.0", true},
      {"no saved version", std::nullopt, "1.0", true},
      {"no version value", "1.0", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart(backend::Headless::Config{}, false);
    if (c.saved) fnd::Defaults::standard().setString("SavedVersion", *c.saved);
    if (c.version) setSetting("Version", *c.version);
    fnd::Defaults::standard().setString("FirstRun", "3");
    launch();
    bar().scrollRightBarAtStartup();
    EXPECT_EQ(bar().settingsViewController() != nullptr, c.opens);
    EXPECT_EQ(fnd::Defaults::standard().stringForKey("FirstRun"), std::optional<std::string>(c.opens ? "2" : "3"));
    // Only a close of the panel records the version as seen.
    EXPECT_EQ(fnd::Defaults::standard().stringForKey("SavedVersion"), c.saved);
  }
}

// A first start whose panel is never closed is a first start again: the panel opens at every start
// until it has been closed once, and the list's "FirstRun" stays "2" until then.
TEST_F(RightBarTest, PanelOpensAtEveryStartUntilItHasBeenClosedOnce) {
  setDeadServer();
  // Each start has its own store object: look it up afresh.
  const auto defaults = []() -> fnd::Defaults& { return fnd::Defaults::standard(); };
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("start " + std::to_string(run));
    if (run > 1) restartOnSameSettings();
    h().runFor(1.6);
    ASSERT_NE(bar().settingsViewController(), nullptr);
    EXPECT_TRUE(showing("Server Preferences"));
    EXPECT_EQ(defaults().stringForKey("FirstRun"), std::optional<std::string>("2"));
    EXPECT_EQ(storedValue("Version"), std::optional<std::string>("1.0"));
    EXPECT_FALSE(defaults().objectForKey("SavedVersion"));
    EXPECT_FALSE(fnd::Defaults(defaultsFile()).objectForKey("SavedVersion"));
  }
  closeSettings();
  EXPECT_EQ(defaults().stringForKey("FirstRun"), std::optional<std::string>("3"));
  EXPECT_EQ(defaults().stringForKey("SavedVersion"), std::optional<std::string>("1.0"));

  restartOnSameSettings();
  h().runFor(1.6);
  EXPECT_EQ(bar().settingsViewController(), nullptr);
  EXPECT_EQ(defaults().stringForKey("FirstRun"), std::optional<std::string>("3"));
}

TEST_F(RightBarTest, PanelClosesAfterSixTenthsAndRecordsFirstRunDone) {
  setDeadServer();
  h().runFor(1.6);  // the start-up check opened the panel, which has slid in
  auto panel = bar().settingsViewController();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(showing("Server Preferences"));

  // The settings command while the panel shows (the panel covers the bar) does nothing.
  bar().doSettings();
  EXPECT_TRUE(h().logContains("Settings View is shown now."));
  EXPECT_EQ(bar().settingsViewController(), panel);

  ASSERT_TRUE(tap("id:settings.close")) << h().lastError();
  h().runFor(0.5);
  EXPECT_EQ(panel->view()->presentationFrame(), QVSettingsViewController::startFrame());
  EXPECT_NE(panel->view()->superview(), nullptr);
  EXPECT_TRUE(panel->bShown());
  // Still closing: the settings command does nothing.
  bar().doSettings();
  EXPECT_EQ(bar().settingsViewController(), panel);
  h().runFor(0.15);  // 0.65 s after the tap
  EXPECT_EQ(panel->view()->superview(), nullptr);
  EXPECT_FALSE(panel->bShown());
  EXPECT_EQ(fnd::Defaults::standard().stringForKey("FirstRun"), std::optional<std::string>("3"));
  EXPECT_EQ(fnd::Defaults::standard().stringForKey("SavedVersion"), std::optional<std::string>("1.0"));
  // Written through to the file.
  fnd::Defaults fromFile(defaultsFile());
  EXPECT_EQ(fromFile.stringForKey("FirstRun"), std::optional<std::string>("3"));

  // A second finishClose (two taps within 0.6 s) removes nothing more and writes the same flags.
  panel->finishClose();
  EXPECT_EQ(fnd::Defaults::standard().stringForKey("FirstRun"), std::optional<std::string>("3"));

  // The next showing makes a new panel.
  ASSERT_TRUE(tapCommand(QVRightBarSettings));
  EXPECT_NE(bar().settingsViewController(), panel);
  EXPECT_TRUE(bar().settingsViewController()->bShown());
}

TEST_F(RightBarTest, ClosingWithoutVersionLeavesSavedVersionAbsent) {
  // A bundle whose "Version" has no default: the entry has no value.
  qvtest::TempDir res("qv-rb-res");
  std::filesystem::create_directories(res.path() / "QVSettingsData");
  std::ofstream(res.path() / "QVSettingsData" / "Root.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>PreferenceSpecifiers</key><array>"
         "<dict><key>Title</key><string>Version</string><key>ValueType</key><string>StaticLabel</string></dict>"
         "</array></dict></plist>";
  fnd::setResourceDir(res.path());
  fnd::Defaults::standard().setString("SavedVersion", "1.0");
  auto* panel = openSettings();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(fnd::Defaults::standard().dictionaryForKey("Version"));
  EXPECT_FALSE(storedValue("Version"));
  closeSettings();
  EXPECT_FALSE(fnd::Defaults::standard().objectForKey("SavedVersion"));
  EXPECT_EQ(fnd::Defaults::standard().stringForKey("FirstRun"), std::optional<std::string>("3"));
}

TEST_F(RightBarTest, ShownFrameBySystemVersion) {
  struct Case {
    backend::DeviceKind device;
    const char* version;
    ui::Rect start;
    ui::Rect shown;
  };
  const Case cases[] = {
      {backend::DeviceKind::Pad, "7.0.4", ui::Rect(200, -500, 566, 430), ui::Rect(0, 22, 1024, 746)},
      {backend::DeviceKind::Pad, "6.1", ui::Rect(200, -500, 566, 430), ui::Rect(0, 0, 1024, 768)},
      {backend::DeviceKind::Phone, "7.1", ui::Rect(0, -500, 320, 430), ui::Rect(0, 22, 320, 546)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    backend::Headless::Config config;
    config.device = c.device;
    config.systemVersion = c.version;
    restart(config);
    EXPECT_EQ(QVSettingsViewController::startFrame(), c.start);
    bar().doSettings();
    ui::View* v = bar().settingsViewController()->view().get();
    EXPECT_EQ(v->presentationFrame(), c.start);
    h().runFor(0.25);
    EXPECT_GT(v->presentationFrame().origin.y, c.start.origin.y);  // on its way down
    h().runFor(0.3);
    EXPECT_EQ(v->presentationFrame(), c.shown);
  }
}

TEST_F(RightBarTest, RemovalWithoutSelectionAndBlankRowsDoNothing) {
  setDeadServer();
  fnd::Defaults::standard().setString("SavedVersion", "1.0");
  setSetting("Version", "1.0");
  h().runFor(3.5);
  waitUntilQuiet();  // the failed attempt's overlay is gone
  hud().clear();

  // A blank row: nothing.
  auto* table = bar().tableView();
  table->scrollToRowAtIndexPath(ui::IndexPath(0, 12), ui::TableViewScrollPosition::Middle, false);
  table->layoutIfNeeded();
  auto* blank = table->cellForRowAtIndexPath(ui::IndexPath(0, 12));
  ASSERT_NE(blank, nullptr);
  ui::Rect r = blank->convertRectTo(blank->bounds(), nullptr);
  h().tapAt(gfx::Point(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2));
  EXPECT_TRUE(hud().calls().empty());
  EXPECT_EQ(bar().settingsViewController(), nullptr);

  // Nothing selected (nothing can be, while not connected): the first tap arms nothing and says why.
  ASSERT_TRUE(tapCommand(QVRightBarDelete));
  EXPECT_TRUE(h().logContains("rightbar doDelete"));
  EXPECT_EQ(bar().rightBarID()[16], QVRightBarDelete);
  EXPECT_EQ(bar().armedTorrent(), std::nullopt);
  EXPECT_EQ(cellWithID(QVRightBarDeleteConfirm), nullptr);
  EXPECT_EQ(hud().trace(), (std::vector<std::string>{"show:(null)", "dismissWithError:No torrent selected"}));
  h().drain();
  EXPECT_TRUE(showing("No torrent selected"));
  h().runFor(2.5);
  EXPECT_FALSE(OVProgressHUD::isVisible());
  EXPECT_FALSE(showing("No torrent selected"));
}

// A connected client holding torrents 11, 12 and 13, without a daemon behind it (nothing here
// sends a request).
class ArmedRemovalTest : public RightBarTest {
 protected:
  void SetUp() override {
    RightBarTest::SetUp();
    fnd::Defaults::standard().setString("SavedVersion", "1.0");  // no settings panel over the bar
    setSetting("Version", "1.0");
    auto e = _QVTrans::create();
    e->setConnected(true);
    QVTransTestAccess::setEngine(e);
    useTorrents({11, 12, 13});
    h().runFor(1.5);  // the start-up scroll has ended
    hud().clear();
  }

 public:
  void useTorrents(const std::vector<int64_t>& ids) {
    std::vector<QVTorrentSummary> list;
    for (int64_t id : ids) {
      fnd::json::Object t;
      t["id"] = id;
      t["name"] = "t" + std::to_string(id);
      list.push_back(QVTorrentSummary::fromObject(t));
    }
    QVEngineTestAccess::setTorrentList(*QVTransTestAccess::engine(),
                                       std::make_shared<const std::vector<QVTorrentSummary>>(std::move(list)));
  }
  // The list screen's reload, as the bar hears of it.
  static void listReloaded() { fnd::NotificationCenter::defaultCenter().post(kQVTorrentListDidReloadNotification); }
  bool confirmShown() { return cellWithID(QVRightBarDeleteConfirm) != nullptr && find("image:ios7_confirmdelete.png"); }
  bool removeShown() {
    return cellWithID(QVRightBarDelete) != nullptr && find("image:ios7_delete.png") && bar().rightBarID()[16] == QVRightBarDelete;
  }
};

TEST_F(ArmedRemovalTest, TheConfirmationBelongsToTheTorrentSelectedAtTheFirstTap) {
  struct Case {
    const char* name;
    std::function<void(ArmedRemovalTest&)> then;
    bool disarms;
  };
  const Case cases[] = {
      {"another torrent selected", [](ArmedRemovalTest&) { QVTrans::selectTorrent(13); }, true},
      {"selection cleared", [](ArmedRemovalTest&) { QVTrans::selectTorrent(-1); }, true},
      {"a reload without it",
       [](ArmedRemovalTest& t) {
         t.useTorrents({11, 13});
         listReloaded();
       },
       true},
      {"the same torrent selected again", [](ArmedRemovalTest&) { QVTrans::selectTorrent(12); }, false},
      {"a reload that keeps it",
       [](ArmedRemovalTest& t) {
         t.useTorrents({13, 12});
         listReloaded();
       },
       false},
      {"a reload before its list is read", [](ArmedRemovalTest&) { listReloaded(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useTorrents({11, 12, 13});
    QVTrans::selectTorrent(12);
    ASSERT_TRUE(tapCommand(QVRightBarDelete));
    EXPECT_EQ(bar().armedTorrent(), std::optional<int64_t>(12));
    EXPECT_EQ(bar().rightBarID()[16], QVRightBarDeleteConfirm);
    ASSERT_TRUE(confirmShown());

    c.then(*this);
    settle();
    if (c.disarms) {
      EXPECT_EQ(bar().armedTorrent(), std::nullopt);
      EXPECT_TRUE(removeShown());  // the icon turned back at once
      EXPECT_FALSE(find("image:ios7_confirmdelete.png"));
    } else {
      EXPECT_EQ(bar().armedTorrent(), std::optional<int64_t>(12));
      EXPECT_TRUE(confirmShown());
    }
    EXPECT_TRUE(hud().calls().empty());  // nothing was sent, nothing shown
    // Back to the remove icon for the next case.
    QVTrans::selectTorrent(-1);
    settle();
    ASSERT_TRUE(removeShown());
  }
}

TEST_F(RightBarTest, StartAndStopWhileNotConnectedReportFailure) {
  fnd::Defaults::standard().setString("SavedVersion", "1.0");
  setSetting("Version", "1.0");
  setDeadServer();
  h().runFor(3.5);  // past the client's first attempt
  waitUntilQuiet();
  struct Case {
    int32_t command;
    const char* status;
    const char* result;
  };
  for (const Case& c : {Case{QVRightBarStart, "showWithStatus:Starting...", "dismissWithError:Start failed!\nError: Not connected"},
                        Case{QVRightBarStop, "showWithStatus:Stopping...", "dismissWithError:Stop failed!\nError: Not connected"}}) {
    SCOPED_TRACE(c.status);
    hud().clear();
    const double before = fnd::clock()->now();
    ASSERT_TRUE(tapCommand(c.command));
    // One second's wait on the main thread, then the refresh (a connection attempt), then the result.
    EXPECT_GE(fnd::clock()->now() - before, 1.0);
    auto trace = hud().trace();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace.front(), c.status);
    // The connection attempt that the refresh set off reports first; the command's own result
    // is the last one.
    EXPECT_TRUE(fnd::waitForThreads(20));
    h().drain();
    EXPECT_EQ(hud().lastResult(), c.result) << ::testing::PrintToString(hud().trace());
    trace = hud().trace();
    auto connecting = std::find(trace.begin(), trace.end(), "showWithStatus:Connecting to daemon\nhttp://127.0.0.1:1");
    ASSERT_NE(connecting, trace.end());
    EXPECT_NE(std::find(connecting, trace.end(), "dismissWithError:Failed to connecting daemon!\nhttp://127.0.0.1:1\nError: Timeout"),
              trace.end());
    EXPECT_TRUE(showing(strchr(c.result, ':') + 1));
    waitUntilQuiet();
  }
}
