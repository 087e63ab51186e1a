/*
 * Stores a gesture's state and runs its actions on Began, Changed and Ended; other states are
 * stored silently.
 */
#include "ui/gesture_base.h"

#include "ui/view.h"
#include "ui/window.h"

namespace ui {

GestureRecognizer::GestureRecognizer(Action action) {
  if (action) actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::setState(State s) {
  state_ = s;
  if (s == State::Began || s == State::Changed || s == State::Ended) {
    auto actions = actions_;  // an action may remove the recogniser
    // Holds the recogniser until the loop ends, if a shared_ptr owns it.
    auto keep = weak_from_this().lock();
    for (auto& a : actions)
      if (a) a(*this);
  }
}

Point GestureRecognizer::locationInView(const View* v) const {
  if (touches_.empty()) return Point();
  return touches_.front()->locationInView(v);
}

}  // namespace ui
