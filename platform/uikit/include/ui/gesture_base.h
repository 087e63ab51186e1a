#pragma once
// The base of gesture recognisers. Concrete recognisers (tap, swipe, ...) derive from it in
// their own files. A recogniser is owned by the view it is added to.
//
// Delivery (ui::Application::sendTouch): the recognisers of the hit view and of its ancestors
// (innermost first) receive each touch before the view. A recogniser reports by setState:
// Began/Changed/Ended (= recognised) run its actions. When one is recognised and
// cancelsTouchesInView is set, the hit view gets touchesCancelled and no more touches of that
// sequence. When the sequence ends every recogniser is reset to Possible (reset() is called).
#include <functional>
#include <memory>
#include <vector>

#include "ui/object.h"

namespace ui {

class View;

class GestureRecognizer : public Object, public std::enable_shared_from_this<GestureRecognizer> {
 public:
  enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
  static constexpr State Recognized = State::Ended;
  using Action = std::function<void(GestureRecognizer&)>;

  explicit GestureRecognizer(Action action = {});
  ~GestureRecognizer() override;

  void addTarget(Action action) { actions_.push_back(std::move(action)); }
  void removeAllTargets() { actions_.clear(); }

  View* view() const { return view_; }
  State state() const { return state_; }
  // Sets the state; Began, Changed and Ended (recognised) run the actions.
  void setState(State s);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  bool cancelsTouchesInView = true;
  bool delaysTouchesBegan = false;
  bool delaysTouchesEnded = true;

  // The location of the current touch in `v`'s coordinates (window coordinates when null).
  Point locationInView(const View* v) const;
  size_t numberOfTouches() const { return touches_.size(); }

  virtual void touchesBegan(const Touches& touches, const Event& event) {}
  virtual void touchesMoved(const Touches& touches, const Event& event) {}
  virtual void touchesEnded(const Touches& touches, const Event& event) {}
  virtual void touchesCancelled(const Touches& touches, const Event& event) {}
  // Back to Possible between sequences.
  virtual void reset() {}

 private:
  friend class View;
  friend class Application;
  View* view_ = nullptr;
  State state_ = State::Possible;
  bool enabled_ = true;
  std::vector<Action> actions_;
  Touches touches_;
};

}  // namespace ui
