// FakeAds, the double the game's tests drive: its controls and its record of calls.
#include "support/fake_ads.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>

namespace pg {
namespace {

using Kind = FakeAds::CallKind;
using FakeFormat = FakeAds::Format;

// The log is compared entry by entry, so both the order of the calls and their number matter.
// Queries count too: the IsLoaded check on the video is the fourteenth and last entry.
TEST(FakeAds, RecordsEveryCallInOrderWithTheIdOfItsObject) {
  FakeAds fake;
  fake.SetiOSAppPauseOnBackground(true);
  fake.Initialize([](const ads::InitializationStatus&) {});
  auto banner = fake.CreateBannerView("b", ads::kStandardBanner, ads::AdPosition::Top);
  banner->LoadAd(ads::AdRequest::Default());
  auto inter = fake.CreateInterstitialAd("i");
  inter->LoadAd(ads::AdRequest::Default());
  inter->Show();
  inter->Show();
  auto video = fake.CreateRewardedAd("r");
  video->AddEarnedRewardHandler([](const ads::Reward&) {});
  video->AddClosedHandler([] {});
  video->LoadAd(ads::AdRequest{{"truck"}});
  video->LoadAd(ads::AdRequest::Default());
  EXPECT_FALSE(video->IsLoaded());

  const std::vector<std::pair<Kind, FakeFormat>> expected = {
      {Kind::SetPauseOnBackground, FakeFormat::None}, {Kind::Initialize, FakeFormat::None},
      {Kind::Create, FakeFormat::Banner},             {Kind::Load, FakeFormat::Banner},
      {Kind::Create, FakeFormat::Interstitial},       {Kind::Load, FakeFormat::Interstitial},
      {Kind::Show, FakeFormat::Interstitial},         {Kind::Show, FakeFormat::Interstitial},
      {Kind::Create, FakeFormat::Rewarded},           {Kind::SubscribeEarned, FakeFormat::Rewarded},
      {Kind::SubscribeClosed, FakeFormat::Rewarded},  {Kind::Load, FakeFormat::Rewarded},
      {Kind::Load, FakeFormat::Rewarded},             {Kind::IsLoaded, FakeFormat::Rewarded},
  };
  auto calls = fake.calls();
  // Stops the test on a length mismatch, since the loop below indexes both lists with one counter.
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].kind, expected[i].first);
    EXPECT_EQ(calls[i].format, expected[i].second);
  }
  // Entry 0 is SetiOSAppPauseOnBackground(true), and flag holds the argument it was given.
  EXPECT_TRUE(calls[0].flag);
  EXPECT_TRUE(fake.pauseOnBackground());

  // "The same interstitial shown twice", "two loads of the video".
  auto shows = fake.CallsOf(Kind::Show, FakeFormat::Interstitial);
  ASSERT_EQ(shows.size(), 2u);
  // Kind and format alone would also match two different interstitials; the ids show that one
  // object was shown twice.
  EXPECT_EQ(shows[0].id, inter->id());
  EXPECT_EQ(shows[1].id, inter->id());
  EXPECT_EQ(fake.Count(Kind::Load, FakeFormat::Rewarded), 2);
  FakeAds::Record r = fake.Get(video->id());
  EXPECT_EQ(r.unitId, "r");
  EXPECT_EQ(r.loads, 2);
  ASSERT_EQ(r.requests.size(), 2u);
  EXPECT_EQ(r.requests[0].keywords, std::vector<std::string>{"truck"});
  EXPECT_EQ(r.requests[1], ads::AdRequest::Default());
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(fake.Last(FakeFormat::Banner).size, (ads::AdSize{320, 50}));
  EXPECT_EQ(fake.Last(FakeFormat::Banner).position, ads::AdPosition::Top);
  EXPECT_EQ(fake.Handlers(video->id(), Kind::SubscribeEarned), 1);
  EXPECT_EQ(fake.Handlers(video->id(), Kind::SubscribeClosed), 1);
}

// A load stays pending until the test calls CompleteLoad or FailLoad, so the states before and
// after can both be checked without waiting.
TEST(FakeAds, TheTestDecidesWhenLoadsCompleteOrFail) {
  FakeAds fake;
  auto video = fake.CreateRewardedAd("r");
  video->LoadAd(ads::AdRequest::Default());
  EXPECT_FALSE(video->IsLoaded());
  fake.CompleteLoad(video->id());
  EXPECT_TRUE(video->IsLoaded());
  video->Show();
  EXPECT_FALSE(video->IsLoaded()) << "a shown video is used up";

  video->LoadAd(ads::AdRequest::Default());
  // Failing also ends the pending load, which is why the CompleteLoad on this video near the end
  // of the test is reported as a mistake.
  fake.FailLoad(video->id());
  EXPECT_FALSE(video->IsLoaded());
  EXPECT_FALSE(fake.Get(video->id()).loadPending);

  // A banner stays loaded when shown.
  auto banner = fake.CreateBannerView("b", ads::kStandardBanner, ads::AdPosition::Top);
  banner->LoadAd(ads::AdRequest::Default());
  fake.CompleteLoad(banner->id());
  banner->Show();
  EXPECT_TRUE(banner->IsLoaded());

  // Completing a load nobody started is a mistake in the test.
  EXPECT_NONFATAL_FAILURE(fake.CompleteLoad(video->id()), "has no pending load");
  // The macro passes only if the fake reports a non-fatal test failure containing this text, so
  // misuse of the fake is itself tested.
  EXPECT_NONFATAL_FAILURE(fake.CompleteLoad(99), "no ad with id 99");
}

// EarnReward and Close hand the event to another thread and return once the handler has finished.
// That is why the counters and thread ids can be checked right after the call.
TEST(FakeAds, RewardAndCloseRunTheHandlersOnAnotherThreadBeforeReturning) {
  FakeAds fake;
  std::atomic<int> earned{0}, closed{0};
  std::thread::id earnedOn, closedOn;
  auto video = fake.CreateRewardedAd("r");
  video->AddEarnedRewardHandler([&](const ads::Reward& r) {
    earned += static_cast<int>(r.amount);
    earnedOn = std::this_thread::get_id();
  });
  video->AddClosedHandler([&] {
    ++closed;
    closedOn = std::this_thread::get_id();
  });

  // An amount of 2 takes earned from 0 to 2 and leaves closed at 0: earning does not imply
  // closing.
  EXPECT_TRUE(fake.EarnReward(video->id(), {"unlock", 2}));
  EXPECT_EQ(earned, 2);
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(fake.Close(video->id()));
  EXPECT_EQ(closed, 1);
  EXPECT_NE(earnedOn, std::this_thread::get_id());
  EXPECT_NE(closedOn, std::this_thread::get_id());
  EXPECT_EQ(fake.lastEventThread(), closedOn);

  std::atomic<bool> initOnOtherThread{false};
  auto caller = std::this_thread::get_id();
  fake.Initialize([&](const ads::InitializationStatus& s) {
    initOnOtherThread = s.ready && std::this_thread::get_id() != caller;
  });
  // Initialize only stores the callback. CompleteInitialize runs what is stored and returns how
  // many ran, 1 here and then 0.
  EXPECT_FALSE(fake.initialized());
  EXPECT_EQ(fake.CompleteInitialize(), 1);
  EXPECT_TRUE(initOnOtherThread);
  EXPECT_EQ(fake.CompleteInitialize(), 0) << "each callback runs once";
}

TEST(FakeAds, CallerThreadDeliveryRunsHandlersInline) {
  FakeAds fake(FakeAds::Delivery::CallerThread);
  std::thread::id on;
  auto video = fake.CreateRewardedAd("r");
  video->AddClosedHandler([&] { on = std::this_thread::get_id(); });
  fake.Close(video->id());
  EXPECT_EQ(on, std::this_thread::get_id());
}

TEST(FakeAds, ADroppedAdGetsNoEventsAndMayDropItselfFromItsHandler) {
  FakeAds fake;
  int calls = 0;
  auto video = fake.CreateRewardedAd("r");
  // Saved now, because the handler makes video point to another ad and the later checks need the
  // old id.
  ads::AdId first = video->id();
  // The controller's pattern: the closed handler replaces the video it belongs to.
  video->AddClosedHandler([&] {
    ++calls;
    // The assignment releases the test's reference to the ad whose handler is running, so Close
    // has to cope with its ad being dropped halfway through.
    video = fake.CreateRewardedAd("r");
  });
  EXPECT_TRUE(fake.Close(first));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(fake.Get(first).dropped);
  EXPECT_NE(video->id(), first);

  EXPECT_FALSE(fake.Close(first));
  EXPECT_FALSE(fake.EarnReward(first));
  EXPECT_EQ(calls, 1);
  // Dropped ads still count: the first video and its replacement.
  EXPECT_EQ(fake.Created(FakeFormat::Rewarded).size(), 2u);
}

}  // namespace
}  // namespace pg
