// The client against a real transmission-daemon on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <httplib.h>
#include <thread>

#include "client_env.h"
#include "core_test_access.h"
#include "daemon_fixture.h"
#include "fake_daemon.h"
#include "fnd/format.h"
#include "temp_dir.h"

using qvclient::ClientTest;
using qvtest::DaemonFixture;
using qvtest::DaemonOptions;

namespace {

// Drives the client's facade, and in places its engine directly, against a real daemon started for
// each test, and compares the results with what the daemon says when the fixture asks it. A test
// fills the daemon, connects, issues commands and then reads the daemon's state, the overlay's
// calls and the log. The server settings have to be stored before an engine is made or connected.
// Removals go on in a background thread, and the daemon may change a torrent's state after it has
// answered, so the tests wait before they compare.
class DaemonClientTest : public ClientTest {
 protected:
  void useDaemon(const DaemonFixture& d, const std::string& user = "", const std::string& pass = "") {
    qvclient::setServer(d.host(), d.port(), user, pass, false, 10);
  }
  // Credentials are stored only for a daemon that demands them. A failed connection is recorded
  // with EXPECT, since ASSERT cannot be used in a function that returns a value; the test then
  // goes on.
  std::shared_ptr<_QVTrans> connect(const DaemonFixture& d) {
    useDaemon(d, d.authRequired() ? d.user() : "", d.authRequired() ? d.password() : "");
    EXPECT_TRUE(connectThroughFacade());
    return QVTransTestAccess::engine();
  }
};

// Covers the pairings of open and guarded daemons with right, wrong and missing credentials.
// Blanks around a user name do no harm, as " alice\n" logs in as alice, but a password must match
// to the last blank: "blank ends" is refused where " blank ends\t" is accepted.
TEST_F(DaemonClientTest, ConnectWithAndWithoutAuthentication) {
  DaemonFixture open;
  DaemonOptions guardedOptions;
  guardedOptions.auth = true;
  guardedOptions.user = "alice";
  guardedOptions.password = "s3cret-pw";
  DaemonFixture guarded(guardedOptions);
  // A password with blanks at its ends: they are part of it, as the daemon sees it.
  DaemonFixture blanks(DaemonOptions::authenticated("carol", " blank ends\t"));
  struct Case {
    const char* name;
    DaemonFixture* daemon;
    std::string user, pass;
    bool connected;
    // Null in the rows that connect. It is joined to a string only in the failure branch, so a row
    // with connected set to false must give a text.
    const char* error;
  } cases[] = {
      {"no auth needed", &open, "", "", true, nullptr},
      {"no auth needed, credentials sent anyway", &open, "bob", "x", true, nullptr},
      {"auth right", &guarded, "alice", "s3cret-pw", true, nullptr},
      {"auth wrong password", &guarded, "alice", "wrong-pw", false, "Error: Unauthorized User"},
      {"auth wrong user", &guarded, "mallory", "s3cret-pw", false, "Error: Unauthorized User"},
      {"auth missing", &guarded, "", "", false, "Error: Unauthorized User"},
      {"user name with blanks around it", &guarded, " alice\n", "s3cret-pw", true, nullptr},
      {"password with blanks at its ends", &blanks, "carol", " blank ends\t", true, nullptr},
      {"that password trimmed", &blanks, "carol", "blank ends", false, "Error: Unauthorized User"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts from a reset facade and an emptied overlay record, so that neither a
    // connection nor a message of the row before can satisfy its checks.
    QVTransTestAccess::reset();
    hud().clear();
    useDaemon(*c.daemon, c.user, c.pass);
    EXPECT_EQ(connectThroughFacade(), c.connected);
    const std::string where = fnd::format("http://%@", c.daemon->address());
    EXPECT_TRUE(hud().has("showWithStatus", "Connecting to daemon\n" + where));
    if (c.connected) {
      EXPECT_TRUE(hud().has("dismissWithSuccess", "Daemon is connected!"));
      // The daemon demanded a session id and the client took it from the 409 page.
      EXPECT_TRUE(log().contains("statuscode = 409\n"));
      c.daemon->call("session-get");
      EXPECT_EQ(QVTransTestAccess::engine()->sessionID(), c.daemon->sessionId());
    } else {
      EXPECT_TRUE(hud().has("dismissWithError", "Failed to connecting daemon!\n" + where + "\n" + c.error));
    }
  }
  // The log is not cleared between rows, so these checks cover all of them, refused logins
  // included. They look for the password as typed, for its Base64 form as Basic authentication
  // sends it, and for the header's name.
  EXPECT_FALSE(log().contains("s3cret-pw"));
  EXPECT_FALSE(log().contains(QVUtility::Data2Base64(std::string("alice:s3cret-pw"))));
  EXPECT_FALSE(log().contains("Authorization"));
}

TEST_F(DaemonClientTest, BasicAuthAcceptedAndRefusedByTheExchange) {
  DaemonOptions options;
  options.auth = true;
  options.user = "u1";
  options.password = "pw-1";
  DaemonFixture d(options);
  struct Case {
    std::string user, pass, status;
  } cases[] = {{"u1", "pw-1", "200"}, {"u1", "nope", "401"}, {"", "", "401"}};
  for (auto& c : cases) {
    useDaemon(d, c.user, c.pass);
    // A new engine for each row reads the credentials just stored and starts without a session id.
    auto e = makeEngine();
    auto r = e->sendCommand(QVSOAPRequest("session-get", std::string("{}")));
    EXPECT_EQ(r->statuscode(), c.status) << c.user << ":" << c.pass;
    // With no session id yet, an accepted login first draws a 409 and is sent again with the id
    // from it. A refused login ends at the 401, so nothing is renegotiated.
    EXPECT_EQ(r->renegotiated(), c.status == "200");
  }
}

TEST_F(DaemonClientTest, RenegotiatesAStaleSessionId) {
  DaemonFixture d;
  useDaemon(d);
  auto e = makeEngine();
  // An id this daemon did not issue: the request draws a 409, the engine takes over the id that
  // comes with it, and the same call still ends in 200.
  e->setSessionID("stale-id");
  auto r = e->sendCommand(QVSOAPRequest("session-get", std::string("{}")));
  EXPECT_EQ(r->statuscode(), "200");
  EXPECT_TRUE(r->renegotiated());
  ASSERT_TRUE(r->getResponseDict());
  // The next request goes straight through with the new id.
  log().clear();
  auto again = e->sendCommand(QVSOAPRequest("session-get", std::string("{}")));
  EXPECT_FALSE(again->renegotiated());
  EXPECT_EQ(again->statuscode(), "200");
  EXPECT_FALSE(log().contains("statuscode = 409"));
}

TEST_F(DaemonClientTest, StatisticsAndVersionsAsTheDaemonReportsThem) {
  DaemonFixture d;
  d.addCompleteTorrent("stats-a", {{"", 40000}});
  // One active and one paused torrent give the counters different things to count.
  d.addCompleteTorrent("stats-b", {{"", 50000}}, /*paused=*/true);
  connect(d);
  EXPECT_EQ(QVTrans::getRPCVersion(), d.rpcVersion());
  EXPECT_EQ(QVTrans::getDaemonVersion(), QVText(d.version()));
  auto s = QVTrans::getSessionStatus();
  ASSERT_TRUE(s);
  // Asked for after the client's own snapshot. The two can be compared because the test changes
  // nothing on the daemon in between.
  auto truth = d.call("session-stats");
  ASSERT_TRUE(truth.arguments());
  const auto& a = *truth.arguments();
  EXPECT_EQ(s->torrentCount(), 2);
  EXPECT_EQ(s->torrentCount(), fnd::json::getInt64(a, "torrentCount"));
  EXPECT_EQ(s->pausedTorrentCount(), fnd::json::getInt64(a, "pausedTorrentCount"));
  EXPECT_EQ(s->activeTorrentCount(), fnd::json::getInt64(a, "activeTorrentCount"));
  // The totals over all sessions and those of the current one sit in two nested objects; comparing
  // one member from each shows that the client does not swap them.
  EXPECT_EQ(s->cumStats()->sessionCount(), fnd::json::getInt64(*fnd::json::memberObject(a, "cumulative-stats"), "sessionCount"));
  EXPECT_EQ(s->curStats()->filesAdded(), fnd::json::getInt64(*fnd::json::memberObject(a, "current-stats"), "filesAdded"));
  EXPECT_EQ(s->rpcversion(), d.rpcVersion());
  EXPECT_EQ(s->ipaddress(), QVText(d.address()));
}

TEST_F(DaemonClientTest, ListStartStopAndNoSelection) {
  DaemonFixture d;
  auto seeding = d.addCompleteTorrent("seeding-one", {{"", 70000}});
  auto paused = d.addCompleteTorrent("paused-one", {{"", 30000}}, /*paused=*/true);
  auto made = d.makeTorrent("missing-data", {{"", 20000}});
  // The data has to go before the torrent is added, so that the daemon finds nothing on disk and
  // the torrent stays in the downloading state.
  std::filesystem::remove(made.data);
  auto empty = d.addTorrentFile(made.torrentFile);
  // The client's list and the fixture's are fetched one after the other. A torrent still changing
  // its state between them would make the statuses differ.
  d.waitForTorrent(empty.id, [](const qvtest::TorrentState& t) { return t.status == qvtest::kStatusDownloading; });
  connect(d);

  // The list as the daemon has it.
  QVTrans::updateAllTorrents();
  EXPECT_TRUE(hud().has("dismissWithSuccess", "Updated!"));
  auto list = QVTrans::getTorrentList();
  auto truth = d.listTorrents();
  ASSERT_EQ(list->size(), 3u);
  ASSERT_EQ(truth.size(), 3u);
  // Compared position by position, so the client must also keep the daemon's order.
  for (size_t i = 0; i < truth.size(); ++i) {
    const auto& t = (*list)[i];
    EXPECT_EQ(fnd::json::toInt64(&t.id), truth[i].id);
    EXPECT_EQ(t.name, std::optional<std::string>(truth[i].name));
    EXPECT_EQ(t.status, truth[i].status);
    EXPECT_EQ(t.hashString, std::optional<std::string>(truth[i].hashString));
    EXPECT_EQ(truth[i].hashString.size(), 40u);
    EXPECT_EQ(t.memberCount(), 11u);  // the daemon sent the eleven members asked for
  }
  // Looks in the list the client fetched last and asks the daemon nothing, so updateAllTorrents
  // has to run before a new status can show. An id that is not in the list gives -1.
  auto statusOf = [&](int64_t id) {
    for (const auto& t : *QVTrans::getTorrentList())
      if (fnd::json::toInt64(&t.id) == id) return t.status;
    return -1;
  };
  EXPECT_EQ(statusOf(seeding.id), qvtest::kStatusSeeding);
  EXPECT_EQ(statusOf(paused.id), qvtest::kStatusStopped);
  EXPECT_EQ(statusOf(empty.id), qvtest::kStatusDownloading);

  // With no selection the commands send nothing, say so, and touch nothing.
  QVTrans::selectTorrent(-1);
  for (bool start : {true, false}) {
    std::string why;
    EXPECT_FALSE(QVTrans::startTorrent(start, &why));
    EXPECT_EQ(why, "No torrent selected");
  }
  std::string why;
  EXPECT_FALSE(QVTrans::deleteTorrent(&why));
  EXPECT_EQ(why, "No torrent selected");
  // A removal would run in the background; only after this wait does an unchanged daemon prove
  // that none was started.
  ASSERT_TRUE(fnd::waitForThreads(20));
  auto after = d.listTorrents();
  ASSERT_EQ(after.size(), 3u);
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].status, truth[i].status) << after[i].name;
  EXPECT_TRUE(std::filesystem::exists(d.downloadDir() / "seeding-one"));

  // Start the paused torrent, stop the seeding one.
  QVTrans::selectTorrent(paused.id);
  EXPECT_TRUE(QVTrans::startTorrent(true));
  // The answer to the command can come before the torrent has changed its state, hence the wait. A
  // complete torrent goes to seeding when started, as there is nothing left to download.
  EXPECT_TRUE(d.waitForStatus(paused.id, qvtest::kStatusSeeding));
  QVTrans::selectTorrent(seeding.id);
  EXPECT_TRUE(QVTrans::startTorrent(false));
  EXPECT_TRUE(d.waitForStatus(seeding.id, qvtest::kStatusStopped));
  QVTrans::updateAllTorrents();
  EXPECT_EQ(statusOf(paused.id), qvtest::kStatusSeeding);
  EXPECT_EQ(statusOf(seeding.id), qvtest::kStatusStopped);
}

TEST_F(DaemonClientTest, RemovalDeletesTorrentAndData) {
  DaemonFixture d;
  auto keep = d.addCompleteTorrent("keep-me", {{"", 10000}});
  // The second file lies in a subfolder, so the test also sees whether nested data is removed.
  auto gone = d.addCompleteTorrent("remove-me", {{"a.bin", 10000}, {"sub/b.bin", 20000}});
  ASSERT_TRUE(std::filesystem::exists(d.downloadDir() / "remove-me" / "sub" / "b.bin"));
  connect(d);
  QVTrans::selectTorrent(gone.id);
  QVTrans::deleteTorrent();
  // Checked before the wait below: the selection is dropped as the removal is handed over, not
  // when it is done.
  EXPECT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(-1));
  ASSERT_TRUE(fnd::waitForThreads(20));
  EXPECT_TRUE(hud().has("showWithStatus", "Deleting torrent..."));
  EXPECT_TRUE(hud().has("dismissWithSuccess", "Deleted!!"));
  auto list = d.listTorrents();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, keep.id);
  // The daemon removes the data as it deletes the torrent; give it a moment.
  for (int i = 0; i < 200 && std::filesystem::exists(d.downloadDir() / "remove-me" / "a.bin"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // The loop above gives up after 200 pauses of 25 ms, about 5 seconds, so data that stays on disk
  // fails here instead of hanging the test.
  EXPECT_FALSE(std::filesystem::exists(d.downloadDir() / "remove-me" / "a.bin"));
  EXPECT_FALSE(std::filesystem::exists(d.downloadDir() / "remove-me" / "sub" / "b.bin"));
  EXPECT_TRUE(std::filesystem::exists(d.downloadDir() / "keep-me"));
  // The list the removal thread fetched afterwards already lacks it.
  EXPECT_EQ(QVTrans::getTorrentList()->size(), 1u);
}

// The daemon restarts and numbers the same torrents otherwise (its old id 1 names another torrent
// now): the start and the removal still reach the torrent chosen before, named by its hash, and
// only it.
TEST_F(DaemonClientTest, CommandsReachTheChosenTorrentAfterTheDaemonRenumbersIt) {
  DaemonFixture d;
  std::vector<qvtest::AddedTorrent> made;
  for (int i = 0; i < 4; ++i)
    made.push_back(d.addCompleteTorrent(fnd::format("torrent-%05d", i), {{"", 20000u + 1000u * i}}, /*paused=*/true));
  connect(d);
  // Chosen before the restart, and not chosen again, so the client goes on with what it learned
  // under the old numbering.
  QVTrans::selectTorrent(made[0].id);
  d.restartRenumbered();
  // Asks the daemon anew at each call, since the ids from before the restart no longer fit the
  // names. A name that is gone gives -1.
  auto idOf = [&](const std::string& name) {
    for (const auto& t : d.listTorrents())
      if (t.name == name) return t.id;
    return int64_t(-1);
  };
  // Both must hold for the test to mean anything: the first torrent has a new id, and its old one
  // now belongs to torrent-00003. A command sent with the old id would start that one instead.
  ASSERT_NE(idOf("torrent-00000"), made[0].id);
  ASSERT_EQ(idOf("torrent-00003"), made[0].id);

  // Emptied so that the ids found below come from this start command.
  log().clear();
  EXPECT_TRUE(QVTrans::startTorrent(true));
  EXPECT_TRUE(log().contains("\"ids\":[\"" + made[0].hashString + "\"]"));
  EXPECT_TRUE(d.waitForStatus(idOf("torrent-00000"), qvtest::kStatusSeeding));
  for (const auto& t : d.listTorrents())
    if (t.name != "torrent-00000") EXPECT_EQ(t.status, qvtest::kStatusStopped) << t.name;

  // The selection is still the one made before the restart, so the removal too has to find its
  // torrent by hash.
  QVTrans::deleteTorrent();
  ASSERT_TRUE(fnd::waitForThreads(20));
  EXPECT_TRUE(hud().has("dismissWithSuccess", "Deleted!!"));
  std::vector<std::string> left;
  for (const auto& t : d.listTorrents()) left.push_back(t.name);
  // The daemon's order follows its new numbering, so the names are sorted before they are
  // compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"torrent-00001", "torrent-00002", "torrent-00003"}));
  for (int i = 0; i < 200 && std::filesystem::exists(d.downloadDir() / "torrent-00000"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_FALSE(std::filesystem::exists(d.downloadDir() / "torrent-00000"));
  for (const char* kept : {"torrent-00001", "torrent-00002", "torrent-00003"})
    EXPECT_TRUE(std::filesystem::exists(d.downloadDir() / kept)) << kept;
}

TEST_F(DaemonClientTest, AddByFileAndByUrl) {
  DaemonFixture d;
  auto byFile = d.makeTorrent("by-file", {{"", 12345}});
  auto byUrl = d.makeTorrent("by-url", {{"x.bin", 1000}, {"y.bin", 2000}});
  connect(d);

  auto r = QVTrans::addTorrentFile("file://" + byFile.torrentFile.string());
  ASSERT_TRUE(r);
  EXPECT_EQ(fnd::json::getString(*r, "result"), std::optional<std::string>("success"));
  // The returned dictionary holds the daemon's answer together with the HTTP status, which is kept
  // as a string.
  EXPECT_EQ(fnd::json::getString(*r, "statuscode"), std::optional<std::string>("200"));
  ASSERT_TRUE(fnd::json::memberObject(*r, "arguments"));

  // A small web server on loopback hands the daemon the torrent file.
  const std::string bytes = qvtest::readFile(byUrl.torrentFile);
  httplib::Server web;
  // Atomic because the handler runs on the web server's threads while the test reads the count
  // from its own.
  std::atomic<int> fetched{0};
  web.Get("/files/by-url.torrent", [&](const httplib::Request&, httplib::Response& res) {
    ++fetched;
    res.set_content(bytes, "application/x-bittorrent");
  });
  // One answer for each connection: a connection left open by the daemon cannot hold up the stop
  // and join below.
  web.set_keep_alive_max_count(1);
  // Binding apart from listening gives the port number before the serving thread starts, so the
  // URL can be built from it.
  const int webPort = web.bind_to_any_port("127.0.0.1");
  ASSERT_GT(webPort, 0);
  std::thread serving([&] { web.listen_after_bind(); });
  r = QVTrans::addTorrentURL(fnd::format("http://127.0.0.1:%@/files/by-url.torrent?key=abc", webPort));
  // The file has been fetched by the time the add command is answered, so the server can go. Stop
  // and join come before the next assertion, because leaving the function with the thread unjoined
  // would end the whole program.
  web.stop();
  serving.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(fnd::json::getString(*r, "result"), std::optional<std::string>("success"));
  EXPECT_EQ(fetched.load(), 1);
  // The query of a torrent's URL may hold a personal key. It has to reach the web server but must
  // not show up in the log.
  EXPECT_FALSE(log().contains("key=abc"));

  std::vector<std::string> names;
  for (const auto& t : d.listTorrents()) names.push_back(t.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"by-file", "by-url"}));

  // The same file again: the daemon's own answer comes back.
  r = QVTrans::addTorrentFile("file://" + byFile.torrentFile.string());
  // For a duplicate only the HTTP status is checked, not the wording of the result; what counts is
  // that there are still two torrents.
  ASSERT_TRUE(r);
  EXPECT_EQ(fnd::json::getString(*r, "statuscode"), std::optional<std::string>("200"));
  EXPECT_EQ(d.listTorrents().size(), 2u);
}

TEST_F(DaemonClientTest, DetailOfATorrentWithSeveralFiles) {
  DaemonFixture d;
  auto t = d.addCompleteTorrent("multi", {{"one.bin", 1111}, {"dir/two.bin", 22222}, {"three.bin", 33}});
  connect(d);
  QVTrans::selectTorrent(t.id);
  auto info = QVTrans::getTorrentInfo();
  ASSERT_TRUE(info);
  ASSERT_EQ(info->files().size(), 3u);
  // Keyed by name, so the order in which the files are reported does not matter.
  std::map<std::string, int64_t> files;
  for (const auto& f : info->files()) {
    // All three are optional values and are read right below, so a missing one has to end the test
    // here.
    ASSERT_TRUE(f->name() && f->length() && f->bytesCompleted());
    files[*f->name()] = *f->length();
    EXPECT_EQ(*f->bytesCompleted(), *f->length());
  }
  // The names start with the torrent's own folder: "dir/two.bin" in the torrent "multi" is
  // reported as "multi/dir/two.bin".
  EXPECT_EQ(files, (std::map<std::string, int64_t>{
                       {"multi/one.bin", 1111}, {"multi/dir/two.bin", 22222}, {"multi/three.bin", 33}}));
  EXPECT_EQ(info->hashString(), QVText(t.hashString));
  EXPECT_EQ(info->downloadDir(), QVText(d.downloadDir().string()));
  // A lower bound is enough to catch a date that was left at zero.
  EXPECT_GT(info->addedDate(), 1.6e9);
  EXPECT_EQ(info->error(), 0);
  EXPECT_EQ(info->name(), std::nullopt);  // not one of the filled values

  // A torrent that is not there gives no detail, and the overlay says so.
  hud().clear();
  QVTrans::selectTorrent(t.id + 100);
  EXPECT_EQ(QVTrans::getTorrentInfo(), nullptr);
  EXPECT_TRUE(hud().has("dismissWithError", "Detail failed!\nError: The torrent is no longer on the daemon"));
}

// A daemon that stops answering for a while (frozen, so each request runs into its time-out):
// the list and the statistics keep what the daemon said last, and nothing is marked new; once it
// answers again, both are refreshed.
TEST_F(DaemonClientTest, FrozenDaemonLeavesListAndStatisticsAsTheyWere) {
  DaemonFixture d;
  d.addCompleteTorrent("kept-one", {{"", 30000}});
  d.addCompleteTorrent("kept-two", {{"", 40000}}, /*paused=*/true);
  connect(d);
  QVTrans::updateAllTorrents();
  // This read also takes the flag down. If it is still down after the failed update, that update
  // did not raise it.
  EXPECT_TRUE(QVTrans::isNewData());
  const QVTorrentList before = QVTrans::getTorrentList();
  ASSERT_EQ(before->size(), 2u);
  auto stats = QVTrans::getSessionStatus();
  ASSERT_TRUE(stats);
  ASSERT_EQ(stats->torrentCount(), 2);

  // Shortened only now, after the connection, so that each request to the frozen daemon costs
  // about a second instead of ten.
  qvclient::setSetting("Timeout", "1");
  d.freeze();
  hud().clear();
  QVTrans::updateAllTorrents();
  EXPECT_TRUE(hud().has("dismissWithError", "Update failed!\nError: No answer from daemon"));
  // Compares the pointers, not the contents: the failed update must leave the very same list in
  // place.
  EXPECT_EQ(QVTrans::getTorrentList(), before);
  EXPECT_FALSE(QVTrans::isNewData());
  // The facade gives null when no fresh statistics can be had, while the engine still holds the
  // last ones, which are read directly below.
  EXPECT_EQ(QVTrans::getSessionStatus(), nullptr);
  const QVSessionStatus held = QVTransTestAccess::engine()->sessionInfo();
  EXPECT_EQ(held.torrentCount(), 2);
  EXPECT_EQ(held.pausedTorrentCount(), stats->pausedTorrentCount());
  EXPECT_EQ(held.cumStats()->sessionCount(), stats->cumStats()->sessionCount());
  EXPECT_TRUE(log().contains("statuscode = 0\n"));

  d.thaw();
  qvclient::setSetting("Timeout", "10");
  // Removed by the fixture, without the client's knowledge, so that a list really fetched again
  // differs from the kept one: 1 torrent instead of 2. The old list is still held here and
  // supplies the id.
  ASSERT_TRUE(d.call("torrent-remove", {{"ids", boost::json::array{(*before)[0].id}}}).ok());
  QVTrans::updateAllTorrents();
  EXPECT_TRUE(QVTrans::isNewData());
  EXPECT_EQ(QVTrans::getTorrentList()->size(), 1u);
  auto fresh = QVTrans::getSessionStatus();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->torrentCount(), 1);
}

TEST_F(DaemonClientTest, DaemonGoneAfterConnecting) {
  DaemonFixture d;
  connect(d);
  d.stop();
  qvclient::setSetting("Timeout", "2");
  QVTrans::updateAllTorrents();
  EXPECT_TRUE(hud().has("dismissWithError", "Update failed!\nError: No answer from daemon"));
  EXPECT_TRUE(QVTrans::isConnected());  // connected for good
  // Something has to be selected, or the command would end with "No torrent selected" before it
  // tried to reach the daemon.
  QVTrans::selectTorrent(1);
  std::string why;
  EXPECT_FALSE(QVTrans::startTorrent(true, &why));
  EXPECT_EQ(why, "Error: No answer from daemon");
}

}  // namespace
