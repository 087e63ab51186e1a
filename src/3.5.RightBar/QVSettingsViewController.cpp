// The settings panel: hosts the settings table, slides itself out and records the first run's end.
#include "QVSettingsViewController.h"

#include <cstdlib>

#include "QVDevice.h"
#include "QVRes.h"
#include "QVSettingsController.h"
#include "QVSettingsStore.h"
#include "fnd/defaults.h"
#include "fnd/log.h"
#include "fnd/runloop.h"
#include "ui/label.h"
#include "ui/nib.h"
#include "ui/screen.h"

namespace {

bool isPhone() { return ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone; }

// The panel's nib: the view at the start frame's size, a title, the close button at the top right and
// the placeholder for the table below them; both grow with the panel.
ui::NibObjects buildPanelNib(ui::Object* owner) {
  const ui::Rect start = QVSettingsViewController::startFrame();
  const double w = start.size.width, h = start.size.height;
  auto view = std::make_shared<ui::View>(ui::Rect(0, 0, w, h));
  view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
  view->setClipsToBounds(true);

  auto title = std::make_shared<ui::Label>(ui::Rect(12, 6, 200, 32));
  title->setText("Settings");
  title->setFont(gfx::Font::boldSystem(17));
  view->addSubview(title);

  auto close = ui::Button::make(ui::ButtonType::System, ui::Rect(w - 84, 6, 76, 32));
  close->setTitle(std::string("Close"));
  close->setTitleColor(QVRes::getColor(52));
  close->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin);
  close->setAccessibilityIdentifier("settings.close");
  view->addSubview(close);

  auto pos = std::make_shared<ui::View>(ui::Rect(0, 44, w, h - 44));
  pos->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
  view->addSubview(pos);

  if (auto* panel = dynamic_cast<QVSettingsViewController*>(owner)) {
    panel->setSettingViewPos(pos.get());
    panel->setCloseButton(close.get());
    std::weak_ptr<QVSettingsViewController> weak =
        std::static_pointer_cast<QVSettingsViewController>(panel->weak_from_this().lock());
    close->addTarget(
        [weak](ui::Control& sender, unsigned) {
          if (auto self = weak.lock()) self->onCloseBtn(&sender);
        },
        ui::ControlEventTouchUpInside);
  }
  return {view};
}

}  // namespace

void QVSettingsViewController::registerNibs() {
  if (!ui::NibRegistry::shared().hasNib(kNib)) ui::NibRegistry::shared().registerNib(kNib, buildPanelNib);
}

QVSettingsViewController::QVSettingsViewController() : ui::ViewController("") { registerNibs(); }

QVSettingsViewController::~QVSettingsViewController() = default;

ui::Rect QVSettingsViewController::startFrame() {
  return isPhone() ? ui::Rect(0, -500, 320, 430) : ui::Rect(200, -500, 566, 430);
}

ui::Rect QVSettingsViewController::shownFrame() {
  ui::Rect r = ui::Screen::main().bounds();
  if (QVIsSystem7OrLater()) {
    r.origin.y += 22;
    r.size.height -= 22;
  }
  return r;
}

void QVSettingsViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  settingController_ = std::make_shared<QVSettingsController>();
  // Loading the table's view applies the defaults (QVSettingsController::loadUserSetting).
  std::shared_ptr<ui::View> table = settingController_->view();
  const gfx::Color background = QVRes::getColor(32);
  if (settingViewPos_) {
    const ui::Rect pos = settingViewPos_->bounds();
    table->setFrame(ui::Rect(0, 0, pos.size.width, pos.size.height));
    table->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    settingViewPos_->addSubview(table);
  }
  table->setBackgroundColor(background);
  view()->setBackgroundColor(background);
  bShown_ = false;
  fnd::log("Settings view is loaded.\n");
}

void QVSettingsViewController::viewDidUnload() {
  settingViewPos_ = nullptr;
  closeButton_ = nullptr;
  ui::ViewController::viewDidUnload();
}

void QVSettingsViewController::onCloseBtn(ui::Control*) {
  std::shared_ptr<ui::View> v = view();
  const ui::Rect start = startFrame();
  ui::View::animate(kSlideDuration, [&] { v->setFrame(start); });
  // The timer holds the panel until it has run, as a timer holds its target.
  auto self = std::static_pointer_cast<QVSettingsViewController>(shared_from_this());
  fnd::Timer::schedule(kCloseDelay, false, [self](fnd::Timer&) { self->finishClose(); });
}

void QVSettingsViewController::finishClose() {
  // An edit still in progress ends (and is stored) as its field leaves the window here.
  if (auto* v = viewIfLoaded()) v->removeFromSuperview();
  auto& defaults = fnd::Defaults::standard();
  QVSettingsStore::saveVersion();
  defaults.setString(QVSettingsStore::kFirstRun, "3");
  // Not written: the close still counts for this run (the list polls from now on).
  QVSettingsStore::writeThrough();
  bShown_ = false;
}
