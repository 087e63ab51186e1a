/*
 * Checks that readFileBytes hands out bytes just for regular files up to a size limit and gives
 * the reason otherwise, and that writeFileAtomically swaps in the whole new content with the
 * requested mode. Both tests build their files in a TempDir and compare contents byte for byte.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fnd/file.h"
#include "fnd_test_util.h"

using namespace fnd;
using fndtest::TempDir;

TEST(FileBytes, ReadsOnlyRegularFilesWithinTheCap) {
  TempDir dir;
  // The length 14 is given because the text holds a NUL: 11 bytes before it, the NUL and 2 after.
  fndtest::writeFile(dir / "small", std::string("d8:announce\0xe", 14));
  fndtest::writeFile(dir / "large", std::string(1001, 'x'));
  fndtest::writeFile(dir / "empty", "");
  std::filesystem::create_symlink(dir / "small", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");

  struct Case {
    std::filesystem::path path;
    FileReadError error;
    // nullopt marks a refusal, while an empty file gives an empty string.
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {dir / "small", FileReadError::None, std::string("d8:announce\0xe", 14)},
      {dir / "link", FileReadError::None, std::string("d8:announce\0xe", 14)},
      {dir / "empty", FileReadError::None, std::string()},
      {dir / "large", FileReadError::TooLarge, std::nullopt},
      {dir / "folder", FileReadError::NotRegular, std::nullopt},
      // A fifo with no writer would block a plain open; it is refused without waiting.
      {dir / "fifo", FileReadError::NotRegular, std::nullopt},
      {"/dev/zero", FileReadError::NotRegular, std::nullopt},
      {"/dev/null", FileReadError::NotRegular, std::nullopt},
      {dir / "missing", FileReadError::NotFound, std::nullopt},
      {dir / "small" / "below-a-file", FileReadError::NotFound, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto r = readFileBytes(c.path, 1000);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.bytes, c.bytes);
  }
  // Exactly at the cap is still fine.
  EXPECT_EQ(readFileBytes(dir / "large", 1001).bytes->size(), 1001u);
}

TEST(FileBytes, AtomicWriteReplacesWholeWithTheGivenMode) {
  TempDir dir;
  auto file = dir / "out.bin";
  // The longer old text would show through after the fourth byte if the file were overwritten in
  // place without being cut.
  fndtest::writeFile(file, "old content that is longer than the new one");
  ASSERT_TRUE(writeFileAtomically(file, std::string("new\0", 4), 0640));
  EXPECT_EQ(fndtest::readFile(file), std::string("new\0", 4));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // One entry in the folder means that no temporary file stayed beside out.bin.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  // No folder to write into: false, and nothing is left behind.
  EXPECT_FALSE(writeFileAtomically(dir / "no" / "such" / "file", "x"));
}
