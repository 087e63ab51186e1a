#pragma once
// Generic-password items, keyed by service and account: add or replace, read, remove.
//
// The default store is the desktop's Secret Service (libsecret); tests that are not about the
// keychain put an in-memory store in its place. Every call is synchronous and bounded in time: a
// Secret Service that is missing or does not answer gives Status::Unavailable, never a hang.
// No secret ever reaches the log; a secret written or read is registered with fnd::registerSecret
// so that it is masked should it turn up in a log line.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace kc {

enum class Status {
  Ok,           // done (read: the item's value is in `value`)
  NoItem,       // the store answered: there is no such item
  Unavailable,  // the store could not be reached or refused the operation (see `error`)
};

struct Result {
  Status status = Status::Unavailable;
  std::string error;  // for the log: why the store was unavailable; never holds a secret
  bool ok() const { return status == Status::Ok; }
};

struct ReadResult : Result {
  std::string value;  // the secret, when status is Ok (may be empty: an item with an empty secret)
};

class Store {
 public:
  virtual ~Store() = default;
  // Stores the secret under (service, account), replacing an earlier one.
  virtual Result addOrReplace(const std::string& service, const std::string& account, const std::string& secret) = 0;
  virtual ReadResult read(const std::string& service, const std::string& account) = 0;
  // Ok when an item was removed, NoItem when there was none.
  virtual Result remove(const std::string& service, const std::string& account) = 0;
};

// The Secret Service, through libsecret, with a time limit on every call.
std::shared_ptr<Store> makeSecretServiceStore(std::chrono::milliseconds timeout = std::chrono::seconds(5));

// An in-memory store (thread-safe). setUnavailable(true) makes every call answer Unavailable,
// for tests of what happens when the keychain cannot be used.
class MemoryStore : public Store {
 public:
  Result addOrReplace(const std::string& service, const std::string& account, const std::string& secret) override;
  ReadResult read(const std::string& service, const std::string& account) override;
  Result remove(const std::string& service, const std::string& account) override;
  void setUnavailable(bool unavailable);
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  bool unavailable_ = false;
};

// The process-wide store: the Secret Service unless replaced.
std::shared_ptr<Store> defaultStore();
// Replaces the process-wide store (nullptr restores the Secret Service); returns the previous one.
std::shared_ptr<Store> setDefaultStore(std::shared_ptr<Store> store);

// The service name under which the program keeps its own items.
inline constexpr const char* kServiceName = "org.quorbel.Quorbel";

}  // namespace kc
