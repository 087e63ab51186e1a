// Start-up: the order of the screens' loads, the geometry on both idioms and system versions, the
// main screen's banner and statistics containers, and where handed-over URLs go.
#include <algorithm>
#include <cfloat>
#include <map>

#include "QVBannerView.h"
#include "QVFilterBarController.h"
#include "QVMainViewController.h"
#include "QVRes.h"
#include "QVRightBarController.h"
#include "QVSessionStatController.h"
#include "QVTorrentDetailController.h"
#include "QVTorrentListController.h"
#include "app_env.h"
#include "core_test_access.h"
#include "ui/nib.h"
#include "ui/screen.h"
#include "ui/window.h"

using backend::DeviceKind;

namespace gfx {
// Readable failure messages.
void PrintTo(const Rect& r, std::ostream* os) { *os << r.toString(); }
void PrintTo(const Size& s, std::ostream* os) { *os << "{" << s.width << ", " << s.height << "}"; }
void PrintTo(const AffineTransform& t, std::ostream* os) {
  *os << "[" << t.a << " " << t.b << " " << t.c << " " << t.d << " " << t.tx << " " << t.ty << "]";
}
}  // namespace gfx

namespace {

// The frame a view has without its transform (transforms turn about the centre).
ui::Rect untransformedFrame(const ui::View& v) {
  ui::Rect b = v.bounds();
  ui::Point c = v.center();
  return ui::Rect(c.x - b.width() / 2, c.y - b.height() / 2, b.width(), b.height());
}

// The frame of a nib's first view, as the nib makes it.
ui::Rect nibFrame(const std::string& nib) {
  auto objects = ui::NibRegistry::shared().loadNib(nib, nullptr);
  auto v = ui::firstObjectOf<ui::View>(objects);
  return v ? v->frame() : ui::Rect();
}

size_t indexIn(const ui::View& parent, const ui::View* child) {
  const auto& subs = parent.subviews();
  for (size_t i = 0; i < subs.size(); ++i)
    if (subs[i].get() == child) return i;
  return SIZE_MAX;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "[" + l + "]\n";
  return out;
}

QVBannerView* bannerIn(ui::View* container) {
  if (!container) return nullptr;
  for (const auto& v : container->subviews())
    if (auto* b = dynamic_cast<QVBannerView*>(v.get())) return b;
  return nullptr;
}

}  // namespace

using apptest::AppTest;

// ---------------------------------------------------------------------------------------------
// Order

TEST_F(AppTest, ScreensLoadInLaunchOrderBeforeTheWindowShows) {
  for (DeviceKind device : {DeviceKind::Pad, DeviceKind::Phone}) {
    SCOPED_TRACE(device == DeviceKind::Pad ? "tablet" : "phone");
    // At each of these lines: which views have loaded, and whether the window shows yet.
    struct Seen {
      std::string line;
      bool main = false, bar = false, detail = false, list = false, filter = false, visible = false;
      int bannerRequests = -1;
    };
    std::vector<Seen> seen;
    onLog([&](const std::string& line) {
      Seen s{line};
      if (QVAppDelegate* appPtr = live()) {
        auto* m = appPtr->mainViewController().get();
        s.main = m && m->isViewLoaded();
        s.bar = m && m->rightBarViewController() && m->rightBarViewController()->isViewLoaded();
        s.detail = appPtr->torrentInfoViewController() && appPtr->torrentInfoViewController()->isViewLoaded();
        s.list = appPtr->torrentListController() && appPtr->torrentListController()->isViewLoaded();
        s.filter = appPtr->filterBarController() && appPtr->filterBarController()->isViewLoaded();
        s.visible = appPtr->window() && appPtr->window()->isKeyWindow() && !appPtr->window()->isHidden();
        if (m && m->isViewLoaded())
          if (auto* b = bannerIn(m->adView())) s.bannerRequests = b->requestCount();
      }
      seen.push_back(s);
    });
    launch(device, "7.0");
    ASSERT_TRUE(launched());

    bool pad = device == DeviceKind::Pad;
    std::vector<std::string> expected{"Quorbel Start\n"};
    if (pad) expected.push_back("Quorbel is running on iPad\n");
    else {
      expected.push_back("Quorbel is running on iPhone\n");
      expected.push_back("Setup all controllers\n");
    }
    for (const char* l : {"Ad SDK version: ", "Session Stat view is loaded.\n", "Main view is loaded.\n",
                          "Right Bar is loaded.\n", "Torrent List view is loaded.\n", "Filter Bar view is loaded.\n",
                          "Change coordination over 7.0\n"})
      expected.push_back(l);
    // In this order (other lines may come between).
    std::map<std::string, Seen> at;
    size_t next = 0;
    for (const auto& s : seen)
      if (next < expected.size() && s.line.rfind(expected[next], 0) == 0) at[expected[next++]] = s;
    ASSERT_EQ(next, expected.size()) << "missing or out of order: " << expected[std::min(next, expected.size() - 1)]
                                     << "\n" << joined(h().logLines());

    // The main screen loads first, its banner request already sent; then the command bar, the
    // detail panel (tablet), the list, the filter bar; all before the window shows.
    EXPECT_EQ(at["Main view is loaded.\n"].bannerRequests, 1);
    EXPECT_FALSE(at["Main view is loaded.\n"].bar);
    EXPECT_TRUE(at["Right Bar is loaded.\n"].main);
    EXPECT_FALSE(at["Right Bar is loaded.\n"].detail);
    EXPECT_FALSE(at["Right Bar is loaded.\n"].list);
    EXPECT_EQ(at["Torrent List view is loaded.\n"].detail, pad);
    EXPECT_FALSE(at["Torrent List view is loaded.\n"].filter);
    EXPECT_TRUE(at["Filter Bar view is loaded.\n"].list);
    EXPECT_FALSE(at["Change coordination over 7.0\n"].visible);
    EXPECT_TRUE(app().window()->isKeyWindow());
    EXPECT_FALSE(app().window()->isHidden());
    EXPECT_EQ(app().window()->rootViewController().get(), app().mainViewController().get());
    EXPECT_EQ(pad, app().torrentInfoViewController() != nullptr);

    // No timer of the screens has fired within the launch.
    for (const char* timerLine : {"updateFirstTime", "updateSessionStauts", "showFilterAtStartup"})
      EXPECT_EQ(logCount(timerLine), 0u) << timerLine;
    stop();
  }
}

TEST_F(AppTest, OnlyTheTabletLogsItsIdiomWithoutSetupLineAndOlderSystemsSkipTheNewLayout) {
  struct Case {
    DeviceKind device;
    std::string version;
    bool newLayout;
  } cases[] = {
      {DeviceKind::Pad, "6.1", false},
      {DeviceKind::Phone, "6.1.3", false},
      {DeviceKind::Pad, "7.0.4", true},
      {DeviceKind::Phone, "8.2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    launch(c.device, c.version);
    EXPECT_EQ(logCount("Change coordination over 7.0\n"), c.newLayout ? 1u : 0u);
    EXPECT_EQ(logCount("Setup all controllers\n"), c.device == DeviceKind::Phone ? 1u : 0u);
    stop();
  }
}

// ---------------------------------------------------------------------------------------------
// Geometry

TEST_F(AppTest, GeometryFollowsIdiomAndSystemVersion) {
  struct Case {
    DeviceKind device;
    std::string version;
    bool sys7;
  } cases[] = {
      {DeviceKind::Pad, "7.0", true},   {DeviceKind::Pad, "6.1", false},   {DeviceKind::Phone, "7.0", true},
      {DeviceKind::Phone, "6.1", false}, {DeviceKind::Pad, "7.0.4", true}, {DeviceKind::Phone, "6.1.3", false},
  };
  for (const auto& c : cases) {
    bool pad = c.device == DeviceKind::Pad;
    SCOPED_TRACE(std::string(pad ? "tablet " : "phone ") + c.version);
    launch(c.device, c.version);
    ASSERT_TRUE(launched());
    auto& main = *app().mainViewController();
    ui::View& root = *main.view();
    const double rootHeight = root.bounds().height();
    EXPECT_EQ(root.bounds().size, ui::Screen::main().bounds().size);

    ui::Rect filterNib = nibFrame(pad ? QVFilterBarController::kNibPad : QVFilterBarController::kNibPhone);
    ui::Rect listNib = nibFrame(pad ? QVTorrentListController::kNibNamePad : QVTorrentListController::kNibNamePhone);
    ui::Rect mainStatus;
    {
      QVMainViewController probe(pad ? QVMainViewController::kNibPad : QVMainViewController::kNibPhone);
      auto objects = ui::NibRegistry::shared().loadNib(probe.nibName(), &probe);
      mainStatus = probe.statusBarView()->frame();
    }

    // Filter bar: 20 lower and 20 shorter on 7.0, else as in its nib; never shifted.
    ui::View& filter = *app().filterBarController()->view();
    ui::Rect wantFilter = filterNib;
    if (c.sys7) {
      wantFilter.origin.y = 20;
      wantFilter.size.height -= 20;
    }
    EXPECT_EQ(filter.frame(), wantFilter);
    EXPECT_TRUE(filter.transform().isIdentity());

    // Torrent list: y and height by the rules, shifted right by 50 (tablet) or 200 (phone).
    ui::View& list = *app().torrentListController()->view();
    ui::Rect wantList = listNib;
    if (c.sys7) wantList.origin.y = 20;
    wantList.size.height = pad ? rootHeight + 14 : (c.sys7 ? rootHeight - 25 : rootHeight);
    EXPECT_EQ(untransformedFrame(list), wantList);
    EXPECT_EQ(list.transform(), ui::AffineTransform::translation(pad ? 50 : 200, 0));
    // The list reaches under the banner (and on the tablet past the screen's edge): its content
    // ends with an inset, so that the last row scrolls up to the banner's top edge.
    auto* table = app().torrentListController()->tableView();
    ASSERT_TRUE(table && main.adView());
    EXPECT_DOUBLE_EQ(main.adView()->frame().maxY(), rootHeight);
    EXPECT_DOUBLE_EQ(wantList.maxY() - table->contentInset().bottom, main.adView()->frame().minY());

    // Detail panel: tablet only, parked 1020 to the right, held by the list.
    auto detail = app().torrentInfoViewController();
    EXPECT_EQ(app().torrentListController()->torrentInfoViewController(), detail);
    if (pad) {
      ASSERT_TRUE(detail);
      EXPECT_EQ(detail->view()->transform(), ui::AffineTransform::translation(1020, 0));
    } else {
      EXPECT_FALSE(detail);
    }
    EXPECT_EQ(app().filterBarController()->torrentListController(), app().torrentListController());

    // Top strip: colour 32 on 7.0, invisible before.
    ASSERT_TRUE(main.topbarView());
    if (c.sys7) {
      EXPECT_EQ(main.topbarView()->backgroundColor(), QVRes::getColor(32));
      EXPECT_EQ(main.topbarView()->alpha(), 1.0f);
    } else {
      EXPECT_EQ(main.topbarView()->alpha(), 0.0f);
    }

    // Command bar: the placeholder's frame (one nib on both idioms).
    auto bar = main.rightBarViewController();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->nibName(), "QVRightBarController_iPad");
    EXPECT_EQ(bar->view()->frame(), main.rightBarView()->frame());

    // Statistics container: y 20 on 7.0, else its nib's; the rearmost subview.
    ui::Rect wantStatus = mainStatus;
    if (c.sys7) wantStatus.origin.y = 20;
    EXPECT_EQ(main.statusBarView()->frame(), wantStatus);
    EXPECT_EQ(root.subviews().front().get(), main.statusBarView());
    EXPECT_EQ(main.sessionStatController()->nibName(), "QVSessionStatController_iPad");
    EXPECT_TRUE(main.sessionStatController()->view()->isDescendantOf(main.statusBarView()));

    // Stacking, front to back: the command bar, the nib's views down to the placeholder, then
    // the detail panel (tablet), the list, the filter bar.
    size_t barAt = indexIn(root, bar->view().get());
    size_t placeholderAt = indexIn(root, main.rightBarView());
    size_t listAt = indexIn(root, &list), filterAt = indexIn(root, &filter);
    EXPECT_EQ(barAt, root.subviews().size() - 1);
    if (pad) {
      size_t detailAt = indexIn(root, detail->view().get());
      EXPECT_EQ(detailAt + 1, placeholderAt);
      EXPECT_EQ(listAt + 1, detailAt);
    } else {
      EXPECT_EQ(listAt + 1, placeholderAt);
    }
    EXPECT_EQ(filterAt + 1, listAt);
    EXPECT_LT(indexIn(root, main.adView()), barAt);
    stop();
  }
}

TEST_F(AppTest, MainScreenAnswersRotationForLandscapeOnly) {
  QVMainViewController main(QVMainViewController::kNibPad);
  std::pair<ui::InterfaceOrientation, bool> cases[] = {
      {ui::InterfaceOrientation::LandscapeLeft, true},
      {ui::InterfaceOrientation::LandscapeRight, true},
      {ui::InterfaceOrientation::Portrait, false},
      {ui::InterfaceOrientation::PortraitUpsideDown, false},
  };
  for (auto [o, want] : cases) EXPECT_EQ(main.shouldAutorotateToInterfaceOrientation(o), want) << int(o);
  EXPECT_FALSE(main.prefersStatusBarHidden());
}

// ---------------------------------------------------------------------------------------------
// Banner

TEST_F(AppTest, BannerSizeRequestAndContainerOnBothIdioms) {
  for (DeviceKind device : {DeviceKind::Pad, DeviceKind::Phone}) {
    bool pad = device == DeviceKind::Pad;
    SCOPED_TRACE(pad ? "tablet" : "phone");
    launch(device, "7.0");
    auto& main = *app().mainViewController();
    ui::View* ad = main.adView();
    ASSERT_TRUE(ad);
    QVBannerView* banner = bannerIn(ad);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->frame().size, pad ? ui::Size(468, 60) : ui::Size(320, 50));
    EXPECT_EQ(banner->adUnitID(), QVBannerView::kDefaultAdUnitID);
    EXPECT_EQ(banner->rootViewController(), &main);
    EXPECT_EQ(banner->delegate(), static_cast<ads::BannerViewDelegate*>(banner));
    EXPECT_EQ(banner->requestCount(), 1);
    ASSERT_TRUE(banner->lastRequest());
    EXPECT_EQ(banner->lastRequest()->testDevices,
              (std::vector<std::string>{"Simulator", QVBannerView::kDefaultTestDeviceID}));
    EXPECT_EQ(banner->lastRequest()->keywords,
              (std::vector<std::string>{"torrent", "transmission", "email", "bt"}));
    // Half transparent, drawn above every pane whatever the stacking order.
    EXPECT_EQ(ad->alpha(), 0.5f);
    EXPECT_EQ(ad->layer().zPosition(), FLT_MAX);
    EXPECT_EQ(ad->className(), "QVAdView");
    stop();
  }
}

TEST_F(AppTest, BannerIdentifiersComeFromTheSettings) {
  struct Case {
    std::optional<std::string> unit, device;
    std::string wantUnit, wantDevice;
  } cases[] = {
      {std::nullopt, std::nullopt, QVBannerView::kDefaultAdUnitID, QVBannerView::kDefaultTestDeviceID},
      {"  unit-0000000042 ", "0123456789abcdef0123456789abcdef01234567", "unit-0000000042",
       "0123456789abcdef0123456789abcdef01234567"},
      {"   ", "", QVBannerView::kDefaultAdUnitID, QVBannerView::kDefaultTestDeviceID},  // blank: built in
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantUnit);
    launch(DeviceKind::Phone, "7.0", {}, [&] {
      if (c.unit) fnd::Defaults::standard().setString(QVBannerView::kAdUnitIDKey, *c.unit);
      if (c.device) fnd::Defaults::standard().setString(QVBannerView::kTestDeviceIDKey, *c.device);
    });
    QVBannerView* banner = bannerIn(app().mainViewController()->adView());
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->adUnitID(), c.wantUnit);
    EXPECT_EQ(banner->lastRequest()->testDevices.at(1), c.wantDevice);
    stop();
  }
  EXPECT_EQ(std::string(QVBannerView::kDefaultAdUnitID).size(), 15u);
  EXPECT_EQ(std::string(QVBannerView::kDefaultTestDeviceID).size(), 40u);
}

TEST_F(AppTest, BannerCallbacksOnlyLog) {
  struct Case {
    ads::BannerView::Outcome outcome;
    std::string line;
  } cases[] = {
      {{true, ""}, "Banner: an ad was received successfully.\n"},
      {{false, "No fill for this request"}, "Banner: the ad failed to load: No fill for this request\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    launch(DeviceKind::Pad, "7.0", {}, [&] { ads::BannerView::setOutcome(c.outcome); });
    h().runFor(1.0);
    EXPECT_EQ(logCount("Banner: "), 1u);
    EXPECT_EQ(logCount(c.line), 1u);
    // Nothing else happens: the container stays, half transparent, with its banner; no retry.
    ui::View* ad = app().mainViewController()->adView();
    EXPECT_EQ(ad->alpha(), 0.5f);
    EXPECT_FALSE(ad->isHidden());
    EXPECT_EQ(bannerIn(ad)->requestCount(), 1);
    EXPECT_EQ(bannerIn(ad)->hasAd(), c.outcome.receives);
    stop();
  }
}

// ---------------------------------------------------------------------------------------------
// URLs

// The first connection attempt starts at 3 s; runs until it has ended and what waited for it ran.
void runPastTheFirstAttempt(backend::Headless& h) {
  h.runFor(3.1);
  EXPECT_TRUE(fnd::waitForThreads(20));
  h.drain();
}

TEST_F(AppTest, LaunchUrlWaitsForTheFirstConnectionAttemptAndFailsWithItsReason) {
  const std::string url = "http://127.0.0.1:1/a.torrent";
  int adds = 0;
  std::vector<std::string> before;  // the lines before the add
  std::vector<std::string> overlay;  // the overlay's calls from the add on, "op: text"
  onLog([&](const std::string& line) {
    if (line.rfind("Add a torrent(url) to server: ", 0) == 0) ++adds;
    else if (adds == 0) before.push_back(line);
  });
  OVProgressHUDTestAccess::setCallListener([&](const std::string& op, const OVText& text, double) {
    if (op != "setTimeout") overlay.push_back(op + ": " + text.value_or("(nil)"));
  });
  ui::LaunchOptions options;
  options[ui::kLaunchOptionsURLKey] = url;
  launch(DeviceKind::Pad, "7.0", options);
  EXPECT_TRUE(launched());
  // At launch the delegate takes the URL, but the client does not exist yet: it waits.
  EXPECT_EQ(adds, 0);
  EXPECT_EQ(app().waitingHandOvers(), 1u);
  EXPECT_FALSE(QVTransTestAccess::engine());
  auto first = std::find(before.begin(), before.end(), "handleOpenURL URL = " + url);
  ASSERT_GE(before.end() - first, 4);
  const std::vector<std::string> delegateLines(first, first + 4);
  const std::vector<std::string> expectedLines{"handleOpenURL URL = " + url, "app is open with url", "url = " + url,
                                               "The torrent waits for the connection to the daemon\n"};
  EXPECT_EQ(delegateLines, expectedLines);

  // The command bar's attempt at 3 s fails (nothing listens); then the add ends in its error,
  // with the attempt's reason, after the attempt's own result; nothing else starts an attempt.
  runPastTheFirstAttempt(h());
  EXPECT_EQ(adds, 1);
  EXPECT_EQ(app().waitingHandOvers(), 0u);
  EXPECT_EQ(logCount("failed to add torrent"), 1u);
  auto failed = std::find_if(overlay.begin(), overlay.end(), [](const std::string& c) {
    return c.rfind("dismissWithError: Failed to connecting daemon!\n", 0) == 0;
  });
  ASSERT_NE(failed, overlay.end());
  const std::vector<std::string> after(failed + 1, overlay.end());
  const std::vector<std::string> expected{"showWithStatus: Adding torrent by url...",
                                          "dismissWithError: ERROR\nNot connected to the daemon: Timeout\nerror code:(null)"};
  EXPECT_EQ(after, expected);
  EXPECT_EQ(logCount("try to connect"), 1u);
  h().runFor(4.0);
  EXPECT_EQ(adds, 1);
  OVProgressHUDTestAccess::setCallListener({});
  stop();  // before the hook's locals go
}

TEST_F(AppTest, WithoutLaunchUrlNothingIsAddedAndTheClientComesAtThreeSeconds) {
  launch(DeviceKind::Phone, "7.0");
  EXPECT_FALSE(QVTransTestAccess::engine());
  h().runFor(2.9);
  EXPECT_FALSE(QVTransTestAccess::engine());
  h().runFor(0.2);
  EXPECT_TRUE(QVTransTestAccess::engine());
  EXPECT_EQ(logCount("Add a torrent"), 0u);
  EXPECT_EQ(logCount("handleOpenURL"), 0u);
}

TEST_F(AppTest, HandedOverUrlsReachTheTwoAddPaths) {
  launch(DeviceKind::Pad, "7.0");
  auto& application = ui::Application::shared();
  struct Case {
    ui::OptionalURL url;
    std::optional<std::string> source;  // none: the older callback
    std::vector<std::string> lines;     // the delegate's own lines, in order
    std::string addLine;                // the add path's first line, "" for none
  } cases[] = {
      {"magnet:?xt=urn:btih:0123", std::nullopt,
       {"handleOpenURL URL = magnet:", "app is open with url", "url = magnet:"}, "Add a torrent(url) to server: "},
      {"file:///tmp/qv-none.torrent", "org.example.mail",
       {"Open URL:\tfile:///tmp/qv-none.torrent\nFrom source:\torg.example.mail\nWith annotation:(null)",
        "app is open with url"},
       "Add a torrent(file) to server"},
      {std::nullopt, std::nullopt, {"handleOpenURL URL = (null)"}, ""},
      {std::nullopt, "org.example.mail",
       {"Open URL:\t(null)\nFrom source:\torg.example.mail\nWith annotation:(null)"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value_or("(nil)") + " from " + c.source.value_or("(older callback)"));
    size_t from = h().logLines().size();
    bool answer = c.source ? app().openURL(application, c.url, c.source, {}) : app().handleOpenURL(application, c.url);
    EXPECT_TRUE(answer);
    // Not connected: a URL waits for the connection attempt (the first at 3 s, later one that
    // the hand-over starts), then goes to its add path.
    runPastTheFirstAttempt(h());
    // The delegate's and the add paths' lines. The client's connection thread logs meanwhile, and
    // its request lines also start with "url = " (the daemon's RPC address): those are not ours.
    auto lines = h().logLines();
    std::vector<std::string> mine;
    for (size_t i = from; i < lines.size(); ++i) {
      if (lines[i].find("/transmission/rpc") != std::string::npos) continue;
      for (const char* prefix : {"handleOpenURL", "Open URL:", "app is open", "url = ", "Add a torrent"})
        if (lines[i].rfind(prefix, 0) == 0) mine.push_back(lines[i]);
    }
    ASSERT_GE(mine.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(mine[i], c.lines[i]);
    if (c.addLine.empty()) {
      EXPECT_EQ(mine.size(), c.lines.size());
    } else {
      ASSERT_GT(mine.size(), c.lines.size());
      EXPECT_EQ(mine[c.lines.size()].rfind(c.addLine, 0), 0u) << mine[c.lines.size()];
    }
    EXPECT_EQ(app().waitingHandOvers(), 0u);
  }

  // Through the application object, as the backends deliver them.
  size_t from = h().logLines().size();
  EXPECT_TRUE(application.deliverURL(std::string("magnet:?xt=urn:btih:feed"), std::string("org.example.web")));
  auto lines = h().logLines();
  auto it = std::find_if(lines.begin() + from, lines.end(),
                         [](const std::string& l) { return l.rfind("Open URL:", 0) == 0; });
  ASSERT_NE(it, lines.end());
  EXPECT_EQ(it->rfind("Open URL:\tmagnet:\nFrom source:\torg.example.web", 0), 0u) << *it;
}

TEST_F(AppTest, UrlsInTheLogLeaveOutCredentialsAndQuery) {
  launch(DeviceKind::Phone, "7.0");
  app().handleOpenURL(ui::Application::shared(), std::string("https://user:pw@tracker.example/a.torrent?passkey=s3cret"));
  h().runFor(0.1);
  for (const auto& l : h().logLines()) {
    EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
    EXPECT_EQ(l.find("pw@"), std::string::npos) << l;
  }
  EXPECT_TRUE(h().logContains("handleOpenURL URL = https://tracker.example/a.torrent"));
}

// ---------------------------------------------------------------------------------------------
// The password at start-up

// A password an earlier version left in clear in the "Password" entry leaves the settings file at
// launch, before any screen or the client has run and without the settings panel: it moves into
// an empty keychain, and is dropped as stale when the keychain holds one already. Only without a
// keychain does it stay, as the password in effect.
TEST_F(AppTest, ClearTextPasswordLeavesTheSettingsAtLaunch) {
  struct Case {
    const char* name;
    std::string clear;                    // the entry's "Value"
    std::optional<std::string> held;      // the keychain's item before the start
    bool keychainAnswers;
    std::optional<std::string> valueAfter;  // the entry's "Value" after the launch
    std::optional<std::string> heldAfter;   // the keychain's item after the launch
    std::string inEffect;
  };
  const Case cases[] = {
      {"empty keychain", "old-clear-1", std::nullopt, true, std::nullopt, "old-clear-1", "old-clear-1"},
      {"keychain holds one", "stale-clear-2", "from-keychain", true, std::nullopt, "from-keychain", "from-keychain"},
      {"no keychain", "old-clear-3", std::nullopt, false, "old-clear-3", std::nullopt, "old-clear-3"},
      {"the bundle's empty default", "", std::nullopt, true, "", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<kc::MemoryStore> keychain;
    launch(DeviceKind::Pad, "7.0", {}, [&] {
      keychain = std::dynamic_pointer_cast<kc::MemoryStore>(kc::defaultStore());
      ASSERT_TRUE(keychain);
      if (c.held) keychain->addOrReplace(kc::kServiceName, "Password", *c.held);
      keychain->setUnavailable(!c.keychainAnswers);
      fnd::json::Object e;
      e["Title"] = "Password";
      e["ValueType"] = "PasswordBox";
      e["DefaultValue"] = "";
      e["Value"] = c.clear;
      fnd::Defaults::standard().setObject("Password", std::move(e));
      ASSERT_TRUE(fnd::Defaults::standard().synchronize());
    });
    ASSERT_TRUE(launched());
    EXPECT_FALSE(QVTransTestAccess::engine());  // nothing has run yet but the launch

    fnd::Defaults fromFile(fnd::Defaults::standard().file());
    auto e = fromFile.dictionaryForKey("Password");
    ASSERT_TRUE(e);
    EXPECT_EQ(fnd::json::getString(*e, "Value"), c.valueAfter);
    EXPECT_EQ(fnd::json::getString(*e, "ValueType"), std::optional<std::string>("PasswordBox"));  // the rest stays

    keychain->setUnavailable(false);
    kc::ReadResult r = keychain->read(kc::kServiceName, "Password");
    EXPECT_EQ(r.ok() ? std::optional<std::string>(r.value) : std::nullopt, c.heldAfter);
    keychain->setUnavailable(!c.keychainAnswers);
    EXPECT_EQ(QVPassword::inEffect(), std::optional<std::string>(c.inEffect));
    EXPECT_EQ(logCount("Settings view is loaded."), 0u);
    stop();
  }
}
