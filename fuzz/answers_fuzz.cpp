// Arbitrary daemon answers through every reader of the client: the torrent list, the statistics,
// the torrent detail and the add result. None may crash, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QVTranmission.h"
#include "fnd/log.h"
#include "fnd/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    fnd::setLogSink([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  std::string body(reinterpret_cast<const char*>(data), size);
  QVSOAPResult result("200", fnd::isValidUtf8(body) ? QVText(body) : QVText());

  auto answer = result.getResponseDict();
  QVSessionStatus status;
  _QVTrans::sessionStatsFrom(answer, status);
  auto info = _QVTrans::torrentInfoFrom(answer);
  (void)info->files().size();
  auto added = _QVTrans::addResultFrom(result);
  (void)added.size();
  auto list = _QVTrans::torrentListFrom(answer);  // moves the answer's torrents out: last
  if (list) {
    for (const auto& t : *list) {
      (void)QVUtility::changeTransStatus(fnd::json::getInt32(t, "status"), 13);
      (void)QVUtility::changeSizeFormat(fnd::json::getInt64(t, "totalSize"));
    }
  }
  return 0;
}
