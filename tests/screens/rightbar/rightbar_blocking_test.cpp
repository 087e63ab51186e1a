// A refresh the daemon does not answer (frozen with SIGSTOP), on the virtual clock: while the
// main thread blocks in the request the overlay's countdown shows every second and the spinner
// turns; the error result shows as soon as the request is over, even with a statistics tick
// overdue behind it that blocks again.
#include <cmath>
#include <set>

#include "backend/viewtree.h"
#include "daemon_fixture.h"
#include "fnd/runloop.h"
#include "gfx/image.h"
#include "rightbar_env.h"

using namespace rbtest;

namespace {

constexpr int kTimeout = 8;
const char* const kFailure = "Update failed!\nError: No answer from daemon";

struct Frame {
  double t = 0;  // seconds since the tap's handler began to wait
  bool modal = false;
  std::string countdown;
  float countdownAlpha = 0;
  bool failureShown = false;
};

class RightBarBlockingTest : public RightBarTest {
 protected:
  void SetUp() override {}
};

// The spinner's pixels, as a signature to tell its angles apart.
std::string spinnerPixels(backend::Headless& h) {
  auto spinner = OVProgressHUD::sharedView()->spinnerView();
  gfx::Rect r = backend::screenFrame(*spinner);
  auto shot = h.screenshot();
  std::string sig;
  for (int y = int(r.minY()); y < int(r.maxY()); ++y)
    for (int x = int(r.minX()); x < int(r.maxX()); ++x) sig += static_cast<char>(std::lround(shot->pixel(x, y).r * 255));
  return sig;
}

}  // namespace

TEST_F(RightBarBlockingTest, CountdownAndSpinnerGoOnWhileARefreshBlocksAndTheResultIsNotDelayed) {
  qvtest::DaemonFixture d;
  launchConnected(d.host(), d.port(), "", "", kTimeout);
  if (HasFatalFailure()) return;

  std::vector<Frame> frames;
  std::vector<std::string> spins;
  double began = -1, nextSpin = 0.2;
  auto* vc = h().virtualClock();
  h().setFrameHook([&] {
    const double now = vc->now();
    const bool modal = fnd::RunLoop::main().inModalWait();
    if (began < 0 && !modal) return;
    if (began < 0) began = now;
    auto hud = OVProgressHUD::sharedView();
    Frame f;
    f.t = now - began;
    f.modal = modal;
    f.countdown = hud->stringTimeout()->text();
    f.countdownAlpha = hud->stringTimeout()->presentationAlpha();
    f.failureShown = h().isShowingText(kFailure);
    frames.push_back(f);
    // The spinner while the refresh waits, every 0.4 s.
    if (modal && f.t >= nextSpin && f.t < kTimeout && hud->spinnerView()->isAnimating()) {
      spins.push_back(spinnerPixels(h()));
      nextSpin += 0.4;
    }
  });
  // The statistics panel's tick, due 2 s into the refresh: overdue when the refresh returns, and
  // its own request blocks for the whole time-out again.
  double statsBegan = -1;
  auto stats = fnd::Timer::schedule(2.0, false, [&](fnd::Timer&) {
    statsBegan = vc->now() - began;
    QVTrans::getSessionStatus();
  });

  d.freeze();
  const double tapped = vc->now();
  ASSERT_TRUE(tapCommand(QVRightBarRefresh));
  h().setFrameHook({});
  d.thaw();
  ASSERT_GE(began, 0) << "the refresh never waited";
  EXPECT_NEAR(began - tapped, 0.05, 0.02);  // the tap's touch lasts 0.05 s

  // Each second of the time-out its number shows, at full strength, over the running spinner.
  for (int k = 0; k < kTimeout; ++k) {
    SCOPED_TRACE(k);
    auto it = std::find_if(frames.begin(), frames.end(), [&](const Frame& f) { return f.t >= k + 0.2; });
    ASSERT_NE(it, frames.end());
    EXPECT_TRUE(it->modal);
    EXPECT_EQ(it->countdown, std::to_string(kTimeout - k));
    EXPECT_GT(it->countdownAlpha, 0.5f);
  }
  // The numbers fall one by one, none skipped (after the armed, empty countdown of the show).
  std::vector<std::string> shown;
  for (const auto& f : frames)
    if (f.t < kTimeout && !f.countdown.empty() && (shown.empty() || shown.back() != f.countdown))
      shown.push_back(f.countdown);
  EXPECT_EQ(shown, (std::vector<std::string>{"8", "7", "6", "5", "4", "3", "2", "1"}));
  std::set<std::string> angles(spins.begin(), spins.end());
  EXPECT_GE(angles.size(), 4u) << "the spinner did not turn (" << spins.size() << " samples)";

  // The result is on screen within a second and a half after the time-out, before the overdue
  // statistics tick starts its own request (which then waits with the result showing).
  auto shownAt = std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.failureShown; });
  ASSERT_NE(shownAt, frames.end()) << "the error result never showed";
  EXPECT_LE(shownAt->t + (began - tapped), kTimeout + 1.5);
  EXPECT_GE(statsBegan, 0);
  EXPECT_LE(shownAt->t, statsBegan);
  auto during = std::find_if(frames.begin(), frames.end(), [&](const Frame& f) { return f.t > statsBegan + 1 && f.modal; });
  ASSERT_NE(during, frames.end()) << "the statistics request did not block";
  EXPECT_TRUE(during->failureShown);
  EXPECT_EQ(hud().lastResult(), std::string("dismissWithError:") + kFailure);
  stats->invalidate();
  waitUntilQuiet();
}
