// The common helpers, the value classes, the request text, session-id extraction, the time-out
// setting and the detail model's parsing: pure tests without a daemon.
#include <gtest/gtest.h>

#include <cmath>

#include "QVBencode.h"
#include "QVTorrentInfo.h"
#include "QVTranmission.h"
#include "QVUtility.h"
#include "client_env.h"
#include "fnd/date.h"
#include "fnd/log.h"
#include "log_capture.h"
#include "torrent_file.h"

using qvclient::ClientTest;

namespace {

struct SizeCase {
  int64_t bytes;
  const char* text;
};

// The next larger unit is used only once a value passes 1024 of the current one, so 1024 stays
// "1024B" and 1025 becomes "1.0KB"; likewise exactly M bytes is "1024.0KB". Negative values stay
// in bytes. PB is the last unit, so INT64_MAX gives 2^63 / 2^50 = 8192.0PB.
TEST(QVUtilityTest, SizeFormatTable) {
  // Typed int64_t so that the products are worked out in 64 bits: T and P (2^40 and 2^50) would
  // overflow a 32-bit int.
  const int64_t K = 1024, M = K * K, G = M * K, T = G * K, P = T * K;
  const SizeCase cases[] = {
      {0, "0B"},
      {-5, "-5B"},
      {1024, "1024B"},
      {1025, "1.0KB"},
      {1536, "1.5KB"},
      {M, "1024.0KB"},
      {M + 1, "1.0MB"},
      {G, "1024.0MB"},
      {G + G / 2, "1.5GB"},
      {T, "1024.0GB"},
      {P, "1024.0TB"},
      {P + P / 2, "1.5PB"},
      {INT64_MAX, "8192.0PB"},
      {INT64_MIN, fnd::format("%lldB", (long long)INT64_MIN).c_str()},
  };
  for (const auto& c : cases) {
    if (c.bytes == INT64_MIN) {
      EXPECT_EQ(QVUtility::changeSizeFormat(c.bytes), "-9223372036854775808B");
      continue;
    }
    EXPECT_EQ(QVUtility::changeSizeFormat(c.bytes), c.text) << c.bytes;
  }
}

// Limits are strict here too: 60 is still seconds, 3600 still minutes and 86400 still hours. Above
// them the value is divided and rounded to a whole number, so 61 / 60 = 1.02 gives "1m" and 176400
// / 86400 = 2.04 gives "2d". Negative values fall through to seconds.
TEST(QVUtilityTest, EtaFormatTableAndLogLine) {
  struct Case {
    int32_t s;
    const char* text;
  } cases[] = {
      {60, "60s"},      {61, "1m"},         {3600, "60m"}, {3601, "1h"},
      {86400, "24h"},   {86401, "1d"},      {2 * 86400 + 3600, "2d"},
      {-3, "-3s"},      {90, "2m"},  // 1.5 rounds to even under printf
      {0, " s"},        // "%1.lds" with precision 0 prints no digit for 0, padded to width 1
      {INT32_MAX, "24855d"},
  };
  for (const auto& c : cases) {
    // One capture per row, so a line logged for an earlier row cannot satisfy this row's check.
    qvtest::LogCapture log;
    EXPECT_EQ(QVUtility::changeETAFormat(c.s), c.text) << c.s;
    EXPECT_TRUE(log.contains(fnd::format("strSize = %@\n", c.text))) << c.s;
  }
}

// Each part is what the larger ones leave over: 1000000 is 11 days (950400), then 13 hours
// (46800), 46 minutes (2760) and 40 seconds. Division truncates towards zero and the remainder
// keeps the sign, which is why -90061 shows a minus on all four parts instead of borrowing from
// the day.
TEST(QVUtilityTest, CumulativeTimeTable) {
  struct Case {
    int64_t s;
    const char* text;
  } cases[] = {
      {0, "0day 0hour 0min 0sec"},
      {3599, "0day 0hour 59min 59sec"},
      {86400 + 3600 + 60 + 1, "1day 1hour 1min 1sec"},
      {1000000, "11day 13hour 46min 40sec"},
      {-1, "0day 0hour 0min -1sec"},
      {-90061, "-1day -1hour -1min -1sec"},
      {INT64_MAX, "106751991167300day 15hour 30min 7sec"},
  };
  for (const auto& c : cases) EXPECT_EQ(QVUtility::changeCumTimeFormat(c.s), c.text) << c.s;
}

// With rpc 14 to 16 the status comes back untouched and unlogged, even 99 or -4. With 13 and
// below, 8 becomes 6, 16 becomes 0, and 1, 2 and 4 stay; the other values in the table become 0
// and are logged.
TEST(QVUtilityTest, StatusConversionTable) {
  struct Case {
    int32_t status, rpc, expected;
    bool logsUnknown;
  } cases[] = {
      {8, 14, 8, false},  {16, 14, 16, false}, {8, 16, 8, false},  {99, 15, 99, false}, {-4, 14, -4, false},
      {8, 13, 6, false},  {16, 13, 0, false},  {4, 13, 4, false},  {1, 13, 1, false},   {2, 13, 2, false},
      {0, 13, 0, true},   {3, 13, 0, true},    {6, -1, 0, true},   {8, -1, 6, false},   {5, 0, 0, true},
  };
  for (const auto& c : cases) {
    qvtest::LogCapture log;
    EXPECT_EQ(QVUtility::changeTransStatus(c.status, c.rpc), c.expected) << c.status << " rpc " << c.rpc;
    // Both 16 and an unknown status give 0 under an old rpc, so only the log line tells them
    // apart.
    EXPECT_EQ(log.contains("Error: unknown status\n"), c.logsUnknown) << c.status << " rpc " << c.rpc;
  }
}

TEST(QVUtilityTest, Base64Table) {
  // The inputs cover both padding lengths and no padding. The last one, bytes 00 FF FE, splits
  // into the 6-bit values 0, 15, 63 and 62, which brings out "/" and "+". It is built with an
  // explicit length because a C string would end at its leading NUL.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {":", "Og=="},
      {"user:", "dXNlcjo="},
      {std::string("\x00\xff\xfe", 3), "AP/+"},
  };
  for (const auto& c : cases) EXPECT_EQ(QVUtility::Data2Base64(c.in), c.out) << c.in;
  EXPECT_EQ(QVUtility::Data2Base64(std::optional<std::string>()), "");
  // 58 bytes make 20 groups of three, the last one padded, so 80 characters. That is longer than
  // the 76 at which MIME encoders break lines; a break here would put a newline into any header
  // value built from the result.
  std::string b58(58, 'x');
  std::string encoded = QVUtility::Data2Base64(b58);
  EXPECT_EQ(encoded.size(), 80u);
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

// Only the ends are trimmed; the blank inside "a b" stays. Unicode spaces take two or three bytes
// in UTF-8, so they have to be matched as whole characters and not byte by byte.
TEST(QVUtilityTest, TrimTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  host \n", "host"},
      {"\t\r\n 9091\v\f", "9091"},
      {"a b", "a b"},
      {"", ""},
      {"   ", ""},
      {"\xC2\xA0x\xE2\x80\x83", "x"},        // no-break space, em space
      {"\xE3\x80\x80y\xE2\x80\xA8", "y"},    // ideographic space, line separator
      {"\xC3\xA9", "\xC3\xA9"},              // é stays
      {"\xC2\x85z", "z"},                    // next line
  };
  for (const auto& c : cases) EXPECT_EQ(QVUtility::trimString(std::string_view(c.in)), c.out) << c.in;
  // No text stays no text: it must not turn into an empty string, which is what a text of blanks
  // gives.
  EXPECT_EQ(QVUtility::trimString(QVText()), std::nullopt);
  EXPECT_EQ(QVUtility::trimString(QVText(" a ")), QVText("a"));
}

TEST(QVUtilityTest, DumpDictionaryWritesRulesAndEntries) {
  qvtest::LogCapture log;
  fnd::json::Object d;
  d["Title"] = "Port";
  d["Value"] = "9091";
  QVUtility::dumpDictionary(d);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "========== Dump Dict ===========");
  EXPECT_EQ(lines[1], "Title : Port");
  EXPECT_EQ(lines[2], "Value : 9091");
  // A text value is written bare, without JSON quotes, and both rules must have the same width of
  // 32 characters.
  EXPECT_EQ(lines[3], "================================");
  EXPECT_EQ(lines[3].size(), 32u);
  // Emptied so that the count below covers the second dump alone: an empty dictionary still writes
  // its two rules.
  log.clear();
  QVUtility::dumpDictionary({});
  EXPECT_EQ(log.lines().size(), 2u);
}

// Numbers are written without decimals and padded to a width of two: 1 becomes " 1", 300.4 becomes
// "300". A wider number pushes the line out and is not cut.
TEST(QVUtilityTest, DumpFrameLines) {
  qvtest::LogCapture log;
  QVUtility::dumpFrame(gfx::Rect(1, 20, 300.4, 5));
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "frame.org.x =  1");
  EXPECT_EQ(lines[1], "frame.org.y = 20");
  EXPECT_EQ(lines[2], "frame.size.width  = 300");
  EXPECT_EQ(lines[3], "frame.size.height =  5");
}

TEST(QVUtilityTest, Colours) {
  EXPECT_EQ(QVUtility::colorWithGray(255), gfx::Color(1, 1, 1, 1));
  EXPECT_EQ(QVUtility::colorWithRed(0, 0, 255), gfx::Color(0, 0, 1, 1));
  gfx::Color c = QVUtility::colorWithRed(51, 102, 300);  // not clamped
  // The component is narrowed to float before it is stored as a double. 51 / 255.0 as a plain
  // double differs from that in its last digits, so the expected value has to take the same route
  // for an exact comparison.
  EXPECT_EQ(c.r, static_cast<double>(static_cast<float>(51 / 255.0)));
  EXPECT_EQ(c.g, static_cast<double>(static_cast<float>(102 / 255.0)));
  EXPECT_GT(c.b, 1.0);
  EXPECT_EQ(c.a, 1.0);
  // Values below the range pass through as well: -255 / 255 is -1.
  EXPECT_EQ(QVUtility::colorWithGray(-255).r, -1.0);
}

// "42" is valid JSON but has no members to read, so it counts as no answer, just like HTML, an
// empty body or a cut-off object.
TEST(ValueClassesTest, ResponseDictParsesObjectsAndArraysOnly) {
  struct Case {
    QVText body;
    const char* kind;  // "object", "array" or "none"
  } cases[] = {
      {QVText("{\"a\":1}"), "object"}, {QVText("[1,2]"), "array"}, {QVText("<h1>500</h1>"), "none"},
      {QVText(""), "none"},            {QVText(), "none"},         {QVText("42"), "none"},
      {QVText("{\"a\":"), "none"},
  };
  for (const auto& c : cases) {
    qvtest::LogCapture quiet;
    QVSOAPResult r("200", c.body);
    auto v = r.getResponseDict();
    // "other" matches no row, so a bare number or text that got through would show up as a failure
    // rather than pass as "none".
    std::string kind = !v ? "none" : v->is_object() ? "object" : v->is_array() ? "array" : "other";
    EXPECT_EQ(kind, c.kind) << c.body.value_or("(nil)");
  }
}

TEST(ValueClassesTest, SessionStatusCopyIsDeep) {
  QVSessionStatus s;
  s.curStats()->setUploadedBytes(5);
  auto c = s.copy();
  // Changing the original after the copy is what shows the depth: had the two shared one
  // statistics object, the copy would now read 6.
  s.curStats()->setUploadedBytes(6);
  EXPECT_EQ(c->curStats()->uploadedBytes(), 5);
  EXPECT_NE(c->curStats(), s.curStats());
}

// ---------------------------------------------------------------------------------------------

TEST(RequestTextTest, LayoutWithAndWithoutArguments) {
  // The argument text goes into the request exactly as given, without being parsed or quoted
  // again, so callers must pass finished JSON. The comparison is byte for byte, blanks and
  // newlines included.
  EXPECT_EQ(_QVTrans::requestText(QVSOAPRequest("torrent-start", std::string("{\"ids\":7}"))),
            "{\n \"method\" : \"torrent-start\" ,\n\"arguments\" : {\"ids\":7} \n}");
  // An empty argument text and an absent one give the same request, with the arguments line left
  // out.
  EXPECT_EQ(_QVTrans::requestText(QVSOAPRequest("session-get", QVText(""))), "{\n \"method\" : \"session-get\" ,\n}");
  EXPECT_EQ(_QVTrans::requestText(QVSOAPRequest("session-get", QVText())), "{\n \"method\" : \"session-get\" ,\n}");
  std::string t = _QVTrans::requestText(QVSOAPRequest("m", std::string("{}")));
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 3);
  EXPECT_EQ(t.back(), '}');
}

// The id is the second piece, split at ": ", of the first complete code element, so "Header: id:
// more" gives "id"; the header name itself is not compared. The id must be non-empty and made of
// visible ASCII, as it is sent back in a header. The row with a NUL has an explicit length, since
// a C string would end there and lose the closing tag.
TEST(SessionIdTest, ExtractionTable) {
  struct Case {
    QVText body;
    std::optional<std::string> id;
  } cases[] = {
      {QVText("<p>x</p><p><code>X-Transmission-Session-Id: AbC123xyz</code></p>"), "AbC123xyz"},
      {QVText("<code>X-Transmission-Session-Id: a</code><code>Other: b</code>"), "a"},
      {QVText("<code>Header: id: more</code>"), "id"},
      {QVText("<code>no separator</code>"), std::nullopt},
      {QVText("<code>X-Transmission-Session-Id: </code>"), std::nullopt},
      {QVText("X-Transmission-Session-Id: abc"), std::nullopt},
      {QVText("<code>X-Transmission-Session-Id: abc"), std::nullopt},
      {QVText(""), std::nullopt},
      {QVText(), std::nullopt},
      // Header injection and blanks are refused.
      {QVText("<code>X-Transmission-Session-Id: abc\r\nEvil: 1</code>"), std::nullopt},
      {QVText("<code>X-Transmission-Session-Id: a b</code>"), std::nullopt},
      {QVText("<code>X-Transmission-Session-Id: a\tb</code>"), std::nullopt},
      {QVText("<code>X-Transmission-Session-Id: caf\xC3\xA9</code>"), std::nullopt},
      {QVText(std::string("<code>X-Transmission-Session-Id: a\0b</code>", 44)), std::nullopt},
      {QVText("<code>X-Transmission-Session-Id: !~\"#</code>"), "!~\"#"},
  };
  for (const auto& c : cases) EXPECT_EQ(_QVTrans::getSessionID(c.body), c.id) << c.body.value_or("(nil)");
}

// ---------------------------------------------------------------------------------------------

class TimeoutSettingTest : public ClientTest {};

TEST_F(TimeoutSettingTest, ValueOrBundleDefault) {
  // The bundle's default (or 10 when the bundle cannot be read) stands in for unusable values.
  const double fallback = _QVTrans::defaultTimeout();
  // The fallback has to be usable itself, or the rows that expect it would prove nothing.
  EXPECT_GT(fallback, 0);
  // The leading number counts, after blanks and an optional plus sign, so "5s" is 5. Zero,
  // negatives and texts without a number give the fallback.
  struct Case {
    std::optional<std::string> value;
    double expected;
  } cases[] = {
      {"7", 7}, {"  12", 12}, {"+3", 3}, {"5s", 5}, {"0", fallback}, {"-4", fallback},
      {"abc", fallback}, {"", fallback}, {std::nullopt, fallback},
  };
  for (const auto& c : cases) {
    // Removed first so that the row without a value really finds none, and not the setting the row
    // before it left.
    fnd::Defaults::standard().removeObject("Timeout");
    if (c.value) qvclient::setSetting("Timeout", *c.value);
    EXPECT_EQ(_QVTrans::requestTimeout(), c.expected) << c.value.value_or("(missing)");
  }
}

TEST_F(TimeoutSettingTest, BundleDefaultStandsInForAnUnusableSetting) {
  qvtest::TempDir res("qv-res");
  // Timeout comes second on purpose: the default must be found by its title, and taking the first
  // entry would give 9091.
  qvtest::writeFile(res / "QVSettingsData" / "Root.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>PreferenceSpecifiers</key><array>
<dict><key>Title</key><string>Port</string><key>DefaultValue</key><string>9091</string></dict>
<dict><key>Title</key><string>Timeout</string><key>DefaultValue</key><string>17</string></dict>
</array></dict></plist>)");
  // The resource directory is shared by the whole process, so it is put back at the end; later
  // tests would otherwise read from a deleted temporary directory.
  auto previous = fnd::resourceDir();
  fnd::setResourceDir(res.path());
  // Zero is stored but unusable, so the request has to go on to the bundle's value.
  qvclient::setSetting("Timeout", "0");
  EXPECT_EQ(_QVTrans::requestTimeout(), 17.0);
  fnd::setResourceDir(previous);
}

TEST_F(TimeoutSettingTest, UnreadableBundleFallsBackToTen) {
  // The directory exists but holds no Root.plist, which leaves the built-in 10 seconds.
  qvtest::TempDir empty("qv-nores");
  auto previous = fnd::resourceDir();
  fnd::setResourceDir(empty.path());
  EXPECT_EQ(_QVTrans::defaultTimeout(), 10.0);
  fnd::setResourceDir(previous);
}

// ---------------------------------------------------------------------------------------------

class ServerSettingsTest : public ClientTest {};

// Only "False", in that spelling once trimmed, selects http; "false", an empty value and a missing
// one all give https. The colons in the address and the authorization are there even when both
// sides are empty.
TEST_F(ServerSettingsTest, ProtocolAddressAndAuthorizationTable) {
  struct Case {
    std::optional<std::string> ssl;
    std::string host, port, user, pass;
    std::string protocol, address, authorization;
  } cases[] = {
      // Every setting is trimmed but the password, which is used exactly as stored.
      {"False", " 10.0.0.1 ", "\t9091\n", " u ", " p ", "http", "10.0.0.1:9091", "u: p "},
      {"False", "h", "1", "u\n", "\tp w\n", "http", "h:1", "u:\tp w\n"},
      {"True", "h", "1", "", "", "https", "h:1", ":"},
      {"false", "h", "1", "u", "", "https", "h:1", "u:"},
      {"", "h", "1", "", "p", "https", "h:1", ":p"},
      {" False ", "", "", "", "", "http", ":", ":"},
      {std::nullopt, "h", "2", "", "", "https", "h:2", ":"},
  };
  for (const auto& c : cases) {
    auto& d = fnd::Defaults::standard();
    d.removeObject("UseSSL");
    if (c.ssl) qvclient::setSetting("UseSSL", *c.ssl);
    qvclient::setSetting("IP Address", c.host);
    qvclient::setSetting("Port", c.port);
    qvclient::setSetting("Username", c.user);
    qvclient::setSetting("Password", c.pass);
    // A new object per row holds no session id yet, and that is what makes it read the settings
    // again.
    auto e = _QVTrans::create();
    e->initTransDaemonInfo();
    auto info = e->daemonInfo();
    EXPECT_EQ(info.httpprotocol(), c.protocol) << c.ssl.value_or("(missing)");
    EXPECT_EQ(info.ipAddress(), c.address);
    EXPECT_EQ(info.authorization(), c.authorization);
    // Reading the settings acknowledges the change by setting the flag back to "NO".
    EXPECT_EQ(d.stringForKey("ServerChanged"), std::optional<std::string>("NO"));
  }
}

TEST_F(ServerSettingsTest, KeychainPasswordWinsAndNeverReachesTheLog) {
  qvclient::setServer("h", 1, "user", "stored-in-settings");
  // The two stores hold different passwords, so the authorization shows which one was used.
  keychain_->addOrReplace(kc::kServiceName, "Password", "from-keychain-77");
  auto e = _QVTrans::create();
  e->initTransDaemonInfo();
  EXPECT_EQ(e->daemonInfo().authorization(), "user:from-keychain-77");
  // The password is logged here deliberately, plain and as the base64 of user and password, which
  // anyone can decode. Both forms must be masked, and the masking has to be in place once the
  // daemon info has been read.
  fnd::log("the password is from-keychain-77, header Basic " + QVUtility::Data2Base64(std::string("user:from-keychain-77")));
  EXPECT_FALSE(log().contains("from-keychain-77"));
  EXPECT_FALSE(log().contains(QVUtility::Data2Base64(std::string("user:from-keychain-77"))));

  // Without a keychain item the settings entry's value is used.
  keychain_->remove(kc::kServiceName, "Password");
  auto e2 = _QVTrans::create();
  e2->initTransDaemonInfo();
  EXPECT_EQ(e2->daemonInfo().authorization(), "user:stored-in-settings");
  // An unusable keychain falls back too.
  keychain_->setUnavailable(true);
  // Another fresh object, so the password is looked up again while the keychain cannot be used.
  auto e3 = _QVTrans::create();
  e3->initTransDaemonInfo();
  EXPECT_EQ(e3->daemonInfo().authorization(), "user:stored-in-settings");
}

TEST_F(ServerSettingsTest, ReReadOnlyWithoutSessionIdOrWhenServerChanged) {
  qvclient::setServer("first", 1);
  auto e = _QVTrans::create();
  e->initTransDaemonInfo();
  e->setSessionID("held");
  qvclient::setServer("second", 2);
  // Set explicitly, so that the next read sees a held session id and no pending change, whatever
  // storing the server left in the flag.
  fnd::Defaults::standard().setString("ServerChanged", "NO");
  // Neither condition for a new read holds now, so the first address must survive although the
  // settings already name the second.
  e->initTransDaemonInfo();
  EXPECT_EQ(e->daemonInfo().ipAddress(), "first:1");
  fnd::Defaults::standard().setString("ServerChanged", "YES");
  e->initTransDaemonInfo();
  EXPECT_EQ(e->daemonInfo().ipAddress(), "second:2");
  EXPECT_EQ(fnd::Defaults::standard().stringForKey("ServerChanged"), std::optional<std::string>("NO"));
}

// ---------------------------------------------------------------------------------------------

fnd::json::Object parseObject(const std::string& text) { return fnd::json::parse(text)->as_object(); }

TEST(TorrentInfoTest, FillsTheEighteenValuesAndFiles) {
  auto t = parseObject(R"({
    "activityDate": 86400, "addedDate": 4102444800, "doneDate": 0, "dateCreated": 1.5e9,
    "bandwidthPriority": -1, "corruptEver": 4096, "comment": "c", "creator": "me",
    "desiredAvailable": 7, "downloadDir": "/d", "downloadLimit": 100, "downloadLimited": true,
    "downloadedEver": 4096, "error": 3, "errorString": "bad", "eta": -1, "hashString": "ab",
    "haveUnchecked": 9, "name": "ignored", "totalSize": 5, "percentDone": 1,
    "files": [ {"name": "a", "length": 3000000000, "bytesCompleted": 12},
               {"name": "b", "length": 1, "bytesCompleted": 0} ]})");
  QVTorrentInfo info;
  info.fillFrom(t);
  // Dates are seconds since 1970 in UTC: 86400 is exactly one day later.
  EXPECT_EQ(fnd::formatDateUTC(info.activityDate()), "1970-01-02 00:00:00 +0000");
  EXPECT_EQ(fnd::formatDateUTC(info.addedDate()), "2100-01-01 00:00:00 +0000");  // past 2038
  EXPECT_EQ(fnd::formatDateUTC(info.doneDate()), "1970-01-01 00:00:00 +0000");
  // Written with an exponent, this number is parsed as a double while the other dates are
  // integers; both forms must be accepted.
  EXPECT_EQ(info.dateCreated(), 1.5e9);
  EXPECT_EQ(info.bandwidthPrioritys(), -1);
  EXPECT_EQ(info.corruptEvers(), 4096);
  EXPECT_EQ(info.comment(), QVText("c"));
  EXPECT_EQ(info.creator(), QVText("me"));
  EXPECT_EQ(info.desiredAvailable(), 7);
  EXPECT_EQ(info.downloadDir(), QVText("/d"));
  EXPECT_EQ(info.downloadLimit(), 100);
  EXPECT_TRUE(info.downloadLimited());
  EXPECT_EQ(info.downloadedEver(), 4096);
  EXPECT_EQ(info.error(), 3);
  EXPECT_EQ(info.errorString(), QVText("bad"));
  EXPECT_EQ(info.eta(), -1);
  EXPECT_EQ(info.hashString(), QVText("ab"));
  EXPECT_EQ(info.haveUnchecked(), 9);
  // The name, total size and percentage are in the JSON above but are not taken from it here; they
  // keep their initial values.
  EXPECT_EQ(info.name(), std::nullopt);
  EXPECT_EQ(info.totalSize(), 0);
  EXPECT_EQ(info.percentDone(), 0);
  ASSERT_EQ(info.files().size(), 2u);
  EXPECT_EQ(info.files()[0]->name(), QVText("a"));
  // 3000000000 does not fit a signed 32-bit integer, so file lengths must stay 64 bits wide all
  // the way.
  EXPECT_EQ(info.files()[0]->length(), std::optional<int64_t>(3000000000LL));
  EXPECT_EQ(info.files()[0]->bytesCompleted(), std::optional<int64_t>(12));
  EXPECT_EQ(info.files()[1]->name(), QVText("b"));
}

// A member of the wrong type reads like a missing one: numbers as 0, flags as false, texts as
// none. No conversion is tried, so "yes" is not true and 5 is not a comment.
TEST(TorrentInfoTest, MistypedAndMissingMembersGiveEmptyValues) {
  const char* bodies[] = {
      R"({})",
      R"({"activityDate": "yesterday", "downloadLimited": "yes", "comment": 5, "error": [1],
          "files": "none", "eta": {"a":1}})",
      R"({"files": [1, "x", null, {"name": 3, "length": "big"}]})",
  };
  for (const char* b : bodies) {
    QVTorrentInfo info;
    info.fillFrom(parseObject(b));
    EXPECT_EQ(info.activityDate(), 0) << b;
    EXPECT_FALSE(info.downloadLimited()) << b;
    EXPECT_EQ(info.comment(), std::nullopt) << b;
    EXPECT_EQ(info.error(), 0) << b;
    EXPECT_EQ(info.eta(), 0) << b;
    for (const auto& f : info.files()) {
      EXPECT_EQ(f->name(), std::nullopt);
      // A file's length is optional, so a bad one reads as unknown, which differs from a file of 0
      // bytes.
      EXPECT_EQ(f->length(), std::nullopt);
    }
  }
}

}  // namespace

// The whole text must be one dictionary with a dictionary under "info" at its top level; only
// white space may follow it. A daemon is not needed, as the check works on the bytes alone.
TEST(TorrentFileCheckTest, OnlyABencodedDictionaryWithAnInfoDictionaryIsATorrent) {
  struct Case {
    const char* what;
    std::string bytes;
    bool torrent;
  };
  std::string deep = "d4:info";
  for (int i = 0; i < qvbencode::kMaxDepth; ++i) deep += "l";
  for (int i = 0; i < qvbencode::kMaxDepth; ++i) deep += "e";
  deep += "e";
  // Two dictionaries hold kMaxDepth - 3 nested lists. "1:x" is the key the outermost list needs,
  // as a dictionary takes its entries in pairs, and the final "ee" closes the two dictionaries.
  std::string deepEnough = "d4:infod1:x";
  for (int i = 0; i < qvbencode::kMaxDepth - 3; ++i) deepEnough += "l";
  for (int i = 0; i < qvbencode::kMaxDepth - 3; ++i) deepEnough += "e";
  deepEnough += "ee";
  // Strings are written as length, colon, bytes, integers between "i" and "e", and "d" or "l" run
  // up to their own "e". So "4:name1:a" is the key "name" with the text "a". The 23-digit length
  // does not fit 64 bits and must not wrap round to a small one; the megabyte of digits and the
  // open lists must be refused without exhausting the stack.
  const Case cases[] = {
      {"the smallest torrent", "d4:infodee", true},
      {"info with members, keys after it", "d4:infod6:lengthi12e4:name1:ae8:url-listl3:abcee", true},
      {"negative and zero integers", "d1:ai-3e1:bi0e4:infod1:xi-0eee", true},
      {"white space after it", "d4:infodee\r\n", true},
      {"nesting at the limit", deepEnough, true},
      {"empty", "", false},
      {"a text file", "root:x:0:0:root:/root:/bin/bash\n", false},
      {"zeros", std::string(1u << 20, '\0'), false},
      {"ASCII zeros (a string length that never ends)", std::string(1u << 20, '0'), false},
      {"no info", "d4:name1:ae", false},
      {"info is not a dictionary", "d4:infoli1eee", false},
      {"info only inside another member", "d1:xd4:infodeee", false},
      {"a list at the top", "ld4:infodeee", false},
      {"a key without its value", "d4:infoe", false},
      {"an unfinished dictionary", "d4:infode", false},
      {"a string longer than the file", "d4:infod1:x999:abee", false},
      {"a huge string length", "d4:infod1:x99999999999999999999999:ee", false},
      {"an integer without digits", "d4:infod1:xieee", false},
      {"an integer that is not one", "d4:infod1:xi1x2eee", false},
      {"a key that is not a string", "di1e1:x4:infodee", false},
      {"junk after it", "d4:infodeeXYZ", false},
      {"a second dictionary after it", "d4:infodeed4:infodee", false},
      {"nesting past the limit", deep, false},
      {"a hundred thousand open lists", "d4:info" + std::string(100000, 'l'), false},
  };
  for (const auto& c : cases) {
    // The description is printed on failure, not the bytes, which may run to a megabyte or contain
    // NULs.
    EXPECT_EQ(qvbencode::isTorrentFile(c.bytes), c.torrent) << c.what;
  }
  // Torrents as tools make them.
  auto single = qvtest::buildTorrent("single", {{"", qvtest::patternBytes(40000, "s")}});
  auto folder = qvtest::buildTorrent("folder", {{"a/b.bin", "xyz"}, {"c.bin", qvtest::patternBytes(70000, "c")}});
  EXPECT_TRUE(qvbencode::isTorrentFile(single.metainfo));
  EXPECT_TRUE(qvbencode::isTorrentFile(folder.metainfo));
  // The same cut short anywhere is not one.
  for (size_t cut : {size_t(1), size_t(10), folder.metainfo.size() / 2, folder.metainfo.size() - 1}) {
    // A bencoded dictionary ends with its closing "e", so losing even the last byte leaves it
    // unfinished.
    EXPECT_FALSE(qvbencode::isTorrentFile(std::string_view(folder.metainfo).substr(0, cut))) << cut;
  }
}
