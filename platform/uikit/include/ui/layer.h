#pragma once
// A view's layer: geometry (position = the view's centre, bounds, transform), opacity, depth,
// corner radius, border, and the animations running on it. Owned by its view.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/color.h"
#include "gfx/geometry.h"
#include "ui/animation.h"

namespace ui {

class View;
class AnimationGroup;
namespace detail {
struct DamageWalk;
}

class Layer {
 public:
  explicit Layer(View* owner) : view_(owner) {}
  ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  View* view() const { return view_; }

  // Model values (what was last set). The view's centre, bounds, transform and alpha are these.
  gfx::Point position() const { return position_; }
  gfx::Rect bounds() const { return bounds_; }
  const gfx::Transform3D& transform() const { return transform_; }
  void setTransform(const gfx::Transform3D& t);
  gfx::AffineTransform affineTransform() const { return transform_.affine(); }
  void setAffineTransform(const gfx::AffineTransform& t) { setTransform(gfx::Transform3D::fromAffine(t)); }
  float opacity() const { return opacity_; }

  float zPosition() const { return zPosition_; }
  void setZPosition(float z);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w);
  const gfx::Color& borderColor() const { return borderColor_; }
  void setBorderColor(const gfx::Color& c);
  // Drawn (a soft blur is approximated by an offset copy) only when shadowOpacity > 0.
  gfx::Color shadowColor = gfx::Color::black();
  gfx::Size shadowOffset{0, -3};
  float shadowOpacity = 0;
  double shadowRadius = 3;

  // Keyed animations. Adding under a key replaces (removes, didStop(false)) the animation under
  // that key; an empty key gets a key of its own. The animation is copied when added.
  void addAnimation(const BasicAnimation& anim, const std::string& key);
  void addAnimation(const std::shared_ptr<BasicAnimation>& anim, const std::string& key);
  void removeAnimation(const std::string& key);
  void removeAllAnimations();
  // The animation under `key` as added (with its resolved beginTime), or none.
  std::shared_ptr<const BasicAnimation> animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  bool hasAnimations() const { return !anims_.empty(); }

  // Presentation values: the model values with the running animations applied at `now`
  // (fnd::clock() when not given).
  struct Presentation {
    gfx::Point position;
    gfx::Rect bounds;
    gfx::Transform3D transform;
    float opacity = 1;
    float zPosition = 0;
    double cornerRadius = 0;
  };
  Presentation presentation() const;
  Presentation presentationAt(double now) const;

  // True while an animation from a view animation without allow-user-interaction runs.
  bool blocksInteraction(double now) const;
  // True while an animation that ends (not one repeating for ever) runs.
  bool isChanging(double now) const;

 private:
  friend class View;
  friend class Animator;
  friend class AnimationGroup;
  friend struct detail::DamageWalk;

  // An animation runs (not yet past its end): the layer's look changes from frame to frame.
  bool isAnimating() const {
    for (const auto& r : anims_)
      if (!r.ended) return true;
    return false;
  }

  struct Running {
    std::string key;
    std::shared_ptr<BasicAnimation> anim;  // beginTime resolved
    std::shared_ptr<AnimationGroup> group; // the view animation it belongs to, or none
    bool blocksInteraction = false;
    bool implicit = false;   // made by a view animation for a property set in its block
    bool ended = false;      // past its end (kept when !removedOnCompletion)
    double endTime() const;
  };

  // The model setters used by View (they do not touch animations).
  void setPositionModel(gfx::Point p) { position_ = p; }
  void setBoundsModel(const gfx::Rect& b) { bounds_ = b; }
  void setTransformModel(const gfx::Transform3D& t) { transform_ = t; }
  void setOpacityModel(float o) { opacity_ = o; }
  void addRunning(Running r);
  // Ends the implicit (view) animation of `key` with finished = false.
  void endImplicit(const std::string& key);
  void stopRunning(std::vector<Running>::iterator it, bool finished);
  std::optional<AnimationValue> modelValue(const std::string& keyPath) const;

  View* view_;
  gfx::Point position_;
  gfx::Rect bounds_;
  gfx::Transform3D transform_;
  float opacity_ = 1;
  float zPosition_ = 0;
  double cornerRadius_ = 0;
  bool masksToBounds_ = false;
  double borderWidth_ = 0;
  gfx::Color borderColor_ = gfx::Color::black();
  std::vector<Running> anims_;
  unsigned nextAnonKey_ = 0;
};

// Ends animations on the run loop: a one-shot timer at the next end time ticks the animations,
// removes the finished ones and runs their completions on the main queue. Backends ask
// hasRunningAnimations() to keep redrawing while something moves.
class Animator {
 public:
  static Animator& shared();
  // Ends every animation whose time is up at `now` (also called by the timer).
  void tick(double now);
  // Some animation (not yet past its end, or held) is on a layer in a window.
  bool hasRunningAnimations() const;
  // The clock time of the next animation end; infinity when none.
  double nextEndTime() const;
  // Drops every registered layer's animations without completions (between tests).
  void reset();

 private:
  friend class Layer;
  void add(Layer* l);
  void remove(Layer* l);
  void reschedule();
  std::vector<Layer*> layers_;
  std::shared_ptr<void> timer_;
  double timerAt_ = 0;
};

}  // namespace ui
