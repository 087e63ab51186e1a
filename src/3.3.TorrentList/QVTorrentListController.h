#pragma once
// The torrent list: a table with one row per torrent of the client's list (QVTorrentListCell).
//
// - Filter: rows outside the chosen QVStatusCategory are hidden (height 0, contents hidden), not
//   removed; doFilter (from the filter bar) stores the id and reloads.
// - Poll: every 2.0 s updateTorrentList reloads when the client reports a new list ("FirstRun"
//   must be "3"); it sends no request itself.
// - Selection: a tap selects the row's torrent in the client, hands its detail to the tablet's
//   detail panel and shakes the row's status icon; a tap on the selected torrent clears the
//   selection (ids compared by their numeric values). The shake follows the selected torrent
//   through cell reuse (scrolling, filters, reloads) and selection changes made elsewhere.
// - Slides: a right swipe uncovers the filter bar beneath (translation 200), a left swipe or a tap
//   slides back to rest (50 on the tablet, 0 on the phone); on the phone the list slides back by
//   itself 2.0 s after loading.
// - Adding: pulling the table down past the threshold offers the pasteboard's text as a URL to
//   add (after an alert); addRemoteTorrent and addLocalTorrent are also the application
//   delegate's paths for URLs handed to the app.
//
// The view comes from the nib "QVTorrentListController_iPad" or "QVTorrentListController_iPhone";
// its first subview is the table, whose data source and delegate are this controller. Main
// thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QVTorrentListCell.h"
#include "QVTorrentListPullbar.h"
#include "fnd/runloop.h"
#include "ui/alert_view.h"
#include "ui/application.h"
#include "ui/gesture.h"
#include "ui/table_view.h"
#include "ui/view_controller.h"

class QVTorrentDetailController;

// Slide positions (the view's horizontal translation, points).
inline constexpr double kQVListRestPad = 50.0;
inline constexpr double kQVListRestPhone = 0.0;
inline constexpr double kQVListOpen = 200.0;
inline constexpr double kQVListSlideDuration = 1.0;
// Seconds between polls; seconds until the phone's slide back.
inline constexpr double kQVListPollInterval = 2.0;
inline constexpr double kQVListStartupSlideDelay = 2.0;
// Pull thresholds (content offset y).
inline constexpr double kQVPullThresholdPad = -80.0;
inline constexpr double kQVPullThresholdPhone = -60.0;
// Seconds the add by file waits before it refreshes.
inline constexpr double kQVAddFileWait = 3.0;
// Posted on the main thread at the end of every reload of the list (refreshAll). No user info.
inline constexpr const char* kQVTorrentListDidReloadNotification = "QVTorrentListDidReload";

class QVTorrentListController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public ui::AlertViewDelegate {
 public:
  static constexpr const char* kNibNamePad = "QVTorrentListController_iPad";
  static constexpr const char* kNibNamePhone = "QVTorrentListController_iPhone";

  // initWithNibName:bundle: (the delegate passes the idiom's nib name).
  explicit QVTorrentListController(std::string nibName);
  ~QVTorrentListController() override;

  // Registers the list's, its cells' and its pull bar's nibs (also done by the constructor).
  static void registerNibs();

  // ---- set-up ----
  void viewDidLoad() override;
  void doInit();
  void addGesture();
  // Places the pull bar just above the table's first row.
  void addTorrentListPullBar();

  // ---- table ----
  int numberOfSectionsInTableView(ui::TableView& table) override;
  int numberOfRowsInSection(ui::TableView& table, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  void didDeselectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

  // ---- filter, reload, poll ----
  // Shows the rows of one QVStatusCategory (1 All .. 7) and reloads.
  void doFilter(int32_t filterID);
  // Reloads the table from a fresh list copy; closes the detail panel when nothing is selected.
  void refreshAll();
  // The 2.0 s poll.
  void updateTorrentList();

  // ---- slides ----
  void handleSwipeFrom(ui::SwipeGestureRecognizer& recognizer);
  void handleSingleTap(ui::TapGestureRecognizer& recognizer);
  void addTapGesture();
  void removeTapGesture();
  void showFilterAtStartup();
  bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;

  // ---- pull to add ----
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
  void didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;

  // ---- adding ----
  // Adds the URL's text through the daemon (it fetches the torrent itself); reports on the overlay.
  // With `notConnected` (a URL that waited for a connection attempt which failed) nothing is sent
  // and no other attempt starts: the add ends in its error, "Not connected to the daemon: " and
  // the given reason.
  void addRemoteTorrent(const ui::OptionalURL& url, const std::optional<std::string>& notConnected = std::nullopt);
  // Adds the torrent file behind a file URL; reports on the overlay. `notConnected` as above.
  void addLocalTorrent(const ui::OptionalURL& url, const std::optional<std::string>& notConnected = std::nullopt);
  // The result text of an add that found no connection, with the reason when one is known.
  static std::string notConnectedText(const std::string& reason);

  // ---- state ----
  // The table: the first subview of the view (loads the view); none before the view has one.
  ui::TableView* tableView();
  bool isDragging() const { return isDragging_; }
  int32_t filterID() const { return filterID_; }
  QVTorrentListPullbar* toolbar() const { return toolbar_.get(); }
  void setToolbar(std::shared_ptr<QVTorrentListPullbar> bar) { toolbar_ = std::move(bar); }
  ui::TapGestureRecognizer* taprecognizer() const { return taprecognizer_.get(); }
  const std::shared_ptr<QVTorrentDetailController>& torrentInfoViewController() const {
    return torrentInfoViewController_;
  }
  void setTorrentInfoViewController(std::shared_ptr<QVTorrentDetailController> c) {
    torrentInfoViewController_ = std::move(c);
  }
  // The pull threshold of the idiom (-80 tablet, -60 phone).
  double pullThreshold() const { return pullThreshold_; }
  // The rest translation of the idiom (50 tablet, 0 phone).
  static double restPosition();
  // The confirmation alert while it is shown, else none.
  std::shared_ptr<ui::AlertView> confirmationAlert() const { return alert_.lock(); }

  // RFC 2396 escaping of a text for a URL: every byte outside letters, digits, the marks
  // "-_.!~*'()" and the reserved ";/?:@&=+$," becomes "%XX". A "%" followed by two hexadecimal
  // digits is an escape already and stays; any other "%" becomes "%25".
  static std::string escapeURLText(const std::string& text);

 private:
  void slideTo(double translation);
  // The shake belongs to the selected torrent: starts it on the cell's icon when the cell shows
  // the selected torrent (keeping one already running), removes it otherwise.
  void syncShake(QVTorrentListCell& cell);
  void syncVisibleShakes();
  QVTorrentListCell* visibleCell(const ui::IndexPath& path);

  bool isDragging_ = false;
  int32_t filterID_ = 1;
  std::shared_ptr<QVTorrentListPullbar> toolbar_;
  std::shared_ptr<ui::TapGestureRecognizer> taprecognizer_;
  std::shared_ptr<QVTorrentDetailController> torrentInfoViewController_;
  double pullThreshold_ = kQVPullThresholdPad;
  std::shared_ptr<fnd::Timer> pollTimer_;
  std::shared_ptr<fnd::Timer> startupTimer_;
  std::weak_ptr<ui::AlertView> alert_;
};
