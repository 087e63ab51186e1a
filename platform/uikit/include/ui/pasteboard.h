#pragma once
// The general pasteboard: one text. Its backing store is pluggable: memory by default (headless
// runs and tests); a window backend plugs in the desktop clipboard with setStore. Thread-safe.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ui {

class PasteboardStore {
 public:
  virtual ~PasteboardStore() = default;
  virtual std::optional<std::string> string() = 0;
  virtual void setString(const std::optional<std::string>& text) = 0;
};

// Keeps the text in memory.
class MemoryPasteboardStore final : public PasteboardStore {
 public:
  std::optional<std::string> string() override;
  void setString(const std::optional<std::string>& text) override;

 private:
  std::mutex mu_;
  std::optional<std::string> text_;
};

// A store made of two functions (e.g. over the SDL clipboard). Clearing sets the empty text.
class FunctionPasteboardStore final : public PasteboardStore {
 public:
  FunctionPasteboardStore(std::function<std::optional<std::string>()> get, std::function<void(const std::string&)> set)
      : get_(std::move(get)), set_(std::move(set)) {}
  std::optional<std::string> string() override { return get_ ? get_() : std::nullopt; }
  void setString(const std::optional<std::string>& text) override {
    if (set_) set_(text.value_or(std::string()));
  }

 private:
  std::function<std::optional<std::string>()> get_;
  std::function<void(const std::string&)> set_;
};

class Pasteboard {
 public:
  static Pasteboard& general();

  // The text, or none when the pasteboard holds no text (an empty text counts as none).
  std::optional<std::string> string() const;
  void setString(const std::string& text);
  void clear();
  bool hasStrings() const { return string().has_value(); }
  // Increases with every change made through this object.
  long changeCount() const;

  // Replaces the backing store; none restores a fresh memory store.
  void setStore(std::shared_ptr<PasteboardStore> store);
  std::shared_ptr<PasteboardStore> store() const;

 private:
  Pasteboard();
  mutable std::mutex mu_;
  std::shared_ptr<PasteboardStore> store_;
  long changes_ = 0;
};

}  // namespace ui
