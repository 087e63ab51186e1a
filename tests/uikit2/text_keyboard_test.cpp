/*
 * Drives text fields and the shared on-screen keyboard on a virtual clock, through focus changes,
 * typing, secure entry, rotation and notification frames. A delegate that writes its calls and the
 * fields' editing actions into one list lets the tests compare exact order, and a second list
 * collects the keyboard notifications. Delegate calls and the will-show and will-hide notices
 * arrive inside the focus call itself, while the did-show and did-hide notices need the run loop
 * to be run past the slide. Tests therefore clear the lists, act, compare, run the clock and
 * compare again.
 */
#include <gtest/gtest.h>

#include <any>
#include <cmath>

#include "fnd/log.h"
#include "log_capture.h"
#include "ui/text_field.h"
#include "ui2_fixture.h"

using namespace ui;

namespace {

// Logs every delegate call and editing action of the fields it serves, by field name.
struct FieldLog : TextFieldDelegate {
  // Delegate calls and control actions share this list, so a comparison also fixes their order
  // relative to each other. Character changes go to `changes` instead and leave no entry here.
  std::vector<std::string> log;
  // Keyed by address only: an entry does not keep its field alive.
  std::map<const TextField*, std::string> names;
  // The three switches apply to every field served by this log, so a refusal set for one field
  // also holds for the others.
  bool allowEnd = true;
  bool allowChange = true;
  bool allowReturn = true;
  std::vector<std::pair<TextRange, std::string>> changes;

  // A field that did not come from `make` gets an empty name, because the map lookup inserts one.
  std::string n(TextField& f) { return names[&f]; }
  bool textFieldShouldBeginEditing(TextField& f) override {
    log.push_back(n(f) + " shouldBegin");
    return true;
  }
  void textFieldDidBeginEditing(TextField& f) override { log.push_back(n(f) + " didBegin"); }
  bool textFieldShouldEndEditing(TextField& f) override {
    log.push_back(n(f) + " shouldEnd");
    return allowEnd;
  }
  void textFieldDidEndEditing(TextField& f) override { log.push_back(n(f) + " didEnd"); }
  bool shouldChangeCharactersInRange(TextField& f, TextRange r, const std::string& s) override {
    // Recorded before the answer is given, so refused changes count as well.
    changes.emplace_back(r, s);
    return allowChange;
  }
  bool textFieldShouldReturn(TextField& f) override {
    log.push_back(n(f) + " shouldReturn");
    return allowReturn;
  }

  // Both the delegate pointer and the action closure refer to this object without owning it, so it
  // has to outlive the fields it makes. Only three editing events are subscribed; others, such as
  // the end-on-exit event, do not reach the log.
  std::shared_ptr<TextField> make(const std::string& name, Rect frame) {
    auto f = std::make_shared<TextField>(frame);
    names[f.get()] = name;
    f->setDelegate(this);
    f->addTarget([this, name](Control&, unsigned e) {
      if (e & ControlEventEditingDidBegin) log.push_back(name + " EditingDidBegin");
      if (e & ControlEventEditingDidEnd) log.push_back(name + " EditingDidEnd");
      if (e & ControlEventEditingChanged) log.push_back(name + " EditingChanged");
    }, ControlEventEditingDidBegin | ControlEventEditingDidEnd | ControlEventEditingChanged);
    return f;
  }
};

// The status overlay's search for the keyboard: the first window whose class is not exactly
// the plain window; in it a host view whose first subview is the keyboard.
double visibleKeyboardHeight() {
  for (const auto& w : Application::shared().windows()) {
    if (w->className() == "ui::Window") continue;
    for (const auto& s : w->subviews()) {
      View* v = s.get();
      if (v->description().rfind("<UIPeripheralHostView", 0) == 0) {
        // An empty host has no first subview to take, so it is passed over and the next sibling is
        // tried.
        if (v->subviews().empty()) continue;
        v = v->subviews().front().get();
      }
      if (v->description().rfind("<UIKeyboard", 0) == 0) return v->bounds().height() > 100 ? v->bounds().height() : 0;
    }
    return 0;
  }
  return 0;
}

// Puts two fields, A and B, in the shown window and collects the four keyboard notifications in
// order of arrival. The default device is kept, whose screen is 1024 by 768 points.
class TextTest : public Ui2Test {
 protected:
  void SetUp() override {
    // Has to come first: it resets the shared keyboard and creates the window that the fields are
    // added to.
    Ui2Test::SetUp();
    observe(kKeyboardWillShowNotification, kb_);
    observe(kKeyboardDidShowNotification, kb_);
    observe(kKeyboardWillHideNotification, kb_);
    observe(kKeyboardDidHideNotification, kb_);
    a_ = log_.make("A", Rect(10, 10, 200, 30));
    b_ = log_.make("B", Rect(10, 50, 200, 30));
    window_->addSubview(a_);
    window_->addSubview(b_);
  }
  std::vector<std::string> kbNames() const {
    std::vector<std::string> out;
    for (auto& n : kb_) out.push_back(n.name);
    return out;
  }
  // Declared before the fields so that it is destroyed after them, since they hold plain pointers
  // to it.
  FieldLog log_;
  // The observers append to this through a reference; the base class removes them in TearDown,
  // before the members are destroyed.
  std::vector<fnd::Notification> kb_;
  std::shared_ptr<TextField> a_, b_;
};

}  // namespace

TEST_F(TextTest, FocusMovingToAnotherFieldEndsTheOldOneFirstAndKeepsTheKeyboard) {
  ASSERT_TRUE(a_->becomeFirstResponder());
  EXPECT_EQ(log_.log, (std::vector<std::string>{"A shouldBegin", "A didBegin", "A EditingDidBegin"}));
  EXPECT_EQ(kbNames(), (std::vector<std::string>{kKeyboardWillShowNotification}));
  // The extra 0.05 seconds carries the clock past the end of the slide, where the did-show notice
  // is posted.
  run(kKeyboardAnimationDuration + 0.05);
  EXPECT_EQ(kbNames().back(), kKeyboardDidShowNotification);
  EXPECT_EQ(Keyboard::shared().phase(), Keyboard::Phase::Shown);

  log_.log.clear();
  kb_.clear();
  ASSERT_TRUE(b_->becomeFirstResponder());
  // B is asked before A, so a refusal by B would leave A untouched. A is then asked and fully
  // ended before B reports its beginning, so the two are not editing at the same time. Within each
  // field the delegate hears of a change before the action is sent.
  EXPECT_EQ(log_.log, (std::vector<std::string>{"B shouldBegin", "A shouldEnd", "A didEnd", "A EditingDidEnd",
                                                "B didBegin", "B EditingDidBegin"}));
  EXPECT_FALSE(a_->isEditing());
  EXPECT_TRUE(b_->isEditing());
  EXPECT_EQ(Application::shared().firstResponder(), b_.get());
  // Long enough for a hide or a second show to finish and be recorded, had the move of focus
  // started one.
  run(1.0);
  EXPECT_TRUE(kb_.empty());  // the keyboard stays up

  log_.log.clear();
  ASSERT_TRUE(b_->resignFirstResponder());
  EXPECT_EQ(log_.log, (std::vector<std::string>{"B shouldEnd", "B didEnd", "B EditingDidEnd"}));
  EXPECT_EQ(kbNames(), (std::vector<std::string>{kKeyboardWillHideNotification}));
  run(kKeyboardAnimationDuration + 0.05);
  EXPECT_EQ(kbNames().back(), kKeyboardDidHideNotification);
  EXPECT_EQ(Keyboard::shared().window(), nullptr);
  EXPECT_EQ(visibleKeyboardHeight(), 0.0);
}

TEST_F(TextTest, DelegateRefusalsKeepTheStateAndLeavingTheWindowEndsAtOnce) {
  struct No : TextFieldDelegate {
    bool textFieldShouldBeginEditing(TextField&) override { return false; }
  } no;
  a_->setDelegate(&no);
  EXPECT_FALSE(a_->becomeFirstResponder());
  EXPECT_FALSE(a_->isEditing());
  EXPECT_TRUE(kb_.empty());

  auto panel = std::make_shared<View>(Rect(0, 100, 300, 300));
  // Held by the test as well as by the panel, so the field can still be examined after the panel
  // is taken out of the window.
  auto c = log_.make("C", Rect(0, 0, 200, 30));
  panel->addSubview(c);
  window_->addSubview(panel);
  ASSERT_TRUE(c->becomeFirstResponder());
  log_.allowEnd = false;
  log_.log.clear();
  EXPECT_FALSE(c->resignFirstResponder());
  EXPECT_TRUE(c->isEditing());
  // Refusing to end blocks the whole transfer: the call fails, C goes on editing and B does not
  // start.
  EXPECT_FALSE(b_->becomeFirstResponder());  // C refuses to give up the focus
  EXPECT_TRUE(c->isEditing());
  EXPECT_FALSE(b_->isEditing());
  log_.log.clear();
  kb_.clear();
  panel->removeFromSuperview();  // the field leaves the window: no question asked
  // `allowEnd` is still false here, yet editing ends and no "shouldEnd" entry appears. Removal of
  // an ancestor is enough; the field itself stays in its panel.
  EXPECT_EQ(log_.log, (std::vector<std::string>{"C didEnd", "C EditingDidEnd"}));
  EXPECT_FALSE(c->isEditing());
  EXPECT_EQ(Application::shared().firstResponder(), nullptr);
  EXPECT_EQ(kbNames(), (std::vector<std::string>{kKeyboardWillHideNotification}));
  EXPECT_FALSE(c->becomeFirstResponder());  // not in a window
}

TEST_F(TextTest, TypingPassesTheDelegateAndSendsEditingChanged) {
  // Line breaks are dropped from text set on a field, leaving the rest joined.
  a_->setText("line\none");
  EXPECT_EQ(a_->text(), "lineone");
  a_->setText("ab\xC3\xA9");  // "abé": 4 bytes
  ASSERT_TRUE(a_->becomeFirstResponder());
  log_.log.clear();
  TextInput::insertText("cd");
  // The literal is split because a hex escape takes in as many hex digits as follow it, and "c"
  // and "d" are hex digits.
  EXPECT_EQ(a_->text(), "ab\xC3\xA9" "cd");
  TextInput::deleteBackward();
  TextInput::deleteBackward();
  TextInput::deleteBackward();  // the two-byte character goes whole
  EXPECT_EQ(a_->text(), "ab");
  // One insertion and three deletions. The list has not been cleared since the start, so the count
  // also shows that setText does not ask the delegate.
  ASSERT_EQ(log_.changes.size(), 4u);
  // Ranges are a start and a length in bytes: the caret stood after four bytes and nothing was
  // replaced.
  EXPECT_EQ(log_.changes[0].first, (TextRange{4, 0}));
  EXPECT_EQ(log_.changes[0].second, "cd");
  // With "d" and "c" gone the text is four bytes long again, and its last character fills bytes 2
  // and 3, hence start 2 and length 2. A deletion is reported as a replacement by an empty string.
  EXPECT_EQ(log_.changes[3].first, (TextRange{2, 2}));
  EXPECT_EQ(log_.changes[3].second, "");
  EXPECT_EQ(std::count(log_.log.begin(), log_.log.end(), "A EditingChanged"), 4);

  log_.allowChange = false;
  TextInput::insertText("x");
  EXPECT_EQ(a_->text(), "ab");
  // The count stays at 4, as a refused change sends no action.
  EXPECT_EQ(std::count(log_.log.begin(), log_.log.end(), "A EditingChanged"), 4);
  log_.allowChange = true;
  TextInput::key(Key::Home);
  TextInput::insertText("<");
  EXPECT_EQ(a_->text(), "<ab");
  // The caret stands after "<" following the insertion; one step right puts it between "a" and
  // "b", so the forward delete removes "b".
  TextInput::key(Key::Right);
  TextInput::deleteForward();
  EXPECT_EQ(a_->text(), "<a");

  // Return: refused; agreed without exit actions (stays editing); with one (resigns).
  log_.log.clear();
  log_.allowReturn = false;
  TextInput::returnKey();
  EXPECT_TRUE(a_->isEditing());
  log_.allowReturn = true;
  TextInput::returnKey();
  EXPECT_TRUE(a_->isEditing());
  int exits = 0;
  // Having a target for this event is what makes an agreed Return end the editing; the same key
  // with the same answer left the field editing just before.
  a_->addTarget([&](Control&, unsigned) { ++exits; }, ControlEventEditingDidEndOnExit);
  TextInput::returnKey();
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(a_->isEditing());
  // One "shouldReturn" for each of the three presses, and only the last is followed by the end of
  // editing, which still asks "shouldEnd".
  EXPECT_EQ(log_.log, (std::vector<std::string>{"A shouldReturn", "A shouldReturn", "A shouldReturn", "A shouldEnd",
                                                "A didEnd", "A EditingDidEnd"}));
  // Typing with no field editing goes nowhere.
  TextInput::insertText("zz");
  EXPECT_EQ(a_->text(), "<a");
}

TEST_F(TextTest, SecureTextIsNeverShownCopiedOrDescribed) {
  // Created before the text is set, so that it covers everything logged while the field holds the
  // secret.
  qvtest::LogCapture logs;
  a_->setSecureTextEntry(true);
  a_->setText("hunter2");
  // Seven bullets of three bytes each, one for each of the seven characters.
  EXPECT_EQ(a_->displayText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
  EXPECT_EQ(a_->description().find("hunter2"), std::string::npos);
  EXPECT_NE(a_->description().find("\xE2\x80\xA2"), std::string::npos);
  // A known value on the pasteboard shows whether copy or cut wrote to it. Cut must also leave the
  // text alone, while paste still works and adds at the end.
  Pasteboard::general().setString("before");
  ASSERT_TRUE(a_->becomeFirstResponder());
  TextInput::copy();
  TextInput::cut();
  EXPECT_EQ(Pasteboard::general().string(), "before");
  EXPECT_EQ(a_->text(), "hunter2");
  TextInput::paste();
  EXPECT_EQ(a_->text(), "hunter2before");
  EXPECT_FALSE(logs.contains("hunter2"));

  // The same copy on an ordinary field, without selecting anything first, places its whole text on
  // the pasteboard.
  ASSERT_TRUE(b_->becomeFirstResponder());
  b_->setText("plain");
  TextInput::copy();
  EXPECT_EQ(Pasteboard::general().string(), "plain");
  EXPECT_EQ(b_->displayText(), "plain");
}

TEST_F(TextTest, TapOnTheFieldBeginsAndTapsOnKeysType) {
  // Field A covers x from 10 to 210 and y from 10 to 40, so this point lies inside it.
  tap(Point(60, 25));
  ASSERT_TRUE(a_->isEditing());
  // Lets the slide finish so that the keys are at their resting place before their screen
  // positions are worked out.
  run(kKeyboardAnimationDuration + 0.05);
  KeyboardView* keys = Keyboard::shared().keyboardView();
  ASSERT_NE(keys, nullptr);
  // Finds a key by probing the view every 4 points, row by row from the top left. The first hit
  // lies near the key's edge, so the result is moved 4 points right and down, then converted to
  // the window and on to the screen. Gives (-1, -1) if no probe meets the key.
  auto keyPoint = [&](const std::string& k) {
    Rect b = keys->bounds();
    for (double y = b.minY() + 2; y < b.maxY(); y += 4)
      for (double x = b.minX() + 2; x < b.maxX(); x += 4)
        if (keys->keyAt(Point(x, y)) == k)
          return Keyboard::shared().window()->convertPointToScreen(keys->convertPointTo(Point(x + 4, y + 4), nullptr));
    return Point(-1, -1);
  };
  tap(keyPoint("q"));
  tap(keyPoint(" "));
  tap(keyPoint("z"));
  tap(keyPoint("\b"));
  // "q", a space and "z" were typed, and the backspace key then removed the "z".
  EXPECT_EQ(a_->text(), "q ");
  tap(Point(60, 65));  // the other field takes the focus
  EXPECT_TRUE(b_->isEditing());
  EXPECT_FALSE(a_->isEditing());
}

namespace {

struct KeyboardCase {
  UserInterfaceIdiom idiom;
  InterfaceOrientation orientation;
  Rect end;          // in place, screen coordinates
  Rect begin;        // where it slides in from
  double thickness;  // what the overlay's search finds
};

class KeyboardFrames : public Ui2Test, public ::testing::WithParamInterface<KeyboardCase> {
 protected:
  // Called from the base SetUp, after construction, so the override and the test parameter are
  // both available by then.
  DeviceConfig device() const override {
    DeviceConfig d;
    d.idiom = GetParam().idiom;
    return d;
  }
};

}  // namespace

TEST_P(KeyboardFrames, NotificationsCarryTheFramesAndTheSearchFindsTheKeyboard) {
  const KeyboardCase& c = GetParam();
  // Set before the field takes the focus, so that the first frames announced are already those of
  // this orientation.
  Application::shared().setStatusBarOrientation(c.orientation);
  std::vector<fnd::Notification> got;
  observe(kKeyboardWillShowNotification, got);
  observe(kKeyboardDidShowNotification, got);
  observe(kKeyboardWillHideNotification, got);
  observe(kKeyboardDidHideNotification, got);
  auto f = std::make_shared<TextField>(Rect(10, 10, 100, 30));
  f->keyboardType = KeyboardType::NumberPad;
  window_->addSubview(f);
  ASSERT_TRUE(f->becomeFirstResponder());
  // Posted within the focus call, as the run loop has not been run yet.
  ASSERT_EQ(got.size(), 1u);
  auto& info = got[0].userInfo;
  // any_cast throws unless the stored type matches exactly, so these lines fix the value types of
  // the user info as well as the values.
  EXPECT_EQ(std::any_cast<Rect>(info.at(kKeyboardFrameEndUserInfoKey)), c.end);
  EXPECT_EQ(std::any_cast<Rect>(info.at(kKeyboardFrameBeginUserInfoKey)), c.begin);
  EXPECT_EQ(std::any_cast<double>(info.at(kKeyboardAnimationDurationUserInfoKey)), kKeyboardAnimationDuration);
  EXPECT_EQ(std::any_cast<int>(info.at(kKeyboardAnimationCurveUserInfoKey)), 0);
  // The full thickness is reported while the slide has only begun, because the search reads size
  // and not position. In landscape the strip is 162 wide and 568 tall, yet the answer is 162,
  // since the keyboard's own bounds are turned with the orientation.
  EXPECT_EQ(visibleKeyboardHeight(), c.thickness);
  run(kKeyboardAnimationDuration / 2);
  // Half way through the slide the did-show notice must not have been posted.
  EXPECT_EQ(got.size(), 1u);
  run(kKeyboardAnimationDuration / 2 + 0.05);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].name, kKeyboardDidShowNotification);
  EXPECT_EQ(Keyboard::shared().window()->frame(), c.end);
  EXPECT_EQ(Keyboard::shared().window()->windowLevel(), kWindowLevelKeyboard);
  EXPECT_EQ(Keyboard::shared().keyboardView()->keyboardType(), KeyboardType::NumberPad);
  // The keys fill the strip, turned to the orientation.
  EXPECT_EQ(Keyboard::shared().keyboardView()->frame(), Rect(0, 0, c.end.width(), c.end.height()));
  f->resignFirstResponder();
  ASSERT_EQ(got.size(), 3u);
  // The hide runs the same path backwards, so the begin and end frames change places.
  EXPECT_EQ(std::any_cast<Rect>(got[2].userInfo.at(kKeyboardFrameBeginUserInfoKey)), c.end);
  EXPECT_EQ(std::any_cast<Rect>(got[2].userInfo.at(kKeyboardFrameEndUserInfoKey)), c.begin);
  run(kKeyboardAnimationDuration + 0.05);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3].name, kKeyboardDidHideNotification);
  EXPECT_EQ(visibleKeyboardHeight(), 0.0);
}

// Screen coordinates do not turn with the orientation: the phone stays 320 by 568 and the keyboard
// moves to its bottom, top, right or left edge. Each begin frame is the end frame pushed out by
// its thickness. For LandscapeLeft, 320 - 162 = 158 is the resting x and 320 the starting x; for
// the tablet, 768 - 264 = 504.
INSTANTIATE_TEST_SUITE_P(
    Devices, KeyboardFrames,
    ::testing::Values(
        KeyboardCase{UserInterfaceIdiom::Phone, InterfaceOrientation::Portrait, Rect(0, 352, 320, 216),
                     Rect(0, 568, 320, 216), 216},
        KeyboardCase{UserInterfaceIdiom::Phone, InterfaceOrientation::PortraitUpsideDown, Rect(0, 0, 320, 216),
                     Rect(0, -216, 320, 216), 216},
        KeyboardCase{UserInterfaceIdiom::Phone, InterfaceOrientation::LandscapeLeft, Rect(158, 0, 162, 568),
                     Rect(320, 0, 162, 568), 162},
        KeyboardCase{UserInterfaceIdiom::Phone, InterfaceOrientation::LandscapeRight, Rect(0, 0, 162, 568),
                     Rect(-162, 0, 162, 568), 162},
        KeyboardCase{UserInterfaceIdiom::Pad, InterfaceOrientation::Portrait, Rect(0, 504, 1024, 264),
                     Rect(0, 768, 1024, 264), 264}));

TEST_F(TextTest, AHideInterruptedByANewFieldShowsAgain) {
  ASSERT_TRUE(a_->becomeFirstResponder());
  run(0.3);
  kb_.clear();
  a_->resignFirstResponder();
  run(0.1);  // half way out
  ASSERT_TRUE(b_->becomeFirstResponder());
  run(0.5);
  // The interrupted hide posts no did-hide notice; the show that replaces it posts its own pair.
  EXPECT_EQ(kbNames(), (std::vector<std::string>{kKeyboardWillHideNotification, kKeyboardWillShowNotification,
                                                 kKeyboardDidShowNotification}));
  EXPECT_EQ(Keyboard::shared().phase(), Keyboard::Phase::Shown);
  EXPECT_EQ(Keyboard::shared().window()->frame(), Keyboard::frameForOrientation());
  // A field that is destroyed while editing takes the keyboard down with it.
  b_->removeFromSuperview();
  // The view tree has already let go of the field, so this drops the reference the fixture held.
  b_.reset();
  run(0.5);
  EXPECT_EQ(Keyboard::shared().window(), nullptr);
}

TEST_F(TextTest, ARotationMovesTheShownKeyboardWithoutNotifications) {
  ASSERT_TRUE(a_->becomeFirstResponder());
  run(0.3);
  kb_.clear();
  Application::shared().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
  EXPECT_TRUE(kb_.empty());
  // Checked without running the clock, so the move is immediate. The keyboard becomes an upright
  // strip along the right edge of the 1024 by 768 screen, over its full height.
  EXPECT_EQ(Keyboard::shared().window()->frame(), Rect(1024 - kKeyboardHeightTablet, 0, kKeyboardHeightTablet, 768));
  EXPECT_EQ(visibleKeyboardHeight(), kKeyboardHeightTablet);
}
