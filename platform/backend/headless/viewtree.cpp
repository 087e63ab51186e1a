/*
 * Answers questions about what the program's windows show right now: it finds views by text,
 * image, identifier, class or point, says whether they are visible, covered, still or within reach
 * of a touch, and writes the tree as JSON or the screen as PNG. Most lookups start from
 * visibleViewsFrontToBack(), which lays out the shown windows and then lists their visible views,
 * frontmost first; the choice of a match and the cover tests both depend on that order. Point
 * targets skip the list and go through hit testing. Nothing is cached, and the view pointers
 * handed out do not own their views.
 */
#include "backend/viewtree.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fnd/clock.h"
#include "fnd/file.h"
#include "fnd/json.h"
#include "fnd/text.h"
#include "ui/application.h"
#include "ui/button.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/layer.h"
#include "ui/render.h"
#include "ui/scroll_view.h"
#include "ui/screen.h"
#include "ui/view.h"
#include "ui/window.h"

#include "ui/text_field.h"

namespace backend {

namespace {

// The same three marks stand for a text of any length, so the output does not tell how long the
// secret is.
constexpr const char* kSecureMask = "\xe2\x97\x8f\xe2\x97\x8f\xe2\x97\x8f";  // "●●●"

// Skips null and unnamed images and keeps names unique, so a button using one image as both icon
// and background lists it once.
void addImage(std::vector<std::string>& out, const std::shared_ptr<const gfx::Image>& img) {
  if (img && !img->name().empty() && std::find(out.begin(), out.end(), img->name()) == out.end())
    out.push_back(img->name());
}

bool windowShown(const ui::Window& w) { return !w.isHidden() && w.alpha() >= 0.01f; }

// Visible windows, front to back, laid out as the next frame would show them (so a table
// reloaded since the last frame already has its cells).
std::vector<ui::Window*> windowsFrontToBack() {
  // Layout has to run before callers read subviews or frames, because a pending layout may still
  // add or move views. Windows that are not shown are left out and not laid out here.
  std::vector<ui::Window*> out;
  auto all = ui::Application::shared().windows();  // back to front
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (*it && windowShown(**it)) {
      (*it)->layoutIfNeeded();
      out.push_back(it->get());
    }
  return out;
}

// The part of the view on screen inside its clipping ancestors (empty when none).
gfx::Rect visibleRect(const ui::View& v) {
  // Only ancestors that clip cut the rectangle down; a child reaching outside a non-clipping
  // parent keeps its full visible part. The walk ends early once nothing is left.
  gfx::Rect r = screenFrame(v).intersection(ui::Screen::main().bounds());
  for (const ui::View* a = v.superview(); a && !r.isEmpty(); a = a->superview())
    if (a->clipsToBounds()) r = r.intersection(screenFrame(*a));
  return r;
}

bool selfShown(const ui::View& v) { return !v.isHidden() && v.alpha() >= 0.01f; }

// Subviews in the order they are drawn: by z position (stable), later ones in front.
std::vector<ui::View*> drawingOrder(const ui::View& v) {
  std::vector<ui::View*> out;
  for (const auto& s : v.subviews())
    if (s) out.push_back(s.get());
  // Stability matters for equal z positions: siblings with z 0, 5, 0 come out as first, third,
  // second.
  std::stable_sort(out.begin(), out.end(),
                   [](ui::View* a, ui::View* b) { return a->layer().zPosition() < b->layer().zPosition(); });
  return out;
}

// Appends the subtree frontmost first: the subviews in reverse drawing order, then the view
// itself, since a parent is drawn behind its children. A hidden or nearly transparent view ends
// the walk for its whole subtree.
void collect(ui::View& v, std::vector<ui::View*>& out) {
  if (!selfShown(v)) return;
  auto subs = drawingOrder(v);
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) collect(**it, out);
  // An empty visible part drops just this view, after its subviews were walked, because a child
  // may still be on screen when its parent is not.
  if (!visibleRect(v).isEmpty()) out.push_back(&v);
}

// The view fills its bounds with an opaque colour: its background and the alpha it inherits.
bool paintsOpaque(const ui::View& v) {
  const gfx::Color& c = v.backgroundColor();
  if (!c.isPattern() && c.a < 0.99) return false;
  // Alphas multiply down the tree, so two levels of 0.99 each give 0.9801 and the view no longer
  // counts as opaque.
  double alpha = 1;
  for (const ui::View* a = &v; a; a = a->superview()) alpha *= a->alpha();
  return alpha >= 0.99;
}

// What is left of `r` once the rectangles `covers` are taken away, as disjoint rectangles.
std::vector<gfx::Rect> subtract(const gfx::Rect& r, const std::vector<gfx::Rect>& covers) {
  // Each cover is cut out of every piece left so far. Example: taking x 2 to 6, y 3 to 8 out of a
  // 10 x 10 square at the origin leaves strips of 10 x 3 above and 10 x 2 below, and pieces of 2 x
  // 5 left and 4 x 5 right, 80 of the 100 square points.
  std::vector<gfx::Rect> left{r};
  for (const gfx::Rect& c : covers) {
    std::vector<gfx::Rect> next;
    for (const gfx::Rect& a : left) {
      gfx::Rect i = a.intersection(c);
      if (i.isEmpty() || i.size.width <= 0 || i.size.height <= 0) {
        next.push_back(a);
        continue;
      }
      // Up to four pieces around the intersection: above, below, left and right of it.
      if (i.minY() > a.minY()) next.emplace_back(a.minX(), a.minY(), a.size.width, i.minY() - a.minY());
      if (i.maxY() < a.maxY()) next.emplace_back(a.minX(), i.maxY(), a.size.width, a.maxY() - i.maxY());
      // The side pieces are only as high as the intersection; with the full height of `a` they
      // would overlap the strips above and below.
      if (i.minX() > a.minX()) next.emplace_back(a.minX(), i.minY(), i.minX() - a.minX(), i.size.height);
      if (i.maxX() < a.maxX()) next.emplace_back(i.maxX(), i.minY(), a.maxX() - i.maxX(), i.size.height);
    }
    left = std::move(next);
    if (left.empty()) break;
  }
  return left;
}

// Some piece of at least 2 x 2 points is left.
bool anyPieceLeft(const std::vector<gfx::Rect>& pieces) {
  // Each piece is judged alone, so a sliver of 1 x 300 points does not make a view count as
  // uncovered.
  for (const auto& p : pieces)
    if (p.size.width >= 2 && p.size.height >= 2) return true;
  return false;
}

// The part of the screen where the view shows its content: for a label the lines of its text
// (a one-line text only as wide as it is), for other views their visible part.
gfx::Rect contentRect(const ui::View& v) {
  gfx::Rect vis = visibleRect(v);
  auto* l = dynamic_cast<const ui::Label*>(&v);
  if (!l || l->text().empty()) return vis;
  gfx::Rect t = l->textRectForBounds(l->bounds(), l->numberOfLines());
  if (l->numberOfLines() == 1) {
    // Narrows the rectangle to the text itself, so that something covering just the blank rest of
    // a wide label does not count. With a 200 point rectangle and a measured width of 60.4, w is
    // 61 and the origin moves by 69.5 when centred or 139 when right aligned.
    double w = std::min(t.size.width, std::ceil(gfx::measureLine(l->text(), l->effectiveFont()).width));
    if (l->textAlignment() == gfx::TextAlignment::Center) t.origin.x += (t.size.width - w) / 2;
    else if (l->textAlignment() == gfx::TextAlignment::Right) t.origin.x += t.size.width - w;
    t.size.width = w;
  }
  return l->transformToScreen().apply(t).intersection(vis);
}

// Opaque views drawn in front of `v` (not its own subviews): their visible parts.
std::vector<gfx::Rect> opaqueCoversOf(const ui::View& v, const std::vector<ui::View*>& frontToBack) {
  std::vector<gfx::Rect> covers;
  for (ui::View* o : frontToBack) {
    // Everything from `v` on is behind it. Its ancestors come later in the list too, so an opaque
    // parent is not taken for a cover.
    if (o == &v) break;
    // Subviews are part of what the view shows, so they do not hide it.
    if (o->isDescendantOf(&v) || !paintsOpaque(*o)) continue;
    covers.push_back(visibleRect(*o));
  }
  return covers;
}

// `frontToBack` must be a current list from visibleViewsFrontToBack(); a view missing from it
// would be tested against every opaque view outside its own subtree.
bool coveredIn(const ui::View& v, const std::vector<ui::View*>& frontToBack) {
  gfx::Rect r = contentRect(v);
  // With no content on screen there is nothing to see, which counts as covered.
  if (r.isEmpty()) return true;
  return !anyPieceLeft(subtract(r, opaqueCoversOf(v, frontToBack)));
}

std::string describeView(const ui::View& v) {
  std::string d = v.className();
  if (!v.accessibilityIdentifier().empty()) d += " id:" + v.accessibilityIdentifier();
  auto c = viewContent(v);
  // The limit of 40 counts bytes and can split a multi-byte character, so the cleaning comes after
  // the cut. Going through viewContent() keeps a secure field's text out of messages.
  if (!c.texts.empty()) d += " \"" + fnd::cleanUtf8(c.texts.front().substr(0, 40)) + "\"";
  return d;
}

// Accepts the full class name or its last part: "ui::Button" is matched by "ui::Button" and by
// "Button".
bool classMatches(const ui::View& v, const std::string& name) {
  std::string c = v.className();
  if (c == name) return true;
  auto colons = c.rfind("::");
  return colons != std::string::npos && c.substr(colons + 2) == name;
}

// `exactText` affects text targets alone: when false, a substring is enough. The other kinds
// compare whole values, except that an image may be named without its ".png".
bool matches(const ui::View& v, const Target& t, bool exactText) {
  switch (t.kind) {
    case Target::Kind::Text: {
      auto c = viewContent(v);
      for (const auto& s : c.texts)
        if (exactText ? s == t.value : s.find(t.value) != std::string::npos) return true;
      return false;
    }
    case Target::Kind::Image: {
      auto c = viewContent(v);
      for (const auto& s : c.images)
        if (s == t.value || s == t.value + ".png") return true;
      return false;
    }
    case Target::Kind::Id: return v.accessibilityIdentifier() == t.value;
    case Target::Kind::Class: return classMatches(v, t.value);
    // A point describes no property of a view; callers resolve it with hitAt() before they get
    // here.
    case Target::Kind::Point: return false;
  }
  return false;
}

// Takes screen coordinates and converts them to the window's own for the hit test. Null when no
// window takes the point or the hit test finds no view.
ui::View* hitAt(gfx::Point p) {
  ui::Window* w = ui::Application::shared().windowForTouch(p);
  if (!w) return nullptr;
  return w->hitTest(w->convertPointFromScreen(p), nullptr);
}

// Recurses through all subviews, hidden ones included, and passes the same front-to-back list down
// so that every cover test sees one state of the screen.
boost::json::value dumpView(const ui::View& v, const std::vector<ui::View*>& frontToBack) {
  boost::json::object o;
  o["class"] = v.className();
  gfx::Rect f = screenFrame(v);
  o["frame"] = boost::json::array{f.origin.x, f.origin.y, f.size.width, f.size.height};
  o["hidden"] = v.isHidden();
  o["alpha"] = static_cast<double>(v.alpha());
  o["visible"] = isVisible(v);
  // Written for visible views only; a missing "covered" key means the question does not arise.
  if (o["visible"].as_bool()) o["covered"] = coveredIn(v, frontToBack);
  if (v.layer().zPosition() != 0) o["zPosition"] = static_cast<double>(v.layer().zPosition());
  if (paintsOpaque(v)) o["opaque"] = true;
  if (auto* sv = dynamic_cast<const ui::ScrollView*>(&v)) {
    gfx::EdgeInsets in = sv->contentInset();
    gfx::Point mn = sv->minContentOffset(), mx = sv->maxContentOffset();
    o["scroll"] = boost::json::object{
        {"offset", boost::json::array{sv->contentOffset().x, sv->contentOffset().y}},
        {"size", boost::json::array{sv->contentSize().width, sv->contentSize().height}},
        {"inset", boost::json::array{in.top, in.left, in.bottom, in.right}},
        {"minOffset", boost::json::array{mn.x, mn.y}},
        {"maxOffset", boost::json::array{mx.x, mx.y}},
    };
  }
  auto c = viewContent(v);
  boost::json::array texts, images;
  for (const auto& t : c.texts) texts.emplace_back(fnd::cleanUtf8(t));
  for (const auto& i : c.images) images.emplace_back(fnd::cleanUtf8(i));
  o["texts"] = std::move(texts);
  o["images"] = std::move(images);
  if (!v.accessibilityIdentifier().empty()) o["id"] = fnd::cleanUtf8(v.accessibilityIdentifier());
  if (!v.accessibilityLabel().empty()) o["label"] = fnd::cleanUtf8(v.accessibilityLabel());
  if (c.secure) o["secure"] = true;
  // The keys of the layer animations running on the view (the model values are what the dump
  // shows; this tells what moves).
  if (v.layer().hasAnimations()) {
    boost::json::array keys;
    for (const auto& k : v.layer().animationKeys()) keys.emplace_back(fnd::cleanUtf8(k));
    o["animations"] = std::move(keys);
  }
  boost::json::array subs;
  for (const auto& s : v.subviews())
    if (s) subs.push_back(dumpView(*s, frontToBack));
  o["subviews"] = std::move(subs);
  return o;
}

// Numbers as people write them ("320", "0.5"), not "3.2E2".
void scalar(std::string& out, const boost::json::value& v) {
  if (v.is_double()) {
    double d = v.as_double();
    // JSON has no notation for infinity or NaN, so they are written as 0.
    if (!std::isfinite(d)) d = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", d);
    out += buf;
  } else {
    out += boost::json::serialize(v);
  }
}

void scalarArray(std::string& out, const boost::json::array& a) {
  out += "[";
  for (size_t i = 0; i < a.size(); ++i) {
    if (i) out += ", ";
    scalar(out, a[i]);
  }
  out += "]";
}

// Writes the value from the current position, with no leading indent and no final newline; the
// caller supplies both. `indent` counts levels of two spaces.
void pretty(std::string& out, const boost::json::value& v, int indent) {
  std::string pad(indent * 2, ' ');
  if (v.is_object()) {
    const auto& o = v.as_object();
    if (o.empty()) { out += "{}"; return; }
    out += "{\n";
    bool first = true;
    for (const auto& kv : o) {
      if (!first) out += ",\n";
      first = false;
      // Serialising the key as a JSON value adds the quotes and escapes.
      out += pad + "  " + boost::json::serialize(boost::json::value(kv.key())) + ": ";
      const auto& val = kv.value();
      // Short arrays of scalars stay on one line.
      if (val.is_array() && std::all_of(val.as_array().begin(), val.as_array().end(), [](const auto& e) { return !e.is_structured(); }))
        scalarArray(out, val.as_array());
      else
        pretty(out, val, indent + 1);
    }
    out += "\n" + pad + "}";
  } else if (v.is_array()) {
    const auto& a = v.as_array();
    if (a.empty()) { out += "[]"; return; }
    out += "[\n";
    for (size_t i = 0; i < a.size(); ++i) {
      out += pad + "  ";
      pretty(out, a[i], indent + 1);
      if (i + 1 < a.size()) out += ",";
      out += "\n";
    }
    out += pad + "]";
  } else {
    scalar(out, v);
  }
}

}  // namespace

ViewContent viewContent(const ui::View& v) {
  ViewContent c;
  if (auto* f = dynamic_cast<const ui::TextField*>(&v)) {
    // A secure field's text is never read: only a mask that tells there is one.
    if (f->isSecureTextEntry()) c.secure = true;
    // An empty field shows its placeholder instead, which is not masked even in a secure field.
    if (!f->text().empty()) c.texts.push_back(f->isSecureTextEntry() ? std::string(kSecureMask) : f->text());
    else if (!f->placeholder().empty()) c.texts.push_back(f->placeholder());
    return c;
  }
  if (auto* l = dynamic_cast<const ui::Label*>(&v)) {
    if (!l->text().empty()) c.texts.push_back(l->text());
    // A label inside a secure field (should the field draw through one) is not read either.
    for (const ui::View* a = v.superview(); a; a = a->superview())
      if (auto* f = dynamic_cast<const ui::TextField*>(a); f && f->isSecureTextEntry()) {
        // Replaces the label text collected above, so the plain text does not leave this function.
        c.texts.clear();
        if (!l->text().empty()) c.texts.push_back(kSecureMask);
        c.secure = true;
        break;
      }
  } else if (auto* b = dynamic_cast<const ui::Button*>(&v)) {
    if (auto t = b->currentTitle(); t && !t->empty()) c.texts.push_back(*t);
    addImage(c.images, b->currentImage());
    addImage(c.images, b->currentBackgroundImage());
  } else if (auto* iv = dynamic_cast<const ui::ImageView*>(&v)) {
    addImage(c.images, iv->currentImage());
  }
  if (v.backgroundColor().isPattern()) addImage(c.images, v.backgroundColor().patternImage);
  return c;
}

gfx::Rect screenFrame(const ui::View& v) { return v.transformToScreen().apply(v.bounds()); }

// Every view up the chain must be shown, and the chain must end in a shown window, so a view
// detached from any window is not visible. No layout runs here: the frames are taken as they
// stand.
bool isVisible(const ui::View& v) {
  const ui::View* top = &v;
  for (const ui::View* a = &v; a; a = a->superview()) {
    if (!selfShown(*a)) return false;
    top = a;
  }
  auto* w = dynamic_cast<const ui::Window*>(top);
  if (!w || !windowShown(*w)) return false;
  return !visibleRect(v).isEmpty();
}

std::vector<ui::View*> visibleViewsFrontToBack() {
  std::vector<ui::View*> out;
  // All shown windows are laid out before the first one is walked, so the list is not changed by a
  // later window's layout.
  for (ui::Window* w : windowsFrontToBack()) collect(*w, out);
  return out;
}

std::vector<ui::View*> findViews(const Target& t) {
  std::vector<ui::View*> out;
  if (t.kind == Target::Kind::Point) {
    if (auto* v = hitAt({t.x, t.y})) out.push_back(v);
    return out;
  }
  for (ui::View* v : visibleViewsFrontToBack())
    if (matches(*v, t, t.kind != Target::Kind::Text)) out.push_back(v);
  return out;
}

// Returns the frontmost match. Exact text is tried over all views first, so "Add" finds a button
// titled "Add" even when "Add torrent" lies in front of it; the substring pass follows only if
// that fails.
ui::View* findView(const Target& t) {
  if (t.kind == Target::Kind::Point) return hitAt({t.x, t.y});
  auto views = visibleViewsFrontToBack();
  for (ui::View* v : views)
    if (matches(*v, t, true)) return v;
  if (t.kind == Target::Kind::Text)
    for (ui::View* v : views)
      if (matches(*v, t, false)) return v;
  return nullptr;
}

bool isShowingText(const std::string& text) {
  Target t;
  t.kind = Target::Kind::Text;
  t.value = text;
  auto views = visibleViewsFrontToBack();
  // Goes on past covered matches, since the same text may be uncovered in a view further back.
  for (ui::View* v : views)
    if (matches(*v, t, false) && !coveredIn(*v, views)) return true;
  return false;
}

bool isCovered(const ui::View& v) { return coveredIn(v, visibleViewsFrontToBack()); }

gfx::Rect visibleScreenRect(const ui::View& v) { return visibleRect(v); }

namespace {

// Much looser than visible: views that are transparent, off screen or covered count, and only a
// hidden view rules out its subtree. Text matches by substring.
bool presentIn(const ui::View& v, const Target& t) {
  if (v.isHidden()) return false;
  if (matches(v, t, false)) return true;
  for (const auto& s : v.subviews())
    if (s && presentIn(*s, t)) return true;
  return false;
}

}  // namespace

bool isPresent(const Target& t) {
  if (t.kind == Target::Kind::Point) return findView(t) != nullptr;
  for (const auto& w : ui::Application::shared().windows())
    if (w && !w->isHidden() && presentIn(*w, t)) return true;
  return false;
}

std::optional<gfx::Point> targetPoint(const Target& t) {
  if (t.kind == Target::Kind::Point) return gfx::Point{t.x, t.y};
  ui::View* v = findView(t);
  if (!v) return std::nullopt;
  // The centre of the visible part, not of the frame: a button 40 points high with its upper half
  // above the screen is touched 10 points below the edge. Whether the touch arrives there is for
  // touchMisses() to say.
  return visibleRect(*v).mid();
}

// No value means the touch reaches the target; a string is the reason why it does not.
std::optional<std::string> touchMisses(const ui::View& target, gfx::Point p) {
  ui::View* hit = hitAt(p);
  auto at = [&] {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g,%g", p.x, p.y);
    return std::string(buf);
  };
  if (!hit) return "a touch at " + at() + " reaches no view (" + describeView(target) + " takes none there)";
  // Hitting a subview of the target counts as reaching it.
  if (hit == &target || hit->isDescendantOf(&target)) return std::nullopt;
  if (target.isDescendantOf(hit)) {
    // The target and the views between it and the one hit pass the touch on: each either takes
    // no touches at all, or holds the point and lets it through. A view that moves in an
    // animation closed to touches passes none: its part of the tree is out of reach meanwhile.
    bool passes = true;
    const double now = fnd::clock()->now();
    for (const ui::View* v = &target; v && v != hit; v = v->superview()) {
      // pointInside() expects the view's own coordinates, so the screen point goes back through
      // the inverse transform, which also covers scaled or rotated views.
      gfx::Point local = v->transformToScreen().inverted().apply(p);
      bool takes = v->isUserInteractionEnabled() && !v->isHidden();
      if (takes && (!v->pointInside(local, nullptr) || v->layer().blocksInteraction(now))) {
        passes = false;
        break;
      }
    }
    if (passes) return std::nullopt;
  }
  std::string why = "a touch at " + at() + " would reach " + describeView(*hit);
  // Names the nearest ancestor with an identifier, as the view hit may have none of its own.
  for (const ui::View* a = hit->superview(); a; a = a->superview())
    if (!a->accessibilityIdentifier().empty()) {
      why += " (in id:" + a->accessibilityIdentifier() + ")";
      break;
    }
  return why + ", not " + describeView(target) + ", which lies under it";
}

bool tapReaches(const Target& t) {
  if (t.kind == Target::Kind::Point) return hitAt({t.x, t.y}) != nullptr;
  ui::View* v = findView(t);
  // The result of touchMisses() is negated because an empty one means success.
  return v && !touchMisses(*v, visibleRect(*v).mid());
}

namespace {

// Scroll views are asked separately, so a finger on the content, a drag or a deceleration counts
// as movement besides the layer's own changes.
bool moves(const ui::View& v, double now) {
  if (v.layer().isChanging(now)) return true;
  const auto* s = dynamic_cast<const ui::ScrollView*>(&v);
  return s && (s->isTracking() || s->isDragging() || s->isDecelerating() || s->isScrollAnimating());
}

bool somethingInMoves(const ui::View& v, double now) {
  if (moves(v, now)) return true;
  for (const auto& sub : v.subviews())
    if (sub && somethingInMoves(*sub, now)) return true;
  return false;
}

}  // namespace

// False when nothing matches, so a caller waiting for stillness also waits for the view to appear.
// All checks share one clock reading.
bool isStill(const Target& t) {
  ui::View* v = findView(t);
  if (!v) return false;
  const double now = fnd::clock()->now();
  if (somethingInMoves(*v, now)) return false;
  // A moving ancestor carries the view along, so it counts as well; movement in siblings does not.
  for (const ui::View* a = v->superview(); a; a = a->superview())
    if (moves(*a, now)) return false;
  return true;
}

std::string dumpViewTree(bool prettyPrint) {
  boost::json::object root;
  gfx::Rect s = ui::Screen::main().bounds();
  root["screen"] = boost::json::object{{"width", s.size.width}, {"height", s.size.height}};
  boost::json::array windows;
  auto frontToBack = visibleViewsFrontToBack();  // lays the shown windows out
  // Windows that are not shown are dumped too, in the application's back-to-front order.
  for (const auto& w : ui::Application::shared().windows())
    if (w) windows.push_back(dumpView(*w, frontToBack));
  root["windows"] = std::move(windows);
  if (!prettyPrint) return boost::json::serialize(root);
  std::string out;
  pretty(out, root, 0);
  out += "\n";
  return out;
}

bool writeViewTree(const std::filesystem::path& file, std::string* error) {
  if (!fnd::writeFileAtomically(file, dumpViewTree(true), 0644)) {
    // `error` may be null, and it is left untouched on success.
    if (error) *error = "cannot write " + file.string();
    return false;
  }
  return true;
}

bool writeScreenPng(const std::filesystem::path& file, double scale, std::string* error) {
  cairo_surface_t* surface = ui::drawScreen(scale);
  cairo_status_t st = cairo_surface_write_to_png(surface, file.c_str());
  // The surface belongs to this function and is released before the status is checked, so the
  // failure path does not leak it.
  cairo_surface_destroy(surface);
  if (st != CAIRO_STATUS_SUCCESS) {
    if (error) *error = "cannot write " + file.string() + ": " + cairo_status_to_string(st);
    return false;
  }
  return true;
}

}  // namespace backend
