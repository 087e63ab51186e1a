#pragma once
// The daemon password, for the settings table and the daemon client alike.
//
// Where it lives: the keychain (kc::defaultStore(), service kc::kServiceName, account "Password").
// A "Password" settings entry may still carry it in clear under "Value" (an earlier version stored
// it there); migrateClearText() moves it into the keychain at start-up, or drops it when the
// keychain already holds one. When the keychain refuses a new password, the password is held in
// memory for the rest of the run only, and never written to the settings file.
//
// The password in effect, in this order: the one held for this run, the keychain's text, the
// "Value" of the "Password" entry. Thread-safe; nothing here logs a password.
#include <optional>
#include <string>

namespace QVPassword {

// The keychain account (and settings entry) of the password.
inline constexpr const char* kAccount = "Password";

// The password in effect (none when there is none anywhere).
std::optional<std::string> inEffect();

// Puts a new password into the keychain. When the keychain refuses it, the password is held for
// this run instead and false comes back (the reason in the log).
bool store(const std::string& password);

// Removes the password from the keychain and forgets one held for this run.
void remove();

// Start-up: a clear-text "Value" in the "Password" entry moves into the keychain when the keychain
// holds none, and is dropped when it holds one already (its text is in effect); the settings are
// written through when the entry changed. Without a keychain the entry stays as it is: it is then
// still the password in effect. Returns whether the entry changed.
bool migrateClearText();

// Tests: forgets a password held for this run.
void forgetRunPassword();

}  // namespace QVPassword
