// The garage crowd: six people around the trucks. Each person is a root with its limbs as children
// (corpo, cabeca, bracoE, bracoD, pernaE, pernaD) and an animation player with the five states the
// crowd plays: "idle1", "idle2", "talk1", "talk2" and "dance", all looping. Arms and legs hang from
// their joints (shoulder, hip), so a rotation swings the limb.
#include "content/crowd.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "content/builders.h"
#include "platform/animation.h"
#include "world/people_animation.h"

namespace pg::content {

namespace {

// Where each limb rests, in the person's frame (metres, y up, z forward).
struct Limb {
  const char* name;
  const char* mesh;
  Vec3 rest;
};
constexpr Limb kLimbs[] = {
    {"corpo", "person.body", {0, 0.95f, 0}},    {"cabeca", "person.head", {0, 1.62f, 0}},
    {"bracoE", "person.arm", {-0.24f, 1.45f, 0}}, {"bracoD", "person.arm", {0.24f, 1.45f, 0}},
    {"pernaE", "person.leg", {-0.1f, 0.88f, 0}},  {"pernaD", "person.leg", {0.1f, 0.88f, 0}},
};

Vec3 RestOf(const std::string& limb) {
  for (const Limb& l : kLimbs)
    if (limb == l.name) return l.rest;
  return {};
}

// One key of a limb: time, offset from its rest position, rotation as Euler degrees (x, y, z).
struct Pose {
  float time;
  Vec3 offset;
  Vec3 euler;
};

AnimationTrack Track(const std::string& limb, std::initializer_list<Pose> poses) {
  AnimationTrack t;
  t.path = limb;
  const Vec3 rest = RestOf(limb);
  for (const Pose& p : poses) t.keys.push_back({p.time, rest + p.offset, Quat::Euler(p.euler.x, p.euler.y, p.euler.z)});
  return t;
}

AnimationClip Loop(std::vector<AnimationTrack> tracks) {
  AnimationClip c;
  c.tracks = std::move(tracks);
  c.loop = true;
  return c;
}

void AddCrowdStates(Animation& anim) {
  // Standing: breathing, the arms swaying a little.
  anim.states["idle1"] = Loop({
      Track("corpo", {{0, {}, {}}, {1.5f, {0, 0.015f, 0}, {2, 0, 0}}, {3, {}, {}}}),
      Track("bracoE", {{0, {}, {0, 0, -4}}, {1.5f, {}, {3, 0, -6}}, {3, {}, {0, 0, -4}}}),
      Track("bracoD", {{0, {}, {0, 0, 4}}, {1.5f, {}, {3, 0, 6}}, {3, {}, {0, 0, 4}}}),
      Track("cabeca", {{0, {}, {}}, {1.5f, {0, 0.015f, 0}, {3, 0, 0}}, {3, {}, {}}}),
  });
  // Waiting: the weight goes from one leg to the other, the head looks around.
  anim.states["idle2"] = Loop({
      Track("corpo", {{0, {}, {}}, {2, {0.04f, 0, 0}, {0, 0, -3}}, {4, {}, {}}}),
      Track("cabeca", {{0, {}, {}}, {1, {0.04f, 0, 0}, {0, 30, 0}}, {2.5f, {0.04f, 0, 0}, {0, -25, 0}}, {4, {}, {}}}),
      Track("pernaE", {{0, {}, {}}, {2, {0.02f, 0, 0}, {0, 0, -4}}, {4, {}, {}}}),
      Track("pernaD", {{0, {}, {}}, {2, {0.04f, 0, 0}, {0, 0, -2}}, {4, {}, {}}}),
      Track("bracoE", {{0, {}, {}}, {2, {0.04f, 0, 0}, {0, 0, -3}}, {4, {}, {}}}),
      Track("bracoD", {{0, {}, {}}, {2, {0.04f, 0, 0}, {0, 0, -3}}, {4, {}, {}}}),
  });
  // Talking: nods and one hand that explains.
  anim.states["talk1"] = Loop({
      Track("cabeca", {{0, {}, {}}, {0.4f, {}, {10, 0, 0}}, {0.8f, {}, {-3, 0, 0}}, {1.2f, {}, {8, 5, 0}}, {2, {}, {}}}),
      Track("bracoD", {{0, {}, {}}, {0.5f, {}, {-55, 0, 10}}, {1.0f, {}, {-40, -15, 20}}, {1.5f, {}, {-55, 0, 10}}, {2, {}, {}}}),
      Track("corpo", {{0, {}, {}}, {1, {}, {0, 6, 0}}, {2, {}, {}}}),
  });
  // Telling a story: both arms open out, the head tilts.
  anim.states["talk2"] = Loop({
      Track("bracoE", {{0, {}, {}}, {0.6f, {}, {-30, 0, -35}}, {1.2f, {}, {-10, 0, -10}}, {1.8f, {}, {-30, 0, -35}}, {2.4f, {}, {}}}),
      Track("bracoD", {{0, {}, {}}, {0.6f, {}, {-30, 0, 35}}, {1.2f, {}, {-10, 0, 10}}, {1.8f, {}, {-30, 0, 35}}, {2.4f, {}, {}}}),
      Track("cabeca", {{0, {}, {}}, {0.8f, {}, {0, 0, 12}}, {1.6f, {}, {0, 0, -8}}, {2.4f, {}, {}}}),
  });
  // Dancing to the truck's music: arms up in turn, bouncing on the beat, hips turning.
  anim.states["dance"] = Loop({
      Track("corpo", {{0, {}, {0, -12, 0}}, {0.25f, {0, -0.07f, 0}, {0, 0, 0}}, {0.5f, {}, {0, 12, 0}},
                      {0.75f, {0, -0.07f, 0}, {0, 0, 0}}, {1, {}, {0, -12, 0}}}),
      Track("bracoE", {{0, {}, {0, 0, -150}}, {0.5f, {}, {0, 0, -40}}, {1, {}, {0, 0, -150}}}),
      Track("bracoD", {{0, {}, {0, 0, 40}}, {0.5f, {}, {0, 0, 150}}, {1, {}, {0, 0, 40}}}),
      Track("cabeca", {{0, {}, {}}, {0.25f, {0, -0.07f, 0}, {12, 0, 0}}, {0.5f, {}, {}},
                       {0.75f, {0, -0.07f, 0}, {12, 0, 0}}, {1, {}, {}}}),
      Track("pernaE", {{0, {}, {}}, {0.25f, {0, 0.03f, 0}, {-25, 0, 0}}, {0.5f, {}, {}}, {1, {}, {}}}),
      Track("pernaD", {{0, {}, {}}, {0.5f, {}, {}}, {0.75f, {0, 0.03f, 0}, {-25, 0, 0}}, {1, {}, {}}}),
  });
}

struct Person {
  Vec3 at;
  Color shirt;
};
const Person kPeople[] = {
    {{-3.2f, 0, 2.5f}, {0.85f, 0.2f, 0.2f, 1}}, {{-3.8f, 0, 0.4f}, {0.2f, 0.6f, 0.3f, 1}},
    {{-3.0f, 0, -2.1f}, {0.95f, 0.8f, 0.15f, 1}}, {{3.6f, 0, -1.4f}, {0.25f, 0.35f, 0.8f, 1}},
    {{3.1f, 0, -3.3f}, {0.9f, 0.9f, 0.9f, 1}},   {{-1.4f, 0, -4.3f}, {0.55f, 0.25f, 0.65f, 1}},
};

}  // namespace

void BuildCrowd(Runtime& rt, GameObject* garage) {
  Resources& res = rt.resources();
  if (!res.FindMaterial("Calca")) res.DefineMaterial("Calca", {0.18f, 0.24f, 0.42f, 1}).gloss = 0.1f;
  int i = 0;
  for (const Person& p : kPeople) {
    const std::string shirt = "Roupa-" + std::to_string(i);
    if (!res.FindMaterial(shirt)) res.DefineMaterial(shirt, p.shirt).gloss = 0.1f;
    // Each one faces the truck in the middle of the garage.
    const float yaw = std::atan2(-p.at.x, -p.at.z) * 180.0f / std::numbers::pi_v<float>;
    GameObject& person = Make(rt, "pessoa" + std::to_string(i), garage, p.at, Quat::Euler(0, yaw, 0));
    for (const Limb& l : kLimbs) {
      GameObject& limb = Make(rt, l.name, &person, l.rest);
      const std::string name = l.name;
      if (name == "cabeca") Draw(limb, l.mesh, {"Pele"});
      else if (name.starts_with("braco")) Draw(limb, l.mesh, {shirt, "Pele"});
      else if (name.starts_with("perna")) Draw(limb, l.mesh, {"Calca"});
      else Draw(limb, l.mesh, {shirt});
    }
    AddCrowdStates(person.AddComponent<Animation>());
    person.AddComponent<PeopleAnimation>();
    ++i;
  }
}

}  // namespace pg::content
