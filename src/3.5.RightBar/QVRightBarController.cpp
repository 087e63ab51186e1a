// The right command bar: command rows, their actions on the selected torrent, the settings panel and
// the two start-up timers.
#include "QVRightBarController.h"

#include <cstdlib>

#include "OVProgressHUD.h"
#include "QVRes.h"
#include "QVSettingsStore.h"
#include "QVSettingsViewController.h"
#include "QVTorrentListController.h"
#include "QVTranmission.h"
#include "fnd/clock.h"
#include "fnd/defaults.h"
#include "fnd/format.h"
#include "fnd/log.h"
#include "fnd/notifications.h"
#include "fnd/runloop.h"
#include "ui/application.h"
#include "ui/nib.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace {

constexpr double kBarWidth = 50;
constexpr double kIconSize = 30;

bool isPhone() { return ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone; }

// The bar's nib: its table (the row height of the cells' nib), as tall as the screen.
ui::NibObjects buildBarNib(ui::Object*) {
  auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, kBarWidth, ui::Screen::main().bounds().size.height));
  table->setRowHeight(QVRightBarCell::kHeight);
  table->setAutoresizingMask(ui::AutoresizingFlexibleHeight);
  table->showsVerticalScrollIndicator = false;
  table->setAccessibilityIdentifier("rightBar");
  return {table};
}

// One row: the cell with its icon view in the middle.
ui::NibObjects buildCellNib(ui::Object*) {
  auto cell = std::make_shared<QVRightBarCell>(ui::Rect(0, 0, kBarWidth, QVRightBarCell::kHeight));
  auto icon = std::make_shared<ui::ImageView>(ui::Rect((kBarWidth - kIconSize) / 2,
                                                       (QVRightBarCell::kHeight - kIconSize) / 2, kIconSize, kIconSize));
  icon->setContentMode(ui::ContentMode::ScaleAspectFit);
  icon->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                            ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin);
  cell->contentView()->addSubview(icon);
  cell->setCustomImageView(icon.get());
  return {cell};
}

// The main window's root view: the root controller's view of the key window, else of the first
// window that has a root controller (the overlay's window has none).
ui::View* mainRootView() {
  auto& app = ui::Application::shared();
  if (auto* key = app.keyWindow())
    if (key->rootViewController()) return key->rootViewController()->view().get();
  for (const auto& w : app.windows())
    if (w && w->rootViewController()) return w->rootViewController()->view().get();
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// QVRightBarCell

QVRightBarCell::QVRightBarCell(const ui::Rect& frame) : ui::TableViewCell(frame) {}

void QVRightBarCell::setRightBarID(int32_t rightBarID) {
  rightBarID_ = rightBarID;
  if (rightBarID != 0) {
    if (customImageView_) customImageView_->setImage(QVRes::getImage(rightBarID));
    return;
  }
  const gfx::Color clear = gfx::Color::clear();
  if (customImageView_) customImageView_->setBackgroundColor(clear);
  contentView()->setBackgroundColor(clear);
  if (auto* bg = backgroundView()) bg->setBackgroundColor(clear);
  setBackgroundColor(clear);
  imageView()->setBackgroundColor(clear);
}

// ---------------------------------------------------------------------------------------------
// QVRightBarController

void QVRightBarController::registerNibs() {
  auto& reg = ui::NibRegistry::shared();
  if (!reg.hasNib(kNib)) reg.registerNib(kNib, buildBarNib);
  if (!reg.hasNib(QVRightBarCell::kNib)) reg.registerNib(QVRightBarCell::kNib, buildCellNib);
}

QVRightBarController::QVRightBarController(std::string nibName) : ui::TableViewController(std::move(nibName)) {
  registerNibs();
  initData();
}

QVRightBarController::~QVRightBarController() {
  fnd::NotificationCenter::defaultCenter().removeObserver(this);
  if (startupTimer_) startupTimer_->invalidate();
  if (updateTimer_) updateTimer_->invalidate();
}

void QVRightBarController::initData() {
  if (!rightBarID_.empty()) return;
  const bool phone = isPhone();
  const int rows = phone ? 23 : 32;
  const int first = phone ? 9 : 13;
  rightBarID_.assign(rows, QVRightBarBlank);
  const int32_t commands[] = {QVRightBarRefresh, QVRightBarStart, QVRightBarStop, QVRightBarDelete, QVRightBarSettings};
  for (int i = 0; i < 5; ++i) rightBarID_[first + i] = commands[i];
}

int QVRightBarController::middleCommandRow() const { return isPhone() ? 11 : 15; }

void QVRightBarController::viewDidLoad() {
  ui::TableViewController::viewDidLoad();
  auto& center = fnd::NotificationCenter::defaultCenter();
  center.addObserver(this, kQVTorrentSelectionDidChangeNotification,
                     [this](const fnd::Notification&) { checkArmedTorrent(false); });
  center.addObserver(this, kQVTorrentListDidReloadNotification,
                     [this](const fnd::Notification&) { checkArmedTorrent(true); });
  if (auto* table = tableView()) {
    table->setBackgroundColor(gfx::Color::clear());
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  }
  view()->setAlpha(0.5f);
  std::weak_ptr<QVRightBarController> weak = std::static_pointer_cast<QVRightBarController>(weak_from_this().lock());
  startupTimer_ = fnd::Timer::schedule(kStartupCheckDelay, false, [weak](fnd::Timer&) {
    if (auto self = weak.lock()) self->scrollRightBarAtStartup();
  });
  updateTimer_ = fnd::Timer::schedule(kFirstUpdateDelay, false, [weak](fnd::Timer&) {
    if (auto self = weak.lock()) self->updateFirstTime();
  });
  fnd::log("Right Bar is loaded.\n");
}

int QVRightBarController::numberOfRowsInSection(ui::TableView&, int) {
  const long count = static_cast<long>(rightBarID_.size());
  fnd::log(fnd::format("count = %ld", count));
  return static_cast<int>(count);
}

std::shared_ptr<ui::TableViewCell> QVRightBarController::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) {
  auto objects = ui::NibRegistry::shared().loadNib(QVRightBarCell::kNib, this);
  auto cell = ui::firstObjectOf<QVRightBarCell>(objects);
  if (!cell) cell = std::make_shared<QVRightBarCell>();
  cell->setRightBarRow(path.row);
  cell->setAccessibilityIdentifier(fnd::format("rightBarRow:%d", path.row));
  const bool inTable = path.row >= 0 && path.row < static_cast<int>(rightBarID_.size());
  cell->setRightBarID(inTable ? rightBarID_[path.row] : QVRightBarBlank);
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  return cell;
}

double QVRightBarController::heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath&) {
  return table.rowHeight();
}

void QVRightBarController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
  auto* cell = dynamic_cast<QVRightBarCell*>(table.cellForRowAtIndexPath(path));
  if (!cell) return;
  switch (cell->getRightBarID()) {
    case QVRightBarSettings: doSettings(); break;
    case QVRightBarRefresh: doRefresh(); break;
    case QVRightBarStart: doStart(); break;
    case QVRightBarStop: doStop(); break;
    case QVRightBarDelete: doDelete(cell); break;
    case QVRightBarDeleteConfirm: doDeleteConfirm(cell); break;
    default: break;
  }
}

void QVRightBarController::refreshAll() {
  if (auto* table = tableView()) table->reloadData();
}

void QVRightBarController::doSettings() {
  fnd::log("doSettings");
  if (settingsViewController_ && settingsViewController_->bShown()) {
    fnd::log("Settings View is shown now.");
    return;
  }
  showSettingView();
}

void QVRightBarController::doRefresh() { refreshList(); }

bool QVRightBarController::refreshList() {
  fnd::log("rightbar doRefresh");
  disarmDelete();
  QVTrans::selectTorrent(-1);
  const bool listed = QVTrans::updateAllTorrents();
  refreshAll();
  return listed;
}

void QVRightBarController::runStartStop(bool start) {
  fnd::log(start ? "rightbar doStart" : "rightbar doStop");
  // Connected with nothing selected: nothing to send. (Not connected, the request path below
  // reports that and the refresh starts a connection attempt.)
  if (QVTrans::isConnected() && !selectedTorrent()) {
    OVProgressHUD::showErrorWithStatus(std::string(kQVNoTorrentSelected));
    return;
  }
  const std::optional<QVTorrentChoice> chosen = selectedTorrent();
  OVProgressHUD::showWithStatus(std::string(start ? "Starting..." : "Stopping..."));
  std::string why;
  bool done = QVTrans::startTorrent(start, &why);
  fnd::clock()->sleepFor(1.0);
  const bool listed = refreshList();
  // The daemon answers "success" for a torrent it does not hold (another client removed it): the
  // list just fetched tells whether it is still there.
  if (done && chosen && listed && !listHolds(*chosen)) {
    fnd::log("rightbar: the torrent is no longer on the daemon\n");
    done = false;
    why = kQVTorrentGone;
  }
  // The result as it was: a request that did not go through is not reported as done. It is the
  // last result shown: a connection attempt the refresh set off reports first.
  const std::string result = done ? std::string(start ? "Started!" : "Stopped!")
                                  : fnd::format("%@\n%@", start ? "Start failed!" : "Stop failed!", why);
  QVTrans::afterConnectionAttempt([done, result] {
    if (done) {
      OVProgressHUD::dismissWithSuccess(result);
    } else {
      OVProgressHUD::dismissWithError(result);
    }
  });
}

void QVRightBarController::doStart() { runStartStop(true); }

void QVRightBarController::doStop() { runStartStop(false); }

std::optional<QVTorrentChoice> QVRightBarController::selectedTorrent() { return QVTrans::getSelectedTorrent(); }

void QVRightBarController::setDeleteIcon(int32_t id) {
  for (auto& entry : rightBarID_)
    if (entry == QVRightBarDelete || entry == QVRightBarDeleteConfirm) entry = id;
  refreshAll();
}

void QVRightBarController::disarmDelete() {
  if (!armedTorrent_) return;
  fnd::logf("rightbar: the removal of torrent %lld is no longer armed\n", static_cast<long long>(armedTorrent_->id));
  armedTorrent_.reset();
  setDeleteIcon(QVRightBarDelete);
}

void QVRightBarController::checkArmedTorrent(bool listChanged) {
  if (!armedTorrent_) return;
  const std::optional<QVTorrentChoice> selected = selectedTorrent();
  if (!selected || !selected->isTorrent(armedTorrent_->id, armedTorrent_->hashString)) {
    disarmDelete();
    return;
  }
  // The same torrent, perhaps listed under another id since.
  armedTorrent_ = selected;
  if (listChanged && !listHolds(*armedTorrent_)) disarmDelete();
}

bool QVRightBarController::listHolds(const QVTorrentChoice& torrent) {
  if (!QVTrans::isConnected()) return false;
  const QVTorrentList list = QVTrans::getTorrentList();
  for (const auto& t : *list)
    if (torrent.isTorrent(t)) return true;
  return false;
}

void QVRightBarController::doDelete(QVRightBarCell* cell) {
  fnd::log("rightbar doDelete");
  if (!cell) return;
  // A selection the client's list no longer holds (removed since) is no torrent to arm for.
  const std::optional<QVTorrentChoice> selected = selectedTorrent();
  if (!selected || !listHolds(*selected)) {
    OVProgressHUD::showErrorWithStatus(std::string(kQVNoTorrentSelected));
    return;
  }
  // Armed for this torrent only: another selection, a list without it or a refresh disarms.
  armedTorrent_ = selected;
  cell->setRightBarID(QVRightBarDeleteConfirm);
  setDeleteIcon(QVRightBarDeleteConfirm);
}

void QVRightBarController::doDeleteConfirm(QVRightBarCell* cell) {
  OVProgressHUD::showWithStatus(std::string("Deleting..."));
  fnd::log("rightbar doDeleteConfirm");
  const std::optional<QVTorrentChoice> armed = armedTorrent_;
  armedTorrent_.reset();
  if (cell) cell->setRightBarID(QVRightBarDelete);
  setDeleteIcon(QVRightBarDelete);
  std::string why = kQVNoTorrentSelected;
  // The client replaces the overlay with its own texts and ends it from the removal thread.
  if (armed && QVTrans::deleteTorrent(*armed, &why)) return;
  // Nothing would end the overlay (which blocks every touch): say why nothing was removed.
  OVProgressHUD::dismissWithError(fnd::format("Delete failed!\n%@", why));
}

void QVRightBarController::showSettingView() {
  auto panel = std::make_shared<QVSettingsViewController>();
  settingsViewController_ = panel;
  const ui::Rect shown = QVSettingsViewController::shownFrame();
  // Loads the panel, its table and the defaults.
  std::shared_ptr<ui::View> v = panel->view();
  v->setFrame(QVSettingsViewController::startFrame());
  if (ui::View* root = mainRootView()) {
    root->addSubview(v);
  } else {
    fnd::log("showSettingView: no main window to show the settings in\n");
  }
  ui::View::animate(QVSettingsViewController::kSlideDuration, [&] { v->setFrame(shown); });
  panel->setBShown(true);
}

void QVRightBarController::scrollRightBarAtStartup() {
  if (auto* table = tableView()) {
    const int row = middleCommandRow();
    if (row < table->numberOfRowsInSection(0))
      table->scrollToRowAtIndexPath(ui::IndexPath(0, row), ui::TableViewScrollPosition::Middle, true);
  }
  auto& defaults = fnd::Defaults::standard();
  const std::optional<std::string> saved = defaults.stringForKey(QVSettingsStore::kSavedVersion);
  const std::optional<std::string> version = QVSettingsStore::value(QVSettingsStore::kVersion);
  if (saved && version && *saved == *version) return;
  // Only closing the panel records the version as seen: until then the panel opens at every start
  // (and the list, which polls once "FirstRun" is "3", stays empty behind it).
  defaults.setString(QVSettingsStore::kFirstRun, "2");
  defaults.synchronize();
  doSettings();
}

void QVRightBarController::updateFirstTime() {
  fnd::log("updateFirstTime");
  QVTrans::init();
}
