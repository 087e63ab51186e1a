// The whole program, headless, against a real transmission-daemon and the real Secret Service
// (gnome-keyring on a private D-Bus session, scripts/with-keyring.sh): a password an earlier
// version left in clear in the settings file is gone from it after one start that never opens the
// settings panel; the password in the keychain is the one the daemon gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "daemon_fixture.h"
#include "fnd/defaults.h"
#include "fnd/json.h"
#include "kc/keychain.h"
#include "settings_entries.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Read and written through a store of the test's own, as another process would.
std::optional<std::string> keychainItem() {
  kc::ReadResult r = kc::makeSecretServiceStore()->read(kc::kServiceName, "Password");
  EXPECT_NE(r.status, kc::Status::Unavailable) << r.error;
  return r.ok() ? std::optional<std::string>(r.value) : std::nullopt;
}

}  // namespace

TEST(KeychainEndToEnd, ClearTextPasswordLeavesTheSettingsFileAtTheFirstStart) {
  const std::string password = "kr pass-77";
  qvtest::DaemonFixture daemon(qvtest::DaemonOptions::authenticated("admin", password));
  struct Case {
    const char* name;
    std::optional<std::string> held;  // the keychain's item before the start
    std::string clear;                // the "Value" an earlier version left in the entry
  };
  const Case cases[] = {
      {"empty keychain: the clear text moves into it", std::nullopt, password},
      {"the keychain holds one: the clear text is stale", password, "stale-and-wrong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = kc::makeSecretServiceStore();
    ASSERT_NE(store->remove(kc::kServiceName, "Password").status, kc::Status::Unavailable);
    if (c.held) {
      ASSERT_TRUE(store->addOrReplace(kc::kServiceName, "Password", *c.held).ok());
    }
    qvtest::TempDir dir("qv-e2e-kc");
    const fs::path config = dir / "config";
    ASSERT_TRUE(qvtest::seedSettings(config, [&](fnd::Defaults& d) {
      qvtest::setServerEntries(d, daemon.host(), daemon.port(), "admin", c.clear, 10);
    }));
    ASSERT_NE(qvtest::readFile(config / "defaults.plist").find(c.clear), std::string::npos);

    qvtest::writeFile(dir / "s.txt", "wait-for-log Daemon is connected\n");
    auto r = qvtest::runProcess({QUORBEL_BIN, "--config-dir", config.string(), "--headless", "--script", "s.txt"},
                                60, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Settings view is loaded."), std::string::npos) << "the settings panel opened";
    EXPECT_EQ(r.output.find(c.clear), std::string::npos) << "the log shows the password";

    EXPECT_EQ(qvtest::readFile(config / "defaults.plist").find(c.clear), std::string::npos);
    auto e = fnd::Defaults(config / "defaults.plist").dictionaryForKey("Password");
    ASSERT_TRUE(e);
    EXPECT_FALSE(fnd::json::member(*e, "Value"));
    EXPECT_EQ(keychainItem(), std::optional<std::string>(password));
  }
  kc::makeSecretServiceStore()->remove(kc::kServiceName, "Password");
}
