// Placeholder implementation: reports the calls and keeps the visible state. It is replaced by
// the overlay view.
#include "OVProgressHUD.h"

#include <atomic>
#include <mutex>

#include "fnd/runloop.h"

namespace {
std::mutex listenerMu;
OVProgressHUD::CallListener listener;
std::atomic<bool> visible{false};

void report(const std::string& op, const OVText& text, double delay) {
  OVProgressHUD::CallListener l;
  {
    std::lock_guard lock(listenerMu);
    l = listener;
  }
  if (l) l(op, text, delay);
}
}  // namespace

void OVProgressHUD::setCallListener(CallListener l) {
  std::lock_guard lock(listenerMu);
  listener = std::move(l);
}
void OVProgressHUD::setStatus(const OVText& s) { report("setStatus", s, -1); }
void OVProgressHUD::show() { report("show", std::nullopt, -1), visible = true; }
void OVProgressHUD::showWithStatus(const OVText& s) { report("showWithStatus", s, -1), visible = true; }
void OVProgressHUD::showWithStatusAndButton(const OVText& s) { report("showWithStatusAndButton", s, -1), visible = true; }
void OVProgressHUD::showWithMaskType(unsigned) { report("showWithMaskType", std::nullopt, -1), visible = true; }
void OVProgressHUD::showWithStatus(const OVText& s, unsigned) { report("showWithStatus", s, -1), visible = true; }
void OVProgressHUD::showSuccessWithStatus(const OVText& s) { showSuccessWithStatus(s, 1.0); }
void OVProgressHUD::showSuccessWithStatus(const OVText& s, double d) { show(), dismissWithSuccess(s, d); }
void OVProgressHUD::showErrorWithStatus(const OVText& s) { showErrorWithStatus(s, 1.0); }
void OVProgressHUD::showErrorWithStatus(const OVText& s, double d) { show(), dismissWithError(s, d); }
void OVProgressHUD::dismiss() {
  report("dismiss", std::nullopt, -1);
  fnd::dispatchMain([] { visible = false; });
}
void OVProgressHUD::dismissWithSuccess(const OVText& s) { dismissWithSuccess(s, 2.0); }
void OVProgressHUD::dismissWithSuccess(const OVText& s, double d) { report("dismissWithSuccess", s, d); }
void OVProgressHUD::dismissWithError(const OVText& s) { dismissWithError(s, 2.0); }
void OVProgressHUD::dismissWithError(const OVText& s, double d) { report("dismissWithError", s, d); }
void OVProgressHUD::setTimeout(const OVText& s) { report("setTimeout", s, -1); }
bool OVProgressHUD::isVisible() { return visible; }
