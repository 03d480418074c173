/*
 * Requests the three ad formats, retries their failed loads and pays out rewards, with the work
 * split between two threads. Handlers on the SDK thread leave an ad id or a flag in an atomic, and
 * Update takes it on the game loop and reloads, counts or schedules. Delayed work goes through
 * Invoke by operation name, so the names used here must stand in the table of operations(). Each
 * request replaces the ad held before it, and ids tell news of the current ad from news of an old
 * one. Start must run first, as it sets sdk_.
 */
#include "ads/ads_controller.h"

#include "core/game_controller.h"
#include "platform/log.h"
#include "platform/runtime.h"

namespace pg {

ADSController* ADSController::Instance = nullptr;

void ADSController::Awake() { Instance = this; }

// The initialisation callback does nothing, so the requests do not wait for it; a load that fails
// is left to the retries.
void ADSController::Start() {
  sdk_ = &runtime().Service<ads::AdsSdk>();
  sdk_->SetiOSAppPauseOnBackground(true);
  sdk_->Initialize([](const ads::InitializationStatus&) {});
  RequestBanner();
  RequestInterstitial();
  RequestRewardBasedVideo();
}

// Each exchange reads and clears a flag in one step, so an event that lands in between is kept for
// the next frame. The reload comes before the retries, so a failure left by the replaced video no
// longer matches and is dropped.
void ADSController::Update() {
  // A video closed by the player: load the next one (the SDK told us on its own thread).
  if (rewardedClosed_.exchange(false)) RequestRewardBasedVideo();
  if (closedEarly_.exchange(false)) ++rewardedClosedEarly;
  ScheduleRetry(mBannerAd.get(), bannerRetry_, "RetryBanner");
  ScheduleRetry(mInterestitialAd.get(), interstitialRetry_, "RetryInterstitial");
  ScheduleRetry(mRewardedAd.get(), rewardedRetry_, "RetryRewardedVideo");
}

namespace {
// Seconds before the n-th retry in a row (n from 1): 2, 4, 8, 16, 32, then 60.
float RetryDelay(int n) { return n >= 6 ? 60.0f : static_cast<float>(1 << n); }
}  // namespace

// Call this before LoadAd, or an early failure could go unheard. The handler keeps the ad's id
// rather than the ad, so the ad does not hold itself alive.
void ADSController::WatchLoad(ads::Ad& ad, LoadRetry& retry) {
  retry.failures = 0;
  retry.due = 0;
  ad.AddLoadFailedHandler([&retry, id = ad.id()] { retry.failed = id; });
}

void ADSController::ScheduleRetry(const ads::Ad* current, LoadRetry& retry, const char* operation) {
  const ads::AdId failed = retry.failed.exchange(0);
  // A failure of an ad that was replaced since is nobody's business.
  if (failed == 0 || !current || current->id() != failed) return;
  // Counted before the delay is worked out: the first failure gives 1 << 1 = 2 seconds, the third
  // 8.
  ++retry.failures;
  retry.due = failed;
  Invoke(operation, RetryDelay(retry.failures));
}

// A new ad may have replaced this one during the delay; WatchLoad then zeroed due, and the late
// call does nothing. Clearing due before loading makes a repeated call harmless too.
void ADSController::Retry(ads::Ad* ad, LoadRetry& retry) {
  if (!ad || ad->id() != retry.due) return;
  retry.due = 0;
  ad->LoadAd(ads::AdRequest::Default());
}

void ADSController::RetryBanner() { Retry(mBannerAd.get(), bannerRetry_); }
void ADSController::RetryInterstitial() { Retry(mInterestitialAd.get(), interstitialRetry_); }
void ADSController::RetryRewardedVideo() { Retry(mRewardedAd.get(), rewardedRetry_); }

void ADSController::OnDestroy() {
  // Dropping the ads waits for a handler that runs right now, so none runs after this.
  mRewardedAd.reset();
  mInterestitialAd.reset();
  mBannerAd.reset();
}

void ADSController::RequestBanner() {
  mBannerAd = sdk_->CreateBannerView(bannerID, ads::kStandardBanner, ads::AdPosition::Top);
  WatchLoad(*mBannerAd, bannerRetry_);
  mBannerAd->LoadAd(ads::AdRequest::Default());
  Invoke("MostraBanner", 2);
}

void ADSController::MostraBanner() {
  if (mBannerAd) mBannerAd->Show();
}

// Can be called by name, so it checks for sdk_, which is null until Start.
void ADSController::RequestInterstitial() {
  if (!sdk_) return;
  mInterestitialAd = sdk_->CreateInterstitialAd(InterestitialID);
  WatchLoad(*mInterestitialAd, interstitialRetry_);
  mInterestitialAd->LoadAd(ads::AdRequest::Default());
}

// The replacement waits two seconds because it drops the ad just shown. It is requested even if
// there was none to show.
void ADSController::ShowInterstitial() {
  if (mInterestitialAd) mInterestitialAd->Show();
  Invoke("RequestInterstitial", 2);
}

void ADSController::RequestRewardBasedVideo() {
  if (!sdk_) return;
  mRewardedAd = sdk_->CreateRewardedAd(rewardedID);
  mRewardedAd->AddEarnedRewardHandler([this](const ads::Reward&) { HandleUserEarnedReward(); });
  mRewardedAd->AddClosedHandler([this] { HandleRewardedAdClosed(); });
  WatchLoad(*mRewardedAd, rewardedRetry_);
  mRewardedAd->LoadAd(ads::AdRequest::Default());
}

// The reward poll starts only if a video is ready. Clearing earnedThisVideo_ before Show keeps an
// earlier reward from hiding an early close of this video.
void ADSController::MostrarVideoObrigatorio() {
  if (!mRewardedAd || !mRewardedAd->IsLoaded()) return;
  AdsWatchedCheck();
  earnedThisVideo_ = false;
  mRewardedAd->Show();
}

// Two flags because they end at different times: ADSOK lasts until the poll pays, earnedThisVideo_
// until the video closes.
void ADSController::HandleUserEarnedReward() {
  ADSOK = true;
  earnedThisVideo_ = true;
}

// closedEarly_ is set before rewardedClosed_, so the frame that sees the close also finds the
// early mark.
void ADSController::HandleRewardedAdClosed() {
  if (!earnedThisVideo_.exchange(false)) closedEarly_ = true;
  rewardedClosed_ = true;
}

// Checks again every half second until the reward flag is up. ADSOK is cleared before paying, so
// another check finds nothing left to pay.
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

// The entries marked false are the private methods, listed because Invoke needs their names.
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
      Op("RetryBanner", &A::RetryBanner, false),
      Op("RetryInterstitial", &A::RetryInterstitial, false),
      Op("RetryRewardedVideo", &A::RetryRewardedVideo, false),
  };
  return table;
}

// An ad shows as its id, or 0 when there is none.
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
