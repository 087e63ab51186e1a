/*
 * Implements the view tree: geometry, implicit animation, hit testing, hierarchy changes, layout,
 * drawing and damage tracking. Setters write the layer's model value, then call animatedSet, which
 * starts an animation if an animate block is open. Changes only mark state dirty;
 * DamageWalk::measure later walks the windows, records in drawn_ where each visited view lands on
 * screen, and collects the rectangles to repaint. drawSelf then paints, using those records to
 * skip untouched views. So measure must run before a partial drawSelf of the same frame, and the
 * skip conditions of visit and drawSelf must stay in step.
 */
#include "ui/view.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fnd/clock.h"
#include "fnd/runloop.h"
#include "gfx/context.h"
#include "internal.h"
#include "ui/application.h"
#include "ui/gesture_base.h"
#include "ui/render.h"
#include "ui/view_controller.h"
#include "ui/window.h"

namespace ui {

namespace detail {

namespace {
// Stack of open animate blocks; the innermost is at the back. Like the two values below it is a
// plain unsynchronised static, so all animation calls belong on one thread.
std::vector<AnimationBlock>& blocks() {
  static std::vector<AnimationBlock> b;
  return b;
}
bool& animationsEnabled() {
  static bool e = true;
  return e;
}
// A depth counter rather than a flag, so that nested performWithoutAnimation calls do not
// re-enable animation when the inner one ends.
int& withoutAnimation() {
  static int n = 0;
  return n;
}
}  // namespace

// The returned pointer goes into the vector, so it holds only until the next pushBlock or
// popBlock. With nested blocks the inner one's duration and options win.
AnimationBlock* currentBlock() {
  if (blocks().empty() || !animationsEnabled() || withoutAnimation() > 0) return nullptr;
  return &blocks().back();
}
void pushBlock(AnimationBlock b) { blocks().push_back(std::move(b)); }
void popBlock() { blocks().pop_back(); }

}  // namespace detail

namespace {

// Maps a view's bounds coordinates to its superview's. The bounds' middle is moved to the origin
// first, so that the transform turns and scales about the centre, and then to `center`. With
// bounds (0,0,100,50), centre (200,100) and no transform, point (0,0) goes to (-50,-25) and ends
// at (150,75).
AffineTransform mapFor(Point center, const Rect& bounds, const Transform3D& t) {
  Point bc(bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2);
  AffineTransform m = AffineTransform::translation(-bc.x, -bc.y).concat(t.affine());
  return m.concat(AffineTransform::translation(center.x, center.y));
}

// The bounds origin plays no part here: scrolling the bounds moves the content, not the frame.
Rect frameFor(Point center, const Rect& bounds, const Transform3D& t) {
  AffineTransform lin = t.affine();
  Rect local(-bounds.size.width / 2, -bounds.size.height / 2, bounds.size.width, bounds.size.height);
  Rect r = lin.isIdentity() ? local : lin.apply(local);
  return r.offset(center.x, center.y);
}

// Drawing order: subviews by z position (stable), later ones in front.
std::vector<View*> drawOrder(const std::vector<std::shared_ptr<View>>& subs) {
  std::vector<View*> v;
  v.reserve(subs.size());
  bool anyZ = false;
  for (auto& s : subs) {
    v.push_back(s.get());
    if (s->layer().zPosition() != 0) anyZ = true;
  }
  // The sort is skipped in the common case where no subview has a z position, since subview order
  // is then already the answer.
  if (anyZ)
    std::stable_sort(v.begin(), v.end(),
                     [](View* a, View* b) { return a->layer().zPosition() < b->layer().zPosition(); });
  return v;
}

}  // namespace

// Frames are not stored; they are split into bounds and centre here and computed back by frame().
// The model setters are used directly, so building a view inside an animate block animates
// nothing.
View::View(const Rect& frame) {
  layer_.setBoundsModel(Rect(0, 0, frame.size.width, frame.size.height));
  layer_.setPositionModel(Point(frame.midX(), frame.midY()));
}

// Subviews and gesture recognizers are shared and may outlive this view, so their raw back
// pointers are cleared. forgetDrawn comes first because the damage tracker also holds a raw
// pointer to this view.
View::~View() {
  detail::forgetDrawn(this);
  for (auto& s : subviews_) {
    s->superview_ = nullptr;
    s->propagateWindow(nullptr, false);
  }
  for (auto& g : gestures_) g->view_ = nullptr;
}

std::string View::description() const {
  Rect f = frame();
  char buf[160];
  std::snprintf(buf, sizeof buf, ": %p; frame = (%g %g; %g %g)", static_cast<const void*>(this), f.origin.x,
                f.origin.y, f.size.width, f.size.height);
  std::string s = "<" + className() + buf;
  if (hidden_) s += "; hidden = YES";
  if (alpha() != 1) {
    std::snprintf(buf, sizeof buf, "; alpha = %g", alpha());
    s += buf;
  }
  return s + ">";
}

// A view with a controller passes events to it first; the superview is next only when there is
// none.
Responder* View::nextResponder() const {
  if (controller_) return static_cast<Responder*>(controller_);
  return superview_;
}

// ---- geometry ----

Rect View::frame() const { return frameFor(center(), bounds(), layer_.transform()); }

// Solves for the bounds and centre that give the wanted frame, keeping the bounds origin. When the
// transform is at most a translation, that translation is taken off the centre, because frame()
// adds it again: frame (10,20,100,50) with a shift of (5,0) gives centre (55,45). Under scale or
// rotation the bounds size is left alone and only the centre moves.
void View::setFrame(const Rect& f0) {
  Rect f = f0;
  const Transform3D& t = layer_.transform();
  AffineTransform a = t.affine();
  bool linearIdentity = a.a == 1 && a.b == 0 && a.c == 0 && a.d == 1;
  Rect b = bounds();
  if (linearIdentity) b.size = f.size;
  Point c(f.midX() - a.tx, f.midY() - a.ty);
  if (!linearIdentity) c = Point(f.midX(), f.midY());
  setBounds(b);
  setCenter(c);
}

// The old model and presentation values must be read before the model changes, since animatedSet
// needs them as starting points. Only a size change touches subviews; a new origin alone just
// shifts the content.
void View::setBounds(const Rect& b) {
  Rect old = layer_.bounds();
  auto pres = layer_.presentation().bounds;
  layer_.setBoundsModel(b);
  animatedSet("bounds", old, pres);
  if (old.size != b.size) {
    // Runs while any animate block is still open, so the frames that autoresizing sets on subviews
    // animate along with this view.
    resizeSubviews(old.size);
    setNeedsLayout();
  }
  // No view needs to be named: DamageWalk::visit compares bounds and matrix with the last frame
  // and finds the moved area itself.
  detail::markDirty();
}

void View::setCenter(Point c) {
  Point old = layer_.position();
  auto pres = layer_.presentation().position;
  layer_.setPositionModel(c);
  animatedSet("position", old, pres);
  detail::markDirty();
}

void View::setTransform(const AffineTransform& t) { layer_.setTransform(Transform3D::fromAffine(t)); }

void View::setAlpha(float a) {
  // std::clamp would let NaN through, because its comparisons with NaN are all false.
  if (std::isnan(a)) a = 0;
  a = std::clamp(a, 0.0f, 1.0f);
  double old = layer_.opacity();
  double pres = layer_.presentation().opacity;
  layer_.setOpacityModel(a);
  animatedSet("opacity", old, pres);
  detail::markDirty();
}

Rect View::presentationFrame() const {
  auto p = layer_.presentation();
  return frameFor(p.position, p.bounds, p.transform);
}
Rect View::presentationBounds() const { return layer_.presentation().bounds; }
Point View::presentationCenter() const { return layer_.presentation().position; }
AffineTransform View::presentationTransform() const { return layer_.presentation().transform.affine(); }
float View::presentationAlpha() const { return layer_.presentation().opacity; }

// Called after the model has changed: the end value is read back from the layer by key, while the
// two possible start values come from the caller.
void View::animatedSet(const std::string& key, const AnimationValue& oldValue, const AnimationValue& presNow) {
  detail::AnimationBlock* b = detail::currentBlock();
  // A block with a delay but no duration still counts as animated, so the change waits for the
  // delay to pass.
  if (!b || (b->duration <= 0 && b->delay <= 0)) {
    layer_.endImplicit(key);
    return;
  }
  auto modelNow = layer_.modelValue(key);
  if (!modelNow) return;
  BasicAnimation a(key);
  // If opacity is on its way from 1 to 0, shows 0.4 and is set back to 1, the new animation starts
  // at 0.4 with this option and at the old model value 0 without it.
  a.fromValue = (b->options & AnimationOptionBeginFromCurrentState) ? presNow : oldValue;
  a.toValue = *modelNow;
  // A zero duration with a delay becomes a tiny positive one, so the animation never has zero
  // length.
  a.duration = b->duration > 0 ? b->duration : 1e-6;
  a.beginTime = fnd::clock()->now() + b->delay;
  a.autoreverses = b->options & AnimationOptionAutoreverse;
  a.repeatCount = (b->options & AnimationOptionRepeat) ? kRepeatForever : 0;
  // The curve is a two-bit field at bits 16 and 17 of the options, not separate flags, so it is
  // masked and compared as a whole. Any value not listed gets ease-in-ease-out.
  switch (b->options & (3u << 16)) {
    case AnimationOptionCurveEaseIn: a.timing = TimingFunction::easeIn(); break;
    case AnimationOptionCurveEaseOut: a.timing = TimingFunction::easeOut(); break;
    case AnimationOptionCurveLinear: a.timing = TimingFunction::linear(); break;
    default: a.timing = TimingFunction::easeInEaseOut(); break;
  }
  Layer::Running r;
  r.key = key;
  r.anim = std::make_shared<BasicAnimation>(std::move(a));
  r.group = b->group;
  r.blocksInteraction = !(b->options & AnimationOptionAllowUserInteraction);
  r.implicit = true;
  // Counted before the layer takes the animation, so the group never holds a running animation it
  // has not counted.
  b->group->pending++;
  layer_.addRunning(std::move(r));
}

// The closure runs at once; setters called in it find the block through currentBlock and add their
// animations to the shared group. The group outlives the block because each animation holds a
// reference to it.
void View::animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
  auto group = std::make_shared<detail::Group>();
  group->completion = std::move(completion);
  detail::pushBlock({duration, delay, options, group});
  if (animations) animations();
  detail::popBlock();
  // Set only after the closure has returned, when no more animations can join through this block.
  // The check that follows also covers a closure that animated nothing, where no animation end
  // would ever trigger it.
  group->closed = true;
  group->maybeComplete();
}

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
  animate(duration, 0, AnimationOptionNone, animations, std::move(completion));
}

// Inside an enclosing animate block this makes currentBlock return null, so the setters take the
// immediate path and the changes do not join that block's group.
void View::performWithoutAnimation(const std::function<void()>& changes) {
  ++detail::withoutAnimation();
  if (changes) changes();
  --detail::withoutAnimation();
}

bool View::areAnimationsEnabled() { return detail::animationsEnabled(); }
void View::setAnimationsEnabled(bool e) { detail::animationsEnabled() = e; }

// ---- appearance ----

void View::setHidden(bool h) {
  if (hidden_ == h) return;
  hidden_ = h;
  // No view is passed because none is needed. A hidden view is not visited, so measure damages its
  // last area; a view shown again had that record cleared, so its new area differs and is damaged.
  detail::markDirty();
}

void View::setBackgroundColor(const gfx::Color& c) {
  if (background_ == c) return;
  background_ = c;
  detail::markDirty(this);
}

void View::setContentMode(ContentMode m) {
  contentMode_ = m;
  setNeedsDisplay();
}

// Depth first, starting with this view; with duplicate tags the first in subview order wins.
View* View::viewWithTag(int t) {
  if (tag_ == t) return this;
  for (auto& s : subviews_)
    if (View* v = s->viewWithTag(t)) return v;
  return nullptr;
}

// ---- hit testing ----

bool View::pointInside(Point p, const Event*) const { return bounds().contains(p); }

// `p` is in this view's bounds coordinates. Since the bounds are checked before the subviews, a
// subview that sticks out cannot be hit there unless pointInside is overridden. Geometry and alpha
// are model values, so an animating view is hit at its destination, not where it is shown.
View* View::hitTest(Point p, const Event* event) {
  if (hidden_ || !userInteraction_ || alpha() < 0.01f) return nullptr;
  if (!pointInside(p, event)) return nullptr;
  if (layer_.hasAnimations() && layer_.blocksInteraction(fnd::clock()->now())) return nullptr;
  // Front to back in subview order (as the platform does: the z position changes drawing only).
  auto subs = subviews_;
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    View* s = it->get();
    Point q = s->transformToSuperview().inverted().apply(p);
    if (View* hit = s->hitTest(q, event)) return hit;
  }
  return this;
}

// ---- hierarchy ----

bool View::isDescendantOf(const View* ancestor) const {
  // A view counts as its own descendant; endEditing relies on this when the view itself is first
  // responder.
  for (const View* v = this; v; v = v->superview_)
    if (v == ancestor) return true;
  return false;
}

// Two phases: with `will` set, every view in the subtree is told while window_ still has the old
// value; the second pass stores the new one.
void View::propagateWindow(Window* w, bool will) {
  if (will) {
    willMoveToWindow(w);
    for (auto& s : subviews_) s->propagateWindow(w, true);
  } else {
    setWindowInternal(w);
  }
}

void View::setWindowInternal(Window* w) {
  bool changed = window_ != w;
  window_ = w;
  // Called after window_ is set but before the subviews are updated, so a parent hears of the move
  // before its children. A view already in that window gets no call.
  if (changed) didMoveToWindow();
  auto subs = subviews_;
  for (auto& s : subs) s->setWindowInternal(w);
}

// The one path by which views enter a superview; the add and insert methods only choose the index.
// Null, this view itself and any of its ancestors are refused, as they would make a cycle.
void View::attach(std::shared_ptr<View> v, size_t index) {
  if (!v || v.get() == this || isDescendantOf(v.get())) return;
  // A Window acts as the window of its subviews whatever its own window_ holds.
  Window* newWindow = dynamic_cast<Window*>(this) ? static_cast<Window*>(this) : window_;
  if (v->superview_ == this) {
    auto& s = subviews_;
    auto it = std::find(s.begin(), s.end(), v);
    size_t cur = size_t(it - s.begin());
    s.erase(it);
    // The index refers to the list before removal, so it drops by one if the view stood in front
    // of it. In [A,B,C], moving A to index 2 erases it, lowers the index to 1 and gives [B,A,C]. A
    // plain reorder calls no move hooks.
    if (index > cur) --index;
    s.insert(s.begin() + long(std::min(index, s.size())), v);
    detail::markDirtyTree(v.get());
    return;
  }
  v->willMoveToSuperview(this);
  bool windowChanges = v->window_ != newWindow;
  if (windowChanges) v->propagateWindow(newWindow, true);
  if (View* old = v->superview_) {
    // The old superview is told while the view is still in its list. The parameter `v` owns a
    // reference, so erasing it there cannot destroy it.
    old->willRemoveSubview(v.get());
    auto& os = old->subviews_;
    os.erase(std::remove(os.begin(), os.end(), v), os.end());
  }
  v->superview_ = this;
  // The index is clamped to the size at this moment, because the hooks above may have changed the
  // list.
  subviews_.insert(subviews_.begin() + long(std::min(index, subviews_.size())), v);
  if (windowChanges) v->propagateWindow(newWindow, false);
  v->didMoveToSuperview();
  didAddSubview(v.get());
  setNeedsLayout();
  detail::markDirtyTree(v.get());
}

void View::addSubview(std::shared_ptr<View> v) { attach(std::move(v), subviews_.size()); }

void View::insertSubview(std::shared_ptr<View> v, size_t index) { attach(std::move(v), index); }

// An unknown sibling is no error: the view then goes to the front, and in insertSubviewBelow to
// the back.
void View::insertSubviewAbove(std::shared_ptr<View> v, const View* sibling) {
  for (size_t i = 0; i < subviews_.size(); ++i)
    if (subviews_[i].get() == sibling) {
      attach(std::move(v), i + 1);
      return;
    }
  attach(std::move(v), subviews_.size());
}

void View::insertSubviewBelow(std::shared_ptr<View> v, const View* sibling) {
  for (size_t i = 0; i < subviews_.size(); ++i)
    if (subviews_[i].get() == sibling) {
      attach(std::move(v), i);
      return;
    }
  attach(std::move(v), 0);
}

void View::bringSubviewToFront(const View* v) {
  for (size_t i = 0; i < subviews_.size(); ++i)
    if (subviews_[i].get() == v) {
      // Holds a reference across the erase, which might otherwise drop the last one.
      auto keep = subviews_[i];
      subviews_.erase(subviews_.begin() + long(i));
      subviews_.push_back(keep);
      detail::markDirtyTree(keep.get());
      return;
    }
}

void View::sendSubviewToBack(const View* v) {
  for (size_t i = 0; i < subviews_.size(); ++i)
    if (subviews_[i].get() == v) {
      auto keep = subviews_[i];
      subviews_.erase(subviews_.begin() + long(i));
      subviews_.insert(subviews_.begin(), keep);
      detail::markDirtyTree(keep.get());
      return;
    }
}

void View::exchangeSubviews(size_t i, size_t j) {
  if (i >= subviews_.size() || j >= subviews_.size()) return;
  std::swap(subviews_[i], subviews_[j]);
  detail::markDirtyTree(subviews_[i].get());
  detail::markDirtyTree(subviews_[j].get());
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  // The superview's list may own the last reference, so one is held until the end. This needs a
  // view owned by a shared_ptr; otherwise, or during destruction, the lock is empty and nothing
  // happens.
  std::shared_ptr<View> keep = weak_from_this().lock();
  if (!keep) return;
  willMoveToSuperview(nullptr);
  bool hadWindow = window_ != nullptr && dynamic_cast<Window*>(this) == nullptr;
  if (hadWindow) propagateWindow(nullptr, true);
  parent->willRemoveSubview(this);
  auto& s = parent->subviews_;
  s.erase(std::remove(s.begin(), s.end(), keep), s.end());
  superview_ = nullptr;
  if (hadWindow) propagateWindow(nullptr, false);
  didMoveToSuperview();
  parent->setNeedsLayout();
  // The view need not be named: measure finds it among last frame's drawn views, unvisited in this
  // one, and damages its area.
  detail::markDirty();
}

// ---- layout ----

void View::setNeedsLayout() {
  needsLayout_ = true;
  detail::markDirty(this);
}

void View::layoutIfNeeded() {
  if (needsLayout_) {
    // Cleared before the call, so a setNeedsLayout made during layoutSubviews is kept for the next
    // pass.
    needsLayout_ = false;
    layoutSubviews();
  }
  // Subviews are walked even when this view needed no layout, as one deeper down may. The copy
  // allows the layout code to add or remove views.
  auto subs = subviews_;
  for (auto& s : subs) s->layoutIfNeeded();
}

Size View::sizeThatFits(Size) const { return bounds().size; }

void View::sizeToFit() {
  Size s = sizeThatFits(bounds().size);
  Rect f = frame();
  setFrame(Rect(f.origin, s));
}

// Expects the new bounds to be set already; only the old size is passed in.
void View::resizeSubviews(Size oldSize) {
  if (!autoresizesSubviews_) return;
  Size now = bounds().size;
  auto subs = subviews_;
  for (auto& s : subs)
    if (s->autoresizing_ != AutoresizingNone) s->applyAutoresizing(oldSize, now);
}

void View::applyAutoresizing(Size oldSuper, Size newSuper) {
  Rect f = frame();
  // Shares the change in size along one axis among the flexible parts in proportion to their old
  // lengths. Superview 200 to 300 wide, view at x 50 with width 100 and both margins flexible:
  // each margin is 50 of 100, so x grows by 50 to 100 and the width stays.
  auto distribute = [](double delta, double m0, double size, double m1, bool f0, bool fs, bool f1, double& o0,
                       double& osz) {
    double sum = (f0 ? m0 : 0) + (fs ? size : 0) + (f1 ? m1 : 0);
    int n = int(f0) + int(fs) + int(f1);
    if (n == 0) return;
    auto share = [&](bool flex, double v) {
      if (!flex) return 0.0;
      // When all flexible parts have zero length there are no proportions to follow, so the change
      // is split evenly.
      return sum > 0 ? delta * v / sum : delta / n;
    };
    o0 += share(f0, m0);
    // The far margin's share is not stored; it is what remains once position and size are set.
    osz += share(fs, size);
  };
  unsigned m = autoresizing_;
  double x = f.origin.x, w = f.size.width, y = f.origin.y, h = f.size.height;
  distribute(newSuper.width - oldSuper.width, f.minX(), f.width(), oldSuper.width - f.maxX(),
             m & AutoresizingFlexibleLeftMargin, m & AutoresizingFlexibleWidth, m & AutoresizingFlexibleRightMargin, x, w);
  distribute(newSuper.height - oldSuper.height, f.minY(), f.height(), oldSuper.height - f.maxY(),
             m & AutoresizingFlexibleTopMargin, m & AutoresizingFlexibleHeight, m & AutoresizingFlexibleBottomMargin, y, h);
  setFrame(Rect(x, y, std::max(0.0, w), std::max(0.0, h)));
}

// ---- drawing ----

void View::setNeedsDisplay() {
  needsDisplay_ = true;
  detail::markDirty(this);
}

namespace {
bool meets(const Rect& r, const std::vector<Rect>& rects) {
  for (const Rect& x : rects)
    if (r.intersects(x)) return true;
  return false;
}
}  // namespace

// Paints back to front: shadow, background, drawRect, subviews, border. `only` lists the
// rectangles to repaint; null means paint everything.
void View::drawSelf(gfx::Context& ctx, double now, const std::vector<Rect>* only) {
  if (hidden_) return;
  Layer::Presentation p = layer_.hasAnimations() ? layer_.presentationAt(now)
                                                 : Layer::Presentation{layer_.position(), layer_.bounds(),
                                                                       layer_.transform(), layer_.opacity(),
                                                                       layer_.zPosition(), layer_.cornerRadius()};
  if (p.opacity <= 0.001f) return;
  // Repainting part of the kept buffer: what lies wholly outside the repainted rectangles stays
  // as it is (the extents were measured for this very frame).
  bool paintOwn = true;
  // The records count only if measure visited this view in the current frame. `extent` covers the
  // subviews too, so missing it skips the whole subtree; missing only `area` skips this view's own
  // paint but still descends.
  if (only && drawn_.frame == detail::damage().frame) {
    if (!meets(drawn_.extent, *only)) return;
    paintOwn = meets(drawn_.area, *only);
  }
  ctx.save();
  ctx.concatCTM(mapFor(p.position, p.bounds, p.transform));
  const Rect& b = p.bounds;
  if (layer_.masksToBounds()) {
    // Nothing to draw when the clipped area is off the target.
    ctx.beginPath();
    ctx.addRoundedRect(b, p.cornerRadius);
    ctx.clip();
    Rect clip = ctx.clipBoundingBox();
    if (clip.width() <= 0 || clip.height() <= 0) {
      ctx.restore();
      return;
    }
  }
  bool group = p.opacity < 0.999f;
  // Only where the subviews lie over the view's own drawing is a transparency group needed.
  if (group && paintOwn && only) fadeOwnDrawingOutsideSubviews(ctx, p.opacity, b);
  // Makes the opacity apply to the view and its subviews as one picture; fading each separately
  // would let the background show through overlapping subviews.
  if (group) ctx.beginTransparencyLayer(p.opacity);
  if (paintOwn && layer_.shadowOpacity > 0 && !background_.isClear()) {
    ctx.save();
    ctx.setFillColor(layer_.shadowColor.withAlpha(layer_.shadowColor.a * layer_.shadowOpacity));
    ctx.fillRoundedRect(b.offset(layer_.shadowOffset.width, layer_.shadowOffset.height), p.cornerRadius);
    ctx.restore();
  }
  if (paintOwn && !background_.isClear()) {
    ctx.setFillColor(background_);
    if (p.cornerRadius > 0)
      ctx.fillRoundedRect(b, p.cornerRadius);
    else
      ctx.fillRect(b);
  }
  // Custom drawing lands in the layer's own bounds.
  if (paintOwn) {
    ctx.save();
    ctx.clipToRect(b);
    drawRect(ctx, b);
    ctx.restore();
    needsDisplay_ = false;
  }
  if (!subviews_.empty()) {
    auto order = drawOrder(subviews_);
    for (View* s : order) s->drawSelf(ctx, now, only);
  }
  if (paintOwn && layer_.borderWidth() > 0) {
    ctx.save();
    ctx.setStrokeColor(layer_.borderColor());
    ctx.setLineWidth(layer_.borderWidth());
    // A stroke is centred on its path, so insetting by half its width keeps the border inside the
    // bounds. Width 4 and radius 10 give an inset of 2 and a path radius of 8, whose outer edge
    // again has radius 10.
    double h = layer_.borderWidth() / 2;
    ctx.strokeRoundedRect(b.inset(h, h), std::max(0.0, p.cornerRadius - h));
    ctx.restore();
  }
  if (group) ctx.endTransparencyLayer();
  ctx.restore();
}

// A fading view whose own drawing is one paint (no background, shadow or border; drawRect
// paints each pixel once) that covers much more than its subviews: outside the device rectangle
// its subviews reach, its drawing is painted with the opacity straight onto the target, and the
// clip narrows to that rectangle, where the group that follows paints it again with the
// subviews. The result is the group's over the whole view, at the cost of a group of the
// subviews' size. Nothing happens when that does not apply.
void View::fadeOwnDrawingOutsideSubviews(gfx::Context& ctx, double opacity, const Rect& b) {
  const detail::DamageTracker& t = detail::damage();
  if (drawn_.frame != t.frame || subviews_.empty() || !background_.isClear() || layer_.shadowOpacity > 0 ||
      layer_.borderWidth() > 0 || !drawRectPaintsEachPixelOnce())
    return;
  Rect under;
  for (const auto& s : subviews_)
    if (s->drawn_.frame == t.frame) under = under.isEmpty() ? s->drawn_.extent : under.unionWith(s->drawn_.extent);
  if (under.isEmpty()) return;
  // The subviews' extent (on screen) in device pixels, whole pixels outward.
  cairo_t* cr = ctx.cairo();
  // Extents are in screen coordinates, while the target may have its own base matrix. So they go
  // back to this view's coordinates first and then through cairo's current matrix to device
  // pixels.
  Rect local = drawn_.ctm.inverted().apply(under);
  double dx0 = INFINITY, dy0 = INFINITY, dx1 = -INFINITY, dy1 = -INFINITY;
  for (Point c : {Point(local.minX(), local.minY()), Point(local.maxX(), local.minY()), Point(local.minX(), local.maxY()),
                  Point(local.maxX(), local.maxY())}) {
    double x = c.x, y = c.y;
    cairo_user_to_device(cr, &x, &y);
    dx0 = std::min(dx0, x);
    dy0 = std::min(dy0, y);
    dx1 = std::max(dx1, x);
    dy1 = std::max(dy1, y);
  }
  // std::min and std::max keep their first argument against NaN, so corners that are all NaN leave
  // the starting infinities in place and are caught here too.
  if (!std::isfinite(dx0) || !std::isfinite(dy0) || !std::isfinite(dx1) || !std::isfinite(dy1)) return;
  double cx0, cy0, cx1, cy1;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // With the identity matrix, clip extents and rectangles are in device pixels. Each way out must
  // put the view's matrix back.
  cairo_identity_matrix(cr);
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  const double x0 = std::floor(dx0) - 1, y0 = std::floor(dy0) - 1, x1 = std::ceil(dx1) + 1, y1 = std::ceil(dy1) + 1;
  // Worth it only when the rest is the larger part.
  if ((x1 - x0) * (y1 - y0) * 2 > (cx1 - cx0) * (cy1 - cy0)) {
    cairo_set_matrix(cr, &m);
    return;
  }
  ctx.save();
  cairo_new_path(cr);
  const double ox0 = std::floor(cx0), oy0 = std::floor(cy0);
  cairo_rectangle(cr, ox0, oy0, std::ceil(cx1) - ox0, std::ceil(cy1) - oy0);
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  // With both rectangles in one path, even-odd leaves out the inner one, which is covered twice,
  // and so clips to the ring around the subviews.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_matrix(cr, &m);
  ctx.setAlpha(ctx.alpha() * opacity);
  ctx.clipToRect(b);
  drawRect(ctx, b);
  ctx.restore();
  cairo_new_path(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  cairo_clip(cr);
  cairo_set_matrix(cr, &m);
}

void View::renderInContext(gfx::Context& ctx, double now) { drawSelf(ctx, now); }

// ---- damage ----

namespace detail {

void markDirty(View* v) { DamageWalk::mark(v, 1); }
void markDirtyTree(View* v) { DamageWalk::mark(v, 2); }
void forgetDrawn(View* v) { DamageWalk::forget(v); }

// Bit 1 damages the view's own area, bit 2 its whole subtree. With a null view only the dirty flag
// is set, which suffices for changes the next walk detects by comparison.
void DamageWalk::mark(View* v, unsigned what) {
  if (v) v->damage_ |= what;
  damage().dirty = true;
}

void DamageWalk::forget(View* v) {
  DamageTracker& t = damage();
  t.dirty = true;
  size_t i = v->drawn_.index;
  // The stored index may be stale, so the slot must really hold this view. It is set to null
  // rather than erased, which keeps the other views' indexes right.
  if (i < t.drawn.size() && t.drawn[i] == v) {
    t.intoFront = v->drawn_.window == t.top;
    t.add(v->drawn_.area);
    t.intoFront = false;
    t.drawn[i] = nullptr;
  }
  v->drawn_.index = SIZE_MAX;
}

// Expects t.frame to have been advanced since the last walk, because a frame number equal to it is
// what marks a view as visited. Views last drawn in the window `gone` add no damage.
void DamageWalk::measure(const std::vector<std::shared_ptr<Window>>& windows, double time, const Rect& screen,
                         const Window* top, const View* gone) {
  DamageTracker& t = damage();
  DamageWalk walk(t, time);
  walk.visited_.reserve(t.drawn.size() + 16);
  for (auto& w : windows) {
    t.intoFront = w.get() == top;
    walk.window_ = w.get();
    walk.visit(*w, AffineTransform::identity(), screen, 1, false);
  }
  // What the last frame drew and this one does not (removed, hidden, in a hidden window).
  for (View* v : t.drawn) {
    if (!v || v->drawn_.frame == t.frame) continue;
    if (v->drawn_.window != gone) {
      t.intoFront = v->drawn_.window == top;
      t.add(v->drawn_.area);
    }
    v->drawn_.area = v->drawn_.extent = Rect();
    v->drawn_.index = SIZE_MAX;
  }
  t.intoFront = false;
  t.top = top;
  // The visited list replaces the old one, and each view's drawn_.index is its position in it,
  // which forget depends on.
  t.drawn = std::move(walk.visited_);
}

// Mirrors View::drawSelf: what it skips is not drawn, and what it draws lies in `area`.
void DamageWalk::visit(View& v, const AffineTransform& parent, const Rect& clip, float alpha, bool whole) {
  if (v.hidden_) return;
  const Layer& l = v.layer_;
  Layer::Presentation p = l.hasAnimations() ? l.presentationAt(time_)
                                            : Layer::Presentation{l.position(), l.bounds(), l.transform(),
                                                                  l.opacity(), l.zPosition(), l.cornerRadius()};
  if (p.opacity <= 0.001f) return;
  AffineTransform ctm = mapFor(p.position, p.bounds, p.transform).concat(parent);
  Rect inner = clip;
  if (l.masksToBounds()) {
    // Only the subviews and the visibility test use the narrowed clip; the view's own area below
    // is still cut by the outer one.
    inner = clip.intersection(ctm.apply(p.bounds));
    if (inner.isEmpty()) return;
  }
  Rect own = p.bounds;
  if (l.shadowOpacity > 0 && !v.background_.isClear())
    own = own.unionWith(p.bounds.offset(l.shadowOffset.width, l.shadowOffset.height));
  Rect area = ctm.apply(own).intersection(clip);
  float a = alpha * p.opacity;
  whole = whole || (v.damage_ & 2);
  View::Drawn& d = v.drawn_;
  bool same = d.ctm == ctm && d.bounds == p.bounds && d.clip == clip && d.area == area && d.alpha == a &&
              d.cornerRadius == p.cornerRadius;
  if (whole || (v.damage_ & 1) || !same || l.isAnimating()) {
    // Both places need repainting: a view moved from x 0 to x 50 must be erased at the first and
    // painted at the second.
    t_.add(d.area);
    t_.add(area);
  }
  // Reached only by views that are drawn; one skipped above keeps its marks until it shows again.
  v.damage_ = 0;
  d.ctm = ctm;
  d.bounds = p.bounds;
  d.clip = clip;
  d.area = area;
  d.alpha = a;
  d.cornerRadius = p.cornerRadius;
  d.window = window_;
  d.frame = t_.frame;
  d.index = visited_.size();
  visited_.push_back(&v);
  Rect extent = area;
  if (!v.subviews_.empty()) {
    for (View* s : drawOrder(v.subviews_)) {
      visit(*s, ctm, inner, a, whole);
      // A skipped subview still holds the extent of an earlier frame, so the frame number is
      // checked before joining it.
      if (s->drawn_.frame == t_.frame) extent = extent.unionWith(s->drawn_.extent);
    }
  }
  d.extent = extent;
}

}  // namespace detail

void View::renderContentInContext(gfx::Context& ctx, double now) {
  // Draw as if centred at the bounds' middle with no transform or alpha of its own.
  Rect b = bounds();
  ctx.save();
  Layer::Presentation saved{layer_.position(), layer_.bounds(), layer_.transform(), layer_.opacity(), 0, 0};
  // With the centre at the bounds' middle, the two translations in mapFor cancel, so bounds
  // coordinates are the context's coordinates. The model setters avoid starting animations, and
  // each value changed here must be put back after the drawing.
  layer_.setPositionModel(Point(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2));
  layer_.setTransformModel(Transform3D::identity());
  layer_.setOpacityModel(1);
  bool h = hidden_;
  hidden_ = false;
  drawSelf(ctx, now);
  hidden_ = h;
  layer_.setPositionModel(saved.position);
  layer_.setTransformModel(saved.transform);
  layer_.setOpacityModel(saved.opacity);
  ctx.restore();
}

// ---- coordinates ----

AffineTransform View::transformToSuperview() const { return mapFor(center(), bounds(), layer_.transform()); }

// Applies this view's own mapping first and then each superview's outward; reversing the order
// would scale or turn about the wrong points. It uses model values, so running animations do not
// show in converted coordinates.
AffineTransform View::transformToScreen() const {
  AffineTransform m = transformToSuperview();
  for (const View* v = superview_; v; v = v->superview_) m = m.concat(v->transformToSuperview());
  return m;
}

namespace {
const View* rootOf(const View* v) {
  while (v->superview()) v = v->superview();
  return v;
}
}  // namespace

// Goes through screen coordinates, so the two views need no common superview. A null `other` means
// the window, or the topmost superview when there is no window.
Point View::convertPointTo(Point p, const View* other) const {
  if (other == this) return p;
  const View* target = other ? other : (window_ ? static_cast<const View*>(window_) : rootOf(this));
  return target->transformToScreen().inverted().apply(transformToScreen().apply(p));
}

Point View::convertPointFrom(Point p, const View* other) const {
  if (other == this) return p;
  const View* source = other ? other : (window_ ? static_cast<const View*>(window_) : rootOf(this));
  return transformToScreen().inverted().apply(source->transformToScreen().apply(p));
}

Rect View::convertRectTo(const Rect& r, const View* other) const {
  if (other == this) return r;
  const View* target = other ? other : (window_ ? static_cast<const View*>(window_) : rootOf(this));
  return target->transformToScreen().inverted().concat(AffineTransform()).apply(transformToScreen().apply(r));
}

Rect View::convertRectFrom(const Rect& r, const View* other) const {
  if (other == this) return r;
  const View* source = other ? other : (window_ ? static_cast<const View*>(window_) : rootOf(this));
  return transformToScreen().inverted().apply(source->transformToScreen().apply(r));
}

// ---- gestures, editing ----

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> g) {
  if (!g) return;
  // A recognizer belongs to one view at a time, so it leaves its old one first; the parameter
  // keeps it alive meanwhile. Adding it twice to the same view changes nothing.
  if (g->view_ && g->view_ != this) g->view_->removeGestureRecognizer(g.get());
  if (std::find(gestures_.begin(), gestures_.end(), g) != gestures_.end()) return;
  g->view_ = this;
  gestures_.push_back(std::move(g));
}

void View::removeGestureRecognizer(const GestureRecognizer* g) {
  for (auto it = gestures_.begin(); it != gestures_.end(); ++it)
    if (it->get() == g) {
      (*it)->view_ = nullptr;
      // The back pointer is cleared before this, since the erase may destroy the recognizer.
      gestures_.erase(it);
      return;
    }
}

// Returns true when nothing inside this view is being edited. Without `force` the first responder
// may refuse, and its answer is returned.
bool View::endEditing(bool force) {
  Responder* fr = Application::shared().firstResponder();
  auto* v = dynamic_cast<View*>(fr);
  if (!v || !v->isDescendantOf(this)) return true;
  if (force) {
    bool ok = v->resignFirstResponder();
    // With `force` a refusal is overridden by clearing the field directly, but only if `v` still
    // holds the role, as resigning may have passed it to another responder.
    if (!ok && Application::shared().firstResponder() == v) Application::shared().firstResponder_ = nullptr;
    return true;
  }
  return v->resignFirstResponder();
}

}  // namespace ui
