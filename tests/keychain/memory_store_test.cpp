#include <gtest/gtest.h>

#include "fnd/log.h"
#include "kc/keychain.h"
#include "log_capture.h"

using namespace kc;

TEST(MemoryStore, BehavesLikeTheKeychain) {
  MemoryStore m;
  EXPECT_EQ(m.read("s", "a").status, Status::NoItem);
  // An empty value still counts as a stored item, so the read gives Ok, not NoItem.
  EXPECT_TRUE(m.addOrReplace("s", "a", "").ok());
  EXPECT_EQ(m.read("s", "a").status, Status::Ok);
  EXPECT_TRUE(m.addOrReplace("s", "a", "v2").ok());
  EXPECT_EQ(m.read("s", "a").value, "v2");
  EXPECT_EQ(m.read("t", "a").status, Status::NoItem);
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m.remove("s", "a").status, Status::Ok);
  EXPECT_EQ(m.remove("s", "a").status, Status::NoItem);

  // Being unavailable must block access without losing what was stored.
  m.addOrReplace("s", "a", "kept");
  m.setUnavailable(true);
  EXPECT_EQ(m.read("s", "a").status, Status::Unavailable);
  EXPECT_EQ(m.addOrReplace("s", "a", "x").status, Status::Unavailable);
  EXPECT_EQ(m.remove("s", "a").status, Status::Unavailable);
  m.setUnavailable(false);
  EXPECT_EQ(m.read("s", "a").value, "kept");
}

TEST(MemoryStore, DefaultStoreCanBeReplacedAndRestored) {
  auto mem = std::make_shared<MemoryStore>();
  auto previous = setDefaultStore(mem);
  EXPECT_EQ(defaultStore(), mem);
  defaultStore()->addOrReplace("s", "a", "v");
  EXPECT_EQ(mem->read("s", "a").value, "v");
  setDefaultStore(nullptr);
  EXPECT_NE(defaultStore(), mem);  // back to the Secret Service
  setDefaultStore(previous);
}

TEST(MemoryStore, StoredSecretsAreMaskedInTheLog) {
  MemoryStore m;
  m.addOrReplace("s", "Password", "correct horse");
  qvtest::LogCapture cap;
  fnd::logf("sending %@", std::string("Basic correct horse"));
  EXPECT_FALSE(cap.contains("correct horse"));
  EXPECT_TRUE(cap.contains("sending Basic ********"));
}
