// summary: what a person reads of a run, in a few lines (the demo of `make play` ends with them),
// where `dump` gives everything as JSON. It reads the state and changes nothing, not even the log.
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/commands.h"
#include "app/scenario.h"
#include "core/game_controller.h"
#include "platform/runtime.h"
#include "platform/vehicle.h"

namespace pg {

namespace {

// Fills a fixed buffer in C style, so each value must match its specifier: a float goes with %f, a
// size_t with %zu, and a std::string cannot be passed. Text past 255 characters is cut off without
// an error. The limit holds for one call, so the longer texts below are joined from several
// pieces.
std::string Format(const char* format, auto... values) {
  std::array<char, 256> buffer{};
  std::snprintf(buffer.data(), buffer.size(), format, values...);
  return buffer.data();
}

// Gives a colour as #RRGGBB, leaving the alpha out. Each channel is clamped to 0..1 before
// scaling, so a brighter-than-white value still fits two hex digits. For example (1, 0.5, 0)
// becomes 255, 128 (127.5 rounded up) and 0, so "#FF8000".
std::string Hex(const Color& c) {
  auto byte = [](float v) { return static_cast<int>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255)); };
  return Format("#%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b));
}

// A material that is not found reads "?", so the rest of the summary still prints.
std::string Paint(Runtime& rt, const char* material) {
  const Material* m = rt.resources().FindMaterial(material);
  return m ? Hex(m->color) : std::string("?");
}

// SelectedTruck fills this by position, so the order of the fields is part of its contract: two
// int fields swapped here would still compile and show the wrong numbers.
struct Truck {
  const char* name = "?";
  int wheel = 0, sound = 0, decal = 0, motor = 0, turbo = 0, nitro = 0;
  float rim = 0, suspension = 0;
};

// The garage profile of the selected truck.
Truck SelectedTruck(const GameController& gc) {
  // The model name must match exactly, in lower case. The values follow the field order of Truck:
  // wheel, sound, decal, motor, turbo, nitro, rim, suspension.
  if (gc.carModel == "saveiro")
    return {"Saveiro", gc.indexRodaSaveiro, gc.indexSaveiroSom, gc.indexAdesivoSaveiro, gc.motorSaveiro,
            gc.turboSaveiro, gc.nosSaveiro, gc.sizeWheelSaveiro, gc.suspAltSaveiro};
  if (gc.carModel == "amarok")
    return {"Amarok", gc.indexRodaAmarok, gc.indexAmarokSom, gc.indexAdesivoAmarok, gc.motorAmarok,
            gc.turboAmarok, gc.nosAmarok, gc.sizeWheelAmarok, gc.suspAltAmarok};
  if (gc.carModel == "hilux")
    return {"Hilux", gc.indexRodaHilux, gc.indexHiluxSom, gc.indexAdesivoHilux, gc.motorHilux, gc.turboHilux,
            gc.nosHilux, gc.sizeWheelHilux, gc.suspAltHilux};
  // An unknown model gives the defaults: the name "?" and zeros, which GarageText shows as a stock
  // engine.
  return {};
}

// Ten spaces, the width of the time that `summary` prints first ("%6.1f s  " is 6 + 4 characters),
// so the following lines start under the text of the first. From 10000.0 s on, the time is wider
// and the first line shifts by one.
constexpr const char* kIndent = "\n          ";

// The truck on show in the garage: its paint (the garage truck's materials), wheels, suspension,
// speaker boxes, decal and engine upgrades, and the slots unlocked so far.
std::string GarageText(Runtime& rt, const GameController& gc) {
  const Truck t = SelectedTruck(gc);
  std::string engine;
  // An upgrade counts only when its value is exactly 1. Motor 1, turbo 0 and nitro 1 give "motor +
  // nitro"; with none the text stays empty and is printed as "stock".
  for (auto [installed, name] : {std::pair{t.motor == 1, "motor"}, {t.turbo == 1, "turbo"}, {t.nitro == 1, "nitro"}})
    if (installed) engine += (engine.empty() ? "" : " + ") + std::string(name);
  // Looked up here as well as in Paint because the opacity is needed too; without the material the
  // percentage is left out.
  const Material* windows = rt.resources().FindMaterial("VIDROS-local");
  int unlocked = 0;
  // Adds 1 for each slot equal to 1, so {1, 0, 1} reads "2 of 3".
  for (int slot : gc.unlock) unlocked += slot == 1;
  return std::string("in the garage, the ") + t.name + kIndent + "paint: body " + Paint(rt, "BASE-local") +
         ", wheels " + Paint(rt, "Rodao-local") + ", windows " + Paint(rt, "VIDROS-local") +
         (windows ? Format(" at %.0f %%", static_cast<double>(windows->color.a) * 100) : "") + kIndent +
         Format("wheel model %d, rim %.2f; suspension %+.2f; speaker boxes %d; decal %d; engine ", t.wheel,
                static_cast<double>(t.rim), static_cast<double>(t.suspension), t.sound, t.decal) +
         (engine.empty() ? "stock" : engine) + kIndent +
         Format("%d of %zu panels and upgrades unlocked", unlocked, gc.unlock.size());
}

// The drive: the player's truck's gauges and how far it got from the spawn point.
std::string DriveText(const GameController& gc, const DriveController& truck) {
  // The sign of the speed is dropped, so a truck reversing at -20 reads 20 km/h.
  std::string text = std::string("driving the ") + SelectedTruck(gc).name +
                     Format(" at %.0f km/h", static_cast<double>(std::fabs(truck.speed)));
  if (gc.spawnerCarPosition) {
    const Vec3 from = truck.transform().position() - gc.spawnerCarPosition->position();
    // A straight line across the ground, not the road driven: height is left out, so an offset of
    // (3, 10, 4) gives 5 m.
    text += Format(", %.0f m from the start", static_cast<double>(Vec3{from.x, 0, from.z}.Length()));
  }
  return text + kIndent +
         Format("fuel %.1f of %.0f l, nitro %.0f %%, turbo boost %.1f; top speed %.0f km/h, torque %.0f N·m",
                static_cast<double>(truck.fuel), static_cast<double>(truck.fuelCapacity),
                static_cast<double>(truck.nitroAmount), static_cast<double>(truck.turboBoost),
                static_cast<double>(truck.topSpeed), static_cast<double>(truck.engineTorque));
}

}  // namespace

void InstallSummaryCommands(ScenarioRunner& runner, AppServices s) {
  runner.AddCommand("summary", "summary",
                    "print in a few lines what the game is at: the truck in the garage and what it has, or the "
                    "drive (speed, distance from the start, fuel, nitro, engine)",
                    [s, &runner](const std::vector<Token>& a) {
                      if (!a.empty()) throw ScenarioError("expected: summary");
                      if (!s.runtime) throw ScenarioError("this run has no game");
                      const GameController* gc = GameController::Instance;
                      if (!gc) throw ScenarioError("there is no GameController in the scene");
                      Runtime& rt = *s.runtime;
                      const DriveController* truck = VehiclePackage::Of(rt).playerVehicle();
                      // The drive is shown only with both a player's truck and a started game;
                      // otherwise the garage is.
                      runner.Print(Format("%6.1f s  ", static_cast<double>(rt.time())) +
                                   (truck && gc->gameStarted ? DriveText(*gc, *truck) : GarageText(rt, *gc)) + "\n");
                    });
}

}  // namespace pg
