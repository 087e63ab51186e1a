/*
 * Passes a message text from the calling thread to the main thread through one locked slot, which
 * the queued call reads only when it runs.
 */
#include "QVMessage.h"

#include <mutex>

#include "OVProgressHUD.h"
#include "fnd/log.h"
#include "fnd/runloop.h"

namespace {

// Written by showMessage on any thread, read on the main thread.
struct Slot {
  std::mutex mu;
  std::optional<std::string> text = std::string();
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

void QVMessage::showMessage(const std::optional<std::string>& text) {
  fnd::log("start showMessage");
  {
    std::lock_guard lock(slot().mu);
    slot().text = text;
  }
  // The lambda carries no text: when two calls come before the main thread gets to run, both
  // queued runs show the second text.
  fnd::dispatchMain([] { showMessageThread(); });
}

void QVMessage::showMessageThread() {
  std::optional<std::string> text;
  {
    std::lock_guard lock(slot().mu);
    text = slot().text;
  }
  OVProgressHUD::showWithStatusAndButton(text);
}

void QVMessage::dismissMessage() {}

std::string QVMessage::messageSlot() {
  std::lock_guard lock(slot().mu);
  return slot().text.value_or("");
}

void QVMessage::reset() {
  std::lock_guard lock(slot().mu);
  slot().text = std::string();
}
