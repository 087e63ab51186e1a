/*
 * Finds icon files and display words by an English status word, in the table picked by the current
 * style or language. The setters and getters build the tables first when needed, then work on one
 * shared state. Style and language are plain names resolved at lookup time, so switching them
 * rebuilds nothing.
 */
#include "QVResource.h"

#include <map>
#include <memory>

namespace {

using Table = std::map<std::string, std::string>;

// The process-wide state. Used on the main thread only.
struct State {
  bool initialised = false;
  std::map<std::string, std::shared_ptr<const Table>> styles;  // style name -> icon table
  std::map<std::string, std::shared_ptr<const Table>> langs;   // language name -> word table
  std::string style = "Default";
  std::string lang = "English";
};

State& state() {
  static State s;
  return s;
}

std::optional<std::string> lookup(const std::map<std::string, std::shared_ptr<const Table>>& tables,
                                  const std::string& name, const std::string& word) {
  // Two exact, case-sensitive searches: the name picks the table, then the word picks the entry. A
  // miss in either gives nothing, with no fallback to "Default" or "English".
  auto t = tables.find(name);
  if (t == tables.end()) return std::nullopt;
  auto entry = t->second->find(word);
  if (entry == t->second->end()) return std::nullopt;
  return entry->second;
}

}  // namespace

void QVResource::initResource() {
  State& s = state();
  if (s.initialised) return;

  auto icons = std::make_shared<const Table>(Table{
      {"All", "Ellegant_Star_44_44.png"},
      {"Paused", "Ellegant_Pause_44_44.png"},
      {"Downloading", "Ellegant_Download_44_44.png"},
      {"Finished", "Ellegant_Finish_Stopped_44_44.png"},
      {"Seeding", "Ellegant_Seeding_44_44.png"},
      {"Verifying", "Ellegant_Checking_44_44.png"},
      {"Waiting", "Ellegant_Waiting_44_44.png"},
      {"Refresh", "Ellegant_Refresh_22_22.png"},
  });
  // Both style names share the one icon table.
  s.styles = {{"Ellegant", icons}, {"Default", icons}};

  auto english = std::make_shared<const Table>(Table{
      {"All", "All"},
      {"Paused", "Paused"},
      {"Downloading", "Downloading"},
      {"Finished", "Finished"},
      {"Seeding", "Seeding"},
      {"Verifying", "Verifying"},
      {"Waiting", "Waiting"},
  });
  auto chinese = std::make_shared<const Table>(Table{
      {"All", "所有种子"},
      {"Paused", "暂停"},
      {"Downloading", "下载中"},
      {"Finished", "已完成"},
      {"Seeding", "做种中"},
      {"Verifying", "检查中"},
      {"Waiting", "等待检查"},
  });
  s.langs = {{"English", english}, {"Chinese", chinese}};
  // Set last, so a build cut short by an exception is done again by the next call.
  s.initialised = true;
}

void QVResource::setStyle(const std::string& style) {
  initResource();
  state().style = style;
}

void QVResource::setLang(const std::string& lang) {
  initResource();
  state().lang = lang;
}

std::optional<std::string> QVResource::getIcon(const std::string& word) {
  initResource();
  return lookup(state().styles, state().style, word);
}

std::optional<std::string> QVResource::getWording(const std::string& word) {
  initResource();
  // With "Chinese" set, "Seeding" gives "做种中"; the key stays the English word in both languages.
  return lookup(state().langs, state().lang, word);
}

// The flag is cleared along with the tables, which makes the next lookup or setter build them
// again.
void QVResource::reset() { state() = State{}; }

bool QVResource::isInitialised() { return state().initialised; }
