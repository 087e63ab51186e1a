/*
 * Reads both banner identifiers through one lookup helper and turns the SDK's two delegate
 * callbacks into log lines.
 */
#include "QVBannerView.h"

#include "fnd/defaults.h"
#include "fnd/log.h"
#include "QVUtility.h"

namespace {

// The stored text under `key` trimmed of white space, else the built-in value.
std::string setting(const char* key, const char* builtIn) {
  if (auto v = fnd::Defaults::standard().stringForKey(key)) {
    std::string t = QVUtility::trimString(*v);
    // The test comes after trimming, so a stored text of blanks falls through to the built-in
    // value, while " abc " is returned as "abc".
    if (!t.empty()) return t;
  }
  return builtIn;
}

}  // namespace

QVBannerView::QVBannerView(const ui::Rect& frame) : ads::BannerView(frame) {}

QVBannerView::QVBannerView(ads::AdSize size) : ads::BannerView(size) {}

std::string QVBannerView::adUnitIDSetting() { return setting(kAdUnitIDKey, kDefaultAdUnitID); }

std::string QVBannerView::testDeviceIDSetting() { return setting(kTestDeviceIDKey, kDefaultTestDeviceID); }

void QVBannerView::adViewDidReceiveAd(ads::BannerView& banner) { fnd::log(kReceivedLog); }

void QVBannerView::didFailToReceiveAdWithError(ads::BannerView& banner, const ads::RequestError& error) {
  fnd::logf(kFailedLog, error.localizedFailureReason());
}
