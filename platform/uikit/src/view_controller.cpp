/*
 * Builds a controller's view on first demand and keeps the view's back pointer to its controller
 * in step. view() calls loadView(), which asks the shared NibRegistry for a factory under the
 * given name or the class name, and falls back to a plain full-screen view. The registry maps
 * names to factories and counts the loads of each.
 */
#include "ui/view_controller.h"

#include "fnd/log.h"
#include "ui/screen.h"

namespace ui {

ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {}

ViewController::~ViewController() {
  if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
}

std::shared_ptr<View> ViewController::view() {
  // While loadView() runs, a nested call returns the still-null view_ instead of recursing.
  // loading_ is cleared before viewDidLoad(), when view_ is already set.
  if (!view_ && !loading_) {
    loading_ = true;
    loadView();
    if (!view_) {
      auto v = std::make_shared<View>(Screen::main().bounds());
      v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
      setView(v);
    }
    loading_ = false;
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> v) {
  if (view_ == v) return;
  // The old view is let go only if it still points here, since another controller may have taken
  // it over.
  if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
  view_ = std::move(v);
  if (view_) view_->controller_ = this;
}

void ViewController::loadView() {
  NibRegistry& reg = NibRegistry::shared();
  std::string name = nibName_;
  if (name.empty()) {
    std::string cls = className();
    // A missing class-named nib stays silent; a missing explicit name is logged below.
    if (reg.hasNib(cls)) name = cls;
  }
  if (!name.empty()) {
    if (!reg.hasNib(name)) {
      fnd::logf("Could not load the nib \"%@\" for %@\n", name, className());
    } else {
      nibObjects_ = reg.loadNib(name, this);
      // The factory gets this controller as owner and may already have called setView(); its
      // choice wins.
      if (!view_)
        if (auto v = firstObjectOf<View>(nibObjects_)) setView(v);
    }
  }
  if (!view_) {
    auto v = std::make_shared<View>(Screen::main().bounds());
    v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    setView(v);
  }
}

unsigned ViewController::supportedInterfaceOrientations() const {
  unsigned m = 0;
  // Bit o stands for orientation value o, so accepting 1 and 2 gives 6.
  for (int o = 1; o <= 4; ++o)
    if (shouldAutorotateToInterfaceOrientation(static_cast<InterfaceOrientation>(o))) m |= 1u << o;
  return m;
}

InterfaceOrientation ViewController::interfaceOrientation() const {
  return Application::shared().statusBarOrientation();
}

Responder* ViewController::nextResponder() const {
  if (view_ && view_->superview()) return view_->superview();
  return nullptr;
}

// ---- nibs ----

NibRegistry& NibRegistry::shared() {
  // Never deleted, so it outlives static destruction.
  static NibRegistry* r = new NibRegistry();
  return *r;
}

void NibRegistry::registerNib(const std::string& name, NibFactory factory) { factories_[name] = std::move(factory); }
void NibRegistry::unregisterNib(const std::string& name) { factories_.erase(name); }
bool NibRegistry::hasNib(const std::string& name) const { return factories_.count(name) > 0; }

NibObjects NibRegistry::loadNib(const std::string& name, Object* owner) const {
  auto it = factories_.find(name);
  if (it == factories_.end()) {
    fnd::logf("Could not load the nib named \"%@\"\n", name);
    return {};
  }
  loads_[name]++;
  NibFactory f = it->second;  // the factory may register further nibs
  return f(owner);
}

int NibRegistry::loadCount(const std::string& name) const {
  auto it = loads_.find(name);
  return it == loads_.end() ? 0 : it->second;
}

// Clears the counts; the factories stay registered.
void NibRegistry::reset() { loads_.clear(); }

}  // namespace ui
