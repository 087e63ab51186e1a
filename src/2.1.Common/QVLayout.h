#pragma once
// The band that the ad banner covers along the bottom of the screen: as tall as the banner, 60
// points on the tablet (the full banner) and 50 on the phone (the standard banner); the main
// screen's nibs put the ad container there, and the main screen makes its banner this size.
// The banner lies above every pane, so a scrolling list that reaches into the band gets a bottom
// content inset: its last row can then be scrolled clear of the banner and of the screen's edge.
#include <algorithm>

#include "ads/banner_view.h"
#include "ui/screen.h"
#include "ui/scroll_view.h"

inline ads::AdSize QVBannerSize() { return ui::Device::current().isPhone() ? ads::kAdSizeBanner : ads::kAdSizeFullBanner; }
inline double QVBannerHeight() { return QVBannerSize().height; }
inline double QVBannerBandTop() { return ui::Screen::main().bounds().height() - QVBannerHeight(); }

// `bottomOnScreen`: where the scroll view's frame ends, in screen points.
inline void QVClearBannerBand(ui::ScrollView& scrollView, double bottomOnScreen) {
  ui::EdgeInsets inset = scrollView.contentInset();
  inset.bottom = std::max(0.0, bottomOnScreen - QVBannerBandTop());
  scrollView.setContentInset(inset);
}
