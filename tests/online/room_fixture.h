#pragma once
// Several games in one process, online through the loopback test network (no sockets).
//
// Each game has its own runtime and settings store. The game's single instances (the controller,
// the audio, camera, ads and network managers) are static, so the fixture puts each game's own
// back in place before it runs that game's frame, and takes them up again after it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/ads_controller.h"
#include "content/scene.h"
#include "core/cam_control.h"
#include "core/game_controller.h"
#include "support/loopback_test_network.h"
#include "online/network_manager.h"
#include "platform/log.h"
#include "platform/memory_settings.h"
#include "platform/runtime.h"
#include "server/room_server.h"
#include "voice/voice_engine.h"
#include "world/audio_controller.h"

namespace pg::testing {

struct Game {
  MemorySettings settings;
  std::unique_ptr<voice::VoiceEngine> voice;  // outlives the runtime, as in the game
  std::unique_ptr<Runtime> rt;
  Multiplayer* mp = nullptr;
  GameController* gc = nullptr;
  AudioController* audio = nullptr;
  CamControl* cam = nullptr;
  ADSController* ads = nullptr;
  NetworkManager* net = nullptr;

  GameObject& Obj(const std::string& name) const {
    GameObject* o = rt->FindAny(name);
    if (!o) throw std::runtime_error("no object " + name);
    return *o;
  }
};

class RoomTest : public ::testing::Test {
 protected:
  // The room server runs with these limits (and allow-list).
  explicit RoomTest(server::Limits limits = {}) : network(server::RoomServer::Factory(std::move(limits))) {}
  MemoryLog log;
  net::LoopbackTestNetwork network;
  server::RoomServer& roomServer() { return static_cast<server::RoomServer&>(network.server()); }
  std::vector<std::unique_ptr<Game>> games;

  // A game with a stored name (so the online button connects at once) and its own seed.
  Game& AddGame(const std::string& name, uint64_t seed) {
    auto g = std::make_unique<Game>();
    if (!name.empty()) g->settings.SetString("MYNAME", name);
    g->rt = std::make_unique<Runtime>(g->settings);
    g->rt->random().Seed(seed);
    g->mp = &network.AddClient();
    g->rt->Provide<Multiplayer>(g->mp);
    Game* raw = g.get();
    g->rt->SetFrameHook([raw] { raw->mp->Poll(raw->rt->time()); });
    g->rt->SetSceneBuilder(BuildScene);
    games.push_back(std::move(g));
    raw->rt->LoadFirstScene();
    Take(*raw);
    return *raw;
  }
  // Gives the game the voice chat, on these devices (null: none), run before the network each
  // frame as the app runs it.
  void GiveVoice(Game& g, std::unique_ptr<VoiceCapture> mic, std::unique_ptr<VoiceOutput> out = nullptr) {
    g.voice = std::make_unique<voice::VoiceEngine>(*g.mp);
    g.voice->UseDevices(std::move(mic), std::move(out));
    g.rt->Provide<VoiceChat>(g.voice.get());
    Game* raw = &g;
    g.rt->SetFrameHook([raw] {
      raw->voice->Tick(static_cast<double>(raw->rt->ticks()) / Runtime::kTicksPerSecond);
      raw->mp->Poll(raw->rt->time());
    });
  }
  // Runs every game for `seconds`, frame by frame in lockstep; `each` runs after every frame.
  template <class F>
  void Run(double seconds, F&& each) {
    const int frames = static_cast<int>(seconds * 60 + 0.5);
    for (int i = 0; i < frames; ++i) {
      for (auto& g : games) {
        Enter(*g);
        g->rt->Frame(Runtime::kFrameTicks);
        Take(*g);
      }
      each();
    }
  }
  void Run(double seconds) {
    Run(seconds, [] {});
  }
  // Calls into a game with its own single instances in place.
  template <class F>
  void With(Game& g, F&& f) {
    Enter(g);
    f(*g.gc);
    Take(g);
  }
  void TearDown() override {
    for (auto& g : games) {
      Enter(*g);
      g->rt.reset();
    }
  }

 private:
  static void Enter(Game& g) {
    GameController::Instance = g.gc;
    AudioController::Instance = g.audio;
    CamControl::Instance = g.cam;
    ADSController::Instance = g.ads;
    NetworkManager::Instance = g.net;
  }
  static void Take(Game& g) {
    g.gc = GameController::Instance;
    g.audio = AudioController::Instance;
    g.cam = CamControl::Instance;
    g.ads = ADSController::Instance;
    g.net = NetworkManager::Instance;
  }
};

}  // namespace pg::testing
