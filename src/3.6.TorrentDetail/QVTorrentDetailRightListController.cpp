/*
 * Turns a torrent's detail into flat value/caption texts and shows them as two-label table rows.
 * setDetailInfo formats the texts once, stores them and reloads the table; row counts, heights and
 * cells are then answered from the stored list, so a later change to the detail shows only after
 * another setDetailInfo. Both list controllers share one cell builder and one cell filler,
 * templated on the cell class. Their constructors register the builders under the nib names,
 * before a table can ask for a cell.
 */
#include "QVTorrentDetailRightListController.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "fnd/date.h"
#include "fnd/format.h"
#include "fnd/log.h"
#include "ui/nib.h"

namespace {

// The builder stamps this identifier on the cell and the filler dequeues by it; if the two
// differed, rows would not be reused.
constexpr const char* kCellReuseID = "Cell";
// Row heights are measured with the same font the labels draw with; changing only one of the two
// would make wrapped values miss their row's height.
const gfx::Font kListFont("Courier", 10.0);

// The value column: where it starts in the row, and the room it leaves at the right.
constexpr double kValueX = 128;
// A 590-point row leaves the value 590 - 128 - 6 = 456 points. The label's frame and
// rowHeightForValue both subtract these two constants, so the text wraps where it was measured to.
constexpr double kValueRightMargin = 6;

// A caption/value row: the caption at the left on the row's first line, the value beside it,
// wrapped over as many lines as the row is high.
template <typename Cell>
ui::NibObjects makeCaptionValueCell(ui::Object* /*owner*/) {
  constexpr double width = 590;
  auto cell = std::make_shared<Cell>(ui::Rect(0, 0, width, QVTorrentDetailRightListController::kRowHeight));
  cell->setReuseIdentifier(kCellReuseID);
  constexpr double height = QVTorrentDetailRightListController::kRowHeight;
  // Ends at 6 + 118 = 124, four points short of the value column. It gets no flexible height, so
  // in a tall row the caption stays beside the value's first line.
  auto left = std::make_shared<ui::Label>(ui::Rect(6, 0, kValueX - 10, height));
  left->setTextColor(gfx::Color::darkGray());
  left->setAccessibilityIdentifier("labelleft");
  auto right = std::make_shared<ui::Label>(ui::Rect(kValueX, 0, width - kValueX - kValueRightMargin, height));
  right->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
  right->setNumberOfLines(QVTorrentDetailRightListController::kMaxValueLines);
  right->setLineBreakMode(ui::LineBreakMode::TruncateTail);
  right->setAccessibilityIdentifier("labelright");
  cell->contentView()->addSubview(left);
  cell->contentView()->addSubview(right);
  // The cell keeps plain pointers; the labels outlive this function because the content view holds
  // them as subviews.
  cell->setLabelleft(left.get());
  cell->setLabelright(right.get());
  return {cell};
}

// A date's text form; nothing without a detail.
std::optional<std::string> dateText(const QVTorrentInfo* info, const QVDate& (QVTorrentInfo::*get)() const) {
  if (!info) return std::nullopt;
  return fnd::formatDateUTC((info->*get)());
}

std::optional<std::string> text(const QVTorrentInfo* info, const QVTextProp& (QVTorrentInfo::*get)() const) {
  if (!info) return std::nullopt;
  return (info->*get)();
}

// The cast matches %lld on platforms where int64_t is a long. Without a detail the row shows 0.
long long number(const QVTorrentInfo* info, const int64_t& (QVTorrentInfo::*get)() const) {
  return info ? static_cast<long long>((info->*get)()) : 0;
}

// Fills a caption/value cell from the flat text list.
template <typename Cell>
std::shared_ptr<ui::TableViewCell> captionValueCell(ui::TableView& table, const ui::IndexPath& path, const char* nib,
                                                    ui::Object* owner, const QVDetailTextList* list) {
  std::shared_ptr<ui::TableViewCell> reused = table.dequeueReusableCellWithIdentifier(kCellReuseID);
  if (!reused) reused = ui::firstObjectOf<ui::TableViewCell>(ui::NibRegistry::shared().loadNib(nib, owner));
  auto cell = std::dynamic_pointer_cast<Cell>(reused);
  if (!cell) return reused;
  size_t i = path.row >= 0 ? static_cast<size_t>(path.row) : 0;
  // Row 16 of a 34-text list takes text 33 as caption and 32 as value; row 17 would need text 35,
  // so its labels keep what they hold.
  if (list && 2 * i + 1 < list->size()) {
    if (auto* l = cell->labelleft()) l->setText((*list)[2 * i + 1]);
    if (auto* l = cell->labelright()) l->setText((*list)[2 * i]);
  }
  if (auto* l = cell->labelleft()) l->setFont(kListFont);
  if (auto* l = cell->labelright()) l->setFont(kListFont);
  return cell;
}

// Two texts make a row: 34 give 17, and a null list, as after clearDetailInfo, gives none.
int rowsOf(const std::shared_ptr<const QVDetailTextList>& list) {
  return list ? static_cast<int>(list->size() / 2) : 0;
}

}  // namespace

// Runs for each controller made, so the checks keep a name from being registered twice.
void registerQVTorrentDetailListCellNibs() {
  auto& reg = ui::NibRegistry::shared();
  if (!reg.hasNib(QVTorrentDetailRightListController::kCellNibName))
    reg.registerNib(QVTorrentDetailRightListController::kCellNibName, makeCaptionValueCell<QVTorrentDetailRightListCell>);
  if (!reg.hasNib(QVTorrentDetailLeftListController::kCellNibName))
    reg.registerNib(QVTorrentDetailLeftListController::kCellNibName, makeCaptionValueCell<QVTorrentDetailLeftListCell>);
}

// ---- the information list ----

QVTorrentDetailRightListController::QVTorrentDetailRightListController()
    : ui::TableViewController(ui::TableViewStyle::Plain) {
  registerQVTorrentDetailListCellNibs();
}

void QVTorrentDetailRightListController::viewDidLoad() {
  ui::TableViewController::viewDidLoad();
  if (auto* table = tableView()) table->setRowHeight(kRowHeight);
}

// The order here is the order of the rows. With a null detail the dates and texts reach the
// formatter as absent, numbers become 0 and the limit row "No", so there are still 17 rows. A
// value added without its caption would shift the pairs after it.
QVDetailTextList QVTorrentDetailRightListController::buildTexts(const QVTorrentInfo* d) {
  using I = QVTorrentInfo;
  const bool limited = d && d->downloadLimited();
  return {
      fnd::format("%9@", dateText(d, &I::activityDate)), "Activity date",
      fnd::format("%@", dateText(d, &I::addedDate)), "Added date",
      fnd::format("%lld", number(d, &I::bandwidthPrioritys)), "Bandwidth Prioritys",
      fnd::format("%@", text(d, &I::comment)), "Comment",
      fnd::format("%lld", number(d, &I::corruptEvers)), "Corrupt evers",
      fnd::format("%@", text(d, &I::creator)), "Creator",
      fnd::format("%@", dateText(d, &I::dateCreated)), "Date created",
      fnd::format("%lld", number(d, &I::desiredAvailable)), "Desired available",
      fnd::format("%@", dateText(d, &I::doneDate)), "Done date",
      fnd::format("%@", text(d, &I::downloadDir)), "Download dir",
      fnd::format("%lld", number(d, &I::downloadLimit)), "Download limit",
      std::string(limited ? "Yes" : "No"), "Download limited",
      fnd::format("%lld", number(d, &I::downloadedEver)), "Downloaded ever",
      fnd::format("%@", text(d, &I::errorString)), "Error string",
      fnd::format("%lld", number(d, &I::eta)), "Eta",
      fnd::format("%@", text(d, &I::hashString)), "Hash string",
      fnd::format("%lld", number(d, &I::haveUnchecked)), "haveUnchecked",
  };
}

void QVTorrentDetailRightListController::setDetailInfo(const std::shared_ptr<QVTorrentInfo>& info) {
  fnd::log("QVTorrentInfoViewController setDetailInfo");
  // The reload comes after the swap so that the table reads the new texts. A null info still fills
  // 17 rows; clearDetailInfo is the call that empties the table.
  rightList_ = std::make_shared<const QVDetailTextList>(buildTexts(info.get()));
  if (auto* table = tableView()) table->reloadData();
}

void QVTorrentDetailRightListController::clearDetailInfo() {
  rightList_.reset();
  if (auto* table = tableView()) table->reloadData();
}

// Measures the wrapped value and turns its height back into a line count; lround absorbs fractions
// and max keeps at least one line. The first line is covered by the 22 points, each further one
// adds the line height rounded up. If a line took 11.4 points, three lines would measure 34.2,
// count as 3 and give 22 + 2 * 12 = 46.
double QVTorrentDetailRightListController::rowHeightForValue(const std::string& value, double tableWidth) {
  double width = tableWidth - kValueX - kValueRightMargin;
  if (value.empty() || width <= 0) return kRowHeight;
  gfx::Size s = gfx::measureText(value, kListFont, gfx::Size(width, 0), gfx::LineBreakMode::WordWrap, kMaxValueLines);
  double line = std::ceil(kListFont.lineHeight());
  int lines = std::max(1, static_cast<int>(std::lround(s.height / kListFont.lineHeight())));
  return kRowHeight + line * (lines - 1);
}

double QVTorrentDetailRightListController::heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
  size_t i = path.row >= 0 ? static_cast<size_t>(path.row) : 0;
  if (!rightList_ || 2 * i >= rightList_->size()) return kRowHeight;
  return rowHeightForValue((*rightList_)[2 * i], table.bounds().width());
}

int QVTorrentDetailRightListController::numberOfRowsInSection(ui::TableView& /*table*/, int /*section*/) {
  return rowsOf(rightList_);
}

std::shared_ptr<ui::TableViewCell> QVTorrentDetailRightListController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                           const ui::IndexPath& path) {
  return captionValueCell<QVTorrentDetailRightListCell>(table, path, kCellNibName, this, rightList_.get());
}

// ---- the left list (no screen shows it) ----

QVTorrentDetailLeftListController::QVTorrentDetailLeftListController()
    : ui::TableViewController(ui::TableViewStyle::Plain) {
  registerQVTorrentDetailListCellNibs();
}

void QVTorrentDetailLeftListController::viewDidLoad() {
  ui::TableViewController::viewDidLoad();
  if (auto* table = tableView()) table->setRowHeight(kRowHeight);
}

void QVTorrentDetailLeftListController::setDetailInfo(const std::shared_ptr<QVTorrentInfo>& info) {
  fnd::log("QVTorrentInfoViewController setDetailInfo");
  using I = QVTorrentInfo;
  const QVTorrentInfo* d = info.get();
  // Value before caption here too, since captionValueCell fills both lists; four texts make two
  // rows, even for a null info.
  leftList_ = std::make_shared<const QVDetailTextList>(QVDetailTextList{
      fnd::format("%@", dateText(d, &I::activityDate)), "activityDate",
      fnd::format("%@", dateText(d, &I::addedDate)), "addedDate",
  });
  if (auto* table = tableView()) table->reloadData();
}

int QVTorrentDetailLeftListController::numberOfRowsInSection(ui::TableView& /*table*/, int /*section*/) {
  return rowsOf(leftList_);
}

std::shared_ptr<ui::TableViewCell> QVTorrentDetailLeftListController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                          const ui::IndexPath& path) {
  return captionValueCell<QVTorrentDetailLeftListCell>(table, path, kCellNibName, this, leftList_.get());
}
