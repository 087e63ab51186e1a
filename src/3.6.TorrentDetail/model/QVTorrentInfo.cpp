/*
 * Copies one parsed torrent object into a QVTorrentInfo, rebuilding the file list first and then
 * the single values. Properties that fillFrom does not set keep what they held before.
 */
#include "QVTorrentInfo.h"

namespace {

using fnd::json::Object;

// Unlike getInt64, which reads a missing number as 0, this keeps "no number" apart from a real 0,
// so a file without a length differs from an empty one.
std::optional<int64_t> numberOrNothing(const fnd::json::Value* v) {
  if (!v || !v->is_number()) return std::nullopt;
  return fnd::json::toInt64(v);
}

// Dates are whole seconds since 1970, read 64-bit wide so that dates past 2038 stay right.
QVDate dateFrom(const Object& o, std::string_view key) { return static_cast<QVDate>(fnd::json::getInt64(o, key)); }

}  // namespace

void QVTorrentInfo::fillFrom(const Object& t) {
  using namespace fnd::json;
  // Without this, filling the same object twice would append the second file list to the first.
  files_.clear();
  if (const Array* list = memberArray(t, "files")) {
    for (const auto& element : *list) {
      // Created before the type check: an entry that is no object still adds a blank file, so
      // positions match the daemon's array.
      auto file = std::make_shared<QVTorrentFile>();
      if (const Object* f = element.if_object()) {
        file->setName(getString(*f, "name"));
        file->setBytesCompleted(numberOrNothing(member(*f, "bytesCompleted")));
        file->setLength(numberOrNothing(member(*f, "length")));
      }
      files_.push_back(std::move(file));
    }
  }
  setActivityDate(dateFrom(t, "activityDate"));
  setAddedDate(dateFrom(t, "addedDate"));
  setBandwidthPrioritys(getInt64(t, "bandwidthPriority"));
  setComment(getString(t, "comment"));
  setCorruptEvers(getInt64(t, "corruptEver"));
  setCreator(getString(t, "creator"));
  setDateCreated(dateFrom(t, "dateCreated"));
  setDesiredAvailable(getInt64(t, "desiredAvailable"));
  setDoneDate(dateFrom(t, "doneDate"));
  setDownloadDir(getString(t, "downloadDir"));
  setDownloadLimit(getInt64(t, "downloadLimit"));
  setDownloadLimited(getBool(t, "downloadLimited"));
  setDownloadedEver(getInt64(t, "downloadedEver"));
  setError(getInt64(t, "error"));
  setErrorString(getString(t, "errorString"));
  setEta(getInt64(t, "eta"));
  setHashString(getString(t, "hashString"));
  setHaveUnchecked(getInt64(t, "haveUnchecked"));
}
