#pragma once
// The ad container's class: a plain view (the main screen's nibs use it for `adView`).
#include "ui/view.h"

class QVAdView : public ui::View {
 public:
  // initWithFrame: passes to the base.
  explicit QVAdView(const ui::Rect& frame = ui::Rect()) : ui::View(frame) {}
};
