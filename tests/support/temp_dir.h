#pragma once
// A uniquely named temporary folder, removed with everything in it when the object goes.
#include <filesystem>
#include <string>

namespace qvtest {

class TempDir {
 public:
  // Made under $TMPDIR (or /tmp) as "<prefix>-XXXXXX"; throws std::runtime_error on failure.
  explicit TempDir(const std::string& prefix = "qv-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& sub) const { return path_ / sub; }
  // Leaves the folder in place when the object goes (for looking at it after a failure).
  void keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

// Writes bytes to a file (parents made as needed); throws on failure.
void writeFile(const std::filesystem::path& file, std::string_view bytes);
// Reads a whole file; throws on failure.
std::string readFile(const std::filesystem::path& file);

}  // namespace qvtest
