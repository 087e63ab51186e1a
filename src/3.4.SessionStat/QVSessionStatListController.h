#pragma once
// The statistics table of the session statistics panel: three sections, "Global", "Cumulative"
// and "Current", rebuilt from a QVSessionStatus at every update. Before the first update it shows
// one section without a header holding one empty row.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVUtility.h"
#include "ui/table_view_controller.h"

class QVSessionStatListController : public ui::TableViewController {
 public:
  static constexpr double kRowHeight = 22.0;

  // One section: element 0 the title; then for row r, element 1 + 2r the value, 2 + 2r the caption.
  using Section = std::vector<std::string>;

  // initWithStyle: — create with std::make_shared.
  explicit QVSessionStatListController(ui::TableViewStyle style = ui::TableViewStyle::Plain);
  ~QVSessionStatListController() override;

  void viewDidLoad() override;
  void didReceiveMemoryWarning() {}

  // Rebuilds the sections from the statistics and reloads the table. A null status does nothing.
  void updateSessionStauts(const QVSessionStatus* status);
  void updateSessionStauts(const std::shared_ptr<QVSessionStatus>& status) { updateSessionStauts(status.get()); }

  // The three sections (Global, Cumulative, Current); absent until the first update.
  const std::optional<std::vector<Section>>& sessionStatusList() const { return sessionStatusList_; }

  // The sections made from a status (what updateSessionStauts stores).
  static std::vector<Section> sectionsFrom(const QVSessionStatus& status);

  // Data source and delegate.
  int numberOfSectionsInTableView(ui::TableView& table) override;
  int numberOfRowsInSection(ui::TableView& table, int section) override;
  std::optional<std::string> titleForHeaderInSection(ui::TableView& table, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override {}

 private:
  std::optional<std::vector<Section>> sessionStatusList_;
};
