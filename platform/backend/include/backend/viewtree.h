#pragma once
// Reading the window tree the way a user sees it: which views are visible, what they show, how
// to find one, and a JSON dump. Used by the headless backend, the scenario runner and tests.
//
// Order: "front to back" means the frontmost window first, and inside a window the views in
// the reverse of their drawing order (subviews sorted by z position, stably; the last one's
// subtree, deepest first, before earlier ones, and every subview before its superview), so the
// first match is what a user sees on top.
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

// Some visible view shows a text that contains `text`, and that text is not wholly covered by
// opaque views drawn in front of it (its own subviews aside).
bool isShowingText(const std::string& text);
// Some view that matches the target (a text target: a text containing it) is still on a shown
// window, not hidden, however transparent: a view that is fading out still counts.
bool isPresent(const Target& target);

// What the view shows (a label: the lines of its text) is wholly covered by opaque views in
// front of it, or lies off the screen. Opaque: a background colour (or pattern) of full alpha,
// with an inherited alpha of 1.
bool isCovered(const ui::View& v);

// The part of the view on the screen inside its clipping ancestors (empty when none).
gfx::Rect visibleScreenRect(const ui::View& v);

// Whether a touch at `p` (screen points) reaches `target`: the view it hits is the target or
// inside it, or an ancestor to which the target passes touches (the target and the views between
// take no touches, or hold the point and let it through). Nothing when it does; otherwise why
// not, naming the view hit.
std::optional<std::string> touchMisses(const ui::View& target, gfx::Point p);

// Where a tap on the target lands, in screen points: the centre of the view's visible part,
// or the point itself. None when no visible view matches.
std::optional<gfx::Point> targetPoint(const Target& target);

// A tap at targetPoint(target) would reach the target's view, as touchMisses judges it: it is
// visible and no window or view in front takes the touch first. (A point: some view takes it.)
bool tapReaches(const Target& target);

// Some visible view matches the target, and neither it, nor a view in it, nor a view it lies in
// moves or fades: no animation that ends runs on their layers (Layer::isChanging), and no scroll
// view among them is tracking a touch or moving by itself.
bool isStill(const Target& target);

// The window tree as JSON: {"screen":{"width","height"},"windows":[VIEW...]} where VIEW is
// {"class","frame":[x,y,w,h] on screen,"hidden","alpha","visible","covered" (visible views: see
//  isCovered),"zPosition" (when not 0),"opaque" (when it paints opaque),"scroll" (scroll views:
//  {"offset","size","inset":[top,left,bottom,right],"minOffset","maxOffset"}),"texts":[...],
//  "images":[...],"id" (when set),"label" (accessibility label, when set),"secure" (secure
//  fields),"animations":[keys of the layer animations running on it] (when any),
//  "subviews":[VIEW...]}. Windows back to front, subviews in the order of the subview
//  list (drawing sorts them by zPosition, stably).
std::string dumpViewTree(bool pretty = true);
bool writeViewTree(const std::filesystem::path& file, std::string* error = nullptr);

// The screen rendered offscreen (pixels = points x scale) and written as PNG.
bool writeScreenPng(const std::filesystem::path& file, double scale = 1.0, std::string* error = nullptr);

}  // namespace backend
