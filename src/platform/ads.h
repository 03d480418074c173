#pragma once
// The ads SDK: what the game's ad controller asks of an advertising network.
//
// Formats: a banner view, an interstitial and a rewarded video. The game creates each ad object
// through `AdsSdk`, loads it with a request, asks whether it is loaded and shows it; a rewarded
// video raises two events, earned-reward (the player watched it to its end) and closed (the player
// closed it, earned or not). Every format raises load-failed when a load ends without an ad.
//
// Threading. Like the mobile SDKs it stands for, an SDK raises its events and the initialisation
// callback on a thread of its own, never on the caller's. A handler must therefore touch no game
// state: it sets an atomic flag (or hands work to the game loop) and returns. Every operation
// below may be called from the game loop and from inside a handler (a closed handler typically
// creates and loads the next video at once); none of them blocks on a handler, except dropping an
// ad object (below).
//
// Ownership. The caller owns its ad objects through `std::shared_ptr`; the SDK keeps no strong
// reference to them, so replacing a field with a new ad really drops the old one, also while it
// is still loading or on screen. Dropping the last reference detaches the object from the SDK:
//  - from then on no handler of that object runs, and its pending work (a load) is discarded;
//  - if one of its handlers is running on the SDK thread at that moment, the drop waits for that
//    handler to return, so a behaviour that drops its ads in its destructor is never called back
//    after it is gone. Dropping an ad from inside its own handler does not wait (and is safe).
//    Do not drop an ad while holding a lock that its handlers take.
// A full-screen ad that is on screen when it is dropped stays on screen until the player closes
// it; its events then go nowhere.
//
// The initialisation callback is not tied to an ad object: it runs once, on the SDK thread, and
// may run after its caller is gone, so it must own (capture by value) whatever it uses.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pg::ads {

// The four configuration values of the ad controller, as our own house-ads network knows them.
// They are defaults: the game's settings may name the units of another network instead.
inline constexpr std::string_view kHouseAppId = "house-app";
inline constexpr std::string_view kHouseBannerUnitId = "house-banner";
inline constexpr std::string_view kHouseInterstitialUnitId = "house-interstitial";
inline constexpr std::string_view kHouseRewardedUnitId = "house-rewarded";

// What the SDK hands to the initialisation callback.
struct InitializationStatus {
  bool ready = false;       // the SDK can serve ads
  std::string description;  // free text from the network, for the log
};

// A banner's size in the SDK's density-independent units.
struct AdSize {
  int width = 0;
  int height = 0;
  bool operator==(const AdSize&) const = default;
};

// The standard banner: 320 wide, 50 high.
inline constexpr AdSize kStandardBanner{320, 50};

// Where a banner sits on the screen.
enum class AdPosition { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Center };

// A load request. The game always loads with `AdRequest::Default()`: nothing set on it.
struct AdRequest {
  std::vector<std::string> keywords;  // targeting hints; empty in a default request

  static AdRequest Default() { return {}; }
  bool operator==(const AdRequest&) const = default;
};

// What a rewarded video pays out when watched to its end.
struct Reward {
  std::string type;
  double amount = 0;
};

// Identifies one ad object for the lifetime of its SDK (first is 1; never reused).
using AdId = std::uint64_t;

// What every format offers.
class Ad {
 public:
  using LoadFailedHandler = std::function<void()>;

  virtual ~Ad() = default;

  virtual AdId id() const = 0;
  virtual const std::string& unitId() const = 0;

  // Starts loading; completes later, on the SDK's own time. Loading again while a load is pending
  // replaces it: only the latest load completes.
  virtual void LoadAd(const AdRequest& request) = 0;
  // True once a load has filled, until a full-screen ad is shown (each is shown once) or a new
  // load starts. A failed load (no fill, no network) leaves it false.
  virtual bool IsLoaded() const = 0;
  // Banner: becomes visible (and draws once loaded). Full-screen formats: goes on screen if
  // loaded and nothing else is on screen; otherwise nothing happens (the SDK logs why).
  virtual void Show() = 0;
  // The load-failed event: a load ended without an ad (no fill, no network). The subscription
  // lasts as long as the object; the handler runs on the SDK thread.
  virtual void AddLoadFailedHandler(LoadFailedHandler handler) = 0;
};

class BannerView : public Ad {
 public:
  virtual AdSize size() const = 0;
  virtual AdPosition position() const = 0;
};

class InterstitialAd : public Ad {};

class RewardedAd : public Ad {
 public:
  using EarnedRewardHandler = std::function<void(const Reward&)>;
  using ClosedHandler = std::function<void()>;

  // Subscriptions last as long as the object; handlers run on the SDK thread, in the order they
  // were added. Earned-reward comes when the video has played to its end, before closed; a video
  // closed early raises closed only.
  virtual void AddEarnedRewardHandler(EarnedRewardHandler handler) = 0;
  virtual void AddClosedHandler(ClosedHandler handler) = 0;
};

class AdsSdk {
 public:
  virtual ~AdsSdk() = default;

  // iOS only: whether the app's loop pauses while a full-screen ad is on screen. Stored; no effect
  // on other platforms.
  virtual void SetiOSAppPauseOnBackground(bool pause) = 0;
  // Starts the SDK; `onComplete` runs once on the SDK thread when it is ready. Ads may be created
  // and loaded before that: they do not wait for it.
  virtual void Initialize(std::function<void(const InitializationStatus&)> onComplete) = 0;

  virtual std::shared_ptr<BannerView> CreateBannerView(std::string_view unitId, AdSize size,
                                                       AdPosition position) = 0;
  virtual std::shared_ptr<InterstitialAd> CreateInterstitialAd(std::string_view unitId) = 0;
  virtual std::shared_ptr<RewardedAd> CreateRewardedAd(std::string_view unitId) = 0;
};

}  // namespace pg::ads
