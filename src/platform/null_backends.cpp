#include "platform/null_backends.h"

#include <functional>
#include <typeindex>
#include <utility>

#include "platform/log.h"
#include "platform/runtime.h"

namespace pg {

namespace {

// An ad of the null network: every load is left unanswered, as with no connection.
template <class Base>
class NullAd : public Base {
 public:
  NullAd(ads::AdId id, std::string_view unitId) : id_(id), unitId_(unitId) {}
  ads::AdId id() const override { return id_; }
  const std::string& unitId() const override { return unitId_; }
  void LoadAd(const ads::AdRequest&) override {}
  bool IsLoaded() const override { return false; }
  void Show() override {}
  // A load never completes, so it never fails either.
  void AddLoadFailedHandler(ads::Ad::LoadFailedHandler) override {}

 private:
  ads::AdId id_;
  std::string unitId_;
};

class NullBanner final : public NullAd<ads::BannerView> {
 public:
  NullBanner(ads::AdId id, std::string_view unitId, ads::AdSize size, ads::AdPosition position)
      : NullAd(id, unitId), size_(size), position_(position) {}
  ads::AdSize size() const override { return size_; }
  ads::AdPosition position() const override { return position_; }

 private:
  ads::AdSize size_;
  ads::AdPosition position_;
};

class NullRewarded final : public NullAd<ads::RewardedAd> {
 public:
  using NullAd::NullAd;
  void AddEarnedRewardHandler(EarnedRewardHandler) override {}
  void AddClosedHandler(ClosedHandler) override {}
};

template <class Interface, class Null>
std::pair<std::type_index, std::function<std::shared_ptr<void>()>> Maker() {
  // The pointer kept is the interface's, so Service<Interface> reads it back as it was made.
  return {std::type_index(typeid(Interface)), [] { return std::shared_ptr<Interface>(std::make_shared<Null>()); }};
}

}  // namespace

std::shared_ptr<ads::BannerView> NullAdsSdk::CreateBannerView(std::string_view unitId, ads::AdSize size,
                                                              ads::AdPosition position) {
  return std::make_shared<NullBanner>(nextId_++, unitId, size, position);
}

std::shared_ptr<ads::InterstitialAd> NullAdsSdk::CreateInterstitialAd(std::string_view unitId) {
  return std::make_shared<NullAd<ads::InterstitialAd>>(nextId_++, unitId);
}

std::shared_ptr<ads::RewardedAd> NullAdsSdk::CreateRewardedAd(std::string_view unitId) {
  return std::make_shared<NullRewarded>(nextId_++, unitId);
}

void* Runtime::NullService(std::type_index type) const {
  static const std::map<std::type_index, std::function<std::shared_ptr<void>()>> makers = {
      Maker<AudioDevice, NullAudioDevice>(),
      Maker<AudioDecoder, NullAudioDecoder>(),
      Maker<Multiplayer, NullMultiplayer>(),
      Maker<ads::AdsSdk, NullAdsSdk>(),
      Maker<vehicle::VehiclePhysics, NullPhysics>(),
      Maker<VoiceChat, NullVoiceChat>(),
  };
  std::shared_ptr<void>& slot = nullServices_[type];
  if (!slot) {
    auto it = makers.find(type);
    if (it == makers.end()) {
      // A service interface without a null back end is a fault of the build, not of a run.
      Log(std::string("no null back end for the service ") + type.name());
      std::abort();
    }
    slot = it->second();
  }
  return slot.get();
}

}  // namespace pg
