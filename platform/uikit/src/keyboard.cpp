/*
 * Slides an on-screen keyboard in and out in its own window and turns key presses into typing.
 * Text fields report the start and end of editing to Keyboard, which moves phase_ through Hidden,
 * Showing, Shown and Hiding and posts a notification before and after each slide. Presses go the
 * other way, from KeyboardView through TextInput to the Application. show(), hide() and reset()
 * raise generation_ when they change the course, so the completion of an overtaken slide does
 * nothing. window_, host_ and keys_ are created together and released together.
 */
#include "ui/keyboard.h"

#include <cmath>

#include "fnd/notifications.h"
#include "gfx/context.h"
#include "gfx/text.h"
#include "ui/application.h"
#include "ui/screen.h"
#include "ui/text_field.h"

namespace ui {

namespace {

// Swaps the class name before the first ": " and keeps the rest, so "<A: x>" with the name B
// becomes "<B: x>".
std::string renamed(const std::string& description, const char* name) {
  auto pos = description.find(": ");
  if (pos == std::string::npos) return std::string("<") + name + ">";
  return std::string("<") + name + description.substr(pos);
}

std::string returnCap(ReturnKeyType t) {
  switch (t) {
    case ReturnKeyType::Go: return "Go";
    case ReturnKeyType::Google: return "Google";
    case ReturnKeyType::Join: return "Join";
    case ReturnKeyType::Next: return "Next";
    case ReturnKeyType::Route: return "Route";
    case ReturnKeyType::Search: return "Search";
    case ReturnKeyType::Send: return "Send";
    case ReturnKeyType::Yahoo: return "Yahoo";
    case ReturnKeyType::Done: return "Done";
    case ReturnKeyType::EmergencyCall: return "Call";
    default: return "return";
  }
}

bool isPad(KeyboardType t) {
  return t == KeyboardType::NumberPad || t == KeyboardType::DecimalPad || t == KeyboardType::PhonePad;
}

}  // namespace

// ---- views ----

KeyboardWindow::KeyboardWindow(const Rect& frame) : Window(frame) {
  setWindowLevel(kWindowLevelKeyboard);
  setBackgroundColor(gfx::Color::clear());
}

std::string KeyboardHostView::description() const { return renamed(View::description(), "UIPeripheralHostView"); }

KeyboardView::KeyboardView(const Rect& frame) : View(frame) {
  setBackgroundColor(gfx::Color::rgb255(209, 212, 217));
}

std::string KeyboardView::description() const { return renamed(View::description(), "UIKeyboard"); }

void KeyboardView::setKeyboardType(KeyboardType t) {
  type_ = t;
  setNeedsDisplay();
}

void KeyboardView::setReturnKeyType(ReturnKeyType t) {
  returnType_ = t;
  setNeedsDisplay();
}

// Computes the keys afresh from the bounds and type on each call, so drawing and hit testing use
// the same layout and a resize leaves nothing stale.
std::vector<KeyboardView::Key> KeyboardView::keys() const {
  std::vector<Key> out;
  Rect b = bounds();
  double rowH = b.height() / 4;
  auto add = [&](double x, double y, double w, std::string value, std::string cap) {
    // The inset leaves visible gaps between keys; keyAt() reverses it with the same numbers, so
    // change both together.
    out.push_back({Rect(x, y, w, rowH).inset(3, 4), std::move(value), std::move(cap)});
  };
  if (isPad(type_)) {
    double w = b.width() / 3;
    const char* digits = "123456789";
    for (int i = 0; i < 9; ++i) {
      std::string d(1, digits[i]);
      // Index 5, the digit 6, lands in column 2 of row 1.
      add((i % 3) * w, (i / 3) * rowH, w, d, d);
    }
    // On the other pads this corner stays empty.
    if (type_ == KeyboardType::DecimalPad) add(0, 3 * rowH, w, ".", ".");
    add(w, 3 * rowH, w, "0", "0");
    // The value "\b" is a marker that touchesEnded() turns into a deletion; it is not inserted as
    // text.
    add(2 * w, 3 * rowH, w, "\b", "\xE2\x8C\xAB");
    return out;
  }
  double w = b.width() / 10;
  const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  for (int r = 0; r < 3; ++r) {
    std::string letters = rows[r];
    // Centres the shorter rows. At width 320 a key is 32 wide, so nine letters start at 16 and
    // seven at 48.
    double x0 = (b.width() - letters.size() * w) / 2;
    for (size_t i = 0; i < letters.size(); ++i) {
      std::string k(1, letters[i]);
      add(x0 + i * w, r * rowH, w, k, k);
    }
  }
  // At width 320 this starts at 272, just where the seven-letter row ends.
  add(b.width() - 1.5 * w, 2 * rowH, 1.5 * w, "\b", "\xE2\x8C\xAB");
  std::string extra = type_ == KeyboardType::URL ? "/" : (type_ == KeyboardType::EmailAddress ? "@" : ".");
  add(0, 3 * rowH, 1.5 * w, extra, extra);
  // At width 320 the space bar runs from 64 to 240, where the return key begins.
  add(2 * w, 3 * rowH, 5.5 * w, " ", "space");
  add(b.width() - 2.5 * w, 3 * rowH, 2.5 * w, "\n", returnCap(returnType_));
  return out;
}

// Tests the full cells, so a touch in the gap between two keys still finds one. The result is
// empty when no key is hit.
std::string KeyboardView::keyAt(Point p) const {
  for (const Key& k : keys())
    if (k.rect.inset(-3, -4).contains(p)) return k.value;
  return "";
}

void KeyboardView::drawRect(gfx::Context& ctx, const Rect& dirty) {
  gfx::TextStyle style;
  style.font = gfx::Font::system(std::max(10.0, bounds().height() / 12));
  style.color = gfx::Color::withWhite(0.1);
  style.alignment = gfx::TextAlignment::Center;
  for (const Key& k : keys()) {
    bool special = k.value == "\b" || k.value == "\n";
    ctx.setFillColor(gfx::Color::withWhite(0.55, 0.6));
    // A shadow one point lower, drawn first so that the key face leaves only its lower edge
    // showing.
    ctx.fillRoundedRect(k.rect.offset(0, 1), 5);
    gfx::Color face = special ? gfx::Color::rgb255(172, 179, 188) : gfx::Color::white();
    // An empty pressed_ matches no key, since every key has a value.
    if (k.value == pressed_) face = gfx::Color::withWhite(0.75);
    ctx.setFillColor(face);
    ctx.fillRoundedRect(k.rect, 5);
    double lh = style.font.lineHeight();
    Rect tr(k.rect.minX(), k.rect.minY() + (k.rect.height() - lh) / 2, k.rect.width(), lh);
    gfx::drawText(ctx, k.cap, tr, style);
  }
}

void KeyboardView::touchesBegan(const Touches& touches, const Event& event) {
  if (touches.empty()) return;
  pressed_ = keyAt(touches.front()->locationInView(this));
  setNeedsDisplay();
}

void KeyboardView::touchesEnded(const Touches& touches, const Event& event) {
  // Copied and cleared before anything else, so the key loses its pressed look on every path out.
  std::string down = pressed_;
  pressed_.clear();
  setNeedsDisplay();
  // Typing happens on release and only over the key first pressed; sliding to another key cancels
  // it.
  if (touches.empty() || down.empty() || keyAt(touches.front()->locationInView(this)) != down) return;
  if (down == "\b") TextInput::deleteBackward();
  else if (down == "\n") TextInput::returnKey();
  else TextInput::insertText(down);
}

void KeyboardView::touchesCancelled(const Touches& touches, const Event& event) {
  pressed_.clear();
  setNeedsDisplay();
}

// ---- the keyboard ----

Keyboard::Keyboard() = default;

Keyboard& Keyboard::shared() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static Keyboard* k = new Keyboard;
  return *k;
}

double Keyboard::thickness() {
  if (Device::current().isPhone())
    return isLandscape(Application::shared().statusBarOrientation()) ? kKeyboardHeightPhoneLandscape
                                                                       : kKeyboardHeightPhonePortrait;
  return kKeyboardHeightTablet;
}

// The screen rectangle does not turn with the interface, so in landscape the keyboard is an
// upright strip at one side. On a 320 by 480 screen with thickness 160, LandscapeLeft gives x 160,
// y 0, width 160 and height 480.
Rect Keyboard::frameForOrientation() {
  Rect s = Screen::main().bounds();
  double k = thickness();
  switch (Application::shared().statusBarOrientation()) {
    case InterfaceOrientation::PortraitUpsideDown: return Rect(s.minX(), s.minY(), s.width(), k);
    case InterfaceOrientation::LandscapeLeft: return Rect(s.maxX() - k, s.minY(), k, s.height());
    case InterfaceOrientation::LandscapeRight: return Rect(s.minX(), s.minY(), k, s.height());
    default: return Rect(s.minX(), s.maxY() - k, s.width(), k);
  }
}

// Moves the frame out over the edge it rests on. The size stays the same, which is why the slides
// need to animate only the centre.
Rect Keyboard::offscreenFrame() const {
  Rect f = frameForOrientation();
  Rect s = Screen::main().bounds();
  switch (Application::shared().statusBarOrientation()) {
    case InterfaceOrientation::PortraitUpsideDown: return f.offset(0, -f.height());
    case InterfaceOrientation::LandscapeLeft: return Rect(s.maxX(), f.minY(), f.width(), f.height());
    case InterfaceOrientation::LandscapeRight: return f.offset(-f.width(), 0);
    default: return Rect(f.minX(), s.maxY(), f.width(), f.height());
  }
}

// Refits everything to the current orientation, both at creation and after a rotation.
void Keyboard::place() {
  if (!window_) return;
  Rect f = frameForOrientation();
  InterfaceOrientation o = Application::shared().statusBarOrientation();
  View::performWithoutAnimation([&] {
    // A hidden or hiding keyboard must stay off the screen when the orientation changes.
    window_->setFrame(phase_ == Phase::Shown || phase_ == Phase::Showing ? f : offscreenFrame());
    host_->setFrame(Rect(0, 0, f.width(), f.height()));
    bool side = isLandscape(o);
    double len = side ? f.height() : f.width();
    double k = side ? f.width() : f.height();
    keys_->setTransform(AffineTransform::identity());
    // The keys are laid out upright and then turned about their centre: in a 160 by 480 frame they
    // get bounds of 480 by 160, and a quarter turn makes them cover the frame.
    keys_->setBounds(Rect(0, 0, len, k));
    keys_->setCenter(Point(f.width() / 2, f.height() / 2));
    // Exact quarter turns (no rounding in the frames).
    AffineTransform turn;
    if (o == InterfaceOrientation::PortraitUpsideDown) turn = {-1, 0, 0, -1, 0, 0};
    if (o == InterfaceOrientation::LandscapeLeft) turn = {0, -1, 1, 0, 0, 0};   // -pi/2
    if (o == InterfaceOrientation::LandscapeRight) turn = {0, 1, -1, 0, 0, 0};  // +pi/2
    keys_->setTransform(turn);
  });
  keys_->setNeedsDisplay();
}

void Keyboard::post(const char* name, const Rect& begin, const Rect& end) {
  fnd::UserInfo info;
  info[kKeyboardFrameBeginUserInfoKey] = begin;
  info[kKeyboardFrameEndUserInfoKey] = end;
  info[kKeyboardAnimationDurationUserInfoKey] = kKeyboardAnimationDuration;
  // The curve sits in the option bits from 16 up; the shift leaves its plain number.
  info[kKeyboardAnimationCurveUserInfoKey] = static_cast<int>(AnimationOptionCurveEaseInOut >> 16);
  fnd::NotificationCenter::defaultCenter().post(name, std::move(info));
}

void Keyboard::fieldDidBeginEditing(TextField& field) {
  editing_ = &field;
  // Cancels a hide put off during a focus transfer, since a field is being edited again.
  hidePending_ = false;
  show(field);
}

void Keyboard::fieldDidEndEditing(TextField& field) {
  // If another field has already taken over, editing_ is left alone and the keyboard stays.
  if (editing_ == &field) editing_ = nullptr;
  // During a focus transfer the hide waits, so that moving between fields does not slide the
  // keyboard out and back in.
  if (transfer_ > 0) {
    hidePending_ = true;
    return;
  }
  if (!editing_) hide();
}

void Keyboard::endFocusTransfer() {
  if (transfer_ > 0) --transfer_;
  if (transfer_ == 0 && hidePending_) {
    hidePending_ = false;
    if (!editing_) hide();
  }
}

void Keyboard::show(TextField& field) {
  // Already up or on its way: only the key layout changes, with no new slide or notification.
  if (phase_ == Phase::Shown || phase_ == Phase::Showing) {
    if (keys_) {
      keys_->setKeyboardType(field.keyboardType);
      keys_->setReturnKeyType(field.returnKeyType);
    }
    return;
  }
  // A keyboard caught while hiding still has its window and reuses it.
  if (!window_) {
    // The keyboard follows rotations while its window exists.
    auto& nc = fnd::NotificationCenter::defaultCenter();
    if (orientationObserver_) nc.removeObserver(orientationObserver_);
    orientationObserver_ =
        nc.addObserver(this, kDidChangeStatusBarOrientationNotification, [this](const fnd::Notification&) { place(); });
    Rect f = frameForOrientation();
    window_ = std::make_shared<KeyboardWindow>(offscreenFrame());
    host_ = std::make_shared<KeyboardHostView>(Rect(0, 0, f.width(), f.height()));
    keys_ = std::make_shared<KeyboardView>(Rect(0, 0, f.width(), f.height()));
    host_->addSubview(keys_);
    window_->addSubview(host_);
    // place() reads phase_, and Hidden makes it keep the window off the screen, where the slide
    // starts.
    phase_ = Phase::Hidden;
    place();
  }
  keys_->setKeyboardType(field.keyboardType);
  keys_->setReturnKeyType(field.returnKeyType);
  // The frame as currently presented, so a show that interrupts a hide starts from where the
  // keyboard is seen.
  Rect begin = window_->presentationFrame();
  Rect end = frameForOrientation();
  phase_ = Phase::Showing;
  // Taken before posting, because an observer may call back into hide() or reset() and raise the
  // counter.
  unsigned gen = ++generation_;
  window_->setHidden(false);
  post(kKeyboardWillShowNotification, begin, end);
  if (gen != generation_ || !window_) return;  // an observer ended the editing meanwhile
  Point c = end.mid();
  // The first lambda refers to the local c, so it has to run before this function returns; the
  // completion runs later and holds copies.
  View::animate(kKeyboardAnimationDuration, 0, AnimationOptionAllowUserInteraction,
                [&] { window_->setCenter(c); },
                [this, gen, begin, end](bool) {
                  if (gen != generation_ || phase_ != Phase::Showing) return;
                  phase_ = Phase::Shown;
                  post(kKeyboardDidShowNotification, begin, end);
                });
}

void Keyboard::hide() {
  if (phase_ == Phase::Hidden || phase_ == Phase::Hiding || !window_) return;
  Rect begin = frameForOrientation();
  Rect end = offscreenFrame();
  phase_ = Phase::Hiding;
  unsigned gen = ++generation_;
  post(kKeyboardWillHideNotification, begin, end);
  if (gen != generation_ || !window_) return;
  Point c = end.mid();
  View::animate(kKeyboardAnimationDuration, 0, AnimationOptionAllowUserInteraction,
                [&] { window_->setCenter(c); },
                [this, gen, begin, end](bool) {
                  if (gen != generation_ || phase_ != Phase::Hiding) return;
                  phase_ = Phase::Hidden;
                  // window_ is emptied before the window is hidden, and the notification goes out
                  // last, so an observer that starts editing again gets a newly built keyboard
                  // that this cleanup no longer touches.
                  auto w = std::move(window_);
                  keys_.reset();
                  host_.reset();
                  if (w) w->setHidden(true);
                  w.reset();  // leaves the application's window list
                  if (orientationObserver_) fnd::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
                  orientationObserver_ = 0;
                  post(kKeyboardDidHideNotification, begin, end);
                });
}

// Drops the keyboard at once, without a slide or notifications. Raising generation_ makes
// completions still under way return early.
void Keyboard::reset() {
  ++generation_;
  phase_ = Phase::Hidden;
  editing_ = nullptr;
  transfer_ = 0;
  hidePending_ = false;
  if (window_) window_->setHidden(true);
  window_.reset();
  host_.reset();
  keys_.reset();
  if (orientationObserver_) fnd::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
  orientationObserver_ = 0;
}

// ---- typing entry points ----

void TextInput::insertText(const std::string& text) { Application::shared().sendText(text); }
void TextInput::deleteBackward() { Application::shared().sendKey(Key::Backspace); }
void TextInput::deleteForward() { Application::shared().sendKey(Key::Delete); }
void TextInput::returnKey() { Application::shared().sendKey(Key::Return); }
void TextInput::key(Key k) { Application::shared().sendKey(k); }

namespace {
// Null when nothing has focus or the responder is not a text field; the editing commands below
// then do nothing.
TextField* focusedField() { return dynamic_cast<TextField*>(Application::shared().firstResponder()); }
}  // namespace

void TextInput::copy() {
  if (auto* f = focusedField()) f->copy();
}
void TextInput::cut() {
  if (auto* f = focusedField()) f->cut();
}
void TextInput::paste() {
  if (auto* f = focusedField()) f->paste();
}
void TextInput::selectAll() {
  if (auto* f = focusedField()) f->keyPressed(Key::End);
}

}  // namespace ui
