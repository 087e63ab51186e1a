/*
 * Checks the fnd helpers one by one: text formatting, typed JSON reads, UTF-8 checks and cutting,
 * UTC dates, log masking and escaping, and the main run loop. Most tests walk a table of inputs
 * and exact outputs, so a changed rule shows up as a changed row. The log tests read what reaches
 * the sink through a LogCapture, which has to exist before the call that logs. Secrets, the clock
 * and the run loop outlive a single call, so each test that registers a secret forgets it again
 * and the run loop fixture resets what it touched.
 */
#include <gtest/gtest.h>

#include "fnd/clock.h"
#include "fnd/date.h"
#include "fnd/format.h"
#include "fnd/json.h"
#include "fnd/log.h"
#include "fnd/runloop.h"
#include "fnd/text.h"
#include "log_capture.h"

using namespace fnd;

TEST(Format, PrintfRulesAndObjects) {
  struct Case {
    std::string got, want;
  };
  boost::json::value js = "text";
  // The letter after a complete conversion is plain text: "%1.fd" is "%1.f" and then "d", so
  // 2.0417 gives "2d". "%ld" keeps only 32 bits, so 4294967297 (2^32 + 1) gives "1", while "%lld"
  // keeps it whole. A null pointer, an empty optional and a missing argument all print as
  // "(null)".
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

// A number read never fails: a fraction is truncated (2.9 gives 2), true gives 1, a string or a
// missing key gives 0, and a value out of range stops at the nearest limit of the integer type. A
// string read does tell a wrong type apart, by an empty result.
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
  qvtest::LogCapture cap;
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
  // The literals are split because a hex escape takes every hex digit that follows: "\xFFb" would
  // be read as one escape.
  EXPECT_EQ(cleanUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

// Long ASCII runs are checked a word at a time: a bad or cut sequence is found at every offset
// and after the last whole word.
TEST(Text, Utf8ThroughLongAsciiRuns) {
  // 37 is no multiple of a word size, so some bytes are always left over after the last whole
  // word.
  const std::string ascii(37, 'a');
  // The bad rows are a byte that never occurs in UTF-8, a lead byte without its continuation, an
  // overlong form, a surrogate, a value above U+10FFFF and a lone continuation byte.
  const struct {
    const char* seq;
    bool valid;
  } cases[] = {{"\xC3\xA9", true},      {"\xF0\x9F\x98\x80", true}, {"\xFF", false},        {"\xC3", false},
               {"\xC0\xAF", false},      {"\xED\xA0\x80", false},    {"\xF4\x90\x80\x80", false}, {"\x80", false}};
  for (const auto& c : cases) {
    for (size_t at = 0; at <= ascii.size(); ++at) {
      std::string s = ascii.substr(0, at) + c.seq + ascii.substr(at);
      EXPECT_EQ(isValidUtf8(s), c.valid) << "at " << at << " seq " << c.seq;
      // With nothing behind it, "\xC3" is cut off by the end of the text; in the check above, an
      // 'a' follows it except at the last offset.
      EXPECT_EQ(isValidUtf8(ascii.substr(0, at) + c.seq), c.valid) << "at the end, after " << at;
    }
  }
  EXPECT_TRUE(isValidUtf8(ascii));
  // The length is given because the text holds a NUL: 8 + 1 + 8 = 17 bytes. A NUL is valid UTF-8.
  EXPECT_TRUE(isValidUtf8(std::string("abcdefgh\0ijklmnop", 17)));
}

TEST(Date, Utc) {
  EXPECT_EQ(formatDateUTC(0), "1970-01-01 00:00:00 +0000");
  EXPECT_EQ(formatDateUTC(4102444800.0), "2100-01-01 00:00:00 +0000");
  EXPECT_EQ(formatDateUTC(-1), "1969-12-31 23:59:59 +0000");
}

TEST(Log, SecretsAreMasked) {
  qvtest::LogCapture cap;
  const std::string secret = "hunter22";  // made at run time, as every secret is
  registerSecret(secret);
  log("Authorization: user:" + secret + "\n");
  // A secret is matched by its text, so an equal literal removes it. This must come after the log
  // call, which masks only what is registered at that moment.
  forgetSecret("hunter22");
  EXPECT_FALSE(cap.contains("hunter22"));
  EXPECT_TRUE(cap.contains("********"));
}

// Characters (code points) of a valid UTF-8 text.
size_t codePoints(const std::string& s) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx; counting all the others counts each character once,
  // at its first byte.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(Text, DisplayTextIsCutAtACharacterBoundaryWithAnEllipsis) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string e = "\xC3\xA9";  // one character, two bytes
  struct Case {
    const char* what;
    std::string text;
    size_t maxChars;
    std::string shown;
  };
  // The ellipsis counts towards the bound: nine characters with a bound of 8 keep seven and the
  // ellipsis, and a bound of 1 leaves the ellipsis alone.
  const Case cases[] = {
      {"short", "hello", 8, "hello"},
      {"exactly the bound", "12345678", 8, "12345678"},
      {"one over", "123456789", 8, "1234567" + ellipsis},
      {"two-byte characters count once", e + e + e + e, 4, e + e + e + e},
      {"cut between characters, never inside one", e + e + e + e + e, 4, e + e + e + ellipsis},
      {"four-byte characters", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2, "\xF0\x9F\x98\x80" + ellipsis},
      {"invalid bytes count one each and are replaced", "\xFF\xFE\xFD", 2, "\xEF\xBF\xBD" + ellipsis},
      {"a cut-off sequence at the end is replaced", "ab\xC3", 8, "ab\xEF\xBF\xBD"},
      {"bound of one", "ab", 1, ellipsis},
      {"bound of zero", "ab", 0, ""},
      {"empty", "", 4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(displayText(c.text, c.maxChars), c.shown);
    // The comparison is with the cleaned text, since replacing invalid bytes is no cut: "ab\xC3"
    // with a bound of 8 changes but does not exceed it.
    EXPECT_EQ(exceedsDisplayLength(c.text, c.maxChars), c.shown != cleanUtf8(c.text));
  }
  // The default bound, on a text far beyond it.
  const std::string huge(8u << 20, 'x');
  const std::string shown = displayText(huge);
  EXPECT_EQ(codePoints(shown), kMaxDisplayCharacters);
  EXPECT_EQ(shown.substr(shown.size() - 3), ellipsis);
  EXPECT_EQ(displayText(std::string(kMaxDisplayCharacters, 'y')), std::string(kMaxDisplayCharacters, 'y'));
}

TEST(Log, ControlCharactersAreEscapedAndLongValuesCut) {
  struct Case {
    const char* what;
    std::string value;
    std::string quoted;  // logValue
    std::string line;    // logLineText
  };
  const Case cases[] = {
      {"plain", "plain text", "plain text", "plain text"},
      {"terminal title and clear", "\x1B]0;pwned\x07\x1B[2J", "\\x1B]0;pwned\\x07\\x1B[2J",
       "\\x1B]0;pwned\\x07\\x1B[2J"},
      {"line feed and tab: kept in a line of our own", "a\nb\tc\n", "a\\nb\\tc\\n", "a\nb\tc\n"},
      {"carriage return", "ok\rfake", "ok\\rfake", "ok\\rfake"},
      {"NUL and DEL", std::string("a\0b\x7F", 4), "a\\x00b\\x7F", "a\\x00b\\x7F"},
      {"C1 control (CSI as a character)", "\xC2\x9B" "2J", "\\x9B2J", "\\x9B2J"},
      {"a byte that is not UTF-8", "\x9B" "2J", "\\x9B2J", "\\x9B2J"},
      {"bidirectional override", "abc\xE2\x80\xAE" "fed", "abc\\u202Efed", "abc\\u202Efed"},
      {"line separator", "a\xE2\x80\xA8" "b", "a\\u2028b", "a\\u2028b"},
      {"other text stays", "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(logValue(c.value), c.quoted);
    EXPECT_EQ(logLineText(c.value), c.line);
  }
  // Cut after a fixed length, with the whole length said; a line keeps its closing line feed.
  EXPECT_EQ(logValue(std::string(10, 'x'), 4), "xxxx... (10 bytes)");
  // 5 << 20 is 5242880 bytes, beyond both limits. The line check reports 5242881 because its
  // closing line feed is counted too.
  const std::string five(5u << 20, 'r');
  EXPECT_EQ(logValue(five), std::string(kMaxLoggedValue, 'r') + "... (5242880 bytes)");
  EXPECT_EQ(logLineText(five + "\n"), std::string(kMaxLogLine, 'r') + "... (5242881 bytes)\n");
  // An escape is never split by the cut.
  EXPECT_EQ(logValue("ab\x1B", 3), "ab\\x1B");
  // A request keeps the line feeds of its own layout.
  EXPECT_EQ(logValue("{\n \"method\" : \"x\" ,\n}", kMaxLoggedValue, true), "{\n \"method\" : \"x\" ,\n}");

  // What log() hands the sink.
  qvtest::LogCapture cap;
  log("status\x1B[31m red\r\nnext\tcolumn\n");
  ASSERT_EQ(cap.lines().size(), 1u);
  // Only the carriage return of "\r\n" is escaped. The inner line feed does not split the entry:
  // one log call gives one captured line.
  EXPECT_EQ(cap.lines()[0], "status\\x1B[31m red\\r\nnext\tcolumn\n");
}

TEST(Log, ASecretIsMaskedBeforeAValueIsEscapedOrCut) {
  qvtest::LogCapture cap;
  registerSecret("pa\tss-word");
  // Escaping would turn the tab into "\t" and hide the secret from the mask; the cut would
  // leave its first half.
  const std::string quoted = logValue("user pa\tss-word", 8);
  // The first six bytes are "xxxpa" and the tab, so a cut made before masking would show part of
  // the secret and leave nothing for the mask to match.
  const std::string cut = logValue(std::string(3, 'x') + "pa\tss-word", 6);
  log(format("a %@ b\n", logValue("pa\tss-word")));
  forgetSecret("pa\tss-word");
  EXPECT_EQ(quoted.find("pa"), std::string::npos) << quoted;
  EXPECT_EQ(cut.find("pa"), std::string::npos) << cut;
  EXPECT_EQ(cap.lines().at(0), "a ******** b\n");
}

// Only the start of a long value is masked, enough of it for what the cut shows, also when the
// secrets are longer than their mask.
TEST(Log, ALongValueIsMaskedAsFarAsItIsShown) {
  // The secret has 24 bytes and its mask 8, so 100 shown characters need 13 secrets, or 312 bytes
  // of input. Masking just the first 100 bytes would give too few asterisks. The length reported
  // is that of the unmasked value, 50000 * 24 = 1200000.
  const std::string secret = "a-long-secret-0123456789";
  registerSecret(secret);
  std::string value;
  for (int i = 0; i < 50000; ++i) value += secret;
  EXPECT_EQ(logValue(value, 100), std::string(100, '*') + "... (" + std::to_string(value.size()) + " bytes)");
  EXPECT_EQ(logValue("x" + secret, 100), "x********");
  forgetSecret(secret);
}

// Puts the run loop on a virtual clock, so timers are tested without real waiting. The loop is
// reset before and after each test because queued blocks and timers capture the test's locals by
// reference and must not run once it has ended.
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
    // Queued while the first pass is running, so it waits for the next one, behind block 2.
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
  // The virtual clock starts at 1000, so the subtraction gives seconds since the start of the
  // test.
  auto rep = Timer::schedule(2.0, true, [&](Timer&) { fired.push_back("poll@" + std::to_string((int)(clock_->now() - 1000))); });
  auto once = Timer::schedule(5.0, false, [&](Timer&) { fired.push_back("once@" + std::to_string((int)(clock_->now() - 1000))); });
  // Ends between two repeats: the timer fires at 2, 4 and 6, and its next time, 8, lies beyond
  // 6.5.
  RunLoop::main().runFor(6.5);
  EXPECT_EQ(fired, (std::vector<std::string>{"poll@2", "poll@4", "once@5", "poll@6"}));
  EXPECT_FALSE(once->isValid());
  rep->invalidate();
  // Runs on to 16.5, past several times at which the repeating timer would have fired, so an
  // unchanged count shows that invalidate stopped it.
  RunLoop::main().runFor(10);
  EXPECT_EQ(fired.size(), 4u);
}
