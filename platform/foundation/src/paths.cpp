/*
 * Works out the configuration and resource directories afresh on each call: an override set by the
 * process wins, then the environment, then a fallback. One mutex guards both overrides, and an
 * empty override counts as none.
 */
#include "fnd/paths.h"

#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace fnd {
namespace {
std::mutex mu;
std::filesystem::path configOverride;
std::filesystem::path resourceOverride;

std::filesystem::path executableDir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink writes no terminator, hence the byte held back above.
  buf[n] = 0;
  return std::filesystem::path(buf).parent_path();
}
}  // namespace

std::filesystem::path configDir() {
  std::lock_guard lock(mu);
  if (!configOverride.empty()) return configOverride;
  // A relative XDG_CONFIG_HOME is passed over and HOME decides.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::filesystem::path(x) / "quorbel";
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".config" / "quorbel";
  return std::filesystem::path("/tmp") / "quorbel-config";
}

void setConfigDir(std::filesystem::path dir) {
  std::lock_guard lock(mu);
  configOverride = std::move(dir);
}

std::filesystem::path resourceDir() {
  std::lock_guard lock(mu);
  if (!resourceOverride.empty()) return resourceOverride;
  if (const char* r = std::getenv("QUORBEL_RESOURCES"); r && *r) return r;
  // With an error_code a failed lookup reads as "not a directory" instead of throwing.
  std::error_code ec;
  auto installed = executableDir() / ".." / "share" / "quorbel";
  if (std::filesystem::is_directory(installed, ec)) return installed;
#ifdef QV_DEFAULT_RESOURCE_DIR
  return QV_DEFAULT_RESOURCE_DIR;
#else
  return executableDir() / "resources";
#endif
}

void setResourceDir(std::filesystem::path dir) {
  std::lock_guard lock(mu);
  resourceOverride = std::move(dir);
}

// An absolute argument replaces the resource directory, as path's operator/ does.
std::filesystem::path resourcePath(const std::string& relative) { return resourceDir() / relative; }

}  // namespace fnd
