#pragma once
// A table row's view. Its content goes into contentView (the text label, detail label and image
// view of the standard styles are made there at their first use); backgroundView lies behind
// it, selectedBackgroundView shows while the cell is selected or highlighted (unless the
// selection style is None), the accessory sits at the right edge.
//
// Touches: a cell takes the touches that land on it and passes them to its next responder, the
// table, which highlights and selects the row. A subclass may override touchesBegan etc. and
// call the TableViewCell version to hand them on.
#include <memory>
#include <string>

#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/view.h"

namespace ui {

class TableView;

enum class TableViewCellStyle {
  Default,   // text label (and image) only
  Value1,    // text at the left, detail right-aligned at the right in gray
  Value2,    // small blue right-aligned text, detail beside it
  Subtitle,  // text with the detail below it in smaller gray
};

enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };

enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };

enum class TableViewCellSeparatorStyle { None, SingleLine };

class TableViewCell : public View {
 public:
  static constexpr double kDefaultHeight = 44.0;
  static constexpr double kMargin = 15.0;

  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = "");
  // For cells built by nibs: the default style with this frame.
  explicit TableViewCell(const Rect& frame);
  ~TableViewCell() override;

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Nibs set the identifier of the cells they build.
  void setReuseIdentifier(std::string id) { reuseIdentifier_ = std::move(id); }

  // The content view (owned by the cell); every style's subviews live in it.
  View* contentView() const { return contentView_.get(); }
  // Made at the first call, in the content view.
  Label* textLabel();
  // None for the default style.
  Label* detailTextLabel();
  ImageView* imageView();

  View* backgroundView() const { return backgroundView_.get(); }
  void setBackgroundView(std::shared_ptr<View> v);
  // The platform's own (blue or gray by the selection style) unless set.
  View* selectedBackgroundView();
  void setSelectedBackgroundView(std::shared_ptr<View> v);

  View* accessoryView() const { return accessoryView_.get(); }
  void setAccessoryView(std::shared_ptr<View> v);
  TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(TableViewCellAccessoryType t);

  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle s);

  bool isSelected() const { return selected_; }
  bool isHighlighted() const { return highlighted_; }
  void setSelected(bool s) { setSelected(s, false); }
  void setHighlighted(bool h) { setHighlighted(h, false); }
  // Show or hide the selected background and switch the labels and image views inside the
  // content view to their highlighted look (not for the None selection style).
  virtual void setSelected(bool selected, bool animated);
  virtual void setHighlighted(bool highlighted, bool animated);
  // Called by the table before it hands the cell out again for reuse.
  virtual void prepareForReuse();

  // Indentation (points per level) of the content.
  int indentationLevel = 0;
  double indentationWidth = 10.0;

  // The table the cell is in (non-owning), or none.
  TableView* tableView() const;

  void layoutSubviews() override;

  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesMoved(const Touches& touches, const Event& event) override;
  void touchesEnded(const Touches& touches, const Event& event) override;
  void touchesCancelled(const Touches& touches, const Event& event) override;

 private:
  friend class TableView;
  void init();
  void setSeparator(TableViewCellSeparatorStyle style, const gfx::Color& color, const EdgeInsets& inset);
  void updateSelectionLook();
  void makeAccessoryForType();

  TableViewCellStyle style_ = TableViewCellStyle::Default;
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<Label> detailTextLabel_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<View> backgroundView_;
  std::shared_ptr<View> selectedBackgroundView_;
  bool ownSelectedBackground_ = false;
  std::shared_ptr<View> accessoryView_;
  std::shared_ptr<View> typeAccessory_;  // drawn for accessoryType when no accessoryView is set
  std::shared_ptr<View> separator_;
  TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::None;
  EdgeInsets separatorInset_;
  bool selected_ = false;
  bool highlighted_ = false;
  bool lookOn_ = false;  // the selected look is shown
};

}  // namespace ui
