#pragma once
// The application delegate: at launch it makes the one window and the screen controllers of the
// device idiom from their nibs, stacks their views in the main screen's view, fits their frames to
// the idiom and the system version, connects the controllers that talk to each other, shows the
// window and hands a launch URL to the torrent list. Afterwards it only routes handed-over URLs to
// the list's two add paths. Main thread only.
#include <any>
#include <memory>
#include <optional>
#include <string>

#include "ui/application.h"
#include "ui/window.h"

class QVMainViewController;
class QVFilterBarController;
class QVTorrentListController;
class QVTorrentDetailController;

class QVAppDelegate : public ui::ApplicationDelegate {
 public:
  QVAppDelegate();
  ~QVAppDelegate() override;

  bool didFinishLaunching(ui::Application& app, const ui::LaunchOptions& options) override;
  // The older open-URL callback: a URL goes to the list's add by URL. Always YES.
  bool handleOpenURL(ui::Application& app, const ui::OptionalURL& url) override;
  // The callback with a source application: a URL goes to the list's add by file. Always YES.
  bool openURL(ui::Application& app, const ui::OptionalURL& url, const std::optional<std::string>& sourceApplication,
               const std::any& annotation) override;

  const std::shared_ptr<ui::Window>& window() const { return window_; }
  void setWindow(std::shared_ptr<ui::Window> w) { window_ = std::move(w); }
  const std::shared_ptr<QVMainViewController>& mainViewController() const { return mainViewController_; }
  void setMainViewController(std::shared_ptr<QVMainViewController> c) { mainViewController_ = std::move(c); }
  const std::shared_ptr<QVFilterBarController>& filterBarController() const { return filterBarController_; }
  void setFilterBarController(std::shared_ptr<QVFilterBarController> c) { filterBarController_ = std::move(c); }
  const std::shared_ptr<QVTorrentListController>& torrentListController() const { return torrentListController_; }
  void setTorrentListController(std::shared_ptr<QVTorrentListController> c) { torrentListController_ = std::move(c); }
  // The tablet's detail panel; none on the phone.
  const std::shared_ptr<QVTorrentDetailController>& torrentInfoViewController() const {
    return torrentInfoViewController_;
  }
  void setTorrentInfoViewController(std::shared_ptr<QVTorrentDetailController> c) {
    torrentInfoViewController_ = std::move(c);
  }

 private:
  void launchPad();
  void launchPhone();

  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<QVMainViewController> mainViewController_;
  std::shared_ptr<QVFilterBarController> filterBarController_;
  std::shared_ptr<QVTorrentListController> torrentListController_;
  std::shared_ptr<QVTorrentDetailController> torrentInfoViewController_;
};
