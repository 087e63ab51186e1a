// The session statistics panel against the real daemon: ticks at 5 s and then every 10 s on the
// virtual clock, each showing the daemon's numbers of that moment in the panel's formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>

#include "daemon_fixture.h"
#include "sessionstat_env.h"

namespace {

using fstest::kBlockCaptions;
using fstest::kGlobalCaptions;
using fstest::Section;
using fstest::SessionStatTest;

int64_t num(const boost::json::object& o, const char* key) { return o.at(key).to_number<int64_t>(); }

boost::json::object sessionStats(qvtest::DaemonFixture& d) {
  auto a = d.call("session-stats");
  EXPECT_TRUE(a.ok()) << a.body;
  return a.arguments() ? *a.arguments() : boost::json::object{};
}

// The rows of a statistics block as the daemon reports it; the active time may be any second
// between the two readings that bracket the panel's own request.
void expectBlock(const Section& shownBlock, const char* title, const boost::json::object& before,
                 const boost::json::object& after) {
  SCOPED_TRACE(title);
  ASSERT_EQ(shownBlock.title, std::optional<std::string>(title));
  ASSERT_EQ(shownBlock.rows.size(), 5u);
  const char* member = std::string(title) == "Cumulative" ? "cumulative-stats" : "current-stats";
  const auto& b = before.at(member).as_object();
  const auto& a = after.at(member).as_object();
  for (size_t r = 0; r < 5; ++r) EXPECT_EQ(shownBlock.rows[r].caption, kBlockCaptions[r]);
  EXPECT_EQ(shownBlock.rows[0].value, QVUtility::changeSizeFormat(num(a, "uploadedBytes")));
  EXPECT_EQ(shownBlock.rows[1].value, QVUtility::changeSizeFormat(num(a, "downloadedBytes")));
  EXPECT_EQ(shownBlock.rows[2].value, std::to_string(num(a, "filesAdded")));
  EXPECT_EQ(shownBlock.rows[3].value, std::to_string(num(a, "sessionCount")));
  std::vector<std::string> times;
  for (int64_t s = num(b, "secondsActive"); s <= num(a, "secondsActive"); ++s)
    times.push_back(QVUtility::changeCumTimeFormat(s));
  EXPECT_NE(std::find(times.begin(), times.end(), shownBlock.rows[4].value), times.end())
      << shownBlock.rows[4].value;
}

TEST_F(SessionStatTest, ShowsTheDaemonsNumbersAtFiveSecondsAndAgainAtTen) {
  qvtest::DaemonFixture d;
  d.addTinyTorrents(2, "paused", /*paused=*/true);
  d.addCompleteTorrent("seeded", {{"", 64 * 1024}});
  fstest::setServer(d.host(), d.port());
  ASSERT_TRUE(connectClient());

  auto panel = addPanel();
  EXPECT_TRUE(h().logContains("Session Stat List view is loaded.\n"));
  EXPECT_TRUE(h().logContains("Session Stat view is loaded.\n"));
  EXPECT_TRUE(h().logContains("y = 40.000000"));
  EXPECT_TRUE(h().logContains("h = 440.000000"));

  h().runFor(4.9);
  EXPECT_EQ(ticks(), 0u);
  expectEmpty(*panel);

  auto before = sessionStats(d);
  h().runFor(0.1);
  auto after = sessionStats(d);
  ASSERT_EQ(ticks(), 1u);
  // No transfers on loopback without peers: both speeds are zero.
  EXPECT_EQ(num(after, "downloadSpeed"), 0);
  EXPECT_EQ(panel->downloadSpeed()->text(), "0B/sec");
  EXPECT_EQ(panel->uploadSpeed()->text(), "0B/sec");

  auto sections = shown(*panel);
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].title, std::optional<std::string>("Global"));
  ASSERT_EQ(sections[0].rows.size(), 6u);
  for (size_t r = 0; r < 6; ++r) EXPECT_EQ(sections[0].rows[r].caption, kGlobalCaptions[r]);
  EXPECT_EQ(sections[0].rows[0].value, d.address());
  EXPECT_EQ(sections[0].rows[1].value, "3");
  EXPECT_EQ(sections[0].rows[2].value, "1");
  EXPECT_EQ(sections[0].rows[3].value, "2");
  EXPECT_EQ(sections[0].rows[4].value, d.version());
  EXPECT_EQ(sections[0].rows[5].value, std::to_string(d.rpcVersion()));
  expectBlock(sections[1], "Cumulative", before, after);
  expectBlock(sections[2], "Current", before, after);
  for (auto& s : sections)
    for (auto& r : s.rows) EXPECT_EQ(r.height, 22.0);
  EXPECT_TRUE(h().isShowingText("Cumulative"));

  // The daemon changes; the panel shows it only from the next tick, at 10 s.
  d.addTinyTorrents(1, "late", /*paused=*/true);
  h().runFor(4.9);
  EXPECT_EQ(ticks(), 1u);
  EXPECT_EQ(shown(*panel)[0].rows[1].value, "3");
  before = sessionStats(d);
  h().runFor(0.1);
  after = sessionStats(d);
  ASSERT_EQ(ticks(), 2u);
  sections = shown(*panel);
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].rows[1].value, "4");
  EXPECT_EQ(sections[0].rows[3].value, "3");
  expectBlock(sections[2], "Current", before, after);

  // Then every 10 s: 20 s and 30 s.
  h().runFor(20.0);
  EXPECT_EQ(ticks(), 4u);
}

}  // namespace
