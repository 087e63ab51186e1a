/*
 * Runs four writers and two readers against one Defaults store, then reopens its file in a second
 * store. Each writer stores the same number under two names in a single dictionary, so a reader
 * that sees them differ has met a half-made update. The writers are joined first, and then the
 * stop flag ends the readers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fnd/defaults.h"
#include "fnd_test_util.h"

using namespace fnd;

// Writers, readers and synchronize() on several threads at once: no torn value in memory, and the
// file written last holds the last state.
TEST(DefaultsConcurrency, ReadersWritersAndSynchronize) {
  fndtest::TempDir dir;
  auto file = dir / "defaults.plist";
  Defaults d(file);
  constexpr int kWriters = 4, kRounds = 200;
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop goes on changing it while the thread starts.
    threads.emplace_back([&, w] {
      std::string key = "writer" + std::to_string(w);
      for (int i = 0; i < kRounds; ++i) {
        json::Object entry;
        entry["Value"] = std::to_string(i);
        entry["Check"] = std::to_string(i);
        d.setObject(key, entry);
        d.setString("last", key);
        // Each writer saves in rounds 0, 10 and so on up to 190; what rounds 191 to 199 change
        // reaches the file at the latest with the synchronize after the joins.
        if (i % 10 == 0) d.synchronize();
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!stop) {
        for (int w = 0; w < kWriters; ++w) {
          if (auto e = d.dictionaryForKey("writer" + std::to_string(w))) {
            if (json::getString(*e, "Value") != json::getString(*e, "Check")) ++torn;
          }
        }
        d.keys();
      }
    });
  }
  for (int w = 0; w < kWriters; ++w) threads[w].join();
  stop = true;
  for (size_t i = kWriters; i < threads.size(); ++i) threads[i].join();
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(torn, 0);
  Defaults again(file);
  for (int w = 0; w < kWriters; ++w) {
    auto e = again.dictionaryForKey("writer" + std::to_string(w));
    ASSERT_TRUE(e);
    EXPECT_EQ(json::getString(*e, "Value"), std::to_string(kRounds - 1));
  }
  EXPECT_EQ(again.stringForKey("last"), d.stringForKey("last"));
}
