/*
 * Holds a torrent's values as typed properties, each with a getter, a setter and a default. A
 * macro writes the properties, fillFrom loads part of them from parsed JSON, and the list
 * controllers read them. Absent texts and file sizes stay distinct from empty texts and 0, while a
 * plain number that was missing reads as 0. Files and JSON arrays sit behind shared pointers, so a
 * copied detail refers to the same file objects and arrays.
 */
#pragma once
// One torrent's detail and its files: plain value classes, filled once by the daemon client's detail
// request and only read afterwards. A new object holds 0, NO and absent values.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/json.h"

// A point in time: seconds since 1970-01-01 00:00:00 UTC (fnd::formatDateUTC prints it).
using QVDate = double;

// One entry of the torrent's file list. Each value is optional on its own: a blank entry has none
// of them, so readers must test length and bytesCompleted before computing a percentage.
class QVTorrentFile {
 public:
  // The reference points into this object, so it must not be kept longer than the file itself; a
  // later setName changes what it shows.
  const std::optional<std::string>& name() const { return name_; }
  void setName(std::optional<std::string> v) { name_ = std::move(v); }
  // Bytes, as the daemon sent them; absent when the file's entry has no such number.
  const std::optional<int64_t>& length() const { return length_; }
  void setLength(std::optional<int64_t> v) { length_ = v; }
  const std::optional<int64_t>& bytesCompleted() const { return bytesCompleted_; }
  void setBytesCompleted(std::optional<int64_t> v) { bytesCompleted_ = v; }

 private:
  std::optional<std::string> name_;
  std::optional<int64_t> length_;
  std::optional<int64_t> bytesCompleted_;
};

// Writes one property: QV_PROP(int64_t, eta, setEta, 0) gives eta(), setEta() and the member eta_
// starting at 0. The getter returns a const reference, and the information list takes pointers to
// getters of exactly that form, so returning by value would stop it compiling. The expansion ends
// in a private section, so a declaration after the last property needs its own "public:". A Type
// with a comma outside parentheses would be split into two macro arguments; give it an alias
// first.
#define QV_PROP(Type, name, Setter, init) \
 public:                                   \
  const Type& name() const { return name##_; } \
  void Setter(Type v) { name##_ = std::move(v); } \
 private:                                  \
  Type name##_ = init;

using QVTextProp = std::optional<std::string>;
using QVListProp = std::shared_ptr<fnd::json::Array>;
using QVFileList = std::vector<std::shared_ptr<QVTorrentFile>>;

class QVTorrentInfo {
  // The property's type decides which text helper of the information list can read it: QVDate goes
  // through dateText, QVTextProp through text, int64_t through number. startDate is an int64_t, so
  // it fits number and not dateText.
  QV_PROP(QVDate, activityDate, setActivityDate, 0)
  QV_PROP(QVDate, addedDate, setAddedDate, 0)
  QV_PROP(int64_t, bandwidthPrioritys, setBandwidthPrioritys, 0)
  QV_PROP(QVTextProp, comment, setComment, std::nullopt)
  QV_PROP(int64_t, corruptEvers, setCorruptEvers, 0)
  QV_PROP(QVTextProp, creator, setCreator, std::nullopt)
  QV_PROP(QVDate, dateCreated, setDateCreated, 0)
  QV_PROP(int64_t, desiredAvailable, setDesiredAvailable, 0)
  QV_PROP(QVDate, doneDate, setDoneDate, 0)
  QV_PROP(QVTextProp, downloadDir, setDownloadDir, std::nullopt)
  QV_PROP(int64_t, downloadLimit, setDownloadLimit, 0)
  QV_PROP(bool, downloadLimited, setDownloadLimited, false)
  QV_PROP(int64_t, downloadedEver, setDownloadedEver, 0)
  QV_PROP(int64_t, error, setError, 0)
  QV_PROP(QVTextProp, errorString, setErrorString, std::nullopt)
  QV_PROP(int64_t, eta, setEta, 0)
  QV_PROP(QVTextProp, hashString, setHashString, std::nullopt)
  QV_PROP(int64_t, haveUnchecked, setHaveUnchecked, 0)
  QV_PROP(int64_t, haveValid, setHaveValid, 0)
  QV_PROP(bool, honorsSessionLimits, setHonorsSessionLimits, false)
  QV_PROP(int64_t, idx, setIdx, 0)
  QV_PROP(bool, isFinished, setIsFinished, false)
  QV_PROP(bool, isPrivate, setIsPrivate, false)
  QV_PROP(bool, isStalled, setIsStalled, false)
  QV_PROP(int64_t, leftUntilDone, setLeftUntilDone, 0)
  QV_PROP(QVTextProp, magnetLink, setMagnetLink, std::nullopt)
  QV_PROP(int64_t, manualAnnounceTime, setManualAnnounceTime, 0)
  QV_PROP(int64_t, maxConnectedPeers, setMaxConnectedPeers, 0)
  QV_PROP(int64_t, metadataPercentComplete, setMetadataPercentComplete, 0)
  QV_PROP(QVTextProp, name, setName, std::nullopt)
  QV_PROP(int64_t, peerlimit, setPeerlimit, 0)
  QV_PROP(QVListProp, peers, setPeers, nullptr)
  QV_PROP(int64_t, peersConnected, setPeersConnected, 0)
  QV_PROP(QVListProp, peersFrom, setPeersFrom, nullptr)
  QV_PROP(int64_t, peersGettingFromUs, setPeersGettingFromUs, 0)
  QV_PROP(int64_t, peersSendingToUs, setPeersSendingToUs, 0)
  QV_PROP(int64_t, percentDone, setPercentDone, 0)
  QV_PROP(int64_t, pieceCount, setPieceCount, 0)
  QV_PROP(int64_t, pieceSize, setPieceSize, 0)
  QV_PROP(QVListProp, pieces, setPieces, nullptr)
  QV_PROP(QVListProp, priorities, setPriorities, nullptr)
  QV_PROP(int64_t, queuePosition, setQueuePosition, 0)
  QV_PROP(int64_t, rateDownload, setRateDownload, 0)
  QV_PROP(int64_t, rateUpload, setRateUpload, 0)
  QV_PROP(int64_t, recheckProgress, setRecheckProgress, 0)
  QV_PROP(int64_t, secondsDownloading, setSecondsDownloading, 0)
  QV_PROP(int64_t, secondsSeeding, setSecondsSeeding, 0)
  QV_PROP(int64_t, seedIdleLimit, setSeedIdleLimit, 0)
  QV_PROP(int64_t, seedIdleMode, setSeedIdleMode, 0)
  QV_PROP(int64_t, seedRatioLimit, setSeedRatioLimit, 0)
  QV_PROP(int64_t, seedRatioMode, setSeedRatioMode, 0)
  QV_PROP(int64_t, sizeWhenDone, setSizeWhenDone, 0)
  QV_PROP(int64_t, startDate, setStartDate, 0)
  QV_PROP(int64_t, status, setStatus, 0)
  QV_PROP(QVTextProp, torrentFile, setTorrentFile, std::nullopt)
  QV_PROP(int64_t, totalSize, setTotalSize, 0)
  QV_PROP(QVListProp, trackerStats, setTrackerStats, nullptr)
  QV_PROP(QVListProp, trackers, setTrackers, nullptr)
  QV_PROP(QVFileList, files, setFiles, {})
  QV_PROP(QVListProp, fileStats, setFileStats, nullptr)

 public:
  // Fills the file list and the eighteen detail values from one torrent object of a "torrent-get"
  // answer. Mistyped members read as 0, NO or absent.
  void fillFrom(const fnd::json::Object& torrent);
};

#undef QV_PROP
