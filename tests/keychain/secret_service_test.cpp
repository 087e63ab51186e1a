#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "fnd/log.h"
#include "kc/keychain.h"
#include "log_capture.h"

using namespace kc;

namespace {
const std::string kService = "org.quorbel.test";
}

TEST(SecretService, AddReplaceReadRemove) {
  auto store = makeSecretServiceStore();
  qvtest::LogCapture cap;
  const std::string account = "Password";

  auto none = store->read(kService, account);
  ASSERT_NE(none.status, Status::Unavailable) << none.error;
  EXPECT_EQ(none.status, Status::NoItem);
  EXPECT_EQ(none.value, "");

  ASSERT_TRUE(store->addOrReplace(kService, account, "first secret").ok());
  auto first = store->read(kService, account);
  EXPECT_EQ(first.status, Status::Ok);
  EXPECT_EQ(first.value, "first secret");

  // Replacing keeps one item with the new text.
  ASSERT_TRUE(store->addOrReplace(kService, account, "sëcond: \"secret\"").ok());
  EXPECT_EQ(store->read(kService, account).value, "sëcond: \"secret\"");

  EXPECT_EQ(store->remove(kService, account).status, Status::Ok);
  EXPECT_EQ(store->read(kService, account).status, Status::NoItem);
  EXPECT_EQ(store->remove(kService, account).status, Status::NoItem);

  EXPECT_FALSE(cap.contains("first secret"));
  EXPECT_FALSE(cap.contains("second"));
}

TEST(SecretService, EmptySecretIsAnItemNotNoItem) {
  auto store = makeSecretServiceStore();
  ASSERT_TRUE(store->addOrReplace(kService, "empty", "").ok());
  auto r = store->read(kService, "empty");
  // An empty secret and a missing item both give the value "", so a caller can tell them apart
  // only by the status.
  EXPECT_EQ(r.status, Status::Ok);
  EXPECT_EQ(r.value, "");
  store->remove(kService, "empty");
}

TEST(SecretService, ItemsAreKeyedByServiceAndAccount) {
  auto store = makeSecretServiceStore();
  // The items overlap in pairs: the first two share the account, the first and third the service.
  // Keying by one part alone would overwrite one of them.
  ASSERT_TRUE(store->addOrReplace("svc-a", "acct", "a").ok());
  ASSERT_TRUE(store->addOrReplace("svc-b", "acct", "b").ok());
  ASSERT_TRUE(store->addOrReplace("svc-a", "other", "c").ok());
  EXPECT_EQ(store->read("svc-a", "acct").value, "a");
  EXPECT_EQ(store->read("svc-b", "acct").value, "b");
  EXPECT_EQ(store->read("svc-a", "other").value, "c");
  EXPECT_EQ(store->read("svc-b", "other").status, Status::NoItem);
  // Removing one leaves the others.
  EXPECT_TRUE(store->remove("svc-a", "acct").ok());
  EXPECT_EQ(store->read("svc-b", "acct").value, "b");
  EXPECT_EQ(store->read("svc-a", "other").value, "c");
  store->remove("svc-b", "acct");
  store->remove("svc-a", "other");
}

TEST(SecretService, AValueWrittenByOneStoreIsReadByAnother) {
  // What one run of the program stores, the next one finds.
  ASSERT_TRUE(makeSecretServiceStore()->addOrReplace(kService, "persist", "kept").ok());
  EXPECT_EQ(makeSecretServiceStore()->read(kService, "persist").value, "kept");
  makeSecretServiceStore()->remove(kService, "persist");
}

TEST(SecretService, SeveralThreadsAtOnce) {
  auto store = makeSecretServiceStore();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it. The locals taken by reference
    // outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      std::string account = "thread" + std::to_string(t);
      for (int i = 0; i < 5; ++i) {
        std::string v = account + "-" + std::to_string(i);
        if (store->addOrReplace(kService, account, v).ok() && store->read(kService, account).value == v) ++good;
      }
      store->remove(kService, account);
    });
  }
  for (auto& th : threads) th.join();
  // 4 threads times 5 rounds, each counted only if the write succeeded and the read gave back that
  // round's text.
  EXPECT_EQ(good, 20);
}

TEST(SecretService, DefaultStoreIsTheSecretService) {
  auto store = defaultStore();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->addOrReplace(kService, "default", "x1y2z3").ok());
  EXPECT_EQ(makeSecretServiceStore()->read(kService, "default").value, "x1y2z3");
  store->remove(kService, "default");
}

namespace {

// The process that owns the Secret Service name on this session bus.
pid_t secretServicePid() {
  FILE* p = ::popen(
      "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null",
      "r");
  if (!p) return 0;
  char buf[512];
  std::string out;
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  // The reply holds the pid as in "uint32 4242". The searched text is 7 characters long, so at + 7
  // is the first digit. An error reply leaves no such text, and the result is 0.
  auto at = out.find("uint32 ");
  return at == std::string::npos ? 0 : static_cast<pid_t>(std::atol(out.c_str() + at + 7));
}

}  // namespace

TEST(SecretService, AServiceThatStopsAnsweringGivesUnavailableAfterTheTimeLimit) {
  auto store = makeSecretServiceStore(std::chrono::milliseconds(800));
  ASSERT_TRUE(store->addOrReplace(kService, "stall", "v").ok());  // the connection is up
  pid_t pid = secretServicePid();
  // A pid of 0 would make kill() signal the test's own process group, so the test must end here
  // first.
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  auto start = std::chrono::steady_clock::now();
  // No ASSERT may stand between SIGSTOP and SIGCONT: its early return would leave the service
  // suspended for the tests that follow.
  auto r = store->read(kService, "stall");
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::kill(pid, SIGCONT);
  EXPECT_EQ(r.status, Status::Unavailable);
  EXPECT_NE(r.error, "");
  // The lower bound, just under the 0.8 s limit, shows that the call did wait; the upper one
  // leaves room for a slow machine.
  EXPECT_GE(took, 0.7);
  EXPECT_LT(took, 3.0);
  // Once it answers again, so do we.
  EXPECT_EQ(store->read(kService, "stall").value, "v");
  store->remove(kService, "stall");
}

TEST(SecretService, RunsOnAPrivateKeyringNeverTheUsersOwn) {
  // scripts/with-keyring.sh gives the keyring daemon a temporary home.
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  ASSERT_TRUE(data && home);
  EXPECT_NE(std::string(data).find("qv-keyring."), std::string::npos) << data;
  EXPECT_NE(std::string(home).find("qv-keyring."), std::string::npos) << home;
}
