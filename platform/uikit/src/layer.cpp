/*
 * Evaluates layer animations as a function of time and reports when they end. A layer keeps its
 * model values apart from its list of running animations, and presentationAt lays the animations
 * over the model without changing either. The shared Animator holds raw pointers to layers that
 * have animations, plus one timer set for the earliest end; its tick retires what has run out.
 * Stop callbacks and group completions are posted with dispatchMain instead of being called in
 * place, so they don't run in the middle of a walk over these lists.
 */
#include "ui/layer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fnd/clock.h"
#include "fnd/runloop.h"
#include "internal.h"
#include "ui/view.h"

namespace ui {

// ---- timing ----

double TimingFunction::apply(double t) const {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // With both control points on the diagonal x(s) equals y(s), so the answer is t itself and no
  // search is needed.
  if (x1 == y1 && x2 == y2) return t;  // linear
  // Solve x(s) = t for the Bezier parameter s, then return y(s).
  auto bx = [&](double s) { return 3 * (1 - s) * (1 - s) * s * x1 + 3 * (1 - s) * s * s * x2 + s * s * s; };
  auto by = [&](double s) { return 3 * (1 - s) * (1 - s) * s * y1 + 3 * (1 - s) * s * s * y2 + s * s * s; };
  // Bisection relies on x(s) rising with s, which holds while x1 and x2 lie in 0..1. With x1 =
  // 0.42, y1 = 0, x2 = 0.58, y2 = 1 and t = 0.5, the first midpoint s = 0.5 already gives x = 0.5,
  // and y is 0.5.
  double lo = 0, hi = 1, s = t;
  for (int i = 0; i < 60; ++i) {
    s = (lo + hi) / 2;
    double x = bx(s);
    if (std::fabs(x - t) < 1e-9) break;
    if (x < t)
      lo = s;
    else
      hi = s;
  }
  return by(s);
}

void AnimationGroup::oneEnded(bool finished) {
  // One unfinished member makes the whole group report false; later finished ones don't undo it.
  if (!finished) allFinished = false;
  --pending;
  maybeComplete();
}

// A count of zero isn't enough while the group is still open, as members that end early would
// otherwise complete it too soon.
void AnimationGroup::maybeComplete() {
  if (!closed || pending > 0 || !completion) return;
  // Moving the completion out and clearing it means a second call finds nothing to run. The flag
  // is copied too, so the posted block doesn't need the group to be alive.
  auto c = std::move(completion);
  completion = nullptr;
  bool f = allFinished;
  fnd::dispatchMain([c = std::move(c), f] { c(f); });
}

// ---- values ----

namespace {

AnimationValue lerp(const AnimationValue& a, const AnimationValue& b, double t) {
  // Values of different kinds can't be blended, so the start value holds until t reaches 1.
  // Otherwise t isn't clamped, and a timing curve that overshoots carries the result past b.
  if (a.index() != b.index()) return t < 1 ? a : b;
  switch (a.index()) {
    case 0: {
      double x = std::get<0>(a), y = std::get<0>(b);
      return x + (y - x) * t;
    }
    case 1: {
      auto x = std::get<1>(a), y = std::get<1>(b);
      return gfx::Point(x.x + (y.x - x.x) * t, x.y + (y.y - x.y) * t);
    }
    case 2: {
      auto x = std::get<2>(a), y = std::get<2>(b);
      return gfx::Rect(x.origin.x + (y.origin.x - x.origin.x) * t, x.origin.y + (y.origin.y - x.origin.y) * t,
                       x.size.width + (y.size.width - x.size.width) * t,
                       x.size.height + (y.size.height - x.size.height) * t);
    }
    default:
      return gfx::Transform3D::interpolate(std::get<3>(a), std::get<3>(b), t);
  }
}

// Zero or negative counts mean one cycle; fractions such as 2.5 are kept and decide where the
// animation stops.
double cycles(const BasicAnimation& a) {
  if (a.repeatCount >= kRepeatForever || std::isinf(a.repeatCount)) return std::numeric_limits<double>::infinity();
  return a.repeatCount > 0 ? a.repeatCount : 1.0;
}

// A duration that isn't positive becomes 0.25 s, which also keeps the divisions by it in
// progressAt away from zero.
double cycleDuration(const BasicAnimation& a) { return a.duration > 0 ? a.duration : 0.25; }

// Fraction of the from-to path at `now` (before the start: 0).
double progressAt(const BasicAnimation& a, double now, bool ended) {
  double d = cycleDuration(a);
  double len = a.autoreverses ? 2 * d : d;
  double total = len * cycles(a);
  double local = now - a.beginTime;
  double p;
  if (local <= 0) {
    p = 0;
  } else if (ended || local >= total) {
    // The end: a reversing animation ends where it began (after a whole cycle).
    double frac = std::fmod(cycles(a), 1.0);
    // Whole cycles end on a boundary; a fraction stops partway. With duration 1, autoreverses and
    // repeatCount 1.25, the phase is 0.25 * 2 = 0.5, so p ends at 0.5.
    if (frac == 0) {
      p = a.autoreverses ? 0 : 1;
    } else {
      double phase = frac * len;
      p = a.autoreverses && phase > d ? 1 - (phase - d) / d : std::min(phase / d, 1.0);
    }
  } else {
    // The second half of a reversing cycle runs backwards: with duration 1 and 1.5 s elapsed, the
    // phase is 1.5 and p = 1 - 0.5 = 0.5.
    double phase = std::fmod(local, len);
    p = a.autoreverses && phase > d ? 1 - (phase - d) / d : phase / d;
  }
  return a.timing.apply(p);
}

}  // namespace

// Infinite for an endless animation, which therefore never comes due in Animator::tick.
double Layer::Running::endTime() const {
  double d = cycleDuration(*anim);
  double len = anim->autoreverses ? 2 * d : d;
  return anim->beginTime + len * cycles(*anim);
}

Layer::~Layer() {
  auto anims = std::move(anims_);
  anims_.clear();
  for (auto& r : anims) {
    // Entries held at their end value have already reported, so they stay silent here.
    if (r.ended) continue;
    if (r.anim->didStop) {
      auto cb = r.anim->didStop;
      fnd::dispatchMain([cb] { cb(false); });
    }
    if (r.group) r.group->oneEnded(false);
  }
  // The Animator keeps raw pointers; without this its next tick would follow one to a destroyed
  // layer.
  Animator::shared().remove(this);
}

void Layer::setTransform(const gfx::Transform3D& t) {
  // A plain set on the layer behaves as the view's transform set.
  if (view_) {
    // Both the old model value and the on-screen value must be read before the assignment, because
    // presentation() starts from transform_.
    gfx::Transform3D old = transform_;
    auto pres = presentation().transform;
    transform_ = t;
    view_->animatedSet("transform", old, pres);
  } else {
    transform_ = t;
  }
  detail::markDirty();
}

void Layer::setZPosition(float z) {
  zPosition_ = z;
  detail::markDirtyTree(view_);
}
void Layer::setCornerRadius(double r) {
  cornerRadius_ = r;
  detail::markDirtyTree(view_);
}
void Layer::setMasksToBounds(bool m) {
  masksToBounds_ = m;
  detail::markDirtyTree(view_);
}
void Layer::setBorderWidth(double w) {
  borderWidth_ = w;
  detail::markDirty(view_);
}
void Layer::setBorderColor(const gfx::Color& c) {
  borderColor_ = c;
  detail::markDirty(view_);
}

// Floats are widened to double so that they take the number slot lerp expects. An unknown key
// gives nullopt: presentationAt skips such an animation, but it still runs its time and reports
// its end.
std::optional<AnimationValue> Layer::modelValue(const std::string& k) const {
  if (k == "transform") return transform_;
  if (k == "opacity") return double(opacity_);
  if (k == "position") return position_;
  if (k == "bounds") return bounds_;
  if (k == "zPosition") return double(zPosition_);
  if (k == "cornerRadius") return cornerRadius_;
  return std::nullopt;
}

void Layer::addRunning(Running r) {
  for (auto it = anims_.begin(); it != anims_.end(); ++it) {
    // Keys are unique within the list, so a newcomer stops its namesake as unfinished. The break
    // is needed because stopRunning erases the entry and invalidates the iterator.
    if (it->key == r.key) {
      stopRunning(it, false);
      break;
    }
  }
  anims_.push_back(std::move(r));
  // Must follow the push_back, since add() reschedules from the end times found in anims_.
  Animator::shared().add(this);
  detail::markDirty(view_);
}

// Takes the entry out of the list before reporting, and reports only if it hasn't ended already.
// The iterator passed in is invalid afterwards.
void Layer::stopRunning(std::vector<Running>::iterator it, bool finished) {
  Running r = std::move(*it);
  anims_.erase(it);
  if (!r.ended) {
    if (r.anim->didStop) {
      auto cb = r.anim->didStop;
      fnd::dispatchMain([cb, finished] { cb(finished); });
    }
    if (r.group) r.group->oneEnded(finished);
  }
  detail::markDirty(view_);
}

void Layer::endImplicit(const std::string& key) {
  for (auto it = anims_.begin(); it != anims_.end(); ++it) {
    // An explicit animation under the same key is left running.
    if (it->key == key && it->implicit) {
      stopRunning(it, false);
      return;
    }
  }
}

void Layer::addAnimation(const BasicAnimation& anim, const std::string& key) {
  // The copy lets the caller reuse or change its animation without affecting the running one, and
  // gives the begin time a place to be filled in.
  auto copy = std::make_shared<BasicAnimation>(anim);
  if (copy->beginTime <= 0) copy->beginTime = fnd::clock()->now();
  Running r;
  // Numbered keys keep unnamed animations from replacing one another.
  r.key = key.empty() ? "__anim" + std::to_string(++nextAnonKey_) : key;
  r.anim = std::move(copy);
  addRunning(std::move(r));
}

void Layer::addAnimation(const std::shared_ptr<BasicAnimation>& anim, const std::string& key) {
  if (anim) addAnimation(*anim, key);
}

void Layer::removeAnimation(const std::string& key) {
  for (auto it = anims_.begin(); it != anims_.end(); ++it)
    if (it->key == key) {
      stopRunning(it, false);
      return;
    }
}

void Layer::removeAllAnimations() {
  while (!anims_.empty()) stopRunning(anims_.begin(), false);
}

std::shared_ptr<const BasicAnimation> Layer::animationForKey(const std::string& key) const {
  for (const auto& r : anims_)
    if (r.key == key) return r.anim;
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& r : anims_) keys.push_back(r.key);
  return keys;
}

Layer::Presentation Layer::presentation() const { return presentationAt(fnd::clock()->now()); }

// Animations apply in list order, so the latest added wins when two share a key path. A missing
// end falls back to the model: with model opacity 1, fromValue 0 and no toValue, a linear
// animation shows 0.5 halfway.
Layer::Presentation Layer::presentationAt(double now) const {
  Presentation p{position_, bounds_, transform_, opacity_, zPosition_, cornerRadius_};
  for (const auto& r : anims_) {
    const BasicAnimation& a = *r.anim;
    auto model = modelValue(a.keyPath);
    if (!model) continue;
    AnimationValue from = a.fromValue ? *a.fromValue : *model;
    AnimationValue to = a.toValue ? *a.toValue : *model;
    AnimationValue v = lerp(from, to, progressAt(a, now, r.ended));
    const std::string& k = a.keyPath;
    // A result whose kind doesn't fit its key path is dropped and the model value stays.
    if (k == "transform" && v.index() == 3)
      p.transform = std::get<3>(v);
    else if (k == "opacity" && v.index() == 0)
      p.opacity = float(std::get<0>(v));
    else if (k == "position" && v.index() == 1)
      p.position = std::get<1>(v);
    else if (k == "bounds" && v.index() == 2)
      p.bounds = std::get<2>(v);
    else if (k == "zPosition" && v.index() == 0)
      p.zPosition = float(std::get<0>(v));
    else if (k == "cornerRadius" && v.index() == 0)
      p.cornerRadius = std::get<0>(v);
  }
  return p;
}

bool Layer::blocksInteraction(double now) const {
  // The time is checked as well as the flag, because an animation past its end isn't marked ended
  // until the next tick.
  for (const auto& r : anims_)
    if (r.blocksInteraction && !r.ended && now < r.endTime()) return true;
  return false;
}

bool Layer::isChanging(double now) const {
  // Endless animations don't count as changing, unlike in hasRunningAnimations.
  for (const auto& r : anims_)
    if (!r.ended && now < r.endTime() && std::isfinite(r.endTime())) return true;
  return false;
}

// ---- Animator ----

Animator& Animator::shared() {
  static Animator* a = new Animator();  // outlives every layer
  return *a;
}

void Animator::add(Layer* l) {
  // A layer is listed once, but the timer is set again regardless, as its new animation may end
  // sooner than the others.
  if (std::find(layers_.begin(), layers_.end(), l) == layers_.end()) layers_.push_back(l);
  reschedule();
}

void Animator::remove(Layer* l) {
  layers_.erase(std::remove(layers_.begin(), layers_.end(), l), layers_.end());
}

void Animator::tick(double now) {
  // Layers may be destroyed by completions, which run later on the main queue, so the walk is safe.
  std::vector<Layer*> layers = layers_;
  for (Layer* l : layers) {
    // The walk uses a copy of the list, so a layer removed meanwhile is recognised by comparing
    // its pointer, without following it.
    if (std::find(layers_.begin(), layers_.end(), l) == layers_.end()) continue;
    for (size_t i = 0; i < l->anims_.size();) {
      auto& r = l->anims_[i];
      if (!r.ended && r.endTime() <= now) {
        if (r.anim->removedOnCompletion) {
          // Erasing slides the next entry into index i and leaves r dangling, hence the continue
          // without advancing.
          l->stopRunning(l->anims_.begin() + long(i), true);
          continue;
        }
        // Held at its end value; it reports its end once.
        r.ended = true;
        if (r.anim->didStop) {
          auto cb = r.anim->didStop;
          fnd::dispatchMain([cb] { cb(true); });
        }
        if (r.group) r.group->oneEnded(true);
        detail::markDirty(l->view_);
      }
      ++i;
    }
    // A layer with a held animation stays listed, since its list isn't empty.
    if (l->anims_.empty()) remove(l);
  }
  reschedule();
}

bool Animator::hasRunningAnimations() const {
  for (Layer* l : layers_)
    for (const auto& r : l->anims_)
      if (!r.ended) return true;
  return false;
}

double Animator::nextEndTime() const {
  double next = std::numeric_limits<double>::infinity();
  for (Layer* l : layers_)
    for (const auto& r : l->anims_)
      if (!r.ended) next = std::min(next, r.endTime());
  return next;
}

void Animator::reschedule() {
  double next = nextEndTime();
  auto timer = std::static_pointer_cast<fnd::Timer>(timer_);
  if (timer) timer->invalidate();
  timer_.reset();
  // Nothing is waiting to end, or only endless animations are left, so no timer is needed.
  if (!std::isfinite(next)) return;
  double now = fnd::clock()->now();
  timerAt_ = next;
  // An end already past gives a delay of zero. The callback clears timer_ first, so the reschedule
  // at the end of tick starts from an empty slot.
  timer_ = fnd::Timer::schedule(std::max(0.0, next - now), false, [this](fnd::Timer&) {
    timer_.reset();
    tick(fnd::clock()->now());
  });
  // Animations go on while the main thread waits for a request (their completions still run
  // only when the loop next turns normally).
  std::static_pointer_cast<fnd::Timer>(timer_)->setRunsInModalWait(true);
}

// Drops animations without calling didStop or telling their groups.
void Animator::reset() {
  for (Layer* l : layers_) l->anims_.clear();
  layers_.clear();
  auto timer = std::static_pointer_cast<fnd::Timer>(timer_);
  if (timer) timer->invalidate();
  timer_.reset();
}

}  // namespace ui
