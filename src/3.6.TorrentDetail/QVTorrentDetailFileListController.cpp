/*
 * Feeds a one-section table from the files array of a torrent's detail. setDetailInfo swaps the
 * array and reloads, after which the table asks for the row count and for cells, and each cell is
 * filled from the file at its row through the two text helpers. The cell nib is a builder function
 * that has to be registered under its name before the first cell is loaded, which the constructor
 * sees to. The switch button at the end shares nothing with the list.
 */
#include "QVTorrentDetailFileListController.h"

#include "QVUtility.h"
#include "fnd/log.h"
#include "ui/nib.h"

namespace {

// Set on each new cell and asked for again at dequeue; the two must match or no row is ever
// reused.
constexpr const char* kCellReuseID = "Cell";

// The file row: the percentage and the size at the left, the name beside them taking the rest
// of the width (so the numbers show already while the panel is half open).
ui::NibObjects makeFileListCell(ui::Object* /*owner*/) {
  // On the 590 point design width the percentage ends at 64, the size runs from 66 to 134 and the
  // name from 144 to 584. Only the name has a flexible width, so the two number columns stay in
  // place when the row is wider or narrower.
  auto cell = std::make_shared<QVTorrentDetailFileListCell>(ui::Rect(0, 0, 590, 22));
  cell->setReuseIdentifier(kCellReuseID);
  auto* content = cell->contentView();
  auto process = std::make_shared<ui::Label>(ui::Rect(6, 0, 58, 22));
  process->setFont(ui::Font::system(12));
  process->setTextAlignment(ui::TextAlignment::Right);
  process->setAccessibilityIdentifier("process");
  auto length = std::make_shared<ui::Label>(ui::Rect(66, 0, 68, 22));
  length->setFont(ui::Font::system(12));
  length->setTextAlignment(ui::TextAlignment::Right);
  length->setTextColor(gfx::Color::darkGray());
  length->setAccessibilityIdentifier("length");
  auto filename = std::make_shared<ui::Label>(ui::Rect(144, 0, 440, 22));
  filename->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
  filename->setFont(ui::Font::system(12));
  filename->setLineBreakMode(ui::LineBreakMode::TruncateMiddle);
  filename->setAccessibilityIdentifier("filename");
  content->addSubview(filename);
  content->addSubview(process);
  content->addSubview(length);
  cell->setFilename(filename.get());
  cell->setProcess(process.get());
  cell->setLength(length.get());
  return {cell};
}

}  // namespace

void registerQVTorrentDetailFileCellNib() {
  // Every new controller calls this, so a name that is already registered is left alone.
  if (!ui::NibRegistry::shared().hasNib(QVTorrentDetailFileListController::kCellNibName))
    ui::NibRegistry::shared().registerNib(QVTorrentDetailFileListController::kCellNibName, makeFileListCell);
}

QVTorrentDetailFileListController::QVTorrentDetailFileListController() : ui::TableViewController(ui::TableViewStyle::Plain) {
  registerQVTorrentDetailFileCellNib();
}

void QVTorrentDetailFileListController::viewDidLoad() {
  ui::TableViewController::viewDidLoad();
  // The lines below the last file follow the rows' pitch.
  if (auto* table = tableView()) table->setRowHeight(kRowHeight);
}

void QVTorrentDetailFileListController::setDetailInfo(const std::shared_ptr<QVTorrentInfo>& info) {
  fnd::log("setFileList");
  // The detail's own array, kept alive with its detail (no copy).
  fileList_ = info ? std::shared_ptr<const QVFileList>(info, &info->files()) : nullptr;
  // The row count and the cells are read from fileList_, so the swap has to come before the
  // reload.
  if (auto* table = tableView()) table->reloadData();
}

std::string QVTorrentDetailFileListController::processText(const QVTorrentFile& file) {
  // Without a length the share is unknown: no text, never "complete".
  if (!file.length()) return std::string();
  int64_t length = *file.length();
  // A missing count is taken as nothing fetched, so a file of known, non-zero length shows 0.00%.
  int64_t done = file.bytesCompleted().value_or(0);
  // A file of no bytes has nothing left to fetch.
  if (length == 0) return "100.00%";
  // Multiplying as double avoids integer overflow on large files and keeps the fraction: 1 of 3
  // bytes gives 33.33%.
  return fnd::format("%.2f%%", static_cast<double>(done) * 100.0 / static_cast<double>(length));
}

std::string QVTorrentDetailFileListController::lengthText(const QVTorrentFile& file) {
  // A missing length is formatted as size 0, whereas processText returns an empty text for it.
  return QVUtility::changeSizeFormat(file.length().value_or(0));
}

void QVTorrentDetailFileListController::buttonPressedAction(ui::Control* /*sender*/) { fnd::log("selected\n"); }

int QVTorrentDetailFileListController::numberOfRowsInSection(ui::TableView& /*table*/, int /*section*/) {
  // Without a detail the list is null and the table is simply empty.
  long count = fileList_ ? static_cast<long>(fileList_->size()) : 0;
  fnd::logf("filelist count = %ld\n", count);
  return static_cast<int>(count);
}

std::shared_ptr<ui::TableViewCell> QVTorrentDetailFileListController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                          const ui::IndexPath& path) {
  std::shared_ptr<ui::TableViewCell> reused = table.dequeueReusableCellWithIdentifier(kCellReuseID);
  if (!reused) reused = ui::firstObjectOf<ui::TableViewCell>(ui::NibRegistry::shared().loadNib(kCellNibName, this));
  auto cell = std::dynamic_pointer_cast<QVTorrentDetailFileListCell>(reused);
  if (!cell || !fileList_ || path.row < 0 || static_cast<size_t>(path.row) >= fileList_->size()) return reused;
  const auto& file = (*fileList_)[static_cast<size_t>(path.row)];
  if (!file) return cell;
  if (auto* l = cell->filename()) l->setText(file->name());
  // An unknown percentage is still set, as an empty text, so that it replaces what a reused cell
  // showed for another file.
  if (auto* l = cell->process()) l->setText(processText(*file));
  if (auto* l = cell->length()) l->setText(lengthText(*file));
  return cell;
}

QVSwitchButton::QVSwitchButton(const ui::Rect& frame) : ui::Button(ui::ButtonType::Custom, frame) { onoff_ = false; }

void QVSwitchButton::click() {
  // The state is flipped before painting, because setonoff only paints what it is given: the first
  // click on a new button stores true and turns it green.
  onoff_ = !onoff_;
  setonoff(onoff_);
}

void QVSwitchButton::setonoff(bool on) {
  setBackgroundColor(on ? gfx::Color::rgb(0, 1, 0) : gfx::Color::withWhite(0.5));
}
