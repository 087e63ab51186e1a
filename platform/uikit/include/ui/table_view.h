#pragma once
// Table views: sections of rows in a vertical scroll view.
//
// reloadData asks the data source for the number of sections and of rows in each, and the
// delegate for the height of every section header and footer and of every row (kept as prefix
// sums, so a reload of N rows costs O(N)); cells are asked only for the rows that are visible,
// found by binary search. A row of height 0 is hidden (no cell is made for it). Cells that
// scroll out of view, and all visible cells at a reload, go to a reuse pool by their reuse
// identifier; dequeueReusableCellWithIdentifier hands them out again (none when the pool of that
// identifier is empty). reloadData also clears the selection, without callbacks, and moves an
// offset that lies past the end of shrunk content back to the end.
//
// Selection is single: a tap on a row asks willSelectRowAtIndexPath, then, when another row was
// selected, deselects it (didDeselectRowAtIndexPath) and then selects the tapped row
// (didSelectRowAtIndexPath). Tapping the selected row sends didSelectRowAtIndexPath again.
// selectRowAtIndexPath and deselectRowAtIndexPath send no callbacks.
//
// Data-source and delegate methods drop the sender keyword: cellForRowAtIndexPath(table, path).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/scroll_view.h"
#include "ui/table_view_cell.h"

namespace ui {

struct IndexPath {
  int section = 0;
  int row = 0;
  constexpr IndexPath() = default;
  constexpr IndexPath(int section_, int row_) : section(section_), row(row_) {}
  // The platform's argument order: row first.
  static constexpr IndexPath forRow(int row, int section) { return IndexPath(section, row); }
  friend constexpr auto operator<=>(const IndexPath&, const IndexPath&) = default;
  std::string toString() const;  // "[section, row]"
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

class TableView;

// Heights a delegate may answer to let the table choose.
inline constexpr double kTableViewAutomaticDimension = -1.0;

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSectionsInTableView(TableView& table) { return 1; }
  virtual int numberOfRowsInSection(TableView& table, int section) { return 0; }
  // A data source that gives no cell gets an empty one in its place (and a log line).
  virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) {
    return nullptr;
  }
  virtual std::optional<std::string> titleForHeaderInSection(TableView& table, int section) { return std::nullopt; }
  virtual std::optional<std::string> titleForFooterInSection(TableView& table, int section) { return std::nullopt; }
};

// The table's delegate is also its scroll view delegate.
class TableViewDelegate : public virtual ScrollViewDelegate {
 public:
  // The table's rowHeight unless answered.
  virtual double heightForRowAtIndexPath(TableView& table, const IndexPath& path);
  // kTableViewAutomaticDimension: the table's own choice (a titled or viewed header gets
  // sectionHeaderHeight, other headers 0 in the plain style).
  virtual double heightForHeaderInSection(TableView& table, int section) { return kTableViewAutomaticDimension; }
  virtual double heightForFooterInSection(TableView& table, int section) { return kTableViewAutomaticDimension; }
  virtual std::shared_ptr<View> viewForHeaderInSection(TableView& table, int section) { return nullptr; }
  virtual std::shared_ptr<View> viewForFooterInSection(TableView& table, int section) { return nullptr; }
  virtual void willDisplayCell(TableView& table, TableViewCell& cell, const IndexPath& path) {}
  // The row to select instead (the same path by default), or none to refuse the tap.
  virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView& table, const IndexPath& path) { return path; }
  virtual void didSelectRowAtIndexPath(TableView& table, const IndexPath& path) {}
  virtual std::optional<IndexPath> willDeselectRowAtIndexPath(TableView& table, const IndexPath& path) { return path; }
  virtual void didDeselectRowAtIndexPath(TableView& table, const IndexPath& path) {}
  virtual void accessoryButtonTappedForRowWithIndexPath(TableView& table, const IndexPath& path) {}
};

class TableView : public ScrollView {
 public:
  explicit TableView(const Rect& frame = Rect(), TableViewStyle style = TableViewStyle::Plain);
  ~TableView() override;

  TableViewStyle style() const { return style_; }

  TableViewDataSource* dataSource() const { return dataSource_; }
  void setDataSource(TableViewDataSource* ds);
  TableViewDelegate* delegate() const { return tableDelegate_; }
  // Also the scroll view delegate.
  void setDelegate(TableViewDelegate* d);

  // ---- data ----
  void reloadData();
  int numberOfSections();
  int numberOfRowsInSection(int section);

  // ---- cells ----
  // A cell from the reuse pool (prepareForReuse already called), or none.
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
  // The visible cell of the row, or none.
  TableViewCell* cellForRowAtIndexPath(const IndexPath& path) const;
  std::vector<TableViewCell*> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
  // The row at a point in the table's (content) coordinates; none in a header, a gap or past the end.
  std::optional<IndexPath> indexPathForRowAtPoint(Point p);
  Rect rectForRowAtIndexPath(const IndexPath& path);
  Rect rectForSection(int section);
  Rect rectForHeaderInSection(int section);
  Rect rectForFooterInSection(int section);
  // The view shown for the header (the delegate's, or the table's own for a title), or none.
  View* headerViewForSection(int section) const;
  // Cells waiting in the reuse pool, over all identifiers.
  size_t reusePoolSize() const;

  // ---- selection ----
  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
  // No callbacks. None clears the selection. Scrolls the row into the position given.
  void selectRowAtIndexPath(const std::optional<IndexPath>& path, bool animated, TableViewScrollPosition position);
  void deselectRowAtIndexPath(const IndexPath& path, bool animated);
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool a) { allowsSelection_ = a; }

  void scrollToRowAtIndexPath(const IndexPath& path, TableViewScrollPosition position, bool animated);

  // ---- look ----
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h) { rowHeight_ = h; }
  double sectionHeaderHeight() const { return headerHeight_; }
  void setSectionHeaderHeight(double h) { headerHeight_ = h; }
  double sectionFooterHeight() const { return footerHeight_; }
  void setSectionFooterHeight(double h) { footerHeight_ = h; }
  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle s);
  const gfx::Color& separatorColor() const { return separatorColor_; }
  void setSeparatorColor(const gfx::Color& c);
  // Left and right insets of the lines (the default: 15 points at the left).
  EdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(const EdgeInsets& e);
  // Behind the rows, filling the table's visible area; does not scroll.
  View* backgroundView() const { return backgroundView_.get(); }
  void setBackgroundView(std::shared_ptr<View> v);
  // Above the first section and below the last; their own heights.
  View* tableHeaderView() const { return tableHeader_.get(); }
  void setTableHeaderView(std::shared_ptr<View> v);
  View* tableFooterView() const { return tableFooter_.get(); }
  void setTableFooterView(std::shared_ptr<View> v);

  // Number of cellForRowAtIndexPath calls so far (tests and benchmarks).
  uint64_t cellRequests() const { return cellRequests_; }

  void layoutSubviews() override;
  void drawRect(gfx::Context& ctx, const Rect& dirty) override;
  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesMoved(const Touches& touches, const Event& event) override;
  void touchesEnded(const Touches& touches, const Event& event) override;
  void touchesCancelled(const Touches& touches, const Event& event) override;

 protected:
  void contentOffsetDidChange() override;
  void dragDidBegin() override;

 private:
  struct Section {
    int rows = 0;
    double top = 0;         // y of the header's top
    double headerHeight = 0;
    double footerHeight = 0;
    std::vector<double> rowTops;  // rows + 1 entries, in content coordinates
    std::optional<std::string> headerTitle, footerTitle;
    std::shared_ptr<View> headerView, footerView;
    double rowsTop() const { return top + headerHeight; }
    double rowsBottom() const { return rowTops.empty() ? rowsTop() : rowTops.back(); }
    double bottom() const { return rowsBottom() + footerHeight; }
  };

  void ensureData();
  void computeGeometry();
  void layoutVisible();
  void placeCell(TableViewCell& cell, const IndexPath& path);
  // To the reuse pool, out of the table (or, `inPlace`, left where it is until the rows are laid
  // out again: see reloadData).
  void enqueue(std::shared_ptr<TableViewCell> cell, bool inPlace = false);
  bool validPath(const IndexPath& p) const;
  double rowHeightAt(const IndexPath& p) const;
  std::shared_ptr<View> makeTitleView(const std::string& title, bool header) const;
  void layoutSectionViews(double top, double bottom);
  void unhighlightPressed();
  void userSelect(const IndexPath& path);
  double contentBottomOfRows() const;
  size_t firstVisibleSection(double y) const;

  TableViewStyle style_;
  TableViewDataSource* dataSource_ = nullptr;
  TableViewDelegate* tableDelegate_ = nullptr;
  bool needsReload_ = true;
  bool reloading_ = false;
  std::vector<Section> sections_;
  double tableHeaderHeight_ = 0;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
  std::optional<IndexPath> selected_;
  std::optional<IndexPath> pressed_;
  bool allowsSelection_ = true;
  double rowHeight_ = TableViewCell::kDefaultHeight;
  double headerHeight_ = 22;
  double footerHeight_ = 22;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
  gfx::Color separatorColor_ = gfx::Color::withWhite(0.8);
  EdgeInsets separatorInset_{0, 15, 0, 0};
  std::shared_ptr<View> backgroundView_;
  std::shared_ptr<View> tableHeader_, tableFooter_;
  uint64_t cellRequests_ = 0;
};

}  // namespace ui
