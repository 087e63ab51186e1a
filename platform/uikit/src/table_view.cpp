/*
 * Lays out a scrolling list of sections and rows and shows cells only for the rows that meet the
 * visible band. A reload asks the data source and the delegate for counts, titles, views and
 * heights and turns them into content coordinates in sections_; scrolling, hit testing and the
 * rect queries then search those numbers. Cells travel between visible_, keyed by index path, and
 * pool_, keyed by reuse identifier. Changing the data source or delegate just marks the data
 * stale, and the next call of ensureData reloads. Touches mark one pressed row, and a release over
 * that same row becomes a selection, which the delegate can redirect or refuse.
 */
#include "ui/table_view.h"

#include <algorithm>
#include <cmath>

#include "fnd/format.h"
#include "fnd/log.h"
#include "gfx/context.h"
#include "ui/screen.h"

namespace ui {

namespace {

// enqueue drops a cell when its identifier already has this many waiting, which bounds what the
// pool can hold.
constexpr size_t kMaxPooledPerIdentifier = 64;

// The header or footer the table makes for a section title.
class SectionTitleView : public View {
 public:
  SectionTitleView(const std::string& title, bool plain, bool header) : plain_(plain), header_(header) {
    label_ = std::make_shared<Label>();
    label_->setText(title);
    label_->setBackgroundColor(gfx::Color::clear());
    if (plain) {
      setBackgroundColor(gfx::Color::rgb255(247, 247, 247));
      label_->setFont(gfx::Font::boldSystem(15));
      label_->setTextColor(gfx::Color::withWhite(0.2));
    } else {
      label_->setFont(gfx::Font::system(13));
      label_->setTextColor(gfx::Color::rgb255(109, 109, 114));
      label_->setNumberOfLines(0);
    }
    addSubview(label_);
  }
  // A plain title fills the full height. A grouped header title sits 6 points above the bottom
  // edge and a footer title 6 below the top, so both stay close to their rows: a label 16 high in
  // a header of 38 starts at 38 - 16 - 6 = 16. A label too tall for its gap starts at 0 rather
  // than above the view.
  void layoutSubviews() override {
    Rect b = bounds();
    double w = std::max(0.0, b.width() - 2 * TableViewCell::kMargin);
    if (plain_) {
      label_->setFrame(Rect(TableViewCell::kMargin, 0, w, b.height()));
    } else {
      double h = std::min(b.height(), std::ceil(label_->sizeThatFits(Size(w, b.height())).height));
      double y = header_ ? b.height() - h - 6 : 6;
      label_->setFrame(Rect(TableViewCell::kMargin, std::max(0.0, y), w, h));
    }
  }

 private:
  std::shared_ptr<Label> label_;
  bool plain_, header_;
};

}  // namespace

std::string IndexPath::toString() const { return fnd::format("[%d, %d]", section, row); }

// The fallback for a delegate that does not override it: one uniform height for the rows.
double TableViewDelegate::heightForRowAtIndexPath(TableView& table, const IndexPath& path) {
  return table.rowHeight();
}

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
  setBackgroundColor(style == TableViewStyle::Plain ? gfx::Color::white() : gfx::Color::rgb255(239, 239, 244));
  setAlwaysBounceVertical(true);
  if (style == TableViewStyle::Grouped) {
    // These defaults apply where a section has a title or a view and the delegate gives no usable
    // height for it.
    headerHeight_ = 38;
    footerHeight_ = 38;
  }
}

TableView::~TableView() = default;

void TableView::setDataSource(TableViewDataSource* ds) {
  dataSource_ = ds;
  // Nothing is asked of the new data source yet. The flag makes the next ensureData reload, so
  // several setters called in a row can share one reload.
  needsReload_ = true;
  setNeedsLayout();
}

void TableView::setDelegate(TableViewDelegate* d) {
  tableDelegate_ = d;
  // The base class gets the same object, so scrolling and table events reach one delegate.
  ScrollView::setDelegate(d);
  needsReload_ = true;
  setNeedsLayout();
}

// ---- data ----

void TableView::ensureData() {
  // The reloading_ test lets a data source query the table from inside its own callbacks without
  // starting a second reload.
  if (needsReload_ && !reloading_) reloadData();
}

void TableView::reloadData() {
  if (reloading_) return;  // a data source that reloads from inside a reload
  reloading_ = true;
  // Cleared before the callbacks run: if one of them sets another data source or delegate, the
  // flag goes up again and that change is not lost.
  needsReload_ = false;
  // The cells on screen go to the pool where they are, the lowest row's last, so that a data
  // source asking for the rows from the top gets each row's cell back in its place: one it fills
  // as it was repaints nothing. Those not taken again leave once the rows are laid out.
  std::vector<std::shared_ptr<TableViewCell>> shown;
  for (auto it = visible_.rbegin(); it != visible_.rend(); ++it) {
    shown.push_back(it->second);
    // With rows 3, 4 and 5 on screen under one identifier, the pool receives 5, 4, 3. Dequeuing
    // takes from the back, so the request for row 3 gets the cell that showed row 3.
    enqueue(it->second, true);
  }
  visible_.clear();
  // Taken before computeGeometry replaces the sections, to tell at the end whether the lines of
  // the empty rows have moved.
  const double linesFrom = contentBottomOfRows();
  // The table reaches these views through sections_, which computeGeometry clears, so they must
  // leave the view tree first or they would stay on screen.
  for (auto& s : sections_) {
    if (s.headerView) s.headerView->removeFromSuperview();
    if (s.footerView) s.footerView->removeFromSuperview();
  }
  // The old path may name another row after the reload, so selection and press are dropped. The
  // delegate is not told.
  if (selected_) {
    selected_.reset();
  }
  pressed_.reset();
  computeGeometry();
  // Must come before layoutVisible, which returns at once while the flag is set. Up to here the
  // flag kept callbacks from laying out cells over half-built sections.
  reloading_ = false;
  // Content that shrank under the offset: show its end rather than empty space.
  if (!isDragging() && !isDecelerating() && contentOffset().y > maxContentOffset().y) {
    setContentOffset(Point(contentOffset().x, maxContentOffset().y));
  }
  layoutVisible();
  for (auto& c : shown) {
    if (c->superview() != this) continue;
    bool placed = false;
    // The search goes by cell and not by its former path, since the data source may have put the
    // same cell in another row.
    for (auto& [path, cell] : visible_) placed = placed || cell == c;
    if (!placed) c->removeFromSuperview();  // still pooled, or taken and dropped
  }
  // The table draws only the lines of the empty rows below the last one.
  if (contentBottomOfRows() != linesFrom) setNeedsDisplay();
}

double TableView::rowHeightAt(const IndexPath& p) const {
  double h = tableDelegate_ ? tableDelegate_->heightForRowAtIndexPath(const_cast<TableView&>(*this), p) : rowHeight_;
  // Written as !(h > 0) because each ordered comparison with NaN is false: a test for h <= 0 would
  // let NaN through, and it would spread to the tops of the rows that follow.
  if (!(h > 0)) return 0;  // negative and NaN heights hide the row
  // The cap also catches infinity, which would make later tops infinite and their differences NaN.
  return std::min(h, 1e7);
}

// Stacks the sections from top to bottom, each starting where the one before ends and the first
// right under the table header. Negative counts are taken as 0. Row heights are asked for all rows
// here, not just the visible ones, because the content size and the binary searches need each top.
void TableView::computeGeometry() {
  sections_.clear();
  int n = dataSource_ ? std::max(0, dataSource_->numberOfSectionsInTableView(*this)) : 0;
  sections_.resize(static_cast<size_t>(n));
  tableHeaderHeight_ = tableHeader_ ? tableHeader_->frame().height() : 0;
  double y = tableHeaderHeight_;
  bool plain = style_ == TableViewStyle::Plain;
  for (int s = 0; s < n; ++s) {
    Section& sec = sections_[static_cast<size_t>(s)];
    sec.rows = std::max(0, dataSource_->numberOfRowsInSection(*this, s));
    sec.headerTitle = dataSource_->titleForHeaderInSection(*this, s);
    sec.footerTitle = dataSource_->titleForFooterInSection(*this, s);
    if (tableDelegate_) {
      sec.headerView = tableDelegate_->viewForHeaderInSection(*this, s);
      sec.footerView = tableDelegate_->viewForFooterInSection(*this, s);
    }
    bool hasHeader = sec.headerView || sec.headerTitle;
    bool hasFooter = sec.footerView || sec.footerTitle;
    double hh = tableDelegate_ ? tableDelegate_->heightForHeaderInSection(*this, s) : kTableViewAutomaticDimension;
    // A negative or NaN height falls back to the table's default if there is a title or view.
    // Otherwise the plain style leaves no space and the grouped style leaves a gap, 35 above the
    // first section and 17 above the others. An explicit 0 is kept and hides the header.
    if (hh < 0 || std::isnan(hh)) hh = hasHeader ? headerHeight_ : (plain ? 0 : (s == 0 ? 35 : 17));
    double fh = tableDelegate_ ? tableDelegate_->heightForFooterInSection(*this, s) : kTableViewAutomaticDimension;
    if (fh < 0 || std::isnan(fh)) fh = hasFooter ? footerHeight_ : (plain ? 0 : 17);
    sec.headerHeight = hh;
    sec.footerHeight = fh;
    // A view from the delegate wins over a title, and a header without height gets no title view
    // at all.
    if (!sec.headerView && sec.headerTitle && hh > 0) sec.headerView = makeTitleView(*sec.headerTitle, true);
    if (!sec.footerView && sec.footerTitle && fh > 0) sec.footerView = makeTitleView(*sec.footerTitle, false);
    sec.top = y;
    // One entry more than there are rows: entry r is the top of row r and the bottom of row r - 1.
    // Three rows of 44 that start at 38 give 38, 82, 126, 170. A hidden row shows as two equal
    // neighbours.
    sec.rowTops.resize(static_cast<size_t>(sec.rows) + 1);
    double t = sec.rowsTop();
    sec.rowTops[0] = t;
    for (int r = 0; r < sec.rows; ++r) {
      t += rowHeightAt(IndexPath(s, r));
      sec.rowTops[static_cast<size_t>(r) + 1] = t;
    }
    y = sec.bottom();
  }
  // The table header and footer keep the height of their own frames and take the table's width.
  // Their heights are part of the content size.
  double footerH = tableFooter_ ? tableFooter_->frame().height() : 0;
  if (tableHeader_) tableHeader_->setFrame(Rect(0, 0, bounds().width(), tableHeaderHeight_));
  if (tableFooter_) tableFooter_->setFrame(Rect(0, y, bounds().width(), footerH));
  setContentSize(Size(bounds().width(), y + footerH));
}

// The place of the table footer and the start of the lines for empty rows. Without sections that
// is right under the table header.
double TableView::contentBottomOfRows() const {
  return sections_.empty() ? tableHeaderHeight_ : sections_.back().bottom();
}

std::shared_ptr<View> TableView::makeTitleView(const std::string& title, bool header) const {
  return std::make_shared<SectionTitleView>(title, style_ == TableViewStyle::Plain, header);
}

int TableView::numberOfSections() {
  ensureData();
  // The count is the one from the last reload, so it agrees with the rows laid out even if the
  // data source has changed its mind since.
  return static_cast<int>(sections_.size());
}

int TableView::numberOfRowsInSection(int section) {
  ensureData();
  if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
  return sections_[static_cast<size_t>(section)].rows;
}

// Checks against the sections as they stand, without reloading stale ones. placeCell and the rect
// queries index rowTops without a check of their own, so a path has to pass here before it reaches
// them.
bool TableView::validPath(const IndexPath& p) const {
  return p.section >= 0 && p.section < static_cast<int>(sections_.size()) && p.row >= 0 &&
         p.row < sections_[static_cast<size_t>(p.section)].rows;
}

// ---- visible cells ----

size_t TableView::firstVisibleSection(double y) const {
  // Sections are stacked, so their bottoms never decrease and a binary search works. A section
  // that ends exactly at y is already past: with bottoms at 200 and 500, y = 200 gives section 1.
  // A result equal to the number of sections means y is below them all.
  auto it = std::partition_point(sections_.begin(), sections_.end(), [y](const Section& s) { return s.bottom() <= y; });
  return static_cast<size_t>(it - sections_.begin());
}

// Takes a cell out of use. Without an identifier, or with a full pool, the cell leaves the table
// and this reference to it goes. With inPlace a pooled cell stays in the view tree, and the caller
// has to remove it later if nobody takes it again, as reloadData does.
void TableView::enqueue(std::shared_ptr<TableViewCell> cell, bool inPlace) {
  if (!cell) return;
  auto* pool = cell->reuseIdentifier().empty() ? nullptr : &pool_[cell->reuseIdentifier()];
  const bool kept = pool && pool->size() < kMaxPooledPerIdentifier;
  if (cell->superview() == this && !(kept && inPlace)) cell->removeFromSuperview();
  if (kept) pool->push_back(std::move(cell));
}

// Gives the cell pooled last, or null when none waits, and then the data source has to make one.
// During a reload the cell may still be a subview of the table, which layoutVisible allows for.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  auto it = pool_.find(identifier);
  if (it == pool_.end() || it->second.empty()) return nullptr;
  auto cell = std::move(it->second.back());
  it->second.pop_back();
  cell->prepareForReuse();
  return cell;
}

size_t TableView::reusePoolSize() const {
  size_t n = 0;
  for (const auto& [id, cells] : pool_) n += cells.size();
  return n;
}

// Brings a cell in line with the table's current geometry, separators, selection and press. The
// path must be valid. It can be called again at any time, since the selection and highlight
// setters run only when their state differs.
void TableView::placeCell(TableViewCell& cell, const IndexPath& path) {
  const Section& sec = sections_[static_cast<size_t>(path.section)];
  double top = sec.rowTops[static_cast<size_t>(path.row)];
  double h = sec.rowTops[static_cast<size_t>(path.row) + 1] - top;
  cell.setFrame(Rect(0, top, bounds().width(), h));
  cell.setSeparator(separatorStyle_, separatorColor_, separatorInset_);
  bool sel = selected_ && *selected_ == path;
  if (cell.isSelected() != sel) cell.setSelected(sel, false);
  bool pressed = pressed_ && *pressed_ == path;
  if (cell.isHighlighted() != pressed) cell.setHighlighted(pressed, false);
  cell.layoutIfNeeded();
}

void TableView::layoutVisible() {
  if (reloading_) return;
  Rect vis = bounds();
  double y0 = vis.minY(), y1 = vis.maxY();
  // The origin of bounds moves with the scroll offset, so the background view has to follow it to
  // stay put on screen.
  if (backgroundView_) backgroundView_->setFrame(vis);

  // The rows that intersect the visible band and have a height.
  std::vector<IndexPath> wanted;
  if (vis.height() > 0) {
    for (size_t s = firstVisibleSection(y0); s < sections_.size() && sections_[s].top < y1; ++s) {
      const Section& sec = sections_[s];
      const auto& tops = sec.rowTops;
      if (sec.rows == 0) continue;
      // From begin() + 1 on, rowTops is a list of row bottoms, and the search finds the first one
      // greater than y0. With tops 38, 82, 126, 170 and y0 = 82 that is 126, so row 1 is the
      // first; row 0 ends exactly at the edge and is not wanted.
      auto first = std::upper_bound(tops.begin() + 1, tops.end(), y0);
      for (size_t r = static_cast<size_t>(first - (tops.begin() + 1)); r < static_cast<size_t>(sec.rows) && tops[r] < y1;
           ++r) {
        if (tops[r + 1] > tops[r]) wanted.emplace_back(static_cast<int>(s), static_cast<int>(r));
      }
    }
  }

  // Cells that left the band go to the pool first, so the data source can reuse them now.
  for (auto it = visible_.begin(); it != visible_.end();) {
    // wanted was filled section by section and row by row, the order the binary search relies on.
    if (!std::binary_search(wanted.begin(), wanted.end(), it->first)) {
      // A pressed row that scrolls away ends its press, so lifting the finger no longer selects
      // it.
      if (pressed_ && *pressed_ == it->first) pressed_.reset();
      auto cell = std::move(it->second);
      it = visible_.erase(it);
      cell->setHighlighted(false, false);
      enqueue(std::move(cell));
    } else {
      ++it;
    }
  }

  for (const IndexPath& path : wanted) {
    // A row that stays on screen keeps its cell and its frame. The data source is asked only for
    // rows that have just come in.
    if (visible_.count(path)) continue;
    std::shared_ptr<TableViewCell> cell;
    if (dataSource_) {
      ++cellRequests_;
      cell = dataSource_->cellForRowAtIndexPath(*this, path);
    }
    if (reloading_ || sections_.empty() || !validPath(path)) return;  // the data source reloaded meanwhile
    if (!cell) {
      fnd::logf("Table view: the data source gave no cell for row %d of section %d\n", path.row, path.section);
      // A blank cell keeps the row's place, and the steps below need no null check.
      cell = std::make_shared<TableViewCell>();
    }
    for (auto it = visible_.begin(); it != visible_.end(); ++it) {  // one cell for two rows: the later wins
      if (it->second == cell) {
        visible_.erase(it);
        break;
      }
    }
    // Cells go in at the bottom, just above the background view. Section views and the table
    // header and footer are added at the front, so a pinned header covers the rows that pass under
    // it.
    if (cell->superview() != this) insertSubview(cell, backgroundView_ ? 1 : 0);
    visible_[path] = cell;
    placeCell(*cell, path);
    // The cell is already in visible_, so a delegate that looks it up by path from inside this
    // call finds it.
    if (tableDelegate_) tableDelegate_->willDisplayCell(*this, *cell, path);
  }
  layoutSectionViews(y0, y1);
}

void TableView::layoutSectionViews(double y0, double y1) {
  double w = bounds().width();
  bool plain = style_ == TableViewStyle::Plain;
  double pinTop = y0 + contentInset().top;
  auto show = [this, w, y0, y1](const std::shared_ptr<View>& v, double y, double h) {
    if (!v) return;
    // A view outside the band leaves the tree, but its section still holds it, so scrolling back
    // shows the same view.
    if (h > 0 && y < y1 && y + h > y0) {
      if (v->superview() != this) addSubview(v);
      v->setFrame(Rect(0, y, w, h));
    } else if (v->superview() == this) {
      v->removeFromSuperview();
    }
  };
  for (const Section& sec : sections_) {
    double y = sec.top;
    // A plain header sticks to the top of the visible area until its section's end pushes it out.
    // For a section from 100 to 400 with a header of 28, pinTop 250 puts it at 250, while pinTop
    // 390 puts it at 400 - 28 = 372. Before the section reaches the top, the header rests at 100.
    if (plain) y = std::max(sec.top, std::min(pinTop, sec.bottom() - sec.headerHeight));
    show(sec.headerView, y, sec.headerHeight);
    show(sec.footerView, sec.rowsBottom(), sec.footerHeight);
  }
  if (tableHeader_ && tableHeader_->superview() != this) addSubview(tableHeader_);
  if (tableFooter_ && tableFooter_->superview() != this) addSubview(tableFooter_);
}

void TableView::contentOffsetDidChange() {
  // With stale data the rows may no longer exist, so the work is left to the layout pass, which
  // reloads first.
  if (!needsReload_) layoutVisible();
  // drawRect paints just the empty-row lines within the current bounds, so other lines are due
  // after a scroll.
  if (style_ == TableViewStyle::Plain && !tableFooter_) setNeedsDisplay();
}

void TableView::layoutSubviews() {
  ensureData();
  double w = bounds().width();
  // A new width stretches what is there; row heights stay those of the last reload. The cells on
  // screen are placed again here because layoutVisible skips rows that already have one.
  if (contentSize().width != w) {
    setContentSize(Size(w, contentSize().height));
    if (tableHeader_) tableHeader_->setFrame(Rect(0, 0, w, tableHeaderHeight_));
    if (tableFooter_) tableFooter_->setFrame(Rect(0, contentBottomOfRows(), w, tableFooter_->frame().height()));
    for (auto& [path, cell] : visible_) placeCell(*cell, path);
  }
  layoutVisible();
}

// Null for a row that is not on screen, even if it exists. The table owns the cell, so the pointer
// should not be kept.
TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& path) const {
  auto it = visible_.find(path);
  return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<TableViewCell*> TableView::visibleCells() const {
  std::vector<TableViewCell*> out;
  for (const auto& [p, c] : visible_) out.push_back(c.get());
  return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> out;
  for (const auto& [p, c] : visible_) out.push_back(p);
  return out;
}

// A cell waiting in the pool belongs to no row and gives an empty result.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
  for (const auto& [p, c] : visible_)
    if (c.get() == cell) return p;
  return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
  ensureData();
  size_t s = firstVisibleSection(p.y);
  if (s >= sections_.size()) return std::nullopt;
  const Section& sec = sections_[s];
  // Headers, footers and the space outside the sections belong to no row. The end of the rows is
  // excluded too, so the search below has a bottom greater than p.y to find.
  if (sec.rows == 0 || p.y < sec.rowTops.front() || p.y >= sec.rowTops.back()) return std::nullopt;
  // The same search over row bottoms as in layoutVisible. It passes over hidden rows: with tops 0,
  // 44, 44, 88 a point at 44 hits row 2, not the empty row 1.
  auto it = std::upper_bound(sec.rowTops.begin() + 1, sec.rowTops.end(), p.y);
  int r = static_cast<int>(it - (sec.rowTops.begin() + 1));
  if (r >= sec.rows) return std::nullopt;
  return IndexPath(static_cast<int>(s), r);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& path) {
  ensureData();
  if (!validPath(path)) return Rect();
  const Section& sec = sections_[static_cast<size_t>(path.section)];
  double top = sec.rowTops[static_cast<size_t>(path.row)];
  return Rect(0, top, bounds().width(), sec.rowTops[static_cast<size_t>(path.row) + 1] - top);
}

Rect TableView::rectForSection(int section) {
  ensureData();
  if (section < 0 || section >= static_cast<int>(sections_.size())) return Rect();
  const Section& sec = sections_[static_cast<size_t>(section)];
  return Rect(0, sec.top, bounds().width(), sec.bottom() - sec.top);
}

Rect TableView::rectForHeaderInSection(int section) {
  ensureData();
  if (section < 0 || section >= static_cast<int>(sections_.size())) return Rect();
  const Section& sec = sections_[static_cast<size_t>(section)];
  // This is the header's resting place at the top of the section, not where the plain style may
  // have pinned it.
  return Rect(0, sec.top, bounds().width(), sec.headerHeight);
}

Rect TableView::rectForFooterInSection(int section) {
  ensureData();
  if (section < 0 || section >= static_cast<int>(sections_.size())) return Rect();
  const Section& sec = sections_[static_cast<size_t>(section)];
  return Rect(0, sec.rowsBottom(), bounds().width(), sec.footerHeight);
}

// Covers views made from titles as well as the delegate's. It does not reload stale data, so
// before the first reload it gives null.
View* TableView::headerViewForSection(int section) const {
  if (section < 0 || section >= static_cast<int>(sections_.size())) return nullptr;
  return sections_[static_cast<size_t>(section)].headerView.get();
}

// ---- selection ----

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& path, bool animated,
                                     TableViewScrollPosition position) {
  // Selection from code does not call the delegate, unlike userSelect. An empty path clears the
  // selection, and an invalid one leaves it as it was.
  ensureData();
  if (path && !validPath(*path)) return;
  if (selected_ && (!path || *selected_ != *path)) {
    if (auto* c = cellForRowAtIndexPath(*selected_)) c->setSelected(false, animated);
    selected_.reset();
  }
  if (!path) return;
  selected_ = path;
  // A row that is off screen has no cell to change; placeCell gives it the selected look when it
  // comes in.
  if (auto* c = cellForRowAtIndexPath(*path)) c->setSelected(true, animated);
  if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*path, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& path, bool animated) {
  if (auto* c = cellForRowAtIndexPath(path)) c->setSelected(false, animated);
  if (selected_ && *selected_ == path) selected_.reset();
}

void TableView::userSelect(const IndexPath& tapped) {
  // The delegate is asked first. It may name another row, which is then checked like any path, or
  // return nothing to refuse the tap.
  std::optional<IndexPath> target = tableDelegate_ ? tableDelegate_->willSelectRowAtIndexPath(*this, tapped) : tapped;
  if (!target || !validPath(*target)) return;
  if (selected_ && *selected_ != *target) {
    // A copy, because selected_ is reset before the delegate is told which row was deselected.
    IndexPath old = *selected_;
    std::optional<IndexPath> oldTarget = tableDelegate_ ? tableDelegate_->willDeselectRowAtIndexPath(*this, old) : old;
    if (oldTarget) {
      if (auto* c = cellForRowAtIndexPath(old)) c->setSelected(false, false);
      if (selected_ && *selected_ == old) selected_.reset();
      if (tableDelegate_) tableDelegate_->didDeselectRowAtIndexPath(*this, old);
    }
  }
  if (!validPath(*target)) return;  // the deselection reloaded a shorter table
  selected_ = target;
  if (auto* c = cellForRowAtIndexPath(*target)) c->setSelected(true, false);
  // Comes last, so a delegate that deselects the row at once finds the selection already in place.
  if (tableDelegate_) tableDelegate_->didSelectRowAtIndexPath(*this, *target);
}

void TableView::scrollToRowAtIndexPath(const IndexPath& path, TableViewScrollPosition position, bool animated) {
  ensureData();
  if (!validPath(path)) return;
  Rect r = rectForRowAtIndexPath(path);
  if (position == TableViewScrollPosition::None) {
    scrollRectToVisible(r, animated);
    return;
  }
  EdgeInsets in = contentInset();
  // The height between the insets is what the row is aligned in. For a row from 880 to 924, a
  // table 564 high and a top inset of 64, vh is 500 and the offset is 816 for the top, 902 - 64 -
  // 250 = 588 for the middle and 924 - 64 - 500 = 360 for the bottom.
  double vh = bounds().height() - in.top - in.bottom;
  double y = r.minY() - in.top;
  if (position == TableViewScrollPosition::Middle) y = r.midY() - in.top - vh / 2;
  if (position == TableViewScrollPosition::Bottom) y = r.maxY() - in.top - vh;
  // Rows near either end cannot reach the wanted position without showing empty space, so the
  // offset stops at the limit.
  y = std::clamp(y, minContentOffset().y, maxContentOffset().y);
  setContentOffset(Point(contentOffset().x, y), animated);
}

// ---- look ----

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle s) {
  separatorStyle_ = s;
  // Cells off screen get the new style from placeCell when they come in. The repaint is for the
  // empty-row lines, which the table draws itself; the colour and inset setters work the same way.
  for (auto& [path, cell] : visible_) placeCell(*cell, path);
  setNeedsDisplay();
}

void TableView::setSeparatorColor(const gfx::Color& c) {
  separatorColor_ = c;
  for (auto& [path, cell] : visible_) placeCell(*cell, path);
  setNeedsDisplay();
}

void TableView::setSeparatorInset(const EdgeInsets& e) {
  separatorInset_ = e;
  for (auto& [path, cell] : visible_) placeCell(*cell, path);
  setNeedsDisplay();
}

void TableView::setBackgroundView(std::shared_ptr<View> v) {
  if (backgroundView_ == v) return;
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  if (backgroundView_) {
    backgroundView_->setFrame(bounds());
    // Index 0 belongs to the background view, and layoutVisible inserts cells at 1 while there is
    // one.
    insertSubview(backgroundView_, 0);
  }
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
  if (tableHeader_ == v) return;
  if (tableHeader_) tableHeader_->removeFromSuperview();
  tableHeader_ = std::move(v);
  double h = tableHeader_ ? tableHeader_->frame().height() : 0;
  // Measured against the height that the current rowTops include. Replacing a header of 44 with
  // one of 100 moves the sections and rows down by 56.
  double delta = h - tableHeaderHeight_;
  tableHeaderHeight_ = h;
  if (tableHeader_) {
    tableHeader_->setFrame(Rect(0, 0, bounds().width(), h));
    addSubview(tableHeader_);
  }
  if (delta != 0 && !needsReload_) {  // shift the rows; no need to ask the data source again
    for (auto& s : sections_) {
      s.top += delta;
      for (auto& t : s.rowTops) t += delta;
    }
    // Cells on screen still have frames from the old tops, and layoutVisible would not move them.
    for (auto& [path, cell] : visible_) placeCell(*cell, path);
    double footerH = tableFooter_ ? tableFooter_->frame().height() : 0;
    if (tableFooter_) tableFooter_->setFrame(Rect(0, contentBottomOfRows(), bounds().width(), footerH));
    setContentSize(Size(bounds().width(), contentBottomOfRows() + footerH));
    layoutVisible();
  }
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
  if (tableFooter_ == v) return;
  if (tableFooter_) tableFooter_->removeFromSuperview();
  tableFooter_ = std::move(v);
  double h = tableFooter_ ? tableFooter_->frame().height() : 0;
  if (tableFooter_) {
    tableFooter_->setFrame(Rect(0, contentBottomOfRows(), bounds().width(), h));
    addSubview(tableFooter_);
  }
  // The footer lies below the rows, so no row moves and only the content size changes.
  if (!needsReload_) setContentSize(Size(bounds().width(), contentBottomOfRows() + h));
  // The lines of empty rows vanish when a footer is set and return when it is removed.
  setNeedsDisplay();
}

void TableView::drawRect(gfx::Context& ctx, const Rect& dirty) {
  // The plain style draws the lines of empty rows below the last row, unless a footer view
  // stands there.
  if (style_ != TableViewStyle::Plain || tableFooter_ || separatorStyle_ == TableViewCellSeparatorStyle::None ||
      rowHeight_ < 1)
    return;
  Rect b = bounds();
  // One device pixel: 0.5 points at a scale of 2.
  double sepH = 1.0 / std::max(1.0, Screen::main().scale());
  double start = contentBottomOfRows();
  double left = std::min(b.width(), separatorInset_.left);
  double width = std::max(0.0, b.width() - left - separatorInset_.right);
  ctx.setFillColor(separatorColor_);
  double k0 = std::max(1.0, std::floor((b.minY() - start) / rowHeight_));
  for (double k = k0;; k += 1) {
    double y = start + k * rowHeight_ - sepH;
    if (y >= b.maxY()) break;
    if (y + sepH > b.minY()) ctx.fillRect(Rect(b.minX() + left, y, width, sepH));
  }
}

// ---- touches ----

void TableView::unhighlightPressed() {
  if (!pressed_) return;
  if (auto* c = cellForRowAtIndexPath(*pressed_)) c->setHighlighted(false, false);
  pressed_.reset();
}

// A touch that turns into a scroll is no longer a tap, so the press ends here.
void TableView::dragDidBegin() { unhighlightPressed(); }

void TableView::touchesBegan(const Touches& touches, const Event& event) {
  // Read before the base class handles the touch, which may end the motion. A touch on a moving
  // table presses no row.
  bool wasMoving = isDecelerating();
  ScrollView::touchesBegan(touches, event);
  unhighlightPressed();
  if (!allowsSelection_ || touches.empty() || wasMoving) return;
  auto path = indexPathForRowAtPoint(touches.front()->locationInView(this));
  if (!path) return;
  pressed_ = path;
  if (auto* c = cellForRowAtIndexPath(*path)) c->setHighlighted(true, false);
}

void TableView::touchesMoved(const Touches& touches, const Event& event) {
  ScrollView::touchesMoved(touches, event);
  if (!pressed_ || touches.empty()) return;
  // A finger that leaves its row ends the press for good: pressed_ is empty afterwards, so sliding
  // back does not restore it.
  if (isDragging() || indexPathForRowAtPoint(touches.front()->locationInView(this)) != pressed_) unhighlightPressed();
}

void TableView::touchesEnded(const Touches& touches, const Event& event) {
  // Read first, since the base class may end the drag while it handles the release.
  bool wasDragging = isDragging();
  ScrollView::touchesEnded(touches, event);
  if (!pressed_) return;
  // A copy, because unhighlightPressed resets pressed_ and the tapped row is still needed below.
  std::optional<IndexPath> tapped = pressed_;
  unhighlightPressed();
  if (wasDragging || touches.empty()) return;
  if (indexPathForRowAtPoint(touches.front()->locationInView(this)) != tapped) return;
  userSelect(*tapped);
}

void TableView::touchesCancelled(const Touches& touches, const Event& event) {
  unhighlightPressed();
  ScrollView::touchesCancelled(touches, event);
}

}  // namespace ui
