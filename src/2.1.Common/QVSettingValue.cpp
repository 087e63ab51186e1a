// Settings entries as read by everyone, with values of the wrong type read as their defaults.
#include "QVSettingValue.h"

#include <mutex>
#include <set>

#include "fnd/defaults.h"
#include "fnd/format.h"
#include "fnd/log.h"

namespace QVSettingValue {

namespace json = fnd::json;

namespace {

const char* typeName(const json::Value& v) {
  switch (v.kind()) {
    case boost::json::kind::array: return "list";
    case boost::json::kind::object: return "dictionary";
    case boost::json::kind::bool_: return "truth value";
    case boost::json::kind::null: return "empty value";
    default: return "value";
  }
}

// Logs a setting of the wrong type once for each store (a run has one).
void reportWrongType(const std::string& title, const std::string& what) {
  static std::mutex mu;
  static std::set<std::pair<const fnd::Defaults*, std::string>> reported;
  {
    std::lock_guard lock(mu);
    if (!reported.insert({&fnd::Defaults::standard(), title}).second) return;
  }
  fnd::log(fnd::format("Setting \"%@\" holds %@; its default from the settings bundle is used", title, what));
}

}  // namespace

json::Object freshEntry(const json::Object& specifier) {
  json::Object fresh = specifier;
  fresh.erase("Value");
  if (const json::Value* def = json::member(specifier, "DefaultValue")) {
    if (def->is_string()) {
      fresh["Value"] = def->get_string();
    } else if (def->is_number() || def->is_bool()) {
      fresh["Value"] = fnd::describe(*def);
    } else {
      fnd::log(fnd::format("settings bundle: the default of \"%@\" is not a text; stored without a value",
                           json::getString(specifier, "Title").value_or("")));
    }
  }
  return fresh;
}

std::optional<json::Object> bundleEntry(const std::string& title) {
  auto specifiers = fnd::loadSettingsBundle();
  if (!specifiers) return std::nullopt;
  for (const json::Value& item : *specifiers) {
    const json::Object* spec = item.if_object();
    if (spec && json::getString(*spec, "Title") == std::optional<std::string>(title)) return freshEntry(*spec);
  }
  return std::nullopt;
}

std::optional<json::Object> entry(const std::string& title) {
  std::optional<json::Value> stored = fnd::Defaults::standard().objectForKey(title);
  if (!stored) return std::nullopt;
  if (!stored->is_object()) {
    reportWrongType(title, fnd::format("a %@ where its entry belongs", typeName(*stored)));
    return bundleEntry(title);
  }
  json::Object e = std::move(stored->get_object());
  if (json::Value* v = e.if_contains("Value"); v && !v->is_string()) {
    if (v->is_number()) {
      *v = json::Value(fnd::describe(*v));
    } else {
      reportWrongType(title, fnd::format("a %@ where its text belongs", typeName(*v)));
      auto fresh = bundleEntry(title);
      const json::Value* def = fresh ? fresh->if_contains("Value") : nullptr;
      if (def) *v = *def;
      else e.erase("Value");
    }
  }
  return e;
}

std::optional<std::string> value(const std::string& title) {
  auto e = entry(title);
  if (!e) return std::nullopt;
  return json::getString(*e, "Value");
}

}  // namespace QVSettingValue
