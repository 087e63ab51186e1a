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

// Writes `bytes` to `path` atomically (temporary file in the same folder, fsync, rename), with mode.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes, unsigned mode = 0600);

}  // namespace fnd
