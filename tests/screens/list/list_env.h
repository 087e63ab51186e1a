#pragma once
// Surroundings of the torrent list tests: a headless screen on the virtual clock with one window
// whose root view holds the torrent list's view (and, on the tablet, the detail panel's), placed as
// the application delegate places them; a fresh settings folder, an in-memory keychain, a fresh
// overlay and daemon client; the overlay's calls recorded; background threads waited for.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OVProgressHUD.h"
#include "QVTorrentDetailController.h"
#include "QVTorrentListController.h"
#include "QVTranmission.h"
#include "backend/headless.h"
#include "client_test_env.h"
#include "core_test_access.h"
#include "fnd/defaults.h"
#include "fnd/json.h"
#include "fnd/paths.h"
#include "fnd/thread.h"
#include "kc/keychain.h"
#include "screen_test_host.h"
#include "temp_dir.h"
#include "ui/alert_view.h"
#include "ui/application.h"
#include "ui/pasteboard.h"
#include "ui/screen.h"
#include "ui/view_controller.h"
#include "ui/window.h"

namespace listtest {

using qvtest::HudCall;

// Records the overlay's calls (the countdown's left out).
// The list's records of torrents given as the daemon's dictionaries.
inline QVTorrentList summaries(const std::vector<fnd::json::Object>& torrents) {
  auto list = std::make_shared<std::vector<QVTorrentSummary>>();
  for (const auto& t : torrents) list->push_back(QVTorrentSummary::fromObject(t));
  return list;
}

class HudRecorder : public qvtest::HudRecorder {
 public:
  HudRecorder() : qvtest::HudRecorder(Countdown::Skip) {}
  // The text of the last dismissal (success or error), "" when none came.
  std::string lastResult() const {
    auto d = lastDismissal();
    return d ? d->text.value_or("(nil)") : "";
  }
};

// The list (and on the tablet the detail panel) in the window, as the application delegate sets
// them up: list shifted 50 (tablet) or 200 (phone), the panel parked at 1020.
class ListHost : public qvtest::WindowHost {
 public:
  std::shared_ptr<QVTorrentListController> list;
  std::shared_ptr<QVTorrentDetailController> detail;

 protected:
  void fill(ui::View& rootView) override {
    const bool phone = ui::Device::current().isPhone();
    list = std::make_shared<QVTorrentListController>(phone ? QVTorrentListController::kNibNamePhone
                                                           : QVTorrentListController::kNibNamePad);
    if (!phone) {
      detail = std::make_shared<QVTorrentDetailController>();
      rootView.addSubview(detail->view());
    }
    rootView.insertSubview(list->view(), 0);
    ui::Rect f = list->view()->frame();
    list->view()->setFrame(ui::Rect(f.minX(), 20, f.width(), rootView.bounds().height() + (phone ? -25 : 14)));
    if (detail) list->setTorrentInfoViewController(detail);
    list->view()->setTransform(gfx::AffineTransform::translation(phone ? 200 : 50, 0));
    if (detail) detail->view()->setTransform(gfx::AffineTransform::translation(1020, 0));
  }
};

using qvtest::setServer;
using qvtest::setSetting;

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override { start(backend::DeviceKind::Pad); }

  // Restarts the screen on another device (a test may call it first thing).
  void start(backend::DeviceKind device) {
    stop();
    env_.begin("qv-list");
    OVProgressHUDTestAccess::resetSharedView();
    backend::Headless::Config c;
    c.device = device;
    h_.emplace(c);
    hud_.emplace();
    beforeLaunch();
    host_ = std::make_shared<ListHost>();
    ASSERT_TRUE(h_->launch(host_));
  }

  // Settings a test wants in place before the list loads.
  virtual void beforeLaunch() { fnd::Defaults::standard().setString("FirstRun", "3"); }

  void stop() {
    if (!h_) return;
    EXPECT_TRUE(fnd::waitForThreads(30));
    ui::AlertView::dismissAllWithoutCallbacks();
    QVTransTestAccess::reset();
    host_.reset();
    hud_.reset();
    h_.reset();
    OVProgressHUDTestAccess::resetSharedView();
    env_.end();
  }

  void TearDown() override { stop(); }

  backend::Headless& h() { return *h_; }
  HudRecorder& hud() { return *hud_; }
  QVTorrentListController& list() { return *host_->list; }
  QVTorrentDetailController* detail() { return host_->detail.get(); }
  ui::TableView& table() { return *list().tableView(); }
  QVTorrentListCell* cell(int row) {
    return dynamic_cast<QVTorrentListCell*>(table().cellForRowAtIndexPath(ui::IndexPath(0, row)));
  }
  double rowHeight(int row) { return table().rectForRowAtIndexPath(ui::IndexPath(0, row)).height(); }
  double listTranslation() { return list().view()->transform().tx; }

  // Connects the client through the facade with the stored settings and waits (real time) for the
  // attempt to end. True when connected.
  bool connectClient(double seconds = 30) { return qvtest::connectClient(seconds); }

  // A connected engine holding `torrents`, for a daemon of `rpcVersion` (no daemon behind it).
  void useList(const std::vector<fnd::json::Object>& torrents, int rpcVersion = 17) {
    auto e = _QVTrans::create();
    QVDaemonInfo info = e->daemonInfo();
    info.setRpc_version(rpcVersion);
    e->setDaemonInfo(info);
    e->setConnected(true);
    QVEngineTestAccess::setTorrentList(*e, summaries(torrents));
    QVTransTestAccess::setEngine(e);
  }

  // Starts a drag on the table, moves it to the content offset y, and lifts the finger there.
  void pullTo(double y, bool release = true) {
    ui::TableView& t = table();
    list().scrollViewWillBeginDragging(t);
    t.setContentOffset(ui::Point(0, y));
    if (release) list().scrollViewDidEndDragging(t, false);
  }

 private:
  qvtest::ClientEnv env_;
  std::optional<backend::Headless> h_;
  std::optional<HudRecorder> hud_;
  std::shared_ptr<ListHost> host_;
};

// A torrent summary with the list request's members.
inline fnd::json::Object summary(int64_t id, const std::string& name, int status, double percentDone,
                                 int64_t totalSize, int64_t rateDownload = 0, int64_t rateUpload = 0,
                                 int64_t uploadedEver = 0) {
  fnd::json::Object s;
  s["id"] = id;
  s["name"] = name;
  s["status"] = status;
  s["percentDone"] = percentDone;
  s["totalSize"] = totalSize;
  s["rateDownload"] = rateDownload;
  s["rateUpload"] = rateUpload;
  s["uploadedEver"] = uploadedEver;
  return s;
}

// The name of the image a view shows ("" for a drawn image or none).
inline std::string imageName(const ui::ImageView* v) {
  return v && v->image() ? v->image()->name() : std::string("<none>");
}

}  // namespace listtest
