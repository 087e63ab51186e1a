// Torrents handed to the application delegate reach a real transmission-daemon: one handed over
// at launch waits for the first connection and is added once it has connected; one handed over
// while connected goes to its add path at once.
#include <algorithm>

#include "app_env.h"
#include "core_test_access.h"
#include "fnd/url.h"
#include "daemon_fixture.h"
#include "fnd/thread.h"

using apptest::AppTest;
using backend::DeviceKind;

namespace {

// One daemon serves both tests, so a torrent added by one is still listed in the other; each test
// therefore looks for a name of its own.
class HandOverDaemonTest : public AppTest {
 protected:
  static void SetUpTestSuite() { daemon_ = new qvtest::DaemonFixture(); }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  void launchAgainstTheDaemon(const ui::LaunchOptions& options = {}) {
    // The callback runs after launch() has written the closed port, so this value replaces it; the
    // address stays 127.0.0.1.
    launch(DeviceKind::Pad, "7.0", options, [] { qvtest::setSetting("Port", std::to_string(daemon_->port())); });
  }
  static bool daemonHas(const std::string& name) {
    // Asks the daemon through the fixture rather than the client's list, which may lag behind
    // until its next poll.
    auto list = daemon_->listTorrents();
    return std::any_of(list.begin(), list.end(), [&](const qvtest::TorrentState& t) { return t.name == name; });
  }
  static qvtest::DaemonFixture* daemon_;
};
qvtest::DaemonFixture* HandOverDaemonTest::daemon_ = nullptr;

}  // namespace

TEST_F(HandOverDaemonTest, ALaunchUrlIsAddedOnceTheFirstAttemptHasConnected) {
  std::vector<std::string> overlay;
  OVProgressHUDTestAccess::setCallListener([&](const std::string& op, const OVText& text, double) {
    // Timeout calls are left out because the sequence is compared exactly further down.
    if (op != "setTimeout") overlay.push_back(op + ": " + text.value_or("(nil)"));
  });
  ui::LaunchOptions options;
  options[ui::kLaunchOptionsURLKey] = std::string("magnet:?xt=urn:btih:fedcba9876543210fedcba9876543210fedcba98&dn=launch-magnet");
  launchAgainstTheDaemon(options);
  EXPECT_EQ(app().waitingHandOvers(), 1u);
  EXPECT_FALSE(h().logContains("Add a torrent(url)"));

  // The first attempt is due at 3 s of virtual time, so 3.1 passes it; its thread then ends in
  // real time, and drain() runs what it left for the main thread.
  h().runFor(3.1);
  ASSERT_TRUE(fnd::waitForThreads(30));
  h().drain();
  EXPECT_TRUE(QVTrans::isConnected());
  EXPECT_EQ(app().waitingHandOvers(), 0u);
  EXPECT_TRUE(daemonHas("launch-magnet"));
  // The connection's own result first, then the add's.
  auto connected = std::find(overlay.begin(), overlay.end(), "dismissWithSuccess: Daemon is connected!");
  ASSERT_NE(connected, overlay.end());
  const std::vector<std::string> after(connected + 1, overlay.end());
  const std::vector<std::string> expected{"showWithStatus: Adding torrent by url...", "dismissWithSuccess: Success!"};
  EXPECT_EQ(after, expected);
  // The listener refers to the local overlay, so it goes before that vector does.
  OVProgressHUDTestAccess::setCallListener({});
  stop();
}

TEST_F(HandOverDaemonTest, WhileConnectedAFileGoesToAddByFileAtOnce) {
  auto made = daemon_->makeTorrent("while-connected", {{"", 20000}});
  // A space, '#' and '?' in the name: left unescaped in a URL, '#' would end the path at "while
  // connected ".
  const std::filesystem::path named = daemon_->workDir() / "while connected #1?.torrent";
  std::filesystem::copy_file(made.torrentFile, named);
  launchAgainstTheDaemon();
  h().runFor(3.1);
  ASSERT_TRUE(fnd::waitForThreads(30));
  h().drain();
  ASSERT_TRUE(QVTrans::isConnected());

  // Neither the clock nor a thread wait follows, so the add must be complete when this call
  // returns.
  EXPECT_TRUE(app().openURL(ui::Application::shared(), fnd::url::fileURL(named.string()), std::string("org.example"), {}));
  EXPECT_EQ(app().waitingHandOvers(), 0u);
  EXPECT_FALSE(h().logContains("The torrent waits for the connection"));
  EXPECT_TRUE(h().logContains("Add a torrent(file) to server"));
  // The name comes from the torrent's contents, not from the renamed file.
  EXPECT_TRUE(daemonHas("while-connected"));
}
