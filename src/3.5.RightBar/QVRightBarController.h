#pragma once
// The right command bar: a vertical strip of command icons (refresh, start, stop, two-step remove,
// settings) acting on the torrent selected in the list, through the client facade. Its view loads two
// one-shot timers: at 1 s the start-up check (may open the settings panel on a first run), at 3 s the
// client's init (the first connection attempt).
//
// Made from the nib "QVRightBarController_iPad" on both idioms:
//   auto bar = std::make_shared<QVRightBarController>();   // initWithNibName:bundle:
//   root->addSubview(bar->view());                          // loads the view, schedules the timers
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVTranmission.h"
#include "ui/image_view.h"
#include "ui/table_view_cell.h"
#include "ui/table_view_controller.h"

namespace fnd { class Timer; }
class QVSettingsViewController;

// Command ids: QVImageID values, so a row's id is also its icon. 0 is a blank row.
enum QVRightBarCommand : int32_t {
  QVRightBarBlank = 0,
  QVRightBarSettings = 21,
  QVRightBarRefresh = 22,
  QVRightBarStart = 23,
  QVRightBarStop = 24,
  QVRightBarDelete = 27,
  QVRightBarDeleteConfirm = 28,
};

// One row of the bar: the first object of the nib "QVRightBarCell_iPad".
class QVRightBarCell : public ui::TableViewCell {
 public:
  static constexpr const char* kNib = "QVRightBarCell_iPad";
  static constexpr double kHeight = 48.0;  // the row height of the nibs

  explicit QVRightBarCell(const ui::Rect& frame = ui::Rect(0, 0, 60, kHeight));

  long getRightBarRow() const { return rightBarRow_; }
  void setRightBarRow(long row) { rightBarRow_ = row; }
  int32_t getRightBarID() const { return rightBarID_; }
  // Stores the id; a non-zero id sets the icon to QVRes::getImage(id); 0 makes the cell and its
  // views transparent and leaves the icon as the nib gave it.
  void setRightBarID(int32_t rightBarID);
  // Outlet (not owning).
  ui::ImageView* customImageView() const { return customImageView_; }
  void setCustomImageView(ui::ImageView* v) { customImageView_ = v; }

 private:
  long rightBarRow_ = 0;
  int32_t rightBarID_ = 0;
  ui::ImageView* customImageView_ = nullptr;
};

class QVRightBarController : public ui::TableViewController {
 public:
  // The one nib, used on both idioms.
  static constexpr const char* kNib = "QVRightBarController_iPad";
  static constexpr double kStartupCheckDelay = 1.0;
  static constexpr double kFirstUpdateDelay = 3.0;
  // The shown panel's top edge below the screen's top on system 7.0 and later.
  static constexpr double kPanelTopInset7 = 22.0;

  // initWithNibName:bundle: (then initData) — create with std::make_shared.
  explicit QVRightBarController(std::string nibName = kNib);
  ~QVRightBarController() override;

  // Builds the row-id table for the device idiom (tablet 32 rows with commands at 13..17; phone 23
  // rows with commands at 9..13).
  void initData();

  void viewDidLoad() override;

  // Table data source and delegate.
  int numberOfSectionsInTableView(ui::TableView& table) override { return 1; }
  int numberOfRowsInSection(ui::TableView& table, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

  // Reloads the bar's rows (the main screen and the list call it after changes).
  void refreshAll();

  // Commands (main thread).
  void doSettings();
  void doRefresh();
  void doStart();
  void doStop();
  void doDelete(QVRightBarCell* cell);
  void doDeleteConfirm(QVRightBarCell* cell);

  // Makes a new settings panel, puts it at the top of the main window's root view and slides it in.
  void showSettingView();
  // The 1 s start-up check: scrolls the commands to the middle; on a first run (SavedVersion missing
  // or not the stored Version) writes FirstRun = "2" and opens the settings panel; SavedVersion is
  // left to the panel's close.
  void scrollRightBarAtStartup();
  // The 3 s timer: QVTrans::init().
  void updateFirstTime();

  // The torrent a first tap on the remove icon armed the confirmation for (its id in the list
  // held now); none while the icon is not armed.
  std::optional<int64_t> armedTorrent() const {
    return armedTorrent_ ? std::optional<int64_t>(armedTorrent_->id) : std::nullopt;
  }
  const std::optional<QVTorrentChoice>& armedChoice() const { return armedTorrent_; }
  // The row-id table (one command id per row).
  const std::vector<int32_t>& rightBarID() const { return rightBarID_; }
  // The settings panel made last (none before the first showing).
  const std::shared_ptr<QVSettingsViewController>& settingsViewController() const { return settingsViewController_; }
  // The row of the stop icon, in the middle of the five commands (15 tablet, 11 phone).
  int middleCommandRow() const;

  // The bar's nibs (called by the constructor; idempotent).
  static void registerNibs();

 private:
  // Runs start or stop with its overlay texts.
  void runStartStop(bool start);
  // doRefresh; true when the daemon's list replaced the one held.
  bool refreshList();
  // The client's selection; none for -1 or no client.
  static std::optional<QVTorrentChoice> selectedTorrent();
  // Shows `id` (remove or confirm removal) on the remove row and reloads.
  void setDeleteIcon(int32_t id);
  // Drops an armed removal: the confirmation icon turns back into the remove icon.
  void disarmDelete();
  // Disarms when the selection is no longer the armed torrent, or (after a list reload) when the
  // client's list no longer holds it.
  void checkArmedTorrent(bool listChanged);
  // The client (connected) holds the torrent in its list.
  static bool listHolds(const QVTorrentChoice& torrent);

  std::vector<int32_t> rightBarID_;
  std::optional<QVTorrentChoice> armedTorrent_;  // the torrent the confirmation icon removes
  std::shared_ptr<QVSettingsViewController> settingsViewController_;
  std::shared_ptr<fnd::Timer> startupTimer_;
  std::shared_ptr<fnd::Timer> updateTimer_;
};
