// The settings store: entries made from the settings bundle's specifiers, the flags, and the
// password in the keychain.
#include "QVSettingsStore.h"

#include <algorithm>
#include <filesystem>

#include "fnd/defaults.h"
#include "fnd/format.h"
#include "fnd/log.h"
#include "kc/keychain.h"

namespace QVSettingsStore {

namespace json = fnd::json;

const std::vector<std::string>& settingNames() {
  static const std::vector<std::string> names = {kIPAddress, kPort,    kUsername, kPassword,
                                                 kUseSSL,    kTimeout, kAuthor,   kVersion};
  return names;
}

std::optional<json::Object> entry(const std::string& title) {
  return fnd::Defaults::standard().dictionaryForKey(title);
}

std::optional<std::string> value(const std::string& title) {
  auto e = entry(title);
  if (!e) return std::nullopt;
  return json::getString(*e, "Value");
}

void setValue(const std::string& title, const std::string& text) {
  json::Object e = entry(title).value_or(json::Object());
  if (title == kPassword) {
    storePassword(text);
    e.erase("Value");
  } else {
    e["Value"] = text;
  }
  fnd::Defaults::standard().setObject(title, std::move(e));
}

std::optional<std::string> passwordInEffect() {
  if (auto store = kc::defaultStore()) {
    kc::ReadResult r = store->read(kc::kServiceName, kPasswordAccount);
    if (r.ok()) return r.value;
    if (r.status == kc::Status::Unavailable)
      fnd::log(fnd::format("The keychain cannot be read (%@); using the stored password setting\n", r.error));
  }
  return value(kPassword);
}

bool storePassword(const std::string& password) {
  auto store = kc::defaultStore();
  kc::Result r = store ? store->addOrReplace(kc::kServiceName, kPasswordAccount, password) : kc::Result{};
  if (!r.ok()) {
    fnd::log(fnd::format("The keychain refused the password (%@); it was not saved\n",
                         r.error.empty() ? std::string("no keychain") : r.error));
    return false;
  }
  return true;
}

void removePassword() {
  auto store = kc::defaultStore();
  if (!store) return;
  kc::Result r = store->remove(kc::kServiceName, kPasswordAccount);
  if (r.status == kc::Status::Unavailable)
    fnd::log(fnd::format("The keychain could not remove the password (%@)\n", r.error));
}

namespace {

// A password left in clear in the "Password" entry (by an earlier version) moves to the keychain
// when the keychain holds none; the entry keeps no "Value" afterwards. When the keychain cannot
// take it, the entry stays as it is and the value is still read from there.
void migrateClearPassword() {
  auto e = entry(kPassword);
  if (!e) return;
  auto clear = json::getString(*e, "Value");
  if (!clear || clear->empty()) return;
  auto store = kc::defaultStore();
  if (!store) return;
  kc::ReadResult held = store->read(kc::kServiceName, kPasswordAccount);
  if (held.status != kc::Status::NoItem) return;  // the keychain's text is in effect, or no keychain
  if (!storePassword(*clear)) return;
  e->erase("Value");
  fnd::Defaults::standard().setObject(kPassword, std::move(*e));
  fnd::log("The stored password setting was moved to the keychain\n");
}

}  // namespace

std::vector<std::string> applyDefaults() {
  auto& defaults = fnd::Defaults::standard();
  // Which settings are missing is decided before anything is stored.
  std::vector<std::string> missing;
  json::Array missingList;
  for (const auto& name : settingNames()) {
    if (!defaults.objectForKey(name)) {
      missing.push_back(name);
      missingList.emplace_back(name);
    }
  }
  fnd::log(fnd::format("missing settings = %@", json::Value(missingList)));

  const std::filesystem::path bundle = fnd::settingsBundleDir();
  std::error_code ec;
  if (!std::filesystem::is_directory(bundle, ec)) {
    fnd::log("Could not find Settings.bundle");
    return missing;
  }

  if (auto specifiers = fnd::loadSettingsBundle(bundle / "Root.plist")) {
    for (const json::Value& item : *specifiers) {
      if (!item.is_object()) continue;
      const json::Object& spec = item.get_object();
      auto title = json::getString(spec, "Title");
      if (!title) continue;
      const bool update = json::getString(spec, "Update") == std::optional<std::string>("YES");
      const bool isMissing = std::find(missing.begin(), missing.end(), *title) != missing.end();
      if (!update && !isMissing) continue;
      json::Object fresh = spec;
      fresh.erase("Value");
      if (const json::Value* def = json::member(spec, "DefaultValue")) {
        if (def->is_string()) {
          fresh["Value"] = def->get_string();
        } else if (def->is_number() || def->is_bool()) {
          fresh["Value"] = fnd::describe(*def);
        } else {
          fnd::log(fnd::format("settings bundle: the default of \"%@\" is not a text; stored without a value", *title));
        }
      }
      defaults.setObject(*title, std::move(fresh));
      // The default password takes effect again.
      if (*title == kPassword) removePassword();
    }
  }
  migrateClearPassword();
  defaults.synchronize();
  return missing;
}

void saveVersion() {
  auto& defaults = fnd::Defaults::standard();
  if (auto v = value(kVersion)) {
    defaults.setString(kSavedVersion, *v);
  } else {
    defaults.removeObject(kSavedVersion);
  }
}

}  // namespace QVSettingsStore
