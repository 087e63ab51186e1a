#pragma once
// View controllers: a controller owns its view, which loads lazily at its first use (from the
// nib named by nibName, else the nib named after the controller's class when one is
// registered, else a plain view), and then viewDidLoad runs, once.
#include <memory>
#include <string>

#include "ui/application.h"
#include "ui/nib.h"
#include "ui/view.h"

namespace ui {

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
 public:
  explicit ViewController(std::string nibName = "");
  ~ViewController() override;

  const std::string& nibName() const { return nibName_; }

  // The view, loaded at the first call (loadView, then viewDidLoad).
  std::shared_ptr<View> view();
  // The view if loaded, without loading it.
  View* viewIfLoaded() const { return view_.get(); }
  bool isViewLoaded() const { return view_ != nullptr; }
  // Sets the view (a loaded view: viewDidLoad does not run for it).
  void setView(std::shared_ptr<View> v);

  // Makes the view: from the nib (the factory gets this controller as owner; when it set no
  // view through setView, the first top-level View becomes the view), else a plain view of the
  // main screen's application frame with flexible width and height.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewDidUnload() {}
  // Called when the window whose root controller this is shows or hides.
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}

  // Rotation: the default allows portrait only.
  virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
    return o == InterfaceOrientation::Portrait;
  }
  virtual unsigned supportedInterfaceOrientations() const;
  virtual bool prefersStatusBarHidden() const { return false; }
  InterfaceOrientation interfaceOrientation() const;

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }

  // The objects of the nib the view came from (they own any top-level objects other than the view).
  const NibObjects& nibObjects() const { return nibObjects_; }

  Responder* nextResponder() const override;

 private:
  std::string nibName_;
  std::string title_;
  std::shared_ptr<View> view_;
  NibObjects nibObjects_;
  bool loading_ = false;
};

}  // namespace ui
