#pragma once
// Shared inside the toolkit: view-animation groups and the current animation block.
#include <functional>
#include <memory>
#include <vector>

#include "ui/animation.h"

namespace ui {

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

// Marks the screen for redrawing.
void markDirty();

}  // namespace detail
}  // namespace ui
