// The ad controller on the test double: start-up requests, the banner, the interstitial, the
// rewarded video and its reward poll.
#include "ads/ads_controller.h"

#include <gtest/gtest.h>

#include "support/fake_ads.h"
#include "support/game_fixture.h"

namespace pg {
namespace {

using F = FakeAds::Format;
using K = FakeAds::CallKind;

class AdsTest : public testing::GameTest {
 protected:
  FakeAds ads;
  int rewards = 0;
  void SetUp() override {
    rt.Provide<ads::AdsSdk>(&ads);
    StartGame();
  }
  ADSController& ctl() { return *ADSController::Instance; }
  // Loads the current rewarded video and counts the rewards that reach the controller.
  ads::AdId LoadedVideo() {
    ads::AdId id = ads.Last(F::Rewarded).id;
    ads.CompleteLoad(id);
    return id;
  }
  int Unlocked(int slot) { return gc().unlock[static_cast<size_t>(slot)]; }
};

TEST_F(AdsTest, StartUpInitialisesAndRequestsAllThreeWithDefaultRequests) {
  EXPECT_TRUE(ads.pauseOnBackground());
  EXPECT_EQ(ads.Count(K::Initialize, F::None), 1);
  auto banner = ads.Last(F::Banner);
  EXPECT_EQ(banner.unitId, ctl().bannerID);
  EXPECT_EQ(banner.size, (ads::AdSize{320, 50}));
  EXPECT_EQ(banner.position, ads::AdPosition::Top);
  EXPECT_EQ(ads.Last(F::Interstitial).unitId, ctl().InterestitialID);
  auto video = ads.Last(F::Rewarded);
  EXPECT_EQ(video.unitId, ctl().rewardedID);
  EXPECT_EQ(ads.Handlers(video.id, K::SubscribeEarned), 1);
  EXPECT_EQ(ads.Handlers(video.id, K::SubscribeClosed), 1);
  for (const auto& c : ads.CallsOf(K::Load, F::Rewarded)) EXPECT_EQ(c.request, ads::AdRequest::Default());
  EXPECT_EQ(ads.Count(K::Load, F::Banner), 1);
  EXPECT_EQ(ads.Count(K::Load, F::Interstitial), 1);
}

TEST_F(AdsTest, TheBannerShowsTwoSecondsAfterStart) {
  rt.Advance(2 - 1.0 / 60);
  EXPECT_EQ(ads.Count(K::Show, F::Banner), 0);
  rt.Advance(1.0 / 60);
  EXPECT_EQ(ads.Count(K::Show, F::Banner), 1);
  rt.Advance(10);
  EXPECT_EQ(ads.Count(K::Show, F::Banner), 1);
}

TEST_F(AdsTest, ShowInterstitialTwiceShowsTheSameObjectAndSchedulesTwoReloads) {
  const ads::AdId first = ads.Last(F::Interstitial).id;
  ctl().ShowInterstitial();
  rt.Advance(0.5);
  ctl().ShowInterstitial();
  auto shows = ads.CallsOf(K::Show, F::Interstitial);
  ASSERT_EQ(shows.size(), 2u);
  EXPECT_EQ(shows[0].id, first);
  EXPECT_EQ(shows[1].id, first);
  rt.Advance(2);
  auto created = ads.Created(F::Interstitial);
  EXPECT_EQ(created.size(), 3u);
  EXPECT_TRUE(created[0].dropped);
  EXPECT_EQ(ads.Count(K::IsLoaded, F::Interstitial), 0) << "shown without asking";
}

TEST_F(AdsTest, AVideoWatchedToItsEndUnlocksOnceWithinHalfASecond) {
  const ads::AdId video = LoadedVideo();
  gc().PainelRodas();  // locked: the prompt
  gc().WatchVideo();
  EXPECT_EQ(ads.Get(video).shows, 1);
  ads.EarnReward(video);
  EXPECT_TRUE(ctl().ADSOK);
  EXPECT_EQ(Unlocked(4), 0) << "the SDK thread touches no game state";
  rt.Advance(0.5);
  EXPECT_EQ(Unlocked(4), 1);
  EXPECT_FALSE(ctl().ADSOK);
  EXPECT_FALSE(ctl().IsInvoking("AdsWatchedCheck"));
  EXPECT_TRUE(Shown("painelRodas"));
  // Closing loads a new video, on the game loop.
  ads.Close(video);
  rt.Advance(1.0 / 60);
  EXPECT_EQ(ads.Created(F::Rewarded).size(), 2u);
  EXPECT_NE(ads.Last(F::Rewarded).id, video);
}

TEST_F(AdsTest, TwoPollChainsStillGiveExactlyOneReward) {
  const ads::AdId video = LoadedVideo();
  gc().PainelPintura();
  ctl().MostrarVideoObrigatorio();
  rt.Advance(0.2);
  ctl().AdsWatchedCheck();  // a second chain
  ads.EarnReward(video);
  const int writes = settings.writes();
  rt.Advance(2);
  EXPECT_EQ(Unlocked(3), 1);
  EXPECT_EQ(settings.writes(), writes + 1);
  EXPECT_FALSE(ctl().IsInvoking("AdsWatchedCheck"));
}

TEST_F(AdsTest, NoVideoLoadedMeansNothingShownAndTheGameGoesOn) {
  gc().PainelRodas();
  gc().WatchVideo();
  EXPECT_EQ(ads.Count(K::Show, F::Rewarded), 0);
  EXPECT_FALSE(ctl().IsInvoking("AdsWatchedCheck"));
  EXPECT_FALSE(Shown("panelWatchAds"));
  EXPECT_FALSE(Shown("painelRodas"));
  ads.FailLoad(ads.Last(F::Rewarded).id);
  gc().PainelRodas();
  gc().WatchVideo();
  EXPECT_EQ(ads.Count(K::Show, F::Rewarded), 0);
  EXPECT_EQ(ads.Created(F::Rewarded).size(), 1u) << "a failed load is tried again on the same video";
}

// Game time from now until the ad's next load request, frame by frame (at most `limit` s).
double UntilNextLoad(FakeAds& ads, Runtime& rt, ads::AdId id, double limit = 120) {
  const int loads = ads.Get(id).loads;
  const double start = rt.time();
  while (ads.Get(id).loads == loads && rt.time() - start < limit) rt.Advance(1.0 / 60);
  return rt.time() - start;
}

// A load that fails (no network at start, say) is tried again on the same ad, after 2 s, then 4,
// 8, 16, 32 and from then on every 60 s: the video that comes at last still unlocks its panel.
TEST_F(AdsTest, AFailedRewardedLoadIsTriedAgainWithAGrowingDelayAndLoadsLater) {
  const ads::AdId video = ads.Last(F::Rewarded).id;
  std::vector<int> delays;
  for (int i = 0; i < 7; ++i) {
    ads.FailLoad(video);
    delays.push_back(static_cast<int>(UntilNextLoad(ads, rt, video)));
  }
  EXPECT_EQ(delays, (std::vector<int>{2, 4, 8, 16, 32, 60, 60}));
  ads.CompleteLoad(video);
  rt.Advance(200);
  EXPECT_EQ(ads.Get(video).loads, 8) << "a filled load is not tried again";
  gc().PainelRodas();
  gc().WatchVideo();
  EXPECT_EQ(ads.Get(video).shows, 1);
  ads.EarnReward(video);
  rt.Advance(0.5);
  EXPECT_EQ(Unlocked(4), 1);
  // Its successor starts again from 2 s.
  ads.Close(video);
  rt.Advance(1.0 / 60);
  const ads::AdId next = ads.Last(F::Rewarded).id;
  ASSERT_NE(next, video);
  ads.FailLoad(next);
  EXPECT_EQ(static_cast<int>(UntilNextLoad(ads, rt, next)), 2);
}

TEST_F(AdsTest, TheBannerAndTheInterstitialAreTriedAgainToo) {
  for (F format : {F::Banner, F::Interstitial}) {
    const ads::AdId ad = ads.Last(format).id;
    ads.FailLoad(ad);
    EXPECT_EQ(static_cast<int>(UntilNextLoad(ads, rt, ad)), 2);
    ads.FailLoad(ad);
    EXPECT_EQ(static_cast<int>(UntilNextLoad(ads, rt, ad)), 4);
  }
  ads.CompleteLoad(ads.Last(F::Banner).id);
  EXPECT_EQ(ads.Count(K::Show, F::Banner), 1) << "the banner was shown at 2 s and draws once it loads";
  // An interstitial replaced while its retry waits: the retry is not for the new one.
  const ads::AdId shown = ads.Last(F::Interstitial).id;
  ctl().ShowInterstitial();  // replaced by a new one 2 s from now
  rt.Advance(0.5);
  ads.FailLoad(shown);  // its third load fails now: a retry due 8 s from now, after it is replaced
  rt.Advance(10);
  const ads::AdId next = ads.Last(F::Interstitial).id;
  ASSERT_NE(next, shown);
  EXPECT_EQ(ads.Get(next).loads, 1) << "only its own first load";
}

TEST_F(AdsTest, AVideoClosedEarlyLeavesThePollForTheNextRewardOfTheLatestGate) {
  const ads::AdId first = LoadedVideo();
  gc().PainelRodas();
  gc().WatchVideo();
  ads.Close(first);  // before the reward
  rt.Advance(2);
  EXPECT_EQ(Unlocked(4), 0);
  EXPECT_TRUE(ctl().IsInvoking("AdsWatchedCheck"));
  EXPECT_FALSE(Shown("panelWatchAds")) << "the prompt does not come back by itself";
  const ads::AdId second = LoadedVideo();
  gc().PainelAdesivo();  // a later gate: its part name is the pending one now
  gc().WatchVideo();
  ads.EarnReward(second);
  rt.Advance(0.6);
  EXPECT_EQ(Unlocked(4), 0);
  EXPECT_EQ(Unlocked(8), 1);
  EXPECT_TRUE(Shown("painelAdesivos"));
}

TEST_F(AdsTest, AVideoClosedBeforeItsRewardSaysThatNothingWasEarned) {
  const ads::AdId early = LoadedVideo();
  gc().PainelRodas();
  gc().WatchVideo();
  EXPECT_FALSE(Shown("avisoSemRecompensa"));
  ads.Close(early);
  rt.Advance(0.1);
  EXPECT_TRUE(Shown("avisoSemRecompensa"));
  rt.Advance(3);
  EXPECT_FALSE(Shown("avisoSemRecompensa")) << "for a few seconds";
  // A video watched to its end and closed at once, or long after its reward went out, says nothing.
  for (double wait : {0.0, 2.0}) {
    const ads::AdId watched = LoadedVideo();
    gc().PainelRodas();
    gc().WatchVideo();
    ads.EarnReward(watched);
    rt.Advance(wait);
    ads.Close(watched);
    rt.Advance(0.6);
    EXPECT_FALSE(Shown("avisoSemRecompensa")) << wait;
  }
  EXPECT_EQ(ctl().rewardedClosedEarly, 1);
}

}  // namespace
}  // namespace pg
