// Scenario commands of the window: `screenshot FILE`, and `wait` and `drive` in real time (the
// window keeps drawing frames of the real time that passes).
#include "app/commands.h"
#include "app/scenario.h"
#include "frontend/window_app.h"

#include <algorithm>

#include "platform/runtime.h"
#include "platform/vehicle.h"

namespace pg {

// `screenshot` is added in headless runs too, so that it can fail there with a clear reason;
// `wait` and `drive` are added here only when there is a window.
void InstallWindowCommands(ScenarioRunner& runner, AppServices s) {
  runner.AddCommand("screenshot", "screenshot FILE", "save the frame on screen as a PNG file (window mode)",
                    [s](const std::vector<Token>& a) {
                      if (a.size() != 1 || a[0].text.empty()) throw ScenarioError("expected: screenshot FILE");
                      if (!s.window) throw ScenarioError("screenshot needs the window (this run is headless)");
                      std::string error;
                      // The reason for a failed save becomes the error of the script line.
                      if (!s.window->SaveScreenshot(a[0].text, &error)) throw ScenarioError(error);
                    });
  if (!s.window) return;
  runner.AddCommand("wait", "wait S",
                    "advance game time by S seconds (frames of 1/60 s headless; real time in the window)",
                    [s](const std::vector<Token>& a) {
                      if (a.size() != 1) throw ScenarioError("expected: wait S");
                      const float seconds = ScenarioRunner::ParseFloat(a[0], "S");
                      // Written as !(seconds >= 0) because NaN fails every comparison: this form
                      // refuses it, where seconds < 0 would let it pass. 0 is accepted, and so is
                      // a whole day.
                      if (!(seconds >= 0) || seconds > 86400) throw ScenarioError("S must be between 0 and 86400 seconds");
                      if (!s.window->RunFor(seconds)) throw WindowClosed{};
                    });
  // The same driving command as headless, held for real seconds while the window draws.
  runner.AddCommand("drive", "drive THROTTLE STEER SECONDS",
                    "hold the driving controls for SECONDS (throttle and steer -1..1; a negative throttle brakes, "
                    "then reverses; real time in the window)",
                    [s](const std::vector<Token>& a) {
                      if (a.size() != 3) throw ScenarioError("expected: drive THROTTLE STEER SECONDS");
                      const float throttle = ScenarioRunner::ParseFloat(a[0], "THROTTLE");
                      const float steer = ScenarioRunner::ParseFloat(a[1], "STEER");
                      const float seconds = ScenarioRunner::ParseFloat(a[2], "SECONDS");
                      if (!(seconds >= 0) || seconds > 3600) throw ScenarioError("SECONDS must be between 0 and 3600");
                      // A reference to the vehicle package's own input, not a copy, so what is set
                      // here stays in force while RunFor draws its frames.
                      DrivingInput& in = VehiclePackage::Of(*s.runtime).input;
                      // Values out of range are pulled in, not refused: `drive 3 -2 5` drives with
                      // throttle 1 and steer -1 for 5 seconds.
                      in.throttle = std::clamp(throttle, -1.0f, 1.0f);
                      in.steer = std::clamp(steer, -1.0f, 1.0f);
                      const bool open = s.window->RunFor(seconds);
                      // The controls are released before the result is looked at; throwing first
                      // would leave the throttle held after the window closes.
                      in.throttle = 0;
                      in.steer = 0;
                      if (!open) throw WindowClosed{};
                    });
}

}  // namespace pg
