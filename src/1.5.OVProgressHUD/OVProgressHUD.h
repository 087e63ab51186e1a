#pragma once
// The one status overlay. Shows run on the caller's thread and take effect before they return;
// dismissals and countdown updates are queued on the main queue and act in call order.
//
// NOTE: this is the class-level interface the rest of the system calls. The view behind it
// (the shared view, its window, layout and drawing) is built in this folder too.
#include <functional>
#include <optional>
#include <string>

enum OVProgressHUDMaskType : unsigned {
  OVProgressHUDMaskNone = 1,
  OVProgressHUDMaskClear = 2,
  OVProgressHUDMaskBlack = 3,
  OVProgressHUDMaskGradient = 4,
};

using OVText = std::optional<std::string>;  // a text that may be nil

class OVProgressHUD {
 public:
  static void setStatus(const OVText& status);
  static void show();
  static void showWithStatus(const OVText& status);
  static void showWithStatusAndButton(const OVText& status);
  static void showWithMaskType(unsigned maskType);
  static void showWithStatus(const OVText& status, unsigned maskType);
  static void showSuccessWithStatus(const OVText& status);
  static void showSuccessWithStatus(const OVText& status, double duration);
  static void showErrorWithStatus(const OVText& status);
  static void showErrorWithStatus(const OVText& status, double duration);
  static void dismiss();
  static void dismissWithSuccess(const OVText& status);
  static void dismissWithSuccess(const OVText& status, double delay);
  static void dismissWithError(const OVText& status);
  static void dismissWithError(const OVText& status, double delay);
  static void setTimeout(const OVText& seconds);
  static bool isVisible();

  // A test seam: every class-level call is reported, on the caller's thread at the moment of the
  // call, as (operation name, text, delay or -1). Operation names are the ones above
  // ("showWithStatus", "dismissWithSuccess", "dismissWithError", "setTimeout", "dismiss", ...).
  using CallListener = std::function<void(const std::string& op, const OVText& text, double delay)>;
  static void setCallListener(CallListener listener);
};
