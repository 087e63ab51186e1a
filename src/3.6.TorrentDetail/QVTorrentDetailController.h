#pragma once
// The tablet's sliding detail panel: the selected torrent's file list and information list in
// one view that moves sideways between three positions, each a horizontal translation of the
// panel's view: closed (1020 points), half open (580) and open (340).
//
// The application delegate creates it (nib "QVTorrentDetailController_iPad"), stacks its view
// and parks it with the translation 1020; the torrent list hands it each newly selected torrent's
// detail with setDetailInfo and closes it with resetPosition. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "QVTorrentInfo.h"
#include "ui/button.h"
#include "ui/gesture.h"
#include "ui/view.h"
#include "ui/view_controller.h"

class QVTorrentDetailFileListController;
class QVTorrentDetailRightListController;

// Panel positions (the view's horizontal translation in points).
inline constexpr int32_t kQVDetailPosClosed = 1020;
inline constexpr int32_t kQVDetailPosHalfOpen = 580;
inline constexpr int32_t kQVDetailPosOpen = 340;
// Seconds of one slide.
inline constexpr double kQVDetailSlideDuration = 1.0;

// The file list's placeholder: touches on the move button reach the button even where the button
// sticks out of the placeholder's bounds (the button is a direct subview of the placeholder).
class QVTorrentDetailView : public ui::View {
 public:
  explicit QVTorrentDetailView(const ui::Rect& frame = ui::Rect()) : ui::View(frame) {}

  ui::Button* btnMoveLeft() const { return btnMoveLeft_; }
  void setBtnMoveLeft(ui::Button* b) { btnMoveLeft_ = b; }

  // The first direct subview (back-most first) whose frame holds p, else the default test.
  ui::View* hitTest(ui::Point p, const ui::Event* event) override;
  // Inside the move button's frame, or inside the bounds.
  bool pointInside(ui::Point p, const ui::Event* event) const override;

 private:
  ui::Button* btnMoveLeft_ = nullptr;  // not owned
};

// The panel's own view: a touch on the move button reaches it also where the button lies outside
// the panel, as it does while the panel is closed (the button is then a tab on the screen's
// visible part, left of the panel).
class QVTorrentDetailPanelView : public ui::View {
 public:
  explicit QVTorrentDetailPanelView(const ui::Rect& frame = ui::Rect()) : ui::View(frame) {}

  ui::Button* btnMoveLeft() const { return btnMoveLeft_; }
  void setBtnMoveLeft(ui::Button* b) { btnMoveLeft_ = b; }

  // Inside the move button, or inside the bounds.
  bool pointInside(ui::Point p, const ui::Event* event) const override;

 private:
  ui::Button* btnMoveLeft_ = nullptr;  // not owned
};

class QVTorrentDetailController : public ui::ViewController {
 public:
  static constexpr const char* kNibName = "QVTorrentDetailController_iPad";

  // initWithNibName:bundle: (the delegate passes "QVTorrentDetailController_iPad").
  explicit QVTorrentDetailController(std::string nibName = kNibName);
  ~QVTorrentDetailController() override;

  void viewDidLoad() override;
  void viewDidUnload() override;

  // Shows a torrent's detail (may be null): opens a closed panel to half open, keeps the detail
  // and hands it to the file list, then to the information list.
  void setDetailInfo(std::shared_ptr<QVTorrentInfo> info);
  // While another torrent's detail loads: both lists empty, as before the first detail; the
  // panel stays where it is.
  void clearDetailInfo();
  // Closes the panel at once, without animation.
  void resetPosition();
  // One position further open / closed, animated over 1.0 s.
  void moveLeft();
  void moveRight();
  // The view's transform becomes a pure horizontal translation by `pos`; curPos = (int) pos.
  // The move button takes its place for that position (closed: a tab left of the command bar).
  void moveToPos(double pos);

  // The move button's action.
  void onBtnMoveLeft(ui::Control* sender);
  // Left swipe: moveLeft; right swipe: moveRight.
  void handleSwipeFrom(ui::SwipeGestureRecognizer& recognizer);

  // The steps of the load.
  void addGesture();
  void addFileListView();
  void addInfoListView();

  const std::shared_ptr<QVTorrentInfo>& detailInfo() const { return detailInfo_; }
  int32_t curPos() const { return curPos_; }
  QVTorrentDetailFileListController* fileListController() const { return fileListController_.get(); }
  QVTorrentDetailRightListController* rightListController() const { return rightListController_.get(); }

  // Outlets of the nib (not owned).
  QVTorrentDetailView* fileListViewPos() const { return fileListViewPos_; }
  void setFileListViewPos(QVTorrentDetailView* v) { fileListViewPos_ = v; }
  ui::View* rightInfoListViewPos() const { return rightInfoListViewPos_; }
  void setRightInfoListViewPos(ui::View* v) { rightInfoListViewPos_ = v; }
  ui::Button* btnMoveLeft() const { return btnMoveLeft_; }
  void setBtnMoveLeft(ui::Button* b) { btnMoveLeft_ = b; }

  // Registers the panel's and its cells' nibs (also done by the constructor).
  static void registerNibs();

 private:
  std::shared_ptr<QVTorrentInfo> detailInfo_;
  int32_t curPos_ = kQVDetailPosClosed;
  std::shared_ptr<QVTorrentDetailFileListController> fileListController_;
  std::shared_ptr<QVTorrentDetailRightListController> rightListController_;
  QVTorrentDetailView* fileListViewPos_ = nullptr;
  ui::View* rightInfoListViewPos_ = nullptr;
  ui::Button* btnMoveLeft_ = nullptr;
};
