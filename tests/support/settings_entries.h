#pragma once
// Settings written the way the program stores them, for tests that prepare a settings file: the
// settings panel's entries ({"Title": key, "Value": value} under the key), the daemon's address and
// the marks of a start that is not the first. Header only; needs the foundation alone.
#include <filesystem>
#include <functional>
#include <string>

#include "fnd/defaults.h"
#include "fnd/json.h"

namespace qvtest {

// One setting as the settings panel stores it.
inline void setSettingEntry(fnd::Defaults& d, const std::string& key, const std::string& value) {
  fnd::json::Object entry;
  entry["Title"] = key;
  entry["Value"] = value;
  d.setObject(key, std::move(entry));
}

// The daemon client's server settings.
inline void setServerEntries(fnd::Defaults& d, const std::string& host, int port, const std::string& user = "",
                             const std::string& password = "", int timeout = 10, bool useSSL = false) {
  setSettingEntry(d, "IP Address", host);
  setSettingEntry(d, "Port", std::to_string(port));
  setSettingEntry(d, "Username", user);
  setSettingEntry(d, "Password", password);
  setSettingEntry(d, "UseSSL", useSSL ? "True" : "False");
  setSettingEntry(d, "Timeout", std::to_string(timeout));
}

// Marks a start that is not the first (version 1.0 seen before): the settings panel stays shut.
inline void markNotFirstRun(fnd::Defaults& d) {
  setSettingEntry(d, "Version", "1.0");
  d.setString("SavedVersion", "1.0");
  d.setString("FirstRun", "3");
}

// Writes the settings file of `configDir` (made as needed) for a start that is not the first;
// `more` adds other settings before the marks. True when the file was saved.
inline bool seedSettings(const std::filesystem::path& configDir,
                         const std::function<void(fnd::Defaults&)>& more = {}) {
  std::filesystem::create_directories(configDir);
  fnd::Defaults d(configDir / "defaults.plist");
  if (more) more(d);
  markNotFirstRun(d);
  return d.synchronize();
}

}  // namespace qvtest
