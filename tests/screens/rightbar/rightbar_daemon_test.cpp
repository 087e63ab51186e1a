// The right bar's commands against a real transmission-daemon: refresh, start and stop change the
// daemon's state with the overlay's texts in order; the two-step removal removes the torrent and its
// data; a request the daemon does not answer ends with an error result; a password the keychain
// refused still opens a daemon that requires it; the commands act only on the torrent chosen.
#include <algorithm>
#include <filesystem>

#include "daemon_fixture.h"
#include "rightbar_env.h"

using namespace rbtest;

namespace {

class RightBarDaemonTest : public RightBarTest {
 protected:
  void SetUp() override {}

  // Connected to the daemon, with the overlay's record of the connection cleared.
  void launchConnected(qvtest::DaemonFixture& d, int timeout = 10) {
    RightBarTest::launchConnected(d.host(), d.port(), d.authRequired() ? d.user() : "",
                                  d.authRequired() ? d.password() : "", timeout);
    hud().clear();
  }

};

}  // namespace

TEST_F(RightBarDaemonTest, StopStartAndRefreshChangeTheDaemon) {
  qvtest::DaemonFixture d;
  auto t = d.addCompleteTorrent("movie", {{"", 300000}});
  ASSERT_TRUE(d.waitForStatus(t.id, qvtest::kStatusSeeding));
  launchConnected(d);

  // Stop.
  QVTrans::selectTorrent(t.id);
  ASSERT_TRUE(tapCommand(QVRightBarStop));
  // The daemon stops the torrent on its own time (the bar's one-second wait passes on the virtual clock).
  EXPECT_TRUE(d.waitForStatus(t.id, qvtest::kStatusStopped, 10));
  EXPECT_EQ(hud().trace(), (std::vector<std::string>{"showWithStatus:Stopping...", "showWithStatus:Updating...",
                                                     "dismissWithSuccess:Updated!", "dismissWithSuccess:Stopped!"}));
  EXPECT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(-1));  // the refresh clears it
  h().drain();
  EXPECT_TRUE(showing("Stopped!"));
  waitUntilQuiet();

  // Start.
  hud().clear();
  QVTrans::selectTorrent(t.id);
  ASSERT_TRUE(tapCommand(QVRightBarStart));
  EXPECT_TRUE(d.waitForTorrent(t.id, [](const qvtest::TorrentState& s) { return s.status != qvtest::kStatusStopped; }, 10));
  EXPECT_EQ(hud().trace(), (std::vector<std::string>{"showWithStatus:Starting...", "showWithStatus:Updating...",
                                                     "dismissWithSuccess:Updated!", "dismissWithSuccess:Started!"}));
  waitUntilQuiet();

  // Refresh alone: the list follows the daemon.
  hud().clear();
  d.call("torrent-stop", {{"ids", boost::json::array{t.id}}});
  ASSERT_TRUE(d.waitForStatus(t.id, qvtest::kStatusStopped));
  ASSERT_TRUE(tapCommand(QVRightBarRefresh));
  EXPECT_EQ(hud().trace(), (std::vector<std::string>{"showWithStatus:Updating...", "dismissWithSuccess:Updated!"}));
  auto list = QVTrans::getTorrentList();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().status, qvtest::kStatusStopped);
  EXPECT_TRUE(QVTrans::isNewData());
}

TEST_F(RightBarDaemonTest, TwoStepRemovalDeletesTheTorrentAndItsData) {
  qvtest::DaemonFixture d;
  auto keep = d.addCompleteTorrent("keep", {{"", 100000}});
  auto gone = d.addCompleteTorrent("gone", {{"a.bin", 150000}, {"b.bin", 50000}});
  ASSERT_TRUE(std::filesystem::exists(d.downloadDir() / "gone" / "a.bin"));
  launchConnected(d);
  QVTrans::selectTorrent(gone.id);

  ASSERT_TRUE(tapCommand(QVRightBarDelete));
  EXPECT_TRUE(hud().calls().empty());  // no request yet
  EXPECT_EQ(d.listTorrents().size(), 2u);

  ASSERT_TRUE(tapCommand(QVRightBarDeleteConfirm));
  EXPECT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(-1));
  ASSERT_TRUE(fnd::waitForThreads(30));
  h().drain();
  auto left = d.listTorrents();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, keep.id);
  EXPECT_FALSE(std::filesystem::exists(d.downloadDir() / "gone"));
  EXPECT_TRUE(std::filesystem::exists(d.downloadDir() / "keep"));
  auto trace = hud().trace();
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace[0], "showWithStatus:Deleting...");
  EXPECT_EQ(trace[1], "showWithStatus:Deleting torrent...");
  EXPECT_EQ(hud().lastResult(), "dismissWithSuccess:Deleted!!");
  EXPECT_EQ(bar().rightBarID()[16], QVRightBarDelete);
  // The client's list followed the removal.
  EXPECT_EQ(QVTrans::getTorrentList()->size(), 1u);
}

TEST_F(RightBarDaemonTest, UnansweredStopEndsWithAnError) {
  qvtest::DaemonFixture d;
  auto t = d.addCompleteTorrent("movie", {{"", 100000}});
  launchConnected(d, 1);
  QVTrans::selectTorrent(t.id);
  d.freeze();
  ASSERT_TRUE(tapCommand(QVRightBarStop));
  d.thaw();
  EXPECT_EQ(hud().lastResult(), "dismissWithError:Stop failed!\nError: No answer from daemon");
  EXPECT_EQ(hud().trace().front(), "showWithStatus:Stopping...");
}

// Without a keychain that takes it, a password typed into the settings panel is still the one the
// next connection attempt sends: a daemon that requires it accepts the client, the overlay said it
// was not saved, and no file in the settings folder holds it.
TEST_F(RightBarDaemonTest, PasswordTheKeychainRefusedStillOpensTheDaemon) {
  qvtest::DaemonFixture d(qvtest::DaemonOptions::authenticated("admin", "typed but 'unsaved' 9"));
  start(backend::Headless::Config{}, false);
  keychain_->setUnavailable(true);
  setServer(d.host(), d.port(), d.user(), "", 10);
  // No password entry yet: the panel's loading makes it (the masked field) from the bundle.
  fnd::Defaults::standard().removeObject("Password");
  fnd::Defaults::standard().setString("SavedVersion", "1.0");
  setSetting("Version", "1.0");
  launch();
  h().runFor(3.1);  // the bar's first attempt, without a password
  ASSERT_TRUE(fnd::waitForThreads(30));
  h().drain();
  EXPECT_FALSE(QVTrans::isConnected());
  EXPECT_NE(hud().lastResult().find("Error: Unauthorized User"), std::string::npos) << hud().lastResult();
  waitUntilQuiet();
  hud().clear();

  ASSERT_NE(openSettings(), nullptr);
  typeInto("Password", d.password());
  closeSettings();
  EXPECT_EQ(hud().lastResult(), "dismissWithError:Password not saved\nNo keychain available");

  hud().clear();
  ASSERT_TRUE(tapCommand(QVRightBarRefresh));  // starts a new attempt with the edited settings
  ASSERT_TRUE(fnd::waitForThreads(30));
  h().drain();
  EXPECT_TRUE(QVTrans::isConnected()) << ::testing::PrintToString(hud().trace());
  EXPECT_EQ(hud().lastResult(), "dismissWithSuccess:Daemon is connected!");
  for (const auto& f : std::filesystem::recursive_directory_iterator(configDir())) {
    if (f.is_regular_file()) {
      EXPECT_EQ(fileText(f.path()).find(d.password()), std::string::npos) << f.path();
    }
  }
}

// Select A, arm the removal, select B: the confirmation is gone, and a tap where it stood only arms
// the removal of B; nothing is removed until B's own confirmation. The refresh disarms as well.
TEST_F(RightBarDaemonTest, ArmedRemovalFollowsTheSelection) {
  qvtest::DaemonFixture d;
  auto a = d.addCompleteTorrent("torrent-a", {{"", 60000}}, /*paused=*/true);
  auto b = d.addCompleteTorrent("torrent-b", {{"", 70000}}, /*paused=*/true);
  launchConnected(d);

  QVTrans::selectTorrent(a.id);
  ASSERT_TRUE(tapCommand(QVRightBarDelete));
  ASSERT_EQ(bar().armedTorrent(), std::optional<int64_t>(a.id));
  QVTrans::selectTorrent(b.id);
  settle();
  EXPECT_EQ(bar().armedTorrent(), std::nullopt);
  EXPECT_EQ(cellWithID(QVRightBarDeleteConfirm), nullptr);
  EXPECT_EQ(bar().rightBarID()[16], QVRightBarDelete);

  // The second tap lands on the remove icon again: it arms B, sends nothing.
  ASSERT_TRUE(tapCommand(QVRightBarDelete));
  EXPECT_EQ(bar().armedTorrent(), std::optional<int64_t>(b.id));
  EXPECT_TRUE(hud().calls().empty());
  ASSERT_TRUE(fnd::waitForThreads(20));
  EXPECT_EQ(d.listTorrents().size(), 2u);

  // The refresh disarms (and clears the selection); nothing is removed.
  ASSERT_TRUE(tapCommand(QVRightBarRefresh));
  EXPECT_EQ(bar().armedTorrent(), std::nullopt);
  EXPECT_EQ(bar().rightBarID()[16], QVRightBarDelete);
  waitUntilQuiet();
  EXPECT_EQ(d.listTorrents().size(), 2u);
  hud().clear();

  // Armed for B and confirmed: B goes, and nothing else.
  QVTrans::selectTorrent(b.id);
  ASSERT_TRUE(tapCommand(QVRightBarDelete));
  ASSERT_TRUE(tapCommand(QVRightBarDeleteConfirm));
  ASSERT_TRUE(fnd::waitForThreads(30));
  h().drain();
  auto left = d.listTorrents();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, a.id);
  EXPECT_EQ(hud().lastResult(), "dismissWithSuccess:Deleted!!");
  EXPECT_EQ(bar().armedTorrent(), std::nullopt);
}

// Connected, nothing selected (the refresh has just cleared the selection): start, stop and the
// remove icon say so, and the daemon's torrents stay as they were.
TEST_F(RightBarDaemonTest, CommandsWithoutSelectionLeaveTheDaemonAlone) {
  qvtest::DaemonFixture d;
  auto t = d.addCompleteTorrent("stopped", {{"", 50000}}, /*paused=*/true);
  launchConnected(d);
  QVTrans::selectTorrent(t.id);
  ASSERT_TRUE(tapCommand(QVRightBarRefresh));
  waitUntilQuiet();
  ASSERT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(-1));
  for (int32_t command : {QVRightBarStart, QVRightBarStop, QVRightBarDelete}) {
    SCOPED_TRACE(command);
    hud().clear();
    ASSERT_TRUE(tapCommand(command));
    EXPECT_EQ(hud().trace(), (std::vector<std::string>{"show:(null)", "dismissWithError:No torrent selected"}));
    h().drain();
    EXPECT_TRUE(showing("No torrent selected"));
    waitUntilQuiet();
  }
  EXPECT_EQ(bar().armedTorrent(), std::nullopt);
  ASSERT_TRUE(fnd::waitForThreads(20));
  auto now = d.listTorrents();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].status, qvtest::kStatusStopped);
}

// Never connected (the daemon is frozen, Timeout 1): a start fails with the client's reason, and
// the connection attempt its refresh sets off reports before it, never after.
TEST_F(RightBarDaemonTest, CommandResultComesAfterTheAttemptItSetOff) {
  qvtest::DaemonFixture d;
  start(backend::Headless::Config{}, false);
  setServer(d.host(), d.port(), "", "", 1);
  fnd::Defaults::standard().setString("SavedVersion", "1.0");
  setSetting("Version", "1.0");
  d.freeze();
  launch();
  h().runFor(3.1);  // the first attempt runs into its time-out
  ASSERT_TRUE(fnd::waitForThreads(30));
  ASSERT_FALSE(QVTrans::isConnected());
  waitUntilQuiet();
  for (int32_t command : {QVRightBarStart, QVRightBarStop}) {
    SCOPED_TRACE(command);
    const std::string result = command == QVRightBarStart ? "Start failed!\nError: Not connected"
                                                          : "Stop failed!\nError: Not connected";
    hud().clear();
    ASSERT_TRUE(tapCommand(command));
    ASSERT_TRUE(fnd::waitForThreads(30));  // the attempt (a second's time-out) has ended
    h().drain();
    auto trace = hud().trace();
    auto attempt = std::find(trace.begin(), trace.end(),
                             "dismissWithError:Failed to connecting daemon!\nhttp://" + d.address() + "\nError: Timeout");
    ASSERT_NE(attempt, trace.end()) << ::testing::PrintToString(trace);
    EXPECT_EQ(hud().lastResult(), "dismissWithError:" + result) << ::testing::PrintToString(trace);
    EXPECT_TRUE(showing(result));
    EXPECT_FALSE(showing("Failed to connecting daemon!"));
    waitUntilQuiet();
    EXPECT_FALSE(showing(result));
  }
  d.thaw();
}
