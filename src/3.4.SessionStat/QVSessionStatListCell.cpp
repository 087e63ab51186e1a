/*
 * Both constructors and the selection override only forward to the base cell, so selection behaves
 * as it does there.
 */
#include "QVSessionStatListCell.h"

QVSessionStatListCell::QVSessionStatListCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {}

QVSessionStatListCell::QVSessionStatListCell(const ui::Rect& frame) : ui::TableViewCell(frame) {}

void QVSessionStatListCell::setSelected(bool selected, bool animated) {
  ui::TableViewCell::setSelected(selected, animated);
}
