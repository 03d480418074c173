// The garage scene. Sections:
//   cameras and lights     the garage camera with its moves, the gameplay camera
//   garage                 the building and the three garage trucks
//   world                  ground, roads and the spawn point
//   audio                  the menu music source
//   interface              every canvas and panel (interface.cpp)
//   controller             GameController and its references
#include "content/scene.h"

#include "content/builders.h"
#include "content/crowd.h"
#include "content/interface.h"
#include "ads/ads_controller.h"
#include "content/trucks.h"
#include "content/world.h"
#include "online/network_manager.h"
#include "platform/follow_camera.h"
#include "core/cam_control.h"
#include "core/game_controller.h"
#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/render.h"
#include "platform/runtime.h"
#include "world/audio_controller.h"

namespace pg {

using namespace content;

namespace {

// The garage camera's views: the main view and a close-up for each panel with a camera move.
struct View {
  Vec3 position;
  Quat rotation;
};
// The garage trucks stand at the origin facing +z, and the views are placed around that spot. The
// angles are degrees of pitch, yaw and roll: a positive pitch looks down, and yaw 180 looks back
// along -z, as the motor view does from in front of the truck.
const View kMainView{{4.6f, 2.1f, 5.4f}, Quat::Euler(12, 220, 0)};
const View kSoundView{{0.0f, 2.6f, -6.0f}, Quat::Euler(18, 0, 0)};
const View kWheelView{{3.4f, 0.9f, 2.6f}, Quat::Euler(6, 235, 0)};
const View kMotorView{{0.0f, 2.2f, 5.2f}, Quat::Euler(16, 180, 0)};
const View kDoorView{{4.2f, 1.4f, 0.0f}, Quat::Euler(8, 270, 0)};

// Builds a 1.2 second move with two keys, one for each view. The empty path means the animated
// object itself, where the truck clips name a child. The clip starts at `from` and not at the
// camera's present pose, so it fits only when the camera already stands there.
AnimationClip Move(const View& from, const View& to) {
  AnimationClip clip;
  clip.tracks.push_back({"", {{0, from.position, from.rotation}, {1.2f, to.position, to.rotation}}});
  return clip;
}

GameObject& BuildGarageCamera(Runtime& rt) {
  GameObject& cam = Make(rt, "cameraMenu", nullptr, kMainView.position, kMainView.rotation);
  cam.tag = "MainCamera";
  cam.AddComponent<Camera>().fieldOfView = 50;
  auto& anim = cam.AddComponent<Animation>();
  // Each close-up has a pair of moves with the same two views swapped, so going and returning meet
  // without a jump. The names are looked up as text, so a caller must match them to the letter,
  // including the capital in "WheelToMain".
  anim.states["mainToSound"] = Move(kMainView, kSoundView);
  anim.states["soundToMain"] = Move(kSoundView, kMainView);
  anim.states["mainToWheel"] = Move(kMainView, kWheelView);
  anim.states["WheelToMain"] = Move(kWheelView, kMainView);
  anim.states["mainToMotor"] = Move(kMainView, kMotorView);
  anim.states["motorToMain"] = Move(kMotorView, kMainView);
  anim.states["mainToDoor"] = Move(kMainView, kDoorView);
  anim.states["doorToMain"] = Move(kDoorView, kMainView);
  cam.AddComponent<CamControl>();
  return cam;
}

struct Garage {
  GameObject* root = nullptr;
  // In the order of Specs(): saveiro, amarok, hilux. BuildScene relies on it when it picks trucks
  // by index.
  std::array<TruckParts, 3> trucks;
};

Garage BuildGarage(Runtime& rt) {
  Garage g;
  GameObject& garage = Make(rt, "Garagem", nullptr, {0, 0, 0});
  g.root = &garage;
  Draw(Make(rt, "piso", &garage), "garage.floor", {"Garagem-Piso", "Garagem-Faixa"});
  Draw(Make(rt, "paredes", &garage), "garage.walls", {"Garagem-Parede"});
  Draw(Make(rt, "bancada", &garage, {-4.5f, 0, -3.5f}), "garage.bench", {"Concreto", "Cromado"});
  GameObject& lamp = Make(rt, "luzGaragem", &garage, {0, 4.2f, 0});
  auto& light = lamp.AddComponent<Light>();
  light.kind = Light::Kind::Point;
  light.color = {1, 0.95f, 0.85f, 1};
  light.intensity = 1.2f;
  light.range = 14;
  for (size_t i = 0; i < 3; ++i) {
    const TruckSpec& spec = Specs()[i];
    // The "local" paint set is also the one the driving templates wear, so both show the same
    // colours. The final true asks for the garage build, with the bed animation on the truck's
    // root and the rim size on the rim transforms.
    g.trucks[i] = BuildTruck(rt, spec, spec.key, &garage, "local", true);
    // All three trucks get the same spot, and this loop hides none of them.
    GameObject& truck = *g.trucks[i].root;
    truck.transform().localRotation = Quat::Euler(0, 0, 0);
    truck.transform().localPosition = {0, 0.02f, 0};  // on the floor, which stands 2 cm proud of the ground
  }
  return g;
}

}  // namespace

// Objects are built first and the controller's references are filled in last, because they point
// at cameras, trucks and materials that must exist by then. The resources come before everything,
// since the audio setup and the renderers look things up in the store.
void BuildScene(Runtime& rt) {
  BuildResources(rt.resources());

  // GameController comes first in the scene, so its creation moments run first.
  GameObject& controllerObject = Make(rt, "GameController");
  // This reference is kept to the end of the function. BuildInterface receives it before the
  // camera, truck and material fields below are set, so interface code may hold on to the
  // controller but cannot count on those fields while it builds.
  auto& gc = controllerObject.AddComponent<GameController>();

  // ---- cameras -------------------------------------------------------------------------------
  GameObject& cameraMenu = BuildGarageCamera(rt);
  GameObject& cameraGameplay = Make(rt, "cameraGameplay", nullptr, {0, 3, -6});
  cameraGameplay.AddComponent<Camera>().fieldOfView = 60;
  cameraGameplay.AddComponent<FollowCamera>();

  // ---- garage and world ----------------------------------------------------------------------
  Garage garage = BuildGarage(rt);
  BuildCrowd(rt, garage.root);
  GameObject& spawner = BuildWorld(rt);

  // ---- audio ---------------------------------------------------------------------------------
  GameObject& audioObject = Make(rt, "AudioController");
  auto& source = audioObject.AddComponent<AudioSource>();
  // The source starts the theme by itself and loops it; the AudioController gets the same clip as
  // its menu theme.
  source.clip = rt.resources().FindClip("MenuTheme");
  source.playOnAwake = true;
  source.loop = true;
  auto& audio = audioObject.AddComponent<AudioController>();
  audio.mainMenuTheme = rt.resources().FindClip("MenuTheme");
  // The order here fixes the index of each effect: Clique 0, Voltar 1, Instalado 2, Bloqueado 3.
  // Add new ones at the end, or code that picks by index plays another sound.
  for (const char* name : {"Clique", "Voltar", "Instalado", "Bloqueado"}) audio.sfxSongs.push_back(rt.resources().FindClip(name));

  // ---- online ------------------------------------------------------------------------------
  Make(rt, "NetworkManager").AddComponent<NetworkManager>();

  // ---- ads ---------------------------------------------------------------------------------
  Make(rt, "ADSController").AddComponent<ADSController>();

  // ---- interface -----------------------------------------------------------------------------
  BuildInterface(rt, gc);

  // ---- controller references ----------------------------------------------------------------
  gc.cameraMenu = &cameraMenu;
  gc.cameraGameplay = &cameraGameplay;
  gc.Garagem = garage.root;
  gc.spawnerCarPosition = &spawner.transform();
  // A truck's index in this list is its index in Specs(): 0 saveiro, 1 amarok, 2 hilux.
  for (auto& t : garage.trucks) gc.carrosDisponiveis.push_back(t.root);

  const TruckParts& sv = garage.trucks[0];
  const TruckParts& am = garage.trucks[1];
  const TruckParts& hx = garage.trucks[2];
  // BuildTruck fills the wheels as FR, FL, RR, RL, which differs from the physics order of FL, FR,
  // RL, RR. Each entry is a list of six wheel models at that corner, of which model 0 starts
  // active.
  gc.rodasSaveiroFR = sv.wheels[0], gc.rodasSaveiroFL = sv.wheels[1], gc.rodasSaveiroRR = sv.wheels[2],
  gc.rodasSaveiroRL = sv.wheels[3];
  gc.rodasAmarokFR = am.wheels[0], gc.rodasAmarokFL = am.wheels[1], gc.rodasAmarokRR = am.wheels[2],
  gc.rodasAmarokRL = am.wheels[3];
  gc.rodasHiluxFR = hx.wheels[0], gc.rodasHiluxFL = hx.wheels[1], gc.rodasHiluxRR = hx.wheels[2],
  gc.rodasHiluxRL = hx.wheels[3];
  // The four rim transforms follow the same corner order as the wheels.
  gc.arosSaveiro = sv.rims, gc.arosAmarok = am.rims, gc.arosHilux = hx.rims;
  gc.chassiSaveiro = sv.chassis, gc.chassiAmarok = am.chassis, gc.chassiHilux = hx.chassis;
  // Five options for each truck; option 0 is the bed without a box and starts active.
  gc.saveiroSons = sv.speakers, gc.amarokSons = am.speakers, gc.hiluxSons = hx.speakers;
  // P1 is the decal on the truck's right flank, P2 the one on its left.
  gc.rendSaveiroP1 = sv.decal1, gc.rendSaveiroP2 = sv.decal2;
  gc.rendAmarokP1 = am.decal1, gc.rendAmarokP2 = am.decal2;
  gc.rendHiluxP1 = hx.decal1, gc.rendHiluxP2 = hx.decal2;

  Resources& res = rt.resources();
  // These point at the shared materials and not at copies, so one colour change shows on all three
  // garage trucks and on a driving truck built from the local set. The store outlives the scene,
  // so the pointers stay valid across a reload.
  gc.chassiMaterialCars = &res.GetMaterial("BASE-local");
  gc.rodasMaterialCars = &res.GetMaterial("Rodao-local");
  gc.vidrosMaterialCars = &res.GetMaterial("VIDROS-local");
  // Sets the sizes that indexed access relies on: unlock slots 0 to 8, all starting at 0, and room
  // entries 0 to 3, all starting null.
  gc.unlock.assign(9, 0);
  gc.playeronRoom.assign(4, nullptr);
}

}  // namespace pg
