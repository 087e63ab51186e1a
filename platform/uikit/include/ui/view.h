#pragma once
// Views: a tree of rectangles owned from the top (a superview owns its subviews by shared_ptr;
// the superview and window back-pointers do not own). Geometry lives in the view's layer:
// center = layer position, bounds, transform (applied about the centre), alpha = opacity.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gfx/color.h"
#include "gfx/geometry.h"
#include "ui/layer.h"
#include "ui/object.h"

namespace gfx {
class Context;
}

namespace ui {

class Window;
class ViewController;
class GestureRecognizer;
class ScreenBuffer;
namespace detail {
struct DamageWalk;
}

enum Autoresizing : unsigned {
  AutoresizingNone = 0,
  AutoresizingFlexibleLeftMargin = 1 << 0,
  AutoresizingFlexibleWidth = 1 << 1,
  AutoresizingFlexibleRightMargin = 1 << 2,
  AutoresizingFlexibleTopMargin = 1 << 3,
  AutoresizingFlexibleHeight = 1 << 4,
  AutoresizingFlexibleBottomMargin = 1 << 5,
};

enum class ContentMode {
  ScaleToFill,
  ScaleAspectFit,
  ScaleAspectFill,
  Redraw,
  Center,
  Top,
  Bottom,
  Left,
  Right,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
};

// Options of View::animate.
enum AnimationOptions : unsigned {
  AnimationOptionNone = 0,
  AnimationOptionLayoutSubviews = 1 << 0,
  AnimationOptionAllowUserInteraction = 1 << 1,
  AnimationOptionBeginFromCurrentState = 1 << 2,
  AnimationOptionRepeat = 1 << 3,
  AnimationOptionAutoreverse = 1 << 4,
  AnimationOptionCurveEaseInOut = 0 << 16,  // the standard curve (the default)
  AnimationOptionCurveEaseIn = 1 << 16,
  AnimationOptionCurveEaseOut = 2 << 16,
  AnimationOptionCurveLinear = 3 << 16,
};

class View : public Responder, public std::enable_shared_from_this<View> {
 public:
  explicit View(const Rect& frame = Rect());
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  std::string description() const override;  // "<ClassName: 0x...; frame = (x y; w h)>"
  Responder* nextResponder() const override;

  // ---- geometry (model values) ----
  // The frame in the superview's coordinates: the bounding box of the bounds around the centre
  // after the transform. Setting it keeps the transform and sets centre and bounds size.
  Rect frame() const;
  void setFrame(const Rect& f);
  Rect bounds() const { return layer_.bounds(); }
  void setBounds(const Rect& b);
  Point center() const { return layer_.position(); }
  void setCenter(Point c);
  AffineTransform transform() const { return layer_.affineTransform(); }
  void setTransform(const AffineTransform& t);
  float alpha() const { return layer_.opacity(); }
  void setAlpha(float a);

  // Presentation values (with running animations at fnd::clock() now).
  Rect presentationFrame() const;
  Rect presentationBounds() const;
  Point presentationCenter() const;
  AffineTransform presentationTransform() const;
  float presentationAlpha() const;

  // ---- appearance ----
  bool isHidden() const { return hidden_; }
  virtual void setHidden(bool h);
  // Clear (nothing drawn) by default.
  const gfx::Color& backgroundColor() const { return background_; }
  virtual void setBackgroundColor(const gfx::Color& c);
  bool clipsToBounds() const { return layer_.masksToBounds(); }
  void setClipsToBounds(bool c) { layer_.setMasksToBounds(c); }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool o) { opaque_ = o; }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode m);
  Layer& layer() { return layer_; }
  const Layer& layer() const { return layer_; }

  // ---- identity ----
  int tag() const { return tag_; }
  void setTag(int t) { tag_ = t; }
  const std::string& accessibilityIdentifier() const { return accessibilityId_; }
  void setAccessibilityIdentifier(std::string id) { accessibilityId_ = std::move(id); }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string l) { accessibilityLabel_ = std::move(l); }
  // This view or the first descendant (depth first, in subview order) with the tag.
  View* viewWithTag(int tag);

  // ---- interaction ----
  bool isUserInteractionEnabled() const { return userInteraction_; }
  virtual void setUserInteractionEnabled(bool e) { userInteraction_ = e; }
  bool isMultipleTouchEnabled() const { return multipleTouch_; }
  void setMultipleTouchEnabled(bool e) { multipleTouch_ = e; }
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }

  // The deepest view that takes a touch at `p` (in this view's coordinates): none when this
  // view is hidden, has alpha below 0.01, takes no touches or pointInside is false; subviews
  // are asked front to back in subview order (the layers' z positions order drawing only),
  // through their transforms.
  virtual View* hitTest(Point p, const Event* event);
  // p (in this view's coordinates) lies within the bounds.
  virtual bool pointInside(Point p, const Event* event) const;

  // ---- hierarchy ----
  View* superview() const { return superview_; }
  Window* window() const { return window_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // Adds on top (a view that already has a superview is moved).
  void addSubview(std::shared_ptr<View> v);
  void insertSubview(std::shared_ptr<View> v, size_t index);
  // Above or below `sibling` (a subview of this view; on top or at the back when it is not one).
  void insertSubviewAbove(std::shared_ptr<View> v, const View* sibling);
  void insertSubviewBelow(std::shared_ptr<View> v, const View* sibling);
  void bringSubviewToFront(const View* v);
  void sendSubviewToBack(const View* v);
  void exchangeSubviews(size_t i, size_t j);
  // Safe to call on a view whose only owner is its superview (kept alive for the call).
  void removeFromSuperview();
  bool isDescendantOf(const View* ancestor) const;  // true for itself
  // The owning pointer of this view (a view is always made by make_shared).
  std::shared_ptr<View> self() { return shared_from_this(); }

  // Hooks around moves, in this order: willMoveToSuperview, willMoveToWindow, (move),
  // didMoveToWindow, didMoveToSuperview. didAddSubview / willRemoveSubview on the parent.
  virtual void willMoveToSuperview(View* newSuperview) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* newWindow) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* subview) {}
  virtual void willRemoveSubview(View* subview) {}

  // ---- layout ----
  unsigned autoresizingMask() const { return autoresizing_; }
  void setAutoresizingMask(unsigned m) { autoresizing_ = m; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
  // Lays out the subviews (called by layoutIfNeeded; the default does nothing).
  virtual void layoutSubviews() {}
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Runs layoutSubviews on this view and its descendants that need it, top down.
  void layoutIfNeeded();
  // The size that fits within `size` (the default: the current bounds size).
  virtual Size sizeThatFits(Size size) const;
  // Resizes the bounds to sizeThatFits(current size), keeping the origin of the frame.
  void sizeToFit();

  // ---- drawing ----
  // Custom drawing in bounds coordinates, after the background and before the subviews.
  virtual void drawRect(gfx::Context& ctx, const Rect& dirty) {}
  // True when drawRect paints at most once over any pixel, so that painting it with the view's
  // opacity gives what a transparency group of it would: a fading view then groups only where
  // its subviews lie over its drawing.
  virtual bool drawRectPaintsEachPixelOnce() const { return false; }
  void setNeedsDisplay();
  void setNeedsDisplayInRect(const Rect& r) { setNeedsDisplay(); }
  bool needsDisplay() const { return needsDisplay_; }

  // ---- coordinates ----
  // Between this view and `other` (null: this view's window, i.e. window coordinates). Views in
  // different windows convert through screen coordinates.
  Point convertPointTo(Point p, const View* other) const;
  Point convertPointFrom(Point p, const View* other) const;
  Rect convertRectTo(const Rect& r, const View* other) const;
  Rect convertRectFrom(const Rect& r, const View* other) const;
  // Maps this view's coordinates to its superview's (model values; the root's superview space
  // is the screen for a window).
  AffineTransform transformToSuperview() const;
  AffineTransform transformToScreen() const;

  // ---- gesture recognisers (owned by the view) ----
  void addGestureRecognizer(std::shared_ptr<GestureRecognizer> g);
  void removeGestureRecognizer(const GestureRecognizer* g);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestures_; }

  // The controller whose view this is (non-owning), or none.
  ViewController* viewController() const { return controller_; }

  // Resigns the first responder when it is this view or inside it. Returns true when it did
  // (or none was there).
  bool endEditing(bool force);

  // ---- view animations ----
  // Changes of frame, bounds, center, transform and alpha made by `animations` become
  // animations of `duration` seconds after `delay`, on the standard ease-in-out curve unless an
  // option sets another. The model values change at once; the presentation values move on
  // fnd::clock(). `completion(finished)` runs on the main run loop when the animations of the
  // block have all ended: finished = true when they ran to the end, false when one was
  // replaced by a later animation of the same property or ended by a plain set (the
  // completion then runs after the new values were applied). A block that animates nothing
  // completes (true) at the loop's next turn.
  static void animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                      std::function<void(bool)> completion = {});
  static void animate(double duration, const std::function<void()>& animations,
                      std::function<void(bool)> completion = {});
  // Runs `changes` with no animation even inside an animation block.
  static void performWithoutAnimation(const std::function<void()>& changes);
  static bool areAnimationsEnabled();
  static void setAnimationsEnabled(bool enabled);

  // Renders this view and its subviews (presentation values at `now`) into ctx, whose CTM maps
  // this view's superview coordinates. Used by ui::drawScreen and snapshots.
  void renderInContext(gfx::Context& ctx, double now);
  // The same with ctx mapping this view's own bounds coordinates (the view's transform, centre
  // and alpha are not applied).
  void renderContentInContext(gfx::Context& ctx, double now);

 protected:
  // Window moves: sets window_ on this view and its subtree and calls the hooks.
  virtual void setWindowInternal(Window* w);

 private:
  friend class Window;
  friend class ViewController;
  friend class Layer;
  friend class ScreenBuffer;
  friend struct detail::DamageWalk;
  void attach(std::shared_ptr<View> v, size_t index);
  void detachFromSuperview();
  void propagateWindow(Window* w, bool will);
  void resizeSubviews(Size oldSize);
  void applyAutoresizing(Size oldSuperSize, Size newSuperSize);
  void animatedSet(const std::string& key, const AnimationValue& oldValue, const AnimationValue& presentationNow);
  // `only`: the screen rectangles (points) being repainted into the kept frame buffer; views
  // outside them are skipped. Null: everything is drawn.
  void drawSelf(gfx::Context& ctx, double now, const std::vector<Rect>* only = nullptr);
  void fadeOwnDrawingOutsideSubviews(gfx::Context& ctx, double opacity, const Rect& bounds);

  // What this view looked like when the kept frame buffer last drew it (ui::ScreenBuffer):
  // a change of any of these, or a mark, damages the old and the new area.
  struct Drawn {
    AffineTransform ctm;  // bounds coordinates to screen points
    Rect bounds;
    Rect clip;            // the ancestors' clipping, on screen
    Rect area;            // on screen: what the view paints itself (empty: nothing)
    Rect extent;          // on screen: the area of this view and of all it holds
    float alpha = 0;      // with the ancestors' alpha
    double cornerRadius = 0;
    const View* window = nullptr;  // the window it was drawn in
    uint64_t frame = 0;   // the buffer's frame that drew it last
    size_t index = SIZE_MAX;  // its entry in the list of views drawn in that frame
  };
  Drawn drawn_;
  // Marks since the last frame: 1 its own area, 2 its whole subtree.
  unsigned damage_ = 0;

  Layer layer_{this};
  View* superview_ = nullptr;
  Window* window_ = nullptr;
  ViewController* controller_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
  gfx::Color background_ = gfx::Color::clear();
  bool hidden_ = false;
  bool opaque_ = false;
  bool userInteraction_ = true;
  bool multipleTouch_ = false;
  bool exclusiveTouch_ = false;
  bool needsLayout_ = true;
  bool needsDisplay_ = true;
  bool autoresizesSubviews_ = true;
  unsigned autoresizing_ = AutoresizingNone;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  int tag_ = 0;
  std::string accessibilityId_;
  std::string accessibilityLabel_;
};

}  // namespace ui
