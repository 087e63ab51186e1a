/*
 * Builds a fixed table of filter rows, keeps track of the highlighted one and passes each choice
 * on to the torrent list. The constructor fills four parallel vectors from kRowIDs, so one row
 * index picks the id, the wording and both icons. A tap changes selectedid_, hands it to the list
 * through doFilter and then reloads the table. The order matters because cellForRowAtIndexPath
 * reads selectedid_ to choose colours and icon, so a new highlight appears with that reload.
 */
#include "QVFilterBarController.h"

#include <cstdlib>
#include <mutex>

#include "QVDevice.h"
#include "QVRes.h"
#include "fnd/log.h"
#include "ui/screen.h"
#include "ui/table_view.h"

#include "QVTorrentListController.h"

namespace {

// The rows' filter ids (QVStatusCategory), in row order.
constexpr int kRowIDs[] = {1, 3, 5, 6, 2, 4, 7};
// The highlighted icon of a status icon id.
constexpr int kSelectedImageOffset = 10;
// Ids passed to QVRes::getColor. Blue marks the highlighted row, gray the others, and white is
// used for the text shadow.
constexpr int kColorBackground = 32;
constexpr int kColorGray = 51;
constexpr int kColorBlue = 52;
constexpr int kColorWhite = 53;
constexpr double kBarWidth = 200.0;


// The bar's nibs: a plain table filling the height of the screen, as wide as the list's open slide.
ui::NibObjects makeBarNib(ui::Object* owner, double height) {
  auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, kBarWidth, height), ui::TableViewStyle::Plain);
  table->setAutoresizingMask(ui::AutoresizingFlexibleHeight);
  table->setAccessibilityIdentifier("filterBar");
  return {table};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// QVFilterBarCell

QVFilterBarCell::QVFilterBarCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {}

// Passes straight through: the visible highlight depends on selectedid_, not on the table's own
// selection state.
void QVFilterBarCell::setSelected(bool selected, bool animated) { ui::TableViewCell::setSelected(selected, animated); }

// ---------------------------------------------------------------------------------------------
// QVFilterBarController

void QVFilterBarController::registerNibs() {
  static std::once_flag once;
  // The registry is shared by the whole process, so the factories are registered once however many
  // controllers are created.
  std::call_once(once, [] {
    auto& reg = ui::NibRegistry::shared();
    reg.registerNib(kNibPad, [](ui::Object* owner) { return makeBarNib(owner, 768); });
    reg.registerNib(kNibPhone, [](ui::Object* owner) { return makeBarNib(owner, 568); });
  });
}

QVFilterBarController::QVFilterBarController(std::string nibName) : ui::TableViewController(std::move(nibName)) {
  registerNibs();
  setClearsSelectionOnViewWillAppear(false);
  selectedid_ = 1;
  // The four vectors must grow together, since a row number indexes each of them. Id 3, for
  // example, adds wording 3, image 3 and highlighted image 13.
  for (int id : kRowIDs) {
    filterBarID_.push_back(id);
    filterBarStr_.push_back(QVRes::getWording(id));
    filterBarImage_.push_back(QVRes::getImage(id));
    filterBarImageSel_.push_back(QVRes::getImage(id + kSelectedImageOffset));
  }
}

QVFilterBarController::~QVFilterBarController() = default;

void QVFilterBarController::viewDidLoad() {
  ui::TableView* table = tableView();
  if (QVIsSystem7OrLater()) table->setSeparatorInset(ui::EdgeInsets{0, 0, 0, 0});
  table->setSeparatorColor(QVRes::getColor(kColorBackground));
  ui::TableViewController::viewDidLoad();
  table->setBackgroundColor(QVRes::getColor(kColorBackground));
  // Seven rows of 50 points take 350, which fits both nib heights (568 and 768), so nothing is out
  // of reach without scrolling.
  table->setScrollEnabled(false);
  hideEmptySeparators();
  fnd::log("Filter Bar view is loaded.\n");
}

// A plain table draws separators for blank rows below its last one; a footer of zero size stops
// that.
void QVFilterBarController::hideEmptySeparators() {
  auto footer = std::make_shared<ui::View>(ui::Rect::zero());
  footer->setBackgroundColor(gfx::Color::clear());
  tableView()->setTableFooterView(footer);
}

int QVFilterBarController::numberOfSectionsInTableView(ui::TableView&) { return 1; }

int QVFilterBarController::numberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(filterBarStr_.size()); }

double QVFilterBarController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return kRowHeight; }

std::shared_ptr<ui::TableViewCell> QVFilterBarController::cellForRowAtIndexPath(ui::TableView& table,
                                                                              const ui::IndexPath& path) {
  std::shared_ptr<QVFilterBarCell> cell = std::dynamic_pointer_cast<QVFilterBarCell>(
      table.dequeueReusableCellWithIdentifier("Cell"));
  if (!cell) cell = std::make_shared<QVFilterBarCell>(ui::TableViewCellStyle::Default, "Cell");
  const size_t row = static_cast<size_t>(path.row);
  // A negative row turns into a huge size_t, so this one test catches both ends and returns the
  // cell unfilled.
  if (row >= filterBarStr_.size()) return cell;

  ui::Label* text = cell->textLabel();
  text->setText(filterBarStr_[row]);
  text->setShadowColor(QVRes::getColor(kColorWhite));
  text->setShadowOffset(ui::Size(2, 2));
  cell->setFilterBarID(filterBarID_[row]);

  const bool highlighted = selectedid_ == cell->filterBarID();
  const gfx::Color color = QVRes::getColor(highlighted ? kColorBlue : kColorGray);
  text->setTextColor(color);
  // The same colour is set for the highlighted state, so a touch does not change the text before
  // the reload.
  text->setHighlightedTextColor(color);
  cell->imageView()->setImage(highlighted ? filterBarImageSel_[row] : filterBarImage_[row]);

  cell->contentView()->setBackgroundColor(QVRes::getColor(kColorBackground));
  if (ui::View* bg = cell->backgroundView()) bg->setBackgroundColor(QVRes::getColor(kColorBackground));
  // The selection background matches the bar, which leaves the icon and the text colour as the
  // marks of the active filter.
  auto selectedBackground = std::make_shared<ui::View>();
  selectedBackground->setBackgroundColor(QVRes::getColor(kColorBackground));
  cell->setSelectedBackgroundView(selectedBackground);
  return cell;
}

void QVFilterBarController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
  int tapped = 0;
  // The id comes from the cell if the table has one for this row, otherwise from the row number.
  if (auto* cell = dynamic_cast<QVFilterBarCell*>(table.cellForRowAtIndexPath(path)))
    tapped = cell->filterBarID();
  else if (path.row >= 0 && static_cast<size_t>(path.row) < filterBarID_.size())
    tapped = filterBarID_[static_cast<size_t>(path.row)];
  else
    return;  // not one of the bar's rows

  // With 3 highlighted, a tap on 3 gives 1 and a tap on 5 gives 5. Tapping 1 while it is
  // highlighted keeps 1.
  selectedid_ = tapped == selectedid_ ? 1 : tapped;
  doFilter(selectedid_);
  table.reloadData();
  fnd::logf("QVFilterBarController didSelectRowAtIndexPath = %d", tapped);
}

void QVFilterBarController::doFilter(int filterID) {
  if (torrentListController_) torrentListController_->doFilter(filterID);
}
