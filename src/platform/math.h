#pragma once
// Small value types of the scene: vectors, rotations and colours, in single precision.
// (The renderer and physics back ends convert to their own libraries' types at the edge.)
#include <cmath>
#include <numbers>

namespace pg {

inline constexpr float kPi = std::numbers::pi_v<float>;

struct Vec3 {
  float x = 0, y = 0, z = 0;
  friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend Vec3 operator*(float s, Vec3 a) { return a * s; }
  friend bool operator==(Vec3 a, Vec3 b) = default;
  float Length() const { return std::sqrt(x * x + y * y + z * z); }
};

inline Vec3 Scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A unit quaternion. The world is right-handed with Y up: a truck or a camera faces its local +Z,
// so its right is -X. Euler angles are in degrees, applied Z, then X, then Y; a positive yaw turns
// +Z towards +X.
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  friend bool operator==(Quat a, Quat b) = default;

  static Quat Identity() { return {}; }
  static Quat AngleAxis(float degrees, Vec3 axis);
  static Quat Euler(float xDeg, float yDeg, float zDeg);
  static Quat LookRotation(Vec3 forward, Vec3 up = {0, 1, 0});
  Vec3 EulerAngles() const;
  Quat Inverse() const { return {-x, -y, -z, w}; }
  friend Quat operator*(Quat a, Quat b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  }
  friend Vec3 operator*(Quat q, Vec3 v) {
    Vec3 u{q.x, q.y, q.z};
    Vec3 t = 2.0f * Cross(u, v);
    return v + q.w * t + Cross(u, t);
  }
};

Quat Slerp(Quat a, Quat b, float t);
inline Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(Color p, Color q) = default;
};

}  // namespace pg
