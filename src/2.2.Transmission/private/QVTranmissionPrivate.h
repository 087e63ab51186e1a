#pragma once
// Helpers shared by the engine's source files.
#include <optional>
#include <string>
#include <string_view>

#include "QVUtility.h"
#include "fnd/json.h"

namespace qvtrans {

// One log line "<prefix><text>\n", the text cut after a fixed length (a 10,000-torrent answer would
// otherwise flood the log) and its control characters escaped; ownLayout keeps the line feeds of a
// text the client laid out itself (a request), an answer from the daemon has every one escaped.
void logLimited(std::string_view prefix, std::string_view text, bool ownLayout = false);
// Why a request failed, for the overlay ("Error: ..."); empty when the daemon answered "success".
std::string failureReason(const QVSOAPResult& r, const std::optional<fnd::json::Value>& answer);
// The same from the answer's "result" alone: nothing when the answer was no object or its "result"
// no text (the list update's reader keeps only that).
std::string failureReason(const QVSOAPResult& r, const std::optional<std::string>& result);
bool answeredSuccess(const QVSOAPResult& r, const std::optional<fnd::json::Value>& answer);

// The settings store's text under "Value" of the entry `key`; "" when missing.
std::string settingValue(const std::string& key);
// The password in effect (QVPassword::inEffect), "" when there is none.
std::string password();

}  // namespace qvtrans
