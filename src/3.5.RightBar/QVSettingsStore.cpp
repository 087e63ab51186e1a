// The settings store: entries made from the settings bundle's specifiers, the flags, and the
// password in the keychain.
#include "QVSettingsStore.h"

#include <algorithm>
#include <filesystem>

#include "OVProgressHUD.h"
#include "QVPassword.h"
#include "QVSettingValue.h"
#include "fnd/defaults.h"
#include "fnd/format.h"
#include "fnd/log.h"

namespace QVSettingsStore {

namespace json = fnd::json;

const std::vector<std::string>& settingNames() {
  // Built on the first call and shared afterwards. applyDefaults walks this list, so its order is
  // also that of the returned missing titles.
  static const std::vector<std::string> names = {kIPAddress, kPort,    kUsername, kPassword,
                                                 kUseSSL,    kTimeout, kAuthor,   kVersion};
  return names;
}

std::optional<json::Object> entry(const std::string& title) { return QVSettingValue::entry(title); }

std::optional<std::string> value(const std::string& title) { return QVSettingValue::value(title); }

bool setValue(const std::string& title, const std::string& text) {
  // Starts from the stored entry so that its other specifier keys, such as "ValueType", survive
  // the edit; a missing entry starts empty.
  json::Object e = entry(title).value_or(json::Object());
  bool saved = true;
  if (title == kPassword) {
    saved = storePassword(text);
    // Erased even when the keychain refused the password, so the clear text never stays in the
    // entry.
    e.erase("Value");
  } else {
    e["Value"] = text;
  }
  fnd::Defaults::standard().setObject(title, std::move(e));
  return saved;
}

std::optional<std::string> passwordInEffect() { return QVPassword::inEffect(); }

bool storePassword(const std::string& password) { return QVPassword::store(password); }

void removePassword() { QVPassword::remove(); }

bool migrateClearPassword() { return QVPassword::migrateClearText(); }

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
      defaults.setObject(*title, QVSettingValue::freshEntry(spec));
      // The default password takes effect again.
      if (*title == kPassword) removePassword();
    }
  }
  migrateClearPassword();
  writeThrough();
  return missing;
}

bool writeThrough() {
  auto& defaults = fnd::Defaults::standard();
  if (defaults.synchronize()) return true;
  const std::string why = defaults.lastWriteError();
  OVProgressHUD::showErrorWithStatus(why.empty() ? std::string(kNotSaved) : std::string(kNotSaved) + "\n" + why,
                                     kNotSavedDelay);
  return false;
}

// Doesn't write through; QVSettingsViewController::finishClose synchronizes after calling it.
void saveVersion() {
  auto& defaults = fnd::Defaults::standard();
  if (auto v = value(kVersion)) {
    defaults.setString(kSavedVersion, *v);
  } else {
    defaults.removeObject(kSavedVersion);
  }
}

}  // namespace QVSettingsStore
