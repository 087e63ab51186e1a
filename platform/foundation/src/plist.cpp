// Property lists <-> JSON values, and the settings bundle.
#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "fnd/defaults.h"
#include "fnd/file.h"
#include "fnd/log.h"
#include "fnd/paths.h"

namespace fnd {
namespace {

// Deepest level either conversion accepts, the root being level 0. In the markup the root stands
// two elements deep (<plist>, then itself), so level 256 here is nesting 258, the limit parsePlist
// hands to xmlNestingWithin.
constexpr int kMaxDepth = 256;
// 64 << 20 is 67,108,864 bytes; the cap for reading files, tighter than parsePlist's own 32-bit
// bound.
constexpr size_t kMaxPlistBytes = 64u << 20;
// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr double kPlistEpoch = 978307200.0;

// Meant for root nodes alone: plist_free releases the whole tree, so a child borrowed from a
// dictionary or an array must not be put in a PlistPtr.
struct PlistFree {
  void operator()(plist_t p) const {
    if (p) plist_free(p);
  }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Standard base64 with padding. The two bytes "Ma" (4D 61) make v = 0x4D6100, whose top three
// groups of six bits are 19, 22 and 4, giving "TWE" and one '='.
std::string base64(const char* data, uint64_t n) {
  static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every started group of three bytes: n = 4 reserves 8.
  out.reserve(((n + 2) / 3) * 4);
  uint64_t i = 0;
  for (; i + 2 < n; i += 3) {
    uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
    out += tbl[v >> 18];
    out += tbl[(v >> 12) & 63];
    out += tbl[(v >> 6) & 63];
    out += tbl[v & 63];
  }
  // One or two bytes are left over; the missing ones count as zero bits, and '=' stands where a
  // character would hold nothing but those.
  if (i < n) {
    uint32_t v = uint8_t(data[i]) << 16;
    if (i + 1 < n) v |= uint8_t(data[i + 1]) << 8;
    out += tbl[v >> 18];
    out += tbl[(v >> 12) & 63];
    out += (i + 1 < n) ? tbl[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Converts a borrowed node and its children recursively. A null node, too deep a level or a node
// type without a case gives false, and one such child fails the whole conversion. `out` is
// assigned on success only, so a caller never sees a half-filled container.
bool toJson(plist_t node, json::Value& out, int depth) {
  if (!node || depth > kMaxDepth) return false;
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      json::Object obj;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      if (!it) return false;
      bool ok = true;
      for (;;) {
        char* key = nullptr;
        plist_t val = nullptr;
        plist_dict_next_item(node, it, &key, &val);
        // A null value marks the end of the dictionary. The key is a copy made by the library, so
        // each way out of the loop body has to free it.
        if (!val) {
          std::free(key);
          break;
        }
        json::Value v;
        if (!key || !toJson(val, v, depth + 1)) {
          std::free(key);
          ok = false;
          break;
        }
        // The object stores its own copy of the key, which is why the library's can be freed next.
        obj[key] = std::move(v);
        std::free(key);
      }
      // The iterator was allocated by the library and is released on success and failure alike,
      // before `ok` is looked at.
      std::free(it);
      if (!ok) return false;
      out = std::move(obj);
      return true;
    }
    case PLIST_ARRAY: {
      json::Array arr;
      uint32_t n = plist_array_get_size(node);
      arr.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        json::Value v;
        // The array keeps ownership of the item; it must not be freed here.
        if (!toJson(plist_array_get_item(node, i), v, depth + 1)) return false;
        arr.push_back(std::move(v));
      }
      out = std::move(arr);
      return true;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      char* s = nullptr;
      if (plist_get_node_type(node) == PLIST_KEY) {
        plist_get_key_val(node, &s);
      } else {
        plist_get_string_val(node, &s);
      }
      out = json::Value(s ? s : "");
      std::free(s);
      return true;
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      out = json::Value(b != 0);
      return true;
    }
    case PLIST_UINT: {
      // This libplist keeps every integer as 64 bits; negative ones come back two's-complement.
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      // The cast restores the sign: 0xFFFFFFFFFFFFFFFF becomes -1.
      out = json::Value(static_cast<int64_t>(u));
      return true;
    }
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      out = json::Value(u);
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      // JSON has no infinity or NaN, so these become 0; fromJson does the same on the way back.
      out = json::Value(std::isfinite(d) ? d : 0.0);
      return true;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // The date becomes a plain number of seconds since 1970. With sec = 86400 and usec = 500000
      // it is 978393600.5, half a second into 2001-01-02. Writing it back gives a real, not a
      // date.
      out = json::Value(kPlistEpoch + sec + usec / 1e6);
      return true;
    }
    case PLIST_DATA: {
      char* d = nullptr;
      uint64_t n = 0;
      plist_get_data_val(node, &d, &n);
      // Data turns into a base64 string and is no longer told apart from text, so fromJson writes
      // it as a string. Without a buffer the length is forced to 0.
      out = json::Value(base64(d, d ? n : 0));
      std::free(d);
      return true;
    }
    default:
      return false;
  }
}

// Builds a new tree that the caller owns, or returns nullptr for a null value or one nested too
// deeply. Each level that fails frees its own unfinished container, so nothing is left over when
// the failure reaches the top.
plist_t fromJson(const json::Value& v, int depth) {
  if (depth > kMaxDepth) return nullptr;
  switch (v.kind()) {
    case boost::json::kind::object: {
      plist_t dict = plist_new_dict();
      for (const auto& kv : v.get_object()) {
        if (kv.value().is_null()) continue;  // a property list has no null
        plist_t item = fromJson(kv.value(), depth + 1);
        if (!item) {
          plist_free(dict);
          return nullptr;
        }
        // The dictionary takes over `item`, so from here on freeing `dict` frees it too. The
        // std::string supplies the terminator that the key's view does not promise.
        plist_dict_set_item(dict, std::string(kv.key()).c_str(), item);
      }
      return dict;
    }
    case boost::json::kind::array: {
      plist_t arr = plist_new_array();
      for (const auto& e : v.get_array()) {
        // Dropping a null moves the later elements up: [1, null, 2] is written as two items.
        if (e.is_null()) continue;
        plist_t item = fromJson(e, depth + 1);
        if (!item) {
          plist_free(arr);
          return nullptr;
        }
        plist_array_append_item(arr, item);
      }
      return arr;
    }
    case boost::json::kind::string:
      return plist_new_string(std::string(v.get_string()).c_str());
    case boost::json::kind::bool_:
      return plist_new_bool(v.get_bool() ? 1 : 0);
    case boost::json::kind::int64:
      return plist_new_uint(static_cast<uint64_t>(v.get_int64()));
    case boost::json::kind::uint64:
      return plist_new_uint(v.get_uint64());
    case boost::json::kind::double_:
      return plist_new_real(std::isfinite(v.get_double()) ? v.get_double() : 0.0);
    case boost::json::kind::null:
      return nullptr;
  }
  return nullptr;
}

}  // namespace

// Measures nesting in one pass over the text, without recursion or a tree, so that the check
// itself cannot run out of stack. An opening tag adds one, a closing tag takes one off, and
// self-closing tags, declarations, comments, CDATA and processing instructions leave the depth
// alone. Tag names are not compared; that is left to the parser. With maxDepth 1, "<a><b/></a>"
// passes and "<a><b>" fails at the second tag.
bool xmlNestingWithin(std::string_view x, int maxDepth) {
  constexpr auto npos = std::string_view::npos;
  int depth = 0;
  size_t i = 0;
  // Moves `i` behind the terminator, or returns false when there is none. Tags inside a comment or
  // CDATA are thereby not counted.
  auto skipPast = [&](std::string_view end, size_t from) {
    size_t e = x.find(end, from);
    if (e == npos) return false;
    i = e + end.size();
    return true;
  };
  while ((i = x.find('<', i)) != npos) {
    std::string_view rest = x.substr(i);
    if (rest.substr(0, 4) == "<!--") {
      if (!skipPast("-->", i + 4)) return false;
      continue;
    }
    if (rest.substr(0, 9) == "<![CDATA[") {
      if (!skipPast("]]>", i + 9)) return false;
      continue;
    }
    if (rest.substr(0, 2) == "<?") {
      if (!skipPast("?>", i + 2)) return false;
      continue;
    }
    // A tag or a declaration ("<!DOCTYPE ...>"): up to its '>', quoted values honoured.
    size_t j = i + 1;
    char quote = 0;
    for (; j < x.size(); ++j) {
      const char c = x[j];
      // Within quotes only the same quote character counts, so the '>' in <a b="x>y"> does not end
      // the tag.
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    // An unfinished tag is refused. Past this check x[i + 1] exists, because j started there and
    // stopped inside the text.
    if (j >= x.size()) return false;
    const bool declaration = x[i + 1] == '!';
    const bool closing = x[i + 1] == '/';
    const bool empty = x[j - 1] == '/';
    if (closing) {
      // The order of the tests below matters: ++depth must be reached for opening tags only.
      --depth;
    } else if (!declaration && !empty && ++depth > maxDepth) {
      return false;
    }
    i = j + 1;
  }
  return true;
}

std::optional<json::Value> parsePlist(std::string_view bytes) { return parsePlist(bytes, nullptr); }

// Runs the checks on the raw text before the library sees it, then parses and converts. `why` may
// be null; it is written on refusal only, with a phrase that can follow a file name.
std::optional<json::Value> parsePlist(std::string_view bytes, std::string* why) {
  auto refuse = [&](const char* reason) -> std::optional<json::Value> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (bytes.empty()) return refuse("is empty");
  // The library takes the length as 32 bits; this keeps the cast below from cutting it.
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) return refuse("is too large");
  // This libplist aborts the process (an assertion) on a text holding a NUL byte, which its binary
  // reader lets through and its XML reader copies from raw input. XML may not contain NUL at all,
  // and we write only XML; so binary lists and any input with a NUL are refused unread.
  if (bytes.substr(0, 6) == "bplist" || bytes.find('\0') != std::string_view::npos) {
    return refuse("is not an XML property list");
  }
  // The library builds and frees its tree recursively: a deep enough list overflows the stack
  // before any check of ours could see the tree. So the markup is measured first. (Each plist
  // level is one element; the <plist> element and a leaf add two.)
  if (!xmlNestingWithin(bytes, kMaxDepth + 2)) return refuse("is nested too deeply or its markup is unfinished");
  plist_t root = nullptr;
  plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  // Owns the tree from here on, so that each return below frees it.
  PlistPtr holder(root);
  if (!root) return refuse("is not a property list");
  json::Value out;
  if (!toJson(root, out, 0)) return refuse("holds a value that is not a setting");
  return out;
}

// A value fromJson refuses as a whole, such as null or one nested too deeply, is written as an
// empty dictionary. The result is empty only when the library delivers no text.
std::string writePlistXml(const json::Value& v) {
  PlistPtr node(fromJson(v, 0));
  if (!node) node.reset(plist_new_dict());
  char* xml = nullptr;
  uint32_t len = 0;
  plist_to_xml(node.get(), &xml, &len);
  std::string out = xml ? std::string(xml, len) : std::string();
  if (xml) plist_to_xml_free(xml);
  return out;
}

// Read and parse failures both give nullopt, and nothing is logged here.
std::optional<json::Value> readPlistFile(const std::filesystem::path& file) {
  auto r = readFileBytes(file, kMaxPlistBytes);
  if (!r.bytes) return std::nullopt;
  return parsePlist(*r.bytes);
}

std::filesystem::path settingsBundleDir() { return resourcePath("QVSettingsData"); }

std::optional<json::Array> loadSettingsBundle() { return loadSettingsBundle(settingsBundleDir() / "Root.plist"); }

// Each failure is logged with the path and gives nullopt, so a caller can tell a bundle that did
// not load from one whose array is empty.
std::optional<json::Array> loadSettingsBundle(const std::filesystem::path& rootPlist) {
  auto r = readFileBytes(rootPlist, kMaxPlistBytes);
  if (!r.bytes) {
    const char* why = r.error == FileReadError::NotFound     ? "not found"
                      : r.error == FileReadError::NotRegular ? "not a regular file"
                      : r.error == FileReadError::TooLarge   ? "too large"
                                                             : "unreadable";
    logf("settings bundle: cannot read %@: %@", rootPlist.string(), why);
    return std::nullopt;
  }
  auto v = parsePlist(*r.bytes);
  if (!v || !v->is_object()) {
    logf("settings bundle: %@ is not a property list dictionary", rootPlist.string());
    return std::nullopt;
  }
  const json::Array* specs = json::memberArray(v->get_object(), "PreferenceSpecifiers");
  if (!specs) {
    logf("settings bundle: %@ has no PreferenceSpecifiers array", rootPlist.string());
    return std::nullopt;
  }
  // Returned as a copy, since `specs` points into `v`, which ends with this function.
  return *specs;
}

}  // namespace fnd
