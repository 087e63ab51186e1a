#pragma once
// The settings store: the per-user defaults store (fnd::Defaults::standard()) with one entry per
// setting, stored under the setting's title as a copy of its specifier from the settings bundle plus
// "Value" (the current text), and the flags "ServerChanged", "FirstRun", "SavedVersion" beside them.
// The password lives in the keychain (QVPassword), never in the defaults file; when the keychain
// refuses it, it is held for the run only.
#include <optional>
#include <string>
#include <vector>

#include "fnd/json.h"

namespace QVSettingsStore {

// Keys.
inline constexpr const char* kIPAddress = "IP Address";
inline constexpr const char* kPort = "Port";
inline constexpr const char* kUsername = "Username";
inline constexpr const char* kPassword = "Password";
inline constexpr const char* kUseSSL = "UseSSL";
inline constexpr const char* kTimeout = "Timeout";
inline constexpr const char* kAuthor = "Author";
inline constexpr const char* kVersion = "Version";
inline constexpr const char* kServerChanged = "ServerChanged";
inline constexpr const char* kFirstRun = "FirstRun";
inline constexpr const char* kSavedVersion = "SavedVersion";
// The keychain account of the password.
inline constexpr const char* kPasswordAccount = "Password";

// The eight settings of the settings table, in row order.
const std::vector<std::string>& settingNames();

// The stored entry of a setting (none when missing or not a dictionary).
std::optional<fnd::json::Object> entry(const std::string& title);
// The "Value" of a stored entry (none when missing).
std::optional<std::string> value(const std::string& title);
// Stores a fresh copy of the entry with "Value" = `text` (the password: in the keychain, the entry
// without "Value"); does not write through. False only when the keychain refused a password, which
// is then held for this run only.
bool setValue(const std::string& title, const std::string& text);

// The password in effect: the one held for this run, else the keychain's text, else the "Value" of
// the "Password" entry.
std::optional<std::string> passwordInEffect();
// Puts the password into the keychain; false (and a log line) when the keychain refused it: the
// password is then held for this run.
bool storePassword(const std::string& password);
// Removes the password from the keychain (and one held for this run).
void removePassword();
// A clear-text password left in the "Password" entry by an earlier version: moved into the
// keychain, or dropped when the keychain holds one already; written through. True when the entry
// changed.
bool migrateClearPassword();

// Applies the defaults from the settings bundle (every missing setting of the eight, and every
// specifier with "Update" = "YES", stored afresh with "Value" = its "DefaultValue"), then writes the
// store through (writeThrough). Returns the titles that were missing before.
std::vector<std::string> applyDefaults();

// Writes the store through to its file. When it cannot, the overlay shows kNotSaved and the
// reason ("Settings not saved\nPermission denied") for kNotSavedDelay seconds, without a mask;
// the values stay in effect for this run and the file keeps what it held. False then.
inline constexpr const char* kNotSaved = "Settings not saved";
inline constexpr double kNotSavedDelay = 2.0;
bool writeThrough();

// "SavedVersion" = the stored "Version" value (removed when there is none).
void saveVersion();

}  // namespace QVSettingsStore
