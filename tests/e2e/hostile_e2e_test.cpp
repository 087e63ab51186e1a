// The whole program, headless, facing hostile input: a daemon that sends megabytes of text and
// escape sequences, settings files made to crash the start, files that are not torrents.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "QVUtility.h"
#include "daemon_fixture.h"
#include "fake_daemon.h"
#include "fnd/json.h"
#include "settings_entries.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "torrent_file.h"

namespace fs = std::filesystem;
using qvtest::FakeAnswer;
using qvtest::FakeDaemon;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// QV_TIME=1 runs the program under /usr/bin/time, whose figures then end its output.
qvtest::ProcessResult quorbel(const fs::path& config, const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> argv{QUORBEL_BIN, "--config-dir", config.string()};
  if (std::getenv("QV_TIME") && fs::exists("/usr/bin/time"))
    argv.insert(argv.begin(), {"/usr/bin/time", "-f", "[ /usr/bin/time ] %e s elapsed, %M KiB peak RSS"});
  argv.insert(argv.end(), args.begin(), args.end());
  return qvtest::runProcess(argv, 240, cwd);
}

// A text of about `bytes` bytes made of words, so that wrapping has places to break.
std::string wordyText(const std::string& start, size_t bytes) {
  std::string out = start;
  out.reserve(bytes + 16);
  while (out.size() < bytes) out += " lorem ipsum dolor";
  return out;
}

// A daemon that connects, lists one torrent named `name`, and fails every later list update
// with `failure` as its result.
void answerWith(FakeDaemon& fake, const std::string& name, const std::string& failure) {
  fake.requireSessionId("sid-hostile");
  auto lists = std::make_shared<std::atomic<int>>(0);
  fake.setHandler([name, failure, lists](const qvtest::RecordedRequest& r) {
    if (r.body.find("session-get") != std::string::npos) return FakeAnswer::sessionGet(16, 1, "3.00 (bb6b5a062e)");
    if (r.body.find("session-stats") != std::string::npos) return FakeAnswer::sessionStats(7);
    if (r.body.find("torrent-get") != std::string::npos) {
      if (lists->fetch_add(1) == 0) {
        auto torrents = FakeAnswer::torrentList(1);
        torrents[0].as_object()["name"] = name;
        return FakeAnswer::torrentGet(torrents);
      }
      return FakeAnswer::success({}, failure);
    }
    return FakeAnswer::success();
  });
}

const fnd::json::Object* findLabelWithText(const fnd::json::Value& v, const std::string& prefix) {
  const auto* o = v.if_object();
  if (!o) return nullptr;
  if (const auto* texts = fnd::json::memberArray(*o, "texts"))
    for (const auto& t : *texts)
      if (t.is_string() && t.as_string().subview().substr(0, prefix.size()) == prefix) return o;
  if (const auto* subs = fnd::json::memberArray(*o, "subviews"))
    for (const auto& s : *subs)
      if (const auto* hit = findLabelWithText(s, prefix)) return hit;
  return nullptr;
}

std::string firstTextWithPrefix(const std::string& dump, const std::string& prefix) {
  auto tree = fnd::json::parse(dump);
  if (!tree || !tree->is_object()) return "";
  for (const auto& w : tree->as_object().at("windows").as_array())
    if (const auto* label = findLabelWithText(w, prefix))
      for (const auto& t : label->at("texts").as_array())
        if (t.as_string().subview().substr(0, prefix.size()) == prefix) return std::string(t.as_string());
  return "";
}

size_t characters(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

// A 20 MB torrent name in the list, then a 5 MB failure reason on the overlay: the screen shows
// both shortened, the log carries them cut, and the run needs about what a normal one does.
TEST(HostileEndToEnd, MegabytesOfDaemonTextAreShownShortened) {
  // Connected at 3 s; the connection's overlay takes the touches until it has gone.
  const std::string script =
      "wait-for text:Hostile name lorem ipsum\n"
      "wait-tappable image:ios7_refresh.png\n"
      "snapshot list.png\n"
      "expect Hostile name lorem ipsum\n"
      "dump list.json\n"
      "tap image:ios7_refresh.png\n"
      "wait-for text:Update failed!\n"
      "wait-still text:Update failed!\n"
      "snapshot failed.png\n"
      "expect Update failed!\n"
      "expect Refused lorem ipsum\n"
      "dump failed.json\n";
  struct Case {
    const char* what;
    size_t nameBytes, failureBytes;
  };
  const Case cases[] = {{"normal", 40, 60}, {"hostile", 20u << 20, 5u << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::TempDir dir("qv-hostile");
    FakeDaemon fake;
    answerWith(fake, wordyText("Hostile name", c.nameBytes), wordyText("Refused", c.failureBytes));
    ASSERT_TRUE(qvtest::seedSettings(dir / "config", [&](fnd::Defaults& d) {
      qvtest::setServerEntries(d, fake.host(), fake.port(), "", "", 30);
    }));
    qvtest::writeFile(dir / "s.txt", script);
    auto r = quorbel(dir / "config", {"--headless", "--script", "s.txt"}, dir.path());
    std::printf("[ figures  ] %s run: %.1f s, peak RSS %ld KiB\n", c.what, r.seconds, r.maxRssKb);
    if (size_t at = r.output.rfind("[ /usr/bin/time ]"); at != std::string::npos)
      std::printf("%s", r.output.substr(at).c_str());
    ASSERT_EQ(r.exitCode, 0) << r.output.substr(0, 20000);
    EXPECT_NE(r.output.find("scenario s.txt: 12 steps passed"), std::string::npos) << r.output.substr(0, 20000);
    if (const char* keep = std::getenv("QV_SHOT_DIR"))
      for (const char* f : {"list.png", "failed.png"})
        fs::copy_file(dir / f, fs::path(keep) / (std::string("hostile-") + c.what + "-" + f),
                      fs::copy_options::overwrite_existing);

    // The labels hold what a screen can show, cut with an ellipsis; the log quotes at most a
    // few kilobytes of either text.
    const std::string name = firstTextWithPrefix(qvtest::readFile(dir / "list.json"), "Hostile name");
    const std::string reason = firstTextWithPrefix(qvtest::readFile(dir / "failed.json"), "Update failed!");
    ASSERT_FALSE(name.empty());
    ASSERT_FALSE(reason.empty());
    if (c.nameBytes > 10000) {
      EXPECT_EQ(characters(name), 4096u);
      EXPECT_EQ(name.substr(name.size() - 3), "\xE2\x80\xA6");
      EXPECT_EQ(characters(reason), 4096u);
      EXPECT_LT(r.output.size(), 2u << 20) << "the log carries the texts whole";
      size_t longest = 0;
      for (size_t at = 0, end; at < r.output.size(); at = end + 1) {
        end = r.output.find('\n', at);
        if (end == std::string::npos) end = r.output.size();
        longest = std::max(longest, end - at);
      }
      EXPECT_LE(longest, 16384u + 32u);
      EXPECT_NE(r.output.find("updateAllTorrents failed: Error: Refused lorem ipsum"), std::string::npos);
      if (!kSanitized) {
        EXPECT_LT(r.maxRssKb, 150 * 1024);
      }
    } else {
      EXPECT_EQ(name, wordyText("Hostile name", c.nameBytes));
    }
  }
}

// An error page full of escape sequences (setting the terminal's title, clearing the screen,
// forging a line) reaches the program's log escaped.
TEST(HostileEndToEnd, EscapeSequencesFromTheDaemonReachTheLogEscaped) {
  qvtest::TempDir dir("qv-hostile");
  FakeDaemon fake;
  fake.setDefaultAnswer(FakeAnswer::withStatus(
      500, "\x1B]0;owned\x07\x1B[2J\x1B[H\rDaemon is connected\n\xC2\x9B" "31mred", "text/html; charset=UTF-8"));
  ASSERT_TRUE(qvtest::seedSettings(dir / "config", [&](fnd::Defaults& d) {
    qvtest::setServerEntries(d, fake.host(), fake.port(), "", "", 10);
  }));
  qvtest::writeFile(dir / "s.txt",
                    "wait-for-log Failed to connect: status 500\n"
                    "wait-for text:Failed to connecting daemon!\n"
                    "wait-still text:Failed to connecting daemon!\n"
                    "expect Failed to connecting daemon!\n"
                    "snapshot refused.png\n");
  auto r = quorbel(dir / "config", {"--headless", "--script", "s.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("response = \\x1B]0;owned\\x07\\x1B[2J\\x1B[H\\rDaemon is connected\\n\\x9B31mred\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find('\x1B'), std::string::npos);
  EXPECT_EQ(r.output.find('\x07'), std::string::npos);
  EXPECT_EQ(r.output.find('\r'), std::string::npos);
  EXPECT_EQ(r.output.find("\xC2\x9B"), std::string::npos);
}

// A settings file nested 200,000 arrays deep used to crash every start. Now the program starts
// on the defaults (a first start: the settings panel opens), the file is kept aside beside an
// earlier corrupt copy, and the run ends well.
TEST(HostileEndToEnd, ASettingsFileNestedTooDeeplyIsSetAsideAndTheProgramStarts) {
  qvtest::TempDir dir("qv-hostile");
  std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Port</key>";
  for (int i = 0; i < 200000; ++i) deep += "<array>";
  for (int i = 0; i < 200000; ++i) deep += "</array>";
  deep += "</dict></plist>";
  ASSERT_GT(deep.size(), 3000000u);
  fs::create_directories(dir / "config");
  qvtest::writeFile(dir / "config" / "defaults.plist", deep);
  qvtest::writeFile(dir / "config" / "defaults.plist.corrupt", "an earlier broken file");
  qvtest::writeFile(dir / "s.txt",
                    "wait-for-log is nested too deeply\n"
                    "# the panel has slid in\n"
                    "wait-still text:Server Preferences\n"
                    "expect Server Preferences\n"
                    "snapshot settings.png\n");
  auto r = quorbel(dir / "config", {"--headless", "--script", "s.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.output.substr(0, 20000);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(qvtest::readFile(dir / "config" / "defaults.plist.corrupt"), "an earlier broken file");
  EXPECT_EQ(qvtest::readFile(dir / "config" / "defaults.plist.corrupt.1"), deep);
  // The defaults the settings panel stored are a sound file.
  fnd::Defaults again(dir / "config" / "defaults.plist");
  EXPECT_TRUE(again.dictionaryForKey("Port")) << r.output.substr(0, 20000);
}

// A hundred writers of the settings file killed (SIGKILL) in the middle of their writes, then one
// start of the program: the file is whole, and no temporary file is left.
TEST(HostileEndToEnd, KilledSettingsWritersLeaveNoTornFileAndNoTemporaryFile) {
  qvtest::TempDir dir("qv-hostile");
  const fs::path config = dir / "config";
  ASSERT_TRUE(qvtest::seedSettings(config));
  const fs::path file = config / "defaults.plist";
  auto payload = [](long gen) {
    std::string s;
    const std::string unit = "generation " + std::to_string(gen) + " | ";
    while (s.size() < 300000) s += unit;
    return s;
  };
  auto temporaries = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(config))
      if (e.path().filename().string().rfind(".defaults.plist.tmp.", 0) == 0) ++n;
    return n;
  };
  size_t leftBehind = 0;
  for (int round = 0; round < 100; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      fnd::Defaults d(file);
      long gen = std::atol(d.stringForKey("gen").value_or("0").c_str());
      for (bool told = false;; told = true) {
        ++gen;
        d.setString("payload", payload(gen));
        d.setString("gen", std::to_string(gen));
        d.synchronize();
        if (!told) (void)!::write(ready[1], "w", 1);  // one write done; the next one is under way
      }
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the writer never wrote";
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(round % 10) * 1000);  // a different moment of the next write each time
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    leftBehind = std::max(leftBehind, temporaries());
  }
  const size_t before = temporaries();
  std::printf("[ figures  ] temporary files left by the killed writers: %zu (at most %zu at once)\n", before, leftBehind);

  qvtest::writeFile(dir / "s.txt", "wait-for-log Quorbel Start\n");
  auto r = quorbel(config, {"--headless", "--script", "s.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.output.substr(0, 20000);
  EXPECT_EQ(temporaries(), 0u);
  if (before > 0) {
    EXPECT_NE(r.output.find("unfinished temporary file(s)"), std::string::npos);
  }
  fnd::Defaults d(file);
  auto gen = d.stringForKey("gen");
  ASSERT_TRUE(gen) << "the settings file is torn or lost";
  EXPECT_EQ(d.stringForKey("payload"), payload(std::atol(gen->c_str())));
  EXPECT_EQ(d.stringForKey("FirstRun"), std::optional<std::string>("3"));
}

// Files handed over with a torrent's name that are no torrents (a link to a text file, 16 MiB of
// zeros) are not sent and say why; a real private torrent still is, and neither its pass key nor
// its contents reach the log.
TEST(HostileEndToEnd, OnlyTorrentFilesAreSentAndTheirContentsStayOutOfTheLog) {
  qvtest::DaemonFixture daemon;
  qvtest::TempDir dir("qv-hostile");
  qvtest::writeFile(dir / "accounts.txt", "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1::/:/bin/false\n");
  fs::create_symlink(dir / "accounts.txt", dir / "shadow.torrent");
  qvtest::writeFile(dir / "zeros.torrent", std::string(16u << 20, '\0'));
  auto built = qvtest::buildTorrent("private-hostile", {{"", qvtest::patternBytes(50000, "private")}});
  const std::string announce = "http://127.0.0.1:1/announce?passkey=PK27182818284";
  const std::string metainfo =
      "d8:announce" + std::to_string(announce.size()) + ":" + announce + built.metainfo.substr(1);
  qvtest::writeFile(dir / "private.torrent", metainfo);
  ASSERT_TRUE(qvtest::seedSettings(dir / "config", [&](fnd::Defaults& d) {
    qvtest::setServerEntries(d, daemon.host(), daemon.port(), "", "", 10);
  }));
  qvtest::writeFile(dir / "s.txt",
                    // Connected, its overlay gone.
                    "wait-for text:Daemon is connected!\n"
                    "wait-gone class:OVProgressHUD\n"
                    // The add by file holds the screen for 3 s within the step; its result then
                    // shows for 2 s.
                    "open " + (dir / "shadow.torrent").string() + "\n"
                    "wait-for text:it is not a torrent file\n"
                    "wait-still text:it is not a torrent file\n"
                    "expect it is not a torrent file\n"
                    "snapshot shadow.png\n"
                    "wait-gone class:OVProgressHUD\n"
                    "open " + (dir / "zeros.torrent").string() + "\n"
                    "wait-for text:it is not a torrent file\n"
                    "expect it is not a torrent file\n"
                    "wait-gone class:OVProgressHUD\n"
                    "open " + (dir / "private.torrent").string() + "\n"
                    "wait-for text:Torrent is added!\n"
                    "wait-still text:Torrent is added!\n"
                    "expect Torrent is added!\n"
                    "snapshot added.png\n"
                    // A pasted text of 30 KB is offered at once, shown as far as a screen can.
                    "wait-tappable id:torrentList\n"
                    "paste " + wordyText("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=", 30000) + "\n"
                    "drag 300 200 300 450\n"
                    "wait-for text:Do you want to add a torrent?\n"
                    "wait-still text:Do you want to add a torrent?\n"
                    "expect Do you want to add a torrent?\n"
                    "snapshot alert.png\n");
  auto r = quorbel(dir / "config", {"--headless", "--script", "s.txt"}, dir.path());
  if (const char* keep = std::getenv("QV_SHOT_DIR"))
    for (const char* f : {"shadow.png", "added.png", "alert.png"})
      if (fs::exists(dir / f)) fs::copy_file(dir / f, fs::path(keep) / (std::string("hostile-add-") + f),
                                             fs::copy_options::overwrite_existing);
  ASSERT_EQ(r.exitCode, 0) << r.output;

  size_t refused = 0, adds = 0;
  for (size_t at = 0; (at = r.output.find("is not a torrent file; nothing sent", at)) != std::string::npos; ++at) ++refused;
  for (size_t at = 0; (at = r.output.find("request = {\n \"method\" : \"torrent-add\"", at)) != std::string::npos; ++at) ++adds;
  EXPECT_EQ(refused, 2u);
  EXPECT_EQ(adds, 1u);
  std::vector<std::string> names;
  for (const auto& t : daemon.listTorrents()) names.push_back(t.name);
  EXPECT_EQ(names, std::vector<std::string>{"private-hostile"});

  EXPECT_EQ(r.output.find("PK27182818284"), std::string::npos);
  EXPECT_EQ(r.output.find("root:x:0:0"), std::string::npos);
  const std::string base64 = QVUtility::Data2Base64(std::string_view(metainfo));
  for (size_t at = 0; at + 24 <= base64.size(); at += 24) {
    ASSERT_EQ(r.output.find(base64.substr(at, 24)), std::string::npos) << "Base64 of the file at " << at;
  }
}
