/*
 * Turns the command line into an Options value or one error message. The argc/argv overload copies
 * the arguments into strings for the vector overload, which walks them once, fills a local Options
 * and stops at the first fault. Options reach the result only after the whole line has parsed.
 * classifyTarget sorts the single positional argument into a launch URL or a file URL, and
 * Headless::open calls it too, so both entry points read a target the same way.
 */
#include "backend/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "fnd/text.h"
#include "fnd/url.h"

namespace backend {

namespace {

// The whole string must be used up by strtod, so "2x" and "2 " fail. strtod also reads "inf" and
// "nan", which isfinite turns away. `out` keeps its old value on failure.
bool parseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool hasUrlScheme(const std::string& s) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":" ; one letter would be a drive name.
  auto colon = s.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string fileUrlFor(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  // If the absolute path cannot be worked out, the path is used as given. The normalising after it
  // works on the text alone ("/a/b/../c" becomes "/a/c"), so it needs no existing file and follows
  // no symbolic links.
  if (ec) p = path;
  p = p.lexically_normal();
  return fnd::url::fileURL(p.string());
}

}  // namespace

void classifyTarget(const std::string& arg, std::string& launchUrl, std::string& fileUrl) {
  launchUrl.clear();
  fileUrl.clear();
  std::error_code ec;
  // The disk is asked before the scheme, so an existing file named "notes:1" is a file and not a
  // URL with the scheme "notes". With the error code, a failed lookup counts as "does not exist"
  // instead of throwing.
  if (std::filesystem::exists(arg, ec)) {
    fileUrl = fileUrlFor(arg);
    return;
  }
  if (hasUrlScheme(arg)) {
    std::string scheme = arg.substr(0, arg.find(':'));
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "file")
      fileUrl = arg;
    else
      launchUrl = arg;
    return;
  }
  // A path that does not exist still becomes a file URL; no error is raised here.
  fileUrl = fileUrlFor(arg);
}

std::string usageText() {
  return "usage: quorbel [--device phone|pad] [--system-version X] [--scale N] [--headless]\n"
         "               [--script FILE] [--config-dir DIR] [URL-or-FILE]\n"
         "  --device phone|pad    emulated device (default pad: 1024x768; phone: 320x568)\n"
         "  --system-version X    emulated system version (default 7.0)\n"
         "  --scale N             window pixels per screen point (default 1)\n"
         "  --headless            no window: render offscreen\n"
         "  --script FILE         play a scenario file headless, then exit (implies --headless)\n"
         "  --config-dir DIR      folder of the settings (default $XDG_CONFIG_HOME/quorbel)\n"
         "  URL-or-FILE           a torrent file or URL to add\n";
}

ParseResult parseCommandLine(const std::vector<std::string>& args) {
  ParseResult r;
  Options o;
  std::vector<std::string> positional;
  auto fail = [&](std::string msg) {
    r.options.reset();
    r.error = std::move(msg);
    return r;
  };
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and words without a leading dash are positional, while "-x" is an error. After
    // "--" everything is positional, even "--scale".
    if (endOfOptions || a.size() < 2 || a[0] != '-' || a[1] != '-') {
      if (!endOfOptions && a.size() >= 2 && a[0] == '-' ) return fail("unknown option: " + a);
      positional.push_back(a);
      continue;
    }
    if (a == "--") {
      endOfOptions = true;
      continue;
    }
    std::string name = a, value;
    bool inlineValue = false;
    // Splits at the first "=", so "--config-dir=a=b" gives the value "a=b".
    if (auto eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    // Moves `i` on, so the next argument is taken as the value whatever it looks like. "--script="
    // counts as given but empty, which is why callers also test value.empty().
    auto needValue = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    if (name == "--headless" || name == "--help") {
      if (inlineValue) return fail(name + " takes no value");
      if (name == "--headless") o.headless = true;
      else o.help = true;
    } else if (name == "--device") {
      if (!needValue()) return fail("--device needs a value: phone or pad");
      if (value == "phone") o.device = DeviceKind::Phone;
      else if (value == "pad") o.device = DeviceKind::Pad;
      else return fail("--device must be phone or pad, not \"" + value + "\"");
    } else if (name == "--system-version") {
      if (!needValue() || value.empty()) return fail("--system-version needs a value such as 7.0");
      o.systemVersion = value;
    } else if (name == "--scale") {
      double s = 0;
      if (!needValue()) return fail("--scale needs a number");
      if (!parseNumber(value, s) || s < 0.25 || s > 8) return fail("--scale must be a number from 0.25 to 8, not \"" + value + "\"");
      o.scale = s;
      o.scaleGiven = true;
    } else if (name == "--script") {
      if (!needValue() || value.empty()) return fail("--script needs a file");
      o.script = value;
      o.headless = true;
    } else if (name == "--config-dir") {
      if (!needValue() || value.empty()) return fail("--config-dir needs a folder");
      o.configDir = value;
    } else {
      return fail("unknown option: " + name);
    }
  }
  if (positional.size() > 1) return fail("only one URL or file may be given, got " + std::to_string(positional.size()));
  if (!positional.empty()) {
    if (positional[0].empty()) return fail("the URL or file is empty");
    // The length is checked after this call because making a path absolute and turning it into a
    // URL can lengthen it. One of the two strings stays empty, so the larger size is that of the
    // target.
    classifyTarget(positional[0], o.launchUrl, o.fileUrl);
    // A first start takes what a running program takes from a later one, and no more.
    if (const size_t n = std::max(o.launchUrl.size(), o.fileUrl.size()); n > kMaxTargetBytes)
      return fail("the URL or file is longer than 1 MiB (" + std::to_string(n) + " bytes as a URL)");
  }
  r.options = std::move(o);
  return r;
}

ParseResult parseCommandLine(int argc, char** argv) {
  std::vector<std::string> args;
  // Starts at 1 to skip the program name; a null entry becomes an empty string, since building a
  // std::string from null is undefined.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return parseCommandLine(args);
}

}  // namespace backend
