#pragma once
// One row of the torrent list: name, a line of percentage and sizes, a line of peers, seeds and
// rates, the estimated time left, a progress bar and a status icon. The list controller fills it
// from one torrent summary (QVTorrentListController::cellForRowAtIndexPath).
//
// Cells come from the nib "QVTorrentListCell_iPad" (tablet) or "QVTorrentListCell_iPhone"
// (phone): the cell is the nib's first top-level object; reused under "TorrentCell".
#include <cstdint>
#include <optional>
#include <string>

#include "fnd/json.h"
#include "ui/control.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/progress_view.h"
#include "ui/table_view_cell.h"

inline constexpr const char* kQVTorrentCellReuseID = "TorrentCell";
// Row heights of a shown row.
inline constexpr double kQVTorrentCellHeightPad = 78.0;
inline constexpr double kQVTorrentCellHeightPhone = 54.0;

class QVTorrentListCell : public ui::TableViewCell {
 public:
  explicit QVTorrentListCell(const ui::Rect& frame = ui::Rect());
  ~QVTorrentListCell() override;

  // The row the cell was last filled for.
  int32_t cellIndex() const { return cellIndex_; }
  void setCellIndex(int32_t i) { cellIndex_ = i; }
  int32_t getCellIndex() const { return cellIndex_; }

  // Outlets (views of the cell's own tree, not owned).
  ui::Label* labelTorrnetName() const { return labelTorrnetName_; }
  void setLabelTorrnetName(ui::Label* l) { labelTorrnetName_ = l; }
  ui::Label* labelBytesInformation() const { return labelBytesInformation_; }
  void setLabelBytesInformation(ui::Label* l) { labelBytesInformation_ = l; }
  ui::Label* labelSpeedInformation() const { return labelSpeedInformation_; }
  void setLabelSpeedInformation(ui::Label* l) { labelSpeedInformation_ = l; }
  ui::Label* labelETA() const { return labelETA_; }
  void setLabelETA(ui::Label* l) { labelETA_ = l; }
  ui::ProgressView* processDownload() const { return processDownload_; }
  void setProcessDownload(ui::ProgressView* p) { processDownload_ = p; }
  ui::ImageView* imageStatus() const { return imageStatus_; }
  void setImageStatus(ui::ImageView* v) { imageStatus_ = v; }

  // The QVStatusCategory of the torrent shown (1-7; 0 in a newly loaded cell).
  int32_t statusID() const { return statusID_; }
  void setStatusID(int32_t s) { statusID_ = s; }
  // The summary's "id" as received (null when the summary had none).
  const fnd::json::Value& torrentidx() const { return torrentidx_; }
  void setTorrentidx(fnd::json::Value v) { torrentidx_ = std::move(v); }
  // The id as a number: nothing when "id" is absent or not a number.
  std::optional<int64_t> torrentID() const;
  // The summary's hash string (none when the daemon sent none).
  const std::optional<std::string>& torrentHash() const { return torrentHash_; }
  void setTorrentHash(std::optional<std::string> h) { torrentHash_ = std::move(h); }

  // Maps a QVTorrentStatus (current scale) to statusID and shows its icon; a status outside 0-6
  // leaves statusID as it was (the icon is set all the same).
  void setTorrentStatus(int32_t status);
  // The mapping itself: the category for a status (current scale) and a progress bar value (0 to 1),
  // starting from the category `current`.
  static int32_t statusCategory(int32_t status, float progress, int32_t current);
  // Hides or shows the six subviews; the cell itself stays visible.
  void hideCell(bool hide);
  // An action that does nothing.
  void infoBtn(ui::Object* sender) {}

  void touchesBegan(const ui::Touches& touches, const ui::Event& event) override;
  void touchesEnded(const ui::Touches& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::Touches& touches, const ui::Event& event) override;

 private:
  int32_t cellIndex_ = 0;
  ui::Label* labelTorrnetName_ = nullptr;
  ui::Label* labelBytesInformation_ = nullptr;
  ui::Label* labelSpeedInformation_ = nullptr;
  ui::Label* labelETA_ = nullptr;
  ui::ProgressView* processDownload_ = nullptr;
  ui::ImageView* imageStatus_ = nullptr;
  int32_t statusID_ = 0;
  fnd::json::Value torrentidx_;
  std::optional<std::string> torrentHash_;
};
