#pragma once
// Surroundings shared by the toolkit's tests: a virtual clock, the current thread as the main run
// loop's (emptied), and a fresh animator and application; undone in the reverse order. Header only;
// its users link the user interface library.
#include <memory>

#include "fnd/clock.h"
#include "fnd/runloop.h"
#include "ui/uikit.h"

namespace qvtest {

class ToolkitEnv {
 public:
  void begin() {
    clock_ = std::make_shared<fnd::VirtualClock>();
    fnd::setClock(clock_);
    fnd::RunLoop::main().adoptCurrentThread();
    fnd::RunLoop::main().reset();
    ui::Animator::shared().reset();
    ui::Application::shared().reset();
  }
  void end() {
    ui::Animator::shared().reset();
    ui::Application::shared().reset();
    fnd::RunLoop::main().reset();
    fnd::setClock(nullptr);
  }
  const std::shared_ptr<fnd::VirtualClock>& clock() const { return clock_; }

 private:
  std::shared_ptr<fnd::VirtualClock> clock_;
};

}  // namespace qvtest
