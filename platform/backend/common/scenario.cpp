/*
 * Parses scenario scripts, one step per line, into a list of Step values that Headless::play runs
 * later. parseScenario cuts each line into a verb and a rest, and the verb decides how the rest is
 * read; parseTarget handles the part that names a view or a point. The first bad line ends the
 * parse and empties the list, so a script is played whole or not at all. Each step keeps its line
 * number and source text, from which stepName builds the start of error messages, both here and
 * during play.
 */
#include "backend/scenario.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace backend {

namespace {

// The casts to unsigned char matter: isspace is undefined for negative char values, which UTF-8
// bytes can be. A string of blanks gives "".
std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Succeeds only when the whole string is one finite number; otherwise `out` is left alone. Callers
// that read several numbers may therefore have stored the first ones before a later one fails.
bool number(const std::string& t, double& out) {
  if (t.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Splits off the first word: returns it and leaves the trimmed rest in `rest`.
std::string firstWord(const std::string& s, std::string& rest) {
  size_t i = 0;
  while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  // `rest` is written before `s` is read for the result, so the two must be different strings.
  // "tap  text:a b" gives "tap" and "text:a b".
  rest = trim(s.substr(i));
  return s.substr(0, i);
}

// Only `s` is lower-cased, so the suffix must be passed in lower case.
bool endsWithNoCase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
  return true;
}

}  // namespace

std::string Target::describe() const {
  std::ostringstream o;
  switch (kind) {
    case Kind::Text: return "text:" + value;
    case Kind::Image: return "image:" + value;
    case Kind::Id: return "id:" + value;
    case Kind::Class: return "class:" + value;
    // The stream prints six significant digits at most, which suits messages: 12.5 and 40 give
    // "12.5,40".
    case Kind::Point: o << x << "," << y; return o.str();
  }
  return value;
}

// `error` may be null and is written only on failure, so after a success it still holds whatever
// it held before.
std::optional<Target> parseTarget(const std::string& raw, std::string* error) {
  auto err = [&](const std::string& m) -> std::optional<Target> {
    if (error) *error = m;
    return std::nullopt;
  };
  std::string t = trim(raw);
  if (t.empty()) return err("missing target");
  struct Prefix { const char* p; Target::Kind k; };
  static const Prefix prefixes[] = {{"text:", Target::Kind::Text}, {"image:", Target::Kind::Image},
                                    {"id:", Target::Kind::Id}, {"class:", Target::Kind::Class}};
  // Prefixes are tried before the comma, so "text:1,2" looks for the text "1,2" and is not a
  // point. They are case-sensitive.
  for (const auto& p : prefixes) {
    size_t n = std::char_traits<char>::length(p.p);
    if (t.compare(0, n, p.p) == 0) {
      Target g;
      g.kind = p.k;
      g.value = t.substr(n);  // texts keep inner blanks; the line is already trimmed
      if (g.value.empty()) return err(std::string("empty ") + std::string(p.p, n - 1));
      return g;
    }
  }
  auto comma = t.find(',');
  if (comma != std::string::npos) {
    Target g;
    g.kind = Target::Kind::Point;
    // Blanks around either number are allowed, as in "10, 20". "1,2,3" fails because the part
    // after the first comma, "2,3", is not a number.
    if (number(trim(t.substr(0, comma)), g.x) && number(trim(t.substr(comma + 1)), g.y)) return g;
    return err("bad point \"" + t + "\" (want X,Y)");
  }
  return err("bad target \"" + t + "\" (want text:, image:, id:, class: or X,Y)");
}

std::string stepName(const Step& s) { return "line " + std::to_string(s.line) + ": `" + s.source + "`"; }

ScenarioParse parseScenario(const std::string& text) {
  ScenarioParse out;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    // Counts blank and comment lines too, so the number matches what an editor shows.
    ++lineNo;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string line = trim(raw);
    // "#" starts a comment only at the beginning of a line; later in the line it belongs to the
    // argument.
    if (line.empty() || line[0] == '#') continue;
    Step s;
    s.line = lineNo;
    s.source = line;
    std::string rest;
    std::string verb = firstWord(line, rest);
    std::string why;
    // Only records the error. Each caller must `break` out of the read loop right after it, or the
    // faulty step would still be appended.
    auto bad = [&](const std::string& m) {
      out.ok = false;
      out.error = stepName(s) + ": " + m;
    };
    if (verb == "wait") {
      s.kind = Step::Kind::Wait;
      if (!number(rest, s.seconds) || s.seconds < 0) { bad("wait needs a number of seconds >= 0"); break; }
    } else if (verb == "wait-log") {
      s.kind = Step::Kind::WaitLog;
      std::string secondsText = firstWord(rest, s.text);
      // "wait-log 5 foo bar" waits up to 5 seconds for the text "foo bar".
      if (!number(secondsText, s.seconds) || s.seconds < 0 || s.text.empty()) {
        bad("wait-log needs a number of seconds >= 0 and a text");
        break;
      }
    } else if (verb == "record") {
      s.kind = Step::Kind::Record;
      std::string every = firstWord(rest, s.text);
      // 0 is accepted because Headless::record takes it as the order to stop recording; a prefix
      // is still required then.
      if (!number(every, s.seconds) || s.seconds < 0) { bad("record needs a number of seconds >= 0 and a file prefix"); break; }
      if (s.text.empty()) { bad("record needs a file prefix"); break; }
    } else if (verb == "tap" || verb == "wait-for" || verb == "wait-gone") {
      s.kind = verb == "tap" ? Step::Kind::Tap : verb == "wait-for" ? Step::Kind::WaitFor : Step::Kind::WaitGone;
      auto t = parseTarget(rest, &why);
      if (!t) { bad(why); break; }
      s.target = *t;
    } else if (verb == "wait-tappable" || verb == "wait-still") {
      s.kind = verb == "wait-tappable" ? Step::Kind::WaitTappable : Step::Kind::WaitStill;
      auto t = parseTarget(rest, &why);
      if (!t) { bad(why); break; }
      s.target = *t;
    } else if (verb == "swipe") {
      s.kind = Step::Kind::Swipe;
      std::string targetText;
      std::string dir = firstWord(rest, targetText);
      if (dir == "left") s.direction = SwipeDirection::Left;
      else if (dir == "right") s.direction = SwipeDirection::Right;
      else if (dir == "up") s.direction = SwipeDirection::Up;
      else if (dir == "down") s.direction = SwipeDirection::Down;
      else { bad("swipe needs a direction: left, right, up or down"); break; }
      auto t = parseTarget(targetText, &why);
      if (!t) { bad(why); break; }
      s.target = *t;
    } else if (verb == "drag") {
      s.kind = Step::Kind::Drag;
      std::istringstream w(rest);
      std::string a[5];
      int n = 0;
      while (n < 5 && w >> a[n]) ++n;
      std::string extra;
      // The stream is read for a sixth word only when the fifth is "hold", so "10 20 30 40 hold"
      // sets hold and "10 20 30 40 hold x" does not.
      s.hold = n == 5 && a[4] == "hold" && !(w >> extra);
      bool four = (n == 4 || s.hold) && number(a[0], s.x1) && number(a[1], s.y1) && number(a[2], s.x2) &&
                  number(a[3], s.y2);
      // Four words are not enough to tell the forms apart: "drag 0 -50 text:a b" has four, but
      // "text:a" is no number, so the line is read again as an offset and a target. The second
      // reading overwrites x1 and y1, which then hold the offset 0, -50 and not a start point.
      if (!four) {
        s.hold = false;
        // DX DY TARGET: the target is the rest of the line after two numbers.
        std::string afterFirst, targetText;
        std::string dx = firstWord(rest, afterFirst);
        std::string dy = firstWord(afterFirst, targetText);
        std::optional<Target> t;
        if (number(dx, s.x1) && number(dy, s.y1) && !targetText.empty()) t = parseTarget(targetText, &why);
        if (!t) {
          bad("drag needs four numbers X1 Y1 X2 Y2, or DX DY TARGET");
          break;
        }
        s.target = *t;
        // Tells playStep to read x1 and y1 as an offset from the target.
        s.hasTarget = true;
      }
    } else if (verb == "wheel") {
      s.kind = Step::Kind::Wheel;
      std::string targetText;
      std::string notches = firstWord(rest, targetText);
      std::optional<Target> t;
      if (number(notches, s.notches) && s.notches != 0 && !targetText.empty()) t = parseTarget(targetText, &why);
      if (!t) {
        bad("wheel needs a number of notches (not 0) and a target");
        break;
      }
      s.target = *t;
    } else if (verb == "type" || verb == "paste" || verb == "open" || verb == "snapshot" || verb == "dump" ||
               verb == "expect" || verb == "expect-log" || verb == "wait-file" || verb == "wait-for-log") {
      s.text = rest;
      if (verb == "type") s.kind = Step::Kind::Type;
      else if (verb == "paste") s.kind = Step::Kind::Paste;
      else if (verb == "open") s.kind = Step::Kind::Open;
      else if (verb == "snapshot") s.kind = Step::Kind::Snapshot;
      else if (verb == "dump") s.kind = Step::Kind::Dump;
      else if (verb == "expect") s.kind = Step::Kind::Expect;
      else if (verb == "expect-log") s.kind = Step::Kind::ExpectLog;
      else if (verb == "wait-file") s.kind = Step::Kind::WaitFile;
      else {
        s.kind = Step::Kind::WaitLog;  // wait-log with the configured limit
        // A marker that playStep replaces with the configured limit. "wait-log" refuses negative
        // seconds, so a script cannot produce it by other means.
        s.seconds = -1;
      }
      // An empty paste is allowed and sets the pasteboard to an empty string.
      if (s.text.empty() && s.kind != Step::Kind::Paste) { bad(verb + " needs an argument"); break; }
      if (s.kind == Step::Kind::Snapshot && !endsWithNoCase(s.text, ".png")) { bad("snapshot needs a file name ending in .png"); break; }
    } else {
      bad("unknown step \"" + verb + "\"");
      break;
    }
    out.steps.push_back(std::move(s));
  }
  if (!out.ok) out.steps.clear();
  return out;
}

}  // namespace backend
