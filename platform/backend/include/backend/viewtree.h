#pragma once
// Reading the window tree the way a user sees it: which views are visible, what they show, how
// to find one, and a JSON dump. Used by the headless backend, the scenario runner and tests.
//
// Order: "front to back" means the frontmost window first, and inside a window the views in
// the reverse of their drawing order (the last subview's subtree, deepest first, before earlier
// subviews, and every subview before its superview), so the first match is what a user sees on
// top.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backend/scenario.h"
#include "gfx/geometry.h"

namespace ui {
class View;
class Window;
}

namespace backend {

// What a view shows, as read for tests and dumps.
struct ViewContent {
  std::vector<std::string> texts;   // a label's text, a button's current title, a field's text
  std::vector<std::string> images;  // names of the images shown (image view, button image and background)
  bool secure = false;              // a secure text field: its text is never read (texts holds "●●●")
};
ViewContent viewContent(const ui::View& v);

// The view's bounds on the screen (model values), the bounding box through every transform.
gfx::Rect screenFrame(const ui::View& v);

// Visible: it and every ancestor not hidden and alpha at least 0.01, in a window that is shown,
// and some of it on the screen inside every clipping ancestor.
bool isVisible(const ui::View& v);

// The visible views front to back.
std::vector<ui::View*> visibleViewsFrontToBack();

// The first visible view (front to back) that matches:
//  text:T    a view showing exactly T; when none does, the first one whose text contains T
//  image:N   a view showing the image named N (or N + ".png")
//  id:I      accessibility identifier I
//  class:C   class name C ("ui::Label" or just "Label"; "QVTorrentListCell")
// A point target matches the visible view a touch there would hit (none when no view takes it).
ui::View* findView(const Target& target);
// Every match, front to back (exact and containing text matches alike).
std::vector<ui::View*> findViews(const Target& target);

// Some visible view shows a text that contains `text`.
bool isShowingText(const std::string& text);

// Where a tap on the target lands, in screen points: the centre of the view's visible part,
// or the point itself. None when no visible view matches.
std::optional<gfx::Point> targetPoint(const Target& target);

// A tap at targetPoint(target) would reach the target's view (or a view that holds it or that it
// holds): it is visible and no window or view in front takes the touch first.
bool tapReaches(const Target& target);

// The window tree as JSON: {"screen":{"width","height"},"windows":[VIEW...]} where VIEW is
// {"class","frame":[x,y,w,h] on screen,"hidden","alpha","visible","texts":[...],"images":[...],
//  "id" (when set),"label" (accessibility label, when set),"secure" (secure fields),
//  "subviews":[VIEW...]}. Windows back to front, subviews in drawing order.
std::string dumpViewTree(bool pretty = true);
bool writeViewTree(const std::filesystem::path& file, std::string* error = nullptr);

// The screen rendered offscreen (pixels = points x scale) and written as PNG.
bool writeScreenPng(const std::filesystem::path& file, double scale = 1.0, std::string* error = nullptr);

}  // namespace backend
