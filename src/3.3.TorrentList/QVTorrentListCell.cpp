/*
 * Maps a torrent's status to the row's category and icon, hides or shows the row's parts, and logs
 * touches before passing them to the base class. setTorrentStatus takes the progress from the bar
 * in the cell, so whoever fills the cell must set the bar first.
 */
#include "QVTorrentListCell.h"

#include "QVRes.h"
#include "QVTranmission.h"
#include "fnd/log.h"

QVTorrentListCell::QVTorrentListCell(const ui::Rect& frame) : ui::TableViewCell(frame) {
  setReuseIdentifier(kQVTorrentCellReuseID);
}

QVTorrentListCell::~QVTorrentListCell() = default;

std::optional<int64_t> QVTorrentListCell::torrentID() const { return QVTorrentChoice::idOf(torrentidx_); }

int32_t QVTorrentListCell::statusCategory(int32_t status, float progress, int32_t current) {
  switch (status) {
    // Status 0 is the one status that progress splits: at 1.0 it gives 4, at 0.99 it gives 2.
    case 0: return progress >= 1.0f ? 4 : 2;
    case 1:
    case 3:
    case 5: return 7;
    case 2: return 6;
    case 4: return 3;
    case 6: return 5;
    default: return current;  // an unknown status leaves the category as it was
  }
}

void QVTorrentListCell::setTorrentStatus(int32_t status) {
  // A cell without a bar counts as progress 0, so status 0 then gives category 2.
  const float progress = processDownload_ ? processDownload_->progress() : 0.0f;
  // The old category goes in as the fallback for an unknown status.
  statusID_ = statusCategory(status, progress, statusID_);
  if (imageStatus_) imageStatus_->setImage(QVRes::getImage(statusID_));
}

void QVTorrentListCell::hideCell(bool hide) {
  if (labelTorrnetName_) labelTorrnetName_->setHidden(hide);
  if (labelBytesInformation_) labelBytesInformation_->setHidden(hide);
  if (labelSpeedInformation_) labelSpeedInformation_->setHidden(hide);
  if (labelETA_) labelETA_->setHidden(hide);
  if (processDownload_) processDownload_->setHidden(hide);
  if (imageStatus_) imageStatus_->setHidden(hide);
}

void QVTorrentListCell::touchesBegan(const ui::Touches& touches, const ui::Event& event) {
  fnd::log("touch begin");
  ui::TableViewCell::touchesBegan(touches, event);
}

void QVTorrentListCell::touchesEnded(const ui::Touches& touches, const ui::Event& event) {
  fnd::log("touch end");
  ui::TableViewCell::touchesEnded(touches, event);
}

void QVTorrentListCell::touchesCancelled(const ui::Touches& touches, const ui::Event& event) {
  fnd::log("touch cancel");
  ui::TableViewCell::touchesCancelled(touches, event);
}
