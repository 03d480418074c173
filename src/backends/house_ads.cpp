// HouseAds: our own ad network.
//
// Sections:
//   1. The inventory: art drawn by code, titles and texts.
//   2. The core: clock, due-work queue, ad records and the overlay, shared by the facade, the ad
//      objects and the event thread (all of its fields are guarded by its one mutex).
//   3. The ad objects handed to the game.
//   4. The facade.
#include "backends/house_ads.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "platform/log.h"

namespace pg {

// ---------------------------------------------------------------------------------------------
// 1. The inventory
// ---------------------------------------------------------------------------------------------
namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) {
  auto m = [t](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(std::lround(x + (y - x) * std::clamp(t, 0.0, 1.0)));
  };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Draws in pixels; every shape is clipped to the image. Lengths in the art below are in "units"
// of 1/100 of the image height, so one drawing serves the wide banner and the full screen.
class Canvas {
 public:
  Canvas(int width, int height) {
    img_.width = width;
    img_.height = height;
    img_.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 255);
  }

  int w() const { return img_.width; }
  int h() const { return img_.height; }
  double u() const { return img_.height / 100.0; }
  RgbaImage Take() { return std::move(img_); }

  void Set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= img_.width || y >= img_.height) return;
    size_t i = (static_cast<size_t>(y) * static_cast<size_t>(img_.width) + static_cast<size_t>(x)) * 4;
    img_.pixels[i] = c.r;
    img_.pixels[i + 1] = c.g;
    img_.pixels[i + 2] = c.b;
    img_.pixels[i + 3] = 255;
  }

  void VerticalGradient(Rgb top, Rgb bottom) {
    for (int y = 0; y < h(); ++y) {
      Rgb c = Mix(top, bottom, h() > 1 ? static_cast<double>(y) / (h() - 1) : 0.0);
      for (int x = 0; x < w(); ++x) Set(x, y, c);
    }
  }

  void Rect(double x0, double y0, double x1, double y1, Rgb c) {
    for (int y = static_cast<int>(std::floor(y0)); y < static_cast<int>(std::ceil(y1)); ++y)
      for (int x = static_cast<int>(std::floor(x0)); x < static_cast<int>(std::ceil(x1)); ++x) Set(x, y, c);
  }

  // Ring between radius r0 and r1 (a disc when r0 is 0).
  void Ring(double cx, double cy, double r0, double r1, Rgb c) {
    for (int y = static_cast<int>(cy - r1); y <= static_cast<int>(cy + r1) + 1; ++y)
      for (int x = static_cast<int>(cx - r1); x <= static_cast<int>(cx + r1) + 1; ++x) {
        double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        if (d >= r0 && d <= r1) Set(x, y, c);
      }
  }
  void Disc(double cx, double cy, double r, Rgb c) { Ring(cx, cy, 0, r, c); }

  // Diagonal bands of `width` pixels, cycling through `colours`.
  void DiagonalStripes(double width, const std::vector<Rgb>& colours) {
    for (int y = 0; y < h(); ++y)
      for (int x = 0; x < w(); ++x) {
        auto band = static_cast<long>(std::floor((x + y) / width));
        Set(x, y, colours[static_cast<size_t>(band % static_cast<long>(colours.size()))]);
      }
  }

 private:
  RgbaImage img_;
};

// A pickup seen from the side, standing on y = ground, centred on cx, facing right.
void TruckSilhouette(Canvas& c, double cx, double ground, Rgb body, Rgb glass) {
  double u = c.u();
  c.Rect(cx - 45 * u, ground - 30 * u, cx + 45 * u, ground - 10 * u, body);   // bed and body
  c.Rect(cx - 2 * u, ground - 50 * u, cx + 28 * u, ground - 29 * u, body);    // cab
  c.Rect(cx + 3 * u, ground - 46 * u, cx + 24 * u, ground - 32 * u, glass);   // side window
  c.Rect(cx + 38 * u, ground - 26 * u, cx + 45 * u, ground - 20 * u, glass);  // headlight
  for (double wx : {cx - 27 * u, cx + 27 * u}) {
    c.Disc(wx, ground - 10 * u, 11 * u, Rgb{20, 20, 20});
    c.Disc(wx, ground - 10 * u, 5 * u, Rgb{170, 170, 170});
  }
}

void ArtGarage(Canvas& c) {
  c.VerticalGradient({255, 140, 40}, {120, 30, 90});  // sunset
  c.Rect(0, c.h() * 0.82, c.w(), c.h(), {40, 25, 30});
  TruckSilhouette(c, c.w() * 0.5, c.h() * 0.82, {25, 20, 25}, {255, 200, 120});
}

void ArtWheels(Canvas& c) {
  c.VerticalGradient({30, 30, 40}, {70, 70, 90});
  const double pi = std::acos(-1.0);
  // A row of wheels across the image (one on the full screen, several on the banner).
  double r = 42 * c.u();
  int count = std::max(1, static_cast<int>(c.w() / (2.6 * r)));
  for (int i = 0; i < count; ++i) {
    double cx = c.w() * (i + 0.5) / count, cy = c.h() * 0.5;
    c.Ring(cx, cy, r * 0.72, r, {15, 15, 15});       // tyre
    c.Disc(cx, cy, r * 0.72, {200, 200, 210});       // rim
    for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy + r); ++y)  // five spokes
      for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r); ++x) {
        double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = std::hypot(dx, dy);
        if (d < r * 0.2 || d > r * 0.68) continue;
        double a = std::fmod(std::atan2(dy, dx) + 2 * pi, 2 * pi / 5);
        if (a > 2 * pi / 5 * 0.25) c.Set(x, y, {90, 90, 100});
      }
    c.Disc(cx, cy, r * 0.18, {60, 60, 70});  // hub
  }
}

void ArtPaint(Canvas& c) {
  c.DiagonalStripes(14 * c.u(), {{0, 150, 60}, {250, 210, 0}, {20, 60, 170}, {240, 240, 240}});
  TruckSilhouette(c, c.w() * 0.5, c.h() * 0.85, {250, 250, 250}, {30, 30, 30});
}

void ArtSound(Canvas& c) {
  c.VerticalGradient({60, 10, 90}, {10, 0, 30});
  // Equaliser bars with a fixed pattern of heights.
  int bars = std::max(8, c.w() / static_cast<int>(std::max(1.0, 8 * c.u())));
  double bw = static_cast<double>(c.w()) / bars;
  for (int i = 0; i < bars; ++i) {
    double level = 0.25 + 0.6 * std::fabs(std::sin(i * 0.9) * std::cos(i * 0.35));
    c.Rect(i * bw + bw * 0.15, c.h() * (1 - level), (i + 1) * bw - bw * 0.15, c.h(),
           Mix({0, 220, 200}, {255, 60, 200}, level));
  }
  // A speaker cone in the middle.
  double cx = c.w() * 0.5, cy = c.h() * 0.5, r = 38 * c.u();
  c.Disc(cx, cy, r, {20, 20, 20});
  c.Ring(cx, cy, r * 0.55, r * 0.7, {90, 90, 90});
  c.Disc(cx, cy, r * 0.25, {150, 150, 150});
}

void ArtEngine(Canvas& c) {
  c.VerticalGradient({10, 10, 20}, {40, 40, 60});
  // Speed streaks behind the truck, and the nitro flame at its tail.
  for (int i = 0; i < 9; ++i) {
    double y = c.h() * (0.1 + 0.08 * i);
    double len = c.w() * (0.25 + 0.05 * ((i * 7) % 5));
    c.Rect(0, y, len, y + 2 * c.u(), Mix({80, 160, 255}, {255, 255, 255}, i / 8.0));
  }
  double cx = c.w() * 0.6, ground = c.h() * 0.85;
  c.Ring(cx - 52 * c.u(), ground - 16 * c.u(), 0, 9 * c.u(), {255, 120, 0});
  c.Ring(cx - 50 * c.u(), ground - 16 * c.u(), 0, 5 * c.u(), {255, 230, 90});
  TruckSilhouette(c, cx, ground, {200, 20, 20}, {30, 30, 40});
}

HouseCreative MakeCreative(std::string key, std::string title, std::string text, void (*art)(Canvas&)) {
  Canvas banner(HouseAds::kBannerWidth, HouseAds::kBannerHeight);
  art(banner);
  Canvas full(HouseAds::kFullscreenWidth, HouseAds::kFullscreenHeight);
  art(full);
  return {std::move(key), std::move(title), std::move(text), banner.Take(), full.Take()};
}

}  // namespace

std::vector<HouseCreative> MakeHouseInventory() {
  std::vector<HouseCreative> out;
  out.push_back(MakeCreative("garagem", "Pickup Garage",
                             "Monte a picape dos seus sonhos: pintura, rodas, suspensão e som do seu jeito.",
                             ArtGarage));
  out.push_back(MakeCreative("rodas", "Rodas novas",
                             "Troque o modelo e o aro das rodas e veja o resultado na hora.", ArtWheels));
  out.push_back(MakeCreative("pintura", "Pintura do seu jeito",
                             "Escolha a cor da lataria, das rodas e dos vidros da sua picape.", ArtPaint));
  out.push_back(MakeCreative("som", "Som na caçamba",
                             "Caixas de som na caçamba e música alta para a galera dançar.", ArtSound));
  out.push_back(MakeCreative("motor", "Motor, turbo e nitro",
                             "Deixe a picape mais forte e acelere na estrada com turbo e nitro.", ArtEngine));
  return out;
}

// ---------------------------------------------------------------------------------------------
// 2. The core
// ---------------------------------------------------------------------------------------------
namespace house_ads_detail {

using Format = HouseAds::Format;
using Status = HouseAds::Status;

const char* FormatName(Format f) {
  switch (f) {
    case Format::Banner: return "banner";
    case Format::Interstitial: return "interstitial";
    case Format::Rewarded: return "rewarded";
  }
  return "?";
}

// What the network knows of one ad object. `id`, `format`, `unitId`, `size` and `position` are
// fixed at creation; the rest is guarded by Core::m.
struct AdRecord {
  ads::AdId id = 0;
  Format format = Format::Banner;
  std::string unitId;
  ads::AdSize size;
  ads::AdPosition position = ads::AdPosition::Top;

  Status status = Status::Idle;
  std::uint64_t loadGeneration = 0;  // a completion for an older load is stale
  int creative = -1;
  bool visible = false;
  int loads = 0;
  int shows = 0;
  bool attached = true;  // false once the game dropped the object: no more events
  int dispatching = 0;   // handlers of this ad running on the event thread now
  std::vector<ads::RewardedAd::EarnedRewardHandler> earned;
  std::vector<ads::RewardedAd::ClosedHandler> closed;
  std::vector<ads::Ad::LoadFailedHandler> loadFailed;
};

struct Core {
  explicit Core(HouseAdsConfig c) : config(c), inventory(MakeHouseInventory()), fill(c.fill) {}

  const HouseAdsConfig config;
  const std::vector<HouseCreative> inventory;

  mutable std::mutex m;
  std::condition_variable wake;  // the event thread waits here for a hand-over or for stop
  std::condition_variable done;  // hand-overs finished, dispatches finished

  // Due work, in due order; ties in the order it was scheduled. A job runs on the event thread
  // with the lock held and may release it around handlers (Dispatch).
  using Job = std::function<void(std::unique_lock<std::mutex>&)>;
  std::map<std::pair<double, std::uint64_t>, Job> queue;
  std::uint64_t nextSeq = 0;

  double now = 0;
  double target = 0;              // the event thread runs the due work up to here
  std::uint64_t requested = 0;    // hand-overs asked for ...
  std::uint64_t finished = 0;     // ... and done
  bool stop = false;
  std::thread::id eventThread;

  bool initialized = false;
  bool fill = true;
  bool pauseOnBackground = false;
  ads::AdId nextId = 1;
  std::vector<std::shared_ptr<AdRecord>> ads;  // attached ads, in creation order
  int nextCreative[3] = {0, 0, 0};             // per format, round robin through the inventory

  std::shared_ptr<AdRecord> overlayAd;  // the full-screen ad on screen, or null
  double overlayShownAt = 0;
  bool overlayEarned = false;
  int overlayCreative = -1;
  std::uint64_t overlaySerial = 0;

  std::mutex handOver;  // one caller of Pump at a time

  bool OnEventThread() const { return std::this_thread::get_id() == eventThread; }

  void Schedule(double at, Job job) { queue.emplace(std::make_pair(at, nextSeq++), std::move(job)); }

  // Runs `call` without the lock, counted as a dispatch of `ad`, unless the ad was dropped.
  template <class F>
  void Dispatch(std::unique_lock<std::mutex>& lock, AdRecord& ad, F&& call) {
    if (!ad.attached) return;
    ++ad.dispatching;
    lock.unlock();
    RunHandler(std::forward<F>(call));
    lock.lock();
    --ad.dispatching;
    done.notify_all();
  }

  // A handler that throws must not take the event thread down with it.
  template <class F>
  static void RunHandler(F&& call) {
    try {
      call();
    } catch (...) {
      Log("HouseAds: um tratador de evento lancou uma excecao; ignorada");
    }
  }

  // --- the event thread ---
  void Run() {
    std::unique_lock lock(m);
    for (;;) {
      wake.wait(lock, [&] { return stop || requested != finished; });
      if (stop) break;
      while (!stop && !queue.empty() && queue.begin()->first.first <= target) {
        auto node = queue.extract(queue.begin());
        now = std::max(now, node.key().first);
        node.mapped()(lock);
      }
      now = std::max(now, target);
      finished = requested;
      done.notify_all();
    }
  }

  // Hands the work due up to `now + seconds` to the event thread and waits for it. Not for the
  // event thread itself.
  void Pump(double seconds) {
    std::lock_guard serial(handOver);
    std::unique_lock lock(m);
    if (stop) return;
    target = now + seconds;
    if (queue.empty() || queue.begin()->first.first > target) {
      now = target;  // nothing due: no hand-over
      return;
    }
    ++requested;
    wake.notify_all();
    done.wait(lock, [&] { return stop || finished == requested; });
  }

  std::shared_ptr<AdRecord> Create(Format format, std::string_view unitId, ads::AdSize size,
                                   ads::AdPosition position) {
    auto ad = std::make_shared<AdRecord>();
    ad->format = format;
    ad->unitId = std::string(unitId);
    ad->size = size;
    ad->position = position;
    std::lock_guard lock(m);
    ad->id = nextId++;
    if (!stop) ads.push_back(ad);
    else ad->attached = false;
    return ad;
  }

  // The game dropped the object. See ads.h for why this waits.
  void Detach(const std::shared_ptr<AdRecord>& ad) {
    std::vector<ads::RewardedAd::EarnedRewardHandler> earned;
    std::vector<ads::RewardedAd::ClosedHandler> closed;
    std::vector<ads::Ad::LoadFailedHandler> loadFailed;
    {
      std::unique_lock lock(m);
      ad->attached = false;
      earned.swap(ad->earned);
      closed.swap(ad->closed);
      loadFailed.swap(ad->loadFailed);
      ads.erase(std::remove(ads.begin(), ads.end(), ad), ads.end());
      if (!OnEventThread()) done.wait(lock, [&] { return ad->dispatching == 0; });
    }
    // The handlers (and what they captured) are destroyed here, outside the lock.
  }

  void Load(const std::shared_ptr<AdRecord>& ad) {
    std::lock_guard lock(m);
    if (stop || !ad->attached) return;
    ++ad->loads;
    ad->status = Status::Loading;
    std::uint64_t generation = ++ad->loadGeneration;
    Schedule(now + config.loadDelay, [this, ad, generation](std::unique_lock<std::mutex>& l) {
      CompleteLoad(l, *ad, generation);
    });
  }

  void CompleteLoad(std::unique_lock<std::mutex>& lock, AdRecord& ad, std::uint64_t generation) {
    if (!ad.attached || ad.loadGeneration != generation) return;
    if (!fill || inventory.empty()) {
      ad.status = Status::NoFill;
      ad.creative = -1;
      Log(std::string("HouseAds: falha ao carregar ") + FormatName(ad.format) + " " + ad.unitId +
          ": sem anuncio disponivel");
      auto handlers = ad.loadFailed;
      Dispatch(lock, ad, [&] {
        for (auto& h : handlers) h();
      });
      return;
    }
    int& next = nextCreative[static_cast<int>(ad.format)];
    ad.creative = next;
    next = (next + 1) % static_cast<int>(inventory.size());
    ad.status = Status::Loaded;
  }

  bool IsLoaded(const AdRecord& ad) const {
    std::lock_guard lock(m);
    return ad.status == Status::Loaded;
  }

  void Show(const std::shared_ptr<AdRecord>& ad) {
    std::lock_guard lock(m);
    if (stop || !ad->attached) return;
    if (ad->format == Format::Banner) {
      ad->visible = true;
      ++ad->shows;
      return;
    }
    if (ad->status != Status::Loaded) {
      Log(std::string("HouseAds: ") + FormatName(ad->format) + " " + ad->unitId +
          " nao esta carregado; nada exibido");
      return;
    }
    if (overlayAd) {
      Log(std::string("HouseAds: ja ha um anuncio na tela; ") + FormatName(ad->format) + " " +
          ad->unitId + " nao exibido");
      return;
    }
    ad->status = Status::Shown;
    ++ad->shows;
    overlayAd = ad;
    overlayShownAt = now;
    overlayEarned = false;
    overlayCreative = ad->creative;
    std::uint64_t serial = ++overlaySerial;
    if (ad->format == Format::Rewarded)
      Schedule(now + config.rewardedLength, [this, serial](std::unique_lock<std::mutex>& lock) {
        VideoEnded(lock, serial);
      });
  }

  void VideoEnded(std::unique_lock<std::mutex>& lock, std::uint64_t serial) {
    if (!overlayAd || overlaySerial != serial) return;  // closed before its end
    overlayEarned = true;
    std::shared_ptr<AdRecord> ad = overlayAd;
    auto handlers = ad->earned;
    ads::Reward reward{"desbloqueio", 1};
    Dispatch(lock, *ad, [&] {
      for (auto& h : handlers) h(reward);
    });
  }

  // Returns false when nothing is on screen. The closing itself runs on the event thread.
  bool RequestClose() {
    std::lock_guard lock(m);
    if (stop || !overlayAd) return false;
    std::uint64_t serial = overlaySerial;
    Schedule(now, [this, serial](std::unique_lock<std::mutex>& l) { Closed(l, serial); });
    return true;
  }

  void Closed(std::unique_lock<std::mutex>& lock, std::uint64_t serial) {
    if (!overlayAd || overlaySerial != serial) return;
    std::shared_ptr<AdRecord> ad = std::move(overlayAd);
    overlayAd.reset();
    if (ad->format != Format::Rewarded) return;
    auto handlers = ad->closed;
    Dispatch(lock, *ad, [&] {
      for (auto& h : handlers) h();
    });
  }

  void Initialize(std::function<void(const ads::InitializationStatus&)> onComplete) {
    std::lock_guard lock(m);
    if (stop) return;
    Schedule(now, [this, cb = std::move(onComplete)](std::unique_lock<std::mutex>& l) {
      initialized = true;
      if (!cb) return;
      l.unlock();
      RunHandler([&] { cb(ads::InitializationStatus{true, "HouseAds: anuncios da casa prontos"}); });
      l.lock();
    });
  }

  void Subscribe(AdRecord& ad, ads::RewardedAd::EarnedRewardHandler h) {
    std::lock_guard lock(m);
    if (ad.attached && h) ad.earned.push_back(std::move(h));
  }
  void Subscribe(AdRecord& ad, ads::RewardedAd::ClosedHandler h) {
    std::lock_guard lock(m);
    if (ad.attached && h) ad.closed.push_back(std::move(h));
  }
  void SubscribeLoadFailed(AdRecord& ad, ads::Ad::LoadFailedHandler h) {
    std::lock_guard lock(m);
    if (ad.attached && h) ad.loadFailed.push_back(std::move(h));
  }

  HouseAds::State Snapshot() const {
    std::lock_guard lock(m);
    HouseAds::State s;
    s.time = now;
    s.initialized = initialized;
    s.fill = fill;
    s.pauseOnBackground = pauseOnBackground;
    for (const auto& ad : ads)
      s.ads.push_back({ad->id, ad->format, ad->unitId, ad->size, ad->position, ad->status, ad->visible,
                       ad->creative, ad->loads, ad->shows});
    if (overlayAd) {
      HouseAds::Overlay& o = s.overlay;
      o.showing = true;
      o.format = overlayAd->format;
      o.id = overlayAd->id;
      o.unitId = overlayAd->unitId;
      o.creative = overlayCreative;
      o.rewardEarned = overlayEarned;
      o.elapsed = now - overlayShownAt;
      if (o.format == Format::Rewarded) {
        o.length = config.rewardedLength;
        o.elapsed = std::min(o.elapsed, o.length);
      }
    }
    return s;
  }
};

}  // namespace house_ads_detail

// ---------------------------------------------------------------------------------------------
// 3. The ad objects
// ---------------------------------------------------------------------------------------------
namespace {

using house_ads_detail::AdRecord;
using house_ads_detail::Core;

template <class Base>
class HouseAd : public Base {
 public:
  HouseAd(std::shared_ptr<Core> core, std::shared_ptr<AdRecord> ad) : core_(std::move(core)), ad_(std::move(ad)) {}
  ~HouseAd() override { core_->Detach(ad_); }
  HouseAd(const HouseAd&) = delete;
  HouseAd& operator=(const HouseAd&) = delete;

  ads::AdId id() const override { return ad_->id; }
  const std::string& unitId() const override { return ad_->unitId; }
  void LoadAd(const ads::AdRequest&) override { core_->Load(ad_); }  // the house network ignores targeting
  bool IsLoaded() const override { return core_->IsLoaded(*ad_); }
  void Show() override { core_->Show(ad_); }
  void AddLoadFailedHandler(ads::Ad::LoadFailedHandler handler) override {
    core_->SubscribeLoadFailed(*ad_, std::move(handler));
  }

 protected:
  std::shared_ptr<Core> core_;
  std::shared_ptr<AdRecord> ad_;
};

class HouseBanner final : public HouseAd<ads::BannerView> {
 public:
  using HouseAd::HouseAd;
  ads::AdSize size() const override { return ad_->size; }
  ads::AdPosition position() const override { return ad_->position; }
};

class HouseInterstitial final : public HouseAd<ads::InterstitialAd> {
 public:
  using HouseAd::HouseAd;
};

class HouseRewarded final : public HouseAd<ads::RewardedAd> {
 public:
  using HouseAd::HouseAd;
  void AddEarnedRewardHandler(EarnedRewardHandler handler) override { core_->Subscribe(*ad_, std::move(handler)); }
  void AddClosedHandler(ClosedHandler handler) override { core_->Subscribe(*ad_, std::move(handler)); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// 4. The facade
// ---------------------------------------------------------------------------------------------
HouseAds::HouseAds(HouseAdsConfig config) : core_(std::make_shared<Core>(config)) {
  // The thread keeps the core alive on its own, so nothing it touches can go away under it.
  thread_ = std::thread([core = core_] { core->Run(); });
  std::lock_guard lock(core_->m);
  core_->eventThread = thread_.get_id();
}

HouseAds::~HouseAds() {
  {
    std::lock_guard lock(core_->m);
    core_->stop = true;
  }
  core_->wake.notify_all();
  core_->done.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // destroyed from inside one of its own handlers: the thread ends by itself
  } else {
    thread_.join();
  }
  // Pending work holds ad records; drop it now rather than with the last ad object.
  std::map<std::pair<double, std::uint64_t>, Core::Job> pending;
  std::lock_guard lock(core_->m);
  pending.swap(core_->queue);
  core_->overlayAd.reset();
}

void HouseAds::SetiOSAppPauseOnBackground(bool pause) {
  std::lock_guard lock(core_->m);
  core_->pauseOnBackground = pause;
}

void HouseAds::Initialize(std::function<void(const ads::InitializationStatus&)> onComplete) {
  core_->Initialize(std::move(onComplete));
}

std::shared_ptr<ads::BannerView> HouseAds::CreateBannerView(std::string_view unitId, ads::AdSize size,
                                                            ads::AdPosition position) {
  return std::make_shared<HouseBanner>(core_, core_->Create(Format::Banner, unitId, size, position));
}

std::shared_ptr<ads::InterstitialAd> HouseAds::CreateInterstitialAd(std::string_view unitId) {
  return std::make_shared<HouseInterstitial>(core_, core_->Create(Format::Interstitial, unitId, {}, {}));
}

std::shared_ptr<ads::RewardedAd> HouseAds::CreateRewardedAd(std::string_view unitId) {
  return std::make_shared<HouseRewarded>(core_, core_->Create(Format::Rewarded, unitId, {}, {}));
}

void HouseAds::Advance(double seconds) {
  if (core_->OnEventThread()) {
    Log("HouseAds: Advance chamado de dentro de um evento; ignorado");
    return;
  }
  if (!(seconds >= 0) || !std::isfinite(seconds)) {
    Log("HouseAds: Advance recusado: " + Str(seconds) + " nao e um intervalo valido");
    return;
  }
  core_->Pump(seconds);
}

void HouseAds::SetFill(bool fill) {
  std::lock_guard lock(core_->m);
  core_->fill = fill;
}

bool HouseAds::CloseOverlay() {
  if (!core_->RequestClose()) return false;
  // From inside a handler the close is already queued at the current time: the hand-over that
  // is running delivers it.
  if (!core_->OnEventThread()) core_->Pump(0);
  return true;
}

HouseAds::State HouseAds::Snapshot() const { return core_->Snapshot(); }

const std::vector<HouseCreative>& HouseAds::Inventory() const { return core_->inventory; }

}  // namespace pg
