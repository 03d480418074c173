#pragma once
// ADSController: the one behaviour that talks to the ads SDK. It keeps a banner, an interstitial and
// a rewarded video loaded, shows them, and turns a rewarded video watched to its end into one call
// of GameController::AdsWatched.
//
// The SDK raises its events on its own thread. Its handlers here only set atomic flags; the reward
// poll (a delayed call) and Update, on the game loop, act on them.
//
// A load that fails is tried again on the same ad object, after 2 s, then 4, 8, 16, 32 and from
// then on every 60 s, until it fills: a rewarded video that could not load at start (no network)
// comes back later in the same session, and so do the banner and the interstitial. A new ad
// object, asked for in the usual way, starts again from 2 s.
#include <atomic>
#include <memory>
#include <string>

#include "platform/ads.h"
#include "platform/behaviour.h"

namespace pg {

class ADSController final : public Behaviour {
 public:
  static ADSController* Instance;

  // Reward earned: set by the SDK's earned-reward event, cleared by the reward poll.
  std::atomic<bool> ADSOK{false};
  std::shared_ptr<ads::BannerView> mBannerAd;
  std::shared_ptr<ads::InterstitialAd> mInterestitialAd;
  std::shared_ptr<ads::RewardedAd> mRewardedAd;
  std::string bannerID{ads::kHouseBannerUnitId};
  std::string InterestitialID{ads::kHouseInterstitialUnitId};
  std::string rewardedID{ads::kHouseRewardedUnitId};
  std::string appId{ads::kHouseAppId};
  // Rewarded videos the player closed before they earned their reward (the interface says so).
  int rewardedClosedEarly = 0;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void ShowInterstitial();
  void MostrarVideoObrigatorio();
  void HandleUserEarnedReward();
  void AdsWatchedCheck();
  void HandleRewardedAdClosed();
  void MostraBanner();

  std::span<const Operation> operations() const override;
  const char* ClassName() const override { return "ADSController"; }
  void Fields(FieldVisitor& v) const override;

 private:
  void RequestBanner();
  void RequestInterstitial();
  void RequestRewardBasedVideo();
  void GiveReward();
  void RetryBanner();
  void RetryInterstitial();
  void RetryRewardedVideo();

  // Failed loads of one format and their retries.
  struct LoadRetry {
    std::atomic<ads::AdId> failed{0};  // the ad whose load failed, set on the SDK thread
    ads::AdId due = 0;                 // the ad whose retry is scheduled
    int failures = 0;                  // failed loads of it in a row
  };
  // Subscribes the ad's load-failed event to `retry`, and starts again from the first delay.
  void WatchLoad(ads::Ad& ad, LoadRetry& retry);
  // On the game loop: schedules the retry of a failed load of `current` by its operation name.
  void ScheduleRetry(const ads::Ad* current, LoadRetry& retry, const char* operation);
  // Loads `ad` again if it is still the one whose retry was due.
  static void Retry(ads::Ad* ad, LoadRetry& retry);

  ads::AdsSdk* sdk_ = nullptr;
  LoadRetry bannerRetry_, interstitialRetry_, rewardedRetry_;
  // Closed event seen on the SDK thread; the reload of a new video runs on the game loop.
  std::atomic<bool> rewardedClosed_{false};
  // The video on screen earned its reward; a close without it is an early one.
  std::atomic<bool> earnedThisVideo_{false};
  std::atomic<bool> closedEarly_{false};
};

}  // namespace pg
