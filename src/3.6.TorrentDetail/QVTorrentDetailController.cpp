#include "QVTorrentDetailController.h"

#include "QVLayout.h"
#include "QVRes.h"
#include "QVTorrentDetailFileListController.h"
#include "QVTorrentDetailRightListController.h"
#include "fnd/log.h"
#include "ui/nib.h"

namespace {

// The panel: 634 x 748 points below the status bar, so that at the open position (340) it ends
// where the command bar begins (x 974). The information list fills the upper part, the file list
// the lower part; both span the panel's width, so their captions, shares and sizes start at the
// left and show already when the panel is half open. The move button sticks out of the file
// list's left edge.
constexpr double kPanelWidth = 634;
constexpr double kPanelHeight = 748;
const ui::Rect kInfoListFrame(40, 10, 590, 444);
const ui::Rect kFileListFrame(40, 460, 590, kPanelHeight - 10 - 460);
const ui::Rect kMoveButtonFrame(-36, kFileListFrame.height() / 2 - 40, 32, 80);  // in the file list's place
// Closed, the panel's left edge lies at screen x 1020, under the command bar (x 974 to the
// screen's edge at 1024): the move button then stands as a tab left of the bar, its right edge
// at screen x 972, so that the pointer can reach it and open the panel again.
constexpr double kCommandBarLeft = 974;
const double kClosedTabRight = kCommandBarLeft - 2 - kQVDetailPosClosed - kFileListFrame.minX();
const ui::Rect kClosedTabFrame(kClosedTabRight - kMoveButtonFrame.width(), kMoveButtonFrame.minY(),
                               kMoveButtonFrame.width(), kMoveButtonFrame.height());

// The move button's frame (in the file list's place) for a position of the panel.
ui::Rect moveButtonFrame(int32_t pos) { return pos == kQVDetailPosClosed ? kClosedTabFrame : kMoveButtonFrame; }

// Runs `f` on the controller while it lives (views and recognisers may outlive it).
template <typename F>
auto guarded(QVTorrentDetailController* c, F f) {
  std::weak_ptr<ui::ViewController> weak = c->weak_from_this();
  bool shared = !weak.expired();
  return [weak, shared, c, f](auto&&... args) {
    if (shared) {
      auto strong = weak.lock();
      if (!strong) return;
    }
    f(*c, args...);
  };
}

ui::NibObjects makeDetailPanel(ui::Object* owner) {
  auto* panel = dynamic_cast<QVTorrentDetailController*>(owner);
  auto root = std::make_shared<QVTorrentDetailPanelView>(ui::Rect(0, 20, kPanelWidth, kPanelHeight));
  root->setBackgroundColor(QVRes::getColor(32));
  root->setAccessibilityIdentifier("torrentDetailPanel");

  // A thin edge on the panel's left side.
  auto edge = std::make_shared<ui::View>(ui::Rect(0, 0, 1, kPanelHeight));
  edge->setBackgroundColor(gfx::Color::lightGray());
  root->addSubview(edge);

  auto fileList = std::make_shared<QVTorrentDetailView>(kFileListFrame);
  fileList->setBackgroundColor(gfx::Color::white());
  fileList->setAccessibilityIdentifier("fileListViewPos");
  root->addSubview(fileList);

  auto info = std::make_shared<ui::View>(kInfoListFrame);
  info->setBackgroundColor(gfx::Color::white());
  info->setAccessibilityIdentifier("rightInfoListViewPos");
  root->addSubview(info);

  // The panel starts closed.
  auto button = ui::Button::make(ui::ButtonType::Custom, kClosedTabFrame);
  button->setTitle(std::string("<"));
  button->setTitleColor(gfx::Color::white());
  button->setTitleColor(gfx::Color::lightGray(), ui::ControlStateHighlighted);
  button->titleLabel()->setFont(ui::Font::boldSystem(20));
  button->setBackgroundColor(gfx::Color::rgb255(0, 122, 255));
  button->layer().setCornerRadius(6);
  button->setAccessibilityIdentifier("btnMoveLeft");
  button->setAccessibilityLabel("Move left");
  fileList->addSubview(button);
  root->setBtnMoveLeft(button.get());

  if (panel) {
    panel->setView(root);
    panel->setFileListViewPos(fileList.get());
    panel->setRightInfoListViewPos(info.get());
    panel->setBtnMoveLeft(button.get());
    button->addTarget(guarded(panel, [](QVTorrentDetailController& c, ui::Control& sender, unsigned) {
                        c.onBtnMoveLeft(&sender);
                      }),
                      ui::ControlEventTouchUpInside);
  }
  return {root};
}

}  // namespace

// ---- the file list's placeholder ----

ui::View* QVTorrentDetailView::hitTest(ui::Point p, const ui::Event* event) {
  // The subview itself, whatever it holds or shows: the move button wins where it lies over
  // the list because it is further back in the subview list.
  auto subs = subviews();
  for (const auto& s : subs)
    if (s->frame().contains(p)) return s.get();
  return ui::View::hitTest(p, event);
}

bool QVTorrentDetailView::pointInside(ui::Point p, const ui::Event* event) const {
  ui::Rect button = btnMoveLeft_ ? btnMoveLeft_->frame() : ui::Rect();
  if (button.contains(p)) return true;
  return ui::View::pointInside(p, event);
}

// ---- the panel's view ----

bool QVTorrentDetailPanelView::pointInside(ui::Point p, const ui::Event* event) const {
  if (btnMoveLeft_ && btnMoveLeft_->isDescendantOf(this) &&
      btnMoveLeft_->convertRectTo(btnMoveLeft_->bounds(), this).contains(p))
    return true;
  return ui::View::pointInside(p, event);
}

// ---- the panel ----

void QVTorrentDetailController::registerNibs() {
  auto& reg = ui::NibRegistry::shared();
  if (!reg.hasNib(kNibName)) reg.registerNib(kNibName, makeDetailPanel);
  registerQVTorrentDetailFileCellNib();
  registerQVTorrentDetailListCellNibs();
}

QVTorrentDetailController::QVTorrentDetailController(std::string nibName) : ui::ViewController(std::move(nibName)) {
  registerNibs();
}

QVTorrentDetailController::~QVTorrentDetailController() = default;

void QVTorrentDetailController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  addGesture();
  addFileListView();
  addInfoListView();
  curPos_ = kQVDetailPosClosed;
  fnd::log("Torrent Detail view is loaded.\n");
}

void QVTorrentDetailController::viewDidUnload() {
  btnMoveLeft_ = nullptr;
  rightInfoListViewPos_ = nullptr;
  ui::ViewController::viewDidUnload();
}

void QVTorrentDetailController::addGesture() {
  auto onSwipe = guarded(this, [](QVTorrentDetailController& c, ui::GestureRecognizer& g) {
    if (auto* swipe = dynamic_cast<ui::SwipeGestureRecognizer*>(&g)) c.handleSwipeFrom(*swipe);
  });
  auto left = std::make_shared<ui::SwipeGestureRecognizer>(onSwipe, ui::SwipeDirectionLeft);
  auto right = std::make_shared<ui::SwipeGestureRecognizer>(onSwipe, ui::SwipeDirectionRight);
  view()->addGestureRecognizer(left);
  view()->addGestureRecognizer(right);
}

void QVTorrentDetailController::addFileListView() {
  fileListController_ = std::make_shared<QVTorrentDetailFileListController>();
  if (!fileListViewPos_) return;
  auto list = fileListController_->view();
  ui::Rect place = fileListViewPos_->frame();
  list->setFrame(ui::Rect(0, 0, place.size.width, place.size.height));
  fileListViewPos_->addSubview(list);
  fileListViewPos_->setBtnMoveLeft(btnMoveLeft_);
  // The last files scroll clear of the banner at the screen's bottom (the panel's superview, the
  // main screen's root view, fills the screen; the panel moves only sideways).
  if (auto* table = fileListController_->tableView())
    QVClearBannerBand(*table, view()->frame().minY() + place.maxY());
}

void QVTorrentDetailController::addInfoListView() {
  rightListController_ = std::make_shared<QVTorrentDetailRightListController>();
  if (!rightInfoListViewPos_) return;
  auto list = rightListController_->view();
  ui::Rect place = rightInfoListViewPos_->frame();
  list->setFrame(ui::Rect(0, 0, place.size.width, place.size.height));
  rightInfoListViewPos_->addSubview(list);
}

void QVTorrentDetailController::setDetailInfo(std::shared_ptr<QVTorrentInfo> info) {
  fnd::log("QVTorrentInfoViewController setDetailInfo");
  if (curPos_ == kQVDetailPosClosed) moveLeft();
  detailInfo_ = std::move(info);
  if (fileListController_) fileListController_->setDetailInfo(detailInfo_);
  if (rightListController_) rightListController_->setDetailInfo(detailInfo_);
}

void QVTorrentDetailController::clearDetailInfo() {
  fnd::log("QVTorrentInfoViewController clearDetailInfo\n");
  detailInfo_.reset();
  if (fileListController_) fileListController_->setDetailInfo(nullptr);
  if (rightListController_) rightListController_->clearDetailInfo();
}

void QVTorrentDetailController::resetPosition() { moveToPos(kQVDetailPosClosed); }

void QVTorrentDetailController::moveLeft() {
  fnd::log("moveLeft");
  ui::View::animate(kQVDetailSlideDuration, [this] {
    if (curPos_ == kQVDetailPosHalfOpen)
      moveToPos(kQVDetailPosOpen);
    else if (curPos_ == kQVDetailPosClosed)
      moveToPos(kQVDetailPosHalfOpen);
  });
}

void QVTorrentDetailController::moveRight() {
  fnd::log("moveRight");
  ui::View::animate(kQVDetailSlideDuration, [this] {
    if (curPos_ == kQVDetailPosHalfOpen)
      moveToPos(kQVDetailPosClosed);
    else if (curPos_ == kQVDetailPosOpen)
      moveToPos(kQVDetailPosHalfOpen);
  });
}

void QVTorrentDetailController::moveToPos(double pos) {
  view()->setTransform(ui::AffineTransform::translation(pos, 0));
  curPos_ = static_cast<int32_t>(pos);
  // Inside a slide the button moves along with the panel.
  if (btnMoveLeft_) btnMoveLeft_->setFrame(moveButtonFrame(curPos_));
}

void QVTorrentDetailController::onBtnMoveLeft(ui::Control* /*sender*/) { moveLeft(); }

void QVTorrentDetailController::handleSwipeFrom(ui::SwipeGestureRecognizer& recognizer) {
  if (recognizer.direction() & ui::SwipeDirectionLeft) moveLeft();
  if (recognizer.direction() & ui::SwipeDirectionRight) moveRight();
}
