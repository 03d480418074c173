/*
 * Ties each truck in the scene to a body in the physics world. In FixedUpdate a controller runs
 * its drive model and hands the wheel forces to its body; the package's fixed-step hook then
 * advances the world and has each tracked controller copy its body's pose back. The package holds
 * plain pointers to controllers, so OnDestroy must call Forget before a controller goes away. A
 * controller's id_ is None exactly while it has no body.
 */
#include "platform/vehicle.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime.h"

namespace pg {

namespace {
vehicle::Vec3 ToPhysics(Vec3 v) { return {v.x, v.y, v.z}; }
vehicle::Quat ToPhysics(Quat q) { return {q.x, q.y, q.z, q.w}; }
Vec3 FromPhysics(vehicle::Vec3 v) { return {v.x, v.y, v.z}; }
Quat FromPhysics(vehicle::Quat q) { return {q.x, q.y, q.z, q.w}; }
bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

// ---- DriveController --------------------------------------------------------------------------

void DriveController::Start() {
  // Waiting for the end of the frame lets AddToWorld below run first, so the chooser sees a truck
  // already placed in the world.
  runtime().AtEndOfFrame([this, &pkg = VehiclePackage::Of(runtime())] { pkg.Announce(*this); });
  AddToWorld();
}

// Before Start has run this adds nothing, because Start does it; the id check prevents a second
// body.
void DriveController::OnEnable() {
  // A truck that was hidden and shown again comes back where its transform is.
  if (id_ == vehicle::VehicleId::None && Behaviour::isActiveAndEnabled() && gameObject().activeInHierarchy() &&
      started())
    AddToWorld();
}

void DriveController::OnDisable() { RemoveFromWorld(); }

void DriveController::OnDestroy() {
  RemoveFromWorld();
  VehiclePackage::Of(runtime()).Forget(*this);
}

void DriveController::AddToWorld() {
  VehiclePackage& pkg = VehiclePackage::Of(runtime());
  if (!simulate || id_ != vehicle::VehicleId::None) return;
  const Transform& t = transform();
  const float ride = vehicle::RideHeight(params);
  // The transform marks the truck's foot, the physics pose its chassis origin. With the default
  // parameters the ride height is 0.2 + (0.45 - 0.082) + 0.4, about 0.97 m, turned with the truck
  // so that it also holds on a slope. AfterPhysicsStep subtracts the same offset.
  const Vec3 chassis = t.position() + t.rotation() * Vec3{0, ride, 0};
  id_ = pkg.physics().AddVehicle(params, {ToPhysics(chassis), ToPhysics(t.rotation())});
  // Only a truck that the world accepted is tracked, so Step visits no controller without a body.
  if (id_ != vehicle::VehicleId::None) pkg.Track(*this);
}

void DriveController::RemoveFromWorld() {
  VehiclePackage& pkg = VehiclePackage::Of(runtime());
  if (id_ == vehicle::VehicleId::None) return;
  pkg.physics().RemoveVehicle(id_);
  pkg.Untrack(*this);
  id_ = vehicle::VehicleId::None;
}

void DriveController::Warp(Vec3 position, float headingDegrees) {
  const Quat rot = Quat::AngleAxis(headingDegrees, {0, 1, 0});
  transform().SetPosition(position);
  transform().SetRotation(rot);
  VehiclePackage& pkg = VehiclePackage::Of(runtime());
  if (id_ != vehicle::VehicleId::None) {
    const Vec3 chassis = position + rot * Vec3{0, vehicle::RideHeight(params), 0};
    pkg.physics().Teleport(id_, {ToPhysics(chassis), ToPhysics(rot)});
  }
  // The next FixedUpdate feeds both speeds to the drive model before physics refreshes
  // forwardKmh_, so old values would carry motion over into the new place.
  speed = 0;
  forwardKmh_ = 0;
}

void DriveController::FixedUpdate() {
  if (!simulate) return;
  VehiclePackage& pkg = VehiclePackage::Of(runtime());
  vehicle::DriveControls controls;
  // Trucks other than the player's keep the default controls, but their drive model still steps.
  if (pkg.playerVehicle() == this) {
    const DrivingInput& in = pkg.input;
    controls.throttle = in.throttle;
    controls.steer = in.steer;
    controls.brake = in.brake ? 1.0f : 0.0f;
    controls.handbrake = in.handbrake;
    controls.nitro = in.nitro;
  }
  model_.SetTuning(tuning);
  vehicle::DriveValues v;
  v.engineTorque = engineTorque;
  v.topSpeed = topSpeed;
  v.turbo = turbo;
  v.nitro = nitro;
  v.flame = exhaustFlame;
  v.fuelCapacity = fuelCapacity;
  v.fuel = fuel;
  v.fuelInput = fuelInput;
  v.speed = speed;
  v.turboBoost = turboBoost;
  v.nitroAmount = nitroAmount;
  // The model works on the copy `v` and changes it in place; the lines below take back just the
  // values that change over time. forwardKmh_ dates from the previous physics step, since this
  // runs before the world moves.
  const vehicle::VehicleInput wheels = model_.Step(v, controls, forwardKmh_, Runtime::kFixedDeltaTime);
  fuel = v.fuel;
  fuelInput = v.fuelInput;
  speed = v.speed;
  turboBoost = v.turboBoost;
  nitroAmount = v.nitroAmount;
  flameVisible = v.flameVisible;
  if (id_ != vehicle::VehicleId::None) pkg.physics().SetInput(id_, wheels);
}

void DriveController::AfterPhysicsStep() {
  if (id_ == vehicle::VehicleId::None) return;
  const vehicle::VehicleState s = VehiclePackage::Of(runtime()).physics().State(id_);
  if (std::isfinite(s.forwardSpeedKmh)) forwardKmh_ = s.forwardSpeedKmh;
  const Quat rot = FromPhysics(s.chassis.rotation);
  const Vec3 root = FromPhysics(s.chassis.position) - rot * Vec3{0, vehicle::RideHeight(params), 0};
  // A bad pose leaves the transforms as they were after the last good step.
  if (!Finite(root)) return;
  transform().SetPosition(root);
  transform().SetRotation(rot);
  const Quat inv = rot.Inverse();
  for (size_t i = 0; i < wheelVisuals.size(); ++i) {
    Transform* w = wheelVisuals[i];
    if (!w) continue;
    const Vec3 p = FromPhysics(s.wheels[i].pose.position);
    if (!Finite(p)) continue;
    // Turns the wheel's world position into the truck's own frame. A physics wheel 0.8 m left, 0.4
    // m up and 1.55 m ahead of the root gives (0.8, 0.4, 1.55) whatever the heading; a lift of 0.1
    // makes y 0.5.
    w->localPosition = inv * (p - root) + Vec3{0, wheelVisualLift, 0};
    w->localRotation = inv * FromPhysics(s.wheels[i].pose.rotation);
  }
}

void DriveController::Fields(FieldVisitor& v) const {
  v.Field("engineTorque", engineTorque);
  v.Field("topSpeed", topSpeed);
  v.Field("turbo", turbo);
  v.Field("nitro", nitro);
  v.Field("exhaustFlame", exhaustFlame);
  v.Field("fuelCapacity", fuelCapacity);
  v.Field("fuel", fuel);
  v.Field("fuelInput", fuelInput);
  v.Field("speed", speed);
  v.Field("turboBoost", turboBoost);
  v.Field("nitroAmount", nitroAmount);
  v.Field("flameVisible", flameVisible);
}

// ---- VehiclePackage ---------------------------------------------------------------------------

VehiclePackage::VehiclePackage(Runtime& runtime) : runtime_(runtime) {
  runtime.AddFixedStepHook([this](float dt) { Step(dt); });
  runtime.AddSceneDestroyedHook([this] { Clear(); });
}

VehiclePackage& VehiclePackage::Of(Runtime& runtime) { return runtime.Extension<VehiclePackage>(); }

vehicle::VehiclePhysics& VehiclePackage::physics() const { return runtime_.Service<vehicle::VehiclePhysics>(); }

void VehiclePackage::Announce(DriveController& vehicle) {
  // Announcing twice lists a truck once. It is listed even when the chooser is not asked.
  if (std::find(vehicles_.begin(), vehicles_.end(), &vehicle) == vehicles_.end()) vehicles_.push_back(&vehicle);
  if (!registerSpawnedAsPlayer) return;
  if (chooser) chooser(vehicle);
}

void VehiclePackage::Forget(const DriveController& vehicle) {
  vehicles_.erase(std::remove(vehicles_.begin(), vehicles_.end(), &vehicle), vehicles_.end());
  Untrack(vehicle);
  if (player_ == &vehicle) player_ = nullptr;
}

// Drops pointers and resets the controls, but keeps the chooser and registerSpawnedAsPlayer for
// the next scene. Bodies are not removed here; each controller does that in OnDestroy.
void VehiclePackage::Clear() {
  vehicles_.clear();
  simulated_.clear();
  player_ = nullptr;
  camera = nullptr;
  input = {};
}

void VehiclePackage::Track(DriveController& vehicle) {
  if (std::find(simulated_.begin(), simulated_.end(), &vehicle) == simulated_.end()) simulated_.push_back(&vehicle);
}

void VehiclePackage::Untrack(const DriveController& vehicle) {
  simulated_.erase(std::remove(simulated_.begin(), simulated_.end(), &vehicle), simulated_.end());
}

void VehiclePackage::Step(float dt) {
  physics().Step(dt);
  // Poses are read after the whole world has moved, so all trucks show the same step.
  for (DriveController* v : simulated_) v->AfterPhysicsStep();
}

}  // namespace pg
