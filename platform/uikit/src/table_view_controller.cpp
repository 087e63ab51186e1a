/*
 * Gives a view controller a table as its root view, loaded from a nib or built in code, and acts
 * as that table's data source and delegate. loadView picks the source, and setTableView does the
 * wiring for tables made in code.
 */
#include "ui/table_view_controller.h"

#include "ui/screen.h"

namespace ui {

TableViewController::TableViewController(TableViewStyle style) : ViewController(""), style_(style) {}

TableViewController::TableViewController(std::string nibName) : ViewController(std::move(nibName)) {}

TableViewController::~TableViewController() {
  // The table can outlive the controller, so its pointers back are cleared, but only where they
  // still lead here.
  if (auto* t = dynamic_cast<TableView*>(viewIfLoaded())) {
    if (t->dataSource() == this) t->setDataSource(nullptr);
    if (t->delegate() == this) t->setDelegate(nullptr);
  }
}

void TableViewController::loadView() {
  NibRegistry& reg = NibRegistry::shared();
  // An explicit nib name wins; the class name is tried only when none was given.
  std::string name = nibName().empty() && reg.hasNib(className()) ? className() : nibName();
  if (!name.empty() && reg.hasNib(name)) {
    ViewController::loadView();
    std::shared_ptr<View> v(viewIfLoaded() ? viewIfLoaded()->self() : nullptr);
    if (auto t = std::dynamic_pointer_cast<TableView>(v)) {
      // Connections made in the nib are kept.
      if (!t->dataSource()) t->setDataSource(this);
      if (!t->delegate()) t->setDelegate(this);
      return;
    }
    // The nib's root is no table, so a new one takes over its frame and resizing mask.
    auto table = std::make_shared<TableView>(v ? v->frame() : Screen::main().applicationFrame(), style_);
    if (v) table->setAutoresizingMask(v->autoresizingMask());
    setTableView(table);
    return;
  }
  auto table = std::make_shared<TableView>(Screen::main().applicationFrame(), style_);
  table->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  setTableView(table);
}

void TableViewController::setTableView(std::shared_ptr<TableView> table) {
  if (table) {
    table->setDataSource(this);
    table->setDelegate(this);
  }
  setView(std::move(table));
}

TableView* TableViewController::tableView() { return dynamic_cast<TableView*>(view().get()); }

std::shared_ptr<TableView> TableViewController::sharedTableView() { return std::dynamic_pointer_cast<TableView>(view()); }

void TableViewController::viewWillAppear(bool animated) {
  if (!clearsSelection_) return;
  // viewIfLoaded avoids loading the view just for this.
  if (auto* t = dynamic_cast<TableView*>(viewIfLoaded())) {
    if (auto p = t->indexPathForSelectedRow()) t->deselectRowAtIndexPath(*p, animated);
  }
}

}  // namespace ui
