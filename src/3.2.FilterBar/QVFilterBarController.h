#pragma once
// The filter bar: a fixed table of the seven status filters lying beneath the torrent list. The
// highlighted row is the filter the list applies; a tap moves the highlight and hands the chosen
// QVStatusCategory to the list (doFilter). A second tap on the highlighted row returns to All.
#include <memory>
#include <string>
#include <vector>

#include "gfx/image.h"
#include "ui/table_view_cell.h"
#include "ui/table_view_controller.h"

class QVTorrentListController;

// One row of the bar; remembers the filter id it shows.
class QVFilterBarCell : public ui::TableViewCell {
 public:
  QVFilterBarCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

  int filterBarID() const { return filterBarID_; }
  void setFilterBarID(int id) { filterBarID_ = id; }

  void setSelected(bool selected, bool animated) override;

 private:
  int filterBarID_ = 0;
};

class QVFilterBarController : public ui::TableViewController {
 public:
  // Nib names of the two idioms.
  static constexpr const char* kNibPad = "QVFilterBarController_iPad";
  static constexpr const char* kNibPhone = "QVFilterBarController_iPhone";
  static constexpr double kRowHeight = 50.0;

  // initWithNibName:bundle: — create with std::make_shared (the controller hands out shared_from_this).
  explicit QVFilterBarController(std::string nibName);
  ~QVFilterBarController() override;

  void viewDidLoad() override;
  void hideEmptySeparators();

  // Data source and delegate.
  int numberOfSectionsInTableView(ui::TableView& table) override;
  int numberOfRowsInSection(ui::TableView& table, int section) override;
  double heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

  // Hands the filter id to the torrent list; nothing while no list is set.
  void doFilter(int filterID);

  // The list the bar filters (owning; set by the application delegate at launch).
  const std::shared_ptr<QVTorrentListController>& torrentListController() const { return torrentListController_; }
  void setTorrentListController(std::shared_ptr<QVTorrentListController> list) {
    torrentListController_ = std::move(list);
  }

  // The rows, in row order (built once at creation).
  const std::vector<int>& filterBarID() const { return filterBarID_; }
  const std::vector<std::string>& filterBarStr() const { return filterBarStr_; }
  const std::vector<std::shared_ptr<gfx::Image>>& filterBarImage() const { return filterBarImage_; }
  const std::vector<std::shared_ptr<gfx::Image>>& filterBarImageSel() const { return filterBarImageSel_; }
  // The highlighted filter id; 1 (All) at start.
  int selectedid() const { return selectedid_; }

  // The bar's nibs (called by the constructor; idempotent).
  static void registerNibs();

 private:
  std::vector<int> filterBarID_;
  std::vector<std::string> filterBarStr_;
  std::vector<std::shared_ptr<gfx::Image>> filterBarImage_;
  std::vector<std::shared_ptr<gfx::Image>> filterBarImageSel_;
  int selectedid_ = 1;
  std::shared_ptr<QVTorrentListController> torrentListController_;
};
