// Scenario commands of the window: `screenshot FILE`, and `wait` in real time (the window keeps
// drawing frames of the real time that passes).
#include "app/commands.h"
#include "app/scenario.h"
#include "app/window_app.h"

namespace pg {

void InstallWindowCommands(ScenarioRunner& runner, AppServices s) {
  runner.AddCommand("screenshot", "screenshot FILE", "save the frame on screen as a PNG file (window mode)",
                    [s](const std::vector<Token>& a) {
                      if (a.size() != 1 || a[0].text.empty()) throw ScenarioError("expected: screenshot FILE");
                      if (!s.window) throw ScenarioError("screenshot needs the window (this run is headless)");
                      std::string error;
                      if (!s.window->SaveScreenshot(a[0].text, &error)) throw ScenarioError(error);
                    });
  if (!s.window) return;
  runner.AddCommand("wait", "wait S",
                    "advance game time by S seconds (frames of 1/60 s headless; real time in the window)",
                    [s](const std::vector<Token>& a) {
                      if (a.size() != 1) throw ScenarioError("expected: wait S");
                      const float seconds = ScenarioRunner::ParseFloat(a[0], "S");
                      if (!(seconds >= 0) || seconds > 86400) throw ScenarioError("S must be between 0 and 86400 seconds");
                      if (!s.window->RunFor(seconds)) throw WindowClosed{};
                    });
}

}  // namespace pg
