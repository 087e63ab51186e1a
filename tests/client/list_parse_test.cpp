// The list update reads a torrent-get answer straight into its records. Whatever the body, it must
// give what parsing the body as a document and reading that by the typed reads gives: the same
// records, the same failure reason and the same log lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "QVTranmission.h"
#include "QVTranmissionPrivate.h"
#include "fnd/format.h"
#include "fnd/log.h"
#include "fnd/text.h"
#include "list_reference.h"
#include "log_capture.h"
#include "torrent_get_answer.h"

namespace {

std::string describe(const QVTorrentSummary& t) {
  return fnd::format("{up %lld down %lld size %lld done %.17g name %@ uploaded %lld status %d id %@ (%@) finished %d "
                     "left %lld peers %d seeders %d hash %@ present %x}",
                     static_cast<long long>(t.rateUpload), static_cast<long long>(t.rateDownload),
                     static_cast<long long>(t.totalSize), t.percentDone, t.name, static_cast<long long>(t.uploadedEver),
                     t.status, fnd::json::write(t.id), std::string(boost::json::to_string(t.id.kind())), t.isFinished ? 1 : 0,
                     static_cast<long long>(t.leftUntilDone), t.peersSendingToUs, t.seeders, t.hashString, t.present);
}

// The outcome of one reading, held by value so that two outcomes can be compared later. hasList is
// kept apart from list because a null list and an empty one would otherwise both show as an empty
// vector.
struct Reading {
  bool hasList = false;
  std::vector<QVTorrentSummary> list;
  std::string why;
  std::vector<std::string> log;
};

Reading byDocument(const QVText& body) {
  Reading out;
  qvtest::LogCapture cap;
  QVSOAPResult result("200", body);
  auto answer = result.getResponseDict();
  out.why = qvtrans::failureReason(result, answer);
  auto list = qvtest::torrentListFromDocument(answer);
  out.hasList = list != nullptr;
  if (list) out.list = *list;
  out.log = cap.lines();
  return out;
}

Reading byRecords(const QVText& body) {
  Reading out;
  qvtest::LogCapture cap;
  QVSOAPResult result("200", body);
  auto [answerResult, list] = _QVTrans::torrentListFromBody(body);
  out.why = qvtrans::failureReason(result, answerResult);
  out.hasList = list != nullptr;
  if (list) out.list = *list;
  out.log = cap.lines();
  return out;
}

void expectSameList(const Reading& got, const Reading& want) {
  EXPECT_EQ(got.hasList, want.hasList);
  EXPECT_EQ(got.why, want.why);
  EXPECT_EQ(got.log, want.log);
  ASSERT_EQ(got.list.size(), want.list.size());
  for (size_t i = 0; i < want.list.size(); ++i)
    EXPECT_TRUE(got.list[i] == want.list[i]) << "record " << i << ": " << describe(got.list[i]) << " vs "
                                             << describe(want.list[i]);
}

// The reader as the list update runs it on the raw body: room made for a few records at once, and
// its word on UTF-8, which must be the body's. A body it calls UTF-8 reads as the document does;
// one it does not gives no list and no log line (the exchange says why).
void expectSameUpdateReading(const std::string& body, const Reading& want) {
  Reading got;
  bool validUtf8 = !fnd::isValidUtf8(body);
  {
    qvtest::LogCapture cap;
    QVSOAPResult result("200", body);
    auto [answerResult, list] = _QVTrans::torrentListFromText(body, 3, &validUtf8);
    got.why = qvtrans::failureReason(result, answerResult);
    got.hasList = list != nullptr;
    if (list) got.list = *list;
    got.log = cap.lines();
  }
  ASSERT_EQ(validUtf8, fnd::isValidUtf8(body));
  if (validUtf8) {
    expectSameList(got, want);
  } else {
    EXPECT_FALSE(got.hasList);
    EXPECT_TRUE(got.log.empty());
  }
}

void expectSameReading(const QVText& body, const std::string& what) {
  SCOPED_TRACE(what);
  const Reading want = byDocument(body);
  expectSameList(byRecords(body), want);
  if (body) expectSameUpdateReading(*body, want);
}

// Builds an answer whose member x holds the given number of arrays, one inside the other. The two
// outer objects, the torrents array and the record enclose them, so nested(62) has 66 containers
// open at its deepest point and nested(63) has 67.
std::string nested(int depth) {
  std::string s = R"({"arguments":{"torrents":[{"id":1,"x":)";
  for (int i = 0; i < depth; ++i) s += "[";
  for (int i = 0; i < depth; ++i) s += "]";
  return s + "}]},\"result\":\"success\"}";
}

}  // namespace

TEST(ListParse, EveryAnswerShapeReadsAsTheDocumentDoes) {
  const std::string longText(40000, 'a');
  const char* const shapes[] = {
      // well-formed
      R"({"arguments":{"torrents":[{"id":1,"name":"a","status":6,"totalSize":5,"percentDone":1,"isFinished":true}]},"result":"success"})",
      R"({"result":"success","arguments":{"torrents":[]}})",
      R"({"arguments":{"torrents":[{}]},"result":"success"})",
      " \n\t{\"arguments\":{\"torrents\":[{\"id\":2}]},\"result\":\"success\"} \r\n",
      // mistyped members read as 0, NO, no text or no id; numbers convert and saturate
      R"({"arguments":{"torrents":[{"id":"7","name":5,"status":null,"percentDone":"1","totalSize":[1,2],"rateUpload":{"a":1},"isFinished":0}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":true,"name":["a"],"status":4.9,"percentDone":true,"totalSize":1e300,"rateUpload":-1e300,"isFinished":2.5,"leftUntilDone":18446744073709551615,"uploadedEver":false}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":3.0,"status":2147483648,"peersSendingToUs":-2147483649,"seeders":"9","rateDownload":-9223372036854775809,"isFinished":"true"}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":18446744073709551615},{"id":-5},{"id":1.5},{"id":null},{"id":{}}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":1,"id":[2]},{"name":"a","name":{}},{"status":[],"status":6},{"totalSize":5,"totalSize":"x"}]},"result":"success"})",
      // the hash: a text only; the last of duplicates; an escaped key
      R"({"arguments":{"torrents":[{"id":1,"hashString":"0123abcd"},{"hashString":7},{"hashString":["a"]},{"hashString":"a","hashString":"b"},{"h\u0061shString":"e\u0041"}]},"result":"success"})",
      // members inside members, with duplicates at each level
      R"({"arguments":{"torrents":[{"id":1,"x":{"a":1,"b":[1,{"c":2,"c":3}],"a":4},"y":[[],{},[[{}]]]}]},"result":"success"})",
      // duplicate members: the last wins, in the first's place
      R"({"arguments":{"torrents":[{"id":1,"name":"a","id":2,"name":"b"}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":1}]},"arguments":{"torrents":[{"id":2},{"id":3}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":1}]},"arguments":{"other":1},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":1}]},"arguments":5,"result":"success"})",
      R"({"arguments":{"torrents":[{"id":1}],"torrents":"many"},"result":"success"})",
      R"({"arguments":{"torrents":"many","torrents":[{"id":9}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":1}]},"result":"busy","result":"success"})",
      R"({"arguments":{"torrents":[{"id":1}]},"result":"success","result":"busy"})",
      R"({"arguments":{"torrents":[{"id":1}]},"result":{"text":"success"}})",
      R"({"arguments":{"torrents":[{"id":1}]},"result":["success"]})",
      R"({"arguments":{"torrents":[{"id":1}]},"result":null})",
      R"({"arguments":{"torrents":[{"id":1}]}})",
      // entries that are not objects are left out (and logged)
      R"({"arguments":{"torrents":[1,{"id":4},"x",[{"id":5}],null,true,{"id":6}]},"result":"success"})",
      R"({"arguments":{"torrents":[1,2]},"arguments":{"torrents":[{"id":1},3]},"result":"success"})",
      // not the expected shape
      R"({"arguments":{"torrents":{"id":1}},"result":"success"})",
      R"({"arguments":[{"torrents":[{"id":1}]}],"result":"success"})",
      R"({"arguments":{},"result":"success"})",
      R"({"torrents":[{"id":1}],"result":"success"})",
      R"([{"arguments":{"torrents":[{"id":1}]},"result":"success"}])",
      R"([])",
      R"("success")",
      R"(42)",
      R"(null)",
      R"({})",
      // numbers as the parser makes them
      R"({"arguments":{"torrents":[{"id":9223372036854775807,"a":9223372036854775808,"b":18446744073709551615,"c":18446744073709551616,"d":-9223372036854775808,"e":-9223372036854775809,"f":-0,"g":-0.0,"h":1e308,"i":2.2250738585072014e-308,"j":4.9e-324,"k":0.1,"l":123456789012345678901234567890,"m":1E2,"n":0.30000000000000004}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":1e400}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":1e-400}]},"result":"success"})",
      // texts: escapes, surrogate pairs, escaped keys
      R"({"arguments":{"torrents":[{"na\u006de":"a\"b\\c\/d\b\f\n\r\t","id":1,"x":"\ud83d\ude00 \u00e9 \u0000"}]},"res\u0075lt":"success"})",
      R"({"\u0061rguments":{"t\u006frrents":[{"id":1}]},"result":"succ\u0065ss"})",
      // refused: not JSON, or JSON the parser does not take
      "",
      " ",
      R"({"arguments":{"torrents":[{"id":1}]},"result":"success"} x)",
      R"({"arguments":{"torrents":[{"id":1}]},"result":"success"}{})",
      R"({"arguments":{"torrents":[{"id":1,}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":1}]},"result":"success")",
      R"({"arguments":{"torrents":[{"id":01}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":NaN}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":1 /* c */}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"name":"\ud800"}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"name":"tab	inside"}]},"result":"success"})",
      "\xEF\xBB\xBF{\"result\":\"success\"}",
      "<h1>401: Unauthorized</h1>Unauthorized User",
  };
  for (const char* s : shapes) expectSameReading(QVText(s), s);

  expectSameReading(std::nullopt, "no body");
  expectSameReading(QVText(nested(62)), "nesting at the parser's limit");
  expectSameReading(QVText(nested(63)), "nesting past the parser's limit");
  expectSameReading(QVText(nested(200)), "nesting far past the parser's limit");
  // Texts long enough to come in several parts, escapes spread through them.
  std::string parts = R"({"arguments":{"torrents":[{"id":1,"name":")";
  for (int i = 0; i < 3000; ++i) parts += "seg\\u00e9\\n" + longText.substr(0, i % 17);
  parts += R"(","k)" + std::string(5000, 'k') + R"(\"":1}]},"result":"success"})";
  expectSameReading(QVText(parts), "long escaped texts");
  expectSameReading(QVText(R"({"arguments":{"torrents":[{"id":1,"name":")" + longText + R"("}]},"result":"success"})"),
                    "a long plain text");
  // Invalid UTF-8 inside a text (the exchange refuses such bodies before this; the parser does too).
  expectSameReading(QVText("{\"arguments\":{\"torrents\":[{\"name\":\"\xC3\x28\"}]},\"result\":\"success\"}"),
                    "invalid UTF-8");
  expectSameReading(QVText("{\"arguments\":{\"torrents\":[{\"name\":\"\xED\xA0\x80\"}]},\"result\":\"success\"}"),
                    "an encoded surrogate");
}

// The plain answers a daemon sends are read in one pass of the reader's own; what it is not sure
// of goes to the parser. Both must read as the document does, on either side of every limit.
TEST(ListParse, AnswersAtTheEdgesOfTheOnePassReadReadAsTheDocumentDoes) {
  const char* const shapes[] = {
      // whole numbers up to 18 digits and doubles up to 15 significant digits and 4-digit exponents
      // are converted in the pass; longer ones by the parser
      R"({"arguments":{"torrents":[{"id":999999999999999999,"totalSize":1000000000000000000,"rateUpload":-999999999999999999,"percentDone":0.123456789012345,"leftUntilDone":1.234567890123456,"uploadedEver":1e9999,"rateDownload":1e10000,"status":-0,"isFinished":0e5,"seeders":-0.0,"peersSendingToUs":1E+2}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"percentDone":0.0001},{"percentDone":1e-2},{"percentDone":12.5e-1},{"percentDone":5e-324},{"percentDone":1.7976931348623157e308},{"percentDone":4e-320},{"percentDone":-1},{"percentDone":1},{"id":-5e-1},{"status":2147483648},{"status":-2147483649},{"isFinished":3}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":1.}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":1e}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":1e+}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":.5}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":+1}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":-01}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":00}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":-}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":1x}]},"result":"success"})",
      // texts: raw UTF-8 of two to four bytes beside escapes; surrogate escapes in every order
      R"({"arguments":{"torrents":[{"name":"é☕😀\u00e9\ud83d\ude00\/\"","hashString":"\u0041\u00E9\u20AC\uFFFF"}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"name":"\udc00\ud800"}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"name":"\ud800\u0041"}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"name":"\ud83d\ude00\udc00"}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"name":"\ud83d\u"}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"name":"\u12"}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"name":"\x"}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"x":"\ud800"}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"x\ud800":1}]},"result":"success"})",
      "{\"arguments\":{\"torrents\":[{\"name\":\"\xC0\xAF\"}]},\"result\":\"success\"}",
      "{\"arguments\":{\"torrents\":[{\"name\":\"\xF4\x90\x80\x80\"}]},\"result\":\"success\"}",
      "{\"arguments\":{\"torrents\":[{\"name\":\"\xE2\x82\"}]},\"result\":\"success\"}",
      "{\"arguments\":{\"torrents\":[{\"name\":\"\xE2\x82\\u00e9\"}]},\"result\":\"success\"}",
      "{\"arguments\":{\"torrents\":[{\"name\":\"a\x7F\"}]},\"result\":\"success\"}",
      // space between every token; none where a token ends the answer
      " { \"arguments\" : { \"torrents\" : [ { \"id\" : 1 , \"name\" : \"a\" , \"x\" : [ 1 , { } , [ ] ] } , 2 ] } , \"result\" : \"success\" } ",
      "{\"arguments\":{\"torrents\":[{\"id\":1}]},\"result\":\"success\"}\x0B",
      // literals
      R"({"arguments":{"torrents":[{"isFinished":true,"id":false,"status":null,"name":null,"x":[true,false,null]}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":tru}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":nulll}]},"result":"success"})",
      R"({"arguments":{"torrents":[{"id":True}]},"result":"success"})",
  };
  for (const char* s : shapes) expectSameReading(QVText(s), s);
  // Nesting on either side of the depth the pass reads.
  for (int depth = 16; depth <= 24; ++depth) expectSameReading(QVText(nested(depth)), "nesting");
  // A byte that needs a look at every place of texts of every length up to past the longest stretch
  // passed over at once.
  const char* const looks[] = {"\\\"", "\\u00e9", "\xC3\xA9", "\xF0\x9F\x98\x80", "\x01", "\xC3", "\x80"};
  for (const char* look : looks) {
    for (size_t length = 0; length <= 40; ++length) {
      for (size_t at = 0; at <= length; ++at) {
        const std::string name = std::string(at, 'a') + look + std::string(length - at, 'b');
        expectSameReading(QVText(R"({"arguments":{"torrents":[{"name":")" + name + R"(","id":1}]},"result":"success"})"),
                          name);
      }
    }
  }
}

TEST(ListParse, RecordsHoldTheTypedReadsOfTheMembers) {
  auto [result, list] = _QVTrans::torrentListFromBody(QVText(
      R"({"arguments":{"torrents":[{"id":3,"name":"a\u00e9","id":4,"status":"6","x":[1,{"y":2}],"totalSize":2.9e30},7]},"result":"success"})"));
  EXPECT_EQ(result, std::optional<std::string>("success"));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  const QVTorrentSummary& t = list->front();
  EXPECT_EQ(t.id, fnd::json::Value(4));
  EXPECT_EQ(t.name, std::optional<std::string>("a\xC3\xA9"));
  EXPECT_EQ(t.status, 0);                        // a text reads as 0
  EXPECT_EQ(t.totalSize, INT64_MAX);             // saturated
  EXPECT_EQ(t.memberCount(), 4u);                // "x" is none of the list's members
  EXPECT_TRUE(t.has(QVTorrentSummary::kStatus));
  EXPECT_FALSE(t.has(QVTorrentSummary::kPercentDone));
}

// The corpus the answers fuzz target starts from, and a daemon-sized answer.
TEST(ListParse, CorpusAndLargeAnswersReadAsTheDocumentDoes) {
  const std::filesystem::path corpus = std::filesystem::path(QV_SOURCE_DIR) / "fuzz" / "corpus" / "answers";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    expectSameReading(QVText(text), entry.path().filename().string());
    // Every cut of the answer: most are refused, some are other JSON.
    for (size_t cut = 0; cut < text.size(); ++cut) expectSameReading(QVText(text.substr(0, cut)), "cut");
    ++files;
  }
  EXPECT_GT(files, 0);
  expectSameReading(QVText(qvbench::torrentGetAnswer(2000)), "2,000 torrents");
}
