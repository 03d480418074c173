#pragma once
// HouseAds: our own ad network. It never leaves the machine: every ad comes from a small
// inventory made by code (art drawn into RGBA images, titles and texts about the game).
//
// Time. The network runs on its own clock, which the app moves with `Advance(seconds)` from the
// game loop (in step with game time, so a headless run that plays a minute in a millisecond sees
// the same ads as a player). Work falls due on that clock: a load fills (or gets no fill)
// `loadDelay` seconds after it was asked for; a rewarded video earns its reward `rewardedLength`
// seconds after it went on screen.
//
// Threads. Like a real SDK, the network raises its events (initialisation done, earned-reward,
// closed, load-failed) on its own thread. `Advance` and `CloseOverlay` hand the work that is due to that thread
// and wait until it has been delivered, so when they return every event up to the new time has
// run: runs are deterministic although the events come from another thread. With nothing due,
// `Advance` only moves the clock (no hand-over). `Advance` is for the game loop only; called from
// inside a handler it does nothing.
//
// The front end reads `Snapshot()` to draw the banner and the full-screen overlay, and
// calls `CloseOverlay()` when the player closes it; closing is allowed at any time, and a rewarded
// video closed before its end earns nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ads.h"

namespace pg {

// An image made by code: width × height pixels of 4 bytes (R, G, B, A), rows from the top.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// One ad of our own: text-free art and a title and text in Brazilian Portuguese.
struct HouseCreative {
  std::string key;       // short name, for the log and the dump ("garagem", "rodas", ...)
  std::string title;
  std::string text;
  RgbaImage banner;      // kBannerWidth × kBannerHeight, for the banner view
  RgbaImage fullscreen;  // kFullscreenWidth × kFullscreenHeight, for interstitials and videos
};

struct HouseAdsConfig {
  double loadDelay = 1.0;        // seconds from LoadAd to fill or no fill
  double rewardedLength = 15.0;  // seconds a rewarded video plays before it earns its reward
  bool fill = true;              // whether loads fill; the app's setting/flag can switch it off
};

namespace house_ads_detail {
struct Core;
}

class HouseAds final : public ads::AdsSdk {
 public:
  static constexpr int kBannerWidth = 320;
  static constexpr int kBannerHeight = 50;
  static constexpr int kFullscreenWidth = 640;
  static constexpr int kFullscreenHeight = 360;

  enum class Format { Banner, Interstitial, Rewarded };
  // Idle: never loaded. Loading: a load is pending. Loaded: filled, ready to show. NoFill: the
  // last load failed. Shown: a full-screen ad that went on screen (each is shown once).
  enum class Status { Idle, Loading, Loaded, NoFill, Shown };

  // One live ad object (dropped objects are not listed).
  struct AdState {
    ads::AdId id = 0;
    Format format = Format::Banner;
    std::string unitId;
    ads::AdSize size;                               // banners only
    ads::AdPosition position = ads::AdPosition::Top;  // banners only
    Status status = Status::Idle;
    bool visible = false;  // banners: Show was called
    int creative = -1;     // index into Inventory(); -1 when nothing filled
    int loads = 0;         // LoadAd calls
    int shows = 0;         // times it went on screen (banners: Show calls)
  };

  // The full-screen ad on screen, if any.
  struct Overlay {
    bool showing = false;
    Format format = Format::Interstitial;
    ads::AdId id = 0;  // the ad object it came from (which may have been dropped since)
    std::string unitId;
    int creative = -1;
    double elapsed = 0;  // seconds on screen; a rewarded video stops counting at its end
    double length = 0;   // rewarded video: its fixed length; interstitial: 0 (a still image)
    bool rewardEarned = false;  // rewarded video: played to its end
  };

  struct State {
    double time = 0;  // the network's clock, seconds
    bool initialized = false;
    bool fill = true;
    bool pauseOnBackground = false;
    std::vector<AdState> ads;  // in creation order
    Overlay overlay;
  };

  explicit HouseAds(HouseAdsConfig config = {});
  ~HouseAds() override;
  HouseAds(const HouseAds&) = delete;
  HouseAds& operator=(const HouseAds&) = delete;

  // ads::AdsSdk
  void SetiOSAppPauseOnBackground(bool pause) override;
  void Initialize(std::function<void(const ads::InitializationStatus&)> onComplete) override;
  std::shared_ptr<ads::BannerView> CreateBannerView(std::string_view unitId, ads::AdSize size,
                                                    ads::AdPosition position) override;
  std::shared_ptr<ads::InterstitialAd> CreateInterstitialAd(std::string_view unitId) override;
  std::shared_ptr<ads::RewardedAd> CreateRewardedAd(std::string_view unitId) override;

  // Moves the network's clock by `seconds` (>= 0) and delivers every event due up to then.
  void Advance(double seconds);
  // Whether loads that complete from now on fill. A load pending when filling is switched off
  // gets no fill.
  void SetFill(bool fill);
  // The player closes the full-screen ad on screen; returns false when there is none. A rewarded
  // video raises closed (after its earned-reward, if it played to its end) before this returns.
  bool CloseOverlay();

  State Snapshot() const;
  // Fixed at construction; safe to read from any thread.
  const std::vector<HouseCreative>& Inventory() const;
  // The thread that raises the events.
  std::thread::id EventThread() const { return thread_.get_id(); }

 private:
  std::shared_ptr<house_ads_detail::Core> core_;
  std::thread thread_;
};

// The inventory every HouseAds serves from, in a fixed order.
std::vector<HouseCreative> MakeHouseInventory();

}  // namespace pg
