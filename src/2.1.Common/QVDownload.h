#pragma once
// Fetches the bytes behind one URL in the background and hands them to a caller that waits.
//
// downloadFile() returns at once; the request (GET, default time-out) runs on a background
// thread of its own, whose completion records the outcome. getDownloadFile() waits for the
// outcome of the most recently started download, at most waitLimit() seconds, and returns its
// bytes, or nothing when no download was started, it failed, it brought no bytes or the wait
// ran out. Only the most recently started download counts: an earlier one that ends later is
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
  // The longest wait of getDownloadFile, in seconds of real time (70 unless set: longer than
  // the request's own 60-second time-out).
  double waitLimit() const;
  void setWaitLimit(double seconds);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};
