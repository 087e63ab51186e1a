#pragma once
// Small stateless helpers shared by the client and the screens, and the value classes of the
// daemon client: one request, one answer, the session statistics and their blocks.
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fnd/json.h"
#include "gfx/color.h"
#include "gfx/geometry.h"

using QVText = std::optional<std::string>;  // a text that may be nil

// The daemon's torrent status numbers (the current scale).
enum QVTorrentStatus : int32_t {
  QVTorrentStatusStopped = 0,
  QVTorrentStatusCheckPending = 1,
  QVTorrentStatusChecking = 2,
  QVTorrentStatusDownloadPending = 3,
  QVTorrentStatusDownloading = 4,
  QVTorrentStatusSeedPending = 5,
  QVTorrentStatusSeeding = 6,
};

class QVUtility {
 public:
  QVUtility() = delete;

  // Colours from 0-255 components (each over 255, narrowed to single precision), alpha 1; not clamped.
  static gfx::Color colorWithRed(int32_t red, int32_t green, int32_t blue);
  static gfx::Color colorWithGray(int32_t gray);

  // Status numbers of daemons with rpc-version 13 or lower converted to the current scale;
  // newer daemons' numbers pass unchanged.
  static int32_t changeTransStatus(int32_t status, int32_t rpc_version);
  // A message with "Yes" and "No" on the overlay (QVMessage holds the bodies).
  static void showMessage(const QVText& text);
  static void showMessageThread();
  static void dismissMessage();
  // Byte count in binary units: "%.1fPB" ... "%.1fKB", else "%lldB".
  static std::string changeSizeFormat(int64_t bytes);
  // Estimated time: "%1.fd", "%1.fh", "%1.fm" or "%1.lds".
  static std::string changeETAFormat(int32_t seconds);
  // Accumulated duration: "%lldday %ldhour %ldmin %ldsec".
  static std::string changeCumTimeFormat(int64_t seconds);
  // Writes the dictionary's entries to the log, one line each, between two rules.
  static void dumpDictionary(const fnd::json::Object& dict);
  static void dumpFrame(const gfx::Rect& frame);
  // The text without leading and trailing white space and line breaks; nil stays nil.
  static QVText trimString(const QVText& text);
  static std::string trimString(std::string_view text);
  static std::string trimString(const std::string& text) { return trimString(std::string_view(text)); }
  static std::string trimString(const char* text) { return trimString(std::string_view(text)); }
  // Standard Base64 (RFC 4648 section 4), "=" padding, no line breaks.
  static std::string Data2Base64(std::string_view data);
  static std::string Data2Base64(const std::optional<std::string>& data);
  static std::string Data2Base64(const std::string& data) { return Data2Base64(std::string_view(data)); }
  static std::string Data2Base64(const char* data) { return Data2Base64(std::string_view(data)); }
};

// One request to the daemon: made by the operation that sends it, dropped after the send.
class QVSOAPRequest {
 public:
  QVSOAPRequest() = default;
  QVSOAPRequest(std::string method, QVText arguments) : method_(std::move(method)), arguments_(std::move(arguments)) {}

  const QVText& method() const { return method_; }
  void setMethod(QVText v) { method_ = std::move(v); }
  const QVText& tag() const { return tag_; }
  void setTag(QVText v) { tag_ = std::move(v); }
  // The arguments object, already written as compact JSON text.
  const QVText& arguments() const { return arguments_; }
  void setArguments(QVText v) { arguments_ = std::move(v); }

 private:
  QVText method_;
  QVText tag_;
  QVText arguments_;
};

// One answer from the daemon.
class QVSOAPResult {
 public:
  QVSOAPResult() = default;
  QVSOAPResult(std::string statuscode, QVText response)
      : statuscode_(std::move(statuscode)), response_(std::move(response)) {}

  // The HTTP status in decimal; "0" when no HTTP answer came.
  const std::string& statuscode() const { return statuscode_; }
  void setStatuscode(std::string v) { statuscode_ = std::move(v); }
  // The body as UTF-8 text; nil when no answer came or the body is not valid UTF-8.
  const QVText& response() const { return response_; }
  void setResponse(QVText v) { response_ = std::move(v); }
  // Set when the exchange renegotiated the session id (the daemon answered 409) and re-sent the request;
  // the result is then the re-sent request's.
  bool renegotiated() const { return renegotiated_; }
  void setRenegotiated(bool v) { renegotiated_ = v; }
  // Set when the request that brought this answer carried a non-empty session id.
  bool carriedSessionID() const { return carriedSessionID_; }
  void setCarriedSessionID(bool v) { carriedSessionID_ = v; }

  // The body parsed as JSON (an object or an array); nothing when there is no text or it is not JSON.
  std::optional<fnd::json::Value> getResponseDict() const;
  // What the request's own reader made of the answer on the thread that received it; empty when
  // the request had none or it did not run (no answer, not status 200, not UTF-8).
  std::any& reading() { return reading_; }
  void setReading(std::any v) { reading_ = std::move(v); }

 private:
  std::string statuscode_ = "0";
  QVText response_;
  std::any reading_;
  bool renegotiated_ = false;
  bool carriedSessionID_ = false;
};

// One statistics block ("current-stats" or "cumulative-stats").
class QVStatusDetail {
 public:
  int64_t uploadedBytes() const { return uploadedBytes_; }
  void setUploadedBytes(int64_t v) { uploadedBytes_ = v; }
  int64_t downloadedBytes() const { return downloadedBytes_; }
  void setDownloadedBytes(int64_t v) { downloadedBytes_ = v; }
  int64_t filesAdded() const { return filesAdded_; }
  void setFilesAdded(int64_t v) { filesAdded_ = v; }
  int64_t sessionCount() const { return sessionCount_; }
  void setSessionCount(int64_t v) { sessionCount_ = v; }
  int64_t secondsActive() const { return secondsActive_; }
  void setSecondsActive(int64_t v) { secondsActive_ = v; }

 private:
  int64_t uploadedBytes_ = 0;
  int64_t downloadedBytes_ = 0;
  int64_t filesAdded_ = 0;
  int64_t sessionCount_ = 0;
  int64_t secondsActive_ = 0;
};

// The daemon session and its statistics. The engine keeps its own under a lock; the user interface
// receives copies (`copy()` copies the two blocks too), so what it holds never changes under it.
class QVSessionStatus {
 public:
  QVSessionStatus() : curStats_(std::make_shared<QVStatusDetail>()), cumStats_(std::make_shared<QVStatusDetail>()) {}

  std::shared_ptr<QVSessionStatus> copy() const;

  bool dirty() const { return dirty_; }
  void setDirty(bool v) { dirty_ = v; }
  const std::string& sessionID() const { return sessionID_; }
  void setSessionID(std::string v) { sessionID_ = std::move(v); }
  const std::shared_ptr<QVStatusDetail>& cumStats() const { return cumStats_; }
  void setCumStats(std::shared_ptr<QVStatusDetail> v) { cumStats_ = std::move(v); }
  const std::shared_ptr<QVStatusDetail>& curStats() const { return curStats_; }
  void setCurStats(std::shared_ptr<QVStatusDetail> v) { curStats_ = std::move(v); }
  const QVText& daemonversion() const { return daemonversion_; }
  void setDaemonversion(QVText v) { daemonversion_ = std::move(v); }
  const QVText& ipaddress() const { return ipaddress_; }
  void setIpaddress(QVText v) { ipaddress_ = std::move(v); }
  int64_t torrentCount() const { return torrentCount_; }
  void setTorrentCount(int64_t v) { torrentCount_ = v; }
  int64_t uploadCount() const { return uploadCount_; }
  void setUploadCount(int64_t v) { uploadCount_ = v; }
  int64_t downloadSpeed() const { return downloadSpeed_; }
  void setDownloadSpeed(int64_t v) { downloadSpeed_ = v; }
  int64_t uploadSpeed() const { return uploadSpeed_; }
  void setUploadSpeed(int64_t v) { uploadSpeed_ = v; }
  int64_t downloadCount() const { return downloadCount_; }
  void setDownloadCount(int64_t v) { downloadCount_ = v; }
  int64_t rpcversion() const { return rpcversion_; }
  void setRpcversion(int64_t v) { rpcversion_ = v; }
  int64_t activeTorrentCount() const { return activeTorrentCount_; }
  void setActiveTorrentCount(int64_t v) { activeTorrentCount_ = v; }
  int64_t pausedTorrentCount() const { return pausedTorrentCount_; }
  void setPausedTorrentCount(int64_t v) { pausedTorrentCount_ = v; }

 private:
  bool dirty_ = false;
  std::string sessionID_;
  std::shared_ptr<QVStatusDetail> curStats_;
  std::shared_ptr<QVStatusDetail> cumStats_;
  QVText daemonversion_;
  QVText ipaddress_;
  int64_t torrentCount_ = 0;
  int64_t uploadCount_ = 0;
  int64_t downloadSpeed_ = 0;
  int64_t uploadSpeed_ = 0;
  int64_t downloadCount_ = 0;
  int64_t rpcversion_ = 0;
  int64_t activeTorrentCount_ = 0;
  int64_t pausedTorrentCount_ = 0;
};
