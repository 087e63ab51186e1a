#pragma once
// Surroundings of the detail panel's screen tests: a tablet on the headless backend (virtual
// clock), a window whose root view holds the panel's view parked at 1020 as start-up leaves it,
// a fresh settings folder and an in-memory keychain, and the client reset around each test.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVTorrentDetailController.h"
#include "QVTorrentDetailFileListController.h"
#include "QVTorrentDetailRightListController.h"
#include "QVTranmission.h"
#include "backend/headless.h"
#include "client_test_env.h"
#include "fnd/defaults.h"
#include "fnd/paths.h"
#include "fnd/runloop.h"
#include "fnd/thread.h"
#include "kc/keychain.h"
#include "screen_test_host.h"
#include "temp_dir.h"
#include "ui/uikit.h"

namespace qvdetail {

// The part of start-up that concerns the panel: created from its nib, its view loaded and
// stacked in the root view, then shifted right by 1020 points.
struct PanelApp : qvtest::WindowHost {
  std::shared_ptr<QVTorrentDetailController> panel;

 protected:
  void fill(ui::View& rootView) override {
    rootView.setBackgroundColor(gfx::Color::white());
    panel = std::make_shared<QVTorrentDetailController>("QVTorrentDetailController_iPad");
    rootView.addSubview(panel->view());
    panel->view()->setTransform(ui::AffineTransform::translation(1020, 0));
  }
};

class DetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.begin("qv-detail");
    headless_.emplace();
    app_ = std::make_shared<PanelApp>();
    ASSERT_TRUE(headless_->launch(app_));
  }
  void TearDown() override {
    qvtest::ClientEnv::settleClient(30);
    app_.reset();
    headless_.reset();
    env_.end();
  }

  backend::Headless& h() { return *headless_; }
  QVTorrentDetailController& panel() { return *app_->panel; }
  ui::View& panelView() { return *app_->panel->view(); }
  double modelX() { return panelView().transform().tx; }
  double shownX() { return panelView().presentationTransform().tx; }

  ui::TableView& fileTable() { return *panel().fileListController()->tableView(); }
  ui::TableView& infoTable() { return *panel().rightListController()->tableView(); }

  // Lays the tables out so that their visible rows have cells.
  void layout() {
    h().drain();
    panelView().layoutIfNeeded();
  }
  // The texts of the information list's rows that have cells: caption -> value, in row order.
  std::vector<std::pair<std::string, std::string>> infoRows() {
    layout();
    std::vector<std::pair<std::string, std::string>> rows;
    int n = infoTable().numberOfRowsInSection(0);
    for (int i = 0; i < n; ++i) {
      auto* cell = dynamic_cast<QVTorrentDetailRightListCell*>(infoTable().cellForRowAtIndexPath({0, i}));
      if (!cell) continue;
      rows.emplace_back(cell->labelleft()->text(), cell->labelright()->text());
    }
    return rows;
  }
  struct FileRow {
    std::string name, process, length;
  };
  std::vector<FileRow> fileRows() {
    layout();
    std::vector<FileRow> rows;
    int n = fileTable().numberOfRowsInSection(0);
    for (int i = 0; i < n; ++i) {
      auto* cell = dynamic_cast<QVTorrentDetailFileListCell*>(fileTable().cellForRowAtIndexPath({0, i}));
      if (!cell) continue;
      rows.push_back({cell->filename()->text(), cell->process()->text(), cell->length()->text()});
    }
    return rows;
  }

 private:
  qvtest::ClientEnv env_;
  std::optional<backend::Headless> headless_;
  std::shared_ptr<PanelApp> app_;
};

// A detail made from one torrent object of a "torrent-get" answer (JSON text).
inline std::shared_ptr<QVTorrentInfo> detailFrom(const std::string& torrentJson) {
  auto info = std::make_shared<QVTorrentInfo>();
  auto v = fnd::json::parse(torrentJson);
  if (v && v->is_object()) info->fillFrom(v->as_object());
  return info;
}

}  // namespace qvdetail
