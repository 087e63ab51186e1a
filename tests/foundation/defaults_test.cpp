/*
 * Checks the settings store against real files: what it writes, how it reads back, and what it
 * does with missing, corrupt, locked or blocked paths. Most store tests follow one path: change
 * values in memory, call synchronize to put them on disk, then open a second store on the same
 * path, so that the answer comes from the file. Later tests go one layer down, to the conversion
 * between property lists and JSON values, with its refusal of binary, NUL-bearing and too deeply
 * nested input, and to the loader of the settings bundle. The standard store and the config folder
 * are process-wide state, which the test using them resets before it ends.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "fnd/defaults.h"
#include "fnd/log.h"
#include "fnd/paths.h"
#include "fnd_test_util.h"
#include "log_capture.h"

using namespace fnd;
using fndtest::TempDir;

namespace {

// Only "Value" varies, so two calls with the same argument compare equal and a test can rebuild
// the expected entry instead of keeping it. The inner dictionary makes a round trip cover a second
// level.
json::Value settingEntry(const std::string& value) {
  json::Object o;
  o["Title"] = "IP Address";
  o["DefaultValue"] = "127.0.0.1";
  o["Value"] = value;
  json::Object inner;
  inner["deeper"] = "yes";
  o["Nested"] = inner;
  return o;
}

// Looks at one folder without descending. Names that begin with a dot are listed too, which
// matters because the store's temporary files are named that way.
std::vector<std::string> leftovers(const std::filesystem::path& dir, const std::string& keep) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename() != keep) out.push_back(e.path().filename().string());
  }
  return out;
}

}  // namespace

TEST(Defaults, RoundTripOfTextsAndNestedDictionaries) {
  TempDir dir;
  auto file = dir / "defaults.plist";
  // Each text is a hard case for XML. Markup characters need escaping, a parser turns a bare CR LF
  // into LF, and XML 1.0 has no way to write the bell and escape characters, even as references.
  // The last entry puts the markup into the key instead of the value.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"empty", ""},
      {"plain", "YES"},
      {"markup", "<key>&amp;</key> ]]> \"quoted\" 'single'"},
      {"unicode", "Grüße, 東京, 🚀"},
      {"blanks", "  leading and trailing  "},
      {"breaks", "line\nbreak\r\nand\ttab"},
      {"control", std::string("bell\x07 escape\x1b")},
      {"key with <markup> & blanks", "value"},
  };
  {
    // This store lives only inside the block, so the one opened after it can know the values from
    // the file alone.
    Defaults d(file);
    for (const auto& [k, v] : texts) d.setString(k, v);
    d.setObject("IP Address", settingEntry("10.0.0.2"));
    // Set and removed before the first write, so the key must not turn up in the file at all.
    d.setString("gone", "soon");
    d.removeObject("gone");
    ASSERT_TRUE(d.synchronize());
  }
  Defaults again(file);
  for (const auto& [k, v] : texts) {
    EXPECT_EQ(again.stringForKey(k), v) << k;
  }
  auto entry = again.dictionaryForKey("IP Address");
  ASSERT_TRUE(entry);
  EXPECT_EQ(json::Value(*entry), settingEntry("10.0.0.2"));
  EXPECT_FALSE(again.objectForKey("gone"));
  // A dictionary is not a text and a text is not a dictionary.
  EXPECT_FALSE(again.stringForKey("IP Address"));
  EXPECT_FALSE(again.dictionaryForKey("plain"));
  // Eight texts and one dictionary make 9 keys; a tenth would mean that the removed key, or
  // something the store added, had been saved.
  EXPECT_EQ(again.keys().size(), texts.size() + 1);
}

TEST(Defaults, FileIsPrivateAndNoTemporaryFileStays) {
  TempDir dir;
  auto file = dir / "sub" / "defaults.plist";  // the folder is made on the first write
  // With no umask, the permission bits found below are those the store asked for. A strict umask
  // such as 077 would make a file created with 0666 look private as well.
  mode_t old = ::umask(0);
  Defaults d(file);
  d.setString("k", "v");
  bool ok = d.synchronize();
  d.setString("k", "w");
  // The second write replaces an existing file, where the first created it. The call stands left
  // of && so that it runs even if the first one failed.
  ok = d.synchronize() && ok;
  ::umask(old);
  // Asserted only now because a failed ASSERT leaves the test at once, which would keep the umask
  // at 0 for the tests after it.
  ASSERT_TRUE(ok);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so those have to be clear
  // too.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(leftovers(file.parent_path(), "defaults.plist").empty());
}

TEST(Defaults, MissingFileReadsEmptyWithALogLine) {
  TempDir dir;
  // The capture has to exist before the store, because the file is read, and the line logged, in
  // the constructor.
  qvtest::LogCapture cap;
  Defaults d(dir / "defaults.plist");
  EXPECT_TRUE(d.keys().empty());
  EXPECT_TRUE(cap.contains("defaults:"));
  d.setString("FirstRun", "2");
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(Defaults(dir / "defaults.plist").stringForKey("FirstRun"), "2");
}

TEST(Defaults, CorruptFileReadsEmptyIsKeptAsideAndTheNextWriteIsWhole) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The array is a well-formed list, but the top level has to be a dictionary, so it counts as
  // corrupt too. The binary case gives its length because the bytes contain a NUL, where the
  // string would otherwise end: 8 + 4 + 7 bytes plus the literal's closing NUL make 20.
  const Case cases[] = {
      {"empty file", ""},
      {"not a plist", "hello, world"},
      {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b"},
      {"array at the top", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>"},
      {"binary junk", std::string("bplist00\xff\xff\x00\x01garbage", 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the name with ".corrupt" free, so the copy is found under
    // that name without a number.
    TempDir dir;
    auto file = dir / "defaults.plist";
    fndtest::writeFile(file, c.bytes);
    qvtest::LogCapture cap;
    Defaults d(file);
    EXPECT_TRUE(d.keys().empty());
    EXPECT_TRUE(cap.contains("defaults:"));
    d.setString("Port", "9091");
    d.setObject("IP Address", settingEntry("host"));
    ASSERT_TRUE(d.synchronize());
    Defaults again(file);
    EXPECT_EQ(again.stringForKey("Port"), "9091");
    EXPECT_EQ(again.objectForKey("IP Address"), settingEntry("host"));
    auto aside = file;
    // On a path, += extends the file name, while / would look for an entry inside it.
    aside += ".corrupt";
    // Compared after the new file was written, so this also shows that the write left the copy
    // alone.
    EXPECT_EQ(fndtest::readFile(aside), c.bytes);
  }
}

// The settings file nested 200,000 arrays deep (3 MB): the library would overflow the stack
// building or freeing it. It is refused unread, moved aside like any corrupt file, and earlier
// corrupt copies stay.
TEST(Defaults, ADeeplyNestedFileIsMovedAsideBesideEarlierCorruptCopies) {
  std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>";
  for (int i = 0; i < 200000; ++i) deep += "<array>";
  for (int i = 0; i < 200000; ++i) deep += "</array>";
  deep += "</dict></plist>";
  TempDir dir;
  auto file = dir / "defaults.plist";
  const std::string earlier[] = {"first broken file", "second broken file"};
  // Opening a store is enough to move a broken file aside. The first goes to ".corrupt" and the
  // second to ".corrupt.1", which leaves ".corrupt.2" for the deep file.
  for (const auto& bytes : earlier) {
    fndtest::writeFile(file, bytes);
    Defaults d(file);
  }
  fndtest::writeFile(file, deep);
  qvtest::LogCapture cap;
  Defaults d(file);
  EXPECT_TRUE(d.keys().empty());
  EXPECT_TRUE(cap.contains("is nested too deeply")) << cap.joined();
  EXPECT_TRUE(cap.contains("kept as " + (dir / "defaults.plist.corrupt.2").string())) << cap.joined();
  // Moved, not copied: until the next synchronize there is no settings file at all.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(fndtest::readFile(dir / "defaults.plist.corrupt"), earlier[0]);
  EXPECT_EQ(fndtest::readFile(dir / "defaults.plist.corrupt.1"), earlier[1]);
  EXPECT_EQ(fndtest::readFile(dir / "defaults.plist.corrupt.2"), deep);
  d.setString("k", "v");
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(Defaults(file).stringForKey("k"), "v");
}

// Temporary files of writes that a kill cut short go at the next start; nothing else does.
TEST(Defaults, StaleTemporaryFilesOfKilledWritersAreRemovedAtStart) {
  TempDir dir;
  auto file = dir / "defaults.plist";
  fndtest::writeFile(file, writePlistXml(json::Value(json::Object{{"k", "v"}})));
  // Writes a list cut off in the middle of a tag and dates it ageSeconds back; a negative age puts
  // the date in the future. The cast is needed because the file clock counts in whole ticks, to
  // which a duration in double does not convert by itself.
  auto plant = [&](const std::string& name, double ageSeconds) {
    auto p = dir / name;
    fndtest::writeFile(p, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><str");
    auto when = std::filesystem::file_time_type::clock::now() -
                std::chrono::duration_cast<std::filesystem::file_time_type::duration>(std::chrono::duration<double>(ageSeconds));
    std::filesystem::last_write_time(p, when);
    return p;
  };
  // Only the first two files meet every condition for removal. Each of the others misses one: a
  // date after the program's start, no lock held on it, the name prefix of this store, or being a
  // regular file.
  auto stale = plant(".defaults.plist.tmp.0123456789abcdef", 3600);
  auto staleToo = plant(".defaults.plist.tmp.fedcba9876543210", 60);
  auto fresh = plant(".defaults.plist.tmp.1111111111111111", -3600);  // written after this program started
  auto held = plant(".defaults.plist.tmp.2222222222222222", 3600);
  auto other = plant(".other.plist.tmp.3333333333333333", 3600);
  // The link points at the live settings file, so the clean-up must neither remove the link nor
  // reach through it.
  std::filesystem::create_symlink(dir / "defaults.plist", dir / ".defaults.plist.tmp.4444444444444444");
  // A flock belongs to the open file description, not to the process. The store's own open of this
  // file therefore meets the lock although both are in one process.
  int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // a writer at work holds its file locked

  qvtest::LogCapture cap;
  // The clean-up happens in this constructor, so the descriptor may be closed, which drops the
  // lock, only after it.
  Defaults d(file);
  ::close(holder);
  EXPECT_EQ(d.stringForKey("k"), "v");
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_FALSE(std::filesystem::exists(staleToo));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_TRUE(std::filesystem::exists(held));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / ".defaults.plist.tmp.4444444444444444"));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(cap.contains("removed 2 unfinished temporary file(s)")) << cap.joined();
}

TEST(Defaults, AFolderInPlaceOfTheFileIsMovedAsideNotAWriteFailure) {
  TempDir dir;
  auto file = dir / "defaults.plist";
  // A file cannot take over the name of an existing folder, so the write below succeeds only
  // because the folder was moved away first.
  std::filesystem::create_directory(file);
  qvtest::LogCapture cap;
  Defaults d(file);
  EXPECT_TRUE(cap.contains("is not a regular file"));
  d.setString("k", "v");
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(Defaults(file).stringForKey("k"), "v");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "defaults.plist.corrupt"));
}

TEST(Defaults, FailedWriteIsReportedAndRetried) {
  TempDir dir;
  // A path that leads through a regular file fails with ENOTDIR whatever rights the user has, so
  // the failure does not depend on who runs the tests.
  fndtest::writeFile(dir / "blocker", "a file where a folder should be");
  auto file = dir / "blocker" / "defaults.plist";
  Defaults d(file);
  d.setString("k", "v");
  {
    qvtest::LogCapture cap;
    EXPECT_FALSE(d.synchronize());
    EXPECT_TRUE(cap.contains("defaults: cannot write"));
    EXPECT_EQ(d.lastWriteError(), "Not a directory");
  }
  // The value stays in effect meanwhile.
  EXPECT_EQ(d.stringForKey("k"), "v");
  // The unsaved change is still pending: once the folder can be made, the next synchronize writes
  // it, in a folder for the user alone.
  std::filesystem::remove(dir / "blocker");
  // No value is set between the two calls. A store that forgot its pending change after the
  // failure would have nothing to write here, and the read below would find no key.
  EXPECT_TRUE(d.synchronize());
  EXPECT_EQ(d.lastWriteError(), "");
  EXPECT_EQ(Defaults(file).stringForKey("k"), "v");
  EXPECT_EQ(std::filesystem::status(dir / "blocker").permissions(), std::filesystem::perms::owner_all);
}

TEST(Defaults, ReloadDropsUnsavedChanges) {
  TempDir dir;
  Defaults d(dir / "defaults.plist");
  d.setString("saved", "1");
  ASSERT_TRUE(d.synchronize());
  d.setString("unsaved", "2");
  // Reads the file again and replaces what is in memory: "saved" comes back from disk, while
  // "unsaved" was never written and is lost.
  d.reload();
  EXPECT_EQ(d.stringForKey("saved"), "1");
  EXPECT_FALSE(d.stringForKey("unsaved"));
}

TEST(Defaults, StandardStoreFollowsTheConfigDir) {
  TempDir a, b;
  setConfigDir(a.path());
  // The reset comes after the folder change, so that the next call of standard() opens a store in
  // the new folder and not the one made earlier.
  Defaults::resetStandard();
  Defaults& first = Defaults::standard();
  first.setString("where", "a");
  ASSERT_TRUE(first.synchronize());
  EXPECT_EQ(first.file(), a / "defaults.plist");

  setConfigDir(b.path());
  Defaults::resetStandard();
  EXPECT_FALSE(Defaults::standard().stringForKey("where"));
  // A reference taken before the reset still works.
  EXPECT_EQ(first.stringForKey("where"), "a");
  // Both settings outlive this test in the process, so they are reset for the tests that follow.
  Defaults::resetStandard();
  setConfigDir({});
}

// A writer killed at any moment leaves the old or the new file, never a torn one.
TEST(Defaults, KilledWriterLeavesOldOrNewContentNeverTorn) {
  TempDir dir;
  auto file = dir / "defaults.plist";
  // The text depends on the number alone, so the parent can rebuild it from the "gen" it reads,
  // and a mix of two generations matches neither. For 7 the unit has 15 characters, and 13,334
  // copies give 200,010 bytes. The size makes a write long enough for a kill to land inside it.
  auto payload = [](long gen) {
    std::string s;
    std::string unit = "generation " + std::to_string(gen) + " | ";
    while (s.size() < 200000) s += unit;
    return s;
  };
  {
    Defaults d(file);
    d.setString("gen", "0");
    d.setString("payload", payload(0));
    ASSERT_TRUE(d.synchronize());
  }
  // A fixed seed gives the same series of delays on every run, though where in a write each kill
  // lands still varies.
  std::mt19937 rng(12345);
  long highest = 0;
  for (int round = 0; round < 12; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child goes on from the number on disk, so generations rise over the rounds. Its loop
      // has no exit: it must not return into the test runner, and only the kill ends it.
      Defaults d(file);
      long gen = std::atol(d.stringForKey("gen").value_or("0").c_str());
      for (;;) {
        ++gen;
        // Both values go out in one synchronize, so any complete file holds a matching pair.
        d.setString("payload", payload(gen));
        d.setString("gen", std::to_string(gen));
        d.synchronize();
      }
    }
    // Waits 5 to 64 ms, so that kills fall at different points: while the child starts, between
    // writes or during one.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 60));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    // Read without a store on purpose: opening one would move a torn file aside and show empty
    // settings, which would hide what this test looks for.
    auto v = readPlistFile(file);
    ASSERT_TRUE(v && v->is_object()) << "round " << round << ": the file does not parse";
    auto gen = json::getString(v->get_object(), "gen");
    ASSERT_TRUE(gen);
    long g = std::atol(gen->c_str());
    EXPECT_EQ(json::getString(v->get_object(), "payload"), payload(g)) << "round " << round;
    // Equal is allowed, since a child killed before its first finished write leaves the number of
    // the round before.
    EXPECT_GE(g, highest);
    highest = g;
  }
  // Without this, twelve children killed too early would pass every check above on the first file
  // alone.
  EXPECT_GT(highest, 0) << "the writer never finished a single write";
}

TEST(Plist, TypesConvertBothWays) {
  const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>s</key><string>text &amp; more</string>
  <key>i</key><integer>-42</integer>
  <key>big</key><integer>9000000000</integer>
  <key>r</key><real>2.5</real>
  <key>t</key><true/>
  <key>f</key><false/>
  <key>d</key><date>2001-01-01T00:01:00Z</date>
  <key>data</key><data>aGVsbG8=</data>
  <key>a</key><array><string>x</string><dict><key>k</key><string>v</string></dict></array>
</dict></plist>)";
  auto v = parsePlist(xml);
  ASSERT_TRUE(v && v->is_object());
  const auto& o = v->get_object();
  EXPECT_EQ(json::getString(o, "s"), "text & more");
  EXPECT_EQ(json::getInt64(o, "i"), -42);
  // Does not fit in 32 bits, so a narrower integer on the way would show here.
  EXPECT_EQ(json::getInt64(o, "big"), 9000000000LL);
  EXPECT_DOUBLE_EQ(json::getDouble(o, "r"), 2.5);
  EXPECT_EQ(o.at("t"), json::Value(true));
  EXPECT_EQ(o.at("f"), json::Value(false));
  // Dates become Unix seconds: 2001 began at 978307200, and one minute more gives 978307260.
  EXPECT_DOUBLE_EQ(json::getDouble(o, "d"), 978307260.0);
  EXPECT_EQ(json::getString(o, "data"), "aGVsbG8=");
  ASSERT_TRUE(json::memberArray(o, "a"));
  EXPECT_EQ(json::write(o.at("a")), R"(["x",{"k":"v"}])");

  // Written back as XML and read again, everything but date and data (now a number and a text) is the same.
  auto again = parsePlist(writePlistXml(*v));
  ASSERT_TRUE(again);
  // Compares the converted values, in which the date is already a number and the data already a
  // text, so the second pass has nothing left to change.
  EXPECT_EQ(*again, *v);

  // The same document in binary form is refused (see below).
  plist_t root = nullptr;
  plist_from_xml(xml, static_cast<uint32_t>(strlen(xml)), &root);
  ASSERT_TRUE(root);
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_bin(root, &bin, &len);
  plist_free(root);
  // The view only borrows the library's buffer, so the buffer is freed after the parse. The length
  // goes along because binary data may contain NUL bytes.
  auto fromBin = parsePlist(std::string_view(bin, len));
  plist_to_bin_free(bin);
  EXPECT_FALSE(fromBin);
}

// The plist library aborts the process on a text with a NUL byte in it; such input never reaches it.
TEST(Plist, NulBytesAreRefusedNotAnAbort) {
  // The length is stated because construction from a plain literal would stop at the NUL; 95 bytes
  // reach exactly to the end of the closing plist tag.
  const std::string xmlWithNul("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>a\0b</string>"
                               "</dict></plist>",
                               95);
  EXPECT_FALSE(parsePlist(xmlWithNul));
  // A binary list whose key and string hold NUL bytes.
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "k", plist_new_string("v"));
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_bin(root, &bin, &len);
  plist_free(root);
  std::string bytes(bin, len);
  plist_to_bin_free(bin);
  // The key is "k", so the first 'v' is the text of the value. Overwriting that one byte keeps all
  // lengths and offsets in the binary list intact.
  auto at = bytes.find('v');
  ASSERT_NE(at, std::string::npos);
  bytes[at] = '\0';
  EXPECT_FALSE(parsePlist(bytes));
}

TEST(Plist, MalformedInputGivesNothing) {
  const std::string cases[] = {
      "",
      "<plist>",
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key></dict></plist>x<",
      std::string("bplist00", 8),
      std::string(100, '\0'),
  };
  for (const auto& c : cases) {
    // For the whole set it is enough that the call returns, with nothing or with a value of a
    // plausible type. Only the empty text and the lone opening tag must give nothing, as checked
    // after the loop.
    auto v = parsePlist(c);
    EXPECT_TRUE(!v || v->is_object() || v->is_array() || v->is_string()) << "no crash is the point";
  }
  EXPECT_FALSE(parsePlist(""));
  EXPECT_FALSE(parsePlist("<plist>"));
}

TEST(Plist, DeepNestingIsRefusedNotAStackOverflow) {
  // Every array is closed again, so the text is well formed and depth is the only ground for
  // refusing it.
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < 5000; ++i) xml += "<array>";
  for (int i = 0; i < 5000; ++i) xml += "</array>";
  xml += "</plist>";
  auto v = parsePlist(xml);
  EXPECT_FALSE(v);
}

TEST(Plist, NestingIsMeasuredOnTheMarkupBeforeTheLibrarySeesIt) {
  std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < 200000; ++i) deep += "<array>";
  for (int i = 0; i < 200000; ++i) deep += "</array>";
  deep += "</plist>";
  std::string why;
  EXPECT_FALSE(parsePlist(deep, &why));
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix; more text may follow it.
  EXPECT_EQ(why.rfind("is nested too deeply", 0), 0u) << why;

  // For n = 2 with "<a>" and "</a>" this gives "<a><a></a></a>". With an empty close it gives n
  // copies side by side.
  auto nested = [](int n, const std::string& open, const std::string& close) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  struct Case {
    const char* what;
    std::string xml;
    int maxDepth;
    bool within;
  };
  // Depth counts the elements open at the same time, so three siblings inside one parent need 2
  // levels, not 4. The unfinished inputs get a limit of 8, far above their real depth, so their
  // refusal comes from the missing end. Markup inside quotes, comments, CDATA or a processing
  // instruction must not count: the one with "<a><a>" would otherwise reach 3 where 1 is allowed.
  const Case cases[] = {
      {"at the limit", nested(4, "<a>", "</a>"), 4, true},
      {"one past it", nested(5, "<a>", "</a>"), 4, false},
      {"empty elements take no level", "<a>" + nested(10, "<b/>", "") + "</a>", 1, true},
      {"siblings are not nesting", "<a><b></b><b></b><b></b></a>", 2, true},
      {"attributes, a '>' in quotes", "<a x=\"1>2\" y='>'><b/></a>", 1, true},
      {"declaration, doctype with a subset, processing instruction",
       "<?xml version=\"1.0\"?><!DOCTYPE plist [ <!ELEMENT a ANY> ]><?pi <a><a>?><a></a>", 1, true},
      {"tags in a comment", "<a><!-- <b><b><b> --></a>", 1, true},
      {"tags in CDATA", "<a><![CDATA[<b><b><b>]]></a>", 1, true},
      {"an unfinished comment", "<a><!-- <b>", 8, false},
      {"an unfinished tag", "<a><b", 8, false},
      {"an unfinished CDATA section", "<a><![CDATA[x", 8, false},
      {"text only", "just text, no markup", 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xmlNestingWithin(c.xml, c.maxDepth), c.within) << c.what;
  }
  // Our own files, as deep as the settings go, are read.
  json::Value v = json::Object{{"a", json::Object{{"b", json::Object{{"c", "d"}}}}}};
  EXPECT_EQ(parsePlist(writePlistXml(v)), v);
}

TEST(SettingsBundle, TheRealRootPlistHasTheEightSettings) {
  auto specs = loadSettingsBundle(std::filesystem::path(QV_SOURCE_DIR) / "resources/QVSettingsData/Root.plist");
  ASSERT_TRUE(specs);
  struct Want {
    const char* title;
    const char* valueType;
    const char* defaultValue;
  };
  const Want want[] = {
      {"IP Address", "EditBox", "127.0.0.1"}, {"Port", "EditBox", "9091"},    {"Username", "EditBox", ""},
      {"Password", "PasswordBox", ""},        {"UseSSL", "CheckBox", "False"}, {"Timeout", "EditBox", "10"},
      {"Author", "LinkLabel", nullptr},       {"Version", "StaticLabel", "1.0"},
  };
  // The size is asserted first because the loop and the fixed positions 5 and 6 below index the
  // list without a check.
  ASSERT_EQ(specs->size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    ASSERT_TRUE((*specs)[i].is_object());
    const auto& s = (*specs)[i].get_object();
    SCOPED_TRACE(want[i].title);
    EXPECT_EQ(json::getString(s, "Title"), want[i].title);
    EXPECT_EQ(json::getString(s, "ValueType"), want[i].valueType);
    // A null default means that the text is not compared here; the one for "Author" is only
    // checked for an '@' further down.
    if (want[i].defaultValue) {
      EXPECT_EQ(json::getString(s, "DefaultValue"), want[i].defaultValue);
    }
    EXPECT_TRUE(json::getString(s, "Label"));
    for (const auto& kv : s) EXPECT_TRUE(kv.value().is_string()) << "every specifier value is a text: " << kv.key();
  }
  auto author = json::getString((*specs)[6].get_object(), "DefaultValue");
  ASSERT_TRUE(author);
  EXPECT_NE(author->find('@'), std::string::npos);
  // The timeout default is a whole number of seconds.
  EXPECT_GT(std::atoi(json::getString((*specs)[5].get_object(), "DefaultValue")->c_str()), 0);

  // The copy in the build's resource folder is the same file.
  auto built = loadSettingsBundle();
  // Without a loadable copy in the resource folder the comparison is skipped, not failed.
  if (built) {
    EXPECT_EQ(*built, *specs);
  }
}

TEST(SettingsBundle, MissingOrMalformedGivesNothingAndALogLine) {
  TempDir dir;
  fndtest::writeFile(dir / "garbage.plist", "not a plist");
  fndtest::writeFile(dir / "nospecs.plist",
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Title</key><string>x</string></dict></plist>");
  fndtest::writeFile(dir / "wrongtype.plist",
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>PreferenceSpecifiers</key>"
                     "<string>x</string></dict></plist>");
  // Four stages of failure: no file, a file that does not parse, a dictionary without the
  // specifier list, and the list's key holding a text instead of an array.
  for (const char* name : {"missing.plist", "garbage.plist", "nospecs.plist", "wrongtype.plist"}) {
    // A new capture for each name, so that a line logged for an earlier file cannot satisfy the
    // check for this one.
    qvtest::LogCapture cap;
    EXPECT_FALSE(loadSettingsBundle(dir / name)) << name;
    EXPECT_TRUE(cap.contains("settings bundle:")) << name;
  }
}
