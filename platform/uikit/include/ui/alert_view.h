#pragma once
// A modal alert: title, message and buttons in a box over a dimmed screen, in an alert-level
// window of its own. Button indices: the cancel button (when given) is 0, the other buttons
// follow in order. A tap on a button calls clickedButtonAtIndex and then dismisses the alert;
// didDismissWithButtonIndex follows when the fade-out has ended (kDismissDuration).
// dismissWithClickedButtonIndex dismisses without clickedButtonAtIndex. A shown alert keeps
// itself alive until it is dismissed. The alert always fits the screen with its buttons: a message
// too long for it is shown cut after the last line that fits, ending in "…" (message() keeps it whole).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/button.h"
#include "ui/label.h"
#include "ui/window.h"

namespace ui {

class AlertView;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void clickedButtonAtIndex(AlertView& alert, int buttonIndex) {}
  virtual void willPresentAlertView(AlertView& alert) {}
  virtual void didPresentAlertView(AlertView& alert) {}
  virtual void willDismissWithButtonIndex(AlertView& alert, int buttonIndex) {}
  virtual void didDismissWithButtonIndex(AlertView& alert, int buttonIndex) {}
};

class AlertView : public View {
 public:
  static constexpr double kWidth = 270;
  static constexpr double kButtonHeight = 44;
  static constexpr double kPresentDuration = 0.2;
  static constexpr double kDismissDuration = 0.2;

  AlertView(std::optional<std::string> title, std::optional<std::string> message, AlertViewDelegate* delegate,
            std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles = {});
  static std::shared_ptr<AlertView> make(std::optional<std::string> title, std::optional<std::string> message,
                                         AlertViewDelegate* delegate, std::optional<std::string> cancelButtonTitle,
                                         std::vector<std::string> otherButtonTitles = {}) {
    return std::make_shared<AlertView>(std::move(title), std::move(message), delegate, std::move(cancelButtonTitle),
                                       std::move(otherButtonTitles));
  }
  ~AlertView() override;

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> t);
  const std::optional<std::string>& message() const { return message_; }
  void setMessage(std::optional<std::string> m);
  AlertViewDelegate* delegate() const { return delegate_; }
  void setDelegate(AlertViewDelegate* d) { delegate_ = d; }

  // Returns the new button's index.
  int addButtonWithTitle(const std::string& title);
  int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
  // The title, or none for an index out of range.
  std::optional<std::string> buttonTitleAtIndex(int index) const;
  // -1 when there is no cancel button.
  int cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(int i) { cancelIndex_ = i; }
  int firstOtherButtonIndex() const;

  bool isVisible() const { return visible_; }
  // Shows the alert in its own window (no effect while it is shown).
  void show();
  void dismissWithClickedButtonIndex(int buttonIndex, bool animated);
  // A tap on the button (tests and scenario steps): clickedButtonAtIndex, then the dismissal.
  void tapButtonAtIndex(int buttonIndex);

  // The alert's window while shown (an alert-level window over the whole screen), or none.
  Window* alertWindow() const { return window_.get(); }
  // The button views, by index.
  Button* buttonAtIndex(int index) const;
  // The alerts shown now, oldest first.
  static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
  // Between tests: removes every shown alert without callbacks.
  static void dismissAllWithoutCallbacks();

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  std::string description() const override;  // adds "; title = '...'"

 private:
  void rebuildButtons();
  double buttonsHeight() const;
  // The message's height in the alert: all of it, or the lines that fit on the screen.
  double messageHeight() const;
  void finishDismiss(int index);

  std::optional<std::string> title_, message_;
  AlertViewDelegate* delegate_ = nullptr;
  std::vector<std::string> buttons_;
  int cancelIndex_ = -1;
  std::shared_ptr<Label> titleLabel_, messageLabel_;
  std::vector<std::shared_ptr<Button>> buttonViews_;
  std::shared_ptr<Window> window_;
  bool visible_ = false;
  bool dismissing_ = false;
};

}  // namespace ui
