// Driving on the real physics world, through the game: the trucks as the garage hands them over,
// the follow camera, and the world around the road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "backends/bullet_physics.h"
#include "content/world.h"
#include "customisation/ride_height.h"
#include "platform/follow_camera.h"
#include "platform/vehicle.h"
#include "platform/ui.h"
#include "support/game_fixture.h"
#include "world/way_pointer.h"

namespace pg {
namespace {

class Driving : public testing::GameTest {
 protected:
  std::unique_ptr<vehicle::VehiclePhysics> physics = vehicle::MakeBulletPhysics();
  void SetUp() override {
    rt.Provide<vehicle::VehiclePhysics>(physics.get());
    StartGame();
    rt.Advance(0.3);
  }
  // The runtime (of the base) outlives this fixture's physics: the scene lets go of it first.
  void TearDown() override { rt.Provide<vehicle::VehiclePhysics>(nullptr); }
  DriveController& Start(int maxSpeed, int torque) {
    gc().maxSpeed = maxSpeed;
    gc().torque = torque;
    gc().IniciarJogo();
    rt.Advance(0.5);  // settles on its wheels
    return *gc().myCar->GetComponent<DriveController>();
  }
  DrivingInput& Input() { return VehiclePackage::Of(rt).input; }
  // Holds `kmh` (negative: backing) with the throttle for `seconds`, as a driver would.
  void Cruise(const DriveController& d, float kmh, float seconds) {
    for (float t = 0; t < seconds; t += 0.05f) {
      Input().throttle = std::clamp((kmh - d.forwardSpeed()) * 0.2f, kmh < 0 ? -1.0f : -0.3f, kmh < 0 ? 0.3f : 1.0f);
      rt.Advance(0.05);
    }
  }
  void SpeedUpTo(const DriveController& d, float kmh) {
    Input().throttle = 1;
    for (float t = 0; d.forwardSpeed() < kmh && t < 30; t += 0.05f) rt.Advance(0.05);
    ASSERT_GE(d.forwardSpeed(), kmh);
  }
};

// The camera, seen from above: how far behind the truck's centre it is, and at what angle.
struct View {
  float distance;  // m along the ground
  float behind;    // degrees between the truck's heading and the way from the camera to the truck
  float lead;      // degrees the camera looks to the truck's left of the truck itself (turns: into the turn)
};

View ViewOf(const Transform& cam, const DriveController& d) {
  const Vec3 c = cam.position(), p = d.transform().position();
  const Vec3 toTruck{p.x - c.x, 0, p.z - c.z};
  const Vec3 nose = d.transform().rotation() * Vec3{0, 0, 1};
  const Vec3 look = cam.rotation() * Vec3{0, 0, 1};
  auto yaw = [](Vec3 v) { return std::atan2(v.x, v.z); };
  auto degrees = [](float a) {
    while (a > kPi) a -= 2 * kPi;
    while (a <= -kPi) a += 2 * kPi;
    return a * 180 / kPi;
  };
  return {toTruck.Length(), std::fabs(degrees(yaw(nose) - yaw(toTruck))), degrees(yaw(look) - yaw(toTruck))};
}

TEST_F(Driving, ThePlayersTruckDrivesForwardOnTheRoadAndTheCameraFollows) {
  DriveController& d = Start(180, 230);
  EXPECT_EQ(VehiclePackage::Of(rt).playerVehicle(), &d);
  const Vec3 start = d.transform().position();
  EXPECT_NEAR(start.y, 0, 0.05) << "it stands on the ground";
  VehiclePackage::Of(rt).input.throttle = 1;
  rt.Advance(5);
  VehiclePackage::Of(rt).input.throttle = 0;
  const Vec3 end = d.transform().position();
  EXPECT_GT(end.z - start.z, 25);
  EXPECT_NEAR(end.x, start.x, 1.0);
  EXPECT_GT(d.speed, 35);
  EXPECT_LT(d.fuel, 31) << "fuel is used while driving";
  const Vec3 cam = Obj("cameraGameplay").transform().position();
  EXPECT_LT(cam.z, end.z);
  EXPECT_GT(cam.y, end.y + 1);
  EXPECT_LT((cam - end).Length(), 15);
}

TEST_F(Driving, TheMotorUpgradeIsFelt) {
  auto speedAfter = [&](int maxSpeed, int torque) {
    DriveController& d = Start(maxSpeed, torque);
    VehiclePackage::Of(rt).input.throttle = 1;
    rt.Advance(6);
    VehiclePackage::Of(rt).input.throttle = 0;
    const float s = d.speed;
    gc().RestarGame();
    rt.Advance(0.3);
    return s;
  };
  const float stock = speedAfter(180, 230);
  const float upgraded = speedAfter(280, 500);
  EXPECT_GT(upgraded, stock * 1.4f);
}

// Each pickup as the garage hands it over: the stock truck takes its time to 100 km/h, every
// upgrade at once about half of it.
TEST_F(Driving, EachPickupTakesItsTimeToAHundredAndTheFullKitAboutHalfOfIt) {
  struct Kit {
    const char* name;
    bool upgraded;
    float fastest, slowest;  // s to 100 km/h
  };
  for (const char* truck : {"saveiro", "amarok", "hilux"}) {
    for (const Kit& kit : {Kit{"stock", false, 10.0f, 14.0f}, Kit{"motor, turbo and nitro", true, 4.5f, 7.0f}}) {
      SCOPED_TRACE(std::string(truck) + ", " + kit.name);
      gc().carModel = truck;
      gc().hasTurbo = gc().hasNOS = gc().hasFlame = kit.upgraded;
      const bool saveiro = std::string(truck) == "saveiro";
      DriveController& d = kit.upgraded ? Start(saveiro ? 280 : 270, saveiro ? 500 : 550) : Start(180, 230);
      DrivingInput& in = VehiclePackage::Of(rt).input;
      in.throttle = 1;
      in.nitro = kit.upgraded;
      float took = 0;
      while (d.speed < 100 && took < 20) {
        rt.Advance(0.1);
        took += 0.1f;
      }
      in = {};
      EXPECT_GE(took, kit.fastest);
      EXPECT_LE(took, kit.slowest);
      gc().RestarGame();
      rt.Advance(0.3);
    }
  }
}

// The truck keeps a steady size on screen: the camera's distance grows only a little with speed,
// within limits, and backing does not bring the camera nearer.
TEST_F(Driving, TheCameraStaysAtASteadyDistanceBehindTheTruckAtAnySpeedAndBacking) {
  gc().carModel = "hilux";
  DriveController& d = Start(270, 550);
  const Transform& cam = Obj("cameraGameplay").transform();
  const View rest = ViewOf(cam, d);
  EXPECT_GT(rest.distance, 6.5f);
  EXPECT_LT(rest.distance, 8.0f);
  EXPECT_LT(rest.behind, 1.0f);
  EXPECT_GT(cam.position().y, d.transform().position().y + 2);

  SpeedUpTo(d, 60);
  Cruise(d, 60, 3);
  const View at60 = ViewOf(cam, d);
  SpeedUpTo(d, 150);
  Cruise(d, 150, 3);
  const View at150 = ViewOf(cam, d);
  for (const View* v : {&at60, &at150}) {
    EXPECT_GE(v->distance, rest.distance);
    EXPECT_LT(v->distance, 9.0f);
    EXPECT_LT(v->behind, 3.0f);  // straight behind on a straight road
  }
  EXPECT_GT(at150.distance, at60.distance);
  EXPECT_LT(at150.distance, 1.25f * rest.distance);

  // Braking to a stop and backing at full reverse: the camera stays behind the truck's tail.
  Input().brake = true;
  for (float t = 0; d.speed > 0.5f && t < 20; t += 0.05f) rt.Advance(0.05);
  Input().brake = false;
  Cruise(d, -30, 4);
  ASSERT_LT(d.forwardSpeed(), -20);
  const View backing = ViewOf(cam, d);
  EXPECT_GT(backing.distance, rest.distance - 0.2f);
  EXPECT_LT(backing.behind, 3.0f);
}

// In a turn the camera looks a little ahead, into the turn, and never shows the truck side on.
TEST_F(Driving, InATurnTheCameraLooksALittleIntoTheTurn) {
  for (float steer : {-1.0f, 1.0f}) {
    SCOPED_TRACE(steer);
    DriveController& d = Start(180, 230);
    SpeedUpTo(d, 40);
    Input().steer = steer;
    float widest = 0;
    View v{};
    for (int i = 0; i < 30; ++i) {
      Cruise(d, 40, 0.1f);
      v = ViewOf(Obj("cameraGameplay").transform(), d);
      widest = std::max(widest, v.behind);
    }
    Input() = {};
    // Steering left (-1) turns the nose to the truck's left: the view leads that way.
    EXPECT_GT(-steer * v.lead, 1.0f);
    EXPECT_LT(-steer * v.lead, 15.0f);
    EXPECT_LT(widest, 26.0f);
    gc().RestarGame();
    rt.Advance(0.3);
  }
}

TEST_F(Driving, WarpPutsTheTruckAtRestWhereAsked) {
  DriveController& d = Start(180, 230);
  VehiclePackage::Of(rt).input.throttle = 1;
  rt.Advance(2);
  VehiclePackage::Of(rt).input.throttle = 0;
  d.Warp({-10, 0, 150}, 90);
  rt.Advance(0.5);
  EXPECT_NEAR(d.transform().position().x, -10, 0.3);
  EXPECT_NEAR(d.transform().position().z, 150, 0.3);
  EXPECT_LT(d.speed, 1);
  const Vec3 fwd = d.transform().rotation() * Vec3{0, 0, 1};
  EXPECT_NEAR(fwd.x, 1, 0.05);
}

// The fence holds a truck at full speed on every side of the world: it stops there, inside.
TEST_F(Driving, TheFenceHoldsATruckDrivenAtItOnEverySide) {
  const content::FenceLine f = content::kFence;
  struct Side {
    const char* name;
    Vec3 from;
    float heading;
  };
  for (const Side& side : {Side{"north", {100, 0, 400}, 0}, Side{"east", {240, 0, 200}, 90},
                           Side{"south", {100, 0, -60}, 180}, Side{"west", {-90, 0, 200}, 270}}) {
    SCOPED_TRACE(side.name);
    DriveController& d = Start(280, 500);
    d.Warp(side.from, side.heading);
    rt.Advance(0.3);
    Input().throttle = 1;
    Input().nitro = true;
    rt.Advance(8);
    Input() = {};
    rt.Advance(1);
    const Vec3 p = d.transform().position();
    EXPECT_GT(p.x, f.west);
    EXPECT_LT(p.x, f.east);
    EXPECT_GT(p.z, f.south);
    EXPECT_LT(p.z, f.north);
    EXPECT_LT(p.y, 1.5f) << "it did not climb over";
    EXPECT_GT((p - side.from).Length(), 30) << "it drove up to the fence";
    gc().RestarGame();
    rt.Advance(0.3);
  }
}

// Both lanes of the gas station are wide enough to drive through and out at the far end, past the
// pumps and the canopy's pillars.
TEST_F(Driving, ATruckDrivesThroughEitherLaneOfTheGasStation) {
  for (float x : {-7.6f, -14.4f}) {  // between the road and the pumps; between the pumps and the shop
    SCOPED_TRACE(x);
    gc().carModel = "amarok";
    DriveController& d = Start(180, 230);
    d.Warp({x, 0, 130}, 0);
    rt.Advance(0.3);
    Cruise(d, 20, 14);
    Input() = {};
    const Vec3 p = d.transform().position();
    EXPECT_GT(p.z, 185) << "out at the far end";
    EXPECT_NEAR(p.x, x, 0.8f) << "nothing pushed it aside";
    gc().RestarGame();
    rt.Advance(0.3);
  }
}

// The way-pointer shows where the gas station lies from the view, and how far, while driving.
TEST_F(Driving, TheWayPointerPointsToTheGasStationAndHidesThere) {
  DriveController& d = Start(180, 230);
  auto* way = Obj("wayPointer").GetComponent<WayPointer>();
  ASSERT_NE(way, nullptr);
  const Vec3 station = Obj("PostoDeGasolina").transform().position();
  struct Case {
    const char* name;
    Vec3 at;
    float heading;
    float bearing;  // degrees, + to the left of the view
  };
  for (const Case& c : {Case{"ahead", {-8, 0, 60}, 0, 0}, Case{"to the left", {-10, 0, 100}, 270, 90},
                        Case{"to the right", {-10, 0, 100}, 90, -90}, Case{"behind", {-12, 0, 260}, 0, 180}}) {
    SCOPED_TRACE(c.name);
    d.Warp(c.at, c.heading);
    rt.Advance(3);  // the camera swings in behind
    EXPECT_TRUE(way->arrow->activeInHierarchy());
    EXPECT_NEAR(std::fabs(way->bearing), std::fabs(c.bearing), 8);
    if (c.bearing != 180) {
      EXPECT_NEAR(way->bearing, c.bearing, 8);
    }
    const float far = Vec3{station.x - c.at.x, 0, station.z - c.at.z}.Length();
    EXPECT_NEAR(way->distance, far, 1.5f);
    EXPECT_EQ(way->label->text, "Posto " + std::to_string(static_cast<int>(std::lround(way->distance))) + " m");
    // The needle, seen from the camera, leans the way the station lies.
    const Transform& cam = Obj("cameraGameplay").transform();
    const Vec3 up = cam.rotation().Inverse() * (way->arrow->transform().rotation() * Vec3{0, 1, 0});
    EXPECT_NEAR(std::atan2(up.x, up.y) * 180 / kPi, way->bearing, 2) << "the needle's lean";
  }
  d.Warp({-7.6f, 0, 158}, 0);
  rt.Advance(1);
  EXPECT_FALSE(way->arrow->activeInHierarchy()) << "at the station";
  EXPECT_FALSE(way->label->gameObject().activeInHierarchy());
  gc().RestarGame();
  rt.Advance(0.5);
  EXPECT_FALSE(Obj("wayPointer/arrow").activeInHierarchy()) << "not in the garage";
}

// On the road, the biggest rim at the lowest suspension: the physics keeps its own wheel, and the
// drawn tyres stand on the road, not in it, under a body that still comes down over them.
TEST_F(Driving, TheBiggestRimsAtTheLowestSuspensionStandOnTheRoad) {
  gc().sizeWheelSaveiro = 1.25f;
  gc().suspAltSaveiro = -0.5f;
  DriveController& d = Start(180, 230);
  rt.Advance(2.5);  // the appliers run at 2 s
  auto* ride = d.gameObject().GetComponent<RideHeight>();
  ASSERT_NE(ride, nullptr);
  EXPECT_GT(ride->tyreRadius, d.params.wheelRadius + 0.03f) << "a bigger tyre than the physics wheel";
  EXPECT_LT(ride->drop, -0.02f);
  const float ground = 0;
  for (const Transform* w : d.wheelVisuals) {
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->position().y - ride->tyreRadius, ground, 0.03f) << w->name();
  }
  Input().throttle = 1;
  rt.Advance(3);
  Input() = {};
  for (const Transform* w : d.wheelVisuals) EXPECT_NEAR(w->position().y - ride->tyreRadius, ground, 0.04f) << w->name();
}

}  // namespace
}  // namespace pg
