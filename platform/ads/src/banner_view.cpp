/*
 * Draws the banner's placeholder and answers its ad requests later. A request copies the
 * process-wide outcome, which a mutex guards, and queues a block on the main queue; that block
 * updates the banner and calls the delegate. Drawing gives the same placeholder whatever the
 * outcome was.
 */
#include "ads/banner_view.h"

#include <cmath>
#include <mutex>

#include "fnd/runloop.h"
#include "gfx/context.h"
#include "gfx/text.h"

namespace ads {

namespace {
std::mutex& outcomeMutex() {
  static std::mutex m;
  return m;
}
BannerView::Outcome& outcomeValue() {
  static BannerView::Outcome o;
  return o;
}
}  // namespace

void BannerView::setOutcome(Outcome o) {
  std::lock_guard lock(outcomeMutex());
  outcomeValue() = std::move(o);
}

BannerView::Outcome BannerView::outcome() {
  std::lock_guard lock(outcomeMutex());
  return outcomeValue();
}

BannerView::BannerView(AdSize size, ui::Point origin)
    : ui::View(ui::Rect(origin.x, origin.y, size.width, size.height)), size_(size) {
  setBackgroundColor(gfx::Color::withWhite(0.85));
  setClipsToBounds(true);
}

BannerView::BannerView(const ui::Rect& frame) : ui::View(frame), size_{frame.width(), frame.height()} {
  setBackgroundColor(gfx::Color::withWhite(0.85));
  setClipsToBounds(true);
}

BannerView::~BannerView() = default;

void BannerView::loadRequest(const Request& request) {
  lastRequest_ = request;
  ++requests_;
  // Taken now, so a setOutcome made before the block runs changes later requests but not this one.
  Outcome o = outcome();
  // A pending request does not keep the banner alive. The banner must be owned by a shared_ptr:
  // otherwise this pointer is empty and no answer arrives.
  std::weak_ptr<ui::View> weak = weak_from_this();
  fnd::dispatchMain([weak, o] {
    auto self = std::static_pointer_cast<BannerView>(weak.lock());
    if (!self) return;
    self->hasAd_ = o.receives;
    self->setNeedsDisplay();
    if (!self->delegate_) return;
    if (o.receives) self->delegate_->adViewDidReceiveAd(*self);
    else self->delegate_->didFailToReceiveAdWithError(*self, RequestError(o.failureReason));
  });
}

void BannerView::drawRect(gfx::Context& ctx, const ui::Rect& dirty) {
  ui::Rect b = bounds();
  ctx.setStrokeColor(gfx::Color::withWhite(0.7));
  ctx.setLineWidth(1);
  ctx.strokeRect(b.inset(0.5, 0.5));
  gfx::TextStyle style;
  // A height of 50 gives size 15 and 60 gives 18; 30 would give 9 and is raised to 10.
  style.font = gfx::Font::system(std::max(10.0, std::floor(b.height() * 0.3)));
  style.color = gfx::Color::withWhite(0.45);
  style.alignment = gfx::TextAlignment::Center;
  double lh = style.font.lineHeight();
  gfx::drawText(ctx, kPlaceholderText, ui::Rect(b.minX(), b.minY() + (b.height() - lh) / 2, b.width(), lh), style);
}

}  // namespace ads
