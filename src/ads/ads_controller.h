#pragma once
// ADSController: the one behaviour that talks to the ads SDK. It keeps a banner, an interstitial and
// a rewarded video loaded, shows them, and turns a rewarded video watched to its end into one call
// of GameController::AdsWatched.
//
// The SDK raises its events on its own thread. Its handlers here only set atomic flags; the reward
// poll (a delayed call) and Update, on the game loop, act on them.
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

  ads::AdsSdk* sdk_ = nullptr;
  // Closed event seen on the SDK thread; the reload of a new video runs on the game loop.
  std::atomic<bool> rewardedClosed_{false};
  // The video on screen earned its reward; a close without it is an early one.
  std::atomic<bool> earnedThisVideo_{false};
  std::atomic<bool> closedEarly_{false};
};

}  // namespace pg
