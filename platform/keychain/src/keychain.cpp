/*
 * Keeps secrets in a mutex-guarded map keyed by service and account, and holds the process-wide
 * store that callers share. While the unavailable switch is on, reads, writes and removals fail
 * but the items stay. The shared store is created on first request unless one was installed
 * before.
 */
#include "kc/keychain.h"

#include "fnd/log.h"

namespace kc {
namespace {

// Allocated once and never deleted, so it stays usable while other static objects are being
// destroyed at exit.
struct DefaultState {
  std::mutex mu;
  std::shared_ptr<Store> store;
};

DefaultState& defaultState() {
  static DefaultState* s = new DefaultState;
  return *s;
}

Result unavailable() {
  Result r;
  r.status = Status::Unavailable;
  r.error = "the in-memory store is set unavailable";
  return r;
}

}  // namespace

Result MemoryStore::addOrReplace(const std::string& service, const std::string& account, const std::string& secret) {
  // Runs before the availability check, so a refused write registers its secret too.
  fnd::registerSecret(secret);
  std::lock_guard lock(mu_);
  if (unavailable_) return unavailable();
  items_[{service, account}] = secret;
  return Result{Status::Ok, {}};
}

ReadResult MemoryStore::read(const std::string& service, const std::string& account) {
  std::lock_guard lock(mu_);
  ReadResult r;
  if (unavailable_) {
    // Assigns only the status and error base part; value keeps its default.
    static_cast<Result&>(r) = unavailable();
    return r;
  }
  auto it = items_.find({service, account});
  if (it == items_.end()) {
    r.status = Status::NoItem;
    return r;
  }
  r.status = Status::Ok;
  r.value = it->second;
  return r;
}

Result MemoryStore::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mu_);
  if (unavailable_) return unavailable();
  return Result{items_.erase({service, account}) > 0 ? Status::Ok : Status::NoItem, {}};
}

void MemoryStore::setUnavailable(bool unavailable) {
  std::lock_guard lock(mu_);
  unavailable_ = unavailable;
}

size_t MemoryStore::size() const {
  std::lock_guard lock(mu_);
  return items_.size();
}

std::shared_ptr<Store> defaultStore() {
  auto& s = defaultState();
  std::lock_guard lock(s.mu);
  if (!s.store) s.store = makeSecretServiceStore();
  return s.store;
}

// Passing null makes the next defaultStore() call create a fresh Secret Service store.
std::shared_ptr<Store> setDefaultStore(std::shared_ptr<Store> store) {
  auto& s = defaultState();
  std::lock_guard lock(s.mu);
  auto old = std::move(s.store);
  s.store = std::move(store);
  return old;
}

}  // namespace kc
