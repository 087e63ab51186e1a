/*
 * Reads the statistics panel back as plain values, so a test can compare whole tables. A test adds
 * the panel to the host window, runs the virtual clock, then takes a snapshot of sections and rows
 * and counts the logged ticks. Snapshots are copies of the texts, so one taken before a tick can
 * be compared with one taken after it.
 */
#pragma once
// Helpers of the statistics panel's tests: the panel in the host window, and what its table shows.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "QVSessionStatController.h"
#include "QVSessionStatListCell.h"
#include "QVSessionStatListController.h"
#include "QVUtility.h"
#include "fs_env.h"
#include "ui/table_view.h"

namespace fstest {

struct Row {
  std::string caption, value;
  double height = 0;
};
struct Section {
  std::optional<std::string> title;
  std::vector<Row> rows;
};

class SessionStatTest : public ScreenTest {
 protected:
  std::shared_ptr<QVSessionStatController> addPanel() {
    auto panel = std::make_shared<QVSessionStatController>(QVSessionStatController::kNib);
    // The root view is handed only the view; the test holds the controller through the returned
    // pointer.
    rootView().addSubview(panel->view());
    return panel;
  }

  static ui::TableView& table(QVSessionStatController& panel) {
    return *panel.sessionStatListController()->tableView();
  }

  // What the table shows: its sections, their header texts and the labels of every row's cell.
  static std::vector<Section> shown(QVSessionStatController& panel) {
    ui::TableView& t = table(panel);
    // Pending layout runs first, since the cells are looked up below.
    t.layoutIfNeeded();
    std::vector<Section> out;
    for (int s = 0; s < t.numberOfSections(); ++s) {
      Section sec;
      // A header of height 0 leaves the title unset, which differs from an empty title.
      if (t.rectForHeaderInSection(s).height() > 0) sec.title = t.dataSource()->titleForHeaderInSection(t, s);
      for (int r = 0; r < t.numberOfRowsInSection(s); ++r) {
        ui::IndexPath p(s, r);
        Row row;
        row.height = t.rectForRowAtIndexPath(p).height();
        auto* cell = dynamic_cast<QVSessionStatListCell*>(t.cellForRowAtIndexPath(p));
        EXPECT_NE(cell, nullptr) << "no visible cell for " << p.toString();
        // EXPECT_NE does not stop the test, so a missing cell still adds a row with empty texts
        // and later indices stay right.
        if (cell) {
          row.caption = cell->labelleft()->text();
          row.value = cell->labelright()->text();
        }
        sec.rows.push_back(row);
      }
      out.push_back(sec);
    }
    return out;
  }

  // The panel before its first statistics: one section without a header, one empty row.
  static void expectEmpty(QVSessionStatController& panel) {
    auto sections = shown(panel);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_FALSE(sections[0].title);
    ASSERT_EQ(sections[0].rows.size(), 1u);
    EXPECT_EQ(sections[0].rows[0].caption, "");
    EXPECT_EQ(sections[0].rows[0].value, "");
    // Dashes mean no numbers yet; a reported speed of zero reads "0B/sec".
    EXPECT_EQ(panel.downloadSpeed()->text(), "--/sec");
    EXPECT_EQ(panel.uploadSpeed()->text(), "--/sec");
  }

  size_t ticks() const {
    size_t n = 0;
    // Only whole-line matches count, each adding 1. A tick that gets no statistics leaves the
    // count unchanged.
    for (auto& l : const_cast<SessionStatTest*>(this)->h().logLines()) n += l == "updateSessionStauts";
    return n;
  }
};

inline const std::vector<std::string> kGlobalCaptions = {"IP address/port",      "Torrent count", "Active torrent count",
                                                  "Paused torrent count", "Daemon verion", "RPC version"};
inline const std::vector<std::string> kBlockCaptions = {"Uploaded bytes", "Downloaded bytes", "Added files", "Session count",
                                                 "Active time"};

}  // namespace fstest
