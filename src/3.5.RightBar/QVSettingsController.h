#pragma once
// The settings table inside the settings panel: two sections ("Server Preferences" with the six
// server settings, "About" with the author link and the version), one row per setting with a control
// made from its stored entry's "ValueType". Its view load applies the defaults from the settings
// bundle (QVSettingsStore::loadUserSetting). Edits reach the store when a text field's editing ends
// or the switch changes; the password goes to the keychain only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/button.h"
#include "ui/switch.h"
#include "ui/table_view_controller.h"
#include "ui/text_field.h"

class QVSettingsController : public ui::TableViewController {
 public:
  static constexpr double kRowHeight = 44.0;
  static constexpr const char* kCellIdentifier = "Cell";
  // The overlay's error result when the keychain refused a typed password, and how long it stays.
  static constexpr const char* kPasswordNotSaved = "Password not saved\nNo keychain available";
  static constexpr double kPasswordNotSavedDelay = 2.0;

  // One row of the table model.
  struct Setting {
    std::string settingName;                              // the setting's title (its store key)
    std::function<void(QVSettingsController&, ui::Control&)> selector;  // change handler, or none
  };
  struct Section {
    std::string sectionName;
    std::vector<Setting> settings;
  };

  // The platform's default initialiser: a table of the plain style — create with std::make_shared.
  QVSettingsController();
  ~QVSettingsController() override;

  void viewDidLoad() override;
  // Builds settingsArray and applies the defaults from the settings bundle.
  void loadUserSetting();

  // Table data source and delegate.
  int numberOfSectionsInTableView(ui::TableView& table) override;
  int numberOfRowsInSection(ui::TableView& table, int section) override;
  std::optional<std::string> titleForHeaderInSection(ui::TableView& table, int section) override;
  double heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override {}
  bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override { return true; }

  // Change handlers (the sender is the row's control).
  void ipaddressChanged(ui::Control& sender);
  void portChanged(ui::Control& sender);
  void usernameChanged(ui::Control& sender);
  void passwordChanged(ui::Control& sender);
  void timeoutChanged(ui::Control& sender);
  void usesslChanged(ui::Control& sender);
  // Opens the author mail link through ui::Application::openURL.
  void onAuthorBtn(ui::Control& sender);
  // The mail link the author button opens (percent-escaped).
  static std::string authorMailURL(const std::string& author);

  const std::vector<Section>& settingsArray() const { return settingsArray_; }

 private:
  std::vector<Section> settingsArray_;
};
