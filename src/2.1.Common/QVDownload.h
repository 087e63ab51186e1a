#pragma once
// Fetches the bytes behind one URL in the background and hands them to a caller that waits.
//
// downloadFile() returns at once; the request (GET) runs on a background thread of its own,
// whose completion records the outcome. The request gives up only when no byte has come for
// idleTimeout() seconds, so a slow link that keeps sending is never cut off. getDownloadFile()
// waits for the outcome of the most recently started download while it makes progress: it gives
// up once nothing has arrived for waitLimit() seconds. It returns the bytes, or nothing when no
// download was started, it failed, it brought no bytes or the wait ran out. Only the most recently started download counts: an earlier one that ends later is
// ignored, and a failed download never hands out an earlier one's bytes.
#include <memory>
#include <optional>
#include <string>

class QVDownload {
 public:
  QVDownload();
  ~QVDownload();
  QVDownload(const QVDownload&) = delete;
  QVDownload& operator=(const QVDownload&) = delete;

  // Starts downloading `url` (http or https) and returns without waiting.
  void downloadFile(const std::string& url);
  // The bytes of the last download, waiting for it while it runs (see above).
  std::optional<std::string> getDownloadFile();

  // Set from creation and from each start until a download succeeds.
  bool blocking() const;
  // How long getDownloadFile waits past the last byte received (or the start), in seconds of
  // real time (40 unless set: longer than the request's own idle time-out).
  double waitLimit() const;
  void setWaitLimit(double seconds);
  // Seconds without a byte after which a download gives up (30 unless set; applies to the
  // downloads started afterwards).
  double idleTimeout() const;
  void setIdleTimeout(double seconds);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};
