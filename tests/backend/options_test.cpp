/*
 * Checks how command-line words become start options and how a target is sorted into a link or a
 * file. The two table tests run parseCommandLine over good and bad argument lists: a result holds
 * either options or an error text. The last test calls classifyTarget directly, with one pair of
 * output strings reused from call to call, then passes a path through the parser to show that both
 * routes agree.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backend/options.h"
#include "fnd/url.h"

using namespace backend;

TEST(CommandLine, GoodCommandLines) {
  struct Case {
    std::vector<std::string> args;
    DeviceKind device;
    std::string version;
    double scale;
    bool headless;
    std::string script, configDir, launchUrl;
  };
  // The first row has no arguments and so pins the defaults; each later row changes only what its
  // arguments name. Options are accepted as two words or joined by "=", and a target may stand
  // before or after them.
  Case cases[] = {
      {{}, DeviceKind::Pad, "7.0", 1.0, false, "", "", ""},
      {{"--device", "phone"}, DeviceKind::Phone, "7.0", 1.0, false, "", "", ""},
      {{"--device=pad", "--system-version", "6.1.3"}, DeviceKind::Pad, "6.1.3", 1.0, false, "", "", ""},
      {{"--scale", "2", "--headless"}, DeviceKind::Pad, "7.0", 2.0, true, "", "", ""},
      {{"--script", "s.txt"}, DeviceKind::Pad, "7.0", 1.0, true, "s.txt", "", ""},  // implies headless
      {{"--config-dir=/tmp/x", "magnet:?xt=urn:btih:abc"}, DeviceKind::Pad, "7.0", 1.0, false, "", "/tmp/x", "magnet:?xt=urn:btih:abc"},
      {{"http://example.org/a.torrent", "--scale=0.5"}, DeviceKind::Pad, "7.0", 0.5, false, "", "", "http://example.org/a.torrent"},
  };
  for (const auto& c : cases) {
    auto r = parseCommandLine(c.args);
    // An assertion, since the lines below dereference the options; a failure ends the test and
    // skips the remaining rows.
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->device, c.device);
    EXPECT_EQ(r.options->systemVersion, c.version);
    EXPECT_DOUBLE_EQ(r.options->scale, c.scale);
    EXPECT_EQ(r.options->headless, c.headless);
    EXPECT_EQ(r.options->script, c.script);
    EXPECT_EQ(r.options->configDir, c.configDir);
    EXPECT_EQ(r.options->launchUrl, c.launchUrl);
    EXPECT_TRUE(r.options->fileUrl.empty());
  }
}

TEST(CommandLine, BadCommandLinesSayWhy) {
  struct Case {
    std::vector<std::string> args;
    std::string mention;
  };
  // "nan" has a row of its own because it compares false with every number, so a plain "scale <=
  // 0" test would let it through. The last link exceeds the limit by its 25-byte prefix.
  Case cases[] = {
      {{"--device", "watch"}, "--device"},
      {{"--device"}, "--device"},
      {{"--scale", "0"}, "--scale"},
      {{"--scale", "2x"}, "--scale"},
      {{"--scale", "nan"}, "--scale"},
      {{"--script"}, "--script"},
      {{"--bogus"}, "--bogus"},
      {{"-x"}, "-x"},
      {{"--headless=1"}, "--headless"},
      {{"a.torrent", "b.torrent"}, "only one"},
      // No longer a link than a hand-over carries.
      {{"magnet:?xt=urn:btih:0&dn=" + std::string(kMaxTargetBytes, 'a')}, "longer than 1 MiB"},
  };
  for (const auto& c : cases) {
    auto r = parseCommandLine(c.args);
    EXPECT_FALSE(r.options) << c.args[0];
    EXPECT_NE(r.error.find(c.mention), std::string::npos) << r.error;
  }
}

TEST(CommandLine, FilesBecomeFileUrlsAndUrlsStayLaunchUrls) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("qv-opt-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "my file:1.torrent";  // a blank and a colon in the name
  std::ofstream(file) << "d4:infoe";

  std::string launch, fileUrl;
  classifyTarget(file.string(), launch, fileUrl);
  EXPECT_TRUE(launch.empty());
  EXPECT_EQ(fileUrl.rfind("file:///", 0), 0u) << fileUrl;
  EXPECT_NE(fileUrl.find("my%20file%3A1.torrent"), std::string::npos) << fileUrl;

  // Names with the marks that end a path in a URL: each becomes the URL of that very file, and
  // a file "pick" beside "pick?real.torrent" is never the one meant.
  for (const char* name : {"my file #1.torrent", "a?b.torrent", "100%.torrent", "pick?real.torrent",
                           "\xC3\xBC" "ber \xE6\x9D\xB1.torrent"}) {
    SCOPED_TRACE(name);
    std::ofstream(dir / name) << "d4:infoe";
    classifyTarget((dir / name).string(), launch, fileUrl);
    EXPECT_TRUE(launch.empty());
    // Turning the URL back into a path must give the exact name, which fails if "#", "?" or "%" is
    // left bare.
    EXPECT_EQ(fnd::url::filePath(fileUrl), std::optional<std::string>((dir / name).string())) << fileUrl;
  }

  classifyTarget("file:///tmp/x.torrent", launch, fileUrl);
  EXPECT_EQ(fileUrl, "file:///tmp/x.torrent");
  EXPECT_TRUE(launch.empty());

  // The scheme is recognised in capitals too, and the text is passed on unchanged.
  classifyTarget("FILE:///tmp/y.torrent", launch, fileUrl);
  EXPECT_EQ(fileUrl, "FILE:///tmp/y.torrent");

  // A missing relative file is still a file (its add reports that it cannot be read).
  classifyTarget("missing.torrent", launch, fileUrl);
  EXPECT_TRUE(launch.empty());
  // The working folder's path begins with a slash, which supplies the third one after "file:".
  EXPECT_EQ(fileUrl, "file://" + (fs::current_path() / "missing.torrent").string());

  classifyTarget("https://example.org/a b.torrent", launch, fileUrl);
  EXPECT_EQ(launch, "https://example.org/a b.torrent");
  // fileUrl still held the missing file's URL before this call, so an empty string here proves
  // that the unused output is cleared.
  EXPECT_TRUE(fileUrl.empty());

  auto r = parseCommandLine({file.string()});
  ASSERT_TRUE(r.options);
  EXPECT_FALSE(r.options->fileUrl.empty());
  fs::remove_all(dir);
}
