/*
 * Parses scenario scripts held in string literals and checks the steps that come out, without
 * running them. A good script gives one step for each line that is neither blank nor a comment,
 * carrying its kind, its target or numbers, and the line it came from. A bad line fails the whole
 * parse: no steps are returned, and the error quotes the line with its number. These are the line
 * numbers the program prints when a step fails.
 */
#include <gtest/gtest.h>

#include "backend/scenario.h"

using namespace backend;
using K = Step::Kind;

TEST(ScenarioParse, GoodLines) {
  auto p = parseScenario(
      "# start\n"
      "\n"
      "wait 1.5\n"
      "  tap text:Refresh all  \r\n"
      "tap 10,20.5\n"
      "tap image:ios7_star.png\n"
      "tap id:addButton\n"
      "tap class:QVTorrentListCell\n"
      "swipe left text:My torrent\n"
      "swipe down 512,300\n"
      "drag 1 2 300.5 4\n"
      "type hello world\n"
      "paste magnet:?xt=urn:btih:0123\n"
      "paste\n"
      "open /tmp/a.torrent\n"
      "snapshot out/x.PNG\n"
      "dump tree.json\n"
      "expect Quorbel\n"
      "expect-log Quorbel Start\n"
      "    # indented comment\n"
      "tap text:#1\n");
  ASSERT_TRUE(p.ok) << p.error;
  // The script has 21 lines; two comments and one blank drop out, which leaves 18 steps. The
  // assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(p.steps.size(), 18u);
  const auto& s = p.steps;
  EXPECT_EQ(s[0].kind, K::Wait);
  EXPECT_DOUBLE_EQ(s[0].seconds, 1.5);
  EXPECT_EQ(s[0].line, 3);
  EXPECT_EQ(s[1].kind, K::Tap);
  EXPECT_EQ(s[1].target.kind, Target::Kind::Text);
  EXPECT_EQ(s[1].target.value, "Refresh all");
  // The kept source has lost its indent, the trailing blanks and the carriage return, so a script
  // with Windows line ends parses the same and is quoted cleanly in messages.
  EXPECT_EQ(s[1].source, "tap text:Refresh all");
  EXPECT_EQ(s[2].target.kind, Target::Kind::Point);
  EXPECT_DOUBLE_EQ(s[2].target.x, 10);
  EXPECT_DOUBLE_EQ(s[2].target.y, 20.5);
  EXPECT_EQ(s[3].target.kind, Target::Kind::Image);
  EXPECT_EQ(s[3].target.value, "ios7_star.png");
  EXPECT_EQ(s[4].target.kind, Target::Kind::Id);
  EXPECT_EQ(s[5].target.kind, Target::Kind::Class);
  EXPECT_EQ(s[5].target.value, "QVTorrentListCell");
  EXPECT_EQ(s[6].kind, K::Swipe);
  EXPECT_EQ(s[6].direction, SwipeDirection::Left);
  EXPECT_EQ(s[6].target.value, "My torrent");
  EXPECT_EQ(s[7].direction, SwipeDirection::Down);
  EXPECT_EQ(s[7].target.kind, Target::Kind::Point);
  EXPECT_EQ(s[8].kind, K::Drag);
  EXPECT_DOUBLE_EQ(s[8].x2, 300.5);
  EXPECT_EQ(s[9].kind, K::Type);
  EXPECT_EQ(s[9].text, "hello world");
  EXPECT_EQ(s[10].kind, K::Paste);
  EXPECT_EQ(s[10].text, "magnet:?xt=urn:btih:0123");
  EXPECT_EQ(s[11].kind, K::Paste);
  // An empty paste is allowed, while `type` without text is an error in the table of bad lines.
  EXPECT_EQ(s[11].text, "");
  EXPECT_EQ(s[12].kind, K::Open);
  // This file name ends in ".PNG", so the check of the extension ignores case.
  EXPECT_EQ(s[13].kind, K::Snapshot);
  EXPECT_EQ(s[14].kind, K::Dump);
  EXPECT_EQ(s[15].kind, K::Expect);
  EXPECT_EQ(s[16].kind, K::ExpectLog);
  EXPECT_EQ(s[16].text, "Quorbel Start");
  EXPECT_EQ(s[17].target.value, "#1");  // "#" inside a step is text, not a comment
  EXPECT_EQ(s[17].line, 21);
}

TEST(ScenarioParse, WaitLogTakesSecondsThenTheText) {
  auto p = parseScenario("wait-log 30 Daemon is connected!\nwait-log 0.5   torrent-added\n");
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.steps.size(), 2u);
  EXPECT_EQ(p.steps[0].kind, K::WaitLog);
  EXPECT_DOUBLE_EQ(p.steps[0].seconds, 30);
  EXPECT_EQ(p.steps[0].text, "Daemon is connected!");
  // The first word is the time and the rest is the text; the extra blanks between them belong to
  // neither.
  EXPECT_DOUBLE_EQ(p.steps[1].seconds, 0.5);
  EXPECT_EQ(p.steps[1].text, "torrent-added");
}

TEST(ScenarioParse, WaitingStepsAndHeldDrags) {
  auto p = parseScenario(
      "wait-for text:No torrent selected\n"
      "wait-gone class:OVProgressHUD\n"
      "wait-for image:ios7_start.png\n"
      "wait-for-log torrent is deleted\n"
      "drag 1 2 3 4 hold\n"
      "drag 1 2 3 4\n");
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.steps.size(), 6u);
  const auto& s = p.steps;
  EXPECT_EQ(s[0].kind, K::WaitFor);
  EXPECT_EQ(s[0].target.kind, Target::Kind::Text);
  EXPECT_EQ(s[0].target.value, "No torrent selected");
  EXPECT_EQ(s[1].kind, K::WaitGone);
  EXPECT_EQ(s[1].target.kind, Target::Kind::Class);
  EXPECT_EQ(s[2].target.kind, Target::Kind::Image);
  // `wait-for-log` takes no time and gives the same kind of step as `wait-log`, so whoever runs
  // the steps has one case to handle for both.
  EXPECT_EQ(s[3].kind, K::WaitLog);
  EXPECT_EQ(s[3].text, "torrent is deleted");
  EXPECT_EQ(s[4].kind, K::Drag);
  EXPECT_TRUE(s[4].hold);
  // The closing word `hold` is taken off without disturbing the four numbers before it.
  EXPECT_DOUBLE_EQ(s[4].y2, 4);
  EXPECT_FALSE(s[5].hold);
}

TEST(ScenarioParse, BadLinesNameTheStep) {
  struct Case {
    std::string line, why;
  };
  // Numbers must be whole words and not negative where they are times, so "2s" and "-1" are
  // refused. `hold` counts only as the last word after four numbers. Step names are
  // case-sensitive, so "Tap" is unknown.
  Case cases[] = {
      {"wait", "wait needs"},
      {"wait -1", "wait needs"},
      {"wait 2s", "wait needs"},
      {"wait-log", "wait-log needs"},
      {"wait-log 30", "wait-log needs"},
      {"wait-log Daemon is connected", "wait-log needs"},
      {"wait-log -1 Daemon", "wait-log needs"},
      {"tap", "missing target"},
      {"tap text:", "empty text"},
      {"tap Refresh", "bad target"},
      {"tap 1,x", "bad point"},
      {"swipe sideways text:A", "direction"},
      {"swipe left", "missing target"},
      {"drag 1 2 3", "four numbers"},
      {"drag 1 2 3 4 5", "four numbers"},
      {"drag 1 2 3 4 hold 5", "four numbers"},
      {"drag 1 2 3 hold", "four numbers"},
      {"wait-for", "missing target"},
      {"wait-gone text:", "empty text"},
      {"wait-for-log", "needs an argument"},
      {"type", "needs an argument"},
      {"snapshot x.jpg", ".png"},
      {"expect", "needs an argument"},
      {"expect-log", "needs an argument"},
      {"click 1,2", "unknown step"},
      {"Tap 1,2", "unknown step"},
  };
  for (const auto& c : cases) {
    // The bad line is placed third, between two good steps. The expected number is therefore 3,
    // and the empty step list shows that the good step before it is dropped as well.
    auto p = parseScenario("# header\nwait 0\n" + c.line + "\nwait 1\n");
    EXPECT_FALSE(p.ok) << c.line;
    EXPECT_TRUE(p.steps.empty());
    // Searching backwards from position 0 can match only at the start, so this demands the exact
    // prefix: line number, quoted line, then the reason.
    EXPECT_EQ(p.error.rfind("line 3: `" + c.line + "`: ", 0), 0u) << p.error;
    EXPECT_NE(p.error.find(c.why), std::string::npos) << p.error;
  }
}

TEST(ScenarioParse, DragFromATargetTakesTheDistanceFirst) {
  auto p = parseScenario("drag 0 -300.5 text:My torrent 2\ndrag 10 20 5,6\ndrag 1 2 3 4\n");
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.steps.size(), 3u);
  const auto& s = p.steps;
  // With a target the first two numbers are the distance to move, here 0 across and 300.5 up or
  // down by sign; without one they are the starting point. Code that reads x1 and y1 has to look
  // at `hasTarget` first.
  EXPECT_TRUE(s[0].hasTarget);
  EXPECT_DOUBLE_EQ(s[0].x1, 0);
  EXPECT_DOUBLE_EQ(s[0].y1, -300.5);
  EXPECT_EQ(s[0].target.kind, Target::Kind::Text);
  EXPECT_EQ(s[0].target.value, "My torrent 2");
  EXPECT_TRUE(s[1].hasTarget);
  // "5,6" is one word with a comma and so a point target, whereas "3 4" in the next step is two
  // numbers that end a four-number drag.
  EXPECT_EQ(s[1].target.kind, Target::Kind::Point);
  EXPECT_DOUBLE_EQ(s[1].target.y, 6);
  EXPECT_FALSE(s[2].hasTarget);  // four numbers: from a point to a point
  EXPECT_DOUBLE_EQ(s[2].y2, 4);
}
