#pragma once
// The program's command line.
//
//   quorbel [--device phone|pad] [--system-version X] [--scale N] [--headless]
//           [--script FILE] [--config-dir DIR] [URL-or-FILE]
//
// Options take their value as the next argument or after "=" ("--scale=2"). "--script" implies
// "--headless". The trailing argument is a URL or a file: an existing file, a "file:" URL or a
// text without a URL scheme counts as a file and reaches the delegate through the open-URL
// callback with a source application; any other URL goes into the launch options.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace backend {

enum class DeviceKind { Pad, Phone };

struct Options {
  DeviceKind device = DeviceKind::Pad;
  std::string systemVersion = "7.0";
  double scale = 1.0;
  bool scaleGiven = false;
  bool headless = false;
  std::string script;     // empty: none
  std::string configDir;  // empty: the default
  bool help = false;

  // The trailing argument, classified.
  std::string launchUrl;  // a non-file URL: the launch options' URL
  std::string fileUrl;    // a file, as a "file:" URL: the open-URL callback with a source application
};

struct ParseResult {
  std::optional<Options> options;  // set on success
  std::string error;               // otherwise: what is wrong, for the user
};

ParseResult parseCommandLine(const std::vector<std::string>& args);  // args without the program name
ParseResult parseCommandLine(int argc, char** argv);

std::string usageText();

// Classifies a trailing argument; see the header comment. `fileUrl` receives an absolute
// "file://" URL (percent-escaped) for files, `launchUrl` the text unchanged for other URLs.
void classifyTarget(const std::string& arg, std::string& launchUrl, std::string& fileUrl);

// The source application named in the open-URL callback for files given on the command line
// or by a scenario's "open" step.
inline constexpr const char* kCommandLineSource = "org.quorbel.command-line";

// The longest URL (or file, as its "file:" URL) the command line takes: what a hand-over carries.
inline constexpr size_t kMaxTargetBytes = 1024 * 1024;

}  // namespace backend
