#include <gtest/gtest.h>

#include "fnd/clock.h"
#include "fnd/date.h"
#include "fnd/format.h"
#include "fnd/json.h"
#include "fnd/log.h"
#include "fnd/runloop.h"
#include "fnd/text.h"

using namespace fnd;

TEST(Format, PrintfRulesAndObjects) {
  struct Case {
    std::string got, want;
  };
  boost::json::value js = "text";
  Case cases[] = {
      {format("%1.fd", 2.0417), "2d"},
      {format("%1.fm", 1.0166), "1m"},
      {format("%1.lds", -3), "-3s"},
      {format("%.1fKB", 1.5), "1.5KB"},
      {format("%lldB", -5LL), "-5B"},
      {format("%.0f", -0.4), "-0"},
      {format("%@/sec", std::string("1.0KB")), "1.0KB/sec"},
      {format("%@ : %@", 12, nullptr), "12 : (null)"},
      {format("%@", js), "text"},
      {format("%@", std::optional<std::string>{}), "(null)"},
      {format("%ld", 4294967297LL), "1"},
      {format("%lld", 4294967297LL), "4294967297"},
      {format("100%%"), "100%"},
      {format("%@://%@", "http", "127.0.0.1:9091"), "http://127.0.0.1:9091"},
      {format("frame.org.x = %2.f", 3.0), "frame.org.x =  3"},
      {format("missing %@"), "missing (null)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Json, TypedReadsNeverThrow) {
  auto v = json::parse(R"({"i":5,"d":2.9,"s":"x","b":true,"big":1e300,"neg":-1e300,"o":{}})");
  ASSERT_TRUE(v);
  const auto& o = v->as_object();
  EXPECT_EQ(json::getInt64(o, "i"), 5);
  EXPECT_EQ(json::getInt64(o, "d"), 2);
  EXPECT_EQ(json::getInt64(o, "s"), 0);
  EXPECT_EQ(json::getInt64(o, "missing"), 0);
  EXPECT_EQ(json::getInt64(o, "b"), 1);
  EXPECT_EQ(json::getInt64(o, "big"), INT64_MAX);
  EXPECT_EQ(json::getInt32(o, "neg"), INT32_MIN);
  EXPECT_EQ(json::getString(o, "s"), "x");
  EXPECT_FALSE(json::getString(o, "i"));
  LogCapture cap;
  EXPECT_FALSE(json::parse("<h1>409</h1>"));
  EXPECT_TRUE(cap.contains("JSON parse error"));
}

TEST(Text, IntegerValueAndUtf8) {
  EXPECT_EQ(textIntegerValue("  42abc"), 42);
  EXPECT_EQ(textIntegerValue("-7"), -7);
  EXPECT_EQ(textIntegerValue("abc"), 0);
  EXPECT_EQ(textIntegerValue(""), 0);
  EXPECT_EQ(textIntegerValue("99999999999999999999999"), INT64_MAX);
  EXPECT_TRUE(isValidUtf8("h\xC3\xA9"));
  EXPECT_FALSE(isValidUtf8("\xC3"));
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));
  EXPECT_EQ(cleanUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(Date, Utc) {
  EXPECT_EQ(formatDateUTC(0), "1970-01-01 00:00:00 +0000");
  EXPECT_EQ(formatDateUTC(4102444800.0), "2100-01-01 00:00:00 +0000");
  EXPECT_EQ(formatDateUTC(-1), "1969-12-31 23:59:59 +0000");
}

TEST(Log, SecretsAreMasked) {
  LogCapture cap;
  registerSecret("hunter22");
  log("Authorization: user:hunter22\n");
  forgetSecret("hunter22");
  EXPECT_FALSE(cap.contains("hunter22"));
  EXPECT_TRUE(cap.contains("********"));
}

class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<VirtualClock>();
    setClock(clock_);
    RunLoop::main().reset();
  }
  void TearDown() override {
    RunLoop::main().reset();
    setClock(nullptr);
  }
  std::shared_ptr<VirtualClock> clock_;
};

TEST_F(RunLoopTest, QueuedBlocksRunLaterInOrder) {
  std::vector<int> order;
  dispatchMain([&] {
    order.push_back(1);
    dispatchMain([&] { order.push_back(3); });
  });
  dispatchMain([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  RunLoop::main().runOnce();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  RunLoop::main().runOnce();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(RunLoopTest, TimersFireAtTheirTimesInOrder) {
  std::vector<std::string> fired;
  auto rep = Timer::schedule(2.0, true, [&](Timer&) { fired.push_back("poll@" + std::to_string((int)(clock_->now() - 1000))); });
  auto once = Timer::schedule(5.0, false, [&](Timer&) { fired.push_back("once@" + std::to_string((int)(clock_->now() - 1000))); });
  RunLoop::main().runFor(6.5);
  EXPECT_EQ(fired, (std::vector<std::string>{"poll@2", "poll@4", "once@5", "poll@6"}));
  EXPECT_FALSE(once->isValid());
  rep->invalidate();
  RunLoop::main().runFor(10);
  EXPECT_EQ(fired.size(), 4u);
}
