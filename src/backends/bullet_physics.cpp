// Sections: conversions and checks · wheel rays · the world (static shapes, trucks, the step,
// recovery, state read-back, the state hash).
#include "backends/bullet_physics.h"

#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "platform/log.h"

namespace pg::vehicle {

namespace {

// ---- conversions and checks ----

btVector3 ToBt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
Vec3 FromBt(const btVector3& v) { return Vec3{v.x(), v.y(), v.z()}; }
Quat FromBt(const btQuaternion& q) { return Quat{q.x(), q.y(), q.z(), q.w()}; }

bool Finite(float v) { return std::isfinite(v); }
bool Finite(Vec3 v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }
bool Finite(Quat q) { return Finite(q.x) && Finite(q.y) && Finite(q.z) && Finite(q.w); }
bool Finite(const btVector3& v) { return Finite(v.x()) && Finite(v.y()) && Finite(v.z()); }
bool Finite(const btTransform& t) {
  const btMatrix3x3& b = t.getBasis();
  return Finite(t.getOrigin()) && Finite(b.getRow(0)) && Finite(b.getRow(1)) && Finite(b.getRow(2));
}

// A pose with a usable rotation, or false.
bool ToBt(const Pose& pose, btTransform& out) {
  if (!Finite(pose.position) || !Finite(pose.rotation)) return false;
  btQuaternion q(pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w);
  const btScalar len = q.length();
  if (!(len > btScalar(1e-6))) return false;
  out.setRotation(q / len);
  out.setOrigin(ToBt(pose.position));
  return true;
}

std::string Str(Vec3 v) { return "(" + pg::Str(v.x) + ", " + pg::Str(v.y) + ", " + pg::Str(v.z) + ")"; }

// Replaces each unusable number of `p` by the default truck's, with one log line per value.
VehicleParams Sanitised(const VehicleParams& in) {
  const VehicleParams d;
  VehicleParams p = in;
  auto check = [](float& v, float def, bool ok, const char* name) {
    if (ok && Finite(v)) return;
    pg::Log(std::string("BulletPhysics: refused vehicle ") + name + " " + pg::Str(v) + ", used " +
            pg::Str(def));
    v = def;
  };
  auto checkVec = [](Vec3& v, Vec3 def, bool ok, const char* name) {
    if (ok && Finite(v)) return;
    pg::Log(std::string("BulletPhysics: refused vehicle ") + name + " " + Str(v) + ", used " + Str(def));
    v = def;
  };
  check(p.mass, d.mass, p.mass > 0.0f, "mass");
  checkVec(p.halfExtents, d.halfExtents,
           p.halfExtents.x > 0.0f && p.halfExtents.y > 0.0f && p.halfExtents.z > 0.0f, "halfExtents");
  checkVec(p.centreOfMass, d.centreOfMass, true, "centreOfMass");
  for (size_t i = 0; i < p.wheels.size(); ++i) {
    checkVec(p.wheels[i].position, d.wheels[i].position, true, "wheel mount");
  }
  check(p.wheelRadius, d.wheelRadius, p.wheelRadius > 0.0f, "wheelRadius");
  check(p.suspensionRestLength, d.suspensionRestLength, p.suspensionRestLength > 0.0f,
        "suspensionRestLength");
  check(p.suspensionTravel, d.suspensionTravel, p.suspensionTravel > 0.0f, "suspensionTravel");
  check(p.suspensionStiffness, d.suspensionStiffness, p.suspensionStiffness > 0.0f,
        "suspensionStiffness");
  check(p.suspensionCompressionDamping, d.suspensionCompressionDamping,
        p.suspensionCompressionDamping >= 0.0f, "suspensionCompressionDamping");
  check(p.suspensionRelaxationDamping, d.suspensionRelaxationDamping,
        p.suspensionRelaxationDamping >= 0.0f, "suspensionRelaxationDamping");
  check(p.maxSuspensionForce, d.maxSuspensionForce, p.maxSuspensionForce > 0.0f, "maxSuspensionForce");
  check(p.frictionSlip, d.frictionSlip, p.frictionSlip > 0.0f, "frictionSlip");
  check(p.rollInfluence, d.rollInfluence, p.rollInfluence >= 0.0f && p.rollInfluence <= 1.0f,
        "rollInfluence");
  check(p.maxSteerAngle, d.maxSteerAngle, p.maxSteerAngle >= 0.0f, "maxSteerAngle");
  check(p.steerGrip, d.steerGrip, p.steerGrip > 0.0f, "steerGrip");
  check(p.steerTime, d.steerTime, p.steerTime >= 0.0f, "steerTime");
  check(p.steerTimePerSpeed, d.steerTimePerSpeed, p.steerTimePerSpeed >= 0.0f, "steerTimePerSpeed");
  check(p.steerReturnShare, d.steerReturnShare, p.steerReturnShare > 0.0f, "steerReturnShare");
  check(p.frontBrakeShare, d.frontBrakeShare, p.frontBrakeShare >= 0.0f && p.frontBrakeShare <= 1.0f,
        "frontBrakeShare");
  check(p.dragCoefficient, d.dragCoefficient, p.dragCoefficient >= 0.0f, "dragCoefficient");
  check(p.rollingResistance, d.rollingResistance, p.rollingResistance >= 0.0f, "rollingResistance");
  check(p.handbrakeForce, d.handbrakeForce, p.handbrakeForce >= 0.0f, "handbrakeForce");
  return p;
}

// ---- wheel rays ----

// Bullet's default raycaster takes the first body on the ray, which for a mount point inside the
// chassis box can be the truck itself. This one skips the truck's own body.
class WheelRaycaster final : public btVehicleRaycaster {
 public:
  WheelRaycaster(btDynamicsWorld* world, const btCollisionObject* self) : world_(world), self_(self) {}

  void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
    struct NotSelf final : btCollisionWorld::ClosestRayResultCallback {
      NotSelf(const btVector3& a, const btVector3& b, const btCollisionObject* self)
          : ClosestRayResultCallback(a, b), self(self) {}
      bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (static_cast<const btCollisionObject*>(proxy->m_clientObject) == self) return false;
        return ClosestRayResultCallback::needsCollision(proxy);
      }
      const btCollisionObject* self;
    };
    NotSelf callback(from, to, self_);
    world_->rayTest(from, to, callback);
    if (!callback.hasHit()) return nullptr;
    const btRigidBody* body = btRigidBody::upcast(callback.m_collisionObject);
    if (body == nullptr || !body->hasContactResponse()) return nullptr;
    result.m_hitPointInWorld = callback.m_hitPointWorld;
    result.m_hitNormalInWorld = callback.m_hitNormalWorld.normalized();
    result.m_distFraction = callback.m_closestHitFraction;
    return const_cast<btRigidBody*>(body);
  }

 private:
  btDynamicsWorld* world_;
  const btCollisionObject* self_;
};

// ---- the world ----

struct StaticBody {
  std::unique_ptr<btTriangleMesh> mesh;  // outlives the shape that points at it
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btRigidBody> body;
};

struct Truck {
  VehicleParams params;
  Pose home;                // where it was added: the recovery point of last resort
  btTransform comOffset;    // chassis frame → rigid body (centre of mass) frame
  std::unique_ptr<btBoxShape> box;
  std::unique_ptr<btCompoundShape> shape;
  std::unique_ptr<btRigidBody> body;
  std::unique_ptr<WheelRaycaster> raycaster;
  std::unique_ptr<btRaycastVehicle> vehicle;
  VehicleInput input;
  int driven = 0;           // wheels with a share of the engine force
  int handbraked = 0;       // wheels the handbrake locks
  float steer = 0.0f;       // -1 .. 1, where the steering is on its way to the input's
  float steerAngle = 0.0f;  // rad, Bullet's sign: positive turns toward +X (left)
  float tippedTime = 0.0f;  // s on its side or roof without a break
  int recoveries = 0;
  btVector3 lastGoodPosition{0, 0, 0};  // chassis origin
  // Velocity of the centre of mass over the last Step, from where it went. Bullet's own velocity
  // carries the suspension impulse meant for the next step: a parked truck reads 0.1 m/s upward.
  btVector3 motion{0, 0, 0};
  btVector3 stepStart{0, 0, 0};  // centre of mass at the start of the Step
  bool inputRefused = false;
};

class BulletPhysics final : public VehiclePhysics {
 public:
  explicit BulletPhysics(const BulletSettings& settings)
      : settings_(settings),
        dispatcher_(&config_),
        world_(&dispatcher_, &broadphase_, &solver_, &config_) {
    if (!(settings_.gravity >= 0.0f) || !Finite(settings_.gravity)) settings_.gravity = 9.81f;
    settings_.substeps = std::clamp(settings_.substeps, 1, 16);
    world_.setGravity(btVector3(0, -settings_.gravity, 0));
  }

  ~BulletPhysics() override {
    for (auto& [id, t] : trucks_) {
      world_.removeAction(t->vehicle.get());
      world_.removeRigidBody(t->body.get());
    }
    for (auto& [id, s] : statics_) world_.removeRigidBody(s.body.get());
  }

  BulletPhysics(const BulletPhysics&) = delete;
  BulletPhysics& operator=(const BulletPhysics&) = delete;

  StaticId AddGroundPlane(float height) override {
    if (!Finite(height)) {
      pg::Log("BulletPhysics: refused ground plane at height " + pg::Str(height));
      return StaticId::None;
    }
    StaticBody s;
    s.shape = std::make_unique<btStaticPlaneShape>(btVector3(0, 1, 0), height);
    return AddStatic(std::move(s), btTransform::getIdentity());
  }

  StaticId AddStaticBox(const Pose& pose, Vec3 halfExtents) override {
    btTransform t;
    if (!ToBt(pose, t) || !Finite(halfExtents) || halfExtents.x <= 0.0f || halfExtents.y <= 0.0f ||
        halfExtents.z <= 0.0f) {
      pg::Log("BulletPhysics: refused static box at " + Str(pose.position) + " with half extents " +
              Str(halfExtents));
      return StaticId::None;
    }
    StaticBody s;
    s.shape = std::make_unique<btBoxShape>(ToBt(halfExtents));
    return AddStatic(std::move(s), t);
  }

  StaticId AddStaticMesh(const std::vector<Vec3>& vertices,
                         const std::vector<std::uint32_t>& indices) override {
    auto mesh = std::make_unique<btTriangleMesh>(true, false);
    size_t dropped = indices.size() % 3;
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
      const std::uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
      if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size() ||
          !Finite(vertices[a]) || !Finite(vertices[b]) || !Finite(vertices[c])) {
        ++dropped;
        continue;
      }
      const btVector3 va = ToBt(vertices[a]), vb = ToBt(vertices[b]), vc = ToBt(vertices[c]);
      // A triangle without area gives the ray and contact tests nothing but trouble.
      if ((vb - va).cross(vc - va).length2() < btScalar(1e-12)) {
        ++dropped;
        continue;
      }
      mesh->addTriangle(va, vb, vc, false);
    }
    if (dropped > 0) {
      pg::Log("BulletPhysics: static mesh dropped " + std::to_string(dropped) +
              " bad triangles (index out of range, non-finite vertex, no area or incomplete)");
    }
    if (mesh->getNumTriangles() == 0) {
      pg::Log("BulletPhysics: refused static mesh without a triangle");
      return StaticId::None;
    }
    StaticBody s;
    s.shape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
    s.mesh = std::move(mesh);
    return AddStatic(std::move(s), btTransform::getIdentity());
  }

  void RemoveStatic(StaticId id) override {
    auto it = statics_.find(static_cast<std::uint32_t>(id));
    if (it == statics_.end()) return;
    world_.removeRigidBody(it->second.body.get());
    statics_.erase(it);
  }

  VehicleId AddVehicle(const VehicleParams& params, const Pose& pose) override {
    auto t = std::make_unique<Truck>();
    t->params = Sanitised(params);
    const VehicleParams& p = t->params;
    btTransform chassis;
    if (!ToBt(pose, chassis)) {
      pg::Log("BulletPhysics: refused vehicle pose at " + Str(pose.position) + ", used the origin");
      chassis.setIdentity();
      chassis.setOrigin(btVector3(0, RideHeight(p, settings_.gravity), 0));
    }
    t->home = Pose{FromBt(chassis.getOrigin()), FromBt(chassis.getRotation())};
    t->comOffset.setIdentity();
    t->comOffset.setOrigin(ToBt(p.centreOfMass));

    // The rigid body sits at the centre of mass; the box is shifted back to the chassis origin.
    t->box = std::make_unique<btBoxShape>(ToBt(p.halfExtents));
    t->shape = std::make_unique<btCompoundShape>();
    btTransform boxLocal;
    boxLocal.setIdentity();
    boxLocal.setOrigin(-ToBt(p.centreOfMass));
    t->shape->addChildShape(boxLocal, t->box.get());
    btVector3 inertia(0, 0, 0);
    t->box->calculateLocalInertia(p.mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(p.mass, nullptr, t->shape.get(), inertia);
    info.m_friction = 0.6f;
    info.m_restitution = 0.05f;
    info.m_linearDamping = 0.0f;  // air drag is applied by speed, below
    info.m_angularDamping = 0.1f;
    t->body = std::make_unique<btRigidBody>(info);
    t->body->setWorldTransform(chassis * t->comOffset);
    t->body->setInterpolationWorldTransform(t->body->getWorldTransform());
    // A parked truck must not fall asleep: a sleeping body ignores the engine.
    t->body->setActivationState(DISABLE_DEACTIVATION);
    // Continuous collision so a fast truck does not pass through a thin wall in one step.
    t->body->setCcdMotionThreshold(0.5f);
    t->body->setCcdSweptSphereRadius(0.4f);
    world_.addRigidBody(t->body.get());

    btRaycastVehicle::btVehicleTuning tuning;
    tuning.m_suspensionStiffness = p.suspensionStiffness;
    tuning.m_suspensionCompression = p.suspensionCompressionDamping;
    tuning.m_suspensionDamping = p.suspensionRelaxationDamping;
    tuning.m_maxSuspensionTravelCm = p.suspensionTravel * 100.0f;
    tuning.m_frictionSlip = p.frictionSlip;
    tuning.m_maxSuspensionForce = p.maxSuspensionForce;
    t->raycaster = std::make_unique<WheelRaycaster>(&world_, t->body.get());
    t->vehicle = std::make_unique<btRaycastVehicle>(tuning, t->body.get(), t->raycaster.get());
    t->vehicle->setCoordinateSystem(0, 1, 2);  // right X, up Y, forward Z
    for (const WheelMount& m : p.wheels) {
      btWheelInfo& w = t->vehicle->addWheel(ToBt(m.position) - ToBt(p.centreOfMass), btVector3(0, -1, 0),
                                            btVector3(-1, 0, 0), p.suspensionRestLength, p.wheelRadius,
                                            tuning, m.steered);
      w.m_rollInfluence = p.rollInfluence;
      if (m.driven) ++t->driven;
      if (m.handbrake) ++t->handbraked;
    }
    world_.addAction(t->vehicle.get());
    t->vehicle->resetSuspension();
    for (int i = 0; i < t->vehicle->getNumWheels(); ++i) t->vehicle->updateWheelTransform(i, false);
    t->lastGoodPosition = chassis.getOrigin();

    const std::uint32_t id = nextId_++;
    trucks_.emplace(id, std::move(t));
    return static_cast<VehicleId>(id);
  }

  void RemoveVehicle(VehicleId id) override {
    auto it = trucks_.find(static_cast<std::uint32_t>(id));
    if (it == trucks_.end()) return;
    world_.removeAction(it->second->vehicle.get());
    world_.removeRigidBody(it->second->body.get());
    trucks_.erase(it);
  }

  bool HasVehicle(VehicleId id) const override {
    return trucks_.count(static_cast<std::uint32_t>(id)) > 0;
  }

  void SetInput(VehicleId id, const VehicleInput& input) override {
    Truck* t = Find(id);
    if (t == nullptr) return;
    VehicleInput in = input;
    bool refused = false;
    for (float* v : {&in.engineForce, &in.brakeForce, &in.steer}) {
      if (!Finite(*v)) {
        *v = 0.0f;
        refused = true;
      }
    }
    if (refused && !t->inputRefused) {
      pg::Log("BulletPhysics: refused non-finite input of vehicle " +
              std::to_string(static_cast<std::uint32_t>(id)) + " (engine " + pg::Str(input.engineForce) +
              ", brake " + pg::Str(input.brakeForce) + ", steer " + pg::Str(input.steer) + "), used 0");
    }
    t->inputRefused = refused;
    in.brakeForce = std::max(in.brakeForce, 0.0f);
    in.steer = std::clamp(in.steer, -1.0f, 1.0f);
    t->input = in;
  }

  void Teleport(VehicleId id, const Pose& pose) override {
    Truck* t = Find(id);
    if (t == nullptr) return;
    btTransform chassis;
    if (!ToBt(pose, chassis)) {
      pg::Log("BulletPhysics: refused teleport of vehicle " +
              std::to_string(static_cast<std::uint32_t>(id)) + " to " + Str(pose.position));
      return;
    }
    PutAtRest(*t, chassis);
  }

  void SetRecoveryPoints(std::vector<Vec3> points) override {
    recoveryPoints_.clear();
    for (const Vec3& p : points) {
      if (Finite(p)) {
        recoveryPoints_.push_back(p);
      } else {
        pg::Log("BulletPhysics: refused recovery point " + Str(p));
      }
    }
  }

  void SetRecoverySettings(const RecoverySettings& settings) override {
    if (!Finite(settings.fallLimitY) || !Finite(settings.tippedSeconds) || !Finite(settings.tippedUpDot)) {
      pg::Log("BulletPhysics: refused non-finite recovery settings");
      return;
    }
    recovery_ = settings;
  }

  void Step(float dt) override {
    if (!Finite(dt) || dt <= 0.0f) {
      if (!stepRefused_) pg::Log("BulletPhysics: refused step " + pg::Str(dt) + ", no step run");
      stepRefused_ = true;
      return;
    }
    stepRefused_ = false;
    // Equal internal steps of exactly dt / substeps: Bullet's own accumulator would sometimes
    // run one step more or less, and two runs would part ways.
    const float sub = dt / static_cast<float>(settings_.substeps);
    for (auto& [id, t] : trucks_) t->stepStart = t->body->getCenterOfMassPosition();
    for (int s = 0; s < settings_.substeps; ++s) {
      for (auto& [id, t] : trucks_) ApplyInput(*t, sub);
      world_.stepSimulation(sub, 0);
    }
    for (auto& [id, t] : trucks_) AfterStep(id, *t, dt);
  }

  VehicleState State(VehicleId id) const override {
    VehicleState s;
    const Truck* t = Find(id);
    if (t == nullptr) return s;
    const btRigidBody& b = *t->body;
    const btTransform chassis = b.getWorldTransform() * t->comOffset.inverse();
    s.chassis = Pose{FromBt(chassis.getOrigin()), FromBt(chassis.getRotation())};
    s.linearVelocity = FromBt(t->motion);
    s.angularVelocity = FromBt(b.getAngularVelocity());
    s.forwardSpeedKmh = 3.6f * t->motion.dot(t->vehicle->getForwardVector());
    const btQuaternion chassisRot = chassis.getRotation();
    for (int i = 0; i < t->vehicle->getNumWheels() && i < static_cast<int>(s.wheels.size()); ++i) {
      const btWheelInfo& w = t->vehicle->getWheelInfo(i);
      WheelState& ws = s.wheels[static_cast<size_t>(i)];
      // The chassis frame, turned by the steering about Y and by the spin about X (the axle).
      const btQuaternion rot = chassisRot * btQuaternion(btVector3(0, 1, 0), w.m_steering) *
                               btQuaternion(btVector3(1, 0, 0), w.m_rotation);
      ws.pose = Pose{FromBt(w.m_worldTransform.getOrigin()), FromBt(rot.normalized())};
      ws.onGround = w.m_raycastInfo.m_isInContact;
      ws.compression = ws.onGround ? w.getSuspensionRestLength() - w.m_raycastInfo.m_suspensionLength : 0.0f;
      if (ws.onGround) ++s.wheelsOnGround;
    }
    s.recoveries = t->recoveries;
    return s;
  }

  std::uint64_t StateHash() const override {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    auto mix = [&h](const void* data, size_t n) {
      const auto* p = static_cast<const unsigned char*>(data);
      for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
      }
    };
    auto mixScalar = [&mix](btScalar v) { mix(&v, sizeof v); };
    auto mixVec = [&mixScalar](const btVector3& v) {
      mixScalar(v.x());
      mixScalar(v.y());
      mixScalar(v.z());
    };
    for (const auto& [id, t] : trucks_) {
      mix(&id, sizeof id);
      const btTransform& x = t->body->getWorldTransform();
      mixVec(x.getOrigin());
      for (int r = 0; r < 3; ++r) mixVec(x.getBasis().getRow(r));
      mixVec(t->body->getLinearVelocity());
      mixVec(t->body->getAngularVelocity());
      for (int i = 0; i < t->vehicle->getNumWheels(); ++i) {
        const btWheelInfo& w = t->vehicle->getWheelInfo(i);
        mixScalar(w.m_raycastInfo.m_suspensionLength);
        mixScalar(w.m_rotation);
        mixScalar(w.m_steering);
      }
      mixScalar(t->tippedTime);
      mix(&t->recoveries, sizeof t->recoveries);
    }
    return h;
  }

 private:
  Truck* Find(VehicleId id) {
    auto it = trucks_.find(static_cast<std::uint32_t>(id));
    return it == trucks_.end() ? nullptr : it->second.get();
  }
  const Truck* Find(VehicleId id) const {
    auto it = trucks_.find(static_cast<std::uint32_t>(id));
    return it == trucks_.end() ? nullptr : it->second.get();
  }

  StaticId AddStatic(StaticBody s, const btTransform& where) {
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, s.shape.get());
    info.m_friction = 0.8f;
    info.m_restitution = 0.0f;
    s.body = std::make_unique<btRigidBody>(info);
    s.body->setWorldTransform(where);
    world_.addRigidBody(s.body.get());
    const std::uint32_t id = nextId_++;
    statics_.emplace(id, std::move(s));
    return static_cast<StaticId>(id);
  }

  // The share of the braking force one wheel takes: the front pair frontBrakeShare, the rear pair
  // the rest (equal shares on a truck without both).
  static float BrakeShare(const Truck& t, const WheelMount& m) {
    const int n = static_cast<int>(t.params.wheels.size());
    int front = 0;
    for (const WheelMount& w : t.params.wheels) front += w.steered ? 1 : 0;
    if (front == 0 || front == n) return 1.0f / static_cast<float>(n);
    const float share = t.params.frontBrakeShare;
    return m.steered ? share / static_cast<float>(front) : (1.0f - share) / static_cast<float>(n - front);
  }

  // Forces for one internal step of `sub` seconds.
  void ApplyInput(Truck& t, float sub) {
    const VehicleParams& p = t.params;
    btRaycastVehicle& v = *t.vehicle;
    const btVector3 velocity = t.body->getLinearVelocity();
    const float forward = velocity.dot(v.getForwardVector());  // m/s

    // Less lock at speed (full lock at 100 km/h would only spin the truck), and the steering moves
    // at a rate, so a tap of a key is a correction.
    t.steer = SteerToward(p, t.steer, t.input.steer, forward, sub);
    t.steerAngle = -t.steer * SteerLock(p, forward);  // steering right turns toward -X

    const VehicleInput& in = t.input;
    int onGround = 0;
    for (int i = 0; i < v.getNumWheels(); ++i) {
      const WheelMount& m = p.wheels[static_cast<size_t>(i)];
      const bool locked = in.handbrake && m.handbrake;
      float engine = 0.0f;
      float brake = 0.0f;  // Bullet takes the brake as the largest impulse per wheel and step
      if (in.brakeForce > 0.0f) {
        brake = in.brakeForce * BrakeShare(t, m) * sub;
      } else if (m.driven && !locked && t.driven > 0) {
        engine = in.engineForce / static_cast<float>(t.driven);
      }
      if (locked) brake += p.handbrakeForce / static_cast<float>(t.handbraked) * sub;
      v.applyEngineForce(engine, i);  // Bullet brakes a wheel only while its engine force is 0
      v.setBrake(brake, i);
      v.setSteeringValue(m.steered ? t.steerAngle : 0.0f, i);
      if (v.getWheelInfo(i).m_raycastInfo.m_isInContact) ++onGround;
    }

    // Air drag and rolling resistance, against the motion; the rolling part fades in over the
    // first 0.5 m/s so a truck at rest does not jitter.
    const float speed = velocity.length();
    if (speed > 1e-4f) {
      float resist = p.dragCoefficient * speed * speed;
      if (onGround > 0) {
        resist += p.rollingResistance * p.mass * settings_.gravity * std::min(1.0f, speed / 0.5f);
      }
      t.body->applyCentralForce(-velocity / speed * resist);
    }
  }

  void AfterStep(std::uint32_t id, Truck& t, float dt) {
    const btTransform& x = t.body->getWorldTransform();
    if (!Finite(x) || !Finite(t.body->getLinearVelocity()) || !Finite(t.body->getAngularVelocity())) {
      pg::Log("BulletPhysics: vehicle " + std::to_string(id) + " went non-finite, recovered");
      Recover(t, t.lastGoodPosition);
      return;
    }
    const btVector3 origin = (x * t.comOffset.inverse()).getOrigin();
    t.lastGoodPosition = origin;
    t.motion = (x.getOrigin() - t.stepStart) / dt;
    if (origin.y() < recovery_.fallLimitY) {
      Recover(t, origin);
      return;
    }
    const float upDot = x.getBasis().getColumn(1).y();
    if (upDot < recovery_.tippedUpDot) {
      t.tippedTime += dt;
      if (t.tippedTime >= recovery_.tippedSeconds) Recover(t, origin);
    } else {
      t.tippedTime = 0.0f;
    }
  }

  // Back on its wheels at the nearest recovery point, facing where it faced.
  void Recover(Truck& t, const btVector3& where) {
    ++t.recoveries;
    btTransform chassis;
    if (recoveryPoints_.empty()) {
      ToBt(t.home, chassis);
      PutAtRest(t, chassis);
      return;
    }
    const Vec3* best = &recoveryPoints_.front();
    float bestDist = std::numeric_limits<float>::infinity();
    for (const Vec3& p : recoveryPoints_) {
      const float dx = p.x - where.x(), dz = p.z - where.z();
      const float d = dx * dx + dz * dz;
      if (d < bestDist) {  // strict: the first of equally near points wins
        bestDist = d;
        best = &p;
      }
    }
    // The heading it had: its nose across the ground, or, nose up or down (diving off an edge),
    // the way its roof faces.
    float heading = 0.0f;
    const btTransform& x = t.body->getWorldTransform();
    if (Finite(x)) {
      const btVector3 fwd = x.getBasis().getColumn(2);
      const btVector3 up = x.getBasis().getColumn(1);
      btVector3 flat(fwd.x(), 0, fwd.z());
      if (flat.length2() < 0.25f) flat = fwd.y() < 0.0f ? btVector3(up.x(), 0, up.z()) : btVector3(-up.x(), 0, -up.z());
      if (flat.length2() > 0.01f) heading = std::atan2(flat.x(), flat.z());
    }
    chassis.setRotation(btQuaternion(btVector3(0, 1, 0), heading));
    chassis.setOrigin(btVector3(best->x, best->y + RideHeight(t.params, settings_.gravity) + 0.05f, best->z));
    PutAtRest(t, chassis);
  }

  void PutAtRest(Truck& t, const btTransform& chassis) {
    btRigidBody& b = *t.body;
    b.setWorldTransform(chassis * t.comOffset);
    b.setInterpolationWorldTransform(b.getWorldTransform());
    b.setLinearVelocity(btVector3(0, 0, 0));
    b.setAngularVelocity(btVector3(0, 0, 0));
    b.setInterpolationLinearVelocity(btVector3(0, 0, 0));
    b.setInterpolationAngularVelocity(btVector3(0, 0, 0));
    b.clearForces();
    // Contacts from the old place would push the truck on the first step at the new one.
    world_.getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(b.getBroadphaseHandle(),
                                                                          world_.getDispatcher());
    world_.updateSingleAabb(&b);
    t.steer = 0.0f;
    t.steerAngle = 0.0f;
    t.tippedTime = 0.0f;
    t.motion.setZero();
    t.stepStart = b.getCenterOfMassPosition();
    t.vehicle->resetSuspension();
    for (int i = 0; i < t.vehicle->getNumWheels(); ++i) {
      btWheelInfo& w = t.vehicle->getWheelInfo(i);
      w.m_steering = 0.0f;
      w.m_deltaRotation = 0.0f;
      w.m_raycastInfo.m_isInContact = false;
      t.vehicle->updateWheelTransform(i, false);
    }
    t.lastGoodPosition = chassis.getOrigin();
  }

  BulletSettings settings_;
  btDefaultCollisionConfiguration config_;
  btCollisionDispatcher dispatcher_;
  btDbvtBroadphase broadphase_;
  btSequentialImpulseConstraintSolver solver_;
  btDiscreteDynamicsWorld world_;
  RecoverySettings recovery_;
  std::vector<Vec3> recoveryPoints_;
  // Ordered by id, so every pass over the trucks runs in the same order on every run.
  std::map<std::uint32_t, std::unique_ptr<Truck>> trucks_;
  std::map<std::uint32_t, StaticBody> statics_;
  std::uint32_t nextId_ = 1;
  bool stepRefused_ = false;  // one log line per run of bad step lengths
};

}  // namespace

std::unique_ptr<VehiclePhysics> MakeBulletPhysics(const BulletSettings& settings) {
  return std::make_unique<BulletPhysics>(settings);
}

}  // namespace pg::vehicle
