/*
 * Builds a single screen in code, a centred title on a coloured root view, and logs the URLs it is
 * handed. Launch creates the window and root controller, which the delegate keeps in its members,
 * and shows them before passing a launch URL to handleOpenURL(). Both URL callbacks only log and
 * return true.
 */
#include "PlaceholderDelegate.h"

#include "fnd/log.h"
#include "ui/label.h"
#include "ui/screen.h"

bool PlaceholderDelegate::didFinishLaunching(ui::Application& app, const ui::LaunchOptions& options) {
  fnd::log("Quorbel Start\n");
  window_ = std::make_shared<ui::Window>(ui::Screen::main().bounds());
  root_ = std::make_shared<ui::ViewController>();
  auto view = root_->view();
  view->setBackgroundColor(backgroundColor());
  gfx::Rect b = view->bounds();
  // Centres an 80-point strip vertically: for a height of 568, y is 284 - 40 = 244 and the strip
  // ends at 324. The flexible margins below keep it centred on resizing.
  auto label = std::make_shared<ui::Label>(gfx::Rect(0, b.size.height / 2 - 40, b.size.width, 80));
  label->setText("Quorbel");
  label->setFont(gfx::Font::boldSystem(48));
  label->setTextColor(textColor());
  label->setTextAlignment(gfx::TextAlignment::Center);
  label->setBackgroundColor(gfx::Color::clear());
  label->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleTopMargin |
                             ui::AutoresizingFlexibleBottomMargin);
  label->setAccessibilityIdentifier("placeholderTitle");
  view->addSubview(label);
  window_->setRootViewController(root_);
  window_->makeKeyAndVisible();
  if (auto url = ui::launchURL(options)) handleOpenURL(app, url);
  return true;
}

bool PlaceholderDelegate::handleOpenURL(ui::Application& app, const ui::OptionalURL& url) {
  fnd::logf("handleOpenURL URL = %@", url);
  return true;
}

bool PlaceholderDelegate::openURL(ui::Application& app, const ui::OptionalURL& url,
                                  const std::optional<std::string>& sourceApplication, const std::any& annotation) {
  fnd::logf("Open URL:\t%@\nFrom source:\t%@\nWith annotation:%@", url, sourceApplication, nullptr);
  return true;
}
