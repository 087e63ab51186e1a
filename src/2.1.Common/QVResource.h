#pragma once
// An alternative set of status icons chosen by icon style, and the status words in two
// languages, chosen by a current style ("Default" at start) and a current language ("English").
#include <optional>
#include <string>

class QVResource {
 public:
  QVResource() = delete;

  // Builds the tables once.
  static void initResource();
  // The current style becomes `style`, the current language `lang`. Names are not checked:
  // an unknown name makes every later lookup give nothing until a known one is set.
  static void setStyle(const std::string& style);
  static void setLang(const std::string& lang);
  // The image file of a status word ("Seeding" -> "Ellegant_Seeding_44_44.png") in the current
  // style; nothing for an unknown style or word.
  static std::optional<std::string> getIcon(const std::string& word);
  // The display text of a status word in the current language; nothing for an unknown language
  // or word ("Refresh" has an icon but no word).
  static std::optional<std::string> getWording(const std::string& word);

  // Back to the start: tables not built, style "Default", language "English" (tests).
  static void reset();
  static bool isInitialised();
};
