// The settings store and the settings table inside the panel, headless: defaults from the settings
// bundle, edits typed into the fields, "ServerChanged", the password kept in the (in-memory) keychain,
// and the author mail link.
#include "QVTranmission.h"
#include "fnd/log.h"
#include "log_capture.h"
#include "rightbar_env.h"
#include "ui/button.h"
#include "ui/switch.h"

using namespace rbtest;

namespace {

// One entry of the bundle's PreferenceSpecifiers list. An unset `def` leaves the DefaultValue key
// out, while an empty one writes an empty string; an empty `keyboard` leaves KeyboardType out. The
// texts go into the XML as they are, so they must not hold characters such as an ampersand or a
// less-than sign.
struct Spec {
  std::string title;
  std::optional<std::string> def;
  std::string update = "NO";
  std::string valueType = "EditBox";
  std::string keyboard;
};

// A settings bundle of our own in a temporary resource folder.
class CustomBundle {
 public:
  // Writes the plist and points the resource directory at it. Build the object before
  // openSettings(), which loads the bundle, and keep it in scope while the panel may still read
  // it, because the folder belongs to `dir_`.
  explicit CustomBundle(const std::vector<Spec>& specs) : dir_("qv-rb-bundle") {
    std::filesystem::create_directories(dir_.path() / "QVSettingsData");
    std::ofstream out(dir_.path() / "QVSettingsData" / "Root.plist");
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>PreferenceSpecifiers</key><array>";
    for (const Spec& s : specs) {
      out << "<dict><key>Title</key><string>" << s.title << "</string><key>Label</key><string>" << s.title
          << " label</string><key>ValueType</key><string>" << s.valueType << "</string><key>Update</key><string>"
          << s.update << "</string>";
      if (s.def) out << "<key>DefaultValue</key><string>" << *s.def << "</string>";
      if (!s.keyboard.empty()) out << "<key>KeyboardType</key><string>" << s.keyboard << "</string>";
      out << "</dict>";
    }
    out << "</array></dict></plist>\n";
    // `out` would otherwise stay open, perhaps with text still in its buffer, until the
    // constructor ends. Closing it here puts the whole plist on disk before the resource directory
    // names it.
    out.close();
    fnd::setResourceDir(dir_.path());
  }

 private:
  qvtest::TempDir dir_;
};

// The eight settings as the real bundle has them, with `changes` applied by title.
std::vector<Spec> eightSpecs(const std::vector<Spec>& changes = {}) {
  std::vector<Spec> specs = {
      {"IP Address", "127.0.0.1", "NO", "EditBox", "URL"}, {"Port", "9091", "NO", "EditBox", "NumberPad"},
      {"Username", "", "NO", "EditBox", ""},               {"Password", "", "NO", "PasswordBox", ""},
      {"UseSSL", "False", "NO", "CheckBox", ""},           {"Timeout", "10", "NO", "EditBox", "NumberPad"},
      {"Author", "a@example.org", "YES", "LinkLabel", ""}, {"Version", "2.5", "YES", "StaticLabel", ""},
  };
  // A change replaces the entry of the same title whole, so it must give all fields and not just
  // the one that differs. A title not among the eight is appended: changes for "Port", "Timeout",
  // "Extra" and "Other" give ten entries, two replaced and two added.
  for (const Spec& c : changes) {
    auto it = std::find_if(specs.begin(), specs.end(), [&](const Spec& s) { return s.title == c.title; });
    if (it != specs.end()) *it = c; else specs.push_back(c);
  }
  return specs;
}

// A "Password" entry as an earlier version left it: the password in clear under "Value".
void setOldPasswordEntry(const std::string& password) {
  fnd::json::Object e;
  e["Title"] = "Password";
  e["Label"] = "Password";
  e["ValueType"] = "PasswordBox";
  e["DefaultValue"] = "";
  e["Update"] = "NO";
  e["Value"] = password;
  fnd::Defaults::standard().setObject("Password", std::move(e));
}

class SettingsTest : public RightBarTest {
 protected:
  // The store is filled between start() and launch(), since the start-up check looks at it during
  // the launch. Tests therefore begin with "Version" already stored as "1.0" and have to remove it
  // when they need an empty store.
  void SetUp() override {
    start(backend::Headless::Config{}, false);
    // Not a first run: the start-up check leaves the panel shut.
    fnd::Defaults::standard().setString("SavedVersion", "1.0");
    setSetting("Version", "1.0");
    launch();
    // Past the client's first connection attempt (no server settings yet: it fails at once), so
    // that its overlay does not swallow the taps.
    h().runFor(3.1);
    waitUntilQuiet();
    // Drops the calls recorded during start-up, so that a later look for an overlay call finds
    // what the test itself caused.
    hud().clear();
  }
  // For entries kept as a plain string, such as "ServerChanged". The settings themselves are
  // dictionaries with their text under "Value" and are read with storedValue() instead.
  std::optional<std::string> flag(const std::string& key) { return fnd::Defaults::standard().stringForKey(key); }
  // Looks into the in-memory keychain directly, past the settings code under test. A missing item
  // and a failed read both come back as nullopt.
  std::optional<std::string> keychainText() {
    auto r = keychain_->read(kc::kServiceName, "Password");
    if (!r.ok()) return std::nullopt;
    return r.value;
  }
};

}  // namespace

TEST_F(SettingsTest, EmptyStoreGetsAllEightDefaults) {
  // SetUp() stored this one. With it gone all eight titles are absent, and the log line below
  // lists them in the bundle's order.
  fnd::Defaults::standard().removeObject("Version");
  ASSERT_NE(openSettings(), nullptr);
  EXPECT_TRUE(h().logContains(
      "missing settings = [\"IP Address\",\"Port\",\"Username\",\"Password\",\"UseSSL\",\"Timeout\",\"Author\",\"Version\"]"));
  const std::pair<const char*, const char*> defaults[] = {
      {"IP Address", "127.0.0.1"}, {"Port", "9091"}, {"Username", ""}, {"Password", ""}, {"UseSSL", "False"},
      {"Timeout", "10"}, {"Author", "quorbel-author@example.org"}, {"Version", "1.0"}};
  // A second Defaults object reads the file itself, so the checks below hold for what is on disk
  // and not just for what the running store has in memory.
  fnd::Defaults fromFile(defaultsFile());  // written through
  for (auto [title, value] : defaults) {
    SCOPED_TRACE(title);
    auto e = fromFile.dictionaryForKey(title);
    ASSERT_TRUE(e);
    EXPECT_EQ(fnd::json::getString(*e, "Value"), std::optional<std::string>(value));
    EXPECT_EQ(fnd::json::getString(*e, "Title"), std::optional<std::string>(title));
    EXPECT_EQ(fnd::json::getString(*e, "DefaultValue"), std::optional<std::string>(value));
    EXPECT_TRUE(fnd::json::getString(*e, "ValueType"));
  }
  // The table shows the two sections and the captions.
  EXPECT_TRUE(showing("Host"));
  EXPECT_TRUE(showing("Timeout (s)"));
}

// On a load, an entry with Update "YES" is set back to its default even if it was edited; one with
// another value is stored when it is among the eight and missing. The "edited ..." texts make the
// two outcomes easy to tell apart: Timeout returns to "10", while IP Address keeps its text.
TEST_F(SettingsTest, LaterLoadsRestoreOnlyUpdateYes) {
  CustomBundle bundle(eightSpecs({{"Port", "9091", "yes", "EditBox", "NumberPad"},
                                  {"Timeout", "10", "YES", "EditBox", "NumberPad"},
                                  {"Extra", "x", "YES", "StaticLabel", ""},
                                  {"Other", "y", "NO", "StaticLabel", ""}}));
  // Every one of the eight is present with an edited value.
  for (const char* t : {"IP Address", "Port", "Username", "Password", "UseSSL", "Timeout", "Author", "Version"})
    setSetting(t, std::string("edited ") + t);
  ASSERT_NE(openSettings(), nullptr);
  // Being restored is not the same as being missing: the list is empty although Timeout, Author
  // and Version are about to be overwritten.
  EXPECT_TRUE(h().logContains("missing settings = []"));
  EXPECT_EQ(storedValue("IP Address"), std::optional<std::string>("edited IP Address"));  // "NO"
  EXPECT_EQ(storedValue("Port"), std::optional<std::string>("edited Port"));              // "yes" is not "YES"
  EXPECT_EQ(storedValue("Timeout"), std::optional<std::string>("10"));                    // "YES"
  EXPECT_EQ(storedValue("Version"), std::optional<std::string>("2.5"));
  EXPECT_EQ(storedValue("Extra"), std::optional<std::string>("x"));       // not one of the eight, "YES"
  EXPECT_FALSE(fnd::Defaults::standard().objectForKey("Other"));          // not one of the eight, "NO"
}

TEST_F(SettingsTest, NoBundleStoresNothingAndRowsStayEmpty) {
  qvtest::TempDir empty("qv-rb-nobundle");
  fnd::setResourceDir(empty.path());
  // Takes away the entry SetUp() made, so the load has missing settings to deal with and still
  // writes none of them. The section heading checked at the end does not depend on the bundle, but
  // the rows' controls do.
  fnd::Defaults::standard().removeObject("Version");
  ASSERT_NE(openSettings(), nullptr);
  EXPECT_TRUE(h().logContains("Could not find Settings.bundle"));
  EXPECT_FALSE(fnd::Defaults::standard().objectForKey("IP Address"));
  EXPECT_EQ(find("id:setting:IP Address"), nullptr);
  EXPECT_TRUE(showing("Server Preferences"));
}

TEST_F(SettingsTest, ControlsFollowValueTypeAndKeyboard) {
  CustomBundle bundle(eightSpecs({{"Password", "", "NO", "PasswordBox", "URL"}}));
  ASSERT_NE(openSettings(), nullptr);
  struct Case {
    const char* setting;
    bool secure;
    ui::KeyboardType keyboard;
  };
  for (const Case& c : {Case{"IP Address", false, ui::KeyboardType::URL}, Case{"Port", false, ui::KeyboardType::NumberPad},
                        Case{"Username", false, ui::KeyboardType::Default},
                        Case{"Password", true, ui::KeyboardType::Default},  // "URL" on a password box
                        Case{"Timeout", false, ui::KeyboardType::NumberPad}}) {
    SCOPED_TRACE(c.setting);
    auto* f = field(c.setting);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->isSecureTextEntry(), c.secure);
    EXPECT_EQ(f->keyboardType, c.keyboard);
    // Text fields share one fixed size, whatever their keyboard or masking.
    EXPECT_EQ(f->frame().size, ui::Size(185, 20));
  }
  // The cast gives null both for a control that is not there and for one of another class, so one
  // check covers the two.
  EXPECT_NE(dynamic_cast<ui::Switch*>(find("id:setting:UseSSL")), nullptr);
  EXPECT_NE(dynamic_cast<ui::Button*>(find("id:setting:Author")), nullptr);
  EXPECT_NE(dynamic_cast<ui::Label*>(find("id:setting:Version")), nullptr);
  // SetUp() stored "1.0". The custom bundle has "2.5" with Update "YES", so the load replaces the
  // stored text before the row is built.
  EXPECT_TRUE(showing("2.5"));
}

// The switch is off for the exact text "False" and on for the other values tried here, including
// "false", an empty text and an entry with no "Value" at all. That last case also shows that an
// entry lacking its value still counts as present: had the load filled in the default "False", the
// switch would be off.
TEST_F(SettingsTest, SwitchStateByStoredText) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  for (const Case& c : {Case{"True", true}, Case{"false", true}, Case{"", true}, Case{std::nullopt, true}, Case{"False", false}}) {
    SCOPED_TRACE(c.value.value_or("(none)"));
    fnd::json::Object e;
    e["Title"] = "UseSSL";
    e["ValueType"] = "CheckBox";
    e["Label"] = "Use SSL";
    if (c.value) e["Value"] = *c.value;
    fnd::Defaults::standard().setObject("UseSSL", e);
    auto* panel = openSettings();
    ASSERT_NE(panel, nullptr);
    auto* sw = dynamic_cast<ui::Switch*>(find("id:setting:UseSSL"));
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->isOn(), c.on);
    // The row takes its state from the store when the panel is built, so the panel has to go
    // before the next pass stores another entry.
    closeSettings();
  }
}

// Edits write both the setting and the "ServerChanged" flag, and the flag reflects the last edit.
// An address edit sets "YES", a time-out edit sets "NO", so address then time-out ends at "NO" and
// time-out then port ends at "YES".
TEST_F(SettingsTest, EditsReachTheStoreWithServerChanged) {
  struct Step {
    const char* setting;  // a text field, or "UseSSL" for a tap on the switch
    const char* text;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<const char*, const char*>> values;
    const char* serverChanged;
  };
  // The cases run in this order on one store, each starting from what the one before left. UseSSL
  // starts as "False": two taps bring it back to "False", and the single tap of the last case then
  // leaves "True". Moving or inserting a switch case changes the expected values.
  const Case cases[] = {
      {"address", {{"IP Address", "10.0.0.7"}}, {{"IP Address", "10.0.0.7"}}, "YES"},
      {"address then time-out", {{"IP Address", "host.lan"}, {"Timeout", "30"}}, {{"IP Address", "host.lan"}, {"Timeout", "30"}}, "NO"},
      {"time-out then port", {{"Timeout", "5"}, {"Port", "9092"}}, {{"Timeout", "5"}, {"Port", "9092"}}, "YES"},
      {"user name emptied", {{"Username", ""}}, {{"Username", ""}}, "YES"},
      {"switch on and off", {{"UseSSL", nullptr}, {"UseSSL", nullptr}}, {{"UseSSL", "False"}}, "YES"},
      {"switch on", {{"UseSSL", nullptr}}, {{"UseSSL", "True"}}, "YES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A value that no edit writes. Without it, a "YES" left by the previous case could pass for
    // the result of this one.
    fnd::Defaults::standard().setString("ServerChanged", "unset");
    ASSERT_NE(openSettings(), nullptr);
    for (const Step& s : c.steps) {
      // A null text marks a tap on the switch; an empty text is a real edit that clears the field,
      // as in the user name case.
      if (s.text) {
        typeInto(s.setting, s.text);
      } else {
        ASSERT_TRUE(tap("id:setting:UseSSL"));
        h().runFor(0.3);
      }
    }
    // The last field's edit ends as the panel goes.
    closeSettings();
    fnd::Defaults fromFile(defaultsFile());
    for (auto [title, value] : c.values) {
      auto e = fromFile.dictionaryForKey(title);
      ASSERT_TRUE(e) << title;
      EXPECT_EQ(fnd::json::getString(*e, "Value"), std::optional<std::string>(value)) << title;
      EXPECT_TRUE(fnd::json::getString(*e, "ValueType")) << title << ": the entry is replaced whole";
    }
    EXPECT_EQ(fromFile.stringForKey("ServerChanged"), std::optional<std::string>(c.serverChanged));
  }
  // The log is checked once after the loop, as these lines come from three different cases: the
  // first, the second and the third.
  EXPECT_TRUE(h().logContains("ipaddressChanged: 10.0.0.7"));
  EXPECT_TRUE(h().logContains("timeoutChanged: 30"));
  EXPECT_TRUE(h().logContains("portChanged: 9092"));
}

// Closing does not store the edit at once; it is stored when the panel is removed, which falls
// between 0.4 and 0.7 seconds after the tap. Code that reads the settings right after the tap
// still gets the old port.
TEST_F(SettingsTest, EditInProgressIsStoredWhenThePanelIsRemoved) {
  ASSERT_NE(openSettings(), nullptr);
  typeInto("Port", "51413");
  ASSERT_TRUE(tap("id:settings.close"));
  h().runFor(0.4);
  EXPECT_EQ(storedValue("Port"), std::optional<std::string>("9091"));  // still editing
  h().runFor(0.3);
  EXPECT_EQ(storedValue("Port"), std::optional<std::string>("51413"));
  EXPECT_EQ(flag("FirstRun"), std::optional<std::string>("3"));
}

TEST_F(SettingsTest, PasswordGoesToTheKeychainOnly) {
  qvtest::LogCapture log;
  const std::string secret = "p4ss w0rd-xyzzy";
  setSetting("Username", "admin");
  ASSERT_NE(openSettings(), nullptr);
  typeInto("Password", secret);
  ASSERT_NE(field("Password"), nullptr);
  EXPECT_NE(field("Password")->displayText(), secret);
  closeSettings();

  EXPECT_EQ(keychainText(), std::optional<std::string>(secret));
  auto e = fnd::Defaults::standard().dictionaryForKey("Password");
  ASSERT_TRUE(e);
  EXPECT_FALSE(fnd::json::member(*e, "Value"));
  EXPECT_EQ(flag("ServerChanged"), std::optional<std::string>("YES"));
  EXPECT_EQ(fileText(defaultsFile()).find(secret), std::string::npos);
  EXPECT_EQ(log.joined().find(secret), std::string::npos);
  EXPECT_FALSE(h().logContains(secret));

  // The next showing shows it (masked), and the client sends it.
  ASSERT_NE(openSettings(), nullptr);
  ASSERT_NE(field("Password"), nullptr);
  EXPECT_EQ(field("Password")->text(), secret);
  auto engine = _QVTrans::create();
  engine->initTransDaemonInfo();
  EXPECT_EQ(engine->daemonInfo().authorization(), "admin:" + secret);
  EXPECT_EQ(h().dump().find(secret), std::string::npos);
}

TEST_F(SettingsTest, OldClearPasswordIsStillReadAndMovesToTheKeychain) {
  setOldPasswordEntry("legacy-secret");
  // Opening the panel is enough to move the password; nothing is typed. The field still shows it,
  // the keychain gets it, and the clear "Value" disappears from the file.
  ASSERT_NE(openSettings(), nullptr);
  ASSERT_NE(field("Password"), nullptr);
  EXPECT_EQ(field("Password")->text(), "legacy-secret");
  EXPECT_EQ(keychainText(), std::optional<std::string>("legacy-secret"));
  EXPECT_FALSE(storedValue("Password"));
  EXPECT_EQ(fileText(defaultsFile()).find("legacy-secret"), std::string::npos);
  auto engine = _QVTrans::create();
  engine->initTransDaemonInfo();
  // No user name is stored here, so the pair begins with the colon.
  EXPECT_EQ(engine->daemonInfo().authorization(), ":legacy-secret");
}

TEST_F(SettingsTest, OldClearPasswordIsReadWhenTheKeychainCannotTakeIt) {
  // Has to come before openSettings(), because that is where the move to the keychain is tried.
  // When it is refused, the old entry must go on serving both the field and passwordInEffect().
  keychain_->setUnavailable(true);
  setOldPasswordEntry("legacy-secret");
  ASSERT_NE(openSettings(), nullptr);
  ASSERT_NE(field("Password"), nullptr);
  EXPECT_EQ(field("Password")->text(), "legacy-secret");
  EXPECT_EQ(QVSettingsStore::passwordInEffect(), std::optional<std::string>("legacy-secret"));
}

TEST_F(SettingsTest, RefusedKeychainWriteKeepsThePasswordOutOfTheFile) {
  keychain_->setUnavailable(true);
  ASSERT_NE(openSettings(), nullptr);
  typeInto("Password", "not-in-clear-42");
  closeSettings();
  // A refused write must not fall back to the settings file. The refusal is logged, but without
  // the password.
  EXPECT_EQ(fileText(defaultsFile()).find("not-in-clear-42"), std::string::npos);
  EXPECT_TRUE(h().logContains("The keychain refused the password"));
  EXPECT_FALSE(h().logContains("not-in-clear-42"));
}

// A password the keychain refuses is not dropped: the client sends it for the rest of the run, the
// field shows it (masked) at the next showing, the overlay says it was not saved, and neither the
// settings file nor the log holds it. A keychain that answers again takes the next one.
TEST_F(SettingsTest, RefusedPasswordServesThisRunAndIsReported) {
  qvtest::LogCapture log;
  const std::string secret = "run-only p4ss";
  keychain_->setUnavailable(true);
  setSetting("Username", "admin");
  setOldPasswordEntry("older-clear");  // what an earlier version left; the new one supersedes it
  ASSERT_NE(openSettings(), nullptr);
  typeInto("Password", secret);
  closeSettings();

  EXPECT_TRUE(hud().has("dismissWithError", "Password not saved\nNo keychain available")) << ::testing::PrintToString(hud().trace());
  EXPECT_TRUE(showing("Password not saved\nNo keychain available"));
  EXPECT_EQ(QVSettingsStore::passwordInEffect(), std::optional<std::string>(secret));
  auto engine = _QVTrans::create();
  engine->initTransDaemonInfo();
  EXPECT_EQ(engine->daemonInfo().authorization(), "admin:" + secret);
  EXPECT_EQ(fileText(defaultsFile()).find(secret), std::string::npos);
  EXPECT_EQ(fileText(defaultsFile()).find("older-clear"), std::string::npos);
  EXPECT_FALSE(storedValue("Password"));
  EXPECT_EQ(log.joined().find(secret), std::string::npos);
  EXPECT_FALSE(h().logContains(secret));

  waitUntilQuiet();
  ASSERT_NE(openSettings(), nullptr);
  ASSERT_NE(field("Password"), nullptr);
  EXPECT_TRUE(field("Password")->isSecureTextEntry());
  EXPECT_EQ(field("Password")->text(), secret);
  EXPECT_NE(field("Password")->displayText(), secret);
  EXPECT_EQ(h().dump().find(secret), std::string::npos);
  closeSettings();

  // The keychain is back: the next password lands there, no error shows, the run's copy is gone.
  waitUntilQuiet();
  hud().clear();
  keychain_->setUnavailable(false);
  ASSERT_NE(openSettings(), nullptr);
  typeInto("Password", "saved-now");
  closeSettings();
  EXPECT_FALSE(hud().last("dismissWithError"));
  EXPECT_EQ(keychainText(), std::optional<std::string>("saved-now"));
  EXPECT_EQ(QVSettingsStore::passwordInEffect(), std::optional<std::string>("saved-now"));
}

// Update "YES" on the password means that its default is stored afresh on the load. The keychain
// item must go with it, or the old password would outlive the reset. Here the entry does have a
// "Value", the empty default, unlike after a typed password.
TEST_F(SettingsTest, StoringThePasswordAfreshRemovesTheKeychainText) {
  CustomBundle bundle(eightSpecs({{"Password", "", "YES", "PasswordBox", ""}}));
  keychain_->addOrReplace(kc::kServiceName, "Password", "to-be-forgotten");
  ASSERT_NE(openSettings(), nullptr);
  EXPECT_FALSE(keychainText());
  EXPECT_EQ(storedValue("Password"), std::optional<std::string>(""));
  ASSERT_NE(field("Password"), nullptr);
  EXPECT_EQ(field("Password")->text(), "");
}

TEST_F(SettingsTest, AuthorLinkOpensTheMailURL) {
  std::vector<std::string> opened;
  // Collects the links instead of handing them to the system.
  ui::Application::shared().setURLOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  ASSERT_NE(openSettings(), nullptr);
  ASSERT_TRUE(tap("text:quorbel-author@example.org")) << h().lastError();
  // Ends the test when no link was opened, as opened[0] would then be out of range. In the
  // expected link, spaces become %20 and angle brackets %3C and %3E, while colons, slashes and
  // round brackets stay as they are.
  ASSERT_EQ(opened.size(), 1u);
  // Not connected: the daemon version prints as (null), the RPC version as -1.
  EXPECT_EQ(opened[0],
            "mailto:quorbel-author@example.org?cc=&subject=Mail%20for%20Quorbel%20Ver.1.0"
            "&body=%3Cbr%3E%3Cbr%3E%3Cbr%3E%3Cbr%3E%3Cbr%3Edmn%20version:%20(null)%3Cbr%3Erpc%20version:%20-1"
            "%3Cbr%3Eios%20version:%207.0%20(Quorbel%20Tablet)");
  EXPECT_TRUE(h().logContains("onAuthorBtn"));
}

// The address and the version are values put into a mailto link, so characters that divide a link
// must be escaped in them: the question mark becomes %3F, the ampersand %26 and the hash %23. The
// equals sign, the at sign and the slash stay, since without a divider before them they start no
// new field.
TEST_F(SettingsTest, MailLinkValuesCannotAddParts) {
  setSetting("Version", "1.0&attach=/etc/passwd");
  const std::string url = QVSettingsController::authorMailURL("a@b.org?bcc=x@y.org#z");
  EXPECT_EQ(url.find("&attach="), std::string::npos);
  EXPECT_EQ(url.find("?bcc="), std::string::npos);
  EXPECT_EQ(url.find('#'), std::string::npos);
  // rfind() with position 0 can match only at the start of the text, which makes this a prefix
  // check. The body is left out of it.
  EXPECT_EQ(url.rfind("mailto:a@b.org%3Fbcc=x@y.org%23z?cc=&subject=Mail%20for%20Quorbel%20Ver.1.0%26attach=/etc/passwd&body=", 0), 0u)
      << url;
  // Non-ASCII text is escaped byte by byte.
  setSetting("Version", "v\xC3\xA9");
  // The accented letter is two bytes in UTF-8, C3 and A9, and comes out as two escapes.
  EXPECT_NE(QVSettingsController::authorMailURL("a@b.org").find("Ver.v%C3%A9&body="), std::string::npos);
}

// Rows act only through their controls: a tap on a caption leaves no selection mark on its row.
TEST_F(SettingsTest, TappedCaptionsLeaveNoSelectionBehind) {
  ASSERT_NE(openSettings(), nullptr);
  for (const char* caption : {"Author", "Version"}) {
    SCOPED_TRACE(caption);
    ASSERT_TRUE(tap(std::string("text:") + caption)) << h().lastError();
    h().runFor(0.5);
    auto* label = find(std::string("text:") + caption);
    ASSERT_NE(label, nullptr);
    ui::TableViewCell* cell = nullptr;
    // Climbs from the caption through its parent views and stops at the first table cell, the row
    // that would carry the selection mark.
    for (ui::View* v = label; v && !cell; v = v->superview()) cell = dynamic_cast<ui::TableViewCell*>(v);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->selectedBackgroundView()->isHidden());  // the gray selection block
  }
}

// A settings folder that cannot be written: each write the panel makes says so on the overlay
// with the reason, the values serve the rest of the run (the client and the next panel use them,
// the close counts as the end of the first run), and the file keeps what it held.
TEST_F(SettingsTest, SettingsThatCannotBeSavedSayWhyAndServeTheRun) {
  ASSERT_TRUE(fnd::Defaults::standard().synchronize());
  fnd::Defaults::standard().removeObject("FirstRun");
  const std::string before = fileText(defaultsFile());
  // The folder's place taken by a file: no folder can be made there and no file written in it.
  const std::filesystem::path kept = configDir().string() + ".kept";
  std::filesystem::rename(configDir(), kept);
  qvtest::writeFile(configDir(), "not a folder");

  ASSERT_NE(openSettings(), nullptr);
  const std::string notSaved = "Settings not saved\nNot a directory";
  EXPECT_TRUE(hud().has("dismissWithError", notSaved)) << ::testing::PrintToString(hud().trace());
  waitUntilQuiet();
  hud().clear();
  typeInto("IP Address", "192.0.2.7");
  typeInto("Port", "9999");
  EXPECT_TRUE(hud().has("dismissWithError", notSaved)) << ::testing::PrintToString(hud().trace());
  // Shown for its 2 s without a mask: the settings stay reachable beneath it.
  EXPECT_TRUE(showing("Settings not saved"));
  EXPECT_TRUE(OVProgressHUD::isVisible());
  ASSERT_TRUE(tap("id:setting:Timeout")) << h().lastError();
  closeSettings();

  EXPECT_EQ(storedValue("IP Address"), std::optional<std::string>("192.0.2.7"));
  EXPECT_EQ(flag("FirstRun"), std::optional<std::string>("3"));
  auto engine = _QVTrans::create();
  engine->initTransDaemonInfo();
  EXPECT_EQ(engine->daemonInfo().ipAddress(), "192.0.2.7:9999");
  EXPECT_TRUE(h().logContains("defaults: cannot write"));
  EXPECT_EQ(fileText(kept / "defaults.plist"), before);

  std::filesystem::remove(configDir());
  std::filesystem::rename(kept, configDir());
}

// Values of the wrong type in a hand-edited settings file: logged with their keys, read as the
// bundle's defaults by the client and the panel; an edit stores a sound entry again.
TEST_F(SettingsTest, ValuesOfTheWrongTypeReadAsTheirDefaults) {
  CustomBundle bundle(eightSpecs({{"IP Address", "127.0.0.9", "NO", "EditBox", "URL"}}));
  auto& defaults = fnd::Defaults::standard();
  defaults.setObject("IP Address", fnd::json::Array{"a", "b"});
  fnd::json::Object port{{"Title", "Port"}, {"ValueType", "EditBox"}, {"Label", "Port label"}};
  port["Value"] = fnd::json::Object{{"nested", "9091"}};
  defaults.setObject("Port", port);
  fnd::json::Object timeout{{"Title", "Timeout"}, {"Value", 25}};
  defaults.setObject("Timeout", timeout);

  auto engine = _QVTrans::create();
  engine->initTransDaemonInfo();
  EXPECT_EQ(engine->daemonInfo().ipAddress(), "127.0.0.9:9091");
  EXPECT_EQ(engine->requestTimeout(), 25.0);  // a number is its own text
  EXPECT_TRUE(h().logContains("Setting \"IP Address\" holds a list where its entry belongs; its default"));
  EXPECT_TRUE(h().logContains("Setting \"Port\" holds a dictionary where its text belongs; its default"));

  ASSERT_NE(openSettings(), nullptr);
  ASSERT_NE(field("IP Address"), nullptr);
  EXPECT_EQ(field("IP Address")->text(), "127.0.0.9");
  ASSERT_NE(field("Port"), nullptr);
  EXPECT_EQ(field("Port")->text(), "9091");
  typeInto("IP Address", "127.0.0.1");
  closeSettings();
  auto stored = defaults.dictionaryForKey("IP Address");
  ASSERT_TRUE(stored);
  EXPECT_EQ(fnd::json::getString(*stored, "Value"), std::optional<std::string>("127.0.0.1"));
  EXPECT_EQ(fnd::json::getString(*stored, "Label"), std::optional<std::string>("IP Address label"));
}
