/*
 * Declares a control whose appearance is looked up by state: setters file a value under a state
 * key, and the current... getters pass the live state() to the matching ...ForState lookup. The
 * title and image appear through two subviews the button owns, while the background image has no
 * view of its own here. Changes of control state arrive through the stateChanged() hook inherited
 * from Control.
 */
#pragma once
// Buttons: title, title colour, image and background image per state, a title label and an
// image view of their own; actions on touch-up-inside and the other control events.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "gfx/image.h"
#include "ui/control.h"
#include "ui/image_view.h"
#include "ui/label.h"

namespace ui {

enum class ButtonType { Custom, RoundedRect, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::Custom, const Rect& frame = Rect());
  static std::shared_ptr<Button> make(ButtonType type, const Rect& frame = Rect()) {
    return std::make_shared<Button>(type, frame);
  }

  // The type is given at construction and has no setter.
  ButtonType buttonType() const { return type_; }

  // Per state (ControlState values: Normal, Highlighted, Disabled, Selected). A state without
  // its own value uses the normal state's.
  void setTitle(const std::optional<std::string>& title, unsigned state = ControlStateNormal);
  std::optional<std::string> titleForState(unsigned state) const;
  void setTitleColor(const std::optional<gfx::Color>& color, unsigned state = ControlStateNormal);
  // Returns a plain colour, so callers get one even for a state that was never set; the shadow
  // colour lookup can return none instead.
  gfx::Color titleColorForState(unsigned state) const;
  void setTitleShadowColor(const std::optional<gfx::Color>& color, unsigned state = ControlStateNormal);
  std::optional<gfx::Color> titleShadowColorForState(unsigned state) const;
  // The pointer is to a const image, so several buttons and states can share one image without
  // altering it.
  void setImage(std::shared_ptr<const gfx::Image> img, unsigned state = ControlStateNormal);
  std::shared_ptr<const gfx::Image> imageForState(unsigned state) const;
  void setBackgroundImage(std::shared_ptr<const gfx::Image> img, unsigned state = ControlStateNormal);
  std::shared_ptr<const gfx::Image> backgroundImageForState(unsigned state) const;

  // For the current state.
  std::optional<std::string> currentTitle() const { return titleForState(state()); }
  // state() is a bit mask: a button both highlighted (1) and selected (4) asks for key 5, not for
  // either single state.
  gfx::Color currentTitleColor() const { return titleColorForState(state()); }
  std::shared_ptr<const gfx::Image> currentImage() const { return imageForState(state()); }
  std::shared_ptr<const gfx::Image> currentBackgroundImage() const { return backgroundImageForState(state()); }

  // The button's own subviews (owned by the button).
  Label* titleLabel() const { return titleLabel_.get(); }
  ImageView* imageView() const { return imageView_.get(); }

  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  // Changing insets moves content, so the setter requests layout; the new positions appear at the
  // next layout pass, not on return.
  void setContentEdgeInsets(const EdgeInsets& e) { contentInsets_ = e; setNeedsLayout(); }
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(const EdgeInsets& e) { titleInsets_ = e; setNeedsLayout(); }
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(const EdgeInsets& e) { imageInsets_ = e; setNeedsLayout(); }
  // A plain field: assigning it requests neither layout nor redraw by itself.
  bool adjustsImageWhenHighlighted = true;
  bool showsTouchWhenHighlighted = false;

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  void drawRect(gfx::Context& ctx, const Rect& dirty) override;
  std::string description() const override;  // adds "; title = '...'"

 protected:
  // Replaces Control's version, which only requests a redraw.
  void stateChanged() override;

 private:
  template <typename T>
  using PerState = std::map<unsigned, T>;
  void refresh();
  ButtonType type_;
  // Each map is keyed by the whole state mask, with 0 as the normal entry.
  PerState<std::string> titles_;
  PerState<gfx::Color> titleColors_;
  PerState<gfx::Color> shadowColors_;
  PerState<std::shared_ptr<const gfx::Image>> images_;
  PerState<std::shared_ptr<const gfx::Image>> backgrounds_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
  EdgeInsets contentInsets_, titleInsets_, imageInsets_;
};

}  // namespace ui
