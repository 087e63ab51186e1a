#pragma once
// The emulated on-screen keyboard and the typing entry points.
//
// While a text field edits, the keyboard shows in a window of its own (ui::KeyboardWindow, at
// kWindowLevelKeyboard) along the bottom edge of the device as held (the status-bar
// orientation: portrait at the screen's bottom, upside down at its top, landscape left at its
// right, landscape right at its left), kKeyboardHeight... points thick, sliding in and out over
// kKeyboardAnimationDuration. The window takes the touches on it: a tap on a key types.
//
// Notifications on fnd::NotificationCenter::defaultCenter() (object: none), posted on the main
// thread: will-show when it starts to slide in, did-show when it is in place, will-hide and
// did-hide likewise. Moving the focus from one field to another keeps the keyboard up and posts
// nothing. User info (std::any values):
//   kKeyboardFrameBeginUserInfoKey   gfx::Rect   the frame before the move, screen coordinates
//   kKeyboardFrameEndUserInfoKey     gfx::Rect   the frame after the move
//   kKeyboardAnimationDurationUserInfoKey  double  seconds
//   kKeyboardAnimationCurveUserInfoKey     int     ui::AnimationOptions curve >> 16 (0 = ease in-out)
// The frames are in the screen's fixed coordinates, like the status bar's frame: in landscape
// the keyboard is a vertical strip, so its thickness is the frame's width.
//
// Finding the keyboard's height from the window list (what the status overlay does): the
// keyboard window is the only window whose class is not exactly ui::Window (className() !=
// "ui::Window"). Its first subview is a KeyboardHostView, whose description begins with
// "<UIPeripheralHostView"; that view's first subview is the KeyboardView, whose description
// begins with "<UIKeyboard" and whose bounds height is the keyboard's thickness. The window
// exists from the first will-show until the did-hide; it is destroyed then, so no window is
// found while no keyboard shows.
#include <memory>
#include <string>

#include "gfx/geometry.h"
#include "ui/window.h"

namespace ui {

class TextField;

inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

inline constexpr WindowLevel kWindowLevelKeyboard = 1500;
inline constexpr double kKeyboardAnimationDuration = 0.25;
inline constexpr double kKeyboardHeightTablet = 264;
inline constexpr double kKeyboardHeightPhonePortrait = 216;
inline constexpr double kKeyboardHeightPhoneLandscape = 162;

// Hints a text field gives the keyboard.
enum class KeyboardType {
  Default,
  ASCIICapable,
  NumbersAndPunctuation,
  URL,
  NumberPad,
  PhonePad,
  NamePhonePad,
  EmailAddress,
  DecimalPad,
};
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class TextAutocorrectionType { Default, No, Yes };
enum class TextAutocapitalizationType { None, Words, Sentences, AllCharacters };

// The keyboard's window.
class KeyboardWindow : public Window {
 public:
  explicit KeyboardWindow(const Rect& frame);
};

// The host of the keys (first subview of the keyboard window).
class KeyboardHostView : public View {
 public:
  explicit KeyboardHostView(const Rect& frame) : View(frame) {}
  std::string description() const override;  // "<UIPeripheralHostView: ...>"
};

// The keys. Bounds: the keyboard's length along its edge by its thickness.
class KeyboardView : public View {
 public:
  explicit KeyboardView(const Rect& frame);
  std::string description() const override;  // "<UIKeyboard: ...>"

  KeyboardType keyboardType() const { return type_; }
  void setKeyboardType(KeyboardType t);
  ReturnKeyType returnKeyType() const { return returnType_; }
  void setReturnKeyType(ReturnKeyType t);

  // The key at a point in this view's coordinates: its text ("\b" backspace, "\n" return), or "".
  std::string keyAt(Point p) const;

  void drawRect(gfx::Context& ctx, const Rect& dirty) override;
  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesEnded(const Touches& touches, const Event& event) override;
  void touchesCancelled(const Touches& touches, const Event& event) override;

 private:
  struct Key {
    Rect rect;
    std::string value;  // what it types
    std::string cap;    // what it shows
  };
  std::vector<Key> keys() const;
  KeyboardType type_ = KeyboardType::Default;
  ReturnKeyType returnType_ = ReturnKeyType::Default;
  std::string pressed_;
};

// The keyboard's state; one for the application.
class Keyboard {
 public:
  static Keyboard& shared();

  enum class Phase { Hidden, Showing, Shown, Hiding };
  Phase phase() const { return phase_; }
  // Showing, shown or sliding in.
  bool isVisible() const { return phase_ == Phase::Showing || phase_ == Phase::Shown; }
  // The frame when in place (screen coordinates) for the current orientation.
  static Rect frameForOrientation();
  static double thickness();
  KeyboardWindow* window() const { return window_.get(); }
  KeyboardView* keyboardView() const { return keys_.get(); }

  // Text fields report here.
  void fieldDidBeginEditing(TextField& field);
  void fieldDidEndEditing(TextField& field);
  // Around a move of the first responder from one field to another: the keyboard stays up.
  void beginFocusTransfer() { ++transfer_; }
  void endFocusTransfer();

  // Between tests: drops the window at once, without notifications.
  void reset();

 private:
  Keyboard();
  void show(TextField& field);
  void hide();
  void place();
  void post(const char* name, const Rect& begin, const Rect& end);
  Rect offscreenFrame() const;

  Phase phase_ = Phase::Hidden;
  std::shared_ptr<KeyboardWindow> window_;
  std::shared_ptr<KeyboardHostView> host_;
  std::shared_ptr<KeyboardView> keys_;
  TextField* editing_ = nullptr;
  int transfer_ = 0;
  bool hidePending_ = false;
  unsigned generation_ = 0;
  uint64_t orientationObserver_ = 0;
};

// Typing entry points for the window backends and tests: they act on the application's first
// responder (a text field while one edits) and do nothing when there is none.
struct TextInput {
  static void insertText(const std::string& text);
  static void deleteBackward();
  static void deleteForward();
  static void returnKey();
  static void key(Key k);
  // The edit commands of a text field: copy and cut do nothing in a secure field.
  static void copy();
  static void cut();
  static void paste();
  static void selectAll();
};

}  // namespace ui
