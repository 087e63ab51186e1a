#pragma once
// The advertising banner stand-in. It has the interface the app uses of an advertising SDK
// (a banner of a standard size, an ad unit id, a root view controller, a delegate, a request
// with test devices and keywords, the SDK's version text) and makes no network call: it draws
// a neutral placeholder and, for each loadRequest, tells its delegate on the main queue that an
// ad was received or that none could be loaded. Which one is settable (BannerView::setOutcome);
// by default every request fails with kDefaultFailureReason.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/view.h"
#include "ui/view_controller.h"

namespace ads {

struct AdSize {
  double width = 0, height = 0;
};
// The standard banner (phone) and the full banner (tablet).
inline constexpr AdSize kAdSizeBanner{320, 50};
inline constexpr AdSize kAdSizeFullBanner{468, 60};

inline constexpr const char* kVersion = "ads-standin-1.0";
inline constexpr const char* kDefaultFailureReason = "No ad available (offline)";
inline constexpr const char* kPlaceholderText = "Advertisement";

class Request {
 public:
  static Request request() { return Request(); }
  std::vector<std::string> testDevices;
  std::vector<std::string> keywords;
};

class RequestError {
 public:
  explicit RequestError(std::string reason) : reason_(std::move(reason)) {}
  const std::string& localizedFailureReason() const { return reason_; }
  std::string localizedDescription() const { return "Request Error: " + reason_; }

 private:
  std::string reason_;
};

class BannerView;

// The banner's delegate (not owned); both methods are optional.
class BannerViewDelegate {
 public:
  virtual ~BannerViewDelegate() = default;
  virtual void adViewDidReceiveAd(BannerView& banner) {}
  virtual void didFailToReceiveAdWithError(BannerView& banner, const RequestError& error) {}
};

class BannerView : public ui::View {
 public:
  // The outcome of the following requests (process-wide).
  struct Outcome {
    bool receives = false;
    std::string failureReason = kDefaultFailureReason;
  };
  static void setOutcome(Outcome o);
  static Outcome outcome();
  static void resetOutcome() { setOutcome(Outcome{}); }

  explicit BannerView(AdSize size = kAdSizeBanner, ui::Point origin = {});
  // For nib factories and subclasses that pass a frame.
  explicit BannerView(const ui::Rect& frame);
  ~BannerView() override;

  static std::string sdkVersion() { return kVersion; }

  AdSize adSize() const { return size_; }
  const std::string& adUnitID() const { return adUnitID_; }
  void setAdUnitID(std::string id) { adUnitID_ = std::move(id); }
  ui::ViewController* rootViewController() const { return root_; }
  void setRootViewController(ui::ViewController* vc) { root_ = vc; }
  BannerViewDelegate* delegate() const { return delegate_; }
  void setDelegate(BannerViewDelegate* d) { delegate_ = d; }

  // Answers on the main queue, later (never inside this call). A banner gone by then hears nothing.
  void loadRequest(const Request& request);
  // The last request loaded (tests), and how many so far.
  const std::optional<Request>& lastRequest() const { return lastRequest_; }
  int requestCount() const { return requests_; }
  bool hasAd() const { return hasAd_; }

  void drawRect(gfx::Context& ctx, const ui::Rect& dirty) override;

 private:
  AdSize size_;
  std::string adUnitID_;
  ui::ViewController* root_ = nullptr;
  BannerViewDelegate* delegate_ = nullptr;
  std::optional<Request> lastRequest_;
  int requests_ = 0;
  bool hasAd_ = false;
};

}  // namespace ads
