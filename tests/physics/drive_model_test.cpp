// The drive train alone, stepped at the game's 0.02 s with the speed handed in by the test.
#include "platform/drive_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "platform/log.h"

namespace pg::vehicle {
namespace {

// Checks how a drive model turns controls, a speed and stored car values into engine, brake and
// steer outputs, covering turbo, nitro, fuel, pumping, direction, flame and refusal of bad
// numbers. Most tests fill a Drive fixture, run it for some seconds and then read two things: the
// values, which accumulate from step to step, and the output of the final step. The speed never
// follows from the force, so a test stays at the operating point it chose. The pure force curve is
// queried directly on a constant model, without stepping. Expected numbers are worked out by hand
// from the rates in TestTuning, so changing a rate there means reworking the tables.
constexpr float kDt = 0.02f;

// The rates the tables below are written against, spelled out so that retuning the game's
// defaults does not rewrite these tests.
DriveTuning TestTuning() {
  DriveTuning t;
  t.forcePerTorque = 25.0f;
  t.gearedTopSpeed = 180.0f;
  t.constantPowerFrom = 0.4f;
  t.governorBand = 0.01f;
  t.turboMax = 9.0f;
  t.turboBuildRate = 6.0f;
  t.turboDecayRate = 12.0f;
  t.turboForceGain = 0.3f;
  t.flameBoost = 4.5f;
  t.nitroMax = 100.0f;
  t.nitroBurnRate = 20.0f;
  t.nitroRefillRate = 2.0f;
  t.nitroForceShare = 0.5f;
  t.nitroTopSpeedGain = 0.1f;
  t.fuelPerSecond = 0.1f;
  t.maxBrakeForce = 16000.0f;
  t.coastBrakeForce = 900.0f;
  t.reverseTopSpeed = 30.0f;
  return t;
}

// Rounds rather than truncates, because 0.02 has no exact float form: a quotient landing just
// under 10 would otherwise lose a whole step. A duration of 0 gives no steps.
int Steps(float seconds) { return static_cast<int>(std::lround(seconds / kDt)); }

// One car under test. The model and the values persist between calls to Run, so a test can change
// the controls or the speed halfway and carry on from the state reached so far.
struct Drive {
  DriveModel model{TestTuning()};
  DriveValues values;
  DriveControls controls;
  float speedKmh = 0.0f;
  VehicleInput last;

  // Keeps only the final step's output in last, so checks on it describe the end of the run and
  // not an average. With 0 seconds nothing is stepped and last stays as it was.
  void Run(float seconds) {
    for (int i = 0; i < Steps(seconds); ++i) last = model.Step(values, controls, speedKmh, kDt);
  }
};

// Each case holds the controls for one time, lets go for another, then reads the boost. Build-up
// scales with throttle: 6 per second at half throttle for 1 s gives 3. Decay runs at 12 per
// second, so 0.5 s off the throttle takes a full 9 down to 3. The two cases at throttle -1 differ
// only in speed: at rest it drives the car backwards and builds boost, at 40 km/h it brakes and
// builds none.
TEST(DriveModelTurbo, BuildsUnderThrottleToNineAndDecaysOffIt) {
  struct Case {
    const char* name;
    bool turbo;
    float throttle, brake, held, released, speedKmh, expected;
  };
  const Case cases[] = {
      {"full throttle 1 s", true, 1.0f, 0.0f, 1.0f, 0.0f, 40.0f, 6.0f},
      {"half throttle 1 s", true, 0.5f, 0.0f, 1.0f, 0.0f, 40.0f, 3.0f},
      {"reaches the cap", true, 1.0f, 0.0f, 1.5f, 0.0f, 40.0f, 9.0f},
      {"never above the cap", true, 1.0f, 0.0f, 10.0f, 0.0f, 40.0f, 9.0f},
      {"decays off throttle", true, 1.0f, 0.0f, 10.0f, 0.5f, 40.0f, 3.0f},
      {"never below 0", true, 1.0f, 0.0f, 10.0f, 2.0f, 40.0f, 0.0f},
      {"builds reversing", true, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 6.0f},
      {"not while braking", true, 1.0f, 1.0f, 1.0f, 0.0f, 40.0f, 0.0f},
      {"not braking with negative throttle", true, -1.0f, 0.0f, 1.0f, 0.0f, 40.0f, 0.0f},
      {"no turbo installed", false, 1.0f, 0.0f, 5.0f, 0.0f, 40.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drive d;
    d.values.turbo = c.turbo;
    d.speedKmh = c.speedKmh;
    d.controls.throttle = c.throttle;
    d.controls.brake = c.brake;
    d.Run(c.held);
    d.controls = {};
    d.Run(c.released);
    // The tolerance absorbs rounding that piles up over as many as 600 small additions and
    // subtractions.
    EXPECT_NEAR(d.values.turboBoost, c.expected, 1e-3f);
  }
}

TEST(DriveModelTurbo, FullBoostRaisesTheEngineForce) {
  Drive plain, boosted;
  boosted.values.turbo = true;
  for (Drive* d : {&plain, &boosted}) {
    d->speedKmh = 40.0f;
    d->controls.throttle = 1.0f;
    // At 6 per second the cap of 9 is reached after 1.5 s, so 2 s leaves the boost settled at its
    // maximum.
    d->Run(2.0f);
  }
  ASSERT_FLOAT_EQ(boosted.values.turboBoost, 9.0f);
  // Full boost adds the whole turboForceGain of 0.3, hence 1.3 times the plain car's force at the
  // same speed and throttle.
  EXPECT_NEAR(boosted.last.engineForce / plain.last.engineForce, 1.3f, 1e-3f);
}

// Runs two identical cars, of which only one may hold the nitro button, so that the difference in
// engine force is the nitro's share alone. Burning takes 20 per second (100 to 80 in 1 s) and
// refilling gives 2 per second (50 to 60 in 5 s). In the case starting at 10 the store is gone
// after 0.5 s, so the final step shows no extra thrust.
TEST(DriveModelNitro, BurnsWhileHeldRefillsWhenReleasedWithinItsLimits) {
  struct Case {
    const char* name;
    bool installed, held;
    float throttle, start, seconds, expected;
    bool extraThrust;
  };
  const Case cases[] = {
      {"burns while held", true, true, 1.0f, 100.0f, 1.0f, 80.0f, true},
      {"never below 0", true, true, 1.0f, 10.0f, 1.0f, 0.0f, false},  // empty by the end
      {"empty gives nothing", true, true, 1.0f, 0.0f, 1.0f, 0.0f, false},
      {"refills when released", true, false, 1.0f, 50.0f, 5.0f, 60.0f, false},
      {"never above its max", true, false, 0.0f, 99.0f, 5.0f, 100.0f, false},
      {"needs the throttle", true, true, 0.0f, 100.0f, 1.0f, 100.0f, false},
      {"not installed", false, true, 1.0f, 100.0f, 1.0f, 100.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drive with, without;
    for (Drive* d : {&with, &without}) {
      d->values.nitro = c.installed;
      d->values.nitroAmount = c.start;
      d->speedKmh = 60.0f;
      d->controls.throttle = c.throttle;
    }
    with.controls.nitro = c.held;
    with.Run(c.seconds);
    without.Run(c.seconds);
    EXPECT_NEAR(with.values.nitroAmount, c.expected, 1e-3f);
    if (c.extraThrust) {
      // Half the engine's peak force on top: 0.5 × 230 × 25 N.
      EXPECT_NEAR(with.last.engineForce - without.last.engineForce, 2875.0f, 1.0f);
    } else {
      EXPECT_FLOAT_EQ(with.last.engineForce, without.last.engineForce);
    }
  }
}

// The nitro gain of 0.1 lifts the limit from 180 to 198 km/h. The three single steps check that
// force is exactly 0 at the normal limit, returns when nitro is held at that same speed, and is 0
// again at the raised limit.
TEST(DriveModelNitro, PushesPastTheTopSpeedOnlyWhileItBurns) {
  Drive d;
  d.values.nitro = true;
  d.speedKmh = 180.0f;
  d.controls.throttle = 1.0f;
  d.Run(kDt);
  EXPECT_EQ(d.last.engineForce, 0.0f);
  d.controls.nitro = true;
  d.Run(kDt);
  EXPECT_GT(d.last.engineForce, 1000.0f);
  d.speedKmh = 198.0f;  // 10 % above
  d.Run(kDt);
  EXPECT_EQ(d.last.engineForce, 0.0f);
}

// Full throttle uses 0.1 per second, so 10 s costs 1 unit and half throttle costs 0.5. Reversing
// from rest costs as much as driving forward, while the same negative throttle at 60 km/h is a
// brake and costs nothing.
TEST(DriveModelFuel, IsUsedInProportionToTheThrottleThatDrives) {
  struct Case {
    const char* name;
    float throttle, speedKmh, expectedUse;
  };
  const Case cases[] = {
      {"full throttle", 1.0f, 60.0f, 1.0f},
      {"half throttle", 0.5f, 60.0f, 0.5f},
      {"released", 0.0f, 60.0f, 0.0f},
      {"reversing", -1.0f, 0.0f, 1.0f},
      {"negative throttle braking", -1.0f, 60.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drive d;
    d.values.fuel = 30.0f;
    d.speedKmh = c.speedKmh;
    d.controls.throttle = c.throttle;
    d.Run(10.0f);
    EXPECT_NEAR(30.0f - d.values.fuel, c.expectedUse, 1e-3f);
  }
}

TEST(DriveModelFuel, EngineStopsWhenTheTankRunsDry) {
  Drive d;
  // Enough for 0.5 s at full throttle, so the tank empties halfway through the 1 s run and the
  // last step is taken with a dry engine.
  d.values.fuel = 0.05f;
  d.values.turbo = d.values.flame = true;
  d.speedKmh = 50.0f;
  d.controls.throttle = 1.0f;
  d.Run(1.0f);
  EXPECT_EQ(d.values.fuel, 0.0f);
  EXPECT_FALSE(d.values.engineRunning);
  EXPECT_EQ(d.last.engineForce, 0.0f);
  EXPECT_FALSE(d.values.flameVisible);
  d.Run(1.0f);
  EXPECT_EQ(d.values.turboBoost, 0.0f);  // decayed: no engine, no boost
  EXPECT_EQ(d.last.engineForce, 0.0f);

  // Brakes and steering still work without the engine.
  d.controls = DriveControls{0.0f, 0.7f, 1.0f, false, false};
  d.Run(kDt);
  EXPECT_FLOAT_EQ(d.last.brakeForce, 16000.0f);
  EXPECT_FLOAT_EQ(d.last.steer, 0.7f);
}

// The refuelling countdown writes fuel input 1 once every 0.2 s (ten physics steps).
TEST(DriveModelPump, AddsOneUnitPerCountdownStepUpToTheCapacity) {
  Drive d;
  d.values.fuelCapacity = 62.0f;
  d.values.fuel = 24.9f;
  // 37 units bring 24.9 to 61.9, and the 38th would make 62.9, which is why the last pass is
  // checked against the capacity instead of the running sum.
  for (int step = 1; step <= 38; ++step) {
    d.values.fuelInput = 1.0f;
    // Covers ten steps but must add only one unit: the step that takes the input also sets it back
    // to 0, so the remaining nine find nothing to add.
    d.Run(0.2f);
    EXPECT_EQ(d.values.fuelInput, 0.0f);
    if (step < 38) {
      ASSERT_NEAR(d.values.fuel, 24.9f + static_cast<float>(step), 1e-3f) << "step " << step;
    }
  }
  EXPECT_FLOAT_EQ(d.values.fuel, 62.0f);  // 62.9 capped

  d.values.fuelInput = 1.0f;  // a full tank takes no more
  d.Run(0.2f);
  EXPECT_FLOAT_EQ(d.values.fuel, 62.0f);
}

TEST(DriveModelPump, TakeFuelInputAddsOneUnitOnlyForAnInputOfOne) {
  struct Case {
    const char* name;
    float fuel, input, added, after;
  };
  const Case cases[] = {
      {"one unit", 30.0f, 1.0f, 1.0f, 31.0f},
      {"stops at capacity", 61.5f, 1.0f, 0.5f, 62.0f},
      {"full tank", 62.0f, 1.0f, 0.0f, 62.0f},
      {"no input", 30.0f, 0.0f, 0.0f, 30.0f},
      {"half an input", 30.0f, 0.5f, 0.0f, 30.0f},
      {"negative input", 30.0f, -1.0f, 0.0f, 30.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriveModel model(TestTuning());
    DriveValues v;
    v.fuelCapacity = 62.0f;
    v.fuel = c.fuel;
    v.fuelInput = c.input;
    EXPECT_FLOAT_EQ(model.TakeFuelInput(v), c.added);
    EXPECT_FLOAT_EQ(v.fuel, c.after);
  }
}

TEST(DriveModelPump, RestartsADryEngine) {
  Drive d;
  d.values.fuel = 0.0f;
  d.controls.throttle = 1.0f;
  d.Run(kDt);
  EXPECT_EQ(d.last.engineForce, 0.0f);
  d.values.fuelInput = 1.0f;
  // A single step has to both take the unit and produce force, so the intake must come before the
  // engine's fuel check within a step.
  d.Run(kDt);
  EXPECT_TRUE(d.values.engineRunning);
  EXPECT_GT(d.last.engineForce, 0.0f);
}

// Torque alone would make the motor 500 / 230 ≈ 2.17 times as strong. Gearing for 280 instead of
// 180 km/h scales that by 180 / 280 to about 1.40, which is what the two lower-speed rows bracket.
// At 120 and 170 km/h the share must have risen to between 2 and 3.
TEST(DriveModelEngine, TheMotorUpgradeGivesMoreForceAndAHigherTopSpeed) {
  const DriveModel model(TestTuning());
  // Geared for its higher top speed, the motor pulls less at a launch than its torque alone
  // would, and keeps pulling where the stock engine has run out of revs.
  struct Row {
    float kmh, lowest, highest;  // the motor's force as a share of the stock engine's
  };
  for (const Row& r : {Row{0, 1.35f, 1.45f}, Row{60, 1.35f, 1.45f}, Row{120, 2.0f, 3.0f}, Row{170, 2.0f, 3.0f}}) {
    SCOPED_TRACE(r.kmh);
    const float share = model.EngineForce(500.0f, 280.0f, r.kmh) / model.EngineForce(230.0f, 180.0f, r.kmh);
    EXPECT_GE(share, r.lowest);
    EXPECT_LE(share, r.highest);
  }
  EXPECT_FLOAT_EQ(model.PeakForce(500.0f, 280.0f), 500.0f * 25.0f * 180.0f / 280.0f);
  // The stock engine must be at exactly 0 here, so this speed cannot serve as a row above: the
  // share would divide by zero.
  EXPECT_EQ(model.EngineForce(230.0f, 180.0f, 180.0f), 0.0f);
  EXPECT_GT(model.EngineForce(500.0f, 280.0f, 180.0f), 3000.0f);
}

TEST(DriveModelEngine, ForceFadesToNothingAtTheTopSpeed) {
  const DriveModel model(TestTuning());
  float previous = model.EngineForce(230.0f, 180.0f, 0.0f);
  // At a standstill the stock engine gives its peak, 230 × 25 = 5750 N, with a gearing factor of
  // 180 / 180 = 1.
  EXPECT_FLOAT_EQ(previous, 5750.0f);
  for (float kmh = 10.0f; kmh <= 200.0f; kmh += 10.0f) {
    const float f = model.EngineForce(230.0f, 180.0f, kmh);
    // Equality is allowed because the force may stay level over a range, and it stays at 0 from
    // 180 to 200 km/h.
    EXPECT_LE(f, previous) << kmh;  // never more at a higher speed
    previous = f;
  }
  // Only 3 km/h below the limit there must still be a strong pull. The governor band is 1 % of
  // 180, or 1.8 km/h, so 177 lies just outside it and a wider fade would fail here.
  EXPECT_GT(model.EngineForce(230.0f, 180.0f, 177.0f), 2000.0f);
  EXPECT_EQ(model.EngineForce(230.0f, 180.0f, 180.0f), 0.0f);
  EXPECT_EQ(model.EngineForce(230.0f, 180.0f, 190.0f), 0.0f);
}

// The sign of the speed decides what the throttle means: pushing against the motion brakes in
// proportion, pushing with it or from rest drives. Brake force is positive in both directions of
// travel, while engine force is negative in reverse. The 900 N drag belongs to a released throttle
// only, so at the reverse limit with the throttle still held both forces are 0.
TEST(DriveModelDirection, NegativeThrottleBrakesThenReverses) {
  struct Case {
    const char* name;
    float speedKmh, throttle, brake;
    int engineSign;  // -1, 0, 1
    float brakeForce;
  };
  const Case cases[] = {
      {"rolling forward: brakes", 50.0f, -1.0f, 0.0f, 0, 16000.0f},
      {"half negative: half brake", 50.0f, -0.5f, 0.0f, 0, 8000.0f},
      {"at rest: reverses", 0.0f, -1.0f, 0.0f, -1, 0.0f},
      {"backing: keeps reversing", -20.0f, -1.0f, 0.0f, -1, 0.0f},
      {"at the reverse limit", -30.0f, -1.0f, 0.0f, 0, 0.0f},
      {"backing, throttle forward: brakes", -20.0f, 1.0f, 0.0f, 0, 16000.0f},
      {"brake beats throttle", 50.0f, 1.0f, 1.0f, 0, 16000.0f},
      {"released: drivetrain drag", 50.0f, 0.0f, 0.0f, 0, 900.0f},
      {"forward", 50.0f, 1.0f, 0.0f, 1, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drive d;
    d.speedKmh = c.speedKmh;
    d.controls.throttle = c.throttle;
    d.controls.brake = c.brake;
    d.Run(kDt);
    const int sign = d.last.engineForce > 0.0f ? 1 : d.last.engineForce < 0.0f ? -1 : 0;
    EXPECT_EQ(sign, c.engineSign) << d.last.engineForce;
    EXPECT_FLOAT_EQ(d.last.brakeForce, c.brakeForce);
  }
}

// Drives one car with the excessive controls and a twin with the limits they should be cut to,
// then compares outputs and fuel. Fuel matters because an unclamped throttle of 5 could burn more
// even where the force looked right.
TEST(DriveModelControls, OutOfRangeControlsAreClamped) {
  struct Case {
    const char* name;
    DriveControls given, same;
  };
  const Case cases[] = {
      {"throttle above 1", {5.0f, 0.0f, 0.0f, false, false}, {1.0f, 0.0f, 0.0f, false, false}},
      {"throttle below -1", {-7.0f, 0.0f, 0.0f, false, false}, {-1.0f, 0.0f, 0.0f, false, false}},
      {"steer above 1", {0.5f, 3.0f, 0.0f, false, false}, {0.5f, 1.0f, 0.0f, false, false}},
      {"steer below -1", {0.5f, -2.0f, 0.0f, false, false}, {0.5f, -1.0f, 0.0f, false, false}},
      {"brake above 1", {0.0f, 0.0f, 4.0f, false, false}, {0.0f, 0.0f, 1.0f, false, false}},
      {"negative brake", {0.5f, 0.0f, -1.0f, false, false}, {0.5f, 0.0f, 0.0f, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Backing, standing and rolling forward are all needed, since the same throttle sign drives at
    // one speed and brakes at another.
    for (float kmh : {-10.0f, 0.0f, 50.0f}) {
      Drive a, b;
      a.speedKmh = b.speedKmh = kmh;
      a.controls = c.given;
      b.controls = c.same;
      a.Run(0.5f);
      b.Run(0.5f);
      EXPECT_FLOAT_EQ(a.last.engineForce, b.last.engineForce);
      EXPECT_FLOAT_EQ(a.last.brakeForce, b.last.brakeForce);
      EXPECT_FLOAT_EQ(a.last.steer, b.last.steer);
      EXPECT_FLOAT_EQ(a.values.fuel, b.values.fuel);
    }
  }
}

// The flame appears above a boost of 4.5: at 6 per second, 0.5 s reaches 3 and 1 s reaches 6.
// Burning nitro shows it without any turbo, from the first step.
TEST(DriveModelFlame, ShowsUnderBoostOrNitroWhenInstalled) {
  struct Case {
    const char* name;
    bool flame, turbo, nitro;
    float seconds;
    bool visible;
  };
  const Case cases[] = {
      {"low boost", true, true, false, 0.5f, false},       // boost 3
      {"high boost", true, true, false, 1.0f, true},       // boost 6
      {"no flame installed", false, true, true, 2.0f, false},
      {"nitro burning", true, false, true, kDt, true},
      {"no turbo, no nitro", true, false, false, 2.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drive d;
    d.values.flame = c.flame;
    d.values.turbo = c.turbo;
    d.values.nitro = c.nitro;
    d.speedKmh = 40.0f;
    d.controls.throttle = 1.0f;
    d.controls.nitro = c.nitro;
    d.Run(c.seconds);
    EXPECT_EQ(d.values.flameVisible, c.visible);
  }
  Drive d;
  d.values.flame = d.values.turbo = true;
  d.controls.throttle = 1.0f;
  d.Run(2.0f);
  ASSERT_TRUE(d.values.flameVisible);
  d.controls.throttle = 0.0f;
  // One step lowers the boost by only 12 × 0.02 = 0.24, from 9 to 8.76, still far above the 4.5
  // threshold. The flame can therefore only have gone out because the throttle was released.
  d.Run(kDt);
  EXPECT_FALSE(d.values.flameVisible);  // off the throttle at once, boost or not
}

// A NaN or infinity anywhere is refused: the outputs and the values stay finite, the last good
// value is kept, and one log line names the value for each run of refusals.
TEST(DriveModelGuard, NonFiniteValuesNeverComeOutAndAreNamedInTheLog) {
  struct Case {
    const char* name;
    // Writes the bad number into one field, either an input or a stored value. The name in the
    // same row must match the one the model logs for that field.
    std::function<void(Drive&, float)> poison;
    std::function<float(const Drive&)> kept;  // the value that must be back (NAN: not checked)
    float expectKept;
  };
  // For fields with no single value to come back to: the controls are not stored in the values,
  // and boost and nitro keep changing from step to step.
  const auto none = [](const Drive&) { return NAN; };
  const Case cases[] = {
      {"throttle", [](Drive& d, float x) { d.controls.throttle = x; }, none, NAN},
      {"steer", [](Drive& d, float x) { d.controls.steer = x; }, none, NAN},
      {"brake", [](Drive& d, float x) { d.controls.brake = x; }, none, NAN},
      {"speed", [](Drive& d, float x) { d.speedKmh = x; }, [](const Drive& d) { return d.values.speed; }, 60.0f},
      {"fuel", [](Drive& d, float x) { d.values.fuel = x; }, [](const Drive& d) { return d.values.fuel; }, NAN},
      {"fuelCapacity", [](Drive& d, float x) { d.values.fuelCapacity = x; },
       [](const Drive& d) { return d.values.fuelCapacity; }, 62.0f},
      {"fuelInput", [](Drive& d, float x) { d.values.fuelInput = x; },
       [](const Drive& d) { return d.values.fuelInput; }, 0.0f},
      {"engineTorque", [](Drive& d, float x) { d.values.engineTorque = x; },
       [](const Drive& d) { return d.values.engineTorque; }, 230.0f},
      {"topSpeed", [](Drive& d, float x) { d.values.topSpeed = x; },
       [](const Drive& d) { return d.values.topSpeed; }, 180.0f},
      {"turboBoost", [](Drive& d, float x) { d.values.turboBoost = x; }, none, NAN},
      {"nitroAmount", [](Drive& d, float x) { d.values.nitroAmount = x; }, none, NAN},
  };
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (const Case& c : cases) {
    for (float x : bad) {
      SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(x));
      // A new log for each bad number, so that the count of one line below belongs to this
      // combination alone.
      pg::MemoryLog log;
      Drive d;
      d.values.turbo = d.values.nitro = d.values.flame = true;
      d.speedKmh = 60.0f;
      d.controls.throttle = 0.8f;
      d.controls.nitro = true;
      // Gives the model good values to fall back on, and gets turbo, nitro and fuel use under way
      // before the first bad number arrives.
      d.Run(0.5f);
      const float fuelBefore = d.values.fuel;
      for (int i = 0; i < 3; ++i) {  // the same bad value three steps running: one line
        // Repeated before every step because the model puts a finite number back into the values.
        // Without this the second and third steps would have nothing to refuse.
        c.poison(d, x);
        d.Run(kDt);
      }
      for (float v : {d.last.engineForce, d.last.brakeForce, d.last.steer, d.values.speed, d.values.fuel,
                      d.values.fuelCapacity, d.values.fuelInput, d.values.turboBoost, d.values.nitroAmount,
                      d.values.engineTorque, d.values.topSpeed}) {
        EXPECT_TRUE(std::isfinite(v));
      }
      if (!std::isnan(c.expectKept)) {
        EXPECT_FLOAT_EQ(c.kept(d), c.expectKept);
      }
      if (std::string(c.name) == "fuel") {
        // Three steps at 0.8 throttle use 0.8 × 0.1 × 0.06 = 0.0048, which fits within the
        // tolerance.
        EXPECT_NEAR(d.values.fuel, fuelBefore, 0.01f);  // kept, less three steps of use
      }
      const auto lines = log.TakeNew();
      ASSERT_EQ(lines.size(), 1u);
      // The trailing space makes the name match whole, so a line about fuelCapacity or fuelInput
      // cannot pass for fuel.
      EXPECT_NE(lines[0].find(std::string("refused ") + c.name + " "), std::string::npos) << lines[0];
    }
  }
}

TEST(DriveModelGuard, RefusesABadStepLengthAndATopSpeedOfZero) {
  pg::MemoryLog log;
  Drive d;
  d.controls.throttle = 1.0f;
  // Calls Step directly because Run can only pass kDt.
  d.last = d.model.Step(d.values, d.controls, 50.0f, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(d.values.fuel, 62.0f);  // no step ran
  EXPECT_EQ(d.last.engineForce, 0.0f);
  // Zero is finite yet still refused as a top speed. Unlike a bad step length, this does not
  // cancel the step: the value returns to 180 and the engine pulls in the same call.
  d.values.topSpeed = 0.0f;
  d.last = d.model.Step(d.values, d.controls, 50.0f, kDt);
  EXPECT_FLOAT_EQ(d.values.topSpeed, 180.0f);
  EXPECT_GT(d.last.engineForce, 0.0f);
  // One line for the step length and one for the top speed.
  EXPECT_EQ(log.lines().size(), 2u);
}

}  // namespace
}  // namespace pg::vehicle
