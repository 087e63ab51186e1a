/*
 * Keeps a list of observers and, on post, calls in registration order those whose name equals the
 * posted one, on the posting thread. One mutex guards the list and the token counter. Handlers run
 * with it released, so a handler may add or remove observers or post again without deadlock.
 */
#include "fnd/notifications.h"

#include <algorithm>

namespace fnd {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* c = new NotificationCenter;
  return *c;
}

uint64_t NotificationCenter::addObserver(const void* owner, std::string name, Handler handler) {
  std::lock_guard lock(mu_);
  uint64_t token = next_++;
  // The handler sits behind a shared_ptr so that post can keep it alive when its entry is erased,
  // even by the handler itself while it runs.
  entries_.push_back({token, owner, std::move(name), std::make_shared<Handler>(std::move(handler))});
  return token;
}

void NotificationCenter::removeObserver(uint64_t token) {
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const Entry& e) { return e.token == token; });
}

void NotificationCenter::removeObserver(const void* owner) {
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const Entry& e) { return e.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name) {
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const Entry& e) { return e.owner == owner && e.name == name; });
}

void NotificationCenter::post(const Notification& n) {
  // A snapshot: observers added during delivery are not called for this notification.
  std::vector<std::pair<uint64_t, std::shared_ptr<Handler>>> targets;
  {
    std::lock_guard lock(mu_);
    for (const auto& e : entries_)
      if (e.name == n.name) targets.emplace_back(e.token, e.handler);
  }
  for (auto& [token, h] : targets) {
    bool still;
    {
      // Looked up again before each call, so that an observer removed by an earlier handler is
      // skipped although the snapshot still holds it.
      std::lock_guard lock(mu_);
      // Captured by value: clang before 16 cannot capture a structured binding.
      still = std::any_of(entries_.begin(), entries_.end(), [t = token](const Entry& e) { return e.token == t; });
    }
    if (still && h && *h) (*h)(n);
  }
}

void NotificationCenter::post(std::string name, UserInfo info, const void* object) {
  post(Notification{std::move(name), object, std::move(info)});
}

size_t NotificationCenter::observerCount(const std::string& name) const {
  std::lock_guard lock(mu_);
  return std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
}

void NotificationCenter::reset() {
  std::lock_guard lock(mu_);
  entries_.clear();
}

}  // namespace fnd
