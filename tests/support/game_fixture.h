#pragma once
// The real scene on the real runtime, with an in-memory settings store: what game tests start from.
#include <gtest/gtest.h>

#include <string>

#include "content/scene.h"
#include "core/game_controller.h"
#include "platform/log.h"
#include "platform/memory_settings.h"
#include "platform/runtime.h"

namespace pg::testing {

class GameTest : public ::testing::Test {
 protected:
  MemorySettings settings;
  MemoryLog log;
  Runtime rt{settings};

  // Builds the scene and runs its first frame (creation moments and Start).
  void StartGame() {
    rt.SetSceneBuilder(BuildScene);
    rt.LoadFirstScene();
  }
  GameController& gc() { return *GameController::Instance; }
  GameObject& Obj(const std::string& nameOrPath) {
    GameObject* o = rt.FindAny(nameOrPath);
    if (!o) throw std::runtime_error("no object " + nameOrPath);
    return *o;
  }
  bool Shown(const std::string& nameOrPath) { return Obj(nameOrPath).activeSelf(); }
};

}  // namespace pg::testing
