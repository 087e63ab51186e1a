/*
 * Runs the torrent list screen: it builds the views in code under nib names, fills a table from
 * the client's list and turns taps, swipes, pulls and handed-over URLs into selections, slides and
 * adds. A repeating timer reloads the table through refreshAll when the client has new data. The
 * table then asks for count, heights and cells in separate calls, and these fetch the list anew,
 * so a row can lie past the end by the time it is filled. The selection is kept by QVTrans, not by
 * the table, and the shaking icon is brought in line with it whenever a cell is filled or the
 * selection notification arrives. Both add paths show a progress display that every outcome must
 * dismiss.
 */
#include "QVTorrentListController.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "OVProgressHUD.h"
#include "QVRes.h"
#include "QVTorrentDetailController.h"
#include "QVTranmission.h"
#include "QVUtility.h"
#include "fnd/clock.h"
#include "fnd/defaults.h"
#include "fnd/format.h"
#include "fnd/log.h"
#include "fnd/notifications.h"
#include "fnd/url.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/pasteboard.h"
#include "ui/progress_view.h"
#include "ui/screen.h"

namespace {

constexpr int kColorBackground = 32;
constexpr int kColorGray = 51;
constexpr int kImageRelease = 30;  // "ios7_add.png"
constexpr int kImagePull = 31;     // "ios7_down.png"

constexpr const char* kCellNibPad = "QVTorrentListCell_iPad";
constexpr const char* kCellNibPhone = "QVTorrentListCell_iPhone";
constexpr const char* kPullBarNibPad = "QVTorrentListPullBar_iPad";
constexpr const char* kPullBarNibPhone = "QVTorrentListPullBar_iPhone";

constexpr const char* kPullText = "Pull to add a new torrent from a copied url.";
constexpr const char* kReleaseText = "Release to add a new torrent from a copied url.";

bool isPhone() { return ui::Device::current().isPhone(); }

// Sizes of the list's view on each idiom (the application delegate adjusts the height).
constexpr double kListWidthPad = 570, kListHeightPad = 768;
constexpr double kListWidthPhone = 320, kListHeightPhone = 568;

// ---------------------------------------------------------------------------------------------
// Nibs

ui::NibObjects makeListNib(ui::Object* owner, double width, double height) {
  auto view = std::make_shared<ui::View>(ui::Rect(0, 0, width, height));
  view->setAutoresizingMask(ui::AutoresizingFlexibleHeight);
  auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, width, height), ui::TableViewStyle::Plain);
  table->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
  table->setAlwaysBounceVertical(true);
  table->setAccessibilityIdentifier("torrentList");
  // An empty footer: no separator lines below the last torrent.
  auto footer = std::make_shared<ui::View>(ui::Rect());
  footer->setBackgroundColor(gfx::Color::clear());
  table->setTableFooterView(footer);
  // The table has to stay the view's first subview: tableView() and the destructor find it by that
  // position, as no outlet is kept for it.
  view->addSubview(table);
  // The table is connected only when the owner is a list controller. Both links point back at the
  // controller, which is why its destructor has to undo them.
  if (auto* c = dynamic_cast<QVTorrentListController*>(owner)) {
    table->setDataSource(c);
    table->setDelegate(c);
    c->setView(view);
  }
  return {view};
}

// Adds a gray label on a clear background to the parent and returns it, so that the caller can
// adjust it further and hand its raw pointer to an outlet.
std::shared_ptr<ui::Label> makeLabel(ui::View* parent, const ui::Rect& frame, const gfx::Font& font,
                                     const char* identifier) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(font);
  l->setTextColor(QVRes::getColor(kColorGray));
  l->setBackgroundColor(gfx::Color::clear());
  l->setAccessibilityIdentifier(identifier);
  parent->addSubview(l);
  return l;
}

// The frames are in the cell's own coordinates and have to fit together by hand. On the tablet the
// speed line ends at 66 + 390 = 456, just before the time left at 460, which ends at 460 + 96 =
// 556 like the name at 66 + 490. On the phone the time left shares the name's line instead: the
// name ends at 44 + 166 = 210 and the time starts at 212.
struct CellLayout {
  double width, height;
  ui::Rect icon, name, bytes, speed, eta, progress;
  double nameFont, infoFont;
};

// The tablet list spans x 50 to 620 at rest, beside the statistics panel.
const CellLayout kCellPad{570, kQVTorrentCellHeightPad,
                          {14, 19, 40, 40},    {66, 6, 490, 22},  {66, 30, 490, 16}, {66, 48, 390, 16},
                          {460, 48, 96, 16},   {66, 70, 490, 2},  17, 13};
// The phone's command bar lies over the list's right 50 points: every line ends at x 264.
const CellLayout kCellPhone{320, kQVTorrentCellHeightPhone,
                            {6, 11, 32, 32},   {44, 3, 166, 17},  {44, 20, 220, 12}, {44, 33, 220, 12},
                            {212, 5, 52, 12},  {44, 49, 220, 2},  14, 9};
// The bytes and speed lines shrink down to this size before they are cut.
constexpr double kInfoFontMinimum = 6.5;

// Builds a cell for one layout and connects its outlets. The outlets sit on the cell itself, so
// the factory needs no owner, and one function serves both idioms.
ui::NibObjects makeCellNib(const CellLayout& L) {
  auto cell = std::make_shared<QVTorrentListCell>(ui::Rect(0, 0, L.width, L.height));
  cell->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  cell->setBackgroundColor(QVRes::getColor(kColorBackground));
  ui::View* content = cell->contentView();
  content->setBackgroundColor(QVRes::getColor(kColorBackground));

  auto icon = std::make_shared<ui::ImageView>(L.icon);
  icon->setContentMode(ui::ContentMode::ScaleAspectFit);
  icon->setAccessibilityIdentifier("imageStatus");
  content->addSubview(icon);
  auto name = makeLabel(content, L.name, gfx::Font::boldSystem(L.nameFont), "labelTorrnetName");
  name->setTextColor(gfx::Color::black());
  auto bytes = makeLabel(content, L.bytes, gfx::Font::system(L.infoFont), "labelBytesInformation");
  auto speed = makeLabel(content, L.speed, gfx::Font::system(L.infoFont), "labelSpeedInformation");
  for (auto* line : {bytes.get(), speed.get()}) {
    line->setAdjustsFontSizeToFitWidth(true);
    // The minimum may not exceed the font's own size. Both present layouts, with 13 and 9 points,
    // get 6.5; a layout with a 6 point font would get 6.
    line->setMinimumFontSize(std::min(kInfoFontMinimum, L.infoFont));
  }
  auto eta = makeLabel(content, L.eta, gfx::Font::system(L.infoFont), "labelETA");
  eta->setTextAlignment(gfx::TextAlignment::Right);
  auto progress = std::make_shared<ui::ProgressView>(L.progress);
  progress->setAccessibilityIdentifier("processDownload");
  content->addSubview(progress);

  // The outlets are raw pointers. They outlast the local shared pointers here because the content
  // view holds the subviews.
  cell->setImageStatus(icon.get());
  cell->setLabelTorrnetName(name.get());
  cell->setLabelBytesInformation(bytes.get());
  cell->setLabelSpeedInformation(speed.get());
  cell->setLabelETA(eta.get());
  cell->setProcessDownload(progress.get());
  return {cell};
}

// Builds the bar in its "pull" state, with the same image and text that scrollViewDidScroll puts
// back when a pull is too short. The caller places it above the rows.
ui::NibObjects makePullBarNib(ui::Object* owner, double width, double height, const ui::Rect& imageFrame,
                              const ui::Rect& messageFrame, double fontSize) {
  auto bar = std::make_shared<QVTorrentListPullbar>(ui::Rect(0, 0, width, height));
  bar->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
  bar->setBackgroundColor(QVRes::getColor(kColorBackground));
  bar->setAccessibilityIdentifier("pullBar");
  auto image = std::make_shared<ui::ImageView>(imageFrame);
  image->setContentMode(ui::ContentMode::ScaleAspectFit);
  image->setImage(QVRes::getImage(kImagePull));
  bar->addSubview(image);
  auto message = makeLabel(bar.get(), messageFrame, gfx::Font::system(fontSize), "pullBarMessage");
  message->setNumberOfLines(2);
  message->setText(kPullText);
  bar->setImage(image.get());
  bar->setMessage(message.get());
  return {bar};
}

// ---------------------------------------------------------------------------------------------
// Number conversions of the cell's arithmetic: C++ leaves out-of-range conversions undefined,
// so they saturate here (NaN gives 0).

float toFloat(double d) {
  // NaN stays NaN here, and a value such as 1e39, too large for a float, becomes infinity. Code
  // that uses the result must expect both: the integer conversions below and the height
  // calculation each test for NaN themselves.
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

int64_t saturateInt64(float f) {
  if (std::isnan(f)) return 0;
  // The bound is 2^63, which a float holds exactly and which is the first value too large for the
  // integer. The next smaller float already fits, so the test must be >= and not >.
  if (f >= 9.2233720368547758e18f) return std::numeric_limits<int64_t>::max();
  if (f <= -9.2233720368547758e18f) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(f);
}

int32_t saturateInt32(float f) {
  if (std::isnan(f)) return 0;
  // As a float this literal rounds up to 2147483648, the first value out of range. The largest
  // float below it is 2147483520, which converts without loss.
  if (f >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (f <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(f);
}

// What a row's summary says about its status, read once for the cell's filling and for the
// row's height: the rate and size the estimated time needs, the fraction done and the status on
// the current scale (an unknown old status is logged here, as the conversion does).
struct RowStatus {
  int64_t rateDownload;
  int64_t totalSize;
  float percentDone;
  int32_t status;
};

RowStatus readRowStatus(const QVTorrentSummary& s) {
  RowStatus r;
  r.rateDownload = s.rateDownload;
  r.totalSize = s.totalSize;
  r.percentDone = toFloat(s.percentDone);
  r.status = QVUtility::changeTransStatus(s.status, QVTrans::getRPCVersion());
  return r;
}

// The estimated time text (its formatter logs the text it made).
std::string etaText(const RowStatus& r) {
  // Written as a negated "less than" so that a NaN fraction also ends here with an empty text: any
  // comparison with NaN is false.
  if (!(r.percentDone < 1.0f && r.status == QVTorrentStatusDownloading)) return "";
  // Without a positive rate there is no time to compute, and the division below would be by zero.
  if (r.rateDownload <= 0) return "ETA>1d";
  // Bytes left divided by the rate gives seconds: 1,000,000,000 bytes at 0.75 done leave
  // 250,000,000, and at 500,000 per second that makes 500. A quotient too large for 32 bits is
  // capped by saturateInt32.
  const float left = static_cast<float>(r.totalSize) * (1.0f - r.percentDone) / static_cast<float>(r.rateDownload);
  return fnd::format("ETA:%@", QVUtility::changeETAFormat(saturateInt32(left)));
}

// Fills a cell from one torrent summary (none: a row past the end of a list that shrank since the
// table counted its rows; its contents are hidden and it names no torrent).
void fillCell(QVTorrentListCell& cell, const QVTorrentSummary* s, int row, int32_t filterID) {
  if (!s) {
    // A reused cell still carries the id and hash of the torrent it showed before. They must go,
    // or a tap on this empty row would select that torrent; with a null id didSelectRowAtIndexPath
    // stops early.
    cell.setTorrentidx(nullptr);
    cell.setTorrentHash(std::nullopt);
    cell.setStatusID(0);
    cell.hideCell(true);
    cell.setCellIndex(row);
    cell.setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    return;
  }
  const RowStatus r = readRowStatus(*s);
  const int64_t d = r.rateDownload;
  const int64_t t = r.totalSize;
  const float p = r.percentDone;

  if (auto* l = cell.labelTorrnetName()) l->setText(s->name);
  if (auto* l = cell.labelBytesInformation()) {
    const float pct = p * 100.0f;
    // The summary's fraction gives the downloaded amount: 4,000,000,000 bytes at 0.25 show
    // 1,000,000,000. A float carries about seven digits, so for large torrents the amount is
    // approximate, and the saturating conversion covers fractions that are infinite or not a
    // number.
    const int64_t downloaded = saturateInt64(static_cast<float>(t) * p);
    l->setText(fnd::format("(%2.f%%)   Downloaded:%@/%@   Uploaded:%@ ", static_cast<double>(pct),
                           QVUtility::changeSizeFormat(downloaded), QVUtility::changeSizeFormat(t),
                           QVUtility::changeSizeFormat(s->uploadedEver)));
  }
  if (auto* l = cell.labelSpeedInformation()) {
    l->setText(fnd::format("peers:%d   seeds:%d     Download:%@/sec, Upload:%@/sec", s->peersSendingToUs,
                           s->seeders, QVUtility::changeSizeFormat(d), QVUtility::changeSizeFormat(s->rateUpload)));
  }
  cell.setTorrentidx(s->id);
  cell.setTorrentHash(s->hashString);
  const gfx::Color background = QVRes::getColor(kColorBackground);
  if (auto* v = cell.contentView()) v->setBackgroundColor(background);
  if (auto* v = cell.backgroundView()) v->setBackgroundColor(background);
  // Must come before setTorrentStatus below, which reads this bar to tell category 4 from 2 when
  // the status is 0. In the other order a reused cell would be judged by the progress of its
  // former torrent.
  if (auto* pv = cell.processDownload()) pv->setProgress(p);

  const int32_t st = r.status;
  cell.setTorrentStatus(st);
  // Needs the category that setTorrentStatus has just stored. Filter 1 lets every torrent through;
  // with filter 3 a cell of category 3 shows its parts and one of category 5 hides them.
  cell.hideCell(filterID != 1 && filterID != cell.statusID());
  fnd::logf("status = %d\n", st);

  if (auto* l = cell.labelETA()) l->setText(etaText(r));
  cell.setCellIndex(row);
  cell.setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

// Gives null when the nib yields nothing or its first object is not a torrent cell. The table
// callback passes that null on instead of filling it.
std::shared_ptr<QVTorrentListCell> loadCell(ui::Object* owner) {
  auto objects = ui::NibRegistry::shared().loadNib(isPhone() ? kCellNibPhone : kCellNibPad, owner);
  if (objects.empty()) return nullptr;
  return std::dynamic_pointer_cast<QVTorrentListCell>(objects.front());
}

// The summary of a row in a list copy, none past its end.
const QVTorrentSummary* summaryAt(const QVTorrentList& list, int row) {
  // The result points into the list, so the caller has to keep its copy of the list for as long as
  // it uses the summary. A negative row counts as past the end, and so does any row while there is
  // no list.
  if (!list || row < 0 || static_cast<size_t>(row) >= list->size()) return nullptr;
  return &(*list)[static_cast<size_t>(row)];
}

// An add of a torrent the daemon already holds is answered with "torrent-duplicate" in place of
// "torrent-added": nothing was added. The result that says so, with the torrent's name.
std::optional<std::string> duplicateText(const std::optional<QVAddResult>& r) {
  const fnd::json::Object* args = r ? fnd::json::memberObject(*r, "arguments") : nullptr;
  const fnd::json::Object* held = args ? fnd::json::memberObject(*args, "torrent-duplicate") : nullptr;
  // Nothing comes back when there is no result, no "arguments" object or no duplicate entry, and
  // the callers then go on to judge "result".
  if (!held) return std::nullopt;
  fnd::log("The daemon already holds the torrent; nothing was added\n");
  const std::optional<std::string> name = fnd::json::getString(*held, "name");
  return name ? fnd::format("Already added!\n%@", *name) : std::string("Already added!");
}

// Formats one member of an add's result for the error text. The pointer may be null, for an add
// that produced no result at all.
std::string describeAddValue(const QVAddResult* r, const char* key) {
  if (!r) return fnd::format("%@", fnd::null);
  const fnd::json::Value* v = fnd::json::member(*r, key);
  return fnd::format("%@", v);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Set-up

void QVTorrentListController::registerNibs() {
  auto& reg = ui::NibRegistry::shared();
  // The registry is shared, and each new controller calls this again. The test leaves a name that
  // is already registered as it is.
  auto add = [&reg](const char* name, ui::NibFactory f) {
    if (!reg.hasNib(name)) reg.registerNib(name, std::move(f));
  };
  add(kNibNamePad, [](ui::Object* owner) { return makeListNib(owner, kListWidthPad, kListHeightPad); });
  add(kNibNamePhone, [](ui::Object* owner) { return makeListNib(owner, kListWidthPhone, kListHeightPhone); });
  add(kCellNibPad, [](ui::Object*) { return makeCellNib(kCellPad); });
  add(kCellNibPhone, [](ui::Object*) { return makeCellNib(kCellPhone); });
  add(kPullBarNibPad, [](ui::Object* owner) {
    // The message ends at 142 + 414 = 556, the same x at which the tablet cell's lines end.
    return makePullBarNib(owner, kListWidthPad, 60, ui::Rect(96, 12, 36, 36), ui::Rect(142, 10, 414, 40), 15);
  });
  // On the phone the text ends left of the command bar.
  add(kPullBarNibPhone, [](ui::Object* owner) {
    return makePullBarNib(owner, kListWidthPhone, 50, ui::Rect(10, 11, 28, 28), ui::Rect(46, 5, 214, 40), 12);
  });
}

QVTorrentListController::QVTorrentListController(std::string nibName) : ui::ViewController(std::move(nibName)) {
  registerNibs();
}

QVTorrentListController::~QVTorrentListController() {
  // The observer, the timers, the gesture handlers and the alert all hold a plain pointer to this
  // controller, so each has to be cut off here before the object goes. The view is reached through
  // viewIfLoaded so that destruction does not load it.
  fnd::NotificationCenter::defaultCenter().removeObserver(this);
  if (pollTimer_) pollTimer_->invalidate();
  if (startupTimer_) startupTimer_->invalidate();
  if (auto a = alert_.lock()) a->setDelegate(nullptr);
  if (auto* v = viewIfLoaded()) {
    // The view may outlive this controller inside its superview: nothing in it may call back.
    for (auto& g : v->gestureRecognizers()) g->removeAllTargets();
    if (!v->subviews().empty())
      if (auto* t = dynamic_cast<ui::TableView*>(v->subviews().front().get())) {
        // The links are cleared only if they still lead here; a data source or delegate that
        // someone else has set since stays.
        if (t->dataSource() == this) t->setDataSource(nullptr);
        if (t->delegate() == this) t->setDelegate(nullptr);
      }
  }
}

// Goes through view(), which loads the view if need be. Code that must not cause a load asks
// viewIfLoaded first, as syncVisibleShakes does.
ui::TableView* QVTorrentListController::tableView() {
  auto v = view();
  if (!v || v->subviews().empty()) return nullptr;
  return dynamic_cast<ui::TableView*>(v->subviews().front().get());
}

double QVTorrentListController::restPosition() { return isPhone() ? kQVListRestPhone : kQVListRestPad; }

void QVTorrentListController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  // A selection changed elsewhere (the command bar's refresh, a removal) takes the shake along.
  fnd::NotificationCenter::defaultCenter().addObserver(this, kQVTorrentSelectionDidChangeNotification,
                                                       [this](const fnd::Notification&) { syncVisibleShakes(); });
  doInit();
  addGesture();
  addTorrentListPullBar();
  // Repeats until the destructor invalidates it. The ticks are cheap when nothing has changed, as
  // updateTorrentList reloads only for new data.
  pollTimer_ = fnd::Timer::schedule(kQVListPollInterval, true, [this](fnd::Timer&) { updateTorrentList(); });
  if (isPhone())
    startupTimer_ =
        fnd::Timer::schedule(kQVListStartupSlideDelay, false, [this](fnd::Timer&) { showFilterAtStartup(); });
  fnd::log("Torrent List view is loaded.\n");
}

void QVTorrentListController::doInit() {
  if (auto* t = tableView()) t->setBackgroundColor(QVRes::getColor(kColorBackground));
  // The client reads the flag when it connects.
  auto& defaults = fnd::Defaults::standard();
  defaults.setString("ServerChanged", "NO");
  defaults.synchronize();
  // Filter 1 is also the filter bar's highlighted row at creation. The two have to start alike, or
  // the bar would mark a filter that the list does not apply.
  filterID_ = 1;
}

// Uses one recognizer per direction with the same handler, which tells them apart by their
// direction. The casts hold because each closure is called with the recognizer it was given to.
void QVTorrentListController::addGesture() {
  auto v = view();
  auto right = std::make_shared<ui::SwipeGestureRecognizer>(
      [this](ui::GestureRecognizer& g) { handleSwipeFrom(static_cast<ui::SwipeGestureRecognizer&>(g)); },
      ui::SwipeDirectionRight);
  auto left = std::make_shared<ui::SwipeGestureRecognizer>(
      [this](ui::GestureRecognizer& g) { handleSwipeFrom(static_cast<ui::SwipeGestureRecognizer&>(g)); },
      ui::SwipeDirectionLeft);
  v->addGestureRecognizer(left);
  v->addGestureRecognizer(right);
}

void QVTorrentListController::addTorrentListPullBar() {
  auto objects = ui::NibRegistry::shared().loadNib(isPhone() ? kPullBarNibPhone : kPullBarNibPad, this);
  toolbar_ = objects.empty() ? nullptr : std::dynamic_pointer_cast<QVTorrentListPullbar>(objects.front());
  // Set before the early return, so a pull is still measured against the right threshold when the
  // bar could not be loaded. The code that changes the bar checks for null.
  pullThreshold_ = isPhone() ? kQVPullThresholdPhone : kQVPullThresholdPad;
  if (!toolbar_) return;
  ui::Rect f = toolbar_->frame();
  // Puts the bar directly above the first row: the tablet's bar of height 60 goes to y -60. As a
  // subview of the table it scrolls along and comes into sight when the list is pulled down.
  toolbar_->setFrame(ui::Rect(0, -f.height(), f.width(), f.height()));
  if (auto* t = tableView()) t->addSubview(toolbar_);
}

// ---------------------------------------------------------------------------------------------
// Table

int QVTorrentListController::numberOfSectionsInTableView(ui::TableView&) { return 1; }

int QVTorrentListController::numberOfRowsInSection(ui::TableView&, int) {
  // While the client is not connected the table is empty, whatever list the client may still hold.
  if (!QVTrans::isConnected()) return 0;
  QVTorrentList list = QVTrans::getTorrentList();
  const long count = list ? static_cast<long>(list->size()) : 0;
  fnd::logf("count = %ld\n", count);
  // The table counts in int, so a larger count is capped rather than wrapped to a negative number.
  return count > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(count);
}

std::shared_ptr<ui::TableViewCell> QVTorrentListController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                 const ui::IndexPath& path) {
  // Takes a used cell if there is one and loads a new one otherwise. Either way fillCell has to
  // overwrite what the former row left behind.
  auto cell = std::dynamic_pointer_cast<QVTorrentListCell>(table.dequeueReusableCellWithIdentifier(kQVTorrentCellReuseID));
  if (!cell) cell = loadCell(this);
  if (!cell) return nullptr;
  QVTorrentList list = QVTrans::getTorrentList();
  fillCell(*cell, summaryAt(list, path.row), path.row, filterID_);
  // Cells are reused for other rows: the shake goes with the selected torrent, not the cell.
  syncShake(*cell);
  return cell;
}

double QVTorrentListController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) {
  fnd::logf("heightForRowAtIndexPath:%ld\n", static_cast<long>(path.row));
  // The height follows from the row's summary and the filter alone: the category that a newly
  // loaded cell would take for it (so the answer never depends on which cell a reuse hands out),
  // hidden outside the filter. No cell is filled; the log lines are those of a filling.
  QVTorrentList list = QVTrans::getTorrentList();
  const QVTorrentSummary* s = summaryAt(list, path.row);
  // A row past the end of the list takes no space, matching the hidden cell that fillCell makes of
  // it.
  if (!s) return 0;
  const RowStatus r = readRowStatus(*s);
  // The progress bar's value: the fraction clamped to 0 to 1 (not a number gives 0).
  const float progress = std::isnan(r.percentDone) ? 0.0f : std::clamp(r.percentDone, 0.0f, 1.0f);
  const int32_t category = QVTorrentListCell::statusCategory(r.status, progress, 0);
  fnd::logf("status = %d\n", r.status);
  (void)etaText(r);  // its formatter logs the text, as a filling does
  // A row outside the filter stays in the table with height 0, so row numbers go on matching
  // positions in the client's list. Status 4 maps to category 3: under filter 1 or 3 the row gets
  // its full height, under filter 5 it gets 0.
  if (filterID_ != 1 && filterID_ != category) return 0;
  return isPhone() ? kQVTorrentCellHeightPhone : kQVTorrentCellHeightPad;
}

QVTorrentListCell* QVTorrentListController::visibleCell(const ui::IndexPath& path) {
  auto* t = tableView();
  return t ? dynamic_cast<QVTorrentListCell*>(t->cellForRowAtIndexPath(path)) : nullptr;
}

namespace {

constexpr const char* kShakeKey = "shakeAnimation";

// The status icon's shake: a rotation of +-0.1 radian about the current transform, for ever.
void startShake(ui::ImageView& icon) {
  const gfx::Transform3D current = icon.layer().transform();
  auto shake = ui::BasicAnimation::make("transform");
  // Both ends are taken from the transform the icon has now, so an icon that is already
  // transformed shakes about that state. One swing covers 0.2 radian in 0.13 seconds and, with the
  // reversal, a full cycle takes 0.26.
  shake->fromValue = current.rotated(-0.1, 0, 0, 1);
  shake->toValue = current.rotated(0.1, 0, 0, 1);
  shake->duration = 0.13;
  shake->autoreverses = true;
  shake->repeatCount = ui::kRepeatForever;
  shake->removedOnCompletion = false;
  // The key is what lets syncShake see that the icon is shaking already, and lets it stop this
  // animation without touching others.
  icon.layer().addAnimation(shake, kShakeKey);
}

}  // namespace

// Brings one icon in line with the client's selection, in both directions. The torrent is compared
// by id and hash, not by row, since rows move when the list changes.
void QVTorrentListController::syncShake(QVTorrentListCell& cell) {
  ui::ImageView* icon = cell.imageStatus();
  if (!icon) return;
  const std::optional<QVTorrentChoice> selected = QVTrans::getSelectedTorrent();
  const bool isSelected = selected && selected->isTorrent(cell.torrentID(), cell.torrentHash());
  if (!isSelected) {
    icon->layer().removeAnimation(kShakeKey);
  } else if (!icon->layer().animationForKey(kShakeKey)) {
    startShake(*icon);
  }
}

void QVTorrentListController::syncVisibleShakes() {
  auto* t = viewIfLoaded() ? tableView() : nullptr;
  if (!t) return;
  for (ui::TableViewCell* c : t->visibleCells())
    if (auto* cell = dynamic_cast<QVTorrentListCell*>(c)) syncShake(*cell);
}

void QVTorrentListController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
  fnd::logf("didSelectRowAtIndexPath:%ld\n", static_cast<long>(path.row));
  auto* cell = dynamic_cast<QVTorrentListCell*>(table.cellForRowAtIndexPath(path));
  if (!cell) return;
  const std::optional<int64_t> id = cell->torrentID();
  // Covers the hidden rows past the list's end and summaries whose id is missing or not a number.
  // Selecting needs a number.
  if (!id) {
    fnd::log("The row names no torrent\n");
    return;
  }
  ui::ImageView* icon = cell->imageStatus();
  const std::optional<QVTorrentChoice> selected = QVTrans::getSelectedTorrent();
  // A tap on the torrent already selected takes the selection back. The value -1 stands for
  // "none", and refreshAll treats it like a missing selection.
  if (selected && selected->isTorrent(id, cell->torrentHash())) {
    QVTrans::selectTorrent(-1);
    if (icon) icon->layer().removeAllAnimations();
    return;
  }
  // The selection has to be made first: getTorrentInfo takes no id and depends on what is
  // selected.
  QVTrans::selectTorrent(*id, cell->torrentHash());
  // The panel shows nothing of the torrent selected before while this one's detail loads.
  if (torrentInfoViewController_) torrentInfoViewController_->clearDetailInfo();
  std::shared_ptr<QVTorrentInfo> info = QVTrans::getTorrentInfo();
  if (torrentInfoViewController_) torrentInfoViewController_->setDetailInfo(info);
  if (icon) startShake(*icon);
}

// Stops the shake of the row the table has deselected. The client's selection is not changed here;
// that happens in didSelectRowAtIndexPath.
void QVTorrentListController::didDeselectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
  if (auto* cell = dynamic_cast<QVTorrentListCell*>(table.cellForRowAtIndexPath(path)))
    if (auto* icon = cell->imageStatus()) icon->layer().removeAnimation(kShakeKey);
  fnd::logf("didDeselectRowAtIndexPath:%ld\n", static_cast<long>(path.row));
}

// ---------------------------------------------------------------------------------------------
// Filter, reload, poll

void QVTorrentListController::doFilter(int32_t filterID) {
  // Set before the reload, because the heights and cells read it while the table rebuilds.
  filterID_ = filterID;
  refreshAll();
}

// The common reload for a new filter, for new data and after a file add. With no torrent selected
// it also sends the detail panel back to its position, and it posts its notification last, so that
// observers find the table already reloaded.
void QVTorrentListController::refreshAll() {
  if (auto* t = tableView()) t->reloadData();
  const std::optional<int64_t> selected = QVTrans::getTorrentSelection();
  if (!selected || *selected == -1)
    if (torrentInfoViewController_) torrentInfoViewController_->resetPosition();
  fnd::NotificationCenter::defaultCenter().post(kQVTorrentListDidReloadNotification);
  fnd::log("refreshAll finished");
}

void QVTorrentListController::updateTorrentList() {
  // A missing setting differs from "3" as well, so polling also waits while nothing is stored.
  if (fnd::Defaults::standard().stringForKey("FirstRun") != std::optional<std::string>("3")) return;
  if (!QVTrans::isConnected()) return;
  // A tick that meets a running update does nothing; the repeating timer asks again at the next
  // one.
  if (QVTrans::isUpdating()) return;
  if (QVTrans::isNewData()) refreshAll();
  fnd::log("Detailview torrent update finished");
}

// ---------------------------------------------------------------------------------------------
// Slides

void QVTorrentListController::slideTo(double translation) {
  // The translation is absolute, measured from the view's frame and not from where it is now.
  // Repeating a slide therefore does not push the view further.
  auto v = view();
  ui::View::animate(kQVListSlideDuration, 0, ui::AnimationOptionCurveEaseInOut,
                    [&] { v->setTransform(gfx::AffineTransform::translation(translation, 0)); });
}

void QVTorrentListController::handleSwipeFrom(ui::SwipeGestureRecognizer& recognizer) {
  const unsigned direction = recognizer.direction();
  // The direction is tested as a bit mask. Opening the list adds the tap recognizer that closes it
  // again, and closing removes it, so that taps at rest go to the rows alone.
  if (direction & ui::SwipeDirectionRight) {
    fnd::log("right");
    slideTo(kQVListOpen);
    addTapGesture();
  }
  if (direction & ui::SwipeDirectionLeft) {
    fnd::log("left");
    slideTo(restPosition());
    removeTapGesture();
  }
}

void QVTorrentListController::handleSingleTap(ui::TapGestureRecognizer&) {
  fnd::log("single tap\n");
  slideTo(restPosition());
  removeTapGesture();
}

void QVTorrentListController::addTapGesture() {
  // A second swipe to the right must not add another recognizer: only the last one would be
  // remembered, and the first could no longer be removed.
  if (taprecognizer_) return;
  auto tap = std::make_shared<ui::TapGestureRecognizer>(
      [this](ui::GestureRecognizer& g) { handleSingleTap(static_cast<ui::TapGestureRecognizer&>(g)); });
  tap->numberOfTapsRequired = 1;
  taprecognizer_ = tap;
  view()->addGestureRecognizer(tap);
}

void QVTorrentListController::removeTapGesture() {
  fnd::log("Remove a gesture\n");
  if (taprecognizer_) {
    // Detach it from the view before dropping the reference, which is the only handle by which it
    // can be found again.
    if (auto* v = viewIfLoaded()) v->removeGestureRecognizer(taprecognizer_.get());
    taprecognizer_.reset();
  } else {
    fnd::log("Removing a null gesture\n");
  }
}

void QVTorrentListController::showFilterAtStartup() {
  fnd::log("showFilterAtStartup");
  // Translation 0 puts the view where its frame says. A swipe to the left then brings it to its
  // rest position.
  slideTo(0);
}

bool QVTorrentListController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
  if (isPhone()) return o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown;
  return ui::isLandscape(o);
}

// ---------------------------------------------------------------------------------------------
// Pull to add

void QVTorrentListController::scrollViewWillBeginDragging(ui::ScrollView&) {
  isDragging_ = true;
  fnd::log("Start dragging\n");
}

void QVTorrentListController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  // Scrolling without a finger, such as the bounce after release, must not change the bar.
  if (!isDragging_) return;
  const double y = scrollView.contentOffset().y;
  if (y >= 0) return;
  ui::ImageView* image = toolbar_ ? toolbar_->image() : nullptr;
  ui::Label* message = toolbar_ ? toolbar_->message() : nullptr;
  // The offset is negative while the list is pulled down past its top, so "further" means smaller.
  // With a threshold of -60, say, an offset of -70 offers the release and -30 still asks to pull.
  if (y < pullThreshold_) {
    fnd::log("release to add\n");
    if (image) image->setImage(QVRes::getImage(kImageRelease));
    if (message) message->setText(kReleaseText);
  } else {
    if (image) image->setImage(QVRes::getImage(kImagePull));
    if (message) message->setText(kPullText);
    fnd::log("pull to add\n");
  }
}

void QVTorrentListController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool) {
  // Cleared before any of the returns below, so a short pull or an empty pasteboard also ends the
  // drag.
  isDragging_ = false;
  if (scrollView.contentOffset().y > pullThreshold_) return;
  fnd::log("End dragging\n");
  std::optional<std::string> text = ui::Pasteboard::general().string();
  if (!text) return;
  // The log gets a redacted form, since a copied link may carry private parts; the alert shows the
  // user the text itself.
  fnd::logf("%@\n", fnd::logValue(fnd::url::redactForLog(*text)));
  if (auto shown = alert_.lock(); shown && shown->isVisible()) return;  // one offer at a time
  auto alert = ui::AlertView::make("Add torrent", fnd::format("%@\n%@", "Do you want to add a torrent?", *text), this,
                                   "Cancel", {"OK"});
  // Kept as a weak reference: it serves to see whether an offer is still on screen and to detach
  // this controller as the alert's delegate on destruction.
  alert_ = alert;
  alert->show();
}

void QVTorrentListController::didDismissWithButtonIndex(ui::AlertView&, int buttonIndex) {
  // The cancel title comes first, so Cancel is 0 and OK is 1.
  if (buttonIndex == 0) {
    fnd::log("cancel");
    return;
  }
  fnd::log("ok");
  const std::string text = fnd::format("%@", ui::Pasteboard::general().string());
  addRemoteTorrent(escapeURLText(text));
}

std::string QVTorrentListController::escapeURLText(const std::string& text) {
  // A copied link is usually escaped already: its escapes stay, so "%20" does not become "%2520".
  return fnd::url::escapeLink(text);
}

// ---------------------------------------------------------------------------------------------
// Adding

std::string QVTorrentListController::notConnectedText(const std::string& reason) {
  // A reason of "timed out" gives "Not connected to the daemon: timed out"; an empty one leaves
  // out the colon.
  return reason.empty() ? std::string("Not connected to the daemon") : "Not connected to the daemon: " + reason;
}

// Every way out of this method has to dismiss the progress display opened here, with an error or a
// success, or it would stay on screen.
void QVTorrentListController::addRemoteTorrent(const ui::OptionalURL& url, const std::optional<std::string>& notConnected) {
  fnd::logf("Add a torrent(url) to server: %@\n",
            url ? std::optional<std::string>(fnd::logValue(fnd::url::redactForLog(*url))) : url);
  OVProgressHUD::showWithStatus("Adding torrent by url...");
  // The argument's presence decides, not its text: an empty reason still means that nothing is
  // sent.
  if (notConnected) {
    OVProgressHUD::dismissWithError(fnd::format("ERROR\n%@\nerror code:%@", notConnectedText(*notConnected), fnd::null),
                                    2.0);
    fnd::log("failed to add torrent\n");
    return;
  }
  std::optional<QVAddResult> r = QVTrans::addTorrentURL(url.value_or(std::string()));
  // Asked before "result" is looked at, so that a torrent the daemon already held is not reported
  // as added.
  if (const std::optional<std::string> held = duplicateText(r)) {
    OVProgressHUD::dismissWithError(*held, 2.0);
    return;
  }
  const fnd::json::Value* result = r ? fnd::json::member(*r, "result") : nullptr;
  if (result && result->is_string() && result->as_string() == "success") {
    if (auto* t = tableView()) {
      const int rows = t->numberOfRowsInSection(0);
      // Rows count from 0, so with 5 rows row 4 is selected and scrolled to the bottom. An empty
      // table has no row to select.
      if (rows >= 1)
        t->selectRowAtIndexPath(ui::IndexPath(0, rows - 1), true, ui::TableViewScrollPosition::Bottom);
    }
    fnd::log("success\n");
    OVProgressHUD::dismissWithSuccess("Success!");
    return;
  }
  // Null stands for an add without any result, which the error text then shows as null for both
  // values.
  const QVAddResult* rp = r ? &*r : nullptr;
  OVProgressHUD::dismissWithError(
      fnd::format("ERROR\n%@\nerror code:%@", describeAddValue(rp, "result"), describeAddValue(rp, "statuscode")), 2.0);
  fnd::log("failed to add torrent\n");
}

// Takes the same course as the add by URL, with one difference: it waits and reloads the list
// before it looks at the outcome, so the reload happens after a failed add too.
void QVTorrentListController::addLocalTorrent(const ui::OptionalURL& url, const std::optional<std::string>& notConnected) {
  fnd::log("Add a torrent(file) to server");
  OVProgressHUD::showWithStatus("Adding torrent...");
  if (notConnected) {
    OVProgressHUD::dismissWithError(fnd::format("ERROR\n%@\nerror code:%@", notConnectedText(*notConnected), fnd::null),
                                    2.0);
    fnd::log("failed to add torrent\n");
    return;
  }
  // A missing URL is passed on as an empty string, and the outcome is judged like that of any
  // other add.
  std::optional<QVAddResult> r = QVTrans::addTorrentFile(url.value_or(std::string()));
  // The daemon needs a moment before the new torrent shows in its list; the screen takes no
  // input meanwhile.
  fnd::clock()->sleepFor(kQVAddFileWait);
  refreshAll();
  if (const std::optional<std::string> held = duplicateText(r)) {
    OVProgressHUD::dismissWithError(*held, 2.0);
    return;
  }
  const fnd::json::Value* result = r ? fnd::json::member(*r, "result") : nullptr;
  if (result && result->is_string() && result->as_string() == "success") {
    OVProgressHUD::dismissWithSuccess("Torrent is added!");
    return;
  }
  // A failed add is reported as a failure, with the daemon's (or the client's) reason.
  const std::string why = r ? describeAddValue(&*r, "result") : notConnectedText("");
  OVProgressHUD::dismissWithError(
      fnd::format("ERROR\n%@\nerror code:%@", why, r ? describeAddValue(&*r, "statuscode") : std::string("(null)")), 2.0);
  fnd::log("failed to add torrent\n");
}
