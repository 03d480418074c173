#pragma once
// The runtime: the scene, the clock and the main loop that calls the behaviours.
//
// Time is an exact count of ticks (60000 a second), so a 1/60 s frame is 1000 ticks, a physics step
// 1200 and 0.2 s 12000: "0.2 s after a moment" is the same frame on every run. The game reads time
// as single-precision seconds since the scene started.
//
// One frame, in this order (Frame()):
//   1. the clock advances by the frame's length
//   2. Start of every behaviour that became active and has not started
//   3. physics steps of 0.02 s from the accumulator: FixedUpdate of every behaviour, the fixed-step
//      hooks (the vehicle package steps the physics world), then the trigger entries found in that
//      step (OnTriggerEnter)
//   4. Start of behaviours created during the steps, then Update of every behaviour
//   5. the delayed calls and routine waits that are due, in due order (ties: the order scheduled)
//   6. LateUpdate of every behaviour, then every playing animation is sampled
//   7. end of frame: the actions queued for it (vehicle announcements), destroyed objects leave the
//      scene, and a requested scene reload happens
// LoadFirstScene runs the first frame at the load's time with length 0; after a reload the next
// frame is the new scene's first.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/behaviour.h"
#include "platform/object.h"
#include "platform/random.h"
#include "platform/resources.h"
#include "platform/routine.h"

namespace pg {

class Settings;
class BoxCollider;

class Runtime {
 public:
  static constexpr int64_t kTicksPerSecond = 60000;
  static constexpr int64_t kFrameTicks = 1000;       // headless frames: 1/60 s
  static constexpr int64_t kFixedStepTicks = 1200;   // physics step: 0.02 s
  static constexpr float kFixedDeltaTime = 0.02f;

  using SceneBuilder = std::function<void(Runtime&)>;

  explicit Runtime(Settings& settings);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // ---- scene -------------------------------------------------------------------------------
  // The function that builds the one scene (content/). LoadFirstScene builds it and runs the
  // creation moments; LoadScene(0) does the same at the end of the current frame.
  void SetSceneBuilder(SceneBuilder builder) { builder_ = std::move(builder); }
  void LoadFirstScene();
  void LoadScene(int index);
  int sceneLoads() const { return sceneLoads_; }

  // Creates an object (inactive objects keep their behaviours asleep until their first activation).
  GameObject& CreateObject(std::string name, Transform* parent = nullptr);
  // Builds a template of the resource store, names the instance `name + "(Clone)"`, puts it at the
  // pose and runs its creation moments. Null (with a log line) when there is no such template.
  GameObject* Instantiate(std::string_view templateName, Vec3 position, Quat rotation);
  // Takes the object and its children out of the scene at the end of the frame.
  void Destroy(GameObject& object);

  // The first object of that name that is active in the hierarchy.
  GameObject* Find(std::string_view name) const;
  // The first object with that name, or with that path ("Canvas/mainMenu"), active or not.
  GameObject* FindAny(std::string_view nameOrPath) const;
  const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }

  // ---- clock and loop ------------------------------------------------------------------------
  int64_t ticks() const { return now_; }
  float time() const { return static_cast<float>(static_cast<double>(now_ - sceneStart_) / kTicksPerSecond); }
  float deltaTime() const { return deltaTime_; }
  int64_t frameCount() const { return frames_; }
  static int64_t SecondsToTicks(double seconds);

  // Runs one frame of `dtTicks` length.
  void Frame(int64_t dtTicks);
  // Advances game time by `seconds` in frames of 1/60 s (the last one shorter if needed).
  void Advance(double seconds);

  // ---- services ------------------------------------------------------------------------------
  Settings& settings() { return *settings_; }
  Resources& resources() { return resources_; }
  Random& random() { return random_; }
  // Services the app provides (the ads SDK, the multiplayer service, the physics world, the sound
  // device, ...), by their interface. A service nobody provided is its null back end
  // (null_backends.h): the game never checks for a missing service.
  template <class T>
  void Provide(T* service) {
    services_[std::type_index(typeid(T))] = service;
  }
  template <class T>
  T& Service() const {
    auto it = services_.find(std::type_index(typeid(T)));
    if (it != services_.end() && it->second) return *static_cast<T*>(it->second);
    return *static_cast<T*>(NullService(std::type_index(typeid(T))));
  }
  template <class T>
  bool Provided() const {
    auto it = services_.find(std::type_index(typeid(T)));
    return it != services_.end() && it->second;
  }
  // A package that lives with the runtime and hooks into its loop (the vehicle package), made
  // with T(Runtime&) on first use and destroyed after the scene.
  template <class T>
  T& Extension() {
    std::shared_ptr<void>& slot = extensions_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>(*this);
    return *static_cast<T*>(slot.get());
  }

  // Runs every physics step after the behaviours' FixedUpdate, in the order added (seconds).
  void AddFixedStepHook(std::function<void(float)> hook) { fixedStepHooks_.push_back(std::move(hook)); }
  // Runs when the scene is destroyed (a reload, or the runtime's end), after every behaviour.
  void AddSceneDestroyedHook(std::function<void()> hook) { sceneDestroyedHooks_.push_back(std::move(hook)); }
  // Runs `action` at the end of the current frame.
  void AtEndOfFrame(std::function<void()> action) { endOfFrame_.push_back(std::move(action)); }
  // Runs every frame after the loop's own steps (the app polls its services here).
  void SetFrameHook(std::function<void()> hook) { frameHook_ = std::move(hook); }

  // ---- used by behaviours (see behaviour.h) ---------------------------------------------------
  void Schedule(Behaviour& target, std::string_view name, float seconds);
  void Cancel(Behaviour& target, std::string_view name);
  bool IsScheduled(const Behaviour& target, std::string_view name) const;
  void StartRoutine(Behaviour& owner, Routine routine);
  void ScheduleResume(Routine::Handle h, float seconds);
  // Activation moments, called by GameObject::SetActive and AddComponent.
  void OnActivationChanged(GameObject& object, bool wasActive);
  void OnComponentAdded(GameObject& object, Component& component);

  // Every trigger entry that a physics step found is handed out after the step.
  void RegisterCollider(BoxCollider& c);

 private:
  struct Pending {
    int64_t due;
    uint64_t seq;
    Behaviour* target;     // delayed call: the behaviour; routine: its owner
    std::string name;      // delayed call
    Routine::Handle routine;  // routine wait, or null
    bool operator<(const Pending& o) const { return due != o.due ? due < o.due : seq < o.seq; }
  };

  void Awaken(GameObject& root);
  void WakeBehaviour(Behaviour& b);
  void DisableBehaviour(Behaviour& b);
  void StopRoutines(const Behaviour& b);
  void DestroyBehaviour(Behaviour& b);
  void RunStarts();
  void FixedStep();
  void ServeTimeline();
  void SampleAnimations();
  void EndFrame();
  void DestroyScene();
  void BuildScene();
  template <class F>
  void ForEachLiveBehaviour(F&& f);

  // The null back end of a service interface (null_backends.cpp), one per runtime.
  void* NullService(std::type_index type) const;

  Settings* settings_;
  Resources resources_;
  Random random_;
  SceneBuilder builder_;
  std::vector<std::function<void(float)>> fixedStepHooks_;
  std::vector<std::function<void()>> sceneDestroyedHooks_;
  std::function<void()> frameHook_;
  std::unordered_map<std::type_index, void*> services_;
  mutable std::unordered_map<std::type_index, std::shared_ptr<void>> nullServices_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> extensions_;

  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<std::unique_ptr<GameObject>> graveyard_;  // destroyed, kept until the next load
  std::vector<Behaviour*> behaviours_;                  // creation order
  std::vector<Behaviour*> pendingStart_;
  std::vector<BoxCollider*> colliders_;
  std::set<std::pair<BoxCollider*, BoxCollider*>> touching_;
  std::set<Pending> timeline_;
  std::vector<std::function<void()>> endOfFrame_;
  std::vector<GameObject*> toDestroy_;

  int building_ = 0;  // > 0 while a scene or template is being built: moments wait
  std::vector<GameObject*> built_;
  bool reloadRequested_ = false;
  int sceneLoads_ = 0;
  int64_t now_ = 0;
  int64_t sceneStart_ = 0;
  int64_t accumulator_ = 0;
  int64_t frames_ = 0;
  float deltaTime_ = 0;
  uint64_t seq_ = 0;
};

}  // namespace pg
