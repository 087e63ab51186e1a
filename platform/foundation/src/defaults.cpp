#include "fnd/defaults.h"

#include <sys/stat.h>

#include <system_error>

#include "fnd/file.h"
#include "fnd/log.h"
#include "fnd/paths.h"

namespace fnd {
namespace {

constexpr size_t kMaxDefaultsBytes = 16u << 20;

struct Standard {
  std::mutex mu;
  std::shared_ptr<Defaults> current;
  // Stores dropped by resetStandard() stay alive: a reference handed out earlier must not dangle.
  std::vector<std::shared_ptr<Defaults>> retired;
};

Standard& standardState() {
  // Never deleted, so the stores stay usable while other static objects are destroyed at exit.
  static Standard* s = new Standard;
  return *s;
}

}  // namespace

Defaults& Defaults::standard() {
  auto& s = standardState();
  std::lock_guard lock(s.mu);
  if (!s.current) s.current = std::make_shared<Defaults>(configDir() / "defaults.plist");
  return *s.current;
}

// Does not synchronize, so unsaved changes stay in the retired store. The next standard() asks
// configDir() again and loads a new one.
void Defaults::resetStandard() {
  auto& s = standardState();
  std::lock_guard lock(s.mu);
  if (s.current) s.retired.push_back(std::move(s.current));
  s.current.reset();
}

Defaults::Defaults(std::filesystem::path file) : file_(std::move(file)) {
  std::lock_guard lock(mu_);
  // A write cut short (the program killed between the temporary file and the rename) leaves its
  // temporary file behind; none of this program's own writes has begun yet.
  if (size_t n = removeStaleTemporaries(file_)) {
    logf("defaults: removed %@ unfinished temporary file(s) of %@", static_cast<long long>(n), file_.string());
  }
  loadLocked();
}

// The caller holds mu_. Values not yet written are dropped, and every failure leaves an empty
// store rather than an error.
void Defaults::loadLocked() {
  values_.clear();
  dirty_ = false;
  auto r = readFileBytes(file_, kMaxDefaultsBytes);
  if (!r.bytes && r.error == FileReadError::NotFound) {
    logf("defaults: no file at %@ yet; starting empty", file_.string());
    return;
  }
  std::string why = "is not a property list dictionary";
  if (r.bytes) {
    auto v = parsePlist(*r.bytes, &why);
    if (v && v->is_object()) {
      values_ = std::move(v->get_object());
      return;
    }
    // Set again because parsePlist was handed why and may have changed it.
    if (v) why = "is not a property list dictionary";
  } else {
    why = r.error == FileReadError::TooLarge ? "is too large" : r.error == FileReadError::NotRegular ? "is not a regular file" : "cannot be read";
  }
  // Keep what is there aside (it may still be worth something), beside any copy kept earlier; the
  // next synchronize writes a sound file in its place.
  std::optional<std::filesystem::path> aside = moveAside(file_, ".corrupt");
  logf("defaults: %@ %@; starting empty (kept as %@)", file_.string(), why, aside ? aside->string() : std::string("-"));
}

// Returns a copy, since a reference into values_ could be invalidated by another thread once the
// lock is gone.
std::optional<json::Value> Defaults::objectForKey(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->value();
}

std::optional<std::string> Defaults::stringForKey(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = values_.find(key);
  if (it == values_.end() || !it->value().is_string()) return std::nullopt;
  return std::string(it->value().get_string());
}

std::optional<json::Object> Defaults::dictionaryForKey(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = values_.find(key);
  if (it == values_.end() || !it->value().is_object()) return std::nullopt;
  return it->value().get_object();
}

void Defaults::setObject(const std::string& key, json::Value value) {
  std::lock_guard lock(mu_);
  values_[key] = std::move(value);
  dirty_ = true;
}

void Defaults::setString(const std::string& key, const std::string& value) { setObject(key, json::Value(value)); }

void Defaults::removeObject(const std::string& key) {
  std::lock_guard lock(mu_);
  // Removing an absent key leaves dirty_ alone and so causes no write.
  if (values_.erase(key) > 0) dirty_ = true;
}

std::vector<std::string> Defaults::keys() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  out.reserve(values_.size());
  for (const auto& kv : values_) out.emplace_back(kv.key());
  return out;
}

bool Defaults::synchronize() {
  std::lock_guard writeLock(writeMu_);
  std::string xml;
  {
    std::lock_guard lock(mu_);
    std::error_code ec;
    if (!dirty_ && std::filesystem::exists(file_, ec)) return true;
    xml = writePlistXml(json::Value(values_));
    dirty_ = false;
  }
  // A folder made here is the user's alone.
  if (!createPrivateDirectories(file_.parent_path()) || !writeFileAtomically(file_, xml, 0600)) {
    std::error_code e(errno, std::generic_category());
    logf("defaults: cannot write %@: %@", file_.string(), e.message());
    std::lock_guard lock(mu_);
    dirty_ = true;  // try again at the next synchronize
    lastWriteError_ = e.message();
    return false;
  }
  std::lock_guard lock(mu_);
  lastWriteError_.clear();
  return true;
}

std::string Defaults::lastWriteError() const {
  std::lock_guard lock(mu_);
  return lastWriteError_;
}

void Defaults::reload() {
  std::lock_guard writeLock(writeMu_);
  std::lock_guard lock(mu_);
  loadLocked();
}

}  // namespace fnd
