// Cost of one 0.02 s physics step with trucks driving: the drive train of each truck, SetInput,
// and the Bullet step. Reported per truck as per_vehicle_step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "backends/bullet_physics.h"
#include "platform/drive_model.h"

namespace {

using namespace pg::vehicle;

constexpr float kDt = 0.02f;

struct Driven {
  VehicleId id;
  DriveModel model;
  DriveValues values;
  DriveControls controls;
};

// A 400 m square of road as a triangle mesh: 2 m cells, 80 000 triangles.
void AddMeshGround(VehiclePhysics& world) {
  constexpr int kCells = 200;
  constexpr float kCell = 2.0f;
  std::vector<Vec3> v;
  std::vector<std::uint32_t> idx;
  for (int z = 0; z <= kCells; ++z) {
    for (int x = 0; x <= kCells; ++x) {
      v.push_back({(static_cast<float>(x) - kCells / 2) * kCell, 0.0f, (static_cast<float>(z) - kCells / 2) * kCell});
    }
  }
  for (int z = 0; z < kCells; ++z) {
    for (int x = 0; x < kCells; ++x) {
      const std::uint32_t a = static_cast<std::uint32_t>(z * (kCells + 1) + x);
      const std::uint32_t b = a + 1, c = a + kCells + 1, d = c + 1;
      idx.insert(idx.end(), {a, c, b, b, c, d});
    }
  }
  world.AddStaticMesh(v, idx);
}

void StepTrucks(benchmark::State& state, bool mesh) {
  const int trucks = static_cast<int>(state.range(0));
  auto world = MakeBulletPhysics();
  if (mesh) {
    AddMeshGround(*world);
  } else {
    world->AddGroundPlane(0.0f);
  }
  // A few obstacles, as around the garage.
  for (int i = 0; i < 6; ++i) {
    world->AddStaticBox(Pose{{static_cast<float>(i) * 25.0f - 60.0f, 1.0f, 90.0f}, {}}, {2, 1, 2});
  }
  std::vector<std::unique_ptr<Driven>> cars;
  const VehicleParams params;
  for (int i = 0; i < trucks; ++i) {
    auto c = std::make_unique<Driven>();
    c->id = world->AddVehicle(params, Pose{{static_cast<float>(i) * 12.0f - 18.0f, RideHeight(params), 0}, {}});
    c->values.engineTorque = i % 2 == 0 ? 230.0f : 500.0f;
    c->values.topSpeed = i % 2 == 0 ? 180.0f : 280.0f;
    c->values.turbo = true;
    c->controls.throttle = 0.6f;
    c->controls.steer = 0.35f;  // circles of about 30 m: every truck stays on the ground
    cars.push_back(std::move(c));
  }
  auto step = [&] {
    for (auto& c : cars) {
      world->SetInput(c->id, c->model.Step(c->values, c->controls, world->State(c->id).forwardSpeedKmh, kDt));
    }
    world->Step(kDt);
    for (auto& c : cars) benchmark::DoNotOptimize(world->State(c->id));
  };
  for (int i = 0; i < 150; ++i) step();  // up to speed
  for (auto _ : state) step();
  // Time over (iterations × trucks): seconds per truck and step, printed with its SI prefix (us).
  state.counters["per_vehicle_step"] = benchmark::Counter(
      static_cast<double>(trucks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PhysicsStepOnPlane(benchmark::State& state) { StepTrucks(state, false); }
void BM_PhysicsStepOnMesh(benchmark::State& state) { StepTrucks(state, true); }

BENCHMARK(BM_PhysicsStepOnPlane)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhysicsStepOnMesh)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
