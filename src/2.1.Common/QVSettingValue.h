#pragma once
// Reading the settings store's entries (one dictionary per setting, with its text under "Value")
// for every part of the program: the daemon client, the settings table and the settings store.
// A hand-edited or damaged settings file may hold a value of another type: an entry that is not a
// dictionary, or a "Value" that is neither a text nor a number. Such a value is logged with its
// key (once a run) and read as the setting's default from the settings bundle; the file is left
// as it is until the setting is edited.
#include <optional>
#include <string>

#include "fnd/json.h"

namespace QVSettingValue {

// The entry the settings bundle's specifier makes: a copy of it with "Value" = its "DefaultValue"
// (a number as its text; no "Value" when the default is missing or of another type).
fnd::json::Object freshEntry(const fnd::json::Object& specifier);
// That entry for the setting `title` from the settings bundle; nothing when the bundle has none.
std::optional<fnd::json::Object> bundleEntry(const std::string& title);

// The stored entry under `title` (a "Value" that is a number given as its text); nothing when
// nothing is stored. A value of the wrong type is read as the bundle's entry (see above).
std::optional<fnd::json::Object> entry(const std::string& title);
// The entry's "Value"; nothing when there is no entry or it has no "Value".
std::optional<std::string> value(const std::string& title);

}  // namespace QVSettingValue
