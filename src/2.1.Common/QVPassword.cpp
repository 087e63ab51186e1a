// The daemon password: the keychain, a password held for this run when the keychain refused it,
// and the clear-text entry an earlier version left behind.
#include "QVPassword.h"

#include <mutex>

#include "fnd/defaults.h"
#include "fnd/format.h"
#include "fnd/json.h"
#include "fnd/log.h"
#include "kc/keychain.h"

namespace QVPassword {

namespace {

std::mutex& runMu() {
  static std::mutex m;
  return m;
}
// The password the keychain refused, held until the process ends (or a later store or removal).
std::optional<std::string>& runPassword() {
  static std::optional<std::string> p;
  return p;
}

void holdForRun(const std::string& password) {
  if (!password.empty()) fnd::registerSecret(password);
  std::lock_guard lock(runMu());
  runPassword() = password;
}

std::optional<std::string> heldForRun() {
  std::lock_guard lock(runMu());
  return runPassword();
}

std::optional<std::string> clearTextValue() {
  auto e = fnd::Defaults::standard().dictionaryForKey(kAccount);
  if (!e) return std::nullopt;
  return fnd::json::getString(*e, "Value");
}

// The entry without its "Value" (the rest of the specifier kept).
void dropClearText() {
  auto& defaults = fnd::Defaults::standard();
  auto e = defaults.dictionaryForKey(kAccount);
  if (!e) return;
  e->erase("Value");
  defaults.setObject(kAccount, std::move(*e));
}

}  // namespace

std::optional<std::string> inEffect() {
  if (auto held = heldForRun()) return held;
  if (auto keychain = kc::defaultStore()) {
    kc::ReadResult r = keychain->read(kc::kServiceName, kAccount);
    if (r.ok()) return r.value;
    if (r.status == kc::Status::Unavailable)
      fnd::log(fnd::format("The keychain cannot be read (%@); using the stored password setting\n", r.error));
  }
  return clearTextValue();
}

bool store(const std::string& password) {
  auto keychain = kc::defaultStore();
  kc::Result r = keychain ? keychain->addOrReplace(kc::kServiceName, kAccount, password) : kc::Result{};
  if (!r.ok()) {
    holdForRun(password);
    fnd::log(fnd::format("The keychain refused the password (%@); it was not saved and is kept for this run only\n",
                         r.error.empty() ? std::string("no keychain") : r.error));
    return false;
  }
  forgetRunPassword();
  return true;
}

void remove() {
  forgetRunPassword();
  auto keychain = kc::defaultStore();
  if (!keychain) return;
  kc::Result r = keychain->remove(kc::kServiceName, kAccount);
  if (r.status == kc::Status::Unavailable)
    fnd::log(fnd::format("The keychain could not remove the password (%@)\n", r.error));
}

bool migrateClearText() {
  auto clear = clearTextValue();
  if (!clear || clear->empty()) return false;  // an empty text is the bundle's default, no secret
  auto keychain = kc::defaultStore();
  if (!keychain) return false;
  kc::ReadResult held = keychain->read(kc::kServiceName, kAccount);
  if (held.ok()) {
    // The keychain's text is the password in effect: the clear text is a stale copy.
    dropClearText();
    fnd::log("A stale stored password setting was removed; the keychain holds the password\n");
  } else if (held.status == kc::Status::NoItem) {
    kc::Result moved = keychain->addOrReplace(kc::kServiceName, kAccount, *clear);
    if (!moved.ok()) {
      fnd::log(fnd::format("The keychain did not take the stored password setting (%@); it stays in effect\n",
                           moved.error));
      return false;
    }
    dropClearText();
    fnd::log("The stored password setting was moved to the keychain\n");
  } else {
    fnd::log(fnd::format("The keychain cannot be read (%@); the stored password setting stays in effect\n",
                         held.error));
    return false;
  }
  fnd::Defaults::standard().synchronize();
  return true;
}

void forgetRunPassword() {
  std::lock_guard lock(runMu());
  runPassword().reset();
}

}  // namespace QVPassword
