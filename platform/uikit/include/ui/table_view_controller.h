#pragma once
// A view controller whose view is a table, itself the table's data source and delegate.
// Made with a style, its view is a new table of the main screen's application frame; made with
// a nib name, the nib's view is the table (a nib whose view is no table gets a table put in
// its place, with the nib view's frame).
#include <memory>
#include <string>

#include "ui/table_view.h"
#include "ui/view_controller.h"

namespace ui {

class TableViewController : public ViewController, public virtual TableViewDataSource, public virtual TableViewDelegate {
 public:
  explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);
  explicit TableViewController(std::string nibName);
  ~TableViewController() override;

  // The table (loads the view at the first call).
  TableView* tableView();
  std::shared_ptr<TableView> sharedTableView();
  void setTableView(std::shared_ptr<TableView> table);

  // Deselects the selected row when the view is about to appear (on by default).
  bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
  void setClearsSelectionOnViewWillAppear(bool c) { clearsSelection_ = c; }

  void loadView() override;
  void viewWillAppear(bool animated) override;

 private:
  TableViewStyle style_ = TableViewStyle::Plain;
  bool clearsSelection_ = true;
};

}  // namespace ui
