// The real program, headless on the real clock, playing scenario files.
#include <gtest/gtest.h>

#include <cairo.h>

#include "fnd/defaults.h"
#include "fnd/json.h"
#include "ports.h"
#include "settings_entries.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace {

// Runs the program with `dir` as its working directory, so scripts can name their files without a
// path and the tests find snapshots and dumps there. The settings also lie inside `dir`, so runs
// with the same `dir` share them and a new one means a first start.
qvtest::ProcessResult quorbel(const std::vector<std::string>& args, const qvtest::TempDir& dir) {
  std::vector<std::string> argv{QUORBEL_BIN, "--config-dir", (dir / "config").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return qvtest::runProcess(argv, 60, dir.path());
}

struct PngInfo {
  int width = 0, height = 0;
  uint32_t pixel = 0;  // at (5, 5), 0xAARRGGBB
};

// A file that cannot be read leaves the sizes at 0, so the caller's size check fails and no
// separate error is needed.
PngInfo readPng(const std::filesystem::path& file) {
  PngInfo info;
  cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    info.width = cairo_image_surface_get_width(s);
    info.height = cairo_image_surface_get_height(s);
    // Cairo asks for a flush before the pixels are read directly, so that pending drawing has
    // reached the buffer.
    cairo_surface_flush(s);
    auto* data = cairo_image_surface_get_data(s);
    // The stride is in bytes and may include padding, so the row offset comes from it and not from
    // the width. The column offset is 5 pixels of 4 bytes, 20 in all.
    info.pixel = *reinterpret_cast<uint32_t*>(data + 5 * cairo_image_surface_get_stride(s) + 5 * 4);
  }
  // Cairo returns a surface object even on failure, so it is released on both paths.
  cairo_surface_destroy(s);
  return info;
}

// A settings folder for a start that is not the first: the settings panel stays shut.
void seedSettings(const std::filesystem::path& configDir) {
  std::filesystem::create_directories(configDir);
  fnd::Defaults d(configDir / "defaults.plist");
  fnd::json::Object version;
  version["Title"] = "Version";
  version["Value"] = "1.0";
  d.setObject("Version", std::move(version));
  d.setString("SavedVersion", "1.0");
  d.setString("FirstRun", "3");
  // The program is another process and sees just what is on disk, so the values have to be written
  // out here. A failed assertion leaves this helper but not the test that called it.
  ASSERT_TRUE(d.synchronize());
}

}  // namespace

TEST(ScenarioEndToEnd, StartScreenShowsItselfAndTheStepsLeaveFiles) {
  qvtest::TempDir dir("qv-e2e");
  seedSettings(dir / "config");
  qvtest::writeFile(dir / "run.txt",
                    "# the start screen: the list slides aside and uncovers the filter bar\n"
                    "expect-log Quorbel Start\n"
                    "expect-log Change coordination over 7.0\n"
                    "wait-still id:torrentList\n"
                    "swipe right id:torrentList\n"
                    "wait-still id:torrentList\n"
                    "snapshot shot.png\n"
                    "expect Downloading\n"
                    "tap text:Seeding\n"
                    "drag 300 300 500 300\n"
                    "paste magnet:?xt=urn:btih:0\n"
                    "dump tree.json\n");
  auto r = quorbel({"--headless", "--script", "run.txt"}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Quorbel Start"), std::string::npos);  // the log still reaches stderr
  EXPECT_NE(r.output.find("QVFilterBarController didSelectRowAtIndexPath"), std::string::npos) << r.output;

  auto png = readPng(dir / "shot.png");
  EXPECT_EQ(png.width, 1024);
  EXPECT_EQ(png.height, 768);
  EXPECT_EQ(png.pixel, 0xFFF0FAFEu);  // the top strip's colour 32, rgb(240, 250, 254)

  auto tree = fnd::json::parse(qvtest::readFile(dir / "tree.json"));
  ASSERT_TRUE(tree);
  std::string text = fnd::json::write(*tree);
  EXPECT_NE(text.find("\"texts\":[\"Waiting\"]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"id\":\"torrentList\""), std::string::npos);
  EXPECT_NE(text.find("\"class\":\"QVBannerView\""), std::string::npos);
}

TEST(ScenarioEndToEnd, FailuresNameTheStepAndSetTheExitStatus) {
  qvtest::TempDir dir("qv-e2e");
  struct Case {
    std::string script;
    int status;
    std::string message;
  };
  Case cases[] = {
      {"wait 0\n\nexpect Nothing like this\nsnapshot late.png\n", 1, "line 3: `expect Nothing like this`"},
      {"tap image:missing.png\n", 1, "line 1: `tap image:missing.png`: no visible view matches image:missing.png"},
      {"wait 0\nhover 1,2\n", 2, "line 2: `hover 1,2`: unknown step"},
      {"type hello\n", 1, "line 1: `type hello`: nothing has the keyboard focus"},
      // At rest the list lies over the filter bar's captions: a tap on one reaches the list, and
      // the hidden caption does not count as shown.
      {"wait-still id:torrentList\ntap text:Seeding\n", 1,
       "line 2: `tap text:Seeding`: a touch at 122.5,144.5 would reach ui::TableView id:torrentList"},
      {"wait-still id:torrentList\nexpect Seeding\n", 1, "line 2: `expect Seeding`: no visible view shows \"Seeding\""},
  };
  for (const auto& c : cases) {
    qvtest::writeFile(dir / "s.txt", c.script);
    auto r = quorbel({"--headless", "--script", "s.txt"}, dir);
    EXPECT_EQ(r.exitCode, c.status) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "late.png"));  // nothing after the failing step

  auto r = quorbel({"--headless", "--script", "missing.txt"}, dir);
  EXPECT_EQ(r.exitCode, 2);
  r = quorbel({"--device", "tv"}, dir);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.output.find("--device must be phone or pad"), std::string::npos);
}

TEST(ScenarioEndToEnd, DeviceScaleAndHandedOverUrls) {
  qvtest::TempDir dir("qv-e2e");
  qvtest::writeFile(dir / "a.torrent", "d4:infoe");
  qvtest::writeFile(dir / "s.txt",
                    "snapshot phone.png\n"
                    "expect-log From source:\torg.quorbel.command-line\n"
                    "open magnet:?xt=urn:btih:abc\n"
                    "expect-log handleOpenURL URL = magnet:\n");
  auto r = quorbel({"--headless", "--device", "phone", "--scale", "2", "--script", "s.txt", "a.torrent"}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Open URL:\tfile://" + (dir / "a.torrent").string()), std::string::npos) << r.output;
  auto png = readPng(dir / "phone.png");
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 1136);

  // A URL on the command line arrives in the launch options, and waits for the first connection
  // attempt (at 3 s; nothing listens on the daemon's port here) before it reaches its add path.
  ASSERT_TRUE(qvtest::seedSettings(dir / "config", [](fnd::Defaults& d) {
    qvtest::setServerEntries(d, "127.0.0.1", qvtest::freeLoopbackPort());
  }));
  qvtest::writeFile(dir / "u.txt",
                    "expect-log handleOpenURL URL = https://example.org/x.torrent\n"
                    "expect-log The torrent waits for the connection to the daemon\n"
                    "wait-log 30 Add a torrent(url) to server: https://example.org/x.torrent\n"
                    "expect-log Failed to connect\n"
                    "wait-for text:Not connected to the daemon: Timeout\n"
                    "expect Not connected to the daemon: Timeout\n");
  r = quorbel({"--headless", "--script", "u.txt", "https://example.org/x.torrent"}, dir);
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

namespace {

// The pixels of `rect` (screen points at scale 1) in a PNG, row by row.
std::vector<uint32_t> pngRegion(const std::filesystem::path& file, int x, int y, int w, int h) {
  std::vector<uint32_t> out;
  cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    auto* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    int sw = cairo_image_surface_get_width(s), sh = cairo_image_surface_get_height(s);
    // The area is cut at the right and bottom edges, so a rectangle reaching past the picture
    // gives fewer pixels and not a read beyond the buffer. `x` and `y` must not be negative. An
    // unreadable file gives an empty result.
    for (int j = y; j < y + h && j < sh; ++j)
      for (int i = x; i < x + w && i < sw; ++i) out.push_back(*reinterpret_cast<uint32_t*>(data + j * stride + i * 4));
  }
  cairo_surface_destroy(s);
  return out;
}

// Searches depth first, a view before its subviews, and returns the first match or null. The
// pointer leads into `v`, so it is valid only while that tree lives.
const fnd::json::Object* findById(const fnd::json::Value& v, const std::string& id) {
  const auto* o = v.if_object();
  if (!o) return nullptr;
  if (fnd::json::getString(*o, "id") == id) return o;
  if (const auto* subs = fnd::json::memberArray(*o, "subviews"))
    for (const auto& s : *subs)
      if (const auto* hit = findById(s, id)) return hit;
  return nullptr;
}

}  // namespace

// On a first start the settings panel opens by itself; typing a password into its secure field
// leaves no clear text in the dump, the log, the settings file or the picture: two different
// passwords of the same length draw the field identically.
TEST(ScenarioEndToEnd, TypedPasswordNeverShowsInClear) {
  std::vector<std::vector<uint32_t>> fields;
  for (const std::string secret : {"Sup3rSecret!", "Other#Pass99"}) {
    qvtest::TempDir dir("qv-e2e");
    // A first start (the panel opens by itself) whose daemon address answers nobody: the
    // connection attempt about 3 s after the start fails at once, and its overlay, which dims
    // the screen, has gone before the pictures are made.
    std::filesystem::create_directories(dir / "config");
    {
      fnd::Defaults d(dir / "config" / "defaults.plist");
      qvtest::setSettingEntry(d, "Port", std::to_string(qvtest::freeLoopbackPort()));
      ASSERT_TRUE(d.synchronize());
    }
    qvtest::writeFile(dir / "s.txt",
                      "wait-for-log Failed to connect\n"
                      "wait-gone class:OVProgressHUD\n"
                      "wait-tappable id:setting:Password\n"
                      "tap id:setting:Password\n"
                      "type " + secret + "\n"
                      "dump tree.json\n"
                      "snapshot secure.png\n");
    auto r = quorbel({"--headless", "--script", "s.txt"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find(secret), std::string::npos) << "the log shows the password";

    std::string dump = qvtest::readFile(dir / "tree.json");
    EXPECT_EQ(dump.find(secret), std::string::npos) << "the dump shows the password";
    auto tree = fnd::json::parse(dump);
    ASSERT_TRUE(tree);
    const fnd::json::Object* field = nullptr;
    for (const auto& w : tree->as_object().at("windows").as_array())
      if ((field = findById(w, "setting:Password"))) break;
    ASSERT_NE(field, nullptr) << dump;
    EXPECT_TRUE(fnd::json::getBool(*field, "secure"));
    const auto* frame = fnd::json::memberArray(*field, "frame");
    ASSERT_TRUE(frame && frame->size() == 4);
    fields.push_back(pngRegion(dir / "secure.png", static_cast<int>(fnd::json::toInt64(&(*frame)[0])),
                               static_cast<int>(fnd::json::toInt64(&(*frame)[1])),
                               static_cast<int>(fnd::json::toInt64(&(*frame)[2])),
                               static_cast<int>(fnd::json::toInt64(&(*frame)[3]))));
    ASSERT_FALSE(fields.back().empty());

    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "config")) {
      if (entry.is_regular_file()) {
        EXPECT_EQ(qvtest::readFile(entry.path()).find(secret), std::string::npos) << entry.path();
      }
    }
  }
  EXPECT_EQ(fields[0], fields[1]) << "the field's picture depends on the password's characters";
}
