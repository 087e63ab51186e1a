#pragma once
// A message with the two buttons "Yes" and "No" on the status overlay. These are the bodies of
// QVUtility's message class methods (showMessage, showMessageThread, dismissMessage), which
// forward here.
#include <optional>
#include <string>

class QVMessage {
 public:
  QVMessage() = delete;

  // Logs "start showMessage", stores the text in the message slot (replacing the one before) and
  // queues showMessageThread on the main thread; returns without waiting. Any thread.
  static void showMessage(const std::optional<std::string>& text);
  // On the main thread: the overlay shows the slot's text with its two buttons.
  static void showMessageThread();
  // Has no effect.
  static void dismissMessage();

  // The message slot's text ("" at start) (tests).
  static std::string messageSlot();
  // Empties the slot (tests).
  static void reset();
};
