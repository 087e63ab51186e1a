/*
 * Splits URLs into parts, escapes and unescapes text for them, shortens them for logs, and
 * converts between absolute file paths and file URLs. Splitting copies the parts as they stand and
 * decodes nothing, so a caller that needs plain text unescapes a part afterwards, as the file path
 * conversion does. The log and file path functions both build on the splitter, while two of the
 * three escapers share one helper and differ only in the characters they keep. There is no shared
 * state, and text that does not fit is reported by an empty optional or passed through.
 */
#include "fnd/url.h"

#include <cctype>

namespace fnd::url {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(unsigned char c) {
  return isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Works on bytes, not characters: é in UTF-8 (C3 A9) becomes %C3%A9. NUL and bytes from 0x80 up
// are escaped whatever `keep` holds.
std::string escapeExcept(std::string_view text, std::string_view keep) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, so that the shift below gives a table index of 0 to 15 for bytes from 0x80 up too.
    auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c) || (c < 0x80 && c != 0 && keep.find(ch) != std::string_view::npos)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Splits "scheme:" off the front; the scheme must start with a letter.
std::optional<size_t> schemeEnd(std::string_view text) {
  if (text.empty() || !isAlpha(text[0])) return std::nullopt;
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return i;
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Url> parse(std::string_view text) {
  auto colon = schemeEnd(text);
  if (!colon) return std::nullopt;
  Url u;
  // Lower case here lets callers compare the scheme directly, as filePath does with "file".
  for (char c : text.substr(0, *colon)) u.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = text.substr(*colon + 1);

  // The fragment goes first because it may itself hold a '?': "a:b?x#y?z" gives query "x" and
  // fragment "y?z".
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) == "//") {
    u.hasAuthority = true;
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // substr throws when it starts at npos, so a missing slash needs its own case.
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    // The last '@' divides: "a@b@h" gives userinfo "a@b" and host "h".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      u.userinfo = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    std::string_view portText;
    if (!authority.empty() && authority[0] == '[') {
      auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      // The host is stored without its brackets, "[::1]" as "::1"; whoever rebuilds the URL must
      // put them back.
      u.host = std::string(authority.substr(1, close - 1));
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        portText = after.substr(1);
      }
    } else {
      auto pc = authority.rfind(':');
      if (pc != std::string_view::npos) {
        portText = authority.substr(pc + 1);
        authority = authority.substr(0, pc);
      }
      u.host = std::string(authority);
    }
    // Digits only, with no range check; an empty port, as in "h:", passes and looks the same as
    // none.
    for (char c : portText) {
      if (!isDigit(c)) return std::nullopt;
    }
    u.port = std::string(portText);
  }
  u.path = std::string(rest);
  return u;
}

// '%' is not kept, so text that is already escaped is escaped again: "%41" becomes "%2541".
std::string percentEscape(std::string_view text) { return escapeExcept(text, "!#$&'()*+,/:;=?@[]~-._"); }

std::string percentEscapeComponent(std::string_view text) { return escapeExcept(text, ""); }

std::string escapeLink(std::string_view text) {
  static constexpr std::string_view kAllowed = "-_.!~*'();/?:@&=+$,";
  static constexpr const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A '%' before two hex digits stays, so existing escapes survive; a lone one is escaped:
    // "a%20b%" becomes "a%20b%25".
    const bool escapeSequence = c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0;
    const bool keep = isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c)) ||
                      (c != 0 && c < 0x80 && kAllowed.find(static_cast<char>(c)) != std::string_view::npos) ||
                      escapeSequence;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// One pass, so "%2541" gives "%41". Malformed sequences stay as they are, '+' is not turned into a
// space, and the result may hold NUL or bytes that are not UTF-8.
std::string percentUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string redactForLog(std::string_view text) {
  if (auto u = parse(text)) {
    std::string out = u->scheme + ":";
    if (u->hasAuthority) {
      out += "//";
      // A colon in the host means that parse removed brackets.
      out += u->host.find(':') != std::string::npos ? "[" + u->host + "]" : u->host;
      if (!u->port.empty()) out += ":" + u->port;
    }
    out += u->path;
    return out;
  }
  // Not a URL we can take apart: keep what cannot carry credentials or parameters.
  std::string_view t = text;
  if (auto cut = t.find_first_of("?#"); cut != std::string_view::npos) t = t.substr(0, cut);
  size_t start = 0;
  if (auto sep = t.find("://"); sep != std::string_view::npos) start = sep + 3;
  size_t authEnd = t.find('/', start);
  std::string_view authority = t.substr(start, authEnd == std::string_view::npos ? std::string_view::npos : authEnd - start);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    return std::string(t.substr(0, start)) + std::string(t.substr(start + at + 1));
  }
  return std::string(t);
}

std::string fileURL(std::string_view absolutePath) { return "file://" + escapeExcept(absolutePath, "/"); }

std::optional<std::string> filePath(std::string_view text) {
  auto u = parse(text);
  if (!u || u->scheme != "file") return std::nullopt;
  if (u->hasAuthority && !u->host.empty() && u->host != "localhost") return std::nullopt;
  if (!u->userinfo.empty() || !u->port.empty()) return std::nullopt;
  // The checks below must see the decoded path, since "%00" turns into a NUL only here, and C file
  // functions would end the path at it.
  std::string path = percentUnescape(u->path);
  if (path.empty() || path[0] != '/') return std::nullopt;
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace fnd::url
