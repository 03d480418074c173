#pragma once
// The null back end of every service interface: what the game talks to when the app provides no
// real one (a headless run has no sound device; unit tests run without physics, network or ads).
// Each does nothing, answers "nothing here", and never fails loudly, so game code never checks for
// a missing service. The runtime makes one of each per runtime on first use (Runtime::Service).
#include <memory>
#include <string>

#include "platform/ads.h"
#include "platform/audio.h"
#include "platform/audio_decoder.h"
#include "platform/multiplayer.h"
#include "platform/vehicle_physics.h"
#include "platform/voice.h"

namespace pg {

// No sound device: every source is silent.
class NullAudioDevice final : public AudioDevice {
 public:
  void Play(const AudioSource&, const AudioClip&, bool) override {}
  void PlayOneShot(const AudioSource&, const AudioClip&) override {}
  void SetVolume(const AudioSource&, float) override {}
  void Stop(const AudioSource&) override {}
};

// No decoder: no song file plays.
class NullAudioDecoder final : public AudioDecoder {
 public:
  std::optional<AudioClip> Decode(const std::string&) override { return std::nullopt; }
};

// No network: never connects, so no callback ever comes.
class NullMultiplayer final : public Multiplayer {
 public:
  void Poll(double) override {}
  bool Connect() override { return false; }
  void Disconnect() override {}
  void SetNickname(std::string_view nickname) override { nickname_ = nickname; }
  const std::string& Nickname() const override { return nickname_; }
  bool JoinRandomRoom() override { return false; }
  bool CreateRoom(std::string_view, const RoomOptions&) override { return false; }
  bool JoinRoom(std::string_view) override { return false; }
  ConnectionState State() const override { return ConnectionState::kDisconnected; }
  std::string RoomName() const override { return {}; }
  std::vector<NetPlayer> Players() const override { return {}; }
  NetworkId Instantiate(std::string_view, const NetVector&, const NetRotation&, int, std::vector<NetValue>) override {
    return kNoNetworkId;
  }
  std::optional<NetworkIdentity> Identity(NetworkId) const override { return std::nullopt; }
  std::vector<NetworkIdentity> Objects() const override { return {}; }
  void SetObserver(NetworkId, StateObserver*) override {}
  void AddListener(MultiplayerListener*) override {}
  void RemoveListener(MultiplayerListener*) override {}
  void SetObjectHost(NetworkObjectHost*) override {}

 private:
  std::string nickname_;
};

// No ads network: ads are made, but no load ever fills, so nothing shows.
class NullAdsSdk final : public ads::AdsSdk {
 public:
  void SetiOSAppPauseOnBackground(bool) override {}
  void Initialize(std::function<void(const ads::InitializationStatus&)>) override {}
  std::shared_ptr<ads::BannerView> CreateBannerView(std::string_view unitId, ads::AdSize size,
                                                    ads::AdPosition position) override;
  std::shared_ptr<ads::InterstitialAd> CreateInterstitialAd(std::string_view unitId) override;
  std::shared_ptr<ads::RewardedAd> CreateRewardedAd(std::string_view unitId) override;

 private:
  ads::AdId nextId_ = 1;
};

// No physics world: it takes no truck (AddVehicle gives VehicleId::None), so a truck stays where its
// object is put and only its drive train runs; statics are taken and forgotten.
class NullPhysics final : public vehicle::VehiclePhysics {
 public:
  vehicle::StaticId AddGroundPlane(float) override { return NextStatic(); }
  vehicle::StaticId AddStaticBox(const vehicle::Pose&, vehicle::Vec3) override { return NextStatic(); }
  vehicle::StaticId AddStaticMesh(const std::vector<vehicle::Vec3>&, const std::vector<std::uint32_t>&) override {
    return NextStatic();
  }
  void RemoveStatic(vehicle::StaticId) override {}
  vehicle::VehicleId AddVehicle(const vehicle::VehicleParams&, const vehicle::Pose&) override {
    return vehicle::VehicleId::None;
  }
  void RemoveVehicle(vehicle::VehicleId) override {}
  bool HasVehicle(vehicle::VehicleId) const override { return false; }
  void SetInput(vehicle::VehicleId, const vehicle::VehicleInput&) override {}
  void Teleport(vehicle::VehicleId, const vehicle::Pose&) override {}
  void SetRecoveryPoints(std::vector<vehicle::Vec3>) override {}
  void SetRecoverySettings(const vehicle::RecoverySettings&) override {}
  void Step(float) override {}
  vehicle::VehicleState State(vehicle::VehicleId) const override { return {}; }
  std::uint64_t StateHash() const override { return 0; }

 private:
  vehicle::StaticId NextStatic() { return static_cast<vehicle::StaticId>(++statics_); }
  std::uint32_t statics_ = 0;
};

// No voice chat: nobody talks, nothing is heard.
class NullVoiceChat final : public VoiceChat {
 public:
  void SetTalking(bool) override {}
  bool talking() const override { return false; }
  bool IsTalking(int) const override { return false; }
  VoiceStats Stats() const override { return {}; }
};

}  // namespace pg
