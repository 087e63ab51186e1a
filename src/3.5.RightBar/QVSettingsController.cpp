// The settings table: rows made from the stored entries, edits written back to the store.
#include "QVSettingsController.h"

#include "OVProgressHUD.h"
#include "QVRes.h"
#include "QVSettingsStore.h"
#include "QVTranmission.h"
#include "QVUtility.h"
#include "fnd/defaults.h"
#include "fnd/format.h"
#include "fnd/log.h"
#include "fnd/url.h"
#include "ui/application.h"
#include "ui/label.h"
#include "ui/screen.h"

namespace json = fnd::json;
namespace store = QVSettingsStore;

namespace {

// Size shared by the controls of each row. The link row's cover label uses the same two values as
// its button, so a change here keeps the cover over the whole button.
constexpr double kControlWidth = 185;
constexpr double kControlHeight = 20;

gfx::Font courier() { return gfx::Font("Courier", 14); }

// Writes the entry with its new value, the flag, and writes the store through. False when the
// keychain refused a password (held for this run only).
// A store that cannot be written says so on the overlay and keeps the edit for this run.
bool storeEdit(const std::string& title, const std::string& text, const char* serverChanged) {
  // The value and the flag are both set before writeThrough runs, so that one write covers both.
  // Only setValue's result is returned; the outcome of writeThrough does not reach the caller.
  const bool saved = store::setValue(title, text);
  fnd::Defaults::standard().setString(store::kServerChanged, serverChanged);
  store::writeThrough();
  return saved;
}

// A sender that is not a text field gives an empty string, the same as a field left empty, so the
// handlers cannot tell the two apart.
std::string fieldText(ui::Control& sender) {
  if (auto* field = dynamic_cast<ui::TextField*>(&sender)) return field->text();
  return std::string();
}

// Reads the entry back from the store, so a call after storeEdit logs what is held now rather than
// what was typed. An entry that does not exist logs nothing.
void dumpEntry(const std::string& title) {
  if (auto e = store::entry(title)) QVUtility::dumpDictionary(*e);
}

// A value inside the mail link: percent-escaped like the rest, and its "&", "#" and "?" escaped too,
// so that no text from the settings or the daemon can add or end a part of the link.
std::string escapeValue(const std::string& v) {
  // The general escape has to come first. Done the other way round, the "%" of an inserted "%26"
  // could itself be escaped again and the mail program would show the code instead of the
  // character. With this order "a&b" ends as "a%26b".
  std::string escaped = fnd::url::percentEscape(v);
  std::string out;
  // A lower bound only: each replaced character grows from one to three, and the string then grows
  // by itself.
  out.reserve(escaped.size());
  for (char c : escaped) {
    switch (c) {
      case '&': out += "%26"; break;
      case '#': out += "%23"; break;
      case '?': out += "%3F"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

QVSettingsController::QVSettingsController() : ui::TableViewController(ui::TableViewStyle::Plain) {}

QVSettingsController::~QVSettingsController() = default;

void QVSettingsController::viewDidLoad() {
  ui::TableViewController::viewDidLoad();
  // Until this has run the section list is empty and the table reports no sections.
  loadUserSetting();
}

void QVSettingsController::loadUserSetting() {
  // Assigns the whole list, so a second call replaces the rows instead of adding to them. The
  // order here is the order on screen, because index paths index straight into it: section 0, row
  // 4 is the SSL switch and section 1, row 0 is the author. A null handler marks a row whose edits
  // are not stored.
  settingsArray_ = {
      Section{"Server Preferences",
              {
                  Setting{store::kIPAddress, &QVSettingsController::ipaddressChanged},
                  Setting{store::kPort, &QVSettingsController::portChanged},
                  Setting{store::kUsername, &QVSettingsController::usernameChanged},
                  Setting{store::kPassword, &QVSettingsController::passwordChanged},
                  Setting{store::kUseSSL, &QVSettingsController::usesslChanged},
                  Setting{store::kTimeout, &QVSettingsController::timeoutChanged},
              }},
      Section{"About", {Setting{store::kAuthor, nullptr}, Setting{store::kVersion, nullptr}}},
  };
  store::applyDefaults();
}

int QVSettingsController::numberOfSectionsInTableView(ui::TableView&) { return static_cast<int>(settingsArray_.size()); }

int QVSettingsController::numberOfRowsInSection(ui::TableView&, int section) {
  if (section < 0 || section >= static_cast<int>(settingsArray_.size())) return 0;
  return static_cast<int>(settingsArray_[section].settings.size());
}

std::optional<std::string> QVSettingsController::titleForHeaderInSection(ui::TableView&, int section) {
  if (section < 0 || section >= static_cast<int>(settingsArray_.size())) return std::nullopt;
  return settingsArray_[section].sectionName;
}

double QVSettingsController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return kRowHeight; }

std::shared_ptr<ui::TableViewCell> QVSettingsController::cellForRowAtIndexPath(ui::TableView& table,
                                                                               const ui::IndexPath& path) {
  fnd::log("Add component to setting dialog\n");
  auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
  // A dequeued cell still carries the control and caption of the row it showed before. Both are
  // cleared before the early returns below, which would otherwise hand back a cell with another
  // row's content.
  cell->setAccessoryView(nullptr);
  cell->textLabel()->setText(std::optional<std::string>());
  // Rows act only through their controls: a tap on a caption leaves no selection mark behind.
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);

  const gfx::Color background = QVRes::getColor(32);
  cell->setBackgroundColor(background);
  cell->contentView()->setBackgroundColor(background);
  if (auto* bg = cell->backgroundView()) bg->setBackgroundColor(background);

  // An index outside the list still gets a cell, blank but coloured like the others, rather than a
  // null pointer.
  if (path.section < 0 || path.section >= static_cast<int>(settingsArray_.size())) return cell;
  const Section& section = settingsArray_[path.section];
  if (path.row < 0 || path.row >= static_cast<int>(section.settings.size())) return cell;
  const Setting& setting = section.settings[path.row];
  const std::string& name = setting.settingName;

  auto found = store::entry(name);
  if (!found) return cell;  // no caption, no control
  // This refers into `found`, which therefore has to stay in scope for the rest of the method.
  const json::Object& e = *found;
  // The password entry is never dumped.
  if (name != store::kPassword) QVUtility::dumpDictionary(e);

  auto label = json::getString(e, "Label");
  ui::Label* caption = cell->textLabel();
  caption->setText(label);
  caption->setFont(courier());
  caption->setTextAlignment(gfx::TextAlignment::Left);
  fnd::log(fnd::format("txtlab = %@", label));

  const std::string valueType = json::getString(e, "ValueType").value_or("");
  const std::string keyboard = json::getString(e, "KeyboardType").value_or("");
  // Kept optional because the row kinds treat a missing value differently: edit fields show empty
  // text, while the check box turns on.
  const std::optional<std::string> value = json::getString(e, "Value");
  const ui::Rect frame(0, 0, kControlWidth, kControlHeight);
  const std::string identifier = "setting:" + name;

  // Controls call back through a weak reference: the table's views may outlive this controller.
  std::weak_ptr<QVSettingsController> weak = std::static_pointer_cast<QVSettingsController>(weak_from_this().lock());
  // A copy, which the callback then captures by value. It stays valid after the section list is
  // replaced or this method returns.
  auto handler = setting.selector;
  // Binds to the end of editing, so a value is stored once when the field is left and not at each
  // keystroke.
  auto bindEditEnd = [&](ui::TextField& field) {
    if (!handler) return;  // a field in the About section stores nothing
    field.addTarget(
        [weak, handler](ui::Control& sender, unsigned) {
          if (auto self = weak.lock()) handler(*self, sender);
        },
        ui::ControlEventEditingDidEnd);
  };

  std::shared_ptr<ui::View> control;
  if (valueType == "PasswordBox" || valueType == "EditBox") {
    auto field = std::make_shared<ui::TextField>(frame);
    const bool secure = valueType == "PasswordBox";
    field->setSecureTextEntry(secure);
    // The URL keyboard is for plain fields only: a "PasswordBox" entry that asks for "URL" gets
    // the default keyboard, while "NumberPad" is honoured for both kinds.
    if (keyboard == "NumberPad") {
      field->keyboardType = ui::KeyboardType::NumberPad;
    } else if (keyboard == "URL" && !secure) {
      field->keyboardType = ui::KeyboardType::URL;
    } else {
      field->keyboardType = ui::KeyboardType::Default;
    }
    if (secure) {
      // The password's entry holds no "Value", so its text comes from the store's password lookup.
      // This matters beyond display: leaving the field stores whatever it contains, so a field
      // that came up empty would replace the password with empty text.
      field->setText(name == store::kPassword ? store::passwordInEffect().value_or("") : value.value_or(""));
    } else {
      field->setText(value.value_or(""));
    }
    field->setFont(courier());
    field->setTextAlignment(gfx::TextAlignment::Right);
    bindEditEnd(*field);
    control = field;
  } else if (valueType == "LinkLabel") {
    auto button = ui::Button::make(ui::ButtonType::Custom, frame);
    // The title has to be set even though the cover label below hides it: onAuthorBtn reads the
    // address from the button's title, not from the cover.
    button->setTitle(value);
    button->setTitleColor(gfx::Color::black());
    button->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Right);
    if (auto* t = button->titleLabel()) {
      t->setFont(courier());
      t->setTextAlignment(gfx::TextAlignment::Right);
    }
    auto cover = std::make_shared<ui::Label>(ui::Rect(0, 0, kControlWidth, kControlHeight));
    cover->setText(value);
    cover->setFont(courier());
    cover->setTextAlignment(gfx::TextAlignment::Right);
    cover->setBackgroundColor(background);
    button->addSubview(cover);
    button->addTarget(
        [weak](ui::Control& sender, unsigned) {
          if (auto self = weak.lock()) self->onAuthorBtn(sender);
        },
        ui::ControlEventTouchUpInside);
    control = button;
  } else if (valueType == "StaticLabel") {
    auto l = std::make_shared<ui::Label>(frame);
    l->setText(value);
    l->setFont(courier());
    l->setTextAlignment(gfx::TextAlignment::Right);
    control = l;
  } else if (valueType == "CheckBox") {
    auto sw = std::make_shared<ui::Switch>(frame);
    // Only the exact text "False" turns the switch off. "True", a missing value and even "false"
    // all show it on.
    sw->setOn(value != std::optional<std::string>("False"));
    fnd::log(fnd::format("%d", sw->isOn() ? 1 : 0));
    // Added after setOn, so giving the switch its first state cannot reach the handler. The target
    // is usesslChanged itself and not the row's own handler, which ties the "CheckBox" kind to the
    // SSL entry.
    sw->addTarget(
        [weak](ui::Control& sender, unsigned) {
          if (auto self = weak.lock()) self->usesslChanged(sender);
        },
        ui::ControlEventValueChanged);
    control = sw;
  }
  // An entry with an unknown "ValueType" has no control here and remains a caption alone.
  if (control) {
    control->setBackgroundColor(background);
    control->setAccessibilityIdentifier(identifier);
    cell->setAccessoryView(control);
  }
  return cell;
}

void QVSettingsController::ipaddressChanged(ui::Control& sender) {
  std::string text = fieldText(sender);
  fnd::log(fnd::format("ipaddressChanged: %@", fnd::logValue(text)));
  storeEdit(store::kIPAddress, text, "YES");
  dumpEntry(store::kIPAddress);
}

void QVSettingsController::portChanged(ui::Control& sender) {
  std::string text = fieldText(sender);
  fnd::log(fnd::format("portChanged: %@", fnd::logValue(text)));
  storeEdit(store::kPort, text, "YES");
}

void QVSettingsController::usernameChanged(ui::Control& sender) {
  std::string text = fieldText(sender);
  fnd::log(fnd::format("usernameChanged: %@", fnd::logValue(text)));
  storeEdit(store::kUsername, text, "YES");
  dumpEntry(store::kUsername);
}

void QVSettingsController::passwordChanged(ui::Control& sender) {
  // The text goes to the keychain; the entry keeps no "Value". Nothing about it is logged. When the
  // keychain refuses it, the connection still uses it for this run: say that it was not saved.
  if (!storeEdit(store::kPassword, fieldText(sender), "YES"))
    OVProgressHUD::showErrorWithStatus(std::string(kPasswordNotSaved), kPasswordNotSavedDelay);
}

void QVSettingsController::timeoutChanged(ui::Control& sender) {
  std::string text = fieldText(sender);
  fnd::log(fnd::format("timeoutChanged: %@", fnd::logValue(text)));
  storeEdit(store::kTimeout, text, "NO");
}

void QVSettingsController::usesslChanged(ui::Control& sender) {
  auto* sw = dynamic_cast<ui::Switch*>(&sender);
  // These two spellings must match the comparison made when the cell is built, which looks for
  // "False". A sender that is not a switch counts as off.
  storeEdit(store::kUseSSL, sw && sw->isOn() ? "True" : "False", "YES");
}

// Fixed parts go through percentEscape alone, which leaves their "?" and "&" to divide the link,
// while each inserted value goes through escapeValue. An author of "a?b" becomes "a%3Fb" and
// cannot start the query early.
std::string QVSettingsController::authorMailURL(const std::string& author) {
  std::string url;
  url += fnd::url::percentEscape("mailto:") + escapeValue(author);
  // An empty cc field opens the query, so the subject and body that follow can both begin with
  // "&".
  url += fnd::url::percentEscape("?cc=");
  url += fnd::url::percentEscape("&subject=Mail for Quorbel Ver.") +
         escapeValue(fnd::format("%@", store::value(store::kVersion)));
  const std::string daemon = fnd::format("%@", QVTrans::getDaemonVersion());
  const std::string rpc = fnd::format("%ld", static_cast<long>(QVTrans::getRPCVersion()));
  const ui::Device& device = ui::Device::current();
  // The run of breaks leaves blank lines for the user's message above the version details.
  url += fnd::url::percentEscape("&body=<br><br><br><br><br>dmn version: ") + escapeValue(daemon);
  url += fnd::url::percentEscape("<br>rpc version: ") + escapeValue(rpc);
  url += fnd::url::percentEscape("<br>ios version: ") + escapeValue(device.systemVersion());
  url += fnd::url::percentEscape(" (") + escapeValue(device.name()) + fnd::url::percentEscape(")");
  return url;
}

void QVSettingsController::onAuthorBtn(ui::Control& sender) {
  fnd::log("onAuthorBtn");
  std::string author;
  // Reads back the title set when the cell was built. Without a button or a title the author is
  // empty, and the link still opens with subject and body but no recipient.
  if (auto* button = dynamic_cast<ui::Button*>(&sender)) author = button->titleForState(ui::ControlStateNormal).value_or("");
  ui::Application::shared().openURL(authorMailURL(author));
}
