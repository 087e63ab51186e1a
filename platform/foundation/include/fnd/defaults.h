#pragma once
// The per-user defaults store: key -> value (a text or a dictionary of texts and dictionaries),
// backed by an XML property list in configDir() ("defaults.plist"). Thread-safe. Changes are kept in
// memory and written by synchronize(): to a temporary file, fsync'd, mode 0600, then renamed over the
// old file, so a crash leaves the old or the new file and never a torn one.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fnd/json.h"

namespace fnd {

class Defaults {
 public:
  // The process store, over configDir()/defaults.plist; loaded on first use.
  static Defaults& standard();
  // Drops the process store, so the next standard() loads afresh from the current configDir().
  static void resetStandard();

  explicit Defaults(std::filesystem::path file);

  std::optional<json::Value> objectForKey(const std::string& key) const;
  // A text entry, or nothing (a dictionary entry is not a text).
  std::optional<std::string> stringForKey(const std::string& key) const;
  std::optional<json::Object> dictionaryForKey(const std::string& key) const;
  void setObject(const std::string& key, json::Value value);
  void setString(const std::string& key, const std::string& value);
  void removeObject(const std::string& key);
  std::vector<std::string> keys() const;

  // Writes the store to its file atomically; false (and a log line) when it could not: the file
  // stays as it was, the values stay in memory and the next synchronize tries again.
  bool synchronize();
  // Why the last synchronize could not write ("Permission denied"); empty after one that could.
  std::string lastWriteError() const;
  // Re-reads the file, dropping unsaved changes.
  void reload();
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  void loadLocked();

  mutable std::mutex mu_;
  std::mutex writeMu_;  // keeps the order of snapshots and renames the same
  json::Object values_;
  bool dirty_ = false;
  std::string lastWriteError_;
};

// Property lists <-> JSON values (dict <-> object, array <-> array, string, integer, real, boolean;
// dates as seconds since 1970 (real), data as Base64 text).
std::optional<json::Value> readPlistFile(const std::filesystem::path& file);
// XML only: binary lists and input with a NUL byte give nothing (the plist library would abort on
// a text holding a NUL), and so does markup nested more deeply than a few hundred elements (the
// library would overflow the stack). `why` gets the reason ("is nested too deeply ...").
std::optional<json::Value> parsePlist(std::string_view bytes);
std::optional<json::Value> parsePlist(std::string_view bytes, std::string* why);
// Whether the elements of an XML text nest no deeper than maxDepth; a scan of the markup alone
// (comments, CDATA, processing instructions and declarations skipped), linear and without
// recursion. False too when a comment, tag or the like is left unfinished.
bool xmlNestingWithin(std::string_view xml, int maxDepth);
std::string writePlistXml(const json::Value& v);

// The settings bundle folder, resources/QVSettingsData (whether it exists tells "no bundle" apart
// from an unreadable Root.plist).
std::filesystem::path settingsBundleDir();

// The settings bundle: the "PreferenceSpecifiers" array of resources/QVSettingsData/Root.plist
// (or the given file). Nothing when the file is missing or malformed (a log line says why).
std::optional<json::Array> loadSettingsBundle();
std::optional<json::Array> loadSettingsBundle(const std::filesystem::path& rootPlist);

}  // namespace fnd
