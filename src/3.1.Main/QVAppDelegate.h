#pragma once
// The application delegate: at launch it makes the one window and the screen controllers of the
// device idiom from their nibs, stacks their views in the main screen's view, fits their frames to
// the idiom and the system version, connects the controllers that talk to each other, shows the
// window and hands a launch URL to the torrent list. Afterwards it only routes handed-over URLs to
// the list's two add paths. Main thread only.
//
// A URL handed over while the client is not connected (at launch the client does not even exist)
// waits for the connection attempt that runs, or for the first one, and goes to its add path once
// that attempt has ended: as usual when it connected; with the reason as the add's error, and
// nothing sent, when it did not. Each URL is added once, in the order handed over.
#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

  // Handed-over URLs waiting for the client to connect (tests).
  size_t waitingHandOvers() const { return waiting_.size(); }

 private:
  struct HandOver {
    ui::OptionalURL url;
    bool byFile = false;
  };
  void launchPad();
  void launchPhone();
  void handOver(HandOver item);
  void connectionAttemptEnded();

  std::vector<HandOver> waiting_;

  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<QVMainViewController> mainViewController_;
  std::shared_ptr<QVFilterBarController> filterBarController_;
  std::shared_ptr<QVTorrentListController> torrentListController_;
  std::shared_ptr<QVTorrentDetailController> torrentInfoViewController_;
};
