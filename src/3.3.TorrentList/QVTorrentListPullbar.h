#pragma once
// The bar above the torrent list's first row that shows while the list is pulled down: an
// instruction text and an arrow. The list controller sets both during a drag; the bar itself has
// no behaviour beyond a plain view.
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/view.h"

class QVTorrentListPullbar : public ui::View {
 public:
  explicit QVTorrentListPullbar(const ui::Rect& frame = ui::Rect()) : ui::View(frame) {}

  // Outlets to views of the bar's own tree (not owned).
  ui::Label* message() const { return message_; }
  void setMessage(ui::Label* l) { message_ = l; }
  ui::ImageView* image() const { return image_; }
  void setImage(ui::ImageView* v) { image_ = v; }

 private:
  ui::Label* message_ = nullptr;
  ui::ImageView* image_ = nullptr;
};
