#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/scenario.h"
#include "backends/house_ads.h"
#include "platform/runtime.h"

namespace pg {

namespace {
HouseAds& Ads(AppServices s) {
  if (!s.houseAds) throw ScenarioError("this run has no ads network");
  return *s.houseAds;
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
                      while (!overlay.rewardEarned) {
                        s.runtime->Advance(1.0 / 60);
                        overlay = ads.Snapshot().overlay;
                        if (!overlay.showing) break;
                      }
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
}

}  // namespace pg
