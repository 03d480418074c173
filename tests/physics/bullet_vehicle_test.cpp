// The truck on Bullet, driven through its drive train as the game drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "physics/drive_rig.h"
#include "platform/log.h"

namespace pg::vehicle::testing {
namespace {

constexpr float kPi = 3.14159265f;
// Expected heights, wheel radii and travel are computed from these defaults, so a change to a
// default moves those expectations with it. The speeds, times and distances below are plain
// numbers and would need their own look.
const VehicleParams kTruck;

// A quaternion holds the half angle. Pi gives z = 1 and w = 0, a truck on its roof; pi/2 gives z
// and w of about 0.707, a truck on its side.
Quat AboutZ(float radians) { return Quat{0.0f, 0.0f, std::sin(radians / 2), std::cos(radians / 2)}; }

// Heading of a frame whose local X is an axle: X at heading h is (cos h, 0, -sin h).
float AxleHeading(Quat q) {
  // These are the x and z parts of the rotated local X axis, and they hold for a unit quaternion.
  // A quarter turn about Y has y = w = 0.707, so x = 0 and z = -1, and atan2(1, 0) gives pi/2.
  const float x = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
  const float z = 2.0f * (q.x * q.z - q.w * q.y);
  return std::atan2(-z, x);
}

// Height is left out, as the tests that need it check it separately against the ride height.
float Distance2D(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

TEST(BulletVehicle, DroppedTruckComesToRestOnItsWheelsAtRideHeight) {
  struct Case {
    const char* name;
    bool mesh;
  };
  for (const Case& c : {Case{"plane", false}, Case{"triangle mesh", true}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    if (c.mesh) {
      // A fresh world without the ground plane, so that the mesh alone can hold the truck up. It
      // has to be swapped in before rig.Add, because a truck's id belongs to the world it was
      // added to.
      rig.world = MakeBulletPhysics();
      ASSERT_NE(rig.world->AddStaticMesh({{-200, 0, -200}, {200, 0, -200}, {200, 0, 200}, {-200, 0, 200}},
                                         {0, 2, 1, 0, 3, 2}),
                StaticId::None);
    } else {
      rig.world->AddGroundPlane(0.0f);
    }
    Truck& t = rig.Add(230.0f, 180.0f);
    // Starts the fall exactly one metre above the resting height, whatever pose Add chose.
    rig.world->Teleport(t.id, Pose{{0, RideHeight(kTruck) + 1.0f, 0}, {}});
    float maxCompression = 0.0f;
    float lowestBox = 10.0f;
    rig.Run(3.0f, [&] {
      const VehicleState s = rig.State(t);
      // The deepest compression comes at the landing and is gone by the time the truck rests, so
      // it is gathered on each step and not read from the final state.
      for (const WheelState& w : s.wheels) maxCompression = std::max(maxCompression, w.compression);
      lowestBox = std::min(lowestBox, s.chassis.position.y - kTruck.halfExtents.y);
    });
    const VehicleState s = rig.State(t);
    EXPECT_NEAR(s.chassis.position.y, RideHeight(kTruck), 0.02f);
    EXPECT_GT(UpDot(s.chassis.rotation), 0.999f);
    EXPECT_LT(Length(s.linearVelocity), 0.05f);
    EXPECT_EQ(s.wheelsOnGround, 4);
    for (const WheelState& w : s.wheels) {
      EXPECT_GT(w.compression, 0.03f);
      EXPECT_LT(w.compression, 0.5f * kTruck.suspensionTravel);  // reserve for a loaded, lowered truck
      EXPECT_NEAR(w.pose.position.y, kTruck.wheelRadius, 0.02f);
    }
    // A metre's drop does not reach the bump stop, nor the body the ground.
    EXPECT_LT(maxCompression, kTruck.suspensionTravel - 0.01f);
    // lowestBox is the chassis centre less half the box height, which is the underside of the body
    // as long as the truck stays level.
    EXPECT_GT(lowestBox, 0.2f);

    // Parked a while, it still answers the throttle (a sleeping body would not).
    rig.Run(5.0f);
    t.controls.throttle = 1.0f;
    rig.Run(2.0f);
    EXPECT_GT(rig.State(t).forwardSpeedKmh, 12.0f);
  }
}

// Mounts above the box put the wheel rays through the truck's own body on their way down; the
// rays must pass it and find the ground, or the truck would lift itself.
TEST(BulletVehicle, WheelRaysPassThroughTheTrucksOwnBody) {
  Rig rig;
  rig.world->AddGroundPlane(0.0f);
  VehicleParams high = kTruck;
  // The mounts go up and the rest length grows, so the wheels still hang below the body.
  // RideHeight(high) works out the new resting height from both changes.
  for (WheelMount& w : high.wheels) w.position.y = 0.7f;
  high.suspensionRestLength += 0.9f;
  const VehicleId id = rig.world->AddVehicle(high, Pose{{0, RideHeight(high), 0}, {}});
  for (int i = 0; i < 150; ++i) {
    rig.world->SetInput(id, VehicleInput{0.0f, 900.0f, 0.0f, false});
    rig.world->Step(kDt);
  }
  // If a ray stopped at the truck's own box, the suspension would push against the body itself.
  // The height would then miss RideHeight and the wheels would not sit one radius above the
  // ground.
  const VehicleState s = rig.world->State(id);
  EXPECT_NEAR(s.chassis.position.y, RideHeight(high), 0.02f);
  EXPECT_EQ(s.wheelsOnGround, 4);
  for (const WheelState& w : s.wheels) EXPECT_NEAR(w.pose.position.y, high.wheelRadius, 0.02f);
}

// A time of -1 means the speed was never reached. Since -1 would pass any "quicker than" check,
// the tests assert that a time is positive before they compare it.
struct Figures {
  float zeroTo60 = -1.0f;     // s
  float zeroTo100 = -1.0f;    // s
  float after10s = 0.0f;      // km/h
  float highest = 0.0f;       // km/h over the run
  float lowestLate = 1e9f;    // km/h over the last 10 s
  float highestLate = 0.0f;
  float gauge = 0.0f;         // the drive controller's speed at the end
};

// Drives straight ahead from rest on flat ground with the throttle fully open and gathers the
// figures step by step. Each call builds its own Rig, so runs do not affect one another.
Figures FullThrottle(float torque, float top, float seconds, bool turbo = false, bool nitro = false) {
  Rig rig;
  rig.world->AddGroundPlane(0.0f);
  Truck& t = rig.Add(torque, top);
  t.values.turbo = turbo;
  // Nitro is set twice: here as fitted to the truck, and below as the control the driver holds.
  // Turbo has no control and needs only its value.
  t.values.nitro = nitro;
  t.controls.throttle = 1.0f;
  t.controls.nitro = nitro;
  Figures r;
  float time = 0.0f;
  rig.Run(seconds, [&] {
    time += kDt;
    const float v = rig.State(t).forwardSpeedKmh;
    if (r.zeroTo60 < 0.0f && v >= 60.0f) r.zeroTo60 = time;
    if (r.zeroTo100 < 0.0f && v >= 100.0f) r.zeroTo100 = time;
    // The summed time need not hit 10 exactly, so the sample is taken at the step within half a
    // step of it. A run that ends before 10 s leaves after10s at 0.
    if (std::fabs(time - 10.0f) < kDt / 2) r.after10s = v;
    r.highest = std::max(r.highest, v);
    // The window is the last 10 s of whatever length was asked for. In a 60 s run it starts at 50
    // s, with the speed settled; in a 16 s run it starts at 6 s, while the truck is still
    // gathering speed.
    if (time > seconds - 10.0f) {
      r.lowestLate = std::min(r.lowestLate, v);
      r.highestLate = std::max(r.highestLate, v);
    }
  });
  r.gauge = t.values.speed;
  return r;
}

TEST(BulletVehicle, MotorUpgradeAcceleratesFasterAndGoesFaster) {
  const Figures stock = FullThrottle(230.0f, 180.0f, 16.0f);
  const Figures upgraded = FullThrottle(550.0f, 270.0f, 16.0f);
  ASSERT_GT(stock.zeroTo100, 0.0f);
  ASSERT_GT(upgraded.zeroTo100, 0.0f);
  // A pickup, not a toy: the stock truck takes its time to 100, the motor clearly less.
  EXPECT_GT(stock.zeroTo100, 10.0f);
  EXPECT_LT(stock.zeroTo100, 14.0f);
  // Relative to the stock time: if stock takes 12 s to 100, the upgraded motor must do it in under
  // 8.4 s.
  EXPECT_LT(upgraded.zeroTo100, 0.7f * stock.zeroTo100);
  EXPECT_GT(upgraded.zeroTo60, 3.0f);
  EXPECT_GT(upgraded.after10s, stock.after10s + 25.0f);
}

TEST(BulletVehicle, TurboAndNitroQuickenTheTruck) {
  const Figures motor = FullThrottle(550.0f, 270.0f, 12.0f);
  const Figures turbo = FullThrottle(550.0f, 270.0f, 12.0f, true, false);
  const Figures all = FullThrottle(550.0f, 270.0f, 12.0f, true, true);
  ASSERT_GT(motor.zeroTo100, 0.0f);
  ASSERT_GT(turbo.zeroTo100, 0.0f);
  ASSERT_GT(all.zeroTo100, 0.0f);
  // The gains must stack. With 8 s for the motor alone, turbo has to come in under 7.6 s, and
  // nitro on top of turbo at least another twentieth below that.
  EXPECT_LT(turbo.zeroTo100, 0.95f * motor.zeroTo100);
  EXPECT_GT(turbo.after10s, motor.after10s + 5.0f);
  EXPECT_LT(all.zeroTo100, 0.95f * turbo.zeroTo100);
  EXPECT_GT(all.after10s, turbo.after10s + 5.0f);
  // Every upgrade at once: quick, still a pickup.
  EXPECT_GT(all.zeroTo100, 4.5f);
  EXPECT_LT(all.zeroTo100, 7.0f);
}

TEST(BulletVehicle, ReachesAndHoldsItsTopSpeed) {
  struct Case {
    float torque, top;
  };
  for (const Case& c : {Case{230.0f, 180.0f}, Case{500.0f, 280.0f}, Case{550.0f, 270.0f}}) {
    SCOPED_TRACE(c.top);
    // A minute is long enough to reach the top speed and then show ten seconds of holding it.
    const Figures r = FullThrottle(c.torque, c.top, 60.0f);
    EXPECT_LE(r.highest, c.top + 0.5f);
    // For a top of 180 the speed must stay between 174.6 and 180.5 km/h, so both falling short and
    // running past the limit fail.
    EXPECT_GE(r.lowestLate, 0.97f * c.top);
    EXPECT_LT(r.highestLate - r.lowestLate, 1.0f);  // held, not hunting
    EXPECT_NEAR(r.gauge, r.highestLate, 1.0f);
  }
}

TEST(BulletVehicle, BrakesToAStandstill) {
  struct Case {
    const char* name;
    DriveControls controls;
    float within;  // s
    float distance;  // m at most
  };
  // The numbers in the braces are throttle, steer and brake, followed by the handbrake flag. With
  // everything released the truck must still come to a stop by drag alone, hence the far looser
  // limits.
  const Case cases[] = {
      {"brake pedal", {0.0f, 0.0f, 1.0f, false, false}, 4.5f, 60.0f},
      {"negative throttle", {-1.0f, 0.0f, 0.0f, false, false}, 4.5f, 60.0f},
      {"handbrake", {0.0f, 0.0f, 0.0f, true, false}, 8.0f, 130.0f},
      {"released (drivetrain drag only)", {0.0f, 0.0f, 0.0f, false, false}, 60.0f, 2000.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.world->AddGroundPlane(0.0f);
    Truck& t = rig.Add(500.0f, 280.0f);
    t.controls.throttle = 1.0f;
    // RunUntil gives back the seconds it ran. A result equal to the limit means the condition
    // never held, so asserting that it is below the limit checks that the truck got there.
    ASSERT_LT(rig.RunUntil([&] { return rig.State(t).forwardSpeedKmh >= 100.0f; }, 15.0f), 15.0f);
    const float z0 = rig.State(t).chassis.position.z;
    t.controls = c.controls;
    const float took = rig.RunUntil([&] { return rig.State(t).forwardSpeedKmh < 1.0f; }, 120.0f);
    EXPECT_LT(took, c.within);
    // From 100 to 1 km/h is 27.5 m/s, so at least 2.5 s allows a mean deceleration of no more than
    // 11 m/s².
    EXPECT_GT(took, 2.5f);  // 100 km/h is not lost in an instant
    // The truck faces +Z and is not steered, so the change in z is its stopping distance.
    EXPECT_LT(rig.State(t).chassis.position.z - z0, c.distance);
    EXPECT_GT(UpDot(rig.State(t).chassis.rotation), 0.99f);
  }
}

TEST(BulletVehicle, NegativeThrottleStopsThenReversesToTheReverseLimit) {
  Rig rig;
  rig.world->AddGroundPlane(0.0f);
  Truck& t = rig.Add(230.0f, 180.0f);
  t.controls.throttle = 1.0f;
  ASSERT_LT(rig.RunUntil([&] { return rig.State(t).forwardSpeedKmh >= 40.0f; }, 10.0f), 10.0f);
  t.controls.throttle = -1.0f;
  float lowest = 0.0f;
  // The minimum is taken over the whole run, so a brief overshoot of the reverse limit is caught
  // even if the speed has settled by the end.
  rig.Run(15.0f, [&] { lowest = std::min(lowest, rig.State(t).forwardSpeedKmh); });
  const VehicleState s = rig.State(t);
  EXPECT_LT(s.forwardSpeedKmh, -25.0f);
  EXPECT_GE(lowest, -30.5f);  // the reverse limit, give or take a step
  EXPECT_LT(s.linearVelocity.z, 0.0f);  // really moving backwards in the world
}

TEST(BulletVehicle, SteeringTurnsTheTruckTowardThatSide) {
  for (float steer : {1.0f, -1.0f}) {
    SCOPED_TRACE(steer);
    Rig rig;
    rig.world->AddGroundPlane(0.0f);
    Truck& t = rig.Add(230.0f, 180.0f);
    t.controls.throttle = 1.0f;
    rig.RunUntil([&] { return rig.State(t).forwardSpeedKmh >= 40.0f; }, 10.0f);
    const Vec3 p0 = rig.State(t).chassis.position;
    // Part throttle keeps the truck moving through the turn without running up to speeds where the
    // steering lock becomes small.
    t.controls.throttle = 0.3f;
    t.controls.steer = steer;
    rig.Run(2.0f);
    const VehicleState s = rig.State(t);
    const Vec3 f = Forward(s.chassis.rotation);
    const float heading = std::atan2(f.x, f.z);  // positive: nose toward +X, the truck's left
    // Steer +1 is to the right, which is a negative heading, so the product with -steer is
    // positive whenever the truck turns the way it was told. Steer 1 with a heading of -0.5 rad
    // gives 0.5, about 29 degrees, and passes.
    EXPECT_GT(-steer * heading, 20.0f * kPi / 180.0f) << heading;
    EXPECT_LT(-steer * heading, kPi / 2) << heading;
    // The truck's right is -X at heading 0.
    EXPECT_GT(-steer * (s.chassis.position.x - p0.x), 2.0f);
    EXPECT_GT(s.forwardSpeedKmh, 25.0f);
    // The steered front wheels show the lock; the rear ones stay straight. (The axle, local X,
    // is the direction that the spin leaves alone.)
    EXPECT_GT(-steer * (AxleHeading(s.wheels[0].pose.rotation) - heading), 0.1f);
    EXPECT_NEAR(AxleHeading(s.wheels[2].pose.rotation), heading, 0.02f);
  }
}

// Holds a speed with the throttle, as a driver would.
void Cruise(Truck& t, const VehicleState& s, float kmh) {
  // Sets the throttle for the current speed only, so it has to be called on every step. Five km/h
  // or more below the target gives full throttle, on target gives none, and from 1.5 km/h above it
  // the clamp holds at -0.3, a gentle braking.
  t.controls.throttle = std::clamp((kmh - s.forwardSpeedKmh) * 0.2f, -0.3f, 1.0f);
}

// The angle of the front left wheel against the chassis, in degrees.
float LockDegrees(const VehicleState& s) {
  const Vec3 f = Forward(s.chassis.rotation);
  // Both headings lie within half a turn either way, so their difference can be out by a full
  // turn: a wheel at 170 degrees on a chassis at -170 gives 340, which the loops bring to -20. The
  // result loses its sign, so it tells how far the wheel is turned but not to which side.
  float d = AxleHeading(s.wheels[0].pose.rotation) - std::atan2(f.x, f.z);
  while (d > kPi) d -= 2 * kPi;
  while (d < -kPi) d += 2 * kPi;
  return std::fabs(d) * 180.0f / kPi;
}

TEST(Steering, TheLockFallsWithSpeedFromFullLockAtWalkingPace) {
  struct Row {
    float kmh, lowest, highest;  // degrees of lock at full steer
  };
  // The rows must stay in order of rising speed, because each lock is also compared with the one
  // before it.
  const Row rows[] = {{0, 34.3f, 34.4f}, {5, 31.0f, 34.4f}, {20, 15.0f, 22.0f}, {40, 5.0f, 10.0f},
                      {60, 2.5f, 5.0f},  {100, 0.8f, 2.0f}, {150, 0.3f, 1.0f}};
  // Starts above any lock in the table, so the first row passes the falling check.
  float previous = 90.0f;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kmh);
    // SteerLock takes metres per second and returns radians; the table is in km/h and degrees.
    const float lock = SteerLock(kTruck, r.kmh / 3.6f) * 180.0f / kPi;
    EXPECT_GE(lock, r.lowest);
    EXPECT_LE(lock, r.highest);
    EXPECT_LT(lock, previous);
    EXPECT_FLOAT_EQ(SteerLock(kTruck, -r.kmh / 3.6f), SteerLock(kTruck, r.kmh / 3.6f));  // backing too
    previous = lock;
  }
  // The truck's front wheels show that lock while the steering is held, at a held speed.
  for (float kmh : {5.0f, 40.0f, 100.0f}) {
    SCOPED_TRACE(kmh);
    Rig rig;
    rig.world->AddGroundPlane(0.0f);
    Truck& t = rig.Add(550.0f, 270.0f);
    // The condition runs on each step, so it is also the place where Cruise adjusts the throttle.
    ASSERT_LT(rig.RunUntil([&] {
      Cruise(t, rig.State(t), kmh);
      return rig.State(t).forwardSpeedKmh >= kmh - 0.5f;
    }, 30.0f), 30.0f);
    t.controls.steer = 1.0f;
    // Gives the wheels time to reach their lock, while Cruise makes up the speed that cornering
    // takes away.
    rig.Run(2.5f, [&] { Cruise(t, rig.State(t), kmh); });
    const VehicleState s = rig.State(t);
    // The expected lock is worked out from the speed the truck really has at this moment, since
    // Cruise may hold it slightly off the target.
    EXPECT_NEAR(LockDegrees(s), SteerLock(kTruck, s.forwardSpeedKmh / 3.6f) * 180.0f / kPi, 0.3f);
  }
}

TEST(Steering, AKeyTapAtFortyIsACorrectionAndAtWalkingPaceTurnsTheWheelsFully) {
  // 0.4 s of a keyboard arrow at 40 km/h, then straight on for 3 s.
  for (float steer : {1.0f, -1.0f}) {
    SCOPED_TRACE(steer);
    Rig rig;
    rig.world->AddGroundPlane(0.0f);
    Truck& t = rig.Add(230.0f, 180.0f);
    ASSERT_LT(rig.RunUntil([&] {
      Cruise(t, rig.State(t), 40.0f);
      return rig.State(t).forwardSpeedKmh >= 39.5f;
    }, 30.0f), 30.0f);
    // A second of steady driving, so the tap starts from a settled speed and not from the end of
    // the acceleration.
    rig.Run(1.0f, [&] { Cruise(t, rig.State(t), 40.0f); });
    const VehicleState before = rig.State(t);
    t.controls.steer = steer;
    rig.Run(0.4f, [&] { Cruise(t, rig.State(t), 40.0f); });
    t.controls.steer = 0.0f;
    rig.Run(3.0f, [&] { Cruise(t, rig.State(t), 40.0f); });
    const VehicleState after = rig.State(t);
    const Vec3 f = Forward(after.chassis.rotation);
    const float turned = -steer * std::atan2(f.x, f.z) * 180.0f / kPi;  // toward the tapped side
    EXPECT_GT(turned, 1.0f);
    EXPECT_LT(turned, 8.0f);
    // The truck set off along +Z, so x is its sideways drift. In 3.4 s at 40 km/h it covers about
    // 38 m of road, of which less than 4 m may be sideways.
    EXPECT_LT(std::fabs(after.chassis.position.x - before.chassis.position.x), 4.0f);  // within its lane
  }
  // At walking pace the same tap turns the wheels to full lock.
  Rig rig;
  rig.world->AddGroundPlane(0.0f);
  Truck& t = rig.Add(230.0f, 180.0f);
  ASSERT_LT(rig.RunUntil([&] {
    Cruise(t, rig.State(t), 5.0f);
    return rig.State(t).forwardSpeedKmh >= 4.5f;
  }, 10.0f), 10.0f);
  t.controls.steer = 1.0f;
  rig.Run(0.4f, [&] { Cruise(t, rig.State(t), 5.0f); });
  // At 5 km/h the table above allows 31 to 34.4 degrees of lock, so more than 30 means that 0.4 s
  // is enough to turn the wheels nearly all the way.
  EXPECT_GT(LockDegrees(rig.State(t)), 30.0f);
}

TEST(Braking, AHardStopFrom155StaysStraight) {
  struct Case {
    const char* name;
    DriveControls controls;
    float tap;  // seconds of steering at the start of the stop
  };
  const Case cases[] = {
      {"brake pedal", {0.0f, 0.0f, 1.0f, false, false}, 0.0f},
      {"reverse arrow", {-1.0f, 0.0f, 0.0f, false, false}, 0.0f},
      {"brake pedal and a tap to the right", {0.0f, 1.0f, 1.0f, false, false}, 0.3f},
      {"reverse arrow and a tap to the left", {-1.0f, -1.0f, 0.0f, false, false}, 0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.world->AddGroundPlane(0.0f);
    Truck& t = rig.Add(550.0f, 270.0f);
    t.controls.throttle = 1.0f;
    ASSERT_LT(rig.RunUntil([&] { return rig.State(t).forwardSpeedKmh >= 155.0f; }, 30.0f), 30.0f);
    // Replaces the whole set of controls, so the full throttle of the run-up ends in the same step
    // as the braking begins.
    t.controls = c.controls;
    float time = 0.0f, widest = 0.0f, turned = 0.0f;
    const float took = rig.RunUntil([&] {
      time += kDt;
      // Cases without a tap have a tap time of 0 and so are straight from the first step on.
      if (time >= c.tap) t.controls.steer = 0.0f;
      const VehicleState s = rig.State(t);
      const Vec3 f = Forward(s.chassis.rotation);
      // The worst values over the whole stop are kept: a truck that swerved and came back would
      // look straight at the end.
      widest = std::max(widest, std::fabs(s.chassis.position.x));
      turned = std::max(turned, std::fabs(std::atan2(f.x, f.z)) * 180.0f / kPi);
      return s.forwardSpeedKmh < 1.0f;
    }, 20.0f);
    // From 155 to 1 km/h is about 43 m/s, so this asks for a mean deceleration of at least 6.6
    // m/s².
    EXPECT_LT(took, 6.5f);
    EXPECT_LT(turned, 3.0f);   // no spin: the nose stays on the road ahead
    EXPECT_LT(widest, 1.5f);   // in its lane
    EXPECT_GT(UpDot(rig.State(t).chassis.rotation), 0.99f);
  }
}

TEST(BulletVehicle, OrdinaryTurnsDoNotTipTheTruck) {
  struct Case {
    const char* name;
    float torque, top, speed;
    bool slalom;  // full lock, side to side every second
  };
  const Case cases[] = {
      {"full lock at 80", 230.0f, 180.0f, 80.0f, false},
      {"full lock at 170", 230.0f, 180.0f, 170.0f, false},
      {"full lock at 250", 500.0f, 280.0f, 250.0f, false},
      {"slalom at 120", 230.0f, 180.0f, 120.0f, true},
      {"slalom at 200", 500.0f, 280.0f, 200.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.world->AddGroundPlane(0.0f);
    Truck& t = rig.Add(c.torque, c.top);
    t.controls.throttle = 1.0f;
    ASSERT_LT(rig.RunUntil([&] { return rig.State(t).forwardSpeedKmh >= c.speed; }, 60.0f), 60.0f);
    float lowestUp = 1.0f;
    int step = 0;
    rig.Run(6.0f, [&] {
      // Fifty steps of 0.02 s make one second. In a slalom, steps 0 to 49 steer right, 50 to 99
      // left, and so on. In the other cases the counter is not touched and the steering stays at
      // full right.
      t.controls.steer = c.slalom && (step++ / 50) % 2 == 1 ? -1.0f : 1.0f;
      lowestUp = std::min(lowestUp, UpDot(rig.State(t).chassis.rotation));
    });
    EXPECT_GT(lowestUp, 0.9f);  // under 25° of roll or pitch
    // No recovery may have helped: the truck has to stay up through its own handling.
    EXPECT_EQ(rig.State(t).recoveries, 0);
  }
}

TEST(BulletVehicle, TruckOnItsSideOrRoofIsPutBackOnItsWheelsAtTheNearestRoadPoint) {
  struct Case {
    const char* name;
    Pose pose;
    Vec3 expected;
  };
  // The points lie far apart, so the nearest is clear. From (12, 3) on the roof it is (10, 5),
  // under 3 m away, and from (-40, 2) on its side it is (-50, 0), about 10 m away.
  const std::vector<Vec3> points = {{100, 0, 0}, {10, 0, 5}, {-50, 0, 0}};
  const Case cases[] = {
      {"on its roof", {{12, 0.6f, 3}, AboutZ(kPi)}, {10, 0, 5}},
      {"on its side", {{-40, 1.0f, 2}, AboutZ(kPi / 2)}, {-50, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.world->AddGroundPlane(0.0f);
    rig.world->SetRecoveryPoints(points);
    const VehicleId id = rig.world->AddVehicle(kTruck, c.pose);
    for (int i = 0; i < 125; ++i) rig.world->Step(kDt);  // 2.5 s: lying there, not yet
    ASSERT_EQ(rig.world->State(id).recoveries, 0);
    // The truck must still be lying down before the wait goes on; otherwise the upright pose below
    // could come from rolling back by itself and not from the recovery.
    EXPECT_LT(UpDot(rig.world->State(id).chassis.rotation), 0.5f);
    // Three more seconds, 5.5 s in all, leave time for the recovery and for settling on the
    // wheels. Exactly one recovery also shows that an upright truck is not picked up again.
    for (int i = 0; i < 150; ++i) rig.world->Step(kDt);
    const VehicleState s = rig.world->State(id);
    EXPECT_EQ(s.recoveries, 1);
    EXPECT_LT(Distance2D(s.chassis.position, c.expected), 0.3f);
    EXPECT_NEAR(s.chassis.position.y, RideHeight(kTruck), 0.03f);
    EXPECT_GT(UpDot(s.chassis.rotation), 0.999f);
    EXPECT_EQ(s.wheelsOnGround, 4);
  }
}

TEST(BulletVehicle, TruckThatFallsOffTheWorldComesBackAtTheNearestRoadPoint) {
  Rig rig;
  // A new world without a ground plane, so that nothing catches the truck beyond the edge of the
  // island.
  rig.world = MakeBulletPhysics();
  // An island 40 m across with its top at y = 0, nothing around it.
  ASSERT_NE(rig.world->AddStaticBox(Pose{{0, -0.5f, 0}, {}}, {20, 0.5f, 20}), StaticId::None);
  // The truck leaves the island at x = 20 and flies on while it falls. (5, 5) stays the nearest
  // point until about x = 102, where the one at 200 would take over.
  rig.world->SetRecoveryPoints({{5, 0, 5}, {-15, 0, 0}, {200, 0, 0}});
  Truck& t = rig.Add(230.0f, 180.0f, 0.0f, 0.0f, kPi / 2);  // facing +X, toward the edge
  t.controls.throttle = 1.0f;
  float lowest = 10.0f;
  int recoveredAt = -1;
  int step = 0;
  rig.Run(12.0f, [&] {
    ++step;
    const VehicleState s = rig.State(t);
    lowest = std::min(lowest, s.chassis.position.y);
    if (recoveredAt < 0 && s.recoveries == 1) {
      recoveredAt = step;
      // Without this the truck, put back still facing the edge, would drive off a second time and
      // the count of one recovery would fail.
      t.controls.throttle = 0.0f;
    }
  });
  ASSERT_GT(recoveredAt, 0);
  // The drop must be deep before the recovery acts, so a truck that merely leaves the road for a
  // moment is not taken away.
  EXPECT_LT(lowest, -19.0f);
  const VehicleState s = rig.State(t);
  EXPECT_EQ(s.recoveries, 1);
  EXPECT_LT(Distance2D(s.chassis.position, {5, 0, 5}), 1.5f);  // rolls a little after the drop
  EXPECT_NEAR(s.chassis.position.y, RideHeight(kTruck), 0.03f);
  EXPECT_EQ(s.wheelsOnGround, 4);
  EXPECT_NEAR(Forward(s.chassis.rotation).x, 1.0f, 0.01f);  // still facing where it faced
}

TEST(BulletVehicle, WithoutRoadPointsARecoveredTruckGoesBackWhereItStarted) {
  Rig rig;
  rig.world->AddGroundPlane(0.0f);
  const Pose start{{3, RideHeight(kTruck), -7}, QuatFromHeading(1.0f)};
  const VehicleId id = rig.world->AddVehicle(kTruck, start);
  // No recovery points are set in this world, so the pose given to AddVehicle is the one to return
  // to. The truck is moved some 60 m from it first, so ending within 0.3 m cannot be chance.
  rig.world->Teleport(id, Pose{{40, 0.6f, 40}, AboutZ(kPi)});
  for (int i = 0; i < 250; ++i) rig.world->Step(kDt);
  const VehicleState s = rig.world->State(id);
  EXPECT_EQ(s.recoveries, 1);
  EXPECT_LT(Distance2D(s.chassis.position, start.position), 0.3f);
  EXPECT_GT(UpDot(s.chassis.rotation), 0.999f);
}

TEST(BulletVehicle, TeleportPutsTheTruckAtRestWhereAsked) {
  Rig rig;
  rig.world->AddGroundPlane(0.0f);
  Truck& t = rig.Add(500.0f, 280.0f);
  t.controls.throttle = 1.0f;
  t.controls.steer = 0.5f;
  rig.Run(5.0f);
  ASSERT_GT(Length(rig.State(t).linearVelocity), 10.0f);
  const Pose target{{-30, RideHeight(kTruck), 80}, QuatFromHeading(-2.0f)};
  rig.world->Teleport(t.id, target);
  // Read before the next step, so the velocities must be exactly zero: Teleport itself has to
  // clear them and not leave it to friction.
  VehicleState s = rig.State(t);
  EXPECT_NEAR(s.chassis.position.x, -30.0f, 1e-4f);
  EXPECT_NEAR(s.chassis.position.z, 80.0f, 1e-4f);
  EXPECT_EQ(Length(s.linearVelocity), 0.0f);
  EXPECT_EQ(Length(s.angularVelocity), 0.0f);
  // The throttle and steering from the run-up would otherwise drive the truck away from the target
  // during the next two seconds.
  t.controls = {};
  rig.Run(2.0f);
  s = rig.State(t);
  EXPECT_LT(Distance2D(s.chassis.position, target.position), 0.05f);
  EXPECT_NEAR(s.chassis.position.y, RideHeight(kTruck), 0.02f);
  const Vec3 f = Forward(s.chassis.rotation);
  EXPECT_NEAR(std::atan2(f.x, f.z), -2.0f, 0.01f);
}

TEST(BulletVehicle, AWallStopsTheTruck) {
  Rig rig;
  rig.world->AddGroundPlane(0.0f);
  // Thinner than the distance covered in one step: at 100 km/h the truck moves about 0.56 m in
  // 0.02 s. A check of positions at the end of each step alone could miss the wall altogether.
  rig.world->AddStaticBox(Pose{{0, 2, 130}, {}}, {10, 2, 0.25f});  // half a metre thick
  Truck& t = rig.Add(550.0f, 270.0f);
  t.controls.throttle = 1.0f;
  float fastest = 0.0f;
  float furthest = -100.0f;
  rig.Run(14.0f, [&] {
    const VehicleState s = rig.State(t);
    fastest = std::max(fastest, s.forwardSpeedKmh);
    furthest = std::max(furthest, s.chassis.position.z);
  });
  EXPECT_GT(fastest, 100.0f);
  // Measured from the middle of the wall, z = 130, while its near face is at 129.75. The nose may
  // therefore sink up to 0.3 m into it, but a truck that came out on the far side fails.
  EXPECT_LT(furthest, 130.0f - kTruck.halfExtents.z + 0.05f);  // Bullet's contact margin
  EXPECT_LT(rig.State(t).forwardSpeedKmh, 5.0f);
}

// Two trucks meeting head on, steering and braking: the same inputs give the same state, bit
// for bit; a different input gives another.
std::uint64_t HeadOnScenario(float secondThrottle) {
  // Everything is built anew in each call, so nothing carries over from one run to the next and
  // the hashes depend on the inputs alone.
  Rig rig;
  rig.world->AddGroundPlane(0.0f);
  rig.world->AddStaticBox(Pose{{8, 1, 30}, QuatFromHeading(0.3f)}, {1, 1, 1});
  Truck& a = rig.Add(500.0f, 280.0f, 0.0f, 0.0f, 0.0f);
  Truck& b = rig.Add(230.0f, 180.0f, 1.0f, 70.0f, kPi);
  a.values.turbo = a.values.nitro = true;
  a.controls.throttle = 1.0f;
  a.controls.nitro = true;
  b.controls.throttle = secondThrottle;
  int step = 0;
  rig.Run(10.0f, [&] {
    ++step;
    // The steering depends on the step count and on nothing measured, so each run receives
    // identical input. One full swing takes about 126 steps, 2.5 s.
    a.controls.steer = std::sin(static_cast<float>(step) * 0.05f) * 0.3f;
    if (step == 300) b.controls = DriveControls{-1.0f, 0.4f, 0.0f, false, false};
  });
  return rig.world->StateHash();
}

TEST(BulletVehicle, SameInputsGiveTheSameStateHash) {
  const std::uint64_t first = HeadOnScenario(1.0f);
  EXPECT_EQ(HeadOnScenario(1.0f), first);
  // Guards the check above: a hash that missed the trucks' state would give equal values for
  // different inputs as well.
  EXPECT_NE(HeadOnScenario(0.9f), first);
}

TEST(BulletVehicle, BadNumbersAreRefusedAndNothingNonFiniteComesOut) {
  // Collects the messages, so the test can check that bad numbers are reported as well as refused.
  // TakeNew hands over what has arrived since it was last called.
  pg::MemoryLog log;
  Rig rig;
  rig.world->AddGroundPlane(0.0f);
  Truck& t = rig.Add(230.0f, 180.0f);

  rig.world->SetInput(t.id, VehicleInput{NAN, INFINITY, NAN, false});
  for (int i = 0; i < 50; ++i) rig.world->Step(kDt);
  VehicleState s = rig.State(t);
  for (float v : {s.chassis.position.x, s.chassis.position.y, s.chassis.position.z, s.chassis.rotation.w,
                  s.linearVelocity.x, s.forwardSpeedKmh, s.wheels[0].compression}) {
    EXPECT_TRUE(std::isfinite(v));
  }
  EXPECT_NEAR(s.chassis.position.y, RideHeight(kTruck), 0.02f);
  // One message for the one call, although it held three bad numbers and fifty steps followed.
  EXPECT_EQ(log.TakeNew().size(), 1u);

  rig.world->Teleport(t.id, Pose{{NAN, 1, 0}, {}});
  // A quaternion of all zeros is finite but has no length, so it cannot be made into a rotation
  // and must be refused as well.
  rig.world->Teleport(t.id, Pose{{0, 1, 0}, Quat{0, 0, 0, 0}});
  s = rig.State(t);
  EXPECT_NEAR(s.chassis.position.x, 0.0f, 1e-3f);
  EXPECT_EQ(log.TakeNew().size(), 2u);

  // A mesh with an index past its vertices and an incomplete triangle keeps the good triangle.
  EXPECT_NE(rig.world->AddStaticMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 2, 1, 0, 7, 1, 2}),
            StaticId::None);
  // The only triangle points past the two vertices. With none left there is nothing to add, and
  // the call returns None.
  EXPECT_EQ(rig.world->AddStaticMesh({{0, 0, 0}, {1, 0, 0}}, {0, 1, 5}), StaticId::None);
  EXPECT_EQ(rig.world->AddStaticBox(Pose{{0, 0, 0}, {}}, {1, -1, 1}), StaticId::None);
  EXPECT_EQ(log.TakeNew().size(), 4u);

  VehicleParams bad = kTruck;
  bad.mass = NAN;
  bad.wheelRadius = -1.0f;
  const VehicleId other = rig.world->AddVehicle(bad, Pose{{20, RideHeight(kTruck), 0}, {}});
  for (int i = 0; i < 100; ++i) rig.world->Step(kDt);
  EXPECT_NEAR(rig.world->State(other).chassis.position.y, RideHeight(kTruck), 0.02f);
  // One message for each of the two bad fields. The truck still settles at the normal ride height,
  // so usable values took their place.
  EXPECT_EQ(log.TakeNew().size(), 2u);

  rig.world->RemoveVehicle(other);
  EXPECT_FALSE(rig.world->HasVehicle(other));
  // The id of a removed truck may still be asked about: State answers with a zeroed state, and the
  // input and the step that follow must run without touching it.
  EXPECT_EQ(rig.world->State(other).chassis.position.y, 0.0f);
  rig.world->SetInput(other, VehicleInput{1000.0f, 0.0f, 0.0f, false});  // ignored
  rig.world->Step(kDt);
}

}  // namespace
}  // namespace pg::vehicle::testing
