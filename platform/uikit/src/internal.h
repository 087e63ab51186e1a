#pragma once
// Shared inside the toolkit: view-animation groups, the current animation block and the marks
// that tell the kept frame buffer what to repaint.
#include <functional>
#include <memory>
#include <vector>

#include "gfx/geometry.h"
#include "ui/animation.h"

namespace ui {

class View;
class Window;

// The animations made by one View::animate block; its completion runs once when all ended.
class AnimationGroup {
 public:
  std::function<void(bool)> completion;
  int pending = 0;
  bool allFinished = true;
  bool closed = false;  // the block has returned
  void oneEnded(bool finished);
  void maybeComplete();
};

namespace detail {
using Group = AnimationGroup;

struct AnimationBlock {
  double duration = 0;
  double delay = 0;
  unsigned options = 0;
  std::shared_ptr<Group> group;
};

// The innermost running animation block, or none (also none while animations are disabled).
AnimationBlock* currentBlock();
void pushBlock(AnimationBlock b);
void popBlock();

// Asks for a frame: something visible may have changed. Geometry, visibility and alpha need
// nothing more (the next frame compares them with what it drew last).
void markDirty();
// The view's own drawing changed (its background, its drawRect output).
void markDirty(View* v);
// The view and everything in it changed (their order, their clipping).
void markDirtyTree(View* v);
// A view goes: its area as last drawn needs repainting.
void forgetDrawn(View* v);

// What the kept frame buffer (ui::ScreenBuffer) has to repaint at its next frame.
struct DamageTracker {
  // Screen points; overlapping ones are merged, at most kMaxRects each. `front`: damage that only
  // the frontmost visible window's views caused (what lies beneath it is kept as it was).
  std::vector<gfx::Rect> rects, front;
  bool intoFront = false;        // add() goes to `front`
  bool everything = true;        // the whole screen (nothing drawn yet, or asked for)
  bool dirty = true;             // a frame is wanted
  uint64_t frame = 0;            // the buffer's frames so far
  std::vector<View*> drawn;      // the views the last frame drew (null: gone since)
  const void* owner = nullptr;   // the buffer that drew that frame
  const View* top = nullptr;     // the frontmost window of that frame
  static constexpr size_t kMaxRects = 16;
  void add(const gfx::Rect& r);
};
DamageTracker& damage();

// The walk of a frame over the visible windows: compares every view's geometry, clipping and
// alpha at the frame's time with what the last frame drew, adds the old and the new area of
// what changed or was marked, and of what is no longer drawn, and records the new state.
struct DamageWalk {
  // `top`: the frontmost visible window, whose damage goes to DamageTracker::top; `gone`: the
  // window in front at the last frame that went, whose views' old areas need no repainting.
  static void measure(const std::vector<std::shared_ptr<Window>>& windows, double time, const gfx::Rect& screen,
                      const Window* top, const View* gone);
  static void mark(View* v, unsigned what);
  static void forget(View* v);

 private:
  DamageWalk(DamageTracker& t, double time) : t_(t), time_(time) {}
  void visit(View& v, const gfx::AffineTransform& parent, const gfx::Rect& clip, float alpha, bool whole);
  DamageTracker& t_;
  double time_;
  const View* window_ = nullptr;  // the window being measured
  std::vector<View*> visited_;
};

}  // namespace detail
}  // namespace ui
