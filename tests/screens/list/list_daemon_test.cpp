// The torrent list against the real daemon: the poll's reload with torrents in four states, the
// selection with the tablet's detail panel, and the three add paths (pull from the pasteboard with a
// torrent URL served on loopback, a URL the daemon cannot fetch, a torrent file).
#include <map>
#include <mutex>

#include "daemon_fixture.h"
#include "fnd/clock.h"
#include "fnd/text.h"
#include "fnd/url.h"
#include "list_env.h"
#include "mini_http_server.h"
#include "torrent_file.h"
#include "ui/alert_view.h"
#include "ui/label.h"

using namespace listtest;

namespace {

constexpr int64_t kMiB = 1048576;

struct Expected {
  const char* bytes;
  const char* eta;
  float progress;
  int statusID;
  const char* icon;
};

const std::map<std::string, Expected> kRows = {
    {"seed-2MiB", {"(100%)   Downloaded:2.0MB/2.0MB   Uploaded:0B ", "", 1.0f, 5, "ios7_upload.png"}},
    {"finished-1MiB", {"(100%)   Downloaded:1024.0KB/1024.0KB   Uploaded:0B ", "", 1.0f, 4, "ios7_finished.png"}},
    {"paused-1MiB", {"( 0%)   Downloaded:0B/1024.0KB   Uploaded:0B ", "", 0.0f, 2, "ios7_pause.png"}},
    {"downloading-3MiB", {"( 0%)   Downloaded:0B/3.0MB   Uploaded:0B ", "ETA>1d", 0.0f, 3, "ios7_download.png"}},
};

// Serves torrent files on loopback and remembers the request targets as sent.
class TorrentServer {
 public:
  TorrentServer()
      : server_([this](const qvtest::HttpRequest& r) {
          std::lock_guard lock(mu_);
          targets_.push_back(r.target);
          qvtest::HttpResponse resp;
          auto it = files_.find(r.path);
          if (it == files_.end()) {
            resp.status = 404;
            resp.body = "not here";
          } else {
            resp.headers = {{"Content-Type", "application/x-bittorrent"}};
            resp.body = it->second;
          }
          return resp;
        }) {}
  ~TorrentServer() { server_.stop(); }
  void serve(const std::string& path, std::string bytes) {
    std::lock_guard lock(mu_);
    files_[path] = std::move(bytes);
  }
  std::vector<std::string> targets() {
    std::lock_guard lock(mu_);
    return targets_;
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

 private:
  std::mutex mu_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> targets_;
  qvtest::MiniHttpServer server_;
};

}  // namespace

class DaemonListTest : public ListTest {
 protected:
  static void SetUpTestSuite() {
    daemon_ = new qvtest::DaemonFixture();
    qvtest::DaemonFixture& d = *daemon_;
    d.addCompleteTorrent("seed-2MiB", {{"", 2 * kMiB}});
    d.addCompleteTorrent("finished-1MiB", {{"", kMiB}}, /*paused=*/true);
    auto paused = qvtest::buildTorrent("paused-1MiB", {{"", qvtest::patternBytes(kMiB, "paused")}});
    d.addTorrentBytes(paused.metainfo, qvtest::AddOptions{true, std::nullopt});
    auto down = qvtest::buildTorrent("downloading-3MiB", {{"", qvtest::patternBytes(3 * kMiB, "down")}});
    auto t = d.addTorrentBytes(down.metainfo, qvtest::AddOptions{false, std::nullopt});
    if (!d.waitForStatus(t.id, qvtest::kStatusDownloading)) throw std::runtime_error("no downloading torrent");
    d.waitUntilChecked();
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }

  void beforeLaunch() override {
    ListTest::beforeLaunch();
    setServer(daemon_->host(), daemon_->port(), "", "", 10);
  }

  qvtest::DaemonFixture& d() { return *daemon_; }

  // The visible cells by torrent name.
  std::map<std::string, QVTorrentListCell*> cellsByName() {
    std::map<std::string, QVTorrentListCell*> out;
    for (ui::TableViewCell* c : table().visibleCells())
      if (auto* tc = dynamic_cast<QVTorrentListCell*>(c)) out[tc->labelTorrnetName()->text()] = tc;
    return out;
  }

  // Connected, and the first poll has shown the daemon's list.
  void connectAndPoll() {
    ASSERT_TRUE(connectClient());
    h().runFor(2.05);
    ASSERT_GE(cellsByName().size(), kRows.size());
    // The connection's result leaves the overlay (which takes the touches while shown).
    ASSERT_TRUE(h().runUntil([] { return overlayGone(); }, 10));
    hud().clear();
  }

  int64_t idOf(const std::string& name) {
    for (auto& t : d().listTorrents())
      if (t.name == name) return t.id;
    return -1;
  }

  void removeTorrent(const std::string& name) {
    int64_t id = idOf(name);
    if (id < 0) return;
    boost::json::array ids;
    ids.emplace_back(id);
    d().call("torrent-remove", {{"ids", ids}, {"delete-local-data", true}});
  }

  bool daemonHas(const std::string& name, double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (idOf(name) >= 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // No window shown but the list's (the overlay's window is gone after its fade-out).
  static bool overlayGone() {
    int shown = 0;
    for (auto& w : ui::Application::shared().windows())
      if (!w->isHidden()) ++shown;
    return shown == 1;
  }

  // Taps the list row of a torrent (the detail panel may show the same name in its file list).
  void tapRow(const std::string& name) {
    QVTorrentListCell* c = cellsByName()[name];
    ASSERT_NE(c, nullptr) << name;
    ui::Label* l = c->labelTorrnetName();
    gfx::Rect r = l->convertRectTo(l->bounds(), nullptr);
    h().tapAt(gfx::Point(r.minX() + 20, r.midY()));
  }

  // The name of the first file of the detail the panel holds.
  std::string detailFile() {
    auto info = detail()->detailInfo();
    if (!info || info->files().empty() || !info->files().front()) return "<none>";
    return info->files().front()->name().value_or("<nil>");
  }

  static bool shaking(QVTorrentListCell* c) {
    return c && c->imageStatus()->layer().animationForKey("shakeAnimation") != nullptr;
  }

  static qvtest::DaemonFixture* daemon_;
};

qvtest::DaemonFixture* DaemonListTest::daemon_ = nullptr;

TEST_F(DaemonListTest, PollReloadsOnceFirstRunIsThreeAndShowsTheTorrents) {
  fnd::Defaults::standard().setString("FirstRun", "2");
  ASSERT_TRUE(connectClient());
  h().runFor(4.1);
  EXPECT_EQ(table().visibleCells().size(), 0u);  // the new list waits for "FirstRun" = "3"

  fnd::Defaults::standard().setString("FirstRun", "3");
  h().runFor(2.0);
  EXPECT_TRUE(h().logContains("Detailview torrent update finished"));
  EXPECT_FALSE(QVTrans::isNewData());  // the poll took the flag
  auto cells = cellsByName();
  for (const auto& [name, want] : kRows) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(cells.count(name));
    QVTorrentListCell* c = cells[name];
    EXPECT_EQ(c->labelBytesInformation()->text(), want.bytes);
    EXPECT_EQ(c->labelSpeedInformation()->text(), "peers:0   seeds:0     Download:0B/sec, Upload:0B/sec");
    EXPECT_EQ(c->labelETA()->text(), want.eta);
    EXPECT_FLOAT_EQ(c->processDownload()->progress(), want.progress);
    EXPECT_EQ(c->statusID(), want.statusID);
    EXPECT_EQ(imageName(c->imageStatus()), want.icon);
    EXPECT_EQ(c->torrentID(), std::optional<int64_t>(idOf(name)));
  }
  EXPECT_TRUE(h().isShowingText("seed-2MiB"));

  // A later poll without new data does not reload.
  const uint64_t requests = table().cellRequests();
  h().runFor(2.0);
  EXPECT_EQ(table().cellRequests(), requests);

  // Filters on the daemon's rows: Seeding shows the seeding torrent only.
  list().doFilter(5);
  cells = cellsByName();
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_TRUE(cells.count("seed-2MiB"));
  list().doFilter(1);
  EXPECT_GE(cellsByName().size(), kRows.size());
}

TEST_F(DaemonListTest, SelectionOpensTheDetailShakesAndASecondTapClears) {
  connectAndPoll();
  ASSERT_NE(detail(), nullptr);
  EXPECT_EQ(detail()->curPos(), kQVDetailPosClosed);

  tapRow("seed-2MiB");
  EXPECT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(idOf("seed-2MiB")));
  EXPECT_EQ(detailFile(), "seed-2MiB");
  EXPECT_NE(detail()->curPos(), kQVDetailPosClosed);
  EXPECT_TRUE(shaking(cellsByName()["seed-2MiB"]));
  h().runFor(1.2);

  tapRow("paused-1MiB");
  EXPECT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(idOf("paused-1MiB")));
  EXPECT_EQ(detailFile(), "paused-1MiB");
  EXPECT_FALSE(shaking(cellsByName()["seed-2MiB"]));  // deselected by the table
  EXPECT_TRUE(shaking(cellsByName()["paused-1MiB"]));
  EXPECT_TRUE(h().logContains("didDeselectRowAtIndexPath:"));

  // After reloads the same torrent's row still clears the selection.
  list().refreshAll();
  list().refreshAll();
  EXPECT_NE(detail()->curPos(), kQVDetailPosClosed);  // something is selected: the panel stays
  h().runFor(1.2);
  tapRow("paused-1MiB");
  EXPECT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(-1));
  EXPECT_FALSE(shaking(cellsByName()["paused-1MiB"]));
  EXPECT_NE(detail()->curPos(), kQVDetailPosClosed);  // open with the last detail until a reload
  list().refreshAll();
  EXPECT_EQ(detail()->curPos(), kQVDetailPosClosed);
}

// While the next torrent's detail loads (the daemon frozen: the request runs into its time-out),
// no frame shows the detail of the torrent selected before, and the overlay's busy state comes
// after half a second; the failure follows as usual.
TEST_F(DaemonListTest, WhileTheNextDetailLoadsThePanelShowsNothingOfTheOneBefore) {
  connectAndPoll();
  tapRow("seed-2MiB");
  ASSERT_EQ(detailFile(), "seed-2MiB");
  const auto info = detail()->detailInfo();
  ASSERT_TRUE(info && info->hashString());
  const std::string hash = *info->hashString();
  h().runFor(1.2);  // the panel has slid in
  ASSERT_TRUE(h().isShowingText(hash));

  struct Frame {
    double at;
    bool oldValues;
    bool busy;
  };
  std::vector<Frame> frames;  // drawn while the request blocks
  h().setFrameHook([&] {
    if (!fnd::RunLoop::main().inModalWait()) return;
    auto hudView = OVProgressHUD::sharedView();
    frames.push_back({fnd::clock()->now(), h().isShowingText(hash),
                      OVProgressHUD::isVisible() && hudView->stringLabel()->text() == "Waiting for the daemon..."});
  });
  d().freeze();
  tapRow("paused-1MiB");
  d().thaw();
  h().setFrameHook({});

  ASSERT_FALSE(frames.empty());
  double busyAt = -1;
  for (const auto& f : frames) {
    EXPECT_FALSE(f.oldValues) << "at +" << f.at - frames.front().at << " s";
    if (f.busy && busyAt < 0) busyAt = f.at - frames.front().at;
  }
  EXPECT_GE(busyAt, 0.5 - 1e-6);
  EXPECT_LE(busyAt, 0.6);
  h().drain();
  EXPECT_TRUE(h().isShowingText("Detail failed!"));
  EXPECT_FALSE(h().isShowingText(hash));
}

TEST_F(DaemonListTest, PhoneSelectionStillAsksForTheDetail) {
  start(backend::DeviceKind::Phone);
  connectAndPoll();
  EXPECT_EQ(rowHeight(0), 54.0);
  h().runFor(1.0);  // the start-up slide has ended
  tapRow("finished-1MiB");
  EXPECT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(idOf("finished-1MiB")));
  EXPECT_TRUE(h().logContains("getTorrentDetailInfo\n"));
  EXPECT_TRUE(shaking(cellsByName()["finished-1MiB"]));
}

TEST_F(DaemonListTest, PullAddsThePasteboardURLAndMarksTheLastRow) {
  TorrentServer server;
  auto made = qvtest::buildTorrent("pulled-url", {{"", qvtest::patternBytes(40000, "pulled")}});
  server.serve("/dir/new%20torrent.torrent", made.metainfo);  // paths are matched as sent
  connectAndPoll();
  const int rowsBefore = table().numberOfRowsInSection(0);

  const std::string text = server.base() + "/dir/new torrent.torrent?k=v&x=y";
  ui::Pasteboard::general().setString(text);
  ui::View* t = h().findView("id:torrentList");
  ASSERT_NE(t, nullptr);
  gfx::Rect r = t->convertRectTo(t->bounds(), nullptr);
  gfx::Point from(r.midX(), r.minY() + 100);
  h().drag(from, gfx::Point(from.x, from.y + 240), 0.4, 12);
  auto alert = list().confirmationAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), std::optional<std::string>("Do you want to add a torrent?\n" + text));
  h().runFor(1.0);
  hud().clear();
  ASSERT_TRUE(h().tap("text:OK")) << h().lastError();
  h().runFor(0.5);  // the alert fades out, then the add runs

  auto calls = hud().calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().text, std::optional<std::string>("Adding torrent by url..."));
  EXPECT_EQ(hud().lastResult(), "Success!");
  EXPECT_TRUE(h().logContains("success\n"));
  ASSERT_FALSE(server.targets().empty());
  EXPECT_EQ(server.targets().front(), "/dir/new%20torrent.torrent?k=v&x=y");
  EXPECT_TRUE(daemonHas("pulled-url"));

  // The last row of the list before the add is marked, nothing else changes.
  ASSERT_TRUE(table().indexPathForSelectedRow());
  EXPECT_EQ(table().indexPathForSelectedRow()->row, rowsBefore - 1);
  EXPECT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(-1));
  EXPECT_EQ(detail()->curPos(), kQVDetailPosClosed);
  for (auto& [name, c] : cellsByName()) EXPECT_FALSE(shaking(c)) << name;

  // The torrent shows after the next list update, at the poll that follows it.
  h().runFor(2.5);
  QVTrans::updateAllTorrents();
  h().runFor(2.1);
  EXPECT_TRUE(cellsByName().count("pulled-url"));
  removeTorrent("pulled-url");
}

// A pasted text of 30 KB: the alert shows what a screen can of it, at once (its layout used to
// take half a minute, growing with the square of the length), and OK sends the whole text.
TEST_F(DaemonListTest, AHugePastedTextIsShownShortenedAndSentWhole) {
  TorrentServer server;
  auto made = qvtest::buildTorrent("pulled-long-url", {{"", qvtest::patternBytes(30000, "long")}});
  server.serve("/long.torrent", made.metainfo);
  connectAndPoll();
  std::string query = "?pad=";
  while (query.size() < 30000) query += "lorem+ipsum+dolor+";
  const std::string text = server.base() + "/long.torrent" + query;
  ui::Pasteboard::general().setString(text);
  pullTo(-100, true);
  auto alert = list().confirmationAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), std::optional<std::string>("Do you want to add a torrent?\n" + text));
  h().runFor(0.5);
  size_t shown = 0;
  for (const auto& v : alert->subviews()) {
    if (const auto* l = dynamic_cast<const ui::Label*>(v.get()); l && l->text().rfind("Do you want", 0) == 0) {
      shown = l->text().size();
      EXPECT_EQ(l->text().substr(l->text().size() - 3), "\xE2\x80\xA6");
    }
  }
  EXPECT_GT(shown, 1000u);
  EXPECT_LE(shown, 4u * fnd::kMaxDisplayCharacters);

  hud().clear();
  alert->tapButtonAtIndex(1);  // OK (the alert is taller than the screen)
  h().runFor(0.5);
  EXPECT_EQ(hud().lastResult(), "Success!");
  ASSERT_FALSE(server.targets().empty());
  EXPECT_EQ(server.targets().front(), "/long.torrent" + query);
  EXPECT_TRUE(daemonHas("pulled-long-url"));
  removeTorrent("pulled-long-url");
}

TEST_F(DaemonListTest, AddOfAURLTheDaemonCannotFetchShowsItsError) {
  TorrentServer server;  // serves nothing: 404
  connectAndPoll();
  list().addRemoteTorrent(server.base() + "/missing.torrent");
  auto err = hud().last("dismissWithError");
  ASSERT_TRUE(err);
  const std::string e = err->text.value_or("");
  EXPECT_EQ(e.rfind("ERROR\n", 0), 0u) << e;
  EXPECT_NE(e.find("404"), std::string::npos) << e;
  const std::string tail = "\nerror code:200";
  ASSERT_GE(e.size(), tail.size());
  EXPECT_EQ(e.substr(e.size() - tail.size()), tail) << e;
  EXPECT_EQ(err->delay, 2.0);
  EXPECT_TRUE(h().logContains("failed to add torrent\n"));
  EXPECT_FALSE(hud().last("dismissWithSuccess"));
}

TEST_F(DaemonListTest, AddByFileSendsTheFileWaitsAndRefreshes) {
  qvtest::TempDir dir("qv-list-file");
  auto made = qvtest::buildTorrent("from-file", {{"", qvtest::patternBytes(30000, "file")}});
  qvtest::writeFile(dir / "from file.torrent", made.metainfo);
  qvtest::writeFile(dir / "garbage.torrent", "this is not a torrent");
  connectAndPoll();

  hud().clear();
  const double before = fnd::clock()->now();
  list().addLocalTorrent("file://" + fnd::url::percentEscape((dir / "from file.torrent").string()));
  EXPECT_GE(fnd::clock()->now() - before, 3.0);
  auto calls = hud().calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().text, std::optional<std::string>("Adding torrent..."));
  EXPECT_EQ(hud().lastResult(), "Torrent is added!");
  EXPECT_TRUE(daemonHas("from-file"));
  removeTorrent("from-file");

  // A file the daemon refuses is reported as a failure.
  hud().clear();
  list().addLocalTorrent("file://" + (dir / "garbage.torrent").string());
  auto err = hud().last("dismissWithError");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text->rfind("ERROR\n", 0), 0u) << *err->text;
  EXPECT_FALSE(hud().last("dismissWithSuccess"));
}
