// Arbitrary daemon answers through every reader of the client: the torrent list, the statistics,
// the torrent detail and the add result. None may crash, whatever the bytes. The list update's
// reader (records straight from the body) must also give exactly what the document reading gives:
// the same records, failure reason and log lines; a difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "QVTranmission.h"
#include "QVTranmissionPrivate.h"
#include "fnd/log.h"
#include "fnd/text.h"
#include "list_reference.h"

namespace {
std::vector<std::string>* g_lines = nullptr;

void same(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<std::string> lines;
  static bool quiet = [] {
    g_lines = &lines;
    fnd::setLogSink([](const std::string& line) { g_lines->push_back(line); });
    return true;
  }();
  (void)quiet;
  std::string body(reinterpret_cast<const char*>(data), size);
  QVSOAPResult result("200", fnd::isValidUtf8(body) ? QVText(body) : QVText());

  // The list update's reader, on the body as it is (invalid UTF-8 included), beside the document.
  for (const QVText& text : {QVText(body), result.response()}) {
    lines.clear();
    auto [recordsResult, records] = _QVTrans::torrentListFromBody(text);
    const std::vector<std::string> recordsLog = lines;
    lines.clear();
    QVSOAPResult r("200", text);
    auto document = r.getResponseDict();
    const std::string why = qvtrans::failureReason(r, document);
    auto fromDocument = qvtest::torrentListFromDocument(document);
    same(recordsLog == lines);
    same(recordsResult == qvtest::resultOf(document));
    same(qvtrans::failureReason(r, recordsResult) == why);
    same((records == nullptr) == (fromDocument == nullptr));
    if (records) same(*records == *fromDocument);
  }
  // The reader as the list update runs it on the raw body: its word on UTF-8 is the body's; a body
  // it calls UTF-8 reads as above, one it does not gives nothing and logs nothing.
  {
    lines.clear();
    auto plain = _QVTrans::torrentListFromText(body);
    const std::vector<std::string> plainLog = lines;
    lines.clear();
    bool validUtf8 = false;
    auto [hintedResult, hinted] = _QVTrans::torrentListFromText(body, 3, &validUtf8);
    same(validUtf8 == fnd::isValidUtf8(body));
    if (validUtf8) {
      same(lines == plainLog && hintedResult == plain.result && (hinted == nullptr) == (plain.torrents == nullptr));
      if (hinted) same(*hinted == *plain.torrents);
    } else {
      same(lines.empty() && !hinted && !hintedResult);
    }
  }
  lines.clear();

  auto answer = result.getResponseDict();
  QVSessionStatus status;
  _QVTrans::sessionStatsFrom(answer, status);
  auto info = _QVTrans::torrentInfoFrom(answer);
  (void)info->files().size();
  auto added = _QVTrans::addResultFrom(result);
  (void)added.size();
  auto list = qvtest::torrentListFromDocument(answer);
  if (list) {
    for (const auto& t : *list) {
      (void)QVUtility::changeTransStatus(t.status, 13);
      (void)QVUtility::changeSizeFormat(t.totalSize);
    }
  }
  return 0;
}
