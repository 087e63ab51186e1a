#include "QVAppDelegate.h"

#include "QVFilterBarController.h"
#include "QVLayout.h"
#include "QVMainViewController.h"
#include "QVPassword.h"
#include "QVRes.h"
#include "QVRightBarController.h"
#include "QVTorrentDetailController.h"
#include "QVTorrentListController.h"
#include "QVTranmission.h"
#include "fnd/json.h"
#include "fnd/log.h"
#include "fnd/notifications.h"
#include "fnd/url.h"
#include "ui/screen.h"

namespace {

// What "%@" prints for an annotation: a text or JSON value as such, nothing else but (null).
fnd::FormatArg annotationArg(const std::any& annotation) {
  if (const auto* s = std::any_cast<std::string>(&annotation)) return fnd::FormatArg(*s);
  if (const auto* s = std::any_cast<const char*>(&annotation)) return fnd::FormatArg(*s);
  if (const auto* v = std::any_cast<fnd::json::Value>(&annotation)) return fnd::FormatArg(*v);
  return fnd::FormatArg(fnd::null);
}

void setY(ui::View& v, double y) {
  ui::Rect f = v.frame();
  f.origin.y = y;
  v.setFrame(f);
}

void setHeight(ui::View& v, double h) {
  ui::Rect f = v.frame();
  f.size.height = h;
  v.setFrame(f);
}

// A handed-over URL as the log may show it: user info, query and fragment (credentials, tracker
// pass keys) left out.
std::optional<std::string> forLog(const ui::OptionalURL& url) {
  if (!url) return std::nullopt;
  return fnd::logValue(fnd::url::redactForLog(*url));
}

void translate(ui::View& v, double dx) { v.setTransform(ui::AffineTransform::translation(dx, 0)); }

// The list reaches below the screen's edge and under the banner: its table's content ends with an
// inset, so that the last row can be scrolled clear of both. The list's view lies in the root view,
// which fills the screen.
void clearListOfBanner(ui::View& listView) {
  if (listView.subviews().empty()) return;
  if (auto* table = dynamic_cast<ui::ScrollView*>(listView.subviews().front().get()))
    QVClearBannerBand(*table, listView.frame().maxY());
}

// The top of the screen by system version: on 7.0 or later the filter bar starts 20 points
// lower (and 20 shorter) below a top bar in colour 32; earlier systems hide the top bar.
// Returns whether the newer layout applies.
bool placeTopBar(ui::View& filterView, ui::View* topbar) {
  if (!QVIsSystem7OrLater()) {
    if (topbar) topbar->setAlpha(0);
    return false;
  }
  fnd::log("Change coordination over 7.0\n");
  ui::Rect f = filterView.frame();
  f.origin.y = 20;
  f.size.height -= 20;
  filterView.setFrame(f);
  if (topbar) topbar->setBackgroundColor(QVRes::getColor(32));
  return true;
}

}  // namespace

QVAppDelegate::QVAppDelegate() {
  fnd::NotificationCenter::defaultCenter().addObserver(
      this, kQVTransConnectionAttemptDidEndNotification, [this](const fnd::Notification&) { connectionAttemptEnded(); });
}

QVAppDelegate::~QVAppDelegate() { fnd::NotificationCenter::defaultCenter().removeObserver(this); }

void QVAppDelegate::handOver(HandOver item) {
  if (!torrentListController_) return;
  if (QVTrans::isConnected()) {
    if (item.byFile) torrentListController_->addLocalTorrent(item.url);
    else torrentListController_->addRemoteTorrent(item.url);
    return;
  }
  fnd::log("The torrent waits for the connection to the daemon\n");
  waiting_.push_back(std::move(item));
  // Before the first attempt the command bar starts one soon; later a new one starts here.
  if (QVTrans::exists() && !QVTrans::isConnecting()) QVTrans::init();
}

void QVAppDelegate::connectionAttemptEnded() {
  if (waiting_.empty() || !torrentListController_) return;
  const bool connected = QVTrans::isConnected();
  if (!connected && QVTrans::isConnecting()) return;  // a newer attempt runs: its end decides
  std::optional<std::string> notConnected;
  if (!connected) notConnected = QVTrans::connectionFailure();
  std::vector<HandOver> items = std::move(waiting_);
  waiting_.clear();
  for (const auto& item : items) {
    if (item.byFile) torrentListController_->addLocalTorrent(item.url, notConnected);
    else torrentListController_->addRemoteTorrent(item.url, notConnected);
  }
}

bool QVAppDelegate::didFinishLaunching(ui::Application& app, const ui::LaunchOptions& options) {
  fnd::log("Quorbel Start\n");
  // Before anything reads the password: a clear-text copy an earlier version left in the settings
  // moves into the keychain (or goes, when the keychain holds one already).
  QVPassword::migrateClearText();
  window_ = std::make_shared<ui::Window>(ui::Screen::main().bounds());

  if (ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone) launchPhone();
  else launchPad();

  window_->makeKeyAndVisible();

  if (auto url = ui::launchURL(options)) handleOpenURL(app, url);
  return true;
}

void QVAppDelegate::launchPad() {
  fnd::log("Quorbel is running on iPad\n");
  mainViewController_ = std::make_shared<QVMainViewController>(QVMainViewController::kNibPad);
  window_->setRootViewController(mainViewController_);

  filterBarController_ = std::make_shared<QVFilterBarController>(QVFilterBarController::kNibPad);
  torrentListController_ = std::make_shared<QVTorrentListController>(QVTorrentListController::kNibNamePad);
  torrentInfoViewController_ = std::make_shared<QVTorrentDetailController>(QVTorrentDetailController::kNibName);

  auto rightBar = std::make_shared<QVRightBarController>(QVRightBarController::kNib);
  mainViewController_->setRightBarViewController(rightBar);

  // The root view loads here at the latest (the main screen's start-up work runs first).
  auto root = mainViewController_->view();
  ui::View* placeholder = mainViewController_->rightBarView();
  root->addSubview(rightBar->view());
  auto detailView = torrentInfoViewController_->view();
  root->insertSubviewBelow(detailView, placeholder);
  auto listView = torrentListController_->view();
  root->insertSubviewBelow(listView, detailView.get());
  auto filterView = filterBarController_->view();
  root->insertSubviewBelow(filterView, listView.get());

  double rootHeight = root->frame().height();
  if (placeTopBar(*filterView, mainViewController_->topbarView())) setY(*listView, 20);
  setHeight(*listView, rootHeight + 14);
  clearListOfBanner(*listView);

  torrentListController_->setTorrentInfoViewController(torrentInfoViewController_);
  filterBarController_->setTorrentListController(torrentListController_);

  if (placeholder) rightBar->view()->setFrame(placeholder->frame());

  translate(*listView, 50);
  translate(*detailView, 1020);
}

void QVAppDelegate::launchPhone() {
  fnd::log("Quorbel is running on iPhone\n");
  fnd::log("Setup all controllers\n");
  mainViewController_ = std::make_shared<QVMainViewController>(QVMainViewController::kNibPhone);
  window_->setRootViewController(mainViewController_);

  filterBarController_ = std::make_shared<QVFilterBarController>(QVFilterBarController::kNibPhone);
  torrentListController_ = std::make_shared<QVTorrentListController>(QVTorrentListController::kNibNamePhone);

  // The command bar has one nib for both idioms.
  auto rightBar = std::make_shared<QVRightBarController>(QVRightBarController::kNib);
  mainViewController_->setRightBarViewController(rightBar);

  auto root = mainViewController_->view();
  ui::View* placeholder = mainViewController_->rightBarView();
  root->addSubview(rightBar->view());
  auto listView = torrentListController_->view();
  root->insertSubviewBelow(listView, placeholder);
  auto filterView = filterBarController_->view();
  root->insertSubviewBelow(filterView, listView.get());

  double rootHeight = root->frame().height();
  if (placeTopBar(*filterView, mainViewController_->topbarView())) {
    setY(*listView, 20);
    setHeight(*listView, rootHeight - 25);
  } else {
    setHeight(*listView, rootHeight);
  }
  clearListOfBanner(*listView);

  if (placeholder) rightBar->view()->setFrame(placeholder->frame());

  // Uncovers the filter bar beneath; the list slides back by itself later.
  translate(*listView, 200);

  filterBarController_->setTorrentListController(torrentListController_);
}

bool QVAppDelegate::handleOpenURL(ui::Application& app, const ui::OptionalURL& url) {
  fnd::logf("handleOpenURL URL = %@", forLog(url));
  if (url) {
    fnd::log("app is open with url");
    fnd::logf("url = %@", forLog(url));
    // A link from the command line or another start is escaped as a pasted one is.
    handOver({fnd::url::escapeLink(*url), false});
  }
  return true;
}

bool QVAppDelegate::openURL(ui::Application& app, const ui::OptionalURL& url,
                            const std::optional<std::string>& sourceApplication, const std::any& annotation) {
  fnd::logf("Open URL:\t%@\nFrom source:\t%@\nWith annotation:%@", forLog(url), sourceApplication,
            annotationArg(annotation));
  if (url) {
    fnd::log("app is open with url");
    handOver({url, true});
  }
  return true;
}
