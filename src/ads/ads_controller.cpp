#include "ads/ads_controller.h"

#include "core/game_controller.h"
#include "platform/log.h"
#include "platform/runtime.h"

namespace pg {

ADSController* ADSController::Instance = nullptr;

void ADSController::Awake() { Instance = this; }

void ADSController::Start() {
  sdk_ = &runtime().Service<ads::AdsSdk>();
  sdk_->SetiOSAppPauseOnBackground(true);
  sdk_->Initialize([](const ads::InitializationStatus&) {});
  RequestBanner();
  RequestInterstitial();
  RequestRewardBasedVideo();
}

void ADSController::Update() {
  // A video closed by the player: load the next one (the SDK told us on its own thread).
  if (rewardedClosed_.exchange(false)) RequestRewardBasedVideo();
}

void ADSController::OnDestroy() {
  // Dropping the ads waits for a handler that runs right now, so none runs after this.
  mRewardedAd.reset();
  mInterestitialAd.reset();
  mBannerAd.reset();
}

void ADSController::RequestBanner() {
  mBannerAd = sdk_->CreateBannerView(bannerID, ads::kStandardBanner, ads::AdPosition::Top);
  mBannerAd->LoadAd(ads::AdRequest::Default());
  Invoke("MostraBanner", 2);
}

void ADSController::MostraBanner() {
  if (mBannerAd) mBannerAd->Show();
}

void ADSController::RequestInterstitial() {
  if (!sdk_) return;
  mInterestitialAd = sdk_->CreateInterstitialAd(InterestitialID);
  mInterestitialAd->LoadAd(ads::AdRequest::Default());
}

void ADSController::ShowInterstitial() {
  if (mInterestitialAd) mInterestitialAd->Show();
  Invoke("RequestInterstitial", 2);
}

void ADSController::RequestRewardBasedVideo() {
  if (!sdk_) return;
  mRewardedAd = sdk_->CreateRewardedAd(rewardedID);
  mRewardedAd->AddEarnedRewardHandler([this](const ads::Reward&) { HandleUserEarnedReward(); });
  mRewardedAd->AddClosedHandler([this] { HandleRewardedAdClosed(); });
  mRewardedAd->LoadAd(ads::AdRequest::Default());
}

void ADSController::MostrarVideoObrigatorio() {
  if (!mRewardedAd || !mRewardedAd->IsLoaded()) return;
  AdsWatchedCheck();
  mRewardedAd->Show();
}

void ADSController::HandleUserEarnedReward() { ADSOK = true; }

void ADSController::HandleRewardedAdClosed() { rewardedClosed_ = true; }

void ADSController::AdsWatchedCheck() {
  if (!ADSOK) {
    Invoke("AdsWatchedCheck", 0.5f);
    return;
  }
  ADSOK = false;
  CancelInvoke("AdsWatchedCheck");
  GiveReward();
}

void ADSController::GiveReward() { GameController::Instance->AdsWatched(); }

std::span<const Operation> ADSController::operations() const {
  using A = ADSController;
  static const Operations table = {
      Op("ShowInterstitial", &A::ShowInterstitial),
      Op("MostrarVideoObrigatorio", &A::MostrarVideoObrigatorio),
      Op("HandleUserEarnedReward", &A::HandleUserEarnedReward),
      Op("AdsWatchedCheck", &A::AdsWatchedCheck),
      Op("HandleRewardedAdClosed", &A::HandleRewardedAdClosed),
      Op("MostraBanner", &A::MostraBanner),
      Op("RequestBanner", &A::RequestBanner, false),
      Op("RequestInterstitial", &A::RequestInterstitial, false),
      Op("RequestRewardBasedVideo", &A::RequestRewardBasedVideo, false),
      Op("GiveReward", &A::GiveReward, false),
  };
  return table;
}

void ADSController::Fields(FieldVisitor& v) const {
  v.Field("ADSOK", ADSOK.load());
  v.Field("mBannerAd", mBannerAd ? static_cast<int>(mBannerAd->id()) : 0);
  v.Field("mInterestitialAd", mInterestitialAd ? static_cast<int>(mInterestitialAd->id()) : 0);
  v.Field("mRewardedAd", mRewardedAd ? static_cast<int>(mRewardedAd->id()) : 0);
  v.Field("bannerID", bannerID);
  v.Field("InterestitialID", InterestitialID);
  v.Field("rewardedID", rewardedID);
  v.Field("appId", appId);
}

}  // namespace pg
