/*
 * Builds the statistics panel's view in code, as a registered nib, and keeps it current from the
 * client. Loading the view creates the table controller, lays its table over the placeholder and
 * schedules two timers that share one tick. A tick pulls a status, writes both speed labels and
 * hands the same object on to the table. The label and placeholder pointers are borrowed from the
 * view tree, so they are tested before use and cleared on unload.
 */
#include "QVSessionStatController.h"

#include <mutex>

#include "QVRes.h"
#include "QVSessionStatListController.h"
#include "QVTranmission.h"
#include "QVUtility.h"
#include "fnd/format.h"
#include "fnd/log.h"
#include "fnd/runloop.h"
#include "ui/image_view.h"
#include "ui/nib.h"

namespace {

constexpr int kColorBackground = 32;
constexpr int kImageDownload = 3;
constexpr int kImageUpload = 5;
// What the speed labels show until the first statistics arrive.
constexpr const char* kNoSpeed = "--/sec";

// The panel's nib: the two speeds, each behind its status icon, above the placeholder of the
// statistics table.
ui::NibObjects makePanelNib(ui::Object* owner) {
  constexpr double w = 300, h = 480, top = 40;
  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, w, h));
  root->setAccessibilityIdentifier("sessionStat");

  auto speedLabel = [&](double x, const char* ident) {
    auto l = std::make_shared<ui::Label>(ui::Rect(x, 8, 115, 24));
    l->setFont(ui::Font::boldSystem(15));
    l->setTextColor(QVRes::getColor(52));
    l->setText(kNoSpeed);
    l->setAccessibilityIdentifier(ident);
    root->addSubview(l);
    return l;
  };
  auto icon = [&](double x, int imageID) {
    auto v = std::make_shared<ui::ImageView>(ui::Rect(x, 10, 20, 20));
    v->setImage(QVRes::getImage(imageID));
    v->setContentMode(ui::ContentMode::ScaleAspectFit);
    root->addSubview(v);
  };
  icon(6, kImageDownload);
  auto download = speedLabel(30, "downloadSpeed");
  icon(156, kImageUpload);
  auto upload = speedLabel(180, "uploadSpeed");

  // Starts below the labels, which end at y 32, and takes the remaining 480 - 40 = 440 points.
  auto pos = std::make_shared<ui::View>(ui::Rect(0, top, w, h - top));
  pos->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
  root->addSubview(pos);

  // Another kind of owner gets the view without the wiring. The raw pointers outlive this function
  // because root holds the subviews.
  if (auto* panel = dynamic_cast<QVSessionStatController*>(owner)) {
    panel->setDownloadSpeed(download.get());
    panel->setUploadSpeed(upload.get());
    panel->setSessionStatPos(pos.get());
  }
  return {root};
}

}  // namespace

void QVSessionStatController::registerNibs() {
  // Every panel's constructor comes through here, so the flag keeps the registration to a single
  // run.
  static std::once_flag once;
  std::call_once(once, [] { ui::NibRegistry::shared().registerNib(kNib, makePanelNib); });
}

QVSessionStatController::QVSessionStatController(std::string nibName) : ui::ViewController(std::move(nibName)) {
  registerNibs();
}

QVSessionStatController::~QVSessionStatController() {
  if (firstTimer_) firstTimer_->invalidate();
  if (repeatTimer_) repeatTimer_->invalidate();
}

void QVSessionStatController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  sessionStatListController_ = std::make_shared<QVSessionStatListController>(ui::TableViewStyle::Plain);

  // The placeholder is a direct child of the nib's root, so its frame fits the table, its sibling,
  // unchanged: (0, 40, 300, 440) at nib size.
  const ui::Rect frame = sessionStatPos_ ? sessionStatPos_->frame() : ui::Rect::zero();
  auto table = sessionStatListController_->view();
  table->setFrame(frame);
  fnd::logf("x = %f", frame.origin.x);
  fnd::logf("y = %f", frame.origin.y);
  fnd::logf("w = %f", frame.size.width);
  fnd::logf("h = %f", frame.size.height);

  view()->addSubview(table);
  view()->setBackgroundColor(QVRes::getColor(kColorBackground));

  // The timers hold the panel weakly: a panel that is gone is not ticked.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  auto tick = [weak](fnd::Timer&) {
    if (auto self = std::static_pointer_cast<QVSessionStatController>(weak.lock())) self->updateSessionStauts();
  };
  // Unloading leaves the timers running, so a second load must stop the old pair before replacing
  // it, or both pairs would tick.
  if (firstTimer_) firstTimer_->invalidate();
  if (repeatTimer_) repeatTimer_->invalidate();
  firstTimer_ = fnd::Timer::schedule(kFirstTick, false, tick);
  repeatTimer_ = fnd::Timer::schedule(kTickInterval, true, tick);
  fnd::log("Session Stat view is loaded.\n");
}

void QVSessionStatController::viewDidUnload() {
  // Ticks can still arrive after the unload; null outlets make them skip the labels.
  downloadSpeed_ = nullptr;
  uploadSpeed_ = nullptr;
  sessionStatPos_ = nullptr;
  ui::ViewController::viewDidUnload();
}

void QVSessionStatController::updateSessionStauts() {
  std::shared_ptr<QVSessionStatus> status = QVTrans::getSessionStatus();
  // Without a status the labels and the table keep what they last showed, at first "--/sec".
  if (!status) return;
  if (uploadSpeed_) uploadSpeed_->setText(fnd::format("%@/sec", QVUtility::changeSizeFormat(status->uploadSpeed())));
  if (downloadSpeed_)
    downloadSpeed_->setText(fnd::format("%@/sec", QVUtility::changeSizeFormat(status->downloadSpeed())));
  if (sessionStatListController_) sessionStatListController_->updateSessionStauts(status);
  fnd::log("updateSessionStauts");
}
