// The real program, headless playing scenario files, against a real transmission-daemon: the
// command bar acts only on the torrent the user chose, and the list's shake marks that torrent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "daemon_fixture.h"
#include "fnd/defaults.h"
#include "fnd/json.h"
#include "settings_entries.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "torrent_file.h"

namespace fs = std::filesystem;

namespace {

// Row centres of the tablet's list at rest (it starts at y 20, rows are 78 high); x inside the
// list, left of the detail panel however far it opens.
std::string rowPoint(int row) { return "300," + std::to_string(20 + 78 * row + 39); }

// The command bar's rows on the tablet.
constexpr const char* kRefresh = "id:rightBarRow:13";
constexpr const char* kStart = "id:rightBarRow:14";
constexpr const char* kRemove = "id:rightBarRow:16";

// The wait every scenario starts with: connected, the first list on screen, the overlay gone.
std::string connected(const std::string& firstName) {
  return "wait-for text:" + firstName + "\nwait-gone class:OVProgressHUD\n";
}

class CommandsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // No session bus: the keychain answers "unavailable" at once instead of starting a bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
  }

  // Plays `script` in the real program pointed at the daemon (not a first start).
  qvtest::ProcessResult play(const qvtest::DaemonFixture& d, const std::string& script) {
    fs::path config = dir_ / "config";
    EXPECT_TRUE(qvtest::seedSettings(config, [&](fnd::Defaults& s) {
      qvtest::setServerEntries(s, d.host(), d.port(), "", "", 10);
    }));
    qvtest::writeFile(dir_ / "run.txt", script);
    auto r = qvtest::runProcess({QUORBEL_BIN, "--config-dir", config.string(), "--headless", "--script", "run.txt"},
                                240, dir_.path());
    if (const char* keep = std::getenv("QV_SHOT_DIR"))
      for (const auto& e : fs::directory_iterator(dir_.path()))
        if (e.path().extension() == ".png")
          fs::copy_file(e.path(), fs::path(keep) / ("e2e-commands-" + e.path().filename().string()),
                        fs::copy_options::overwrite_existing);
    return r;
  }

  boost::json::value dump(const std::string& file) {
    auto v = fnd::json::parse(qvtest::readFile(dir_ / file));
    EXPECT_TRUE(v) << file;
    return v ? *v : boost::json::value();
  }

  qvtest::TempDir dir_{"qv-e2e-commands"};
};

// Every node of a dump (or of one view in it), depth first.
void eachNode(const boost::json::object& o, const std::function<void(const boost::json::object&)>& f) {
  f(o);
  for (const char* children : {"subviews", "windows"})
    if (const auto* a = fnd::json::memberArray(o, children))
      for (const auto& c : *a)
        if (const auto* child = c.if_object()) eachNode(*child, f);
}
void eachNode(const boost::json::value& v, const std::function<void(const boost::json::object&)>& f) {
  if (const auto* o = v.if_object()) eachNode(*o, f);
}

const boost::json::object* findId(const boost::json::object& o, const std::string& id) {
  const boost::json::object* hit = nullptr;
  eachNode(o, [&](const boost::json::object& n) {
    if (!hit && fnd::json::getString(n, "id") == id) hit = &n;
  });
  return hit;
}

bool hasString(const boost::json::object& o, const char* member, const std::string& value) {
  if (const auto* a = fnd::json::memberArray(o, member))
    for (const auto& e : *a)
      if (e.is_string() && e.as_string() == value) return true;
  return false;
}

// The visible images of a dump.
std::set<std::string> visibleImages(const boost::json::value& tree) {
  std::set<std::string> out;
  eachNode(tree, [&](const boost::json::object& n) {
    if (!fnd::json::getBool(n, "visible")) return;
    if (const auto* a = fnd::json::memberArray(n, "images"))
      for (const auto& e : *a)
        if (e.is_string()) out.insert(std::string(e.as_string()));
  });
  return out;
}

struct ListState {
  std::set<std::string> shown;    // torrents whose status icon is visible
  std::set<std::string> shaking;  // torrents whose visible status icon carries the shake
};

// The list's cells in a dump: each cell's name and whether its visible icon shakes.
ListState listState(const boost::json::value& tree) {
  ListState s;
  eachNode(tree, [&](const boost::json::object& n) {
    if (fnd::json::getString(n, "class") != std::optional<std::string>("QVTorrentListCell")) return;
    const auto* name = findId(n, "labelTorrnetName");
    const auto* icon = findId(n, "imageStatus");
    if (!name || !icon || !fnd::json::getBool(*icon, "visible")) return;
    const auto* texts = fnd::json::memberArray(*name, "texts");
    std::string text = texts && !texts->empty() && (*texts)[0].is_string() ? std::string((*texts)[0].as_string()) : "";
    s.shown.insert(text);
    if (hasString(*icon, "animations", "shakeAnimation")) s.shaking.insert(text);
  });
  return s;
}

}  // namespace

// Select A, arm the removal, select B, tap where the confirmation stood: nothing is removed. The
// confirmation turned back into the remove icon when B was selected; the tap arms B only.
TEST_F(CommandsEndToEnd, ArmedForOneTorrentThenAnotherSelectedRemovesNothing) {
  qvtest::DaemonFixture d;
  d.addCompleteTorrent("alpha-movie", {{"", 120000}}, /*paused=*/true);
  d.addCompleteTorrent("beta-album", {{"", 90000}}, /*paused=*/true);
  auto r = play(d, connected("beta-album") +
                       "tap " + rowPoint(0) + "\n"
                       "tap " + kRemove + "\n"
                       "dump armed.json\n"
                       "tap " + rowPoint(1) + "\n"
                       "dump other.json\n"
                       "snapshot other.png\n"
                       "tap " + kRemove + "\n"
                       "wait-for image:ios7_confirmdelete.png\n"
                       "dump after.json\n"
                       "tap " + kRefresh + "\n"
                       "wait-for text:Updated!\n"
                       "wait-gone class:OVProgressHUD\n"
                       "expect alpha-movie\n"
                       "expect beta-album\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("didSelectRowAtIndexPath:0\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("didSelectRowAtIndexPath:1\n"), std::string::npos);
  EXPECT_EQ(r.output.find("rightbar doDeleteConfirm"), std::string::npos);
  EXPECT_EQ(r.output.find("torrent-remove"), std::string::npos);

  auto armed = visibleImages(dump("armed.json"));
  EXPECT_TRUE(armed.count("ios7_confirmdelete.png"));
  auto other = visibleImages(dump("other.json"));
  EXPECT_FALSE(other.count("ios7_confirmdelete.png")) << "the confirmation outlived the selection it was armed for";
  EXPECT_TRUE(other.count("ios7_delete.png"));
  EXPECT_TRUE(visibleImages(dump("after.json")).count("ios7_confirmdelete.png"));  // now armed for B

  auto left = d.listTorrents();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(d.downloadDir() / "alpha-movie"));
  EXPECT_TRUE(std::filesystem::exists(d.downloadDir() / "beta-album"));
}

// After the command bar's refresh has cleared the selection, start sends nothing and says so;
// the daemon's torrents stay stopped.
TEST_F(CommandsEndToEnd, StartWithoutSelectionShowsNoTorrentSelected) {
  qvtest::DaemonFixture d;
  d.addCompleteTorrent("alpha-movie", {{"", 120000}}, /*paused=*/true);
  d.addCompleteTorrent("beta-album", {{"", 90000}}, /*paused=*/true);
  auto r = play(d, connected("beta-album") +
                       "tap " + rowPoint(0) + "\n"
                       "tap " + kRefresh + "\n"
                       "wait-gone class:OVProgressHUD\n"
                       "tap " + kStart + "\n"
                       "wait-for text:No torrent selected\n"
                       "dump nothing-selected.json\n"
                       "wait-still class:OVProgressHUD\n"  // the overlay has faded in, for the picture
                       "snapshot nothing-selected.png\n"
                       "wait-gone class:OVProgressHUD\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("rightbar doStart"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("torrent-start"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Started!"), std::string::npos);
  std::string shown = fnd::json::write(dump("nothing-selected.json"));
  EXPECT_NE(shown.find("\"texts\":[\"No torrent selected\"]"), std::string::npos) << shown;
  for (const auto& t : d.listTorrents()) EXPECT_EQ(t.status, qvtest::kStatusStopped) << t.name;
}

// 1,000 torrents: select one, scroll 20 rows down and back, reload through a filter tap: only
// the selected torrent's visible icon ever carries the shake.
TEST_F(CommandsEndToEnd, ShakeStaysOnTheSelectedTorrentAmongAThousand) {
  qvtest::DaemonOptions options;
  options.preloadTorrents = qvtest::makeTinyTorrents(1000, "tiny");
  options.startPaused = true;
  qvtest::DaemonFixture d(options);
  // A held drag of 520 points scrolls the list by exactly that: three of them make 20 rows.
  const std::string down = "drag 150 650 150 130 hold\n";
  const std::string up = "drag 150 130 150 650 hold\n";
  auto r = play(d, "wait-for class:QVTorrentListCell\n"
                   "wait-gone class:OVProgressHUD\n"
                   "tap " + rowPoint(2) + "\n"
                   "dump selected.json\n" +
                       down + down + down +
                       "dump scrolled.json\n"
                       "snapshot scrolled.png\n" +
                       up + up + up +
                       "dump back.json\n"
                       "swipe right id:torrentList\n"
                       "wait-still id:torrentList\n"  // the list has slid aside, baring the filters
                       "wait-tappable text:Paused\n"
                       "tap text:Paused\n"
                       "dump filtered.json\n"
                       "snapshot filtered.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_NE(r.output.find("didSelectRowAtIndexPath:2\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("count = 1000\n"), std::string::npos);

  ListState selected = listState(dump("selected.json"));
  ASSERT_EQ(selected.shaking.size(), 1u);
  const std::string chosen = *selected.shaking.begin();
  EXPECT_EQ(chosen.rfind("tiny-", 0), 0u) << chosen;

  ListState scrolled = listState(dump("scrolled.json"));
  ASSERT_GE(scrolled.shown.size(), 8u);
  EXPECT_FALSE(scrolled.shown.count(chosen)) << "the list did not scroll away from the selection";
  EXPECT_TRUE(scrolled.shaking.empty()) << "another torrent's icon shakes: " << *scrolled.shaking.begin();

  for (const char* file : {"back.json", "filtered.json"}) {
    SCOPED_TRACE(file);
    ListState s = listState(dump(file));
    EXPECT_TRUE(s.shown.count(chosen));
    EXPECT_EQ(s.shaking, std::set<std::string>{chosen});
  }
  EXPECT_NE(r.output.find("QVFilterBarController didSelectRowAtIndexPath"), std::string::npos);
}
