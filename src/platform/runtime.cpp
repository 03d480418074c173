/*
 * Runs the scene's life: building it, waking behaviours, stepping frames and tearing it down.
 * Objects made during a build are collected in built_ and woken once it is complete; behaviours
 * then pass from Awake and OnEnable through pendingStart_ to Start, and only started ones get the
 * per-frame calls. Delayed calls and waiting routines share one timeline ordered by due tick.
 * Destruction and reloads are only requested during a frame and carried out in EndFrame, so the
 * loops before it can rely on objects and behaviours staying in memory.
 */
#include "platform/runtime.h"

#include <algorithm>
#include <cmath>

#include "platform/animation.h"
#include "platform/collider.h"
#include "platform/log.h"

namespace pg {

// ---- routines -------------------------------------------------------------------------------------

void Routine::promise_type::WaitAwaiter::await_suspend(std::coroutine_handle<promise_type> h) const {
  // The suspended coroutine goes onto the timeline, which holds its handle until it is resumed or
  // destroyed.
  h.promise().runtime->ScheduleResume(h, seconds);
}

// ---- set-up ---------------------------------------------------------------------------------------

Runtime::Runtime(Settings& settings) : settings_(&settings) {}

// Done in the destructor's body, while the members that OnDisable, OnDestroy and the scene hooks
// may use still exist.
Runtime::~Runtime() { DestroyScene(); }

int64_t Runtime::SecondsToTicks(double seconds) {
  if (!(seconds > 0)) return 0;  // also NaN
  // Rounding absorbs float error: 0.2f times 60000 is about 12000.0002 and gives exactly 12000
  // ticks.
  return std::llround(seconds * static_cast<double>(kTicksPerSecond));
}

// ---- scene ----------------------------------------------------------------------------------------

void Runtime::LoadFirstScene() {
  sceneStart_ = now_;
  BuildScene();
  // The first frame runs at the load's time, with length 0.
  Frame(0);
}

void Runtime::LoadScene(int index) {
  if (index != 0) {
    Log("Scene with build index " + Str(index) + " couldn't be loaded: the game has one scene (index 0).");
    return;
  }
  // Only a request, because the caller may be a behaviour of the very scene that the reload
  // destroys; EndFrame acts on it.
  reloadRequested_ = true;
}

void Runtime::BuildScene() {
  ++sceneLoads_;
  ++building_;
  builder_(*this);
  --building_;
  // Taken out before waking, since an Awake may instantiate a template, which uses built_ itself.
  auto built = std::move(built_);
  built_.clear();
  for (GameObject* o : built) Awaken(*o);
  // Physics time left over from before the build does not carry into the new scene.
  accumulator_ = 0;
}

GameObject& Runtime::CreateObject(std::string name, Transform* parent) {
  objects_.push_back(std::make_unique<GameObject>(*this, std::move(name)));
  GameObject& o = *objects_.back();
  if (parent) o.transform().SetParent(parent);
  // Outside a build nothing is recorded, as OnComponentAdded then wakes behaviours directly.
  if (building_ > 0) built_.push_back(&o);
  return o;
}

GameObject* Runtime::Instantiate(std::string_view templateName, Vec3 position, Quat rotation) {
  const Resources::TemplateBuilder* builder = resources_.FindTemplate(templateName);
  if (!builder) {
    Log("The template " + std::string(templateName) + " could not be found in the resources.");
    return nullptr;
  }
  // Entries before this index belong to an enclosing build and must stay in the list for it; only
  // those after it are this template's.
  const size_t firstNew = built_.size();
  ++building_;
  GameObject& root = (*builder)(*this);
  --building_;
  // Name and pose are set before Awaken, so Awake and OnEnable already see them.
  root.name = std::string(templateName) + "(Clone)";
  root.transform().localPosition = position;
  root.transform().localRotation = rotation;
  std::vector<GameObject*> created(built_.begin() + static_cast<std::ptrdiff_t>(firstNew), built_.end());
  built_.resize(firstNew);
  for (GameObject* o : created) Awaken(*o);
  return &root;
}

void Runtime::Destroy(GameObject& object) {
  // A second request for the same object is dropped.
  if (std::find(toDestroy_.begin(), toDestroy_.end(), &object) == toDestroy_.end()) toDestroy_.push_back(&object);
}

GameObject* Runtime::Find(std::string_view name) const {
  for (const auto& o : objects_)
    if (o->name == name && o->activeInHierarchy()) return o.get();
  return nullptr;
}

GameObject* Runtime::FindAny(std::string_view nameOrPath) const {
  // Text with a slash is compared with paths only, other text with names only.
  const bool isPath = nameOrPath.find('/') != std::string_view::npos;
  for (const auto& o : objects_) {
    if (isPath ? o->Path() == nameOrPath : o->name == nameOrPath) return o.get();
  }
  return nullptr;
}

// ---- activation moments ---------------------------------------------------------------------------

void Runtime::OnComponentAdded(GameObject& object, Component& component) {
  // Colliders are listed even on inactive objects; FixedStep filters them at each step.
  if (auto* c = dynamic_cast<BoxCollider*>(&component)) colliders_.push_back(c);
  auto* b = dynamic_cast<Behaviour*>(&component);
  if (!b) return;
  behaviours_.push_back(b);
  // While a scene or template is built, moments wait for the whole build.
  if (building_ == 0 && object.activeInHierarchy()) WakeBehaviour(*b);
}

void Runtime::Awaken(GameObject& object) {
  // An inactive object sleeps on until OnActivationChanged wakes it.
  if (!object.activeInHierarchy()) return;
  for (const auto& c : object.components())
    if (auto* b = dynamic_cast<Behaviour*>(c.get())) WakeBehaviour(*b);
}

void Runtime::WakeBehaviour(Behaviour& b) {
  // Makes repeated wake calls harmless: Awake runs once in a behaviour's life, OnEnable once per
  // activation.
  if (b.destroyed_ || b.enabledCalled_) return;
  if (!b.awoken_) {
    b.awoken_ = true;
    b.Awake();
    // Awake may have deactivated the object.
    if (!b.gameObject().activeInHierarchy() || b.destroyed_) return;
  }
  if (!b.enabled) return;
  // Set before the call, so a handler that leads back here does not get a second OnEnable.
  b.enabledCalled_ = true;
  b.OnEnable();
  // A behaviour switched off and on again before its Start is still in the list and must not be
  // queued twice.
  if (!b.started_ && std::find(pendingStart_.begin(), pendingStart_.end(), &b) == pendingStart_.end())
    pendingStart_.push_back(&b);
}

void Runtime::DisableBehaviour(Behaviour& b) {
  // Only routines stop here. Delayed calls stay on the timeline through a deactivation, until they
  // are due, cancelled or the behaviour is destroyed.
  StopRoutines(b);
  if (!b.enabledCalled_) return;
  b.enabledCalled_ = false;
  b.OnDisable();
}

void Runtime::OnActivationChanged(GameObject& object, bool wasActive) {
  const bool isActive = object.activeInHierarchy();
  // During a build nothing is sent, because Awaken looks at the final state afterwards.
  if (isActive == wasActive || building_ > 0) return;
  // Every object below whose own flag is set changes with it, parents first.
  std::vector<GameObject*> affected;
  std::vector<GameObject*> stack{&object};
  while (!stack.empty()) {
    GameObject* o = stack.back();
    stack.pop_back();
    // An object switched off by its own flag was inactive before and stays so, and its whole
    // subtree with it.
    if (o != &object && !o->activeSelf()) continue;
    affected.push_back(o);
    const auto& ch = o->transform().children();
    // Pushed in reverse, so that the stack hands the children out in their own order.
    for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(&(*it)->gameObject());
  }
  for (GameObject* o : affected) {
    // Copied first, because a handler may add components to the object while the loop runs.
    std::vector<Behaviour*> bs;
    for (const auto& c : o->components())
      if (auto* b = dynamic_cast<Behaviour*>(c.get())) bs.push_back(b);
    for (Behaviour* b : bs) {
      // A handler may have changed the state again; follow the state as it is now.
      if (o->activeInHierarchy()) WakeBehaviour(*b);
      else DisableBehaviour(*b);
    }
  }
}

void Runtime::DestroyBehaviour(Behaviour& b) {
  if (b.destroyed_) return;
  // OnDisable comes before OnDestroy, and the flag set in between makes Schedule and StartRoutine
  // refuse anything OnDestroy asks for.
  DisableBehaviour(b);
  b.destroyed_ = true;
  if (b.awoken_) b.OnDestroy();
  // Clears the delayed calls, including those OnDisable has just scheduled, so no entry keeps
  // pointing at this behaviour.
  for (auto it = timeline_.begin(); it != timeline_.end();) {
    if (it->target == &b) {
      if (it->routine) it->routine.destroy();
      it = timeline_.erase(it);
    } else {
      ++it;
    }
  }
  pendingStart_.erase(std::remove(pendingStart_.begin(), pendingStart_.end(), &b), pendingStart_.end());
}

// ---- delayed calls and routines -----------------------------------------------------------------

void Runtime::Schedule(Behaviour& target, std::string_view name, float seconds) {
  if (target.destroyed_) return;
  // The running number keeps entries with the same due tick distinct, so scheduling one name twice
  // gives two calls. A delay of zero or less is due at the current tick.
  timeline_.insert({now_ + SecondsToTicks(seconds), seq_++, &target, std::string(name), {}});
}

void Runtime::Cancel(Behaviour& target, std::string_view name) {
  for (auto it = timeline_.begin(); it != timeline_.end();) {
    // Removes every pending call of that name; routine waits carry no name and are left alone.
    if (it->target == &target && !it->routine && it->name == name) it = timeline_.erase(it);
    else ++it;
  }
}

bool Runtime::IsScheduled(const Behaviour& target, std::string_view name) const {
  return std::any_of(timeline_.begin(), timeline_.end(),
                     [&](const Pending& p) { return p.target == &target && !p.routine && p.name == name; });
}

void Runtime::StartRoutine(Behaviour& owner, Routine routine) {
  // From here the frame is no longer freed by the Routine object, so each path below must destroy
  // it or leave it on the timeline.
  Routine::Handle h = routine.Release();
  if (!h) return;
  if (!owner.gameObject().activeInHierarchy() || owner.destroyed_) {
    Log("Coroutine couldn't be started because the game object '" + owner.gameObject().name + "' is inactive!");
    h.destroy();
    return;
  }
  // Both must be set before the first resume, since a wait reached there reads them to schedule
  // itself.
  h.promise().runtime = this;
  h.promise().owner = &owner;
  h.resume();
  // The coroutine stays suspended at its end, so a routine that finishes without waiting has to be
  // freed here.
  if (h.done()) h.destroy();
}

void Runtime::ScheduleResume(Routine::Handle h, float seconds) {
  timeline_.insert({now_ + SecondsToTicks(seconds), seq_++, h.promise().owner, {}, h});
}

void Runtime::StopRoutines(const Behaviour& b) {
  for (auto it = timeline_.begin(); it != timeline_.end();) {
    if (it->routine && it->target == &b) {
      it->routine.destroy();
      it = timeline_.erase(it);
    } else {
      ++it;
    }
  }
}

void Runtime::ServeTimeline() {
  // Calls scheduled while serving wait for the next frame, even when due at once.
  const uint64_t limit = seq_;
  while (!timeline_.empty()) {
    // Searched afresh in each round, because the call just served may have changed the timeline.
    // Entries are in due order, so the first old one that is not yet due ends the serving.
    auto it = std::find_if(timeline_.begin(), timeline_.end(), [&](const Pending& p) { return p.seq < limit; });
    if (it == timeline_.end() || it->due > now_) break;
    // Copied and erased before running, as the callee may cancel or destroy entries, this one
    // included.
    Pending p = *it;
    timeline_.erase(it);
    if (p.routine) {
      if (!p.target->gameObject().activeInHierarchy()) {
        p.routine.destroy();
        continue;
      }
      p.routine.resume();
      if (p.routine.done()) p.routine.destroy();
    } else {
      // Unlike a routine, a delayed call is not held back here when its object is inactive.
      p.target->CallByName(p.name);
    }
  }
}

// ---- the frame ------------------------------------------------------------------------------------

template <class F>
void Runtime::ForEachLiveBehaviour(F&& f) {
  // Behaviours created during the pass wait for the next one.
  const size_t n = behaviours_.size();
  // Goes by index because a callback may add behaviours and make the vector reallocate. Entries
  // are not removed during a pass; that waits for EndFrame.
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = behaviours_[i];
    if (b && b->started_ && b->isActiveAndEnabled()) f(*b);
  }
}

void Runtime::RunStarts() {
  while (!pendingStart_.empty()) {
    // Works on a detached list, since a Start may create behaviours that queue up here; the outer
    // loop then starts those in the same frame.
    auto pending = std::move(pendingStart_);
    pendingStart_.clear();
    for (Behaviour* b : pending) {
      if (b->started_ || b->destroyed_) continue;
      if (!b->isActiveAndEnabled()) {
        pendingStart_.push_back(b);  // starts at its next frame while active
        continue;
      }
      b->started_ = true;
      b->Start();
    }
    // Starts that only wait for activation do not loop here.
    if (std::all_of(pendingStart_.begin(), pendingStart_.end(),
                    [](Behaviour* b) { return !b->isActiveAndEnabled(); }))
      break;
  }
}

void Runtime::FixedStep() {
  ForEachLiveBehaviour([](Behaviour& b) { b.FixedUpdate(); });
  for (auto& hook : fixedStepHooks_) hook(kFixedDeltaTime);

  // Trigger entries of this step, handed out after it.
  std::vector<std::pair<BoxCollider*, BoxCollider*>> entered;
  // All pairs overlapping in this step. Only pairs absent from the previous step count as entered:
  // one that overlaps in steps 5, 6 and 7 is reported in step 5, and again only after a step
  // apart.
  std::set<std::pair<BoxCollider*, BoxCollider*>> now;
  for (BoxCollider* t : colliders_) {
    if (!t->isTrigger || !t->enabled || !t->gameObject().activeInHierarchy()) continue;
    Vec3 tmin, tmax;
    t->WorldBounds(tmin, tmax);
    for (BoxCollider* c : colliders_) {
      if (c == t || c->isTrigger || !c->enabled || !c->gameObject().activeInHierarchy()) continue;
      // Parts of one hierarchy do not trigger each other.
      if (&c->transform().root() == &t->transform().root()) continue;
      Vec3 cmin, cmax;
      c->WorldBounds(cmin, cmax);
      // Boxes that just touch count as overlapping.
      bool overlap = tmin.x <= cmax.x && tmax.x >= cmin.x && tmin.y <= cmax.y && tmax.y >= cmin.y &&
                     tmin.z <= cmax.z && tmax.z >= cmin.z;
      if (!overlap) continue;
      now.insert({t, c});
      if (!touching_.count({t, c})) entered.emplace_back(t, c);
    }
  }
  touching_ = std::move(now);
  // Handlers run after the scan, so they may add colliders without disturbing the loops above.
  for (auto [t, c] : entered) {
    std::vector<Behaviour*> bs;
    for (const auto& comp : t->gameObject().components())
      if (auto* b = dynamic_cast<Behaviour*>(comp.get())) bs.push_back(b);
    for (Behaviour* b : bs)
      if (b->isActiveAndEnabled()) b->OnTriggerEnter(*c);
  }
}

void Runtime::SampleAnimations() {
  const float dt = deltaTime_;
  for (const auto& o : objects_) {
    if (!o->activeInHierarchy()) continue;
    if (auto* a = o->GetComponent<Animation>()) a->Sample(dt);
  }
}

void Runtime::Frame(int64_t dtTicks) {
  // The clock does not run backwards; a negative length counts as zero.
  if (dtTicks < 0) dtTicks = 0;
  now_ += dtTicks;
  deltaTime_ = static_cast<float>(static_cast<double>(dtTicks) / kTicksPerSecond);
  ++frames_;

  RunStarts();
  accumulator_ += dtTicks;
  // The remainder carries over. With 1000-tick frames from zero, the first frame has no step, the
  // second reaches 2000, takes one and keeps 800, and the sixth ends at 0: five steps in six
  // frames.
  while (accumulator_ >= kFixedStepTicks) {
    accumulator_ -= kFixedStepTicks;
    FixedStep();
    RunStarts();
  }
  RunStarts();
  ForEachLiveBehaviour([](Behaviour& b) { b.Update(); });
  ServeTimeline();
  ForEachLiveBehaviour([](Behaviour& b) { b.LateUpdate(); });
  SampleAnimations();
  if (frameHook_) frameHook_();
  EndFrame();
}

void Runtime::Advance(double seconds) {
  int64_t left = SecondsToTicks(seconds);
  while (left > 0) {
    // For example, 0.02 s is 1200 ticks and runs a frame of 1000 and one of 200.
    int64_t dt = std::min(left, kFrameTicks);
    Frame(dt);
    left -= dt;
  }
}

void Runtime::EndFrame() {
  // Detached first, so an action queued by another action waits for the next frame's end.
  auto actions = std::move(endOfFrame_);
  endOfFrame_.clear();
  for (auto& a : actions) a();

  // Taken after the actions, so objects they destroy leave in this same frame.
  auto doomed = std::move(toDestroy_);
  toDestroy_.clear();
  for (GameObject* o : doomed) {
    // Already gone as part of a parent's subtree earlier in this list.
    if (o->destroyed_) continue;
    std::vector<GameObject*> subtree{o};
    // The list grows while it is walked, which brings in all descendants, parents before children.
    for (size_t i = 0; i < subtree.size(); ++i)
      for (Transform* c : subtree[i]->transform().children()) subtree.push_back(&c->gameObject());
    for (GameObject* g : subtree) {
      for (const auto& c : g->components()) {
        if (auto* b = dynamic_cast<Behaviour*>(c.get())) DestroyBehaviour(*b);
        if (auto* bc = dynamic_cast<BoxCollider*>(c.get()))
          colliders_.erase(std::remove(colliders_.begin(), colliders_.end(), bc), colliders_.end());
      }
      g->destroyed_ = true;
    }
    // Only the top object is detached from its parent; the objects below keep their places under
    // it.
    o->transform().SetParent(nullptr);
    // Destroyed objects leave the scene; their memory stays until the next load, so a reference
    // that someone still holds reads an inactive object instead of freed memory.
    for (GameObject* g : subtree) {
      auto it = std::find_if(objects_.begin(), objects_.end(), [&](const auto& p) { return p.get() == g; });
      if (it != objects_.end()) {
        graveyard_.push_back(std::move(*it));
        objects_.erase(it);
      }
    }
    behaviours_.erase(std::remove_if(behaviours_.begin(), behaviours_.end(), [](Behaviour* b) { return b->destroyed_; }),
                      behaviours_.end());
  }

  // Comes last, when no behaviour of the old scene is running any more. The new scene gets Awake
  // and OnEnable here, and Start in the next frame.
  if (reloadRequested_) {
    reloadRequested_ = false;
    DestroyScene();
    BuildScene();
  }
}

void Runtime::DestroyScene() {
  for (Behaviour* b : behaviours_) DestroyBehaviour(*b);
  for (const Pending& p : timeline_)
    if (p.routine) p.routine.destroy();
  timeline_.clear();
  pendingStart_.clear();
  behaviours_.clear();
  colliders_.clear();
  touching_.clear();
  endOfFrame_.clear();
  toDestroy_.clear();
  // Hooks run before the objects are freed, so they can still release what they hold on them.
  for (auto& hook : sceneDestroyedHooks_) hook();
  objects_.clear();
  graveyard_.clear();
}

}  // namespace pg
