// The torrent list read straight from a "torrent-get" answer body: a Boost.JSON parser handler
// that fills the list's records as the bytes go by and builds no document of the answer.
//
// It gives what parsing the body as a document and reading that by the typed reads gives: the
// same parser, limits and errors (so the same texts are refused, invalid UTF-8 among them), the
// same numbers and typed reads, the last of duplicate members, entries that are not objects left
// out. Everything else in the answer is skipped, but its "result".
#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>

#include "QVTranmission.h"
#include "fnd/format.h"
#include "fnd/log.h"
#include "fnd/text.h"

using fnd::json::Array;
using fnd::json::Object;
using fnd::json::Value;

namespace {

// Where the parser is in the answer.
enum class Place : unsigned char {
  Answer,     // the answer object's members
  Arguments,  // the "arguments" object's members
  Torrents,   // the "torrents" array's entries
  Record,     // one torrent's members
  Skipped,    // anything else
};

// What the member whose value comes next is to the answer.
enum class Role : unsigned char { Other, Arguments, Result, Torrents };

class ListHandler {
 public:
  static constexpr size_t max_object_size = Object::max_size();
  static constexpr size_t max_array_size = Array::max_size();
  static constexpr size_t max_key_size = boost::json::string::max_size();
  static constexpr size_t max_string_size = boost::json::string::max_size();

  // ---- the outcome ----
  enum class Top { None, Object, Array, Scalar } top = Top::None;
  bool argumentsIsObject = false;
  std::shared_ptr<std::vector<QVTorrentSummary>> torrents;  // the last "torrents" of the last "arguments"
  size_t skipped = 0;                                        // its entries that are not objects
  size_t expected = 0;                                       // room made for this many records
  std::optional<Value> result;                               // the answer's last "result"

  // ---- parser events ----
  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code&) {
    beginContainer(true);
    return true;
  }
  bool on_object_end(size_t, boost::json::error_code&) {
    places_.pop_back();
    return true;
  }
  bool on_array_begin(boost::json::error_code&) {
    beginContainer(false);
    return true;
  }
  bool on_array_end(size_t, boost::json::error_code&) {
    places_.pop_back();
    return true;
  }
  bool on_key_part(boost::json::string_view s, size_t, boost::json::error_code&) {
    if (wantsKeys()) part_.append(s.data(), s.size());
    return true;
  }
  bool on_key(boost::json::string_view s, size_t, boost::json::error_code&) {
    if (wantsKeys()) {
      std::string_view key = whole(s);
      switch (here()) {
        case Place::Answer:
          role_ = key == "arguments" ? Role::Arguments : key == "result" ? Role::Result : Role::Other;
          break;
        case Place::Arguments: role_ = key == "torrents" ? Role::Torrents : Role::Other; break;
        case Place::Record: member_ = QVTorrentSummary::memberNamed(key); break;
        default: break;
      }
    }
    part_.clear();
    return true;
  }
  bool on_string_part(boost::json::string_view s, size_t, boost::json::error_code&) {
    if (wantsText()) part_.append(s.data(), s.size());
    return true;
  }
  bool on_string(boost::json::string_view s, size_t, boost::json::error_code&) {
    // The text is gathered and made only where it is kept; the string counts as a value everywhere.
    if (here() == Place::Record && (member_ == QVTorrentSummary::kName || member_ == QVTorrentSummary::kHashString)) {
      QVTorrentSummary& r = torrents->back();
      r.present |= member_;
      (member_ == QVTorrentSummary::kName ? r.name : r.hashString).emplace(whole(s));
    } else if (wantsText()) {
      std::string_view text = whole(s);
      scalar(Value(boost::json::string_view(text.data(), text.size())));
    } else {
      scalar(Value(nullptr), true);
    }
    part_.clear();
    return true;
  }
  bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_int64(int64_t i, boost::json::string_view, boost::json::error_code&) {
    scalar(Value(i));
    return true;
  }
  bool on_uint64(uint64_t u, boost::json::string_view, boost::json::error_code&) {
    scalar(Value(u));
    return true;
  }
  bool on_double(double d, boost::json::string_view, boost::json::error_code&) {
    scalar(Value(d));
    return true;
  }
  bool on_bool(bool b, boost::json::error_code&) {
    scalar(Value(b));
    return true;
  }
  bool on_null(boost::json::error_code&) {
    scalar(Value(nullptr));
    return true;
  }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

 private:
  Place here() const { return places_.empty() ? Place::Skipped : places_.back(); }

  // The text of a key or string that may have come in parts.
  std::string_view whole(boost::json::string_view last) {
    if (part_.empty()) return std::string_view(last.data(), last.size());
    part_.append(last.data(), last.size());
    return part_;
  }

  bool wantsKeys() const {
    const Place p = here();
    return p == Place::Answer || p == Place::Arguments || p == Place::Record;
  }
  // Texts that are kept: a record's name and hash, the answer's "result". A text in any other
  // member of a record reads as 0, NO or no id, as a null does.
  bool wantsText() const {
    switch (here()) {
      case Place::Record: return member_ == QVTorrentSummary::kName || member_ == QVTorrentSummary::kHashString;
      case Place::Answer: return role_ == Role::Result;
      default: return false;
    }
  }

  // A member of the answer or of "arguments" takes a value (a scalar, or a container that begins).
  void assignAnswerMember(bool isObject, bool isArray) {
    if (here() == Place::Answer && role_ == Role::Arguments) {
      argumentsIsObject = isObject;
      torrents.reset();
      skipped = 0;
    } else if (here() == Place::Arguments && role_ == Role::Torrents) {
      torrents.reset();
      skipped = 0;
      if (isArray) {
        torrents = std::make_shared<std::vector<QVTorrentSummary>>();
        torrents->reserve(expected);
      }
    }
  }

  // `text`: a string whose text was not kept (Value(nullptr) stands in for it).
  void scalar(const Value& v, bool text = false) {
    switch (here()) {
      case Place::Record:
        if (member_) torrents->back().assign(member_, text ? nullptr : &v);
        break;
      case Place::Torrents: ++skipped; break;
      case Place::Answer:
        if (role_ == Role::Result) result = v;
        assignAnswerMember(false, false);
        break;
      case Place::Arguments: assignAnswerMember(false, false); break;
      case Place::Skipped:
        if (places_.empty() && top == Top::None) top = Top::Scalar;
        break;
    }
  }

  void beginContainer(bool isObject) {
    if (places_.empty()) {
      if (top == Top::None) top = isObject ? Top::Object : Top::Array;
      places_.push_back(isObject ? Place::Answer : Place::Skipped);
      return;
    }
    Place next = Place::Skipped;
    switch (here()) {
      case Place::Answer:
        if (role_ == Role::Result) result = isObject ? Value(Object()) : Value(Array());
        if (role_ == Role::Arguments && isObject) next = Place::Arguments;
        assignAnswerMember(isObject, !isObject);
        break;
      case Place::Arguments:
        if (role_ == Role::Torrents && !isObject) next = Place::Torrents;
        assignAnswerMember(isObject, !isObject);
        break;
      case Place::Torrents:
        if (isObject) {
          torrents->emplace_back();
          member_ = QVTorrentSummary::Member(0);
          next = Place::Record;
        } else {
          ++skipped;
        }
        break;
      case Place::Record:
        // A container reads as 0, NO, no text or no id; its contents are skipped.
        if (member_) torrents->back().assign(member_, nullptr);
        break;
      case Place::Skipped: break;
    }
    places_.push_back(next);
  }

  std::vector<Place> places_;
  Role role_ = Role::Other;
  QVTorrentSummary::Member member_ = QVTorrentSummary::Member(0);
  std::string part_;
};

}  // namespace

_QVTrans::TorrentListAnswer _QVTrans::torrentListFromBody(const QVText& body) {
  if (!body) return TorrentListAnswer();
  return torrentListFromText(*body);
}

_QVTrans::TorrentListAnswer _QVTrans::torrentListFromText(std::string_view text, size_t expectedTorrents,
                                                          bool* validUtf8) {
  TorrentListAnswer out;
  boost::json::parse_options opt;
  opt.max_depth = fnd::json::kMaxDepth;
  boost::json::basic_parser<ListHandler> parser(opt);
  // Every record takes two bytes at least ("{}"): a larger hint is not believed.
  parser.handler().expected = std::min(expectedTorrents, text.size() / 2);
  boost::json::error_code ec;
  // As the document parse does: the whole text in one write, then nothing may follow the value.
  const size_t n = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && n < text.size()) ec = boost::json::error::extra_data;
  // A text the parser takes whole is UTF-8: it checks every string, and outside them only ASCII
  // is JSON.
  if (validUtf8) *validUtf8 = !ec || fnd::isValidUtf8(text);
  if (ec) {
    if (!validUtf8 || *validUtf8) fnd::json::logParseError(ec, text.size());
    return out;
  }
  ListHandler& h = parser.handler();
  if (h.top != ListHandler::Top::Object) return out;
  if (h.result && h.result->is_string()) out.result = std::string(h.result->as_string());
  if (!h.argumentsIsObject || !h.torrents) return out;
  out.torrents = std::move(h.torrents);
  // Room made for a list that came much shorter goes back.
  if (out.torrents->capacity() > 2 * out.torrents->size() + 16) out.torrents->shrink_to_fit();
  if (h.skipped) {
    fnd::log(fnd::format("torrent-get: %lld list entries are not objects and were left out\n",
                         static_cast<long long>(h.skipped)));
  }
  return out;
}
