#pragma once
// The detail panel's file list: one row per file of the torrent's detail with its name, its
// completion percentage and its size. Display only.
#include <memory>
#include <string>

#include "QVTorrentInfo.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/table_view_cell.h"
#include "ui/table_view_controller.h"

// A file row (nib "QVTorrentDetailFileListCell_iPad").
class QVTorrentDetailFileListCell : public ui::TableViewCell {
 public:
  explicit QVTorrentDetailFileListCell(const ui::Rect& frame) : ui::TableViewCell(frame) {}
  // Outlets (views of the cell's own tree, not owned): the file's name, its completion
  // percentage and its size text.
  ui::Label* filename() const { return filename_; }
  void setFilename(ui::Label* l) { filename_ = l; }
  ui::Label* process() const { return process_; }
  void setProcess(ui::Label* l) { process_ = l; }
  ui::Label* length() const { return length_; }
  void setLength(ui::Label* l) { length_ = l; }

 private:
  ui::Label* filename_ = nullptr;
  ui::Label* process_ = nullptr;
  ui::Label* length_ = nullptr;
};

class QVTorrentDetailFileListController : public ui::TableViewController {
 public:
  static constexpr const char* kCellNibName = "QVTorrentDetailFileListCell_iPad";
  static constexpr double kRowHeight = 22.0;

  QVTorrentDetailFileListController();

  // Takes the detail's own files array (none when info is null) and reloads the table.
  void setDetailInfo(const std::shared_ptr<QVTorrentInfo>& info);
  // The detail's files array (keeps that detail alive), or null.
  const std::shared_ptr<const QVFileList>& fileList() const { return fileList_; }

  // "%.2f%%" of bytesCompleted over length (no text without a length); the size text of a length.
  static std::string processText(const QVTorrentFile& file);
  static std::string lengthText(const QVTorrentFile& file);

  // Logs "selected\n".
  void buttonPressedAction(ui::Control* sender);

  void viewDidLoad() override;

  int numberOfSectionsInTableView(ui::TableView& table) override { return 1; }
  int numberOfRowsInSection(ui::TableView& table, int section) override;
  double heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override { return kRowHeight; }
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override {}
  void willDisplayCell(ui::TableView& table, ui::TableViewCell& cell, const ui::IndexPath& path) override {}

 private:
  std::shared_ptr<const QVFileList> fileList_;
};

// A two-state button: off (gray) and on (green). No screen places one.
class QVSwitchButton : public ui::Button {
 public:
  explicit QVSwitchButton(const ui::Rect& frame = ui::Rect());  // initWithFrame:
  bool onoff() const { return onoff_; }
  // Flips onoff and shows the new state.
  void click();
  // Green (0, 1, 0) for YES, gray (white 0.5) for NO; does not store the state.
  void setonoff(bool on);

 private:
  bool onoff_ = false;
};

// Registers the file cell nib (the controller's constructor calls it).
void registerQVTorrentDetailFileCellNib();
