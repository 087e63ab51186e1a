// Lines of the program's own (a literal format, numbers) go into the stderr block without a heap
// allocation and without the escaping of outside text; every other line comes out exactly as the
// escaping, masking and cutting of the log make it.
//
// A program of its own: it counts every allocation of the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "fnd/log.h"
#include "fnd_test_util.h"
#include "stderr_to_file.h"
#include "log_capture.h"

using fndtest::StderrToFile;

namespace {
// Atomic because the replaced operators below serve the whole process, whichever thread allocates.
// Relaxed order is enough: the number is only a tally and guards no other data.
std::atomic<size_t> g_allocations{0};
}  // namespace

// Replaces the global operator, so allocations made inside the logger and the standard library are
// counted too. A request for 0 bytes asks malloc for 1, since malloc(0) may return null and this
// form must return a usable pointer or throw.
void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting, so an array allocation adds one and
// not two.
void* operator new[](size_t n) { return operator new(n); }
// Counts like the throwing form but hands back null when malloc fails, as callers of the nothrow
// form expect.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// Memory from the operators above comes from malloc, so each delete form has to give it back with
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

TEST(LogOwnLines, NumbersAndLiteralsGoIntoTheBlockWithoutAllocating) {
  fndtest::TempDir dir;
  StderrToFile err(dir / "stderr");
  fnd::registerSecret("hunter22");  // a secret does not slow a line of numbers down
  const std::string eta = "9m";
  fnd::log("getTorrentList\n");  // the block is made before counting
  // Read after the directory, the redirection, the secret and eta are set up, so their allocations
  // stay out of the difference.
  const size_t before = g_allocations.load();
  for (long row = 0; row < 3; ++row) {
    fnd::logf("heightForRowAtIndexPath:%ld\n", row);
    fnd::log("getTorrentList\n");
    // row - 1 runs through -1, 0 and 1, so a negative number and zero are covered as well.
    fnd::logf("status = %d\n", static_cast<int32_t>(row - 1));
    fnd::logf("strSize = %@\n", eta);  // a text of ours that needs no escaping
  }
  fnd::logf("%lld %lu %x %5.1f%% %@ %@ %s\n", static_cast<long long>(INT64_MIN), 7ul, 255u, 12.34, 0.5, fnd::null,
            "text");
  // Taken before the expected string is built and the checks run, because those may allocate
  // themselves.
  const size_t allocations = g_allocations.load() - before;
  fnd::forgetSecret("hunter22");
  EXPECT_EQ(allocations, 0u);
  // Begins with the line logged before counting: it waits in the same block and reaches the file
  // too.
  std::string expected = "getTorrentList\n";
  for (int row = 0; row < 3; ++row)
    expected += "heightForRowAtIndexPath:" + std::to_string(row) + "\ngetTorrentList\nstatus = " +
                std::to_string(row - 1) + "\nstrSize = 9m\n";
  // 12.34 under %5.1f is padded to five characters, " 12.3", hence the two spaces after ff.
  expected += "-9223372036854775808 7 ff  12.3% 0.5 (null) text\n";
  fnd::flushLog();
  EXPECT_EQ(err.text(), expected);
}

TEST(LogOwnLines, EveryLineReadsAsTheEscapingAndMaskingOfOutsideTextMakeIt) {
  fnd::registerSecret("hunter22");
  const std::string longText(3000, 'x');
  const std::string hugeText(20000, 'y');
  // logLine is a callable so that the logging happens later, under the capture, while outsideWay
  // is already computed when the table is built.
  struct Case {
    const char* what;
    std::function<void()> logLine;
    std::string outsideWay;  // the line as the way of outside text makes it
  };
  // The first rows get their expected text from format() and logLineText(), the later ones spell
  // it out. The huge text has 20000 characters plus the line feed, which gives the 20001 bytes
  // named in the cut line.
  const Case cases[] = {
      {"a row number", [] { fnd::logf("heightForRowAtIndexPath:%ld\n", 12L); },
       fnd::logLineText(fnd::format("heightForRowAtIndexPath:%ld\n", 12L))},
      {"%ld is 32-bit", [] { fnd::logf("count = %ld\n", 10000000000LL); },
       fnd::logLineText(fnd::format("count = %ld\n", 10000000000LL))},
      {"a width and a precision", [] { fnd::logf("(%2.f%%) %08.3f|%-5d|", 5.0, -1.5, 42); },
       fnd::logLineText(fnd::format("(%2.f%%) %08.3f|%-5d|", 5.0, -1.5, 42))},
      {"numbers as objects", [] { fnd::logf("%@ %@ %@ %@", 1e20, 3.0, -7, true); },
       fnd::logLineText(fnd::format("%@ %@ %@ %@", 1e20, 3.0, -7, true))},
      {"a missing argument", [] { fnd::logf("%d %@"); }, fnd::logLineText(fnd::format("%d %@"))},
      {"an unknown conversion and a lone percent", [] { fnd::logf("%y %"); },
       fnd::logLineText(fnd::format("%y %"))},
      {"a control character in a text", [] { fnd::logf("name = %@\n", "evil\x1B[2J\r"); },
       "name = evil\\x1B[2J\\r\n"},
      {"a line feed in a text stays, as in any line", [] { fnd::logf("a %@ b", "1\n2\t3"); }, "a 1\n2\t3 b"},
      {"a text that is not ASCII", [] { fnd::logf("name = %@", "caf\xC3\xA9 \xE2\x80\xAE"); },
       "name = caf\xC3\xA9 \\u202E"},
      {"a byte that is not UTF-8", [] { fnd::logf("name = %s", "\xFF"); }, "name = \\xFF"},
      {"a control character as %c", [] { fnd::logf("[%c]", 27); }, "[\\x1B]"},
      {"a padded text", [] { fnd::logf("[%5@][%-3s]", "ab", "c"); }, "[   ab][c  ]"},
      {"a secret in a text", [] { fnd::logf("password %@ sent", "is hunter22!"); }, "password is ********! sent"},
      {"a line longer than the stack buffer", [&] { fnd::logf("%@\n", longText); }, longText + "\n"},
      {"a line longer than a log line is cut",
       [&] { fnd::logf("%@\n", hugeText); },
       std::string(fnd::kMaxLogLine, 'y') + "... (20001 bytes)\n"},
      {"a literal with a control character", [] { fnd::log("tab\there\x1B\n"); }, "tab\there\\x1B\n"},
      {"a literal", [] { fnd::log("refreshAll finished"); }, "refreshAll finished"},
  };
  // A fresh capture per case keeps earlier lines out of lines()[0]. One log call counts as one
  // entry, even when its text holds a line feed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::LogCapture cap;
    c.logLine();
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0], c.outsideWay);
  }
  fnd::forgetSecret("hunter22");
}

}  // namespace
