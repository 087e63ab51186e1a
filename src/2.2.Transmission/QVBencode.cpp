#include "QVBencode.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvbencode {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // A string "<length>:<bytes>" at the current position; its bytes in `out`.
  bool string(std::string_view& out) {
    if (pos_ >= s_.size() || !isDigit(s_[pos_])) return false;
    uint64_t len = 0;
    while (pos_ < s_.size() && isDigit(s_[pos_])) {
      len = len * 10 + static_cast<uint64_t>(s_[pos_] - '0');
      if (len > s_.size()) return false;  // longer than the whole input
      ++pos_;
    }
    if (pos_ >= s_.size() || s_[pos_] != ':') return false;
    ++pos_;
    if (len > s_.size() - pos_) return false;
    out = s_.substr(pos_, static_cast<size_t>(len));
    pos_ += static_cast<size_t>(len);
    return true;
  }

  // An integer "i<digits>e" (optionally negative) at the current position.
  bool integer() {
    if (pos_ >= s_.size() || s_[pos_] != 'i') return false;
    ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    size_t start = pos_;
    while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
    if (pos_ == start || pos_ >= s_.size() || s_[pos_] != 'e') return false;
    ++pos_;
    return true;
  }

  bool atEnd() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }
  void skip() { ++pos_; }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

struct Level {
  bool dictionary = false;
  bool expectKey = true;  // in a dictionary: a key comes next (else its value)
  bool top = false;       // the outermost dictionary
};

}  // namespace

bool isTorrentFile(std::string_view bytes) {
  Reader r(bytes);
  if (r.atEnd() || r.peek() != 'd') return false;
  r.skip();
  std::vector<Level> stack;
  stack.push_back(Level{true, true, true});
  bool sawInfoDictionary = false;
  bool nextIsInfo = false;  // the value being read is the outermost dictionary's "info"

  while (!stack.empty()) {
    if (r.atEnd()) return false;
    Level& level = stack.back();
    const char c = r.peek();
    if (c == 'e') {
      if (level.dictionary && !level.expectKey) return false;  // a key without a value
      r.skip();
      stack.pop_back();
      if (!stack.empty() && stack.back().dictionary) stack.back().expectKey = true;
      continue;
    }
    if (level.dictionary && level.expectKey) {
      std::string_view key;
      if (!r.string(key)) return false;
      level.expectKey = false;
      nextIsInfo = level.top && key == "info";
      continue;
    }
    // A value: of a list, or of the dictionary's last key. A dictionary waits for a container's
    // end before it takes the next key.
    const bool isInfo = nextIsInfo;
    nextIsInfo = false;
    if (c == 'd' || c == 'l') {
      if (static_cast<int>(stack.size()) >= kMaxDepth) return false;
      if (isInfo && c == 'd') sawInfoDictionary = true;
      r.skip();
      stack.push_back(Level{c == 'd', true, false});
      continue;
    }
    if (c == 'i') {
      if (!r.integer()) return false;
    } else {
      std::string_view ignored;
      if (!r.string(ignored)) return false;
    }
    if (level.dictionary) level.expectKey = true;
  }
  // Only white space may follow the dictionary.
  while (!r.atEnd()) {
    const char c = r.peek();
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    r.skip();
  }
  return sawInfoDictionary;
}

}  // namespace qvbencode
