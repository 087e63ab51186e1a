#pragma once
// The detail panel's information list: 17 caption/value rows built from a torrent's detail, and
// a second list of the same design (two date rows) that no screen shows. Display only.
#include <memory>
#include <string>
#include <vector>

#include "QVTorrentInfo.h"
#include "ui/label.h"
#include "ui/table_view_cell.h"
#include "ui/table_view_controller.h"

// Texts laid out flat in pairs: element 2i is row i's value, element 2i+1 its caption.
using QVDetailTextList = std::vector<std::string>;

// A row of two labels, the caption and the value (the outlets are views of the cell's own
// tree, not owned).
class QVTorrentDetailPairCell : public ui::TableViewCell {
 public:
  explicit QVTorrentDetailPairCell(const ui::Rect& frame) : ui::TableViewCell(frame) {}
  ui::Label* labelleft() const { return labelleft_; }
  void setLabelleft(ui::Label* l) { labelleft_ = l; }
  ui::Label* labelright() const { return labelright_; }
  void setLabelright(ui::Label* l) { labelright_ = l; }

 private:
  ui::Label* labelleft_ = nullptr;
  ui::Label* labelright_ = nullptr;
};

// A caption/value row of the information list (nib "QVTorrentDetailRightListCell_iPad").
class QVTorrentDetailRightListCell : public QVTorrentDetailPairCell {
 public:
  using QVTorrentDetailPairCell::QVTorrentDetailPairCell;
};

// A row of the left list (nib "QVTorrentDetailLeftListCell_iPad").
class QVTorrentDetailLeftListCell : public QVTorrentDetailPairCell {
 public:
  using QVTorrentDetailPairCell::QVTorrentDetailPairCell;
};

class QVTorrentDetailRightListController : public ui::TableViewController {
 public:
  static constexpr const char* kCellNibName = "QVTorrentDetailRightListCell_iPad";
  static constexpr int kRowCount = 17;
  // A row is 22 points high; a value that needs more lines than one (a long path or error, a
  // comment of several lines) makes its row one line taller for each, up to kMaxValueLines lines,
  // after which the value ends in "…".
  static constexpr double kRowHeight = 22.0;
  static constexpr int kMaxValueLines = 8;

  QVTorrentDetailRightListController();

  // The height of a row showing `value` in a table `tableWidth` points wide.
  static double rowHeightForValue(const std::string& value, double tableWidth);

  // Builds the 34 texts from the detail (may be null), replaces rightList, reloads the table.
  void setDetailInfo(const std::shared_ptr<QVTorrentInfo>& info);
  // No rows, as before the first detail (while the next one loads).
  void clearDetailInfo();
  // Null until the first detail.
  const std::shared_ptr<const QVDetailTextList>& rightList() const { return rightList_; }

  // The texts a detail gives (value, caption, value, caption, ...).
  static QVDetailTextList buildTexts(const QVTorrentInfo* info);

  void viewDidLoad() override;

  int numberOfSectionsInTableView(ui::TableView& table) override { return 1; }
  int numberOfRowsInSection(ui::TableView& table, int section) override;
  double heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override {}

 private:
  std::shared_ptr<const QVDetailTextList> rightList_;
};

class QVTorrentDetailLeftListController : public ui::TableViewController {
 public:
  static constexpr const char* kCellNibName = "QVTorrentDetailLeftListCell_iPad";
  static constexpr double kRowHeight = 22.0;

  QVTorrentDetailLeftListController();

  // Two rows: "activityDate" and "addedDate".
  void setDetailInfo(const std::shared_ptr<QVTorrentInfo>& info);
  const std::shared_ptr<const QVDetailTextList>& leftList() const { return leftList_; }

  void viewDidLoad() override;

  int numberOfSectionsInTableView(ui::TableView& table) override { return 1; }
  int numberOfRowsInSection(ui::TableView& table, int section) override;
  double heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override { return kRowHeight; }
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override {}

 private:
  std::shared_ptr<const QVDetailTextList> leftList_;
};

// Registers the two cell nibs (the controllers' constructors call it).
void registerQVTorrentDetailListCellNibs();
