// The detail panel fed the way the torrent list feeds it (select, ask the client for the detail,
// hand it over) against a real transmission-daemon: the lists show the daemon's own values in
// their display formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "QVUtility.h"
#include "daemon_fixture.h"
#include "detail_env.h"
#include "fnd/date.h"
#include "fnd/format.h"

using qvdetail::DetailTest;
using qvtest::DaemonFixture;

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// The information list's rows as the daemon's own answer gives them.
Rows expectedInfo(const boost::json::object& t) {
  auto num = [&](const char* k) -> std::string {
    auto* v = t.if_contains(k);
    return v && v->is_number() ? std::to_string(v->to_number<int64_t>()) : "0";
  };
  auto date = [&](const char* k) {
    auto* v = t.if_contains(k);
    return fnd::formatDateUTC(v && v->is_number() ? v->to_number<double>() : 0);
  };
  auto text = [&](const char* k) -> std::string {
    auto* v = t.if_contains(k);
    return v && v->is_string() ? std::string(v->as_string()) : "(null)";
  };
  auto* limited = t.if_contains("downloadLimited");
  return {
      {"Activity date", date("activityDate")}, {"Added date", date("addedDate")},
      {"Bandwidth Prioritys", num("bandwidthPriority")}, {"Comment", text("comment")},
      {"Corrupt evers", num("corruptEver")}, {"Creator", text("creator")},
      {"Date created", date("dateCreated")}, {"Desired available", num("desiredAvailable")},
      {"Done date", date("doneDate")}, {"Download dir", text("downloadDir")},
      {"Download limit", num("downloadLimit")},
      {"Download limited", limited && limited->is_bool() && limited->as_bool() ? "Yes" : "No"},
      {"Downloaded ever", num("downloadedEver")}, {"Error string", text("errorString")},
      {"Eta", num("eta")}, {"Hash string", text("hashString")}, {"haveUnchecked", num("haveUnchecked")},
  };
}

class DetailDaemonTest : public DetailTest {
 protected:
  void connect(const DaemonFixture& d) {
    qvtest::setServer(d.host(), d.port(), "", "", 10);
    QVTrans::init();
    ASSERT_TRUE(fnd::waitForThreads(30));
    ASSERT_TRUE(QVTrans::isConnected());
    h().runFor(3);  // the overlay's result fades
  }
  // What the torrent list does on a selection.
  void select(int64_t id) {
    QVTrans::selectTorrent(id);
    panel().setDetailInfo(QVTrans::getTorrentInfo());
  }
  boost::json::object torrentOf(DaemonFixture& d, int64_t id) {
    boost::json::array fields = {"activityDate", "addedDate", "bandwidthPriority", "comment", "corruptEver",
                                 "creator", "dateCreated", "desiredAvailable", "doneDate", "downloadDir",
                                 "downloadLimit", "downloadLimited", "downloadedEver", "errorString", "eta",
                                 "hashString", "haveUnchecked", "files"};
    auto answer = d.call("torrent-get", {{"ids", boost::json::array{id}}, {"fields", fields}});
    EXPECT_TRUE(answer.ok()) << answer.body;
    const auto& list = answer.arguments()->at("torrents").as_array();
    EXPECT_EQ(list.size(), 1u);
    return list.at(0).as_object();
  }
};

TEST_F(DetailDaemonTest, SelectingATorrentFillsBothListsWithTheDaemonsValues) {
  DaemonFixture d;
  auto complete = d.addCompleteTorrent("multi", {{"one.bin", 1111}, {"dir/two.bin", 22222}, {"three.bin", 40000}});
  // A torrent with one file's data missing: that file has nothing, the other all of its bytes.
  auto made = d.makeTorrent("partial", {{"kept.bin", 70000}, {"gone.bin", 30000}});
  std::filesystem::remove(made.data / "gone.bin");
  auto partial = d.addTorrentFile(made.torrentFile);
  ASSERT_TRUE(d.waitUntilChecked());
  connect(d);

  for (int64_t id : {complete.id, partial.id}) {
    SCOPED_TRACE(id);
    boost::json::object before = torrentOf(d, id);
    select(id);
    boost::json::object after = torrentOf(d, id);

    // Every row shows the daemon's value (taken just before or just after the detail request,
    // for the values that move on their own, such as the activity date).
    Rows shown = qvdetail::DetailTest::infoRows();
    Rows a = expectedInfo(before), b = expectedInfo(after);
    ASSERT_EQ(shown.size(), 17u);
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].first, a[i].first);
      EXPECT_TRUE(shown[i].second == a[i].second || shown[i].second == b[i].second)
          << shown[i].first << ": " << shown[i].second << " vs " << a[i].second;
    }
    EXPECT_EQ(shown[15].second, id == complete.id ? complete.hashString : partial.hashString);
    EXPECT_EQ(shown[9].second, d.downloadDir().string());
    EXPECT_TRUE(std::regex_match(shown[1].second, std::regex(R"(20\d\d-\d\d-\d\d \d\d:\d\d:\d\d \+0000)")));

    // One row per file, in the daemon's order, with its share and size.
    auto rows = fileRows();
    const auto& files = after.at("files").as_array();
    ASSERT_EQ(rows.size(), files.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto& f = files[i].as_object();
      int64_t length = f.at("length").to_number<int64_t>();
      int64_t done = f.at("bytesCompleted").to_number<int64_t>();
      EXPECT_EQ(rows[i].name, std::string(f.at("name").as_string()));
      EXPECT_EQ(rows[i].process, fnd::format("%.2f%%", done * 100.0 / length));
      EXPECT_EQ(rows[i].length, QVUtility::changeSizeFormat(length));
    }
  }
  // The partial torrent's files: the missing one empty; the kept one short only of the bytes
  // that share a piece with the missing one.
  auto rows = fileRows();
  ASSERT_EQ(rows.size(), 2u);
  int seen = 0;
  for (const auto& r : rows) {
    if (r.name == "partial/gone.bin") {
      EXPECT_EQ(r.process, "0.00%");
      ++seen;
    }
    if (r.name == "partial/kept.bin") {
      EXPECT_TRUE(std::regex_match(r.process, std::regex(R"(\d\d\.\d\d%)"))) << r.process;
      ++seen;
    }
  }
  EXPECT_EQ(seen, 2);
  // The panel opened once, at the first selection, and stays half open.
  EXPECT_EQ(panel().curPos(), 580);
}

TEST_F(DetailDaemonTest, AFailedOrEmptyDetailGivesNoDetailAndSaysWhy) {
  DaemonFixture d;
  auto t = d.addCompleteTorrent("solo", {{"", 5000}});
  connect(d);
  qvtest::HudRecorder hud(qvtest::HudRecorder::Countdown::Skip);
  select(t.id);
  ASSERT_EQ(fileRows().size(), 1u);
  EXPECT_EQ(fileRows()[0].name, "solo");
  EXPECT_TRUE(hud.shows().empty());

  // The panel then shows what it shows without a detail (as when not connected): no files, no
  // date made of a missing field; the overlay says why.
  auto expectNoDetail = [&](const std::string& why) {
    EXPECT_TRUE(fileRows().empty());
    Rows rows = infoRows();
    ASSERT_EQ(rows.size(), 17u);
    for (const auto& r : rows) EXPECT_EQ(r.second.find("1970"), std::string::npos) << r.first;
    panel().setDetailInfo(nullptr);
    EXPECT_EQ(infoRows(), rows);
    auto last = hud.lastDismissal();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->op, "dismissWithError");
    EXPECT_EQ(last->text, QVText("Detail failed!\n" + why));
    hud.clear();
  };

  // The daemon does not answer (frozen): its time-out.
  qvtest::setSetting("Timeout", "1");
  d.freeze();
  select(t.id);
  d.thaw();
  {
    SCOPED_TRACE("frozen");
    expectNoDetail("Error: No answer from daemon");
  }

  // The torrent is gone from the daemon: its detail answer holds no torrent.
  ASSERT_TRUE(d.call("torrent-remove", {{"ids", boost::json::array{t.id}}}).ok());
  select(t.id);
  {
    SCOPED_TRACE("gone");
    expectNoDetail("Error: The torrent is no longer on the daemon");
  }

  // No selection at all (-1): no detail either.
  select(-1);
  EXPECT_TRUE(fileRows().empty());
  EXPECT_EQ(infoRows().at(0).second.find("1970"), std::string::npos);
}

}  // namespace
