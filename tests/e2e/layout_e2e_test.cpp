// The real program, headless, against a real transmission-daemon holding 30 torrents, on the
// tablet and the phone: the scenarios in tests/e2e/scenarios walk through the screens (the list,
// the list at its end, the filter bar, the add alert with a long text, the detail panel of a
// torrent with long values and its file list at its end, the settings panel) and dump the view
// tree in each state. From each dump: every label and control that shows on the screen (visible,
// not wholly covered by an opaque view) lies inside the screen, and clear of the banner and the
// command bar where those are drawn over it, or can be scrolled there by its list. And the last of
// the 30 rows can be scrolled to and tapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "daemon_fixture.h"
#include "fnd/json.h"
#include "settings_entries.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "torrent_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLongName = "long-valued-torrent";
constexpr int kTinyTorrents = 29;

struct Box {
  double x = 0, y = 0, w = 0, h = 0;
  double maxX() const { return x + w; }
  double maxY() const { return y + h; }
};

// One view of a dump, flattened.
struct Node {
  std::string cls, id;
  Box frame;
  bool visible = false, covered = false;
  std::vector<std::string> texts, images;
  int parent = -1;
  int window = 0;
  int drawIndex = 0;  // back to front within its window
  bool scrolls = false;
  double offsetY = 0, minOffsetY = 0, maxOffsetY = 0;
};

Box boxOf(const boost::json::value& v) {
  const auto& a = v.as_array();
  return {a[0].to_number<double>(), a[1].to_number<double>(), a[2].to_number<double>(), a[3].to_number<double>()};
}

std::vector<std::string> strings(const boost::json::object& o, const char* key) {
  std::vector<std::string> out;
  if (const auto* a = o.if_contains(key))
    for (const auto& s : a->as_array()) out.emplace_back(s.as_string());
  return out;
}

struct Tree {
  std::vector<Node> nodes;
  Box screen;

  bool inside(int i, int ancestor) const {
    for (int a = i; a >= 0; a = nodes[a].parent)
      if (a == ancestor) return true;
    return false;
  }
  int byId(const std::string& id) const {
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].id == id && nodes[i].visible) return static_cast<int>(i);
    return -1;
  }
  bool insideId(int i, const std::string& id) const {
    for (int a = i; a >= 0; a = nodes[a].parent)
      if (nodes[a].id == id) return true;
    return false;
  }
};

// Reads a dump; the drawing order follows the z positions of siblings (stably), as drawing does.
void flatten(Tree& t, const boost::json::object& o, int parent, int window, int& order) {
  Node n;
  n.cls = std::string(o.at("class").as_string());
  if (const auto* id = o.if_contains("id")) n.id = std::string(id->as_string());
  n.frame = boxOf(o.at("frame"));
  n.visible = o.at("visible").as_bool();
  if (const auto* c = o.if_contains("covered")) n.covered = c->as_bool();
  n.texts = strings(o, "texts");
  n.images = strings(o, "images");
  n.parent = parent;
  n.window = window;
  n.drawIndex = order++;
  if (const auto* sc = o.if_contains("scroll")) {
    const auto& s = sc->as_object();
    n.scrolls = true;
    n.offsetY = s.at("offset").as_array()[1].to_number<double>();
    n.minOffsetY = s.at("minOffset").as_array()[1].to_number<double>();
    n.maxOffsetY = s.at("maxOffset").as_array()[1].to_number<double>();
  }
  int self = static_cast<int>(t.nodes.size());
  t.nodes.push_back(std::move(n));
  std::vector<const boost::json::object*> subs;
  for (const auto& s : o.at("subviews").as_array()) subs.push_back(&s.as_object());
  auto z = [](const boost::json::object* v) {
    const auto* p = v->if_contains("zPosition");
    return p ? p->to_number<double>() : 0.0;
  };
  std::stable_sort(subs.begin(), subs.end(), [&](auto* a, auto* b) { return z(a) < z(b); });
  for (const auto* s : subs) flatten(t, *s, self, window, order);
}

std::optional<Tree> readTree(const fs::path& file) {
  auto v = fnd::json::parse(qvtest::readFile(file));
  if (!v || !v->is_object()) return std::nullopt;
  Tree t;
  const auto& screen = v->as_object().at("screen").as_object();
  t.screen = {0, 0, screen.at("width").to_number<double>(), screen.at("height").to_number<double>()};
  int w = 0;
  for (const auto& win : v->as_object().at("windows").as_array()) {
    int order = 0;
    flatten(t, win.as_object(), -1, w++, order);
  }
  return t;
}

// A label with a text, or a control or picture a user looks at or touches.
bool isElement(const Node& n) {
  if (n.cls == "ui::Label") return !n.texts.empty();
  if (n.cls == "ui::ImageView") return !n.images.empty();
  return n.cls == "ui::Button" || n.cls == "ui::TextField" || n.cls == "ui::Switch" || n.cls == "ui::ProgressView";
}

std::string describe(const Tree& t, int i) {
  const Node& n = t.nodes[i];
  std::string d = n.cls;
  if (!n.id.empty()) d += " id:" + n.id;
  if (!n.texts.empty()) d += " \"" + n.texts.front().substr(0, 50) + "\"";
  if (!n.images.empty()) d += " image " + n.images.front();
  char buf[96];
  std::snprintf(buf, sizeof buf, " at [%g, %g, %g, %g]", n.frame.x, n.frame.y, n.frame.w, n.frame.h);
  return d + buf;
}

// Whether element i can be brought fully inside the screen (and inside its list's frame), clear of
// the obstructions drawn above it, by scrolling its nearest scrolling ancestor within its range.
std::optional<std::string> unreachable(const Tree& t, int i, const std::vector<int>& obstructions) {
  const Node& e = t.nodes[i];
  int list = -1;
  for (int a = e.parent; a >= 0; a = t.nodes[a].parent)
    if (t.nodes[a].scrolls) {
      list = a;
      break;
    }
  Box view = t.screen;
  double lo = 0, hi = 0;  // how far the content may move up (+) or down (-) from where it is
  if (list >= 0) {
    const Node& s = t.nodes[list];
    double x0 = std::max(view.x, s.frame.x), y0 = std::max(view.y, s.frame.y);
    double x1 = std::min(view.maxX(), s.frame.maxX()), y1 = std::min(view.maxY(), s.frame.maxY());
    view = {x0, y0, x1 - x0, y1 - y0};
    lo = s.minOffsetY - s.offsetY;
    hi = s.maxOffsetY - s.offsetY;
  }
  constexpr double kSlack = 0.5;
  if (e.frame.x < view.x - kSlack || e.frame.maxX() > view.maxX() + kSlack)
    return std::string(list >= 0 ? "sticks out of its list's or the screen's side" : "sticks out of the screen's side");
  std::vector<int> above;
  for (int o : obstructions) {
    const Node& b = t.nodes[o];
    if (b.window != e.window || t.inside(i, o) || b.drawIndex < e.drawIndex) continue;
    if (e.frame.x < b.frame.maxX() - kSlack && e.frame.maxX() > b.frame.x + kSlack) above.push_back(o);
  }
  // Moving the content up by d puts the element at y - d.
  auto fits = [&](double d) {
    if (d < lo - kSlack || d > hi + kSlack) return false;
    double y0 = e.frame.y - d, y1 = e.frame.maxY() - d;
    if (y0 < view.y - kSlack || y1 > view.maxY() + kSlack) return false;
    for (int o : above) {
      const Node& b = t.nodes[o];
      if (y0 < b.frame.maxY() - kSlack && y1 > b.frame.y + kSlack) return false;
    }
    return true;
  };
  std::vector<double> candidates{0, lo, hi, e.frame.maxY() - view.maxY(), e.frame.y - view.y};
  for (int o : above) {
    candidates.push_back(e.frame.maxY() - t.nodes[o].frame.y);
    candidates.push_back(e.frame.y - t.nodes[o].frame.maxY());
  }
  for (double d : candidates)
    if (fits(d)) return std::nullopt;
  std::string why = list >= 0 ? "cannot be scrolled fully into view" : "does not lie fully inside the screen";
  for (int o : above) why += ", under " + (t.nodes[o].id.empty() ? t.nodes[o].cls : "id:" + t.nodes[o].id);
  return why;
}

// The problems of one dump. `exempt` says which elements a screen places off the screen or under
// the bars on purpose.
std::vector<std::string> layoutProblems(const Tree& t, const std::string& state,
                                        const std::function<bool(const Tree&, int)>& exempt) {
  std::vector<std::string> out;
  std::vector<int> obstructions;
  for (const char* id : {"adView", "rightBar"}) {
    int o = t.byId(id);
    if (o < 0) {
      out.push_back(state + ": no " + id + " in the dump");
      continue;
    }
    obstructions.push_back(o);
  }
  int banner = t.byId("adView");
  for (size_t i = 0; i < t.nodes.size(); ++i) {
    const Node& n = t.nodes[i];
    if (!n.visible || n.covered || !isElement(n)) continue;
    if (banner >= 0 && t.inside(static_cast<int>(i), banner)) continue;  // the banner's own content
    if (exempt && exempt(t, static_cast<int>(i))) continue;
    if (auto why = unreachable(t, static_cast<int>(i), obstructions))
      out.push_back(state + ": " + describe(t, static_cast<int>(i)) + " " + *why);
  }
  return out;
}

// Settings for a start that is not the first, pointing at the daemon; the server entries whole, as
// the settings panel stores them from the bundle, so that the panel shows their captions and fields.
void seedConfig(const fs::path& dir, const qvtest::DaemonFixture& daemon) {
  struct Spec {
    const char* title;
    const char* label;
    const char* type;
    const char* keyboard;
  };
  const Spec specs[] = {
      {"IP Address", "Host", "EditBox", "URL"},       {"Port", "Port", "EditBox", "NumberPad"},
      {"Username", "User", "EditBox", "Default"},     {"Password", "Password", "PasswordBox", "Default"},
      {"UseSSL", "Use SSL", "CheckBox", ""},          {"Timeout", "Timeout (s)", "EditBox", "NumberPad"},
  };
  ASSERT_TRUE(qvtest::seedSettings(dir, [&](fnd::Defaults& d) {
    qvtest::setServerEntries(d, daemon.host(), daemon.port(), "", "", 10);
    for (const auto& s : specs) {
      auto entry = d.dictionaryForKey(s.title);
      if (!entry) continue;
      (*entry)["Label"] = s.label;
      (*entry)["ValueType"] = s.type;
      if (*s.keyboard) (*entry)["KeyboardType"] = s.keyboard;
      (*entry)["Update"] = "NO";
      d.setObject(s.title, std::move(*entry));
    }
  }));
}

class LayoutEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qvtest::DaemonOptions o;
    o.preloadTorrents = qvtest::makeTinyTorrents(kTinyTorrents, "row");
    daemon_ = new qvtest::DaemonFixture(o);
    addLongValuedTorrent();
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(daemon_);
    // No session bus: the keychain answers "unavailable" at once.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
  }

  // The 30th torrent: 40 files, a two-line comment, a long creator, a long download folder and,
  // its data removed and checked, the daemon's error text.
  static void addLongValuedTorrent() {
    fs::path folder = daemon_->workDir() / "downloads-kept-in-a-folder-with-a-long-name" / "and-several" /
                      "levels-below-it" / "so-that-the-path-needs-more-than-one-line";
    std::vector<qvtest::TorrentContent> files;
    for (int i = 1; i <= 40; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "disc/track-%02d-with-a-rather-long-file-name.flac", i);
      files.push_back({name, qvtest::patternBytes(300 + i, name)});
    }
    qvtest::TorrentMeta meta;
    meta.comment = "The first line of a comment\nand its second line";
    meta.createdBy = "Quorbel layout tests, with a creator text long enough to wrap onto a second line";
    auto built = qvtest::buildTorrent(kLongName, files, 16384, meta);
    for (const auto& f : files) {
      fs::path p = folder / kLongName / f.path;
      fs::create_directories(p.parent_path());
      qvtest::writeFile(p, f.bytes);
    }
    qvtest::AddOptions add;
    add.downloadDir = folder;
    auto t = daemon_->addTorrentBytes(built.metainfo, add);
    ASSERT_GT(t.id, 0);
    ASSERT_TRUE(daemon_->waitForTorrent(t.id, [](const qvtest::TorrentState& s) { return s.percentDone >= 1.0; }));
    // Without its data, a check and a start leave the torrent with an error text.
    boost::json::object ids{{"ids", boost::json::array{t.id}}};
    ASSERT_TRUE(daemon_->call("torrent-stop", ids).ok());
    fs::remove_all(folder / kLongName);
    ASSERT_TRUE(daemon_->call("torrent-verify", ids).ok());
    ASSERT_TRUE(daemon_->waitUntilChecked());
    ASSERT_TRUE(daemon_->call("torrent-start", ids).ok());
    auto s = daemon_->waitForTorrent(t.id, [](const qvtest::TorrentState& x) { return !x.errorString.empty(); });
    ASSERT_TRUE(s) << "the daemon gave the torrent no error";
  }

  // Plays a scenario file of tests/e2e/scenarios on the device; the files it writes land in dir_.
  qvtest::ProcessResult play(const std::string& device, const std::string& scenario) {
    fs::path config = dir_ / ("config-" + device + "-" + scenario);
    seedConfig(config, *daemon_);
    return qvtest::runProcess({QUORBEL_BIN, "--device", device, "--config-dir", config.string(), "--headless",
                               "--script", (fs::path(QV_SCENARIO_DIR) / scenario).string()},
                              120, dir_.path());
  }
  void keepShots(const std::string& prefix) {
    const char* keep = std::getenv("QV_SHOT_DIR");
    if (!keep) return;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (e.path().extension() == ".png" && e.path().filename().string().rfind(prefix, 0) == 0)
        fs::copy_file(e.path(), fs::path(keep) / ("e2e-layout-" + e.path().filename().string()),
                      fs::copy_options::overwrite_existing);
  }

  static qvtest::DaemonFixture* daemon_;
  qvtest::TempDir dir_{"qv-e2e-layout"};
};
qvtest::DaemonFixture* LayoutEndToEnd::daemon_ = nullptr;

// What a screen places off the screen or under a bar on purpose, by state.
bool exemptOnPurpose(const std::string& state, const Tree& t, int i) {
  // On the phone the filter bar is uncovered by sliding the whole list 200 points aside: the
  // list's rows then reach past the screen's right edge and under the command bar until it slides
  // back. (On the tablet the list moved aside still ends left of the command bar.)
  if (state == "phone-filter" && t.insideId(i, "torrentList")) return true;
  return false;
}

}  // namespace

TEST_F(LayoutEndToEnd, EveryLabelAndControlCanBeBroughtIntoViewClearOfTheBannerAndTheCommandBar) {
  struct Device {
    std::string name, scenario;
    std::vector<std::string> states;
  };
  const Device devices[] = {
      {"pad", "layout-pad.txt", {"list", "alert", "filter", "list-end", "detail", "files-end", "settings"}},
      {"phone", "layout-phone.txt", {"list", "alert", "filter", "list-end", "settings"}},
  };
  for (const auto& d : devices) {
    SCOPED_TRACE(d.name);
    auto r = play(d.name, d.scenario);
    keepShots(d.name + "-");
    ASSERT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
    std::vector<std::string> problems;
    for (const auto& s : d.states) {
      std::string state = d.name + "-" + s;
      auto tree = readTree(dir_ / (state + ".json"));
      ASSERT_TRUE(tree) << state;
      auto p = layoutProblems(*tree, state, [&](const Tree& t, int i) { return exemptOnPurpose(state, t, i); });
      problems.insert(problems.end(), p.begin(), p.end());
    }
    std::string all;
    for (const auto& p : problems) all += p + "\n";
    EXPECT_TRUE(problems.empty()) << all;
  }
}

TEST_F(LayoutEndToEnd, TheLastRowScrollsClearOfTheBannerAndATapSelectsIt) {
  for (const std::string device : {"pad", "phone"}) {
    SCOPED_TRACE(device);
    auto r = play(device, "last-row.txt");
    EXPECT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
    EXPECT_NE(r.output.find("didSelectRowAtIndexPath:29\n"), std::string::npos);
    if (const char* keep = std::getenv("QV_SHOT_DIR"))
      fs::copy_file(dir_ / "last-row.png", fs::path(keep) / ("e2e-last-row-" + device + ".png"),
                    fs::copy_options::overwrite_existing);
  }
}
