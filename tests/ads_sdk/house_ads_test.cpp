// HouseAds: fill and no fill on the network's clock, the rewarded video's two endings, the event
// thread, and what happens when the game drops ad objects while the network still works on them.
#include "backends/house_ads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "platform/log.h"

namespace pg {
namespace {

using Format = HouseAds::Format;
using Status = HouseAds::Status;

// Load delay and video length in seconds of the network's own clock, which moves only through
// Advance. These values and steps such as 0.25, 0.5 and 0.75 are exact in binary, so tests can
// land precisely on a deadline and compare times with EXPECT_EQ.
constexpr double kDelay = 1.0;
constexpr double kLength = 15.0;

// Collects what handlers saw. Handlers run on the network's thread, hence the lock.
struct Events {
  // Mutable so that the const Seen can take the lock.
  mutable std::mutex m;
  std::vector<std::string> seen;
  // Filled in step with seen: entry i is the thread that delivered event i.
  std::vector<std::thread::id> threads;

  void Add(std::string what) {
    std::lock_guard lock(m);
    seen.push_back(std::move(what));
    threads.push_back(std::this_thread::get_id());
  }
  std::vector<std::string> Seen() const {
    std::lock_guard lock(m);
    return seen;
  }
};

class HouseAdsTest : public ::testing::Test {
 protected:
  HouseAds net{HouseAdsConfig{kDelay, kLength, true}};
  MemoryLog log;

  // The handlers keep a reference to events, so the caller's Events must outlive the ad. Callers
  // declare it before the ad, which means the ad is destroyed first.
  std::shared_ptr<ads::RewardedAd> Rewarded(Events& events) {
    auto ad = net.CreateRewardedAd(ads::kHouseRewardedUnitId);
    ad->AddEarnedRewardHandler([&events](const ads::Reward& r) { events.Add("earned " + r.type); });
    ad->AddClosedHandler([&events] { events.Add("closed"); });
    return ad;
  }

  // A rewarded video, loaded and on screen.
  std::shared_ptr<ads::RewardedAd> ShowingRewarded(Events& events) {
    auto ad = Rewarded(events);
    ad->LoadAd(ads::AdRequest::Default());
    // This moves the clock of the whole network, so other work that is due, such as a pending
    // Initialize, completes here as well.
    net.Advance(kDelay);
    EXPECT_TRUE(ad->IsLoaded());
    ad->Show();
    return ad;
  }

  // Looks the ad up by id in a fresh snapshot and returns a copy, so call it again after each
  // change. A dropped ad is no longer listed; asking for one fails the test and yields a default
  // state.
  HouseAds::AdState StateOf(const ads::Ad& ad) const {
    for (const auto& s : net.Snapshot().ads)
      if (s.id == ad.id()) return s;
    ADD_FAILURE() << "ad " << ad.id() << " not listed";
    return {};
  }
};

TEST_F(HouseAdsTest, EachFormatFillsOnceTheLoadDelayHasPassed) {
  struct Case {
    Format format;
    std::function<std::shared_ptr<ads::Ad>(HouseAds&)> create;
  };
  const Case cases[] = {
      {Format::Banner,
       [](HouseAds& n) { return n.CreateBannerView(ads::kHouseBannerUnitId, ads::kStandardBanner, ads::AdPosition::Top); }},
      {Format::Interstitial, [](HouseAds& n) { return n.CreateInterstitialAd(ads::kHouseInterstitialUnitId); }},
      {Format::Rewarded, [](HouseAds& n) { return n.CreateRewardedAd(ads::kHouseRewardedUnitId); }},
  };
  // All three cases share one network whose clock keeps running, so each delay is measured from
  // that case's own LoadAd. At 0.75 s the ad is still loading; another 0.25 s reaches the delay of
  // 1 s exactly.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    auto ad = c.create(net);
    EXPECT_EQ(StateOf(*ad).status, Status::Idle);
    ad->LoadAd(ads::AdRequest::Default());
    net.Advance(0.75);
    EXPECT_FALSE(ad->IsLoaded());
    EXPECT_EQ(StateOf(*ad).status, Status::Loading);
    net.Advance(0.25);
    EXPECT_TRUE(ad->IsLoaded());
    HouseAds::AdState s = StateOf(*ad);
    EXPECT_EQ(s.format, c.format);
    EXPECT_EQ(s.status, Status::Loaded);
    // Once filled, creative is an index into Inventory(); before that it is -1, as the banner test
    // shows.
    EXPECT_GE(s.creative, 0);
    EXPECT_LT(s.creative, static_cast<int>(net.Inventory().size()));
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(HouseAdsTest, ALoadAskedForAgainWhilePendingCompletesOnlyOnItsOwnDelay) {
  auto ad = net.CreateInterstitialAd(ads::kHouseInterstitialUnitId);
  ad->LoadAd(ads::AdRequest::Default());
  net.Advance(0.5);
  ad->LoadAd(ads::AdRequest::Default());
  net.Advance(0.5);  // the first load would be due now
  EXPECT_FALSE(ad->IsLoaded());
  net.Advance(0.5);
  EXPECT_TRUE(ad->IsLoaded());
  // loads counts requests, not fills: two were made and one completed.
  EXPECT_EQ(StateOf(*ad).loads, 2);
}

TEST_F(HouseAdsTest, NoFillWhileFillingIsSwitchedOff) {
  auto ad = net.CreateRewardedAd(ads::kHouseRewardedUnitId);
  Events events;
  ad->AddLoadFailedHandler([&events] { events.Add("load failed"); });

  net.SetFill(false);
  ad->LoadAd(ads::AdRequest::Default());
  net.Advance(5);
  EXPECT_FALSE(ad->IsLoaded());
  // A failed load gets a status of its own, so it can be told apart from one that is still pending
  // although IsLoaded is false for both.
  EXPECT_EQ(StateOf(*ad).status, Status::NoFill);
  // The load-failed event, once, on the network's own thread.
  EXPECT_EQ(events.Seen(), std::vector<std::string>{"load failed"});
  EXPECT_EQ(events.threads.at(0), net.EventThread());
  EXPECT_EQ(log.Count("HouseAds: falha ao carregar rewarded house-rewarded: sem anuncio disponivel"), 1);

  // Asking to show it puts nothing on screen.
  ad->Show();
  EXPECT_FALSE(net.Snapshot().overlay.showing);

  // Filling is decided when the load completes: a load asked for while filling was on, still
  // pending when it is switched off, gets no fill.
  net.SetFill(true);
  ad->LoadAd(ads::AdRequest::Default());
  net.Advance(0.5);
  net.SetFill(false);
  net.Advance(0.5);
  EXPECT_FALSE(ad->IsLoaded());
  EXPECT_FALSE(net.Snapshot().fill);

  net.SetFill(true);
  ad->LoadAd(ads::AdRequest::Default());
  net.Advance(kDelay);
  EXPECT_TRUE(ad->IsLoaded());
  // The two entries come from the two loads that ended without a fill; the third load adds none.
  EXPECT_EQ(events.Seen().size(), 2u) << "a filled load raises no failure";
}

// Measured from Show: nothing at 14.5 s, the reward at 15 s, and the closed event only when
// CloseOverlay is called.
TEST_F(HouseAdsTest, ARewardedVideoPlayedToItsEndEarnsThenClosesWhenThePlayerClosesIt) {
  Events events;
  auto ad = ShowingRewarded(events);
  EXPECT_FALSE(ad->IsLoaded()) << "a shown video is used up";

  HouseAds::Overlay o = net.Snapshot().overlay;
  EXPECT_TRUE(o.showing);
  EXPECT_EQ(o.format, Format::Rewarded);
  EXPECT_EQ(o.id, ad->id());
  EXPECT_EQ(o.length, kLength);
  EXPECT_GE(o.creative, 0);

  net.Advance(kLength - 0.5);
  EXPECT_TRUE(events.Seen().empty());
  EXPECT_EQ(net.Snapshot().overlay.elapsed, kLength - 0.5);

  net.Advance(0.5);
  EXPECT_EQ(events.Seen(), (std::vector<std::string>{"earned desbloqueio"}));
  // o is a copy taken at an earlier moment, so it has to be fetched again to see the reward.
  o = net.Snapshot().overlay;
  EXPECT_TRUE(o.showing) << "the video stays on screen until the player closes it";
  EXPECT_TRUE(o.rewardEarned);

  // Three seconds past the end, elapsed stays at 15 and the reward is not given a second time.
  net.Advance(3);
  EXPECT_EQ(net.Snapshot().overlay.elapsed, kLength);
  EXPECT_EQ(events.Seen().size(), 1u);

  EXPECT_TRUE(net.CloseOverlay());
  EXPECT_EQ(events.Seen(), (std::vector<std::string>{"earned desbloqueio", "closed"}));
  EXPECT_FALSE(net.Snapshot().overlay.showing);

  // With nothing on screen CloseOverlay returns false and raises no event.
  EXPECT_FALSE(net.CloseOverlay());
  net.Advance(30);
  EXPECT_EQ(events.Seen().size(), 2u);
}

TEST_F(HouseAdsTest, AVideoClosedBeforeItsEndEarnsNothing) {
  Events events;
  auto ad = ShowingRewarded(events);
  // Closed at 7.5 of 15 s. The long Advance afterwards shows that the reward is cancelled and not
  // merely late.
  net.Advance(kLength / 2);
  EXPECT_TRUE(net.CloseOverlay());
  EXPECT_EQ(events.Seen(), (std::vector<std::string>{"closed"}));
  net.Advance(2 * kLength);
  EXPECT_EQ(events.Seen(), (std::vector<std::string>{"closed"}));
}

TEST_F(HouseAdsTest, EventsArriveOnTheNetworksOwnThread) {
  Events events;
  net.Initialize([&events](const ads::InitializationStatus& s) { events.Add(s.ready ? "ready" : "not ready"); });
  // Initialize returns before its callback has run; the network completes it during a later
  // Advance.
  EXPECT_FALSE(net.Snapshot().initialized);
  auto ad = ShowingRewarded(events);  // its Advance also completes the initialisation
  EXPECT_TRUE(net.Snapshot().initialized);
  net.Advance(kLength);
  net.CloseOverlay();

  // Checked with ASSERT so that the loop over threads is known to cover all three events.
  ASSERT_EQ(events.Seen(), (std::vector<std::string>{"ready", "earned desbloqueio", "closed"}));
  for (std::thread::id t : events.threads) {
    EXPECT_NE(t, std::this_thread::get_id());
    EXPECT_EQ(t, net.EventThread());
  }
}

TEST_F(HouseAdsTest, DroppingAnAdWhileItLoadsOrPlaysIsSafeAndSilencesIt) {
  // The receiver dies right after the ad is dropped, as a behaviour does on a scene reload. A
  // handler run after that would touch freed memory (the sanitizer build catches it).
  struct Receiver {
    std::vector<std::string> seen;
  };

  auto receiver = std::make_unique<Receiver>();
  auto loading = net.CreateRewardedAd(ads::kHouseRewardedUnitId);
  // The handler holds a plain pointer that does not keep the receiver alive, so dropping the ad is
  // the only thing that stops a later call. That is why the ad is reset before the receiver, here
  // and in the second half.
  loading->AddEarnedRewardHandler([r = receiver.get()](const ads::Reward&) { r->seen.push_back("earned"); });
  loading->LoadAd(ads::AdRequest::Default());
  net.Advance(kDelay / 2);
  loading.reset();
  receiver.reset();
  // The load was due at 1.0 s and the clock now reaches 1.5 s, so a load that survived the drop
  // would have completed here.
  net.Advance(kDelay);
  EXPECT_TRUE(net.Snapshot().ads.empty());

  receiver = std::make_unique<Receiver>();
  auto playing = net.CreateRewardedAd(ads::kHouseRewardedUnitId);
  playing->AddEarnedRewardHandler([r = receiver.get()](const ads::Reward&) { r->seen.push_back("earned"); });
  playing->AddClosedHandler([r = receiver.get()] { r->seen.push_back("closed"); });
  playing->LoadAd(ads::AdRequest::Default());
  net.Advance(kDelay);
  playing->Show();
  net.Advance(1);
  playing.reset();
  receiver.reset();
  net.Advance(kLength);
  // The video the player is watching stays up; its events go nowhere.
  HouseAds::Overlay o = net.Snapshot().overlay;
  EXPECT_TRUE(o.showing);
  // The video runs on without its ad object: 1 s before the drop and 15 s after it pass the full
  // length, so the overlay still marks the reward as earned.
  EXPECT_TRUE(o.rewardEarned);
  EXPECT_TRUE(net.CloseOverlay());
  EXPECT_FALSE(net.Snapshot().overlay.showing);
}

TEST_F(HouseAdsTest, AClosedHandlerMayReplaceItsOwnAdAndLoadTheNext) {
  // What the game's ad controller does: on closed, drop the video and start loading a new one,
  // from inside the handler, on the network's thread.
  struct Controller {
    HouseAds& net;
    std::shared_ptr<ads::RewardedAd> video;
    std::atomic<bool> earned{false};
    std::atomic<int> created{0};

    void Request() {
      // When called from the closed handler, this assignment drops the ad whose handler is still
      // running, on the network's own thread. The drop must not wait for that handler as a drop
      // from another thread does, because it would be waiting for itself.
      video = net.CreateRewardedAd(ads::kHouseRewardedUnitId);
      ++created;
      video->AddEarnedRewardHandler([this](const ads::Reward&) { earned = true; });
      video->AddClosedHandler([this] {
        net.Advance(1);  // not allowed from a handler: ignored, and must not hang
        Request();
      });
      video->LoadAd(ads::AdRequest::Default());
    }
  };
  Controller c{net, nullptr};
  c.Request();
  net.Advance(kDelay);
  ads::AdId first = c.video->id();
  c.video->Show();
  net.Advance(kLength);
  EXPECT_TRUE(c.earned);
  ASSERT_TRUE(net.CloseOverlay());

  // One video from the first Request and one from the closed handler.
  EXPECT_EQ(c.created, 2);
  EXPECT_NE(c.video->id(), first);
  EXPECT_EQ(log.Count("HouseAds: Advance chamado de dentro de um evento; ignorado"), 1);
  ASSERT_EQ(net.Snapshot().ads.size(), 1u) << "the replaced video is no longer listed";
  // The new load was asked for during CloseOverlay and the clock has not moved since, so it needs
  // a full delay of its own.
  EXPECT_FALSE(c.video->IsLoaded());
  net.Advance(kDelay);
  EXPECT_TRUE(c.video->IsLoaded());
}

TEST_F(HouseAdsTest, DroppingAnAdFromAnotherThreadWaitsForItsRunningHandler) {
  // The handler is held inside until the test lets it go; meanwhile a third thread drops the ad.
  // The drop may only return once the handler has returned: whoever dropped it may destroy what
  // the handler uses as soon as the drop returns.
  std::mutex m;
  std::condition_variable cv;
  // Both flags are read and written under m. entered tells the test that the handler is running;
  // release lets the handler go.
  bool entered = false, release = false;
  std::atomic<bool> handlerDone{false};

  Events unused;
  auto ad = ShowingRewarded(unused);
  ad->AddEarnedRewardHandler([&](const ads::Reward&) {
    std::unique_lock lock(m);
    entered = true;
    cv.notify_all();
    // The predicate covers spurious wake-ups and a notification sent before the wait began. The
    // time limit lets a broken run end in a failure instead of a hang.
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    handlerDone = true;
  });

  // Advance returns only after the handlers it triggers have finished, so calling it on the test's
  // own thread would block before the drop could start.
  auto advancing = std::async(std::launch::async, [&] { net.Advance(kLength); });
  {
    std::unique_lock lock(m);
    // The drop must not begin until the handler is inside, otherwise there would be nothing for it
    // to wait for.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
  }
  std::atomic<bool> dropStarted{false};
  auto dropping = std::async(std::launch::async, [&] {
    dropStarted = true;
    ad.reset();
    // Read right after the reset on the same thread: true means the reset waited for the handler
    // to finish.
    return handlerDone.load();
  });
  while (!dropStarted) std::this_thread::yield();
  // dropStarted is set just before the reset, so it does not prove that the reset has begun.
  // Without the pause the handler could be released first and the test would pass without any
  // waiting having taken place.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the drop reach its wait
  {
    // Changing release under the lock keeps the change from falling between the handler's check of
    // the predicate and its sleep, where the notification would be lost.
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(dropping.get()) << "the drop returned while its handler was still running";
  advancing.get();
}

TEST_F(HouseAdsTest, AdObjectsMayOutliveTheNetwork) {
  auto net2 = std::make_unique<HouseAds>();
  auto banner = net2->CreateBannerView(ads::kHouseBannerUnitId, ads::kStandardBanner, ads::AdPosition::Top);
  auto video = net2->CreateRewardedAd(ads::kHouseRewardedUnitId);
  video->AddClosedHandler([] {});
  video->LoadAd(ads::AdRequest::Default());
  // From here on the ad objects have no network behind them: loading and showing do nothing,
  // IsLoaded is false, and the banner still knows its own size.
  net2.reset();
  video->LoadAd(ads::AdRequest::Default());
  video->Show();
  banner->Show();
  EXPECT_FALSE(video->IsLoaded());
  EXPECT_EQ(banner->size(), ads::kStandardBanner);
  video.reset();
  banner.reset();
}

// Showing uses up a full-screen ad, while a refused Show does not. The second Show of the
// interstitial is reported as not loaded, the video's as blocked by the ad on screen, and the
// video can therefore still be shown at the end.
TEST_F(HouseAdsTest, AFullScreenAdIsShownOnceAndOneAtATime) {
  auto inter = net.CreateInterstitialAd(ads::kHouseInterstitialUnitId);
  auto video = net.CreateRewardedAd(ads::kHouseRewardedUnitId);
  inter->LoadAd(ads::AdRequest::Default());
  video->LoadAd(ads::AdRequest::Default());
  net.Advance(kDelay);

  inter->Show();
  inter->Show();
  video->Show();  // refused while the interstitial is up
  HouseAds::Overlay o = net.Snapshot().overlay;
  EXPECT_TRUE(o.showing);
  EXPECT_EQ(o.format, Format::Interstitial);
  EXPECT_EQ(o.id, inter->id());
  // An interstitial has no length, so its elapsed time is not capped as a video's is: after 2 s it
  // reads 2.
  EXPECT_EQ(o.length, 0);
  EXPECT_EQ(StateOf(*inter).shows, 1);
  EXPECT_EQ(StateOf(*inter).status, Status::Shown);
  EXPECT_TRUE(video->IsLoaded());
  EXPECT_EQ(log.Count("HouseAds: interstitial house-interstitial nao esta carregado; nada exibido"), 1);
  EXPECT_EQ(log.Count("HouseAds: ja ha um anuncio na tela; rewarded house-rewarded nao exibido"), 1);

  net.Advance(2);
  EXPECT_EQ(net.Snapshot().overlay.elapsed, 2);
  EXPECT_TRUE(net.CloseOverlay());
  inter->Show();
  EXPECT_FALSE(net.Snapshot().overlay.showing) << "an interstitial is used up once shown";
  video->Show();
  EXPECT_EQ(net.Snapshot().overlay.format, Format::Rewarded);
}

// Visibility and filling are independent. Show takes effect at once, while creative stays at -1
// until the load completes.
TEST_F(HouseAdsTest, TheBannerIsVisibleFromShowAndDrawsOnceFilled) {
  auto banner = net.CreateBannerView(ads::kHouseBannerUnitId, ads::kStandardBanner, ads::AdPosition::Top);
  banner->LoadAd(ads::AdRequest::Default());
  banner->Show();
  HouseAds::AdState s = StateOf(*banner);
  EXPECT_TRUE(s.visible);
  EXPECT_EQ(s.creative, -1);
  EXPECT_EQ(s.size, (ads::AdSize{320, 50}));
  EXPECT_EQ(s.position, ads::AdPosition::Top);
  EXPECT_EQ(s.unitId, "house-banner");
  net.Advance(kDelay);
  EXPECT_GE(StateOf(*banner).creative, 0);
  EXPECT_FALSE(net.Snapshot().overlay.showing) << "a banner is not a full-screen ad";
}

TEST_F(HouseAdsTest, TheInventoryIsRealArtWithTextsAndIsServedInTurn) {
  const auto& inventory = net.Inventory();
  ASSERT_GE(inventory.size(), 3u);
  std::set<std::string> keys;
  // Whole pixel buffers are kept, so two identical images collapse into one entry. The final size
  // check thus demands that every banner and every full-screen picture be different.
  std::set<std::vector<std::uint8_t>> images;
  for (const HouseCreative& c : inventory) {
    SCOPED_TRACE(c.key);
    keys.insert(c.key);
    EXPECT_FALSE(c.title.empty());
    EXPECT_FALSE(c.text.empty());
    for (const RgbaImage* img : {&c.banner, &c.fullscreen}) {
      // Four bytes per pixel, so a 320 by 50 banner needs 64000. ASSERT matters because the loop
      // below reads up to pixels[i + 3].
      ASSERT_EQ(img->pixels.size(), static_cast<size_t>(img->width) * img->height * 4);
      std::set<std::uint32_t> colours;
      bool opaque = true;
      for (size_t i = 0; i < img->pixels.size(); i += 4) {
        // Packs red, green and blue into one number and leaves alpha out: 255, 128, 0 becomes
        // 0xFF8000.
        colours.insert(static_cast<std::uint32_t>(img->pixels[i]) << 16 | img->pixels[i + 1] << 8 | img->pixels[i + 2]);
        opaque = opaque && img->pixels[i + 3] == 255;
      }
      EXPECT_TRUE(opaque);
      EXPECT_GE(colours.size(), 4u) << "a drawing, not a flat fill";
      images.insert(img->pixels);
    }
    EXPECT_EQ(c.banner.width, 320);
    EXPECT_EQ(c.banner.height, 50);
    EXPECT_EQ(c.fullscreen.width, HouseAds::kFullscreenWidth);
    EXPECT_EQ(c.fullscreen.height, HouseAds::kFullscreenHeight);
  }
  EXPECT_EQ(keys.size(), inventory.size());
  EXPECT_EQ(images.size(), 2 * inventory.size());

  // Successive fills of one format go through the inventory in turn.
  std::vector<int> served;
  // One round more than there are creatives, to see the turn wrap: with three the indices are 0,
  // 1, 2, 0. Each round uses a new ad, so the network keeps the position, not the ad.
  for (size_t i = 0; i < inventory.size() + 1; ++i) {
    auto ad = net.CreateInterstitialAd(ads::kHouseInterstitialUnitId);
    ad->LoadAd(ads::AdRequest::Default());
    net.Advance(kDelay);
    served.push_back(StateOf(*ad).creative);
  }
  for (size_t i = 0; i < inventory.size(); ++i) EXPECT_EQ(served[i], static_cast<int>(i));
  EXPECT_EQ(served.back(), 0);
}

TEST_F(HouseAdsTest, TheClockRefusesToRunBackwards) {
  net.Advance(2);
  net.Advance(-1);
  // NaN compares false with everything, so a plain test for negative values would let it through
  // and spoil the clock. The log count below matches only the message for -1.
  net.Advance(std::nan(""));
  EXPECT_EQ(net.Snapshot().time, 2);
  EXPECT_EQ(log.Count("HouseAds: Advance recusado: -1 nao e um intervalo valido"), 1);
}

// The same session, played in frames of 1/60 s on two networks, ends in the same state with the
// same events at the same frames.
TEST(HouseAdsDeterminism, TheSameSessionGivesTheSameResult) {
  auto play = [] {
    // Each run builds its own network and events, so nothing carries over. The banner and the
    // video are declared later and are therefore destroyed before both.
    HouseAds net{HouseAdsConfig{kDelay, kLength, true}};
    Events events;
    std::vector<std::pair<int, std::string>> timeline;
    std::shared_ptr<ads::RewardedAd> video;
    auto request = [&] {
      video = net.CreateRewardedAd(ads::kHouseRewardedUnitId);
      video->AddEarnedRewardHandler([&events](const ads::Reward&) { events.Add("earned"); });
      video->LoadAd(ads::AdRequest::Default());
    };
    auto banner = net.CreateBannerView(ads::kHouseBannerUnitId, ads::kStandardBanner, ads::AdPosition::Top);
    banner->LoadAd(ads::AdRequest::Default());
    request();
    size_t seen = 0;
    // 2700 frames make 45 s. The first video shows at about 1.5 s and ends near 16.5, before the
    // close at 20 s. The second is requested there, shows at about 25 s and ends near 40.
    for (int frame = 0; frame < 60 * 45; ++frame) {
      net.Advance(1.0 / 60);
      if (frame == 90 && video->IsLoaded()) video->Show();
      if (frame == 60 * 20) {
        net.CloseOverlay();
        request();
      }
      if (frame == 60 * 25 && video->IsLoaded()) video->Show();
      // seen counts the events already noted, so each new one is stamped with the frame in which
      // it first appeared.
      auto now = events.Seen();
      for (; seen < now.size(); ++seen) timeline.emplace_back(frame, now[seen]);
    }
    HouseAds::State s = net.Snapshot();
    // The times are compared exactly, which works because both runs add the same steps in the same
    // order.
    return std::tuple(timeline, s.time, s.overlay.showing, s.overlay.creative, s.overlay.elapsed, s.ads.size());
  };
  auto a = play();
  auto b = play();
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::get<0>(a).size(), 2u) << "both videos played to their end";
}

}  // namespace
}  // namespace pg
