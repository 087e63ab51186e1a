/*
 * Flattens a session status into lists of strings and feeds them to a table. An update runs
 * sectionsFrom, stores its result and reloads the table; the reload then makes the table call the
 * data source methods, which read nothing but that stored list. While the list is absent, those
 * methods describe a single placeholder row. addRow and cellForRowAtIndexPath share one element
 * order, so a change to either has to be made in both, and in the row count too.
 */
#include "QVSessionStatListController.h"

#include <mutex>

#include "QVRes.h"
#include "QVSessionStatListCell.h"
#include "fnd/format.h"
#include "fnd/log.h"
#include "ui/nib.h"
#include "ui/table_view.h"

namespace {

// Colour id for QVRes::getColor. The table and its cells both use it, so a row does not stand out
// from the area around it.
constexpr int kColorBackground = 32;
// Caption ids of the rows.
constexpr int kCaptionIPAddress = 101;
constexpr int kCaptionTorrentCount = 102;
constexpr int kCaptionActiveCount = 103;
constexpr int kCaptionPausedCount = 104;
constexpr int kCaptionDaemonVersion = 105;
constexpr int kCaptionRPCVersion = 106;
constexpr int kCaptionUploaded = 107;
constexpr int kCaptionDownloaded = 108;
constexpr int kCaptionFilesAdded = 109;
constexpr int kCaptionSessionCount = 110;
constexpr int kCaptionActiveTime = 111;

// The cast makes the argument match "%lld", because int64_t is plain long on some platforms.
std::string decimal(int64_t v) { return fnd::format("%lld", static_cast<long long>(v)); }

// Appends one row, value first. The section must already hold its title, otherwise each pair sits
// one element too early and the readers mix up titles, values and captions.
void addRow(QVSessionStatListController::Section& section, std::string value, int captionID) {
  section.push_back(std::move(value));
  section.push_back(QVRes::getWording(captionID));
}

// A null detail is replaced by a default-constructed one, so the section keeps its five rows
// whether or not the status carries these statistics.
QVSessionStatListController::Section detailSection(const std::string& title, const QVStatusDetail* detail) {
  QVStatusDetail zero;
  const QVStatusDetail& d = detail ? *detail : zero;
  QVSessionStatListController::Section s{title};
  addRow(s, QVUtility::changeSizeFormat(d.uploadedBytes()), kCaptionUploaded);
  addRow(s, QVUtility::changeSizeFormat(d.downloadedBytes()), kCaptionDownloaded);
  addRow(s, decimal(d.filesAdded()), kCaptionFilesAdded);
  addRow(s, decimal(d.sessionCount()), kCaptionSessionCount);
  addRow(s, QVUtility::changeCumTimeFormat(d.secondsActive()), kCaptionActiveTime);
  return s;
}

// The cell nib: a row of 22 points with the caption at the left and the value at the right.
std::shared_ptr<QVSessionStatListCell> makeCell() {
  // At width 300 the caption covers 8 to 142 and the value 142 to 292, which leaves 8 points free
  // at each side. The two frames meet at 142, so that number has to change in both.
  constexpr double w = 300, h = QVSessionStatListController::kRowHeight;
  auto cell = std::make_shared<QVSessionStatListCell>(ui::Rect(0, 0, w, h));
  cell->setReuseIdentifier(QVSessionStatListCell::kReuseIdentifier);
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  auto left = std::make_shared<ui::Label>(ui::Rect(8, 0, 134, h));
  left->setFont(ui::Font::system(13));
  left->setTextColor(gfx::Color(0.25, 0.25, 0.25, 1));
  left->setAdjustsFontSizeToFitWidth(true);
  left->setMinimumFontSize(10);
  left->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleRightMargin);
  auto right = std::make_shared<ui::Label>(ui::Rect(142, 0, w - 142 - 8, h));
  right->setFont(ui::Font::boldSystem(12));
  right->setAdjustsFontSizeToFitWidth(true);
  right->setMinimumFontSize(9);
  right->setTextColor(gfx::Color(0.1, 0.1, 0.1, 1));
  right->setTextAlignment(ui::TextAlignment::Right);
  right->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleLeftMargin);
  cell->contentView()->addSubview(left);
  cell->contentView()->addSubview(right);
  // The cell receives plain pointers. The labels live on through the content view, so they must be
  // added as subviews before the local shared pointers go away.
  cell->setLabelleft(left.get());
  cell->setLabelright(right.get());
  return cell;
}

// The constructor and the cell method both call this; the once flag lets only the first call
// register. The registered function builds a new cell for each load of the nib.
void registerCellNib() {
  static std::once_flag once;
  std::call_once(once, [] {
    ui::NibRegistry::shared().registerNib(QVSessionStatListCell::kNib,
                                          [](ui::Object*) { return ui::NibObjects{makeCell()}; });
  });
}

}  // namespace

QVSessionStatListController::QVSessionStatListController(ui::TableViewStyle style) : ui::TableViewController(style) {
  registerCellNib();
  sessionStatusList_.reset();
}

QVSessionStatListController::~QVSessionStatListController() = default;

void QVSessionStatListController::viewDidLoad() {
  ui::TableViewController::viewDidLoad();
  tableView()->setBackgroundColor(QVRes::getColor(kColorBackground));
  fnd::log("Session Stat List view is loaded.\n");
}

// The order of the returned list is the order of the table's sections. Global has six rows and the
// other two have five, so the lists hold 13, 11 and 11 strings. A missing address or daemon
// version becomes an empty value rather than a dropped row.
std::vector<QVSessionStatListController::Section> QVSessionStatListController::sectionsFrom(
    const QVSessionStatus& status) {
  Section global{"Global"};
  addRow(global, status.ipaddress().value_or(""), kCaptionIPAddress);
  addRow(global, decimal(status.torrentCount()), kCaptionTorrentCount);
  addRow(global, decimal(status.activeTorrentCount()), kCaptionActiveCount);
  addRow(global, decimal(status.pausedTorrentCount()), kCaptionPausedCount);
  addRow(global, status.daemonversion().value_or(""), kCaptionDaemonVersion);
  addRow(global, decimal(status.rpcversion()), kCaptionRPCVersion);
  return {std::move(global), detailSection("Cumulative", status.cumStats().get()),
          detailSection("Current", status.curStats().get())};
}

void QVSessionStatListController::updateSessionStauts(const QVSessionStatus* status) {
  if (!status) return;
  // The new list has to be in place before the reload, which asks for counts and cells again. With
  // no table there is nothing to reload, but the list is kept for when one asks.
  sessionStatusList_ = sectionsFrom(*status);
  if (ui::TableView* table = tableView()) table->reloadData();
}

int QVSessionStatListController::numberOfSectionsInTableView(ui::TableView&) {
  return sessionStatusList_ ? static_cast<int>(sessionStatusList_->size()) : 1;
}

int QVSessionStatListController::numberOfRowsInSection(ui::TableView&, int section) {
  if (!sessionStatusList_) return 1;
  if (section < 0 || static_cast<size_t>(section) >= sessionStatusList_->size()) return 0;
  const Section& s = (*sessionStatusList_)[static_cast<size_t>(section)];
  // The title takes one element and each row two: 13 strings give (13 - 1) / 2 = 6 rows. The test
  // for empty matters because 0 - 1 would wrap around in unsigned arithmetic.
  return s.empty() ? 0 : static_cast<int>((s.size() - 1) / 2);
}

std::optional<std::string> QVSessionStatListController::titleForHeaderInSection(ui::TableView&, int section) {
  if (!sessionStatusList_ || section < 0 || static_cast<size_t>(section) >= sessionStatusList_->size())
    return std::nullopt;
  const Section& s = (*sessionStatusList_)[static_cast<size_t>(section)];
  if (s.empty()) return std::nullopt;
  return s[0];
}

double QVSessionStatListController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

std::shared_ptr<ui::TableViewCell> QVSessionStatListController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                    const ui::IndexPath& path) {
  // The cast yields null both when no cell is waiting for reuse and when the waiting one has
  // another type. Either way the cell then comes from the nib, and from makeCell if the nib yields
  // none.
  auto cell = std::dynamic_pointer_cast<QVSessionStatListCell>(
      table.dequeueReusableCellWithIdentifier(QVSessionStatListCell::kReuseIdentifier));
  if (!cell) {
    registerCellNib();
    cell = ui::firstObjectOf<QVSessionStatListCell>(ui::NibRegistry::shared().loadNib(QVSessionStatListCell::kNib, this));
    if (!cell) cell = makeCell();
  }
  // Both texts start empty and are set below in every case, so a reused cell loses its old texts
  // when the path matches no stored row.
  std::string caption, value;
  if (sessionStatusList_ && path.section >= 0 && static_cast<size_t>(path.section) < sessionStatusList_->size()) {
    const Section& s = (*sessionStatusList_)[static_cast<size_t>(path.section)];
    // Row 2 has its value at element 5 and its caption at element 6, so the section needs at least
    // 7 strings. The test for a negative row cannot be dropped: for row -1 the unsigned sum
    // valueAt + 1 wraps to 0 and would pass the size test.
    const size_t valueAt = 1 + 2 * static_cast<size_t>(path.row);
    if (path.row >= 0 && valueAt + 1 < s.size()) {
      value = s[valueAt];
      caption = s[valueAt + 1];
    }
  }
  if (ui::Label* l = cell->labelleft()) l->setText(caption);
  if (ui::Label* r = cell->labelright()) r->setText(value);
  cell->contentView()->setBackgroundColor(QVRes::getColor(kColorBackground));
  if (ui::View* bg = cell->backgroundView()) bg->setBackgroundColor(QVRes::getColor(kColorBackground));
  return cell;
}
