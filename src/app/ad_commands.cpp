/*
 * Lets a scenario script act on the house ads and read their state. The commands work on the
 * network's overlay, the one full-screen ad on screen, and report misuse by throwing
 * ScenarioError. The dump section joins two views: the ad controller says which ad objects are
 * current, and a snapshot of the network says what state each is in. Watching a video moves game
 * time forward, because the ads' clock is driven by the game's frames.
 */
#include <nlohmann/json.hpp>

#include <algorithm>

#include "ads/ads_controller.h"
#include "app/commands.h"
#include "app/dump.h"
#include "app/scenario.h"
#include "backends/house_ads.h"
#include "platform/runtime.h"

namespace pg {

namespace {
// Checked when a command runs, not when it is installed, so a run without ads still knows the
// commands and answers them with this error.
HouseAds& Ads(AppServices s) {
  if (!s.houseAds) throw ScenarioError("this run has no ads network");
  return *s.houseAds;
}

using json = nlohmann::ordered_json;

const char* StatusName(HouseAds::Status s) {
  switch (s) {
    case HouseAds::Status::Idle: return "idle";
    case HouseAds::Status::Loading: return "loading";
    case HouseAds::Status::Loaded: return "loaded";
    case HouseAds::Status::NoFill: return "nofill";
    case HouseAds::Status::Shown: return "shown";
  }
  return "?";
}

const char* PositionName(ads::AdPosition p) {
  switch (p) {
    case ads::AdPosition::Top: return "top";
    case ads::AdPosition::Bottom: return "bottom";
    case ads::AdPosition::TopLeft: return "top-left";
    case ads::AdPosition::TopRight: return "top-right";
    case ads::AdPosition::BottomLeft: return "bottom-left";
    case ads::AdPosition::BottomRight: return "bottom-right";
    case ads::AdPosition::Center: return "center";
  }
  return "?";
}

// The ad controller's current object of one format as the network sees it; null when there is none.
const HouseAds::AdState* Current(const HouseAds::State& state, const ads::Ad* ad) {
  if (!ad) return nullptr;
  // Matched by id, because the snapshot holds the network's own records and not the controller's
  // objects. An ad missing from the snapshot also gives null.
  for (const HouseAds::AdState& a : state.ads)
    if (a.id == ad->id()) return &a;
  return nullptr;
}

// What a headless run sees of the ads: the controller's banner, interstitial and rewarded video,
// the full-screen ad on screen with the seconds left before its reward, and the reward that was
// earned and not yet handed out.
json AdsJson(HouseAds& houseAds) {
  // One snapshot serves the whole report, so its parts agree with each other. The AdState pointers
  // below point into it and are valid only while it lives.
  const HouseAds::State state = houseAds.Snapshot();
  const ADSController* ctl = ADSController::Instance;
  const HouseAds::Overlay& overlay = state.overlay;
  auto common = [](const HouseAds::AdState* a) {
    json j;
    j["id"] = a ? json(a->id) : json(nullptr);
    j["status"] = a ? StatusName(a->status) : "none";
    // True only in the Loaded state: an ad that is on screen has status "shown" and reports false
    // here.
    j["loaded"] = a && a->status == HouseAds::Status::Loaded;
    j["loads"] = a ? a->loads : 0;
    return j;
  };
  const HouseAds::AdState* banner = Current(state, ctl ? ctl->mBannerAd.get() : nullptr);
  json b = common(banner);
  b["shown"] = banner && banner->visible;
  b["position"] = banner ? json(PositionName(banner->position)) : json(nullptr);
  b["size"] = banner ? json::array({banner->size.width, banner->size.height}) : json(nullptr);

  auto fullscreen = [&](const HouseAds::AdState* a, HouseAds::Format format) {
    json j = common(a);
    // Taken from the overlay, not from the ad's status. There is one overlay with one format, so
    // the interstitial and the rewarded video cannot both report showing.
    j["showing"] = overlay.showing && overlay.format == format;
    j["shows"] = a ? a->shows : 0;
    return j;
  };
  json i = fullscreen(Current(state, ctl ? ctl->mInterestitialAd.get() : nullptr), HouseAds::Format::Interstitial);
  json r = fullscreen(Current(state, ctl ? ctl->mRewardedAd.get() : nullptr), HouseAds::Format::Rewarded);
  const bool video = overlay.showing && overlay.format == HouseAds::Format::Rewarded;
  // With a length of 30 and 12.5 elapsed this gives 17.5. It stays at 0 once elapsed passes the
  // length, and is null when no rewarded video is on screen.
  r["rewardIn"] = video ? FloatJson(static_cast<float>(std::max(0.0, overlay.length - overlay.elapsed))) : json(nullptr);
  r["rewardEarned"] = video && overlay.rewardEarned;

  json out;
  out["initialized"] = state.initialized;
  out["fill"] = state.fill;
  out["banner"] = b;
  out["interstitial"] = i;
  out["rewarded"] = r;
  out["pendingReward"] = ctl && ctl->ADSOK.load();
  return out;
}
}  // namespace

void InstallAdCommands(ScenarioRunner& runner, AppServices s) {
  runner.AddCommand("ad-watch", "ad-watch",
                    "watch the rewarded video on screen to its end (game time runs meanwhile), then close it",
                    [s](const std::vector<Token>& a) {
                      if (!a.empty()) throw ScenarioError("expected: ad-watch");
                      HouseAds& ads = Ads(s);
                      auto overlay = ads.Snapshot().overlay;
                      if (!overlay.showing || overlay.format != HouseAds::Format::Rewarded)
                        throw ScenarioError("no rewarded video is on screen");
                      // Each step is a sixtieth of a second of game time. The overlay is a copy,
                      // so it must be fetched again after each step for the loop to see the
                      // reward.
                      while (!overlay.rewardEarned) {
                        s.runtime->Advance(1.0 / 60);
                        overlay = ads.Snapshot().overlay;
                        // An overlay that has gone can no longer earn the reward, so waiting on
                        // would never end.
                        if (!overlay.showing) break;
                      }
                      // The result is ignored because the overlay may already have gone during the
                      // loop; ad-close treats the same false as an error.
                      ads.CloseOverlay();
                    });
  runner.AddCommand("ad-close", "ad-close", "close the ad on screen now (a video closed early earns nothing)",
                    [s](const std::vector<Token>& a) {
                      if (!a.empty()) throw ScenarioError("expected: ad-close");
                      if (!Ads(s).CloseOverlay()) throw ScenarioError("no ad is on screen");
                    });
  runner.AddCommand("ad-fill", "ad-fill on|off", "whether the ads network fills the loads that complete from now on",
                    [s](const std::vector<Token>& a) {
                      if (a.size() != 1 || (a[0].text != "on" && a[0].text != "off"))
                        throw ScenarioError("expected: ad-fill on|off");
                      Ads(s).SetFill(a[0].text == "on");
                    });
  // The section captures the bare pointer, so the network must outlive the runner's dumps.
  if (s.houseAds) runner.AddDumpSection("ads", [house = s.houseAds] { return AdsJson(*house); });
}

}  // namespace pg
