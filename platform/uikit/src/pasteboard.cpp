/*
 * Provides one shared text pasteboard over a replaceable store. Text is made valid UTF-8 both on
 * writing and on reading, and a counter rises on each write, clear or change of store. mu_ guards
 * only store_ and changes_.
 */
#include "ui/pasteboard.h"

#include "fnd/text.h"

namespace ui {

std::optional<std::string> MemoryPasteboardStore::string() {
  std::lock_guard lock(mu_);
  return text_;
}

void MemoryPasteboardStore::setString(const std::optional<std::string>& text) {
  std::lock_guard lock(mu_);
  text_ = text;
}

Pasteboard::Pasteboard() : store_(std::make_shared<MemoryPasteboardStore>()) {}

Pasteboard& Pasteboard::general() {
  static Pasteboard* p = new Pasteboard;
  return *p;
}

std::shared_ptr<PasteboardStore> Pasteboard::store() const {
  std::lock_guard lock(mu_);
  return store_;
}

void Pasteboard::setStore(std::shared_ptr<PasteboardStore> s) {
  std::lock_guard lock(mu_);
  // Null brings back a new in-memory store, so store_ is never null for the callers of store().
  store_ = s ? std::move(s) : std::make_shared<MemoryPasteboardStore>();
  ++changes_;
}

std::optional<std::string> Pasteboard::string() const {
  auto s = store();  // the store is asked outside the lock: a clipboard may wait for its thread
  auto t = s->string();
  // Empty text counts as no text.
  if (!t || t->empty()) return std::nullopt;
  if (!fnd::isValidUtf8(*t)) return fnd::cleanUtf8(*t);
  return t;
}

void Pasteboard::setString(const std::string& text) {
  auto s = store();
  s->setString(fnd::cleanUtf8(text));
  std::lock_guard lock(mu_);
  ++changes_;
}

void Pasteboard::clear() {
  auto s = store();
  s->setString(std::nullopt);
  std::lock_guard lock(mu_);
  ++changes_;
}

long Pasteboard::changeCount() const {
  std::lock_guard lock(mu_);
  return changes_;
}

}  // namespace ui
