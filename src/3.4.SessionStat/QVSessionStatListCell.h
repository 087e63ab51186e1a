#pragma once
// One row of the statistics table: the caption at the left (labelleft), the value at the right
// (labelright). Built by the nib "QVSessionStatListCell_iPad".
#include <string>

#include "ui/label.h"
#include "ui/table_view_cell.h"

class QVSessionStatListCell : public ui::TableViewCell {
 public:
  static constexpr const char* kNib = "QVSessionStatListCell_iPad";
  static constexpr const char* kReuseIdentifier = "Cell";

  QVSessionStatListCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
  explicit QVSessionStatListCell(const ui::Rect& frame);

  void setSelected(bool selected, bool animated) override;

  // Outlets (not owning; the labels live in the content view).
  ui::Label* labelleft() const { return labelleft_; }
  void setLabelleft(ui::Label* l) { labelleft_ = l; }
  ui::Label* labelright() const { return labelright_; }
  void setLabelright(ui::Label* l) { labelright_ = l; }

 private:
  ui::Label* labelleft_ = nullptr;
  ui::Label* labelright_ = nullptr;
};
