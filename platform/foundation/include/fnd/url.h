#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace fnd::url {

struct Url {
  std::string scheme;    // lower-cased
  std::string userinfo;  // without the "@"
  std::string host;      // without brackets for IPv6
  std::string port;      // text, may be empty
  std::string path;      // still escaped
  std::string query;     // without "?"
  std::string fragment;  // without "#"
  bool hasAuthority = false;
};

// Parses an absolute URL ("scheme:..."); nothing when it has no valid scheme.
std::optional<Url> parse(std::string_view text);

// Percent-escapes a UTF-8 text for use in a URL: every byte outside the unreserved set and
// the URL delimiters that may stand in a full URL ("!#$&'()*+,/:;=?@[]~-._") becomes %XX.
std::string percentEscape(std::string_view text);
// Percent-escapes everything outside the unreserved set (for one query value).
std::string percentEscapeComponent(std::string_view text);
std::string percentUnescape(std::string_view text);
// A link given to the program (typed, pasted, on the command line, handed over) made fit to send:
// every byte but letters, digits, "-_.!~*'();/?:@&=+$," becomes %XX, except a "%" that already
// starts an escape ("%" and two hexadecimal digits), which stays, so an escaped link stays as it
// is and "100%" becomes "100%25".
std::string escapeLink(std::string_view text);

// A URL fit for the log: user-info, query and fragment removed ("https://host:9091/path").
std::string redactForLog(std::string_view text);

// The local path of a "file:" URL (unescaped), nothing for other URLs.
std::optional<std::string> filePath(std::string_view text);

// The "file://" URL of an absolute local path: every byte but the unreserved ones and "/" is
// escaped ("#", "?", "%", ":", blanks, every other reserved mark and every non-ASCII byte), so
// that filePath gives the same path back, byte for byte.
std::string fileURL(std::string_view absolutePath);

}  // namespace fnd::url
