#include <string>
#include <vector>

#include "fnd/log.h"
#include "log_capture.h"
#include "ui_fixture.h"

using namespace ui;

namespace {
std::vector<std::string>* gLog = nullptr;

class Panel : public ViewController {
 public:
  using ViewController::ViewController;
  View* placeholder = nullptr;  // outlet: does not own
  Label* caption = nullptr;
  void viewDidLoad() override {
    gLog->push_back("viewDidLoad");
    EXPECT_TRUE(isViewLoaded());
    EXPECT_NE(placeholder, nullptr);
  }
};


}  // namespace

// Outside any namespace, so that its class name is plain.
class SettingsPanel : public ui::ViewController {
 public:
  void viewDidLoad() override { gLog->push_back("settings viewDidLoad"); }
};

namespace {
NibObjects panelNib(Object* owner) {
  gLog->push_back("nib");
  auto root = std::make_shared<View>(Rect(0, 0, 300, 200));
  auto place = std::make_shared<View>(Rect(10, 10, 100, 100));
  auto label = std::make_shared<Label>(Rect(10, 150, 200, 20));
  root->addSubview(place);
  root->addSubview(label);
  if (auto* p = dynamic_cast<Panel*>(owner)) {
    p->placeholder = place.get();
    p->caption = label.get();
  }
  auto extra = std::make_shared<Button>(ButtonType::Custom);
  return {root, extra};
}
}  // namespace

class ControllerTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    gLog = &log_;
    NibRegistry::shared().registerNib("Panel_iPad", panelNib);
    NibRegistry::shared().registerNib("SettingsPanel", [](Object* owner) -> NibObjects {
      gLog->push_back("settings nib");
      auto* s = dynamic_cast<ViewController*>(owner);
      auto v = std::make_shared<View>(Rect(0, 0, 50, 50));
      s->setView(v);  // binds the view outlet itself
      return {std::make_shared<Label>(), v};
    });
  }
  void TearDown() override {
    NibRegistry::shared().unregisterNib("Panel_iPad");
    NibRegistry::shared().unregisterNib("SettingsPanel");
    gLog = nullptr;
    UiTest::TearDown();
  }
  std::vector<std::string> log_;
};

TEST_F(ControllerTest, ViewLoadsLazilyOnceFromItsNib) {
  auto p = std::make_shared<Panel>("Panel_iPad");
  EXPECT_EQ(p->nibName(), "Panel_iPad");
  EXPECT_FALSE(p->isViewLoaded());
  EXPECT_EQ(p->viewIfLoaded(), nullptr);
  EXPECT_TRUE(log_.empty());  // creating the controller loads nothing
  auto v = p->view();
  EXPECT_EQ(log_, (std::vector<std::string>{"nib", "viewDidLoad"}));
  EXPECT_EQ(v->frame(), Rect(0, 0, 300, 200));  // the nib's first view
  EXPECT_EQ(p->view(), v);
  p->view();
  EXPECT_EQ(log_.size(), 2u);
  EXPECT_EQ(NibRegistry::shared().loadCount("Panel_iPad"), 1);
  EXPECT_EQ(v->viewController(), p.get());
  EXPECT_EQ(v->nextResponder(), p.get());
  // The nib's other top-level objects stay with the controller; outlets point into the tree.
  EXPECT_EQ(p->nibObjects().size(), 2u);
  EXPECT_EQ(p->placeholder->superview(), v.get());
}

TEST_F(ControllerTest, NibNamedAfterTheClassAndMissingNibs) {
  auto s = std::make_shared<SettingsPanel>();  // no nib name: the nib named after the class
  EXPECT_EQ(s->className(), "SettingsPanel");
  EXPECT_EQ(s->view()->frame(), Rect(0, 0, 50, 50));  // the view the nib bound itself
  EXPECT_EQ(log_, (std::vector<std::string>{"settings nib", "settings viewDidLoad"}));
  EXPECT_EQ(s->nibObjects().size(), 2u);

  qvtest::LogCapture cap;
  // A missing nib still gives a plain view, and viewDidLoad runs (the outlets stay empty).
  auto plain = std::make_shared<ViewController>("NoSuchNib");
  EXPECT_EQ(plain->view()->bounds().size, Screen::main().bounds().size);
  EXPECT_TRUE(cap.contains("NoSuchNib"));
  auto none = std::make_shared<ViewController>();
  EXPECT_TRUE(none->view());
}

TEST_F(ControllerTest, WindowRootControllerAndOutletsDoNotOwn) {
  auto w = std::make_shared<Window>(Screen::main().bounds());
  std::weak_ptr<View> place;
  {
    auto p = std::make_shared<Panel>("Panel_iPad");
    w->setRootViewController(p);
    EXPECT_TRUE(p->isViewLoaded());
    EXPECT_EQ(p->view()->superview(), w.get());
    EXPECT_EQ(p->view()->frame(), w->bounds());
    place = p->placeholder->self();
  }
  EXPECT_FALSE(place.expired());  // the window holds the controller, which holds its view
  w->setRootViewController(nullptr);
  EXPECT_TRUE(place.expired());
  EXPECT_TRUE(w->subviews().empty());
}
