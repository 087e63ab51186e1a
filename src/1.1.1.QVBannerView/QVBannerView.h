#pragma once
// The app's advertising banner: the SDK's banner view acting as its own delegate. It only logs
// whether an ad came or why none did.
//
// The ad unit identifier and the test-device identifier are configuration settings: the defaults
// store's "AdUnitID" and "AdTestDeviceID" (texts) when present and not blank, else the app's
// built-in values.
#include <string>

#include "ads/banner_view.h"

class QVBannerView : public ads::BannerView, public ads::BannerViewDelegate {
 public:
  // The built-in identifiers (15 characters; 40 hexadecimal digits).
  static constexpr const char* kDefaultAdUnitID = "a1520bc3d40e5f6";
  static constexpr const char* kDefaultTestDeviceID = "6f1c2a9e4b7d03c58e2f9a1b6c4d7e0f3a5b8c2d";
  // The settings' keys in the defaults store.
  static constexpr const char* kAdUnitIDKey = "AdUnitID";
  static constexpr const char* kTestDeviceIDKey = "AdTestDeviceID";
  // The log lines of the two callbacks ("%@" takes the failure reason).
  static constexpr const char* kReceivedLog = "Banner: an ad was received successfully.\n";
  static constexpr const char* kFailedLog = "Banner: the ad failed to load: %@\n";

  // initWithFrame: (the base's, nothing more).
  explicit QVBannerView(const ui::Rect& frame);
  // The SDK's initialiser with a standard ad size, at the origin.
  explicit QVBannerView(ads::AdSize size);

  // The configured identifiers (read anew at each call).
  static std::string adUnitIDSetting();
  static std::string testDeviceIDSetting();

  // SDK delegate callbacks: one log line each.
  void adViewDidReceiveAd(ads::BannerView& banner) override;
  void didFailToReceiveAdWithError(ads::BannerView& banner, const ads::RequestError& error) override;
};
