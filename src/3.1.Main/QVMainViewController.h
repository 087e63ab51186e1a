#pragma once
// The main screen: the window's root view controller on both idioms. Its nib gives the root view
// five containers (outlets, not owned): the ad container, the command bar's placeholder, the
// detail placeholder, the statistics container and the top strip. When its view loads it puts the
// banner into the ad container and the session statistics panel into the statistics container.
// The application delegate stacks the other panes inside its view.
#include <memory>
#include <string>

#include "QVDevice.h"
#include "ui/view.h"
#include "ui/view_controller.h"

class QVRightBarController;
class QVSessionStatController;

class QVMainViewController : public ui::ViewController {
 public:
  static constexpr const char* kNibPad = "QVMainViewController_iPad";
  static constexpr const char* kNibPhone = "QVMainViewController_iPhone";
  // The ad container's alpha and z position (drawn above every sibling).
  static constexpr float kAdAlpha = 0.5f;
  static const float kAdZPosition;  // the largest finite float
  // The fixed first test device of the banner's request (the configured one follows).
  static constexpr const char* kSimulatorTestDevice = "Simulator";

  // initWithNibName:bundle: — create with std::make_shared.
  explicit QVMainViewController(std::string nibName);
  ~QVMainViewController() override;

  void viewDidLoad() override;
  void viewDidUnload() override;
  void didReceiveMemoryWarning() {}
  bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
  bool prefersStatusBarHidden() const override { return false; }

  // Creates, configures and loads the banner inside `adView`.
  void addAdBannerView();
  // Creates the statistics panel and puts its view into `statusBarView`.
  void addSessionStatView();

  // The command bar (owning; set by the application delegate at launch).
  const std::shared_ptr<QVRightBarController>& rightBarViewController() const { return rightBarViewController_; }
  void setRightBarViewController(std::shared_ptr<QVRightBarController> c) { rightBarViewController_ = std::move(c); }
  // The statistics panel (owning; made when the view loads).
  const std::shared_ptr<QVSessionStatController>& sessionStatController() const { return sessionStatController_; }
  void setSessionStatController(std::shared_ptr<QVSessionStatController> c) { sessionStatController_ = std::move(c); }

  // Outlets of the nib (not owned).
  ui::View* adView() const { return adView_; }
  void setAdView(ui::View* v) { adView_ = v; }
  ui::View* rightBarView() const { return rightBarView_; }
  void setRightBarView(ui::View* v) { rightBarView_ = v; }
  ui::View* torrentInfoView() const { return torrentInfoView_; }
  void setTorrentInfoView(ui::View* v) { torrentInfoView_ = v; }
  ui::View* statusBarView() const { return statusBarView_; }
  void setStatusBarView(ui::View* v) { statusBarView_ = v; }
  ui::View* topbarView() const { return topbarView_; }
  void setTopbarView(ui::View* v) { topbarView_ = v; }

  // The main screen's nibs (called by the constructor; idempotent).
  static void registerNibs();

 private:
  std::shared_ptr<QVRightBarController> rightBarViewController_;
  std::shared_ptr<QVSessionStatController> sessionStatController_;
  ui::View* adView_ = nullptr;
  ui::View* rightBarView_ = nullptr;
  ui::View* torrentInfoView_ = nullptr;
  ui::View* statusBarView_ = nullptr;
  ui::View* topbarView_ = nullptr;
};

