#include "QVMainViewController.h"

#include <limits>
#include <vector>

#include "QVAdView.h"
#include "QVBannerView.h"
#include "QVLayout.h"
#include "QVRes.h"
#include "QVRightBarController.h"
#include "QVSessionStatController.h"
#include "fnd/log.h"
#include "fnd/text.h"
#include "ui/screen.h"

const float QVMainViewController::kAdZPosition = std::numeric_limits<float>::max();

namespace {

// The main screen's layout, in the root view's coordinates.
struct MainLayout {
  ui::Rect statusBar;   // the statistics container (sent to the back when the view loads)
  ui::Rect torrentInfo; // the detail placeholder (nothing reads it)
  ui::Rect topbar;      // the strip across the top
  ui::Rect rightBar;    // the command bar's place
  ui::Rect ad;          // the ad container
};

// Tablet 1024 x 768: the filter bar and the list on the left (the list covers the bar but for
// its icons), the statistics to the right of a list narrower than the screen, the command bar
// along the right edge, the banner at the bottom left of the command bar.
const MainLayout kPadLayout{
    {620, 0, 300, 768},
    {340, 0, 634, 768},
    {0, 0, 1024, 20},
    {974, 0, 50, 768},
    {506, 708, 468, 60},
};
// Phone 320 x 568: the list covers the screen; the command bar along the right edge, the banner
// at the bottom.
const MainLayout kPhoneLayout{
    {0, 0, 320, 568},
    {0, 0, 320, 568},
    {0, 0, 320, 20},
    {270, 0, 50, 568},
    {0, 518, 320, 50},
};

ui::NibObjects makeMainNib(ui::Object* owner, const MainLayout& layout) {
  auto* controller = dynamic_cast<QVMainViewController*>(owner);
  ui::Rect screen = ui::Screen::main().bounds();
  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, screen.width(), screen.height()));
  root->setBackgroundColor(QVRes::getColor(32));
  root->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
  root->setAccessibilityIdentifier("mainView");

  auto make = [&](const ui::Rect& frame, const char* id) {
    auto v = std::make_shared<ui::View>(frame);
    v->setAccessibilityIdentifier(id);
    return v;
  };
  auto statusBar = make(layout.statusBar, "statusBarView");
  auto torrentInfo = make(layout.torrentInfo, "torrentInfoView");
  torrentInfo->setUserInteractionEnabled(false);
  auto topbar = make(layout.topbar, "topbarView");
  auto rightBar = make(layout.rightBar, "rightBarView");
  auto ad = std::make_shared<QVAdView>(layout.ad);
  ad->setAccessibilityIdentifier("adView");

  // Back to front.
  for (const auto& v : std::vector<std::shared_ptr<ui::View>>{statusBar, torrentInfo, topbar, rightBar, ad})
    root->addSubview(v);

  if (controller) {
    controller->setStatusBarView(statusBar.get());
    controller->setTorrentInfoView(torrentInfo.get());
    controller->setTopbarView(topbar.get());
    controller->setRightBarView(rightBar.get());
    controller->setAdView(ad.get());
    controller->setView(root);
  }
  return {root};
}

}  // namespace

void QVMainViewController::registerNibs() {
  auto& reg = ui::NibRegistry::shared();
  if (!reg.hasNib(kNibPad))
    reg.registerNib(kNibPad, [](ui::Object* owner) { return makeMainNib(owner, kPadLayout); });
  if (!reg.hasNib(kNibPhone))
    reg.registerNib(kNibPhone, [](ui::Object* owner) { return makeMainNib(owner, kPhoneLayout); });
}

QVMainViewController::QVMainViewController(std::string nibName) : ui::ViewController(std::move(nibName)) {
  registerNibs();
}

QVMainViewController::~QVMainViewController() = default;

void QVMainViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  addAdBannerView();
  addSessionStatView();
  fnd::log("Main view is loaded.\n");
}

void QVMainViewController::addAdBannerView() {
  auto banner = std::make_shared<QVBannerView>(QVBannerSize());
  if (adView_) adView_->addSubview(banner);
  banner->setAdUnitID(QVBannerView::adUnitIDSetting());
  banner->setRootViewController(this);
  banner->setDelegate(banner.get());

  ads::Request request = ads::Request::request();
  request.testDevices = {kSimulatorTestDevice, QVBannerView::testDeviceIDSetting()};
  request.keywords = {"torrent", "transmission", "email", "bt"};
  fnd::logf("Ad SDK version: %@\n", ads::BannerView::sdkVersion());
  banner->loadRequest(request);

  if (adView_) {
    adView_->setAlpha(kAdAlpha);
    adView_->layer().setZPosition(kAdZPosition);
  }
  // From here on the container is the banner's only owner.
}

void QVMainViewController::addSessionStatView() {
  sessionStatController_ = std::make_shared<QVSessionStatController>(QVSessionStatController::kNib);
  if (!statusBarView_) {
    // Without the container the panel still loads, so its timers run as on a complete screen.
    sessionStatController_->view();
    return;
  }
  if (QVIsSystem7OrLater()) {
    ui::Rect f = statusBarView_->frame();
    f.origin.y = 20;
    statusBarView_->setFrame(f);
  }
  statusBarView_->addSubview(sessionStatController_->view());
  if (auto* root = viewIfLoaded()) root->sendSubviewToBack(statusBarView_);
}

void QVMainViewController::viewDidUnload() {
  adView_ = nullptr;
  rightBarView_ = nullptr;
  torrentInfoView_ = nullptr;
  statusBarView_ = nullptr;
  ui::ViewController::viewDidUnload();
}

bool QVMainViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
  return ui::isLandscape(o);
}
