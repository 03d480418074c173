// The runtime's semantics: moments and their order, delayed calls, routines, physics steps,
// triggers, templates and scene reload.
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/collider.h"
#include "platform/log.h"
#include "platform/memory_settings.h"

namespace pg {
namespace {

// Each test builds a small scene of probes, advances the runtime by hand and compares what the
// probes wrote to one shared journal. The fixture hands the test's scene function to the runtime,
// so a test that needs objects at load must assign it before calling Load. Load also runs the
// first frame at time 0, which is why many tests clear the journal after it. Calls and routine
// steps add the game time to their entry, so both order and timing can be read from plain strings.
// The journal is global and outlives a test, so SetUp empties it.
std::vector<std::string> journal;

class Probe final : public Behaviour {
 public:
  std::string id = "p";
  int fixed = 0;
  void Awake() override { journal.push_back(id + ".Awake"); }
  void OnEnable() override { journal.push_back(id + ".OnEnable"); }
  void Start() override { journal.push_back(id + ".Start"); }
  void Update() override { journal.push_back(id + ".Update"); }
  void LateUpdate() override { journal.push_back(id + ".LateUpdate"); }
  // Counted instead of journaled, so the number of physics steps in a frame can't disturb the
  // exact journal comparisons.
  void FixedUpdate() override { ++fixed; }
  void OnDisable() override { journal.push_back(id + ".OnDisable"); }
  void OnDestroy() override { journal.push_back(id + ".OnDestroy"); }
  void OnTriggerEnter(BoxCollider& other) override { journal.push_back(id + ".Trigger:" + other.gameObject().name); }

  void Ping() { journal.push_back(id + ".Ping@" + Str(runtime().time())); }
  void Pong() { journal.push_back(id + ".Pong@" + Str(runtime().time())); }
  // Schedules itself again from inside its own call. It runs once a frame only because a zero
  // delay set during a call waits for the next frame; otherwise that frame would never end.
  void Again() {
    journal.push_back(id + ".Again@" + Str(runtime().time()));
    Invoke("Again", 0);
  }
  // Runs up to the first wait inside StartRoutine, so step0 carries the starting time. The waits
  // add up: started at 0, step1 comes at 0.5 and step2 at 0.5 + 0.25 = 0.75.
  Routine Steps() {
    journal.push_back(id + ".step0@" + Str(runtime().time()));
    co_await Wait{0.5f};
    journal.push_back(id + ".step1@" + Str(runtime().time()));
    co_await Wait{0.25f};
    journal.push_back(id + ".step2@" + Str(runtime().time()));
  }

  // Maps the names given to Invoke to member functions. A method missing here can't be called by
  // name. The table is static because the returned span only refers to it.
  std::span<const Operation> operations() const override {
    static const Operations t = {Op("Ping", &Probe::Ping), Op("Pong", &Probe::Pong), Op("Again", &Probe::Again)};
    return t;
  }
  // Appears in the log line for an unknown call, as in Probe.Nope.
  const char* ClassName() const override { return "Probe"; }
};

class RuntimeTest : public ::testing::Test {
 protected:
  // Declared before rt, which is constructed from it; members are initialised in declaration
  // order.
  MemorySettings settings;
  MemoryLog log;
  Runtime rt{settings};
  std::function<void(Runtime&)> scene = [](Runtime&) {};

  void SetUp() override { journal.clear(); }
  void Load() {
    // The lambda looks up scene when it runs, so a reload builds from the same function again.
    rt.SetSceneBuilder([this](Runtime& r) { scene(r); });
    rt.LoadFirstScene();
  }
  Probe& AddProbe(Runtime& r, const std::string& name, const std::string& id, bool active = true,
                  GameObject* parent = nullptr) {
    GameObject& o = r.CreateObject(name, parent ? &parent->transform() : nullptr);
    // Set before the component is added, so a probe on an inactive object gets no Awake while the
    // scene is built.
    o.SetActive(active);
    auto& p = o.AddComponent<Probe>();
    // Assigned after AddComponent has returned, yet Awake already journals this id: waking waits
    // until the scene or template is built.
    p.id = id;
    return p;
  }
};

TEST_F(RuntimeTest, MomentsRunInTheirOrderInSceneOrder) {
  scene = [this](Runtime& r) {
    AddProbe(r, "a", "a");
    AddProbe(r, "b", "b");
  };
  Load();
  // Awake and OnEnable come as a pair for each object, while Start, Update and LateUpdate each
  // pass over all probes before the next moment begins.
  EXPECT_EQ(journal, (std::vector<std::string>{"a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable", "a.Start", "b.Start",
                                               "a.Update", "b.Update", "a.LateUpdate", "b.LateUpdate"}));
}

TEST_F(RuntimeTest, AnInactiveObjectWakesAtItsFirstActivationAndStartsOnce) {
  Probe* p = nullptr;
  scene = [&](Runtime& r) { p = &AddProbe(r, "late", "p", false); };
  Load();
  EXPECT_TRUE(journal.empty());
  p->gameObject().SetActive(true);
  // Awake and OnEnable run inside SetActive itself; Start waits for the next frame.
  EXPECT_EQ(journal, (std::vector<std::string>{"p.Awake", "p.OnEnable"}));
  journal.clear();
  rt.Advance(1.0 / 60);
  EXPECT_EQ(journal, (std::vector<std::string>{"p.Start", "p.Update", "p.LateUpdate"}));
  journal.clear();
  p->gameObject().SetActive(false);
  p->gameObject().SetActive(true);
  rt.Advance(1.0 / 60);
  // Switching off and on repeats only OnDisable and OnEnable. Awake and Start don't come a second
  // time.
  EXPECT_EQ(journal, (std::vector<std::string>{"p.OnDisable", "p.OnEnable", "p.Update", "p.LateUpdate"}));
}

TEST_F(RuntimeTest, ParentActivationReachesChildrenWithTheirOwnFlagSet) {
  Probe *child = nullptr, *hidden = nullptr;
  scene = [&](Runtime& r) {
    GameObject& parent = r.CreateObject("parent");
    parent.SetActive(false);
    child = &AddProbe(r, "child", "c", true, &parent);
    hidden = &AddProbe(r, "hidden", "h", false, &parent);
  };
  Load();
  EXPECT_FALSE(child->gameObject().activeInHierarchy());
  // FindAny has to find the parent while it is still inactive.
  rt.FindAny("parent")->SetActive(true);
  EXPECT_TRUE(child->gameObject().activeInHierarchy());
  // Its own flag is still false, so the active parent doesn't wake it.
  EXPECT_FALSE(hidden->gameObject().activeInHierarchy());
  EXPECT_EQ(journal, (std::vector<std::string>{"c.Awake", "c.OnEnable"}));
}

TEST_F(RuntimeTest, DelayedCallsRunInTheFirstFrameAtOrAfterTheirTimeInDueOrder) {
  Probe* p = nullptr;
  scene = [&](Runtime& r) { p = &AddProbe(r, "p", "p"); };
  Load();
  journal.clear();
  p->Invoke("Pong", 0.2f);
  p->Invoke("Ping", 0.2f);  // same time: the order scheduled
  p->Invoke("Ping", 0.1f);
  p->Invoke("Pong", 0.01f);  // inside the first frame of 1/60 s
  rt.Advance(0.2);
  std::vector<std::string> calls;
  for (const auto& j : journal)
    if (j.find('@') != std::string::npos) calls.push_back(j);
  // The stamps are frame times, not due times: the call due at 0.01 runs in the frame at 1/60 s.
  // The two calls due at 0.2 keep the order they were scheduled in, Pong before Ping.
  EXPECT_EQ(calls, (std::vector<std::string>{"p.Pong@0.016666668", "p.Ping@0.1", "p.Pong@0.2", "p.Ping@0.2"}));
}

TEST_F(RuntimeTest, CancelDropsEveryPendingCallOfThatNameOnThatBehaviourOnly) {
  Probe *p = nullptr, *q = nullptr;
  scene = [&](Runtime& r) {
    p = &AddProbe(r, "p", "p");
    q = &AddProbe(r, "q", "q");
  };
  Load();
  journal.clear();
  p->Invoke("Ping", 0.5f);
  p->Invoke("Ping", 0.7f);
  p->Invoke("Pong", 0.5f);
  q->Invoke("Ping", 0.5f);
  EXPECT_TRUE(p->IsInvoking("Ping"));
  p->CancelInvoke("Ping");
  // The single cancel has to remove both pings, due at 0.5 and 0.7, for this to be false.
  EXPECT_FALSE(p->IsInvoking("Ping"));
  rt.Advance(1);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "p.Ping@0.5"), 0);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "p.Pong@0.5"), 1);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "q.Ping@0.5"), 1);
}

TEST_F(RuntimeTest, DeactivationKeepsDelayedCallsAndAZeroDelayRescheduleWaitsAFrame) {
  Probe* p = nullptr;
  scene = [&](Runtime& r) { p = &AddProbe(r, "p", "p"); };
  Load();
  journal.clear();
  p->Invoke("Ping", 0.1f);
  p->gameObject().SetActive(false);
  p->Invoke("Again", 0);
  rt.Advance(3.0 / 60);
  // Three frames give three calls, one each, although the object is inactive the whole time.
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](auto& j) { return j.rfind("p.Again", 0) == 0; }), 3);
  rt.Advance(0.1);
  EXPECT_NE(std::find(journal.begin(), journal.end(), "p.Ping@0.1"), journal.end());
}

TEST_F(RuntimeTest, UnknownDelayedCallIsLoggedNotRun) {
  Probe* p = nullptr;
  scene = [&](Runtime& r) { p = &AddProbe(r, "p", "p"); };
  Load();
  p->Invoke("Nope", 0);
  rt.Advance(1.0 / 60);
  EXPECT_EQ(log.Count("Trying to Invoke method: Probe.Nope couldn't be called."), 1);
}

TEST_F(RuntimeTest, RoutinesResumeAfterGameTimeAndStopWhenTheirObjectIsDeactivated) {
  Probe *p = nullptr, *q = nullptr;
  scene = [&](Runtime& r) {
    p = &AddProbe(r, "p", "p");
    q = &AddProbe(r, "q", "q");
  };
  Load();
  journal.clear();
  p->StartRoutine(p->Steps());
  q->StartRoutine(q->Steps());
  EXPECT_EQ(journal, (std::vector<std::string>{"p.step0@0", "q.step0@0"}));
  rt.Advance(0.5);
  // Off and on again between two frames is enough to end the routine; activation doesn't bring it
  // back. So q never reaches step2, due at 0.75, while p does.
  q->gameObject().SetActive(false);
  q->gameObject().SetActive(true);
  rt.Advance(1);
  std::vector<std::string> steps;
  for (const auto& j : journal)
    if (j.find(".step") != std::string::npos) steps.push_back(j);
  EXPECT_EQ(steps, (std::vector<std::string>{"p.step0@0", "q.step0@0", "p.step1@0.5", "q.step1@0.5", "p.step2@0.75"}));
}

TEST_F(RuntimeTest, PhysicsStepsFollowTheFixedStepWhateverTheFrameLength) {
  Probe* p = nullptr;
  int physics = 0;
  scene = [&](Runtime& r) { p = &AddProbe(r, "p", "p"); };
  rt.AddFixedStepHook([&](float dt) {
    EXPECT_FLOAT_EQ(dt, 0.02f);
    ++physics;
  });
  Load();
  rt.Advance(1.0);
  // 1.0 / 0.02 = 50 steps, though the frames are 1/60 s long and don't line up with them.
  EXPECT_EQ(p->fixed, 50);
  rt.Frame(Runtime::SecondsToTicks(0.05));  // a long frame catches up
  // The total is now 1.05 s, which holds 52 whole steps; the remaining 0.01 s is not stepped.
  EXPECT_EQ(p->fixed, 52);
  EXPECT_EQ(physics, 52);
}

TEST_F(RuntimeTest, TriggerEntriesAreReportedOnceAfterTheStep) {
  GameObject* car = nullptr;
  scene = [&](Runtime& r) {
    Probe& station = AddProbe(r, "station", "s");
    station.gameObject().AddComponent<BoxCollider>(Vec3{}, Vec3{4, 4, 4}, true);
    car = &r.CreateObject("car");
    car->AddComponent<BoxCollider>(Vec3{}, Vec3{1, 1, 1}, false);
    car->transform().localPosition = {10, 0, 0};
  };
  Load();
  journal.clear();
  rt.Advance(0.1);
  car->transform().localPosition = {1, 0, 0};
  rt.Advance(0.1);
  car->transform().localPosition = {1.5f, 0, 0};
  rt.Advance(0.1);
  car->transform().localPosition = {10, 0, 0};
  rt.Advance(0.1);
  car->transform().localPosition = {0, 0, 0};
  rt.Advance(0.1);
  // The car enters at x = 1, stays inside at 1.5, leaves at 10 and enters again at 0, which makes
  // two entries. Each advance of 0.1 s holds about five physics steps, so reporting every
  // overlapping step would give far more.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "s.Trigger:car"), 2);
}

TEST_F(RuntimeTest, InstantiateNamesTheCloneAndWakesItAfterTheWholeBuild) {
  rt.resources().DefineTemplate("truck", [this](Runtime& r) -> GameObject& {
    GameObject& root = r.CreateObject("truck");
    AddProbe(r, "wheel", "w", true, &root);
    journal.push_back("built");
    return root;
  });
  Load();
  GameObject* t = rt.Instantiate("truck", {1, 2, 3}, Quat::Identity());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name, "truck(Clone)");
  EXPECT_EQ(t->transform().position(), (Vec3{1, 2, 3}));
  // The template runs at Instantiate, and the wheel wakes only after it has returned its root. No
  // frame has passed since, so there is no Start yet.
  EXPECT_EQ(journal, (std::vector<std::string>{"built", "w.Awake", "w.OnEnable"}));
  EXPECT_EQ(rt.Instantiate("nothing", {}, {}), nullptr);
  // Asking twice for a name gives the same object, not a copy.
  EXPECT_EQ(&rt.resources().GetMaterial("BASE-local"), &rt.resources().GetMaterial("BASE-local"));
}

TEST_F(RuntimeTest, ReloadAtTheEndOfTheFrameDestroysEverythingAndItsPendingWork) {
  int builds = 0;
  scene = [&](Runtime& r) {
    ++builds;
    // The build number goes into the id, so the journal tells the old probe (p1) from the reloaded
    // one (p2).
    Probe& p = AddProbe(r, "p", "p" + std::to_string(builds));
    (void)p;
  };
  Load();
  auto* first = rt.FindAny("p")->GetComponent<Probe>();
  first->Invoke("Ping", 0.5f);
  first->StartRoutine(first->Steps());
  journal.clear();
  rt.LoadScene(0);
  EXPECT_EQ(rt.FindAny("p")->GetComponent<Probe>(), first);  // not before the frame ends
  // The reload happens in this frame. The first probe is destroyed with its scene, so the checks
  // below go by journal text and don't touch the old pointer.
  rt.Advance(1.0 / 60);
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(rt.objects().size(), 1u);
  rt.Advance(1);
  for (const auto& j : journal) EXPECT_EQ(j.rfind("p1.Ping", 0), std::string::npos) << j;
  EXPECT_NE(std::find(journal.begin(), journal.end(), "p1.OnDestroy"), journal.end());
  EXPECT_NE(std::find(journal.begin(), journal.end(), "p2.Start"), journal.end());
  // Only p1 started the routine, so a step1 entry could only come from work that survived the
  // reload.
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](auto& j) { return j.find("step1") != std::string::npos; }),
            0);
}

TEST_F(RuntimeTest, TransformsComposeParentPoses) {
  Load();
  GameObject& parent = rt.CreateObject("parent");
  parent.transform().localPosition = {10, 0, 0};
  parent.transform().localRotation = Quat::Euler(0, 90, 0);
  parent.transform().localScale = {2, 2, 2};
  GameObject& child = rt.CreateObject("child", &parent.transform());
  child.transform().localPosition = {0, 0, 1};
  Vec3 p = child.transform().position();
  // Scale, then rotation, then offset: (0, 0, 1) doubles to (0, 0, 2), the 90 degree turn about Y
  // makes it (2, 0, 0), and the parent's position brings x to 12.
  EXPECT_NEAR(p.x, 12, 1e-5);
  EXPECT_NEAR(p.z, 0, 1e-5);
  child.transform().SetPosition({10, 4, 0});
  // The world height of 4 is divided by the parent's scale of 2.
  EXPECT_NEAR(child.transform().localPosition.y, 2, 1e-5);
  EXPECT_NEAR(child.transform().position().y, 4, 1e-5);
  EXPECT_EQ(child.Path(), "parent/child");
  EXPECT_EQ(parent.transform().Find("child"), &child.transform());
}

TEST(RandomTest, SeededSequencesRepeatAndStayInTheirRange) {
  Random a(7), b(7);
  std::vector<int> counts(4);
  for (int i = 0; i < 4000; ++i) {
    int x = a.Range(0, 4);
    // Both generators must be drawn from equally often, or their sequences drift apart.
    ASSERT_EQ(x, b.Range(0, 4));
    ASSERT_GE(x, 0);
    ASSERT_LT(x, 4);
    ++counts[static_cast<size_t>(x)];
  }
  // 4000 draws over four values give about 1000 each. The seed is fixed, so the counts are the
  // same in every run.
  for (int c : counts) EXPECT_NEAR(c, 1000, 120);
  // An empty range returns its lower bound.
  EXPECT_EQ(a.Range(3, 3), 3);
}

}  // namespace
}  // namespace pg
