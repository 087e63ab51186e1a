#pragma once
// The session statistics panel: the daemon's download and upload speeds in two labels and, below
// them, the statistics table (QVSessionStatListController). Polls the client at 5 s (once) and every
// 10 s after its view loads, and redraws only when the client hands out fresh statistics.
#include <memory>
#include <string>

#include "ui/label.h"
#include "ui/view_controller.h"

namespace fnd { class Timer; }
class QVSessionStatListController;

class QVSessionStatController : public ui::ViewController {
 public:
  // The one nib, used on both idioms.
  static constexpr const char* kNib = "QVSessionStatController_iPad";
  static constexpr double kFirstTick = 5.0;
  static constexpr double kTickInterval = 10.0;

  // initWithNibName:bundle: — create with std::make_shared.
  explicit QVSessionStatController(std::string nibName = kNib);
  ~QVSessionStatController() override;

  void viewDidLoad() override;
  void viewDidUnload() override;
  void didReceiveMemoryWarning() {}

  // One tick of the timers: asks the client for fresh statistics and shows them.
  void updateSessionStauts();

  const std::shared_ptr<QVSessionStatListController>& sessionStatListController() const {
    return sessionStatListController_;
  }
  void setSessionStatListController(std::shared_ptr<QVSessionStatListController> c) {
    sessionStatListController_ = std::move(c);
  }
  // Outlets (not owning).
  ui::Label* downloadSpeed() const { return downloadSpeed_; }
  void setDownloadSpeed(ui::Label* l) { downloadSpeed_ = l; }
  ui::Label* uploadSpeed() const { return uploadSpeed_; }
  void setUploadSpeed(ui::Label* l) { uploadSpeed_ = l; }
  ui::View* sessionStatPos() const { return sessionStatPos_; }
  void setSessionStatPos(ui::View* v) { sessionStatPos_ = v; }

  // The panel's nibs (called by the constructor; idempotent).
  static void registerNibs();

 private:
  std::shared_ptr<QVSessionStatListController> sessionStatListController_;
  ui::Label* downloadSpeed_ = nullptr;
  ui::Label* uploadSpeed_ = nullptr;
  ui::View* sessionStatPos_ = nullptr;
  std::shared_ptr<fnd::Timer> firstTimer_;
  std::shared_ptr<fnd::Timer> repeatTimer_;
};
