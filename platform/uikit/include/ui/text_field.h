#pragma once
// A one-line text field.
//
// Editing begins with a tap on the field or becomeFirstResponder (the delegate may refuse with
// textFieldShouldBeginEditing) and ends when the field resigns (the delegate may refuse with
// textFieldShouldEndEditing), when another field takes the focus (the old field's end comes
// before the new field's begin) and, at once and without asking, when the field leaves its
// window. Begin: textFieldDidBeginEditing, then the EditingDidBegin actions, then the keyboard
// shows. End: textFieldDidEndEditing, then the EditingDidEnd actions, then the keyboard hides
// (unless another field took the focus). Typed text passes shouldChangeCharactersInRange, then
// changes the text and sends EditingChanged. Return asks textFieldShouldReturn; when it agrees,
// the EditingDidEndOnExit actions run, and when there are any, the field resigns.
//
// Text positions are byte offsets into the UTF-8 text, always on character boundaries. The
// insertion point is a caret (no selection); Left, Right, Home and End move it.
//
// A secure field never shows its text: it draws one bullet per character; description() and
// displayText() give bullets; copy and cut do nothing; the field never logs its text.
#include <optional>
#include <string>
#include <vector>

#include "gfx/text.h"
#include "ui/control.h"
#include "ui/keyboard.h"

namespace ui {

class TextField;

struct TextRange {
  size_t location = 0;
  size_t length = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The field's delegate (not owned); every method is optional.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField& field) { return true; }
  virtual void textFieldDidBeginEditing(TextField& field) {}
  virtual bool textFieldShouldEndEditing(TextField& field) { return true; }
  virtual void textFieldDidEndEditing(TextField& field) {}
  virtual bool shouldChangeCharactersInRange(TextField& field, TextRange range, const std::string& replacement) {
    return true;
  }
  virtual bool textFieldShouldClear(TextField& field) { return true; }
  virtual bool textFieldShouldReturn(TextField& field) { return true; }
};

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

// Posted with the field as object.
inline constexpr const char* kTextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

class TextField : public Control {
 public:
  explicit TextField(const Rect& frame = Rect());
  ~TextField() override;

  // ---- content ----
  const std::string& text() const { return text_; }
  // Sets the text (cleaned to valid UTF-8, line breaks removed); sends no actions.
  void setText(const std::string& t);
  bool hasText() const { return !text_.empty(); }
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(const std::string& p);
  // What the field shows for its text: the text, or bullets in a secure field.
  std::string displayText() const;

  // ---- look ----
  const gfx::Font& font() const { return font_; }
  void setFont(const gfx::Font& f);
  const gfx::Color& textColor() const { return textColor_; }
  void setTextColor(const gfx::Color& c);
  gfx::TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(gfx::TextAlignment a);
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle s);
  TextFieldViewMode clearButtonMode() const { return clearMode_; }
  void setClearButtonMode(TextFieldViewMode m);
  bool clearsOnBeginEditing = false;

  // ---- input traits (hints) ----
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool s);
  KeyboardType keyboardType = KeyboardType::Default;
  ReturnKeyType returnKeyType = ReturnKeyType::Default;
  TextAutocorrectionType autocorrectionType = TextAutocorrectionType::Default;
  TextAutocapitalizationType autocapitalizationType = TextAutocapitalizationType::Sentences;

  TextFieldDelegate* delegate() const { return delegate_; }
  void setDelegate(TextFieldDelegate* d) { delegate_ = d; }

  // ---- editing ----
  bool isEditing() const { return editing_; }
  size_t caret() const { return caret_; }
  bool canBecomeFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  // Typing (from the backends through ui::Application, or ui::TextInput).
  void insertText(const std::string& text) override;
  void keyPressed(Key key) override;
  void deleteBackward();
  void deleteForward();
  // Replaces a range as typing would (asks the delegate; sends EditingChanged when it changed).
  bool replaceRange(TextRange range, const std::string& replacement);
  // Edit commands; copy and cut do nothing in a secure field.
  void copy();
  void cut();
  void paste();
  // The clear button's action (asks textFieldShouldClear).
  void clearText();

  // Control's target-action; the field keeps count of its EditingDidEndOnExit actions, since a
  // return resigns only a field that has some. (Add them through the field, not through Control&.)
  uint64_t addTarget(Action action, unsigned events);
  void removeTarget(uint64_t token);
  void removeAllTargets();

  // The rectangles inside the bounds.
  Rect textRect() const;
  Rect clearButtonRect() const;
  bool showsClearButton() const;

  void drawRect(gfx::Context& ctx, const Rect& dirty) override;
  std::string description() const override;  // adds "; text = '...'" (bullets when secure)
  void touchesEnded(const Touches& touches, const Event& event) override;
  void willMoveToWindow(Window* newWindow) override;

 private:
  void endEditing(bool notify);
  size_t prevBoundary(size_t i) const;
  size_t nextBoundary(size_t i) const;

  std::string text_;
  std::string placeholder_;
  gfx::Font font_ = gfx::Font::system(17);
  gfx::Color textColor_ = gfx::Color::black();
  gfx::TextAlignment alignment_ = gfx::TextAlignment::Left;
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  TextFieldViewMode clearMode_ = TextFieldViewMode::Never;
  bool secure_ = false;
  TextFieldDelegate* delegate_ = nullptr;
  bool editing_ = false;
  bool forcing_ = false;
  size_t caret_ = 0;
  std::vector<uint64_t> exitTokens_;
  size_t exitTargets_ = 0;
};

}  // namespace ui
