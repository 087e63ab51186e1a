// The settings panel's password against the real Secret Service (gnome-keyring on a private D-Bus
// session, scripts/with-keyring.sh): typed into the masked field, it lands in the keychain and never
// in the defaults file; the next panel shows it; storing the entry afresh removes it.
#include "fnd/log.h"
#include "log_capture.h"
#include "rightbar_env.h"

using namespace rbtest;

namespace {

class KeychainTest : public RightBarTest {
 protected:
  void SetUp() override {
    secretService_ = kc::makeSecretServiceStore();
    secretService_->remove(kc::kServiceName, "Password");
    useKeychain(secretService_);
    start(backend::Headless::Config{}, false);
    fnd::Defaults::standard().setString("SavedVersion", "1.0");
    setSetting("Version", "1.0");
    launch();
    h().runFor(3.1);  // past the client's first attempt, which fails at once (no server settings)
    waitUntilQuiet();
  }
  void TearDown() override {
    RightBarTest::TearDown();
    secretService_->remove(kc::kServiceName, "Password");
  }
  // Read through a store of its own, as another process would.
  kc::ReadResult readBack() { return kc::makeSecretServiceStore()->read(kc::kServiceName, "Password"); }

  std::shared_ptr<kc::Store> secretService_;
};

}  // namespace

TEST_F(KeychainTest, TypedPasswordLivesInTheSecretServiceOnly) {
  qvtest::LogCapture log;
  const std::string secret = "kr-Secret \xC3\xA9 42";
  ASSERT_NE(openSettings(), nullptr);
  typeInto("Password", secret);
  closeSettings();

  kc::ReadResult r = readBack();
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value, secret);
  EXPECT_EQ(fileText(defaultsFile()).find(secret), std::string::npos);
  auto e = fnd::Defaults::standard().dictionaryForKey("Password");
  ASSERT_TRUE(e);
  EXPECT_FALSE(fnd::json::member(*e, "Value"));
  EXPECT_FALSE(h().logContains(secret));
  EXPECT_EQ(log.joined().find(secret), std::string::npos);

  // The next panel shows it (masked).
  ASSERT_NE(openSettings(), nullptr);
  auto* f = field("Password");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->isSecureTextEntry());
  EXPECT_EQ(f->text(), secret);
  closeSettings();

  // A new password replaces the old item.
  ASSERT_NE(openSettings(), nullptr);
  typeInto("Password", "second");
  closeSettings();
  r = readBack();
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value, "second");
}

TEST_F(KeychainTest, StoringTheEntryAfreshRemovesTheItem) {
  ASSERT_TRUE(secretService_->addOrReplace(kc::kServiceName, "Password", "old-one").ok());
  // The entry is missing: the loader stores it afresh from the bundle.
  fnd::Defaults::standard().removeObject("Password");
  ASSERT_NE(openSettings(), nullptr);
  EXPECT_EQ(readBack().status, kc::Status::NoItem);
  ASSERT_NE(field("Password"), nullptr);
  EXPECT_EQ(field("Password")->text(), "");
}
