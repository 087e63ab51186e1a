#pragma once
// Keyed layer animations and their timing. View animations (View::animate) are built on them.
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "gfx/geometry.h"

namespace ui {

// A cubic Bezier timing curve from (0,0) to (1,1).
struct TimingFunction {
  double x1 = 0, y1 = 0, x2 = 1, y2 = 1;  // linear
  static TimingFunction linear() { return {0, 0, 1, 1}; }
  static TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
  static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
  static TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }  // the standard curve
  // Progress (0..1) at time fraction t (0..1).
  double apply(double t) const;
};

// A value a key path can take: "opacity", "zPosition", "cornerRadius" (number), "position"
// (point), "bounds" (rectangle), "transform" (Transform3D).
using AnimationValue = std::variant<double, gfx::Point, gfx::Rect, gfx::Transform3D>;

inline constexpr float kRepeatForever = std::numeric_limits<float>::max();

class BasicAnimation {
 public:
  BasicAnimation() = default;
  explicit BasicAnimation(std::string keyPath) : keyPath(std::move(keyPath)) {}
  static std::shared_ptr<BasicAnimation> make(std::string keyPath) {
    return std::make_shared<BasicAnimation>(std::move(keyPath));
  }

  std::string keyPath;                      // "transform", "opacity", "position", "bounds"
  std::optional<AnimationValue> fromValue;  // none: the layer's current model value
  std::optional<AnimationValue> toValue;    // none: the layer's current model value
  double duration = 0.25;                   // seconds of one cycle (0: 0.25)
  double beginTime = 0;                     // clock time to start; 0: when added
  bool autoreverses = false;                // each cycle plays forwards, then backwards
  float repeatCount = 0;                    // cycles; 0 counts as 1; kRepeatForever never ends
  bool removedOnCompletion = true;          // false: stays (holding its end value) after it ends
  bool cumulative = false;                  // accepted; repeats never accumulate
  TimingFunction timing = TimingFunction::linear();
  // Called on the main run loop when it ends (true) or is removed or replaced (false).
  std::function<void(bool finished)> didStop;
};

}  // namespace ui
