// What the house-ads network costs the game loop: an Advance per frame with nothing due (the
// common case), a frame that hands a load completion to the event thread, a whole rewarded
// cycle (fill, video end, close: three hand-overs), and building a network (inventory art and
// thread start).
#include <benchmark/benchmark.h>

#include <atomic>

#include "backends/house_ads.h"

namespace {

using pg::HouseAds;
using pg::HouseAdsConfig;
namespace ads = pg::ads;

void BM_AdvanceFrameNothingDue(benchmark::State& state) {
  // A load due far in the future, so the queue is not empty.
  HouseAds far(HouseAdsConfig{1e9, 15, true});
  auto pending = far.CreateRewardedAd(ads::kHouseRewardedUnitId);
  pending->LoadAd(ads::AdRequest::Default());
  for (auto _ : state) far.Advance(1.0 / 60);
}
BENCHMARK(BM_AdvanceFrameNothingDue);

void BM_AdvanceFrameWithLoadCompletion(benchmark::State& state) {
  HouseAds net(HouseAdsConfig{0, 15, true});
  auto ad = net.CreateInterstitialAd(ads::kHouseInterstitialUnitId);
  for (auto _ : state) {
    ad->LoadAd(ads::AdRequest::Default());
    net.Advance(1.0 / 60);  // one hand-over to the event thread and back
  }
  if (!ad->IsLoaded()) state.SkipWithError("not loaded");
}
BENCHMARK(BM_AdvanceFrameWithLoadCompletion);

void BM_RewardedCycle(benchmark::State& state) {
  HouseAds net(HouseAdsConfig{1, 15, true});
  std::atomic<int> rewards{0};
  for (auto _ : state) {
    auto video = net.CreateRewardedAd(ads::kHouseRewardedUnitId);
    video->AddEarnedRewardHandler([&](const ads::Reward&) { ++rewards; });
    video->AddClosedHandler([] {});
    video->LoadAd(ads::AdRequest::Default());
    net.Advance(1);
    video->Show();
    net.Advance(15);
    net.CloseOverlay();
  }
  if (rewards != static_cast<int>(state.iterations())) state.SkipWithError("missed a reward");
}
BENCHMARK(BM_RewardedCycle);

void BM_CreateNetwork(benchmark::State& state) {
  for (auto _ : state) {
    HouseAds net;
    benchmark::DoNotOptimize(net.Inventory().data());
  }
}
BENCHMARK(BM_CreateNetwork)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
