/*
 * Builds debug descriptions, converts touch points into view coordinates and passes input along
 * the responder chain. The default Responder handlers only forward to nextResponder, so an event
 * that nobody overrides is dropped at the end of the chain. Application's firstResponder_ slot
 * holds at most one responder, and becoming, resigning and destruction keep it current.
 */
#include "ui/object.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace ui {

// typeid on *this gives the dynamic type, so subclasses need no override. If demangling fails the
// raw name is used.
std::string Object::className() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* dem = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && dem ? dem : mangled;
  // The demangler allocates with malloc, so the buffer is freed here after the copy; free accepts
  // null.
  std::free(dem);
  return out;
}

std::string Object::description() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, ": %p>", static_cast<const void*>(this));
  return "<" + className() + buf;
}

}  // namespace ui

#include "ui/application.h"
#include "ui/view.h"
#include "ui/window.h"

namespace ui {

Point Touch::locationInView(const View* v) const {
  if (!v || !window) return windowLocation;
  return v->convertPointFrom(windowLocation, window);
}

Point Touch::previousLocationInView(const View* v) const {
  if (!v || !window) return previousWindowLocation;
  return v->convertPointFrom(previousWindowLocation, window);
}

void Responder::touchesBegan(const Touches& t, const Event& e) {
  if (Responder* n = nextResponder()) n->touchesBegan(t, e);
}
void Responder::touchesMoved(const Touches& t, const Event& e) {
  if (Responder* n = nextResponder()) n->touchesMoved(t, e);
}
void Responder::touchesEnded(const Touches& t, const Event& e) {
  if (Responder* n = nextResponder()) n->touchesEnded(t, e);
}
void Responder::touchesCancelled(const Touches& t, const Event& e) {
  if (Responder* n = nextResponder()) n->touchesCancelled(t, e);
}

bool Responder::becomeFirstResponder() {
  Application& app = Application::shared();
  if (app.firstResponder_ == this) return true;
  // Asked before the current holder resigns, so a candidate that refuses does not cost the holder
  // its place.
  if (!canBecomeFirstResponder()) return false;
  if (Responder* cur = app.firstResponder_) {
    if (!cur->resignFirstResponder()) return false;
    // A resign that did not clear the slot itself.
    if (app.firstResponder_ == cur) app.firstResponder_ = nullptr;
  }
  app.firstResponder_ = this;
  return true;
}

bool Responder::resignFirstResponder() {
  Application& app = Application::shared();
  if (app.firstResponder_ != this) return true;
  if (!canResignFirstResponder()) return false;
  app.firstResponder_ = nullptr;
  return true;
}

bool Responder::isFirstResponder() const { return Application::shared().firstResponder_ == this; }

void Responder::insertText(const std::string& text) {
  if (Responder* n = nextResponder()) n->insertText(text);
}
void Responder::keyPressed(Key key) {
  if (Responder* n = nextResponder()) n->keyPressed(key);
}

// Clears the slot without asking canResignFirstResponder, or Application would keep a dangling
// pointer.
Responder::~Responder() {
  Application& app = Application::shared();
  if (app.firstResponder_ == this) app.firstResponder_ = nullptr;
}

}  // namespace ui
