#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace fnd {

enum class FileReadError { None, NotFound, NotRegular, TooLarge, Unreadable };

struct FileBytes {
  std::optional<std::string> bytes;  // set on success
  FileReadError error = FileReadError::None;
};

// Reads a regular file (symlinks followed) of at most `maxBytes`; devices, folders, fifos
// and larger files are refused without reading them.
FileBytes readFileBytes(const std::filesystem::path& path, size_t maxBytes);

// Writes `bytes` to `path` atomically (temporary file ".<name>.tmp.<random>" in the same folder,
// locked while it is written, fsync, rename), with mode.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes, unsigned mode = 0600);

// Makes `dir` and every missing folder above it, each for its user alone (mode 0700); folders
// that exist are left as they are. False (with errno set) when one could not be made.
bool createPrivateDirectories(const std::filesystem::path& dir);

// Removes the temporary files that writeFileAtomically left for `path` when its writer was killed:
// those last changed before this program started and that no writer holds locked. Returns how
// many went.
size_t removeStaleTemporaries(const std::filesystem::path& path);

// Renames `path` to "<path><suffix>", or when that is taken to "<path><suffix>.1", ".2", ...,
// never replacing a file. The new name, or nothing when it could not be moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, const std::string& suffix);

}  // namespace fnd
