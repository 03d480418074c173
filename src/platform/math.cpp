/*
 * Builds, converts and blends the quaternions that rotate the scene. Euler composes three
 * AngleAxis turns and EulerAngles undoes that same order, so the two must change together.
 * Degenerate input, such as a zero axis or a zero forward, gives the identity instead of a
 * division by zero.
 */
#include "platform/math.h"

#include <algorithm>
#include <numbers>

namespace pg {

namespace {
constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;
constexpr float kRadToDeg = 180.0f / std::numbers::pi_v<float>;

Quat Normalized(Quat q) {
  float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (n <= 0) return Quat::Identity();
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}
}  // namespace

Quat Quat::AngleAxis(float degrees, Vec3 axis) {
  float len = axis.Length();
  if (len <= 0) return Identity();
  float half = degrees * kDegToRad * 0.5f;
  // Dividing by the length lets the axis have any non-zero length: 90 degrees about {0, 2, 0}
  // gives y = w = 0.707.
  float s = std::sin(half) / len;
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}

Quat Quat::Euler(float xDeg, float yDeg, float zDeg) {
  // The rightmost factor acts first on a vector.
  return AngleAxis(yDeg, {0, 1, 0}) * AngleAxis(xDeg, {1, 0, 0}) * AngleAxis(zDeg, {0, 0, 1});
}

Quat Quat::LookRotation(Vec3 forward, Vec3 up) {
  float len = forward.Length();
  if (len <= 0) return Identity();
  Vec3 f = forward * (1.0f / len);
  Vec3 r = Cross(up, f);
  float rl = r.Length();
  // Forward runs along up, so the cross product gives no usable side; the X axis stands in.
  if (rl <= 1e-6f) r = {1, 0, 0};
  else r = r * (1.0f / rl);
  Vec3 u = Cross(f, r);
  // Rotation matrix with columns r, u, f, converted to a quaternion.
  float m00 = r.x, m01 = u.x, m02 = f.x, m10 = r.y, m11 = u.y, m12 = f.y, m20 = r.z, m21 = u.z, m22 = f.z;
  float trace = m00 + m11 + m22;
  Quat q;
  // The branches keep the divisor s well away from zero. Looking along -Z gives diagonal -1, 1, -1
  // and trace -1, so the m11 branch runs with s = 4 and yields y = 1, w = 0.
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return Normalized(q);
}

Vec3 Quat::EulerAngles() const {
  // Inverse of Euler(): rotation = Ry * Rx * Rz.
  float sinX = 2 * (w * x - y * z);
  // Rounding can push this just past 1, where asin returns NaN.
  sinX = std::clamp(sinX, -1.0f, 1.0f);
  float ex = std::asin(sinX);
  float ey = std::atan2(2 * (w * y + x * z), 1 - 2 * (x * x + y * y));
  float ez = std::atan2(2 * (w * z + x * y), 1 - 2 * (x * x + z * z));
  auto wrap = [](float d) { return d < 0 ? d + 360.0f : d; };
  return {wrap(ex * kRadToDeg), wrap(ey * kRadToDeg), wrap(ez * kRadToDeg)};
}

Quat Slerp(Quat a, Quat b, float t) {
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation; flipping b takes the shorter way round.
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // Nearly equal rotations make sin(th) almost zero, so blend linearly and renormalise.
  if (d > 0.9995f) {
    return Normalized({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t});
  }
  float th = std::acos(d);
  float s = std::sin(th);
  float wa = std::sin((1 - t) * th) / s, wb = std::sin(t * th) / s;
  return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

}  // namespace pg
