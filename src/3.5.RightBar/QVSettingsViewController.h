#pragma once
// The settings panel: slides down over the main screen with the settings table (QVSettingsController)
// in its placeholder and a close button. Closing slides it back up over 0.5 s; 0.6 s after the button
// the panel removes itself and records that the first run is done ("SavedVersion" = the stored
// "Version", "FirstRun" = "3").
#include <memory>
#include <string>

#include "ui/button.h"
#include "ui/view_controller.h"

class QVSettingsController;

class QVSettingsViewController : public ui::ViewController {
 public:
  // The panel's nib, named after the class (both idioms).
  static constexpr const char* kNib = "QVSettingsViewController";
  static constexpr double kSlideDuration = 0.5;
  static constexpr double kCloseDelay = 0.6;

  // The platform's default initialiser — create with std::make_shared.
  QVSettingsViewController();
  ~QVSettingsViewController() override;

  void viewDidLoad() override;
  void viewDidUnload() override;

  // The frame above the screen the panel slides from and back to (tablet 200,-500,566,430; phone
  // 0,-500,320,430).
  static ui::Rect startFrame();
  // The frame the panel shows at: the screen's bounds, 22 points lower and shorter on system 7.0+.
  static ui::Rect shownFrame();

  // The close button's action: slides the panel out and schedules finishClose at 0.6 s.
  void onCloseBtn(ui::Control* sender);
  // Removes the panel and writes "SavedVersion" and "FirstRun" = "3".
  void finishClose();

  bool bShown() const { return bShown_; }
  void setBShown(bool shown) { bShown_ = shown; }
  // Outlets (not owning).
  ui::View* settingViewPos() const { return settingViewPos_; }
  void setSettingViewPos(ui::View* v) { settingViewPos_ = v; }
  ui::Button* closeButton() const { return closeButton_; }
  void setCloseButton(ui::Button* b) { closeButton_ = b; }

  const std::shared_ptr<QVSettingsController>& settingController() const { return settingController_; }

  // The panel's nib (called by the constructor; idempotent).
  static void registerNibs();

 private:
  std::shared_ptr<QVSettingsController> settingController_;
  ui::View* settingViewPos_ = nullptr;
  ui::Button* closeButton_ = nullptr;
  bool bShown_ = false;
};
