/*
 * Drives the player's truck from a scenario script through the same input record that the vehicle
 * package holds. The drive command sets the controls, lets game time run and then releases them,
 * while nitro only sets a flag that lasts across commands. To drive with nitro, a script therefore
 * turns it on first and off afterwards.
 */
#include <algorithm>

#include "app/commands.h"
#include "app/scenario.h"
#include "platform/runtime.h"
#include "platform/vehicle.h"

namespace pg {

namespace {
Runtime& Rt(AppServices s) {
  if (!s.runtime) throw ScenarioError("this run has no game");
  return *s.runtime;
}
}  // namespace

void InstallDriveCommands(ScenarioRunner& runner, AppServices s) {
  runner.AddCommand(
      "drive", "drive THROTTLE STEER SECONDS",
      "hold the driving controls for SECONDS (throttle and steer -1..1; a negative throttle brakes, then reverses)",
      [s](const std::vector<Token>& a) {
        if (a.size() != 3) throw ScenarioError("expected: drive THROTTLE STEER SECONDS");
        const float throttle = ScenarioRunner::ParseFloat(a[0], "THROTTLE");
        const float steer = ScenarioRunner::ParseFloat(a[1], "STEER");
        const float seconds = ScenarioRunner::ParseFloat(a[2], "SECONDS");
        // Written as a negated comparison so that NaN is refused along with negative numbers; 0 is
        // allowed.
        if (!(seconds >= 0) || seconds > 3600) throw ScenarioError("SECONDS must be between 0 and 3600");
        DrivingInput& in = VehiclePackage::Of(Rt(s)).input;
        // Out-of-range controls are held at their ends, as a pedal cannot go further.
        in.throttle = std::clamp(throttle, -1.0f, 1.0f);
        in.steer = std::clamp(steer, -1.0f, 1.0f);
        // Returns only after the given game time has run, so the next command sees the truck where
        // the drive left it.
        Rt(s).Advance(seconds);
        // Without this the truck would go on driving during later waits. The nitro flag is left as
        // it was.
        in.throttle = 0;
        in.steer = 0;
      });
  runner.AddCommand("nitro", "nitro on|off", "hold or release the nitro button", [s](const std::vector<Token>& a) {
    if (a.size() != 1 || (a[0].text != "on" && a[0].text != "off")) throw ScenarioError("expected: nitro on|off");
    VehiclePackage::Of(Rt(s)).input.nitro = a[0].text == "on";
  });
  runner.AddCommand("warp", "warp X Y Z [HEADING]",
                    "put the player's truck at a world position (heading in degrees about up), at rest",
                    [s](const std::vector<Token>& a) {
                      if (a.size() != 3 && a.size() != 4) throw ScenarioError("expected: warp X Y Z [HEADING]");
                      Vec3 p{ScenarioRunner::ParseFloat(a[0], "X"), ScenarioRunner::ParseFloat(a[1], "Y"),
                             ScenarioRunner::ParseFloat(a[2], "Z")};
                      const float heading = a.size() == 4 ? ScenarioRunner::ParseFloat(a[3], "HEADING") : 0.0f;
                      DriveController* truck = VehiclePackage::Of(Rt(s)).playerVehicle();
                      // Only a running drive has a truck, so the pointer is checked before the
                      // warp.
                      if (!truck) throw ScenarioError("there is no player's truck (start a drive first)");
                      truck->Warp(p, heading);
                    });
}

}  // namespace pg
