#pragma once
// The default notification centre: named notifications with a user-info map, delivered
// synchronously on the posting thread, in the order observers were added.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fnd {

using UserInfo = std::map<std::string, std::any>;

struct Notification {
  std::string name;
  const void* object = nullptr;
  UserInfo userInfo;
};

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;
  static NotificationCenter& defaultCenter();

  // Returns a token for removeObserver. `owner` groups observers for removeObserver(owner).
  uint64_t addObserver(const void* owner, std::string name, Handler handler);
  void removeObserver(uint64_t token);
  void removeObserver(const void* owner);                          // all of owner's
  void removeObserver(const void* owner, const std::string& name);  // owner's for that name
  void post(const Notification& n);
  void post(std::string name, UserInfo info = {}, const void* object = nullptr);
  size_t observerCount(const std::string& name) const;
  void reset();

 private:
  struct Entry {
    uint64_t token;
    const void* owner;
    std::string name;
    std::shared_ptr<Handler> handler;
  };
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
  uint64_t next_ = 1;
};

}  // namespace fnd
