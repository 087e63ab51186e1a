/*
 * Tests the banner view's sizes, its load answers and its placeholder drawing. loadRequest only
 * queues an answer; the delegate hears it once the test drains the main run loop, and the static
 * outcome decides between success and failure.
 */
#include <gtest/gtest.h>

#include "ads/banner_view.h"
#include "fnd/clock.h"
#include "fnd/runloop.h"
#include "gfx/context.h"
#include "gfx/image.h"
#include "ui/uikit.h"

namespace {

// Records each callback as a line of text, so a test can check the order and the failure reason
// together.
struct Log : ads::BannerViewDelegate {
  std::vector<std::string> log;
  void adViewDidReceiveAd(ads::BannerView&) override { log.push_back("received"); }
  void didFailToReceiveAdWithError(ads::BannerView&, const ads::RequestError& e) override {
    log.push_back("failed: " + e.localizedFailureReason());
  }
};

class BannerTest : public ::testing::Test {
 protected:
  // The clock, the main run loop and the outcome are shared by the whole process, so they are
  // reset before and after each test. The test's thread must become the main loop's thread, since
  // the tests drain that loop themselves.
  void SetUp() override {
    fnd::setClock(std::make_shared<fnd::VirtualClock>());
    fnd::RunLoop::main().adoptCurrentThread();
    fnd::RunLoop::main().reset();
    ads::BannerView::resetOutcome();
  }
  void TearDown() override {
    ads::BannerView::resetOutcome();
    fnd::RunLoop::main().reset();
    fnd::setClock(nullptr);
  }
};

}  // namespace

TEST_F(BannerTest, StandardSizesAndVersion) {
  auto phone = std::make_shared<ads::BannerView>(ads::kAdSizeBanner);
  auto pad = std::make_shared<ads::BannerView>(ads::kAdSizeFullBanner, ui::Point(10, 20));
  EXPECT_EQ(phone->frame(), ui::Rect(0, 0, 320, 50));
  EXPECT_EQ(pad->frame(), ui::Rect(10, 20, 468, 60));
  EXPECT_EQ(ads::BannerView::sdkVersion(), "ads-standin-1.0");
}

TEST_F(BannerTest, ALoadFailsByDefaultOnTheMainQueueAndKeepsTheRequest) {
  Log del;
  auto b = std::make_shared<ads::BannerView>(ads::kAdSizeFullBanner);
  auto root = std::make_shared<ui::ViewController>();
  b->setAdUnitID("a14f0000000000b");
  b->setRootViewController(root.get());
  b->setDelegate(&del);
  auto req = ads::Request::request();
  req.testDevices = {"Simulator", "0123456789abcdef0123456789abcdef01234567"};
  req.keywords = {"torrent", "transmission", "email", "bt"};
  b->loadRequest(req);
  EXPECT_TRUE(del.log.empty());  // never inside the call
  fnd::RunLoop::main().drain();
  EXPECT_EQ(del.log, (std::vector<std::string>{"failed: No ad available (offline)"}));
  ASSERT_TRUE(b->lastRequest());
  EXPECT_EQ(b->lastRequest()->testDevices.front(), "Simulator");
  EXPECT_EQ(b->lastRequest()->keywords.size(), 4u);
  EXPECT_EQ(b->rootViewController(), root.get());
  EXPECT_EQ(b->adUnitID(), "a14f0000000000b");
  EXPECT_FALSE(b->hasAd());

  // The outcome stays set for later loads until it is changed or reset. The log keeps growing
  // across loads, hence back() from here on.
  ads::BannerView::setOutcome({true, ""});
  b->loadRequest(req);
  fnd::RunLoop::main().drain();
  EXPECT_EQ(del.log.back(), "received");
  EXPECT_TRUE(b->hasAd());
  EXPECT_EQ(b->requestCount(), 2);

  ads::BannerView::setOutcome({false, "Quota exceeded"});
  b->loadRequest(req);
  fnd::RunLoop::main().drain();
  EXPECT_EQ(del.log.back(), "failed: Quota exceeded");
}

TEST_F(BannerTest, ABannerGoneBeforeTheAnswerHearsNothing) {
  Log del;
  auto b = std::make_shared<ads::BannerView>();
  b->setDelegate(&del);
  b->loadRequest(ads::Request::request());
  // Drops the test's only reference while the answer is still queued; the drain then runs with the
  // banner gone, and the delegate must stay untouched.
  b.reset();
  fnd::RunLoop::main().drain();
  EXPECT_TRUE(del.log.empty());
  // Without a delegate the answer is dropped quietly.
  auto c = std::make_shared<ads::BannerView>();
  c->loadRequest(ads::Request::request());
  fnd::RunLoop::main().drain();
  EXPECT_EQ(c->requestCount(), 1);
}

TEST_F(BannerTest, DrawsANeutralPlaceholder) {
  auto b = std::make_shared<ads::BannerView>(ads::kAdSizeBanner);
  gfx::ImageContext ic(gfx::Size(320, 50));
  b->renderContentInContext(ic.context(), fnd::clock()->now());
  auto img = ic.makeImage();
  // Close to the corner, away from the text, so this reads the plain background gray.
  gfx::Color corner = img->pixel(3, 3);
  EXPECT_NEAR(corner.r, 0.85, 0.01);
  EXPECT_NEAR(corner.g, 0.85, 0.01);
  // The word "Advertisement" darkens some pixels in the middle band.
  int dark = 0;
  // Counts pixels below 0.7 in a band of 320 x 20 = 6400. The background's 0.85 stays above that
  // limit, so more than 50 hits mean something darker was drawn.
  for (int x = 0; x < 320; ++x)
    for (int y = 15; y < 35; ++y) dark += img->pixel(x, y).r < 0.7;
  EXPECT_GT(dark, 50);
}
