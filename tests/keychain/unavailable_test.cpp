#include <gtest/gtest.h>

#include <chrono>

#include "fnd/log.h"
#include "kc/keychain.h"
#include "log_capture.h"

using namespace kc;

// Run with DBUS_SESSION_BUS_ADDRESS pointing at no bus.
TEST(KeychainUnavailable, EveryCallReturnsQuicklyAsUnavailable) {
  auto store = makeSecretServiceStore(std::chrono::seconds(3));
  qvtest::LogCapture cap;
  auto start = std::chrono::steady_clock::now();
  auto w = store->addOrReplace("org.quorbel.test", "Password", "hunter22");
  auto r = store->read("org.quorbel.test", "Password");
  auto d = store->remove("org.quorbel.test", "Password");
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  EXPECT_EQ(w.status, Status::Unavailable);
  EXPECT_EQ(r.status, Status::Unavailable);
  EXPECT_EQ(d.status, Status::Unavailable);
  EXPECT_NE(w.error, "");
  EXPECT_NE(r.error, "");
  EXPECT_EQ(r.value, "");
  EXPECT_LT(took, 3.0);
  EXPECT_TRUE(cap.contains("keychain:"));
  EXPECT_FALSE(cap.contains("hunter22"));
}
