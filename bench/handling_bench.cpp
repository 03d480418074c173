// How the three pickups drive, as figures: acceleration with each set of engine upgrades, the
// steering's lock by speed, a keyboard tap at 40 km/h, and a hard stop from 155 km/h. Each truck
// runs on flat ground through its own drive train and Bullet, stepped as the game steps it.
//
//   bench_handling            the whole table
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "backends/bullet_physics.h"
#include "content/trucks.h"
#include "platform/drive_model.h"

namespace {

using namespace pg::vehicle;

constexpr float kDt = 0.02f;
constexpr float kRadToDeg = 57.2957795f;

// One truck alone in its own physics world, so no run leaves speed, wheel spin or body motion
// behind for the next. Callers set `controls` between steps. `time` is simulated seconds, summed
// from kDt, and has nothing to do with the wall clock.
struct Run {
  std::unique_ptr<VehiclePhysics> world = MakeBulletPhysics();
  DriveModel model;
  DriveValues values;
  DriveControls controls;
  VehicleId id;
  float time = 0;

  Run(const pg::content::TruckSpec& spec, float torque, float top, bool turbo, bool nitro)
      : model(pg::content::DriveOf(spec)) {
    world->AddGroundPlane(0.0f);
    const VehicleParams p = pg::content::PhysicsOf(spec);
    id = world->AddVehicle(p, Pose{{0, RideHeight(p), 0}, {}});
    values.engineTorque = torque;
    values.topSpeed = top;
    values.turbo = turbo;
    values.nitro = nitro;
    values.flame = turbo;
    values.fuel = values.fuelCapacity = 1000;
    // Held from construction on, so it is already pressed while the truck settles.
    controls.nitro = nitro;
  }
  VehicleState State() const { return world->State(id); }
  float Kmh() const { return State().forwardSpeedKmh; }
  // The drive model sees the speed from before this step, and its output has to reach the world
  // before the world moves on.
  void Step() {
    world->SetInput(id, model.Step(values, controls, Kmh(), kDt));
    world->Step(kDt);
    time += kDt;
  }
  // Steps until `done` or `limit` seconds have passed; the seconds taken, or -1.
  float Until(const std::function<bool()>& done, float limit) {
    // `done` is tested before each step, so a condition that already holds gives 0. Callers also
    // use it to set the controls for the step that follows.
    const float start = time;
    while (!done()) {
      if (time - start > limit) return -1;
      Step();
    }
    return time - start;
  }
  void For(float seconds, const std::function<void()>& each = nullptr) {
    // Rounded, not truncated: 0.4 s / 0.02 s must give 20 steps even if the float quotient falls
    // just under 20.
    const int n = static_cast<int>(std::lround(seconds / kDt));
    for (int i = 0; i < n; ++i) {
      Step();
      // Runs after the step, so controls it sets act from the next step on.
      if (each) each();
    }
  }
};

// Yaw in radians, from the body's +z axis turned by `q` and laid on the ground: 0 along +z, +90
// degrees along +x, in -pi to pi.
float Heading(Quat q) {
  const float fx = 2.0f * (q.x * q.z + q.w * q.y), fz = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  return std::atan2(fx, fz);
}

// The angle of the steered front-left wheel against the chassis, in degrees.
float WheelLock(const VehicleState& s) {
  const Quat q = s.wheels[0].pose.rotation;
  // The wheel's x axis is its axle, which rolling leaves in place; its z axis would turn over with
  // the wheel.
  const float x = 1.0f - 2.0f * (q.y * q.y + q.z * q.z), z = 2.0f * (q.x * q.z - q.w * q.y);
  // Both angles lie in -pi to pi, so the difference can be a full turn off: 170 - (-170) = 340
  // degrees, which the loops bring to -20.
  float d = std::atan2(-z, x) - Heading(s.chassis.rotation);
  while (d > 3.14159265f) d -= 6.2831853f;
  while (d < -3.14159265f) d += 6.2831853f;
  return std::fabs(d) * kRadToDeg;
}

// Holds `kmh` with a simple cruise control (the throttle in proportion to the shortfall).
void Cruise(Run& r, float kmh) { r.controls.throttle = std::clamp((kmh - r.Kmh()) * 0.2f, -0.3f, 1.0f); }

void Acceleration(const pg::content::TruckSpec& spec) {
  // Compares the text; a bare == on the key would compare pointers.
  const bool saveiro = std::string(spec.key) == "saveiro";
  const float torque = saveiro ? 500 : 550, top = saveiro ? 280 : 270;
  struct Kit {
    const char* name;
    float torque, top;
    bool turbo, nitro;
  };
  const Kit kits[] = {{"stock", 230, 180, false, false},
                      {"motor", torque, top, false, false},
                      {"motor+turbo", torque, top, true, false},
                      {"motor+turbo+nitro", torque, top, true, true}};
  for (const Kit& k : kits) {
    Run r(spec, k.torque, k.top, k.turbo, k.nitro);
    r.For(1.0f);  // settle on the springs
    r.controls.throttle = 1;
    const float t100 = r.Until([&] { return r.Kmh() >= 100; }, 60);
    // Counted from the moment 100 km/h was reached, hence the sum with t100 in the printout.
    const float t155 = r.Until([&] { return r.Kmh() >= 155; }, 60);
    // Only what is left of 60 s on the run's clock; nothing if the waits above took longer.
    r.For(std::max(0.0f, 60 - r.time));
    std::printf("  %-8s %-18s 0-100 %5.1f s   0-155 %5.1f s   after 60 s %4.0f km/h\n", spec.key, k.name, t100,
                t155 < 0 ? -1 : t100 + t155, r.Kmh());
  }
}

void Steering(const pg::content::TruckSpec& spec) {
  std::printf("  %-8s lock at full steer:", spec.key);
  for (float kmh : {5.0f, 20.0f, 40.0f, 60.0f, 100.0f, 150.0f}) {
    Run r(spec, 550, 270, false, false);
    r.For(0.5f);
    r.Until([&] {
      Cruise(r, kmh);
      // The throttle fades to zero as the target nears, so waiting for the exact speed could last
      // until the limit.
      return r.Kmh() >= kmh - 0.5f;
    }, 60);
    r.controls.steer = 1;
    // Cruise keeps correcting during the turn, as cornering would otherwise slow the truck and the
    // lock depends on speed.
    r.For(2.0f, [&] { Cruise(r, kmh); });
    std::printf("  %3.0f km/h %4.1f°", kmh, WheelLock(r.State()));
  }
  std::printf("\n");

  // A 0.4 s tap of a keyboard arrow at 40 km/h, then straight on for 3 s.
  Run r(spec, 230, 180, false, false);
  r.For(0.5f);
  r.Until([&] {
    Cruise(r, 40);
    return r.Kmh() >= 39.5f;
  }, 60);
  r.For(1.0f, [&] { Cruise(r, 40); });
  // Taken before the tap, so the heading change and sideways offset include what happens during
  // it.
  const VehicleState s0 = r.State();
  r.controls.steer = 1;
  r.For(0.4f, [&] { Cruise(r, 40); });
  r.controls.steer = 0;
  float maxYaw = 0;
  r.For(3.0f, [&] {
    Cruise(r, 40);
    maxYaw = std::max(maxYaw, std::fabs(r.State().angularVelocity.y));
  });
  const VehicleState s1 = r.State();
  const float h0 = Heading(s0.chassis.rotation);
  const float dx = s1.chassis.position.x - s0.chassis.position.x, dz = s1.chassis.position.z - s0.chassis.position.z;
  // The part of the displacement at right angles to the starting heading: with h0 = 0 the truck
  // faced +z and this is just |dx|.
  const float side = std::fabs(-dx * std::cos(h0) + dz * std::sin(h0));
  std::printf("  %-8s 0.4 s tap at 40 km/h: heading %4.1f°, %4.1f m aside 3 s later, yaw rate up to %3.0f°/s\n",
              spec.key, std::fabs(Heading(s1.chassis.rotation) - h0) * kRadToDeg, side, maxYaw * kRadToDeg);
}

void HardStop(const pg::content::TruckSpec& spec) {
  struct How {
    const char* name;
    float throttle;
    float brake;
    float steer;
    float steerSeconds;  // how long the steering is held after the stop begins
  };
  // The last row's 30 s matches the limit of the stop below, so its steering is held throughout.
  for (const How& how : {How{"brake pedal", 0, 1, 0, 0}, How{"reverse arrow", -1, 0, 0, 0},
                         How{"brake, 0.3 s steer tap", 0, 1, 1, 0.3f},
                         How{"brake, steering held", 0, 1, 1, 30}}) {
    Run r(spec, 550, 270, false, false);
    r.For(0.5f);
    r.controls.throttle = 1;
    r.Until([&] { return r.Kmh() >= 155; }, 60);
    r.controls.throttle = how.throttle;
    r.controls.brake = how.brake;
    r.controls.steer = how.steer;
    const VehicleState s0 = r.State();
    const float start = r.time;
    float maxSide = 0, maxYaw = 0;
    const float h0 = Heading(s0.chassis.rotation);
    // The condition doubles as the sampler: it runs before each step, records the peaks, and lets
    // go of the steering once its time is up.
    const float t = r.Until([&] {
      const VehicleState s = r.State();
      const float dx = s.chassis.position.x - s0.chassis.position.x, dz = s.chassis.position.z - s0.chassis.position.z;
      maxSide = std::max(maxSide, std::fabs(-dx * std::cos(h0) + dz * std::sin(h0)));
      float dh = Heading(s.chassis.rotation) - h0;
      while (dh > 3.14159265f) dh -= 6.2831853f;
      while (dh < -3.14159265f) dh += 6.2831853f;
      maxYaw = std::max(maxYaw, std::fabs(dh));
      if (r.time - start >= how.steerSeconds) r.controls.steer = 0;
      return r.Kmh() < 1;
    }, 30);
    const VehicleState s1 = r.State();
    // Straight line from start to end, not the length of the path, so a truck that curves shows
    // less than it drove.
    const float dist = std::hypot(s1.chassis.position.x - s0.chassis.position.x, s1.chassis.position.z - s0.chassis.position.z);
    std::printf("  %-8s stop from 155 km/h, %-23s %4.1f s, %5.1f m, heading off by up to %5.1f°, %4.1f m aside\n",
                spec.key, how.name, t, dist, maxYaw * kRadToDeg, maxSide);
  }
}

}  // namespace

int main() {
  std::printf("Acceleration on flat ground (full throttle; nitro held from the start):\n");
  for (const auto& spec : pg::content::Specs()) Acceleration(spec);
  std::printf("\nSteering:\n");
  for (const auto& spec : pg::content::Specs()) Steering(spec);
  std::printf("\nHard stops:\n");
  for (const auto& spec : pg::content::Specs()) HardStop(spec);
  return 0;
}
