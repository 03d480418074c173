// The decal designs, drawn by code into RGBA images of 256 × 128 on a transparent ground:
//   Adesivo00 racing stripes   Adesivo01 flames   Adesivo02 stars
//   Adesivo03 the number 77    Adesivo04 checker  Adesivo05 tribal
// A decal surface stretches its image along the truck's flank (u forward, v up).
#include "content/decal_images.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "platform/resources.h"

namespace pg::content {

namespace {

constexpr int kW = 256, kH = 128;

struct Rgba {
  unsigned char r, g, b, a;
};

// Fills every pixel for which `paint` gives a colour (u, v in 0..1, v up).
Texture Paint(const std::function<bool(float u, float v, Rgba& out)>& paint) {
  Texture t;
  t.width = kW;
  t.height = kH;
  t.rgba.assign(static_cast<size_t>(kW * kH * 4), 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / kW;
      const float v = 1.0f - (static_cast<float>(y) + 0.5f) / kH;
      Rgba c{};
      if (!paint(u, v, c)) continue;
      unsigned char* p = &t.rgba[static_cast<size_t>((y * kW + x) * 4)];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
  }
  return t;
}

bool Stripes(float u, float v, Rgba& c) {
  // Two slanted bands with a thin gap, like a rally stripe.
  const float d = v - 0.35f * u;
  if (d > 0.22f && d < 0.38f) return c = {250, 250, 250, 255}, true;
  if (d > 0.42f && d < 0.50f) return c = {20, 20, 20, 255}, true;
  return false;
}

bool Flames(float u, float v, Rgba& c) {
  // Tongues that lick backwards from the front (u = 1): the edge wobbles with v.
  const float reach = 0.35f + 0.25f * std::sin(v * 5 * 2 * kPi) * std::sin(v * 3 * kPi) + 0.2f * v;
  const float from = 1.0f - u;
  if (from > reach || v < 0.1f || v > 0.9f) return false;
  const float heat = from / std::max(reach, 0.01f);  // 0 at the front, 1 at the tip
  c = {255, static_cast<unsigned char>(230 - 180 * heat), static_cast<unsigned char>(40 * (1 - heat)), 255};
  return true;
}

bool InStar(float u, float v, float cu, float cv, float r) {
  // Five points: the radius swings between r and 0.4 r with the angle.
  const float du = (u - cu) * 2.0f, dv = v - cv;  // the image is twice as wide as high
  const float dist = std::sqrt(du * du + dv * dv);
  float a = std::atan2(dv, du) + kPi / 2;
  const float sector = 2 * kPi / 5;
  a = std::fmod(std::fmod(a, sector) + sector, sector) - sector / 2;
  const float edge = r * (0.4f + 0.6f * (1 - std::abs(a) / (sector / 2)));
  return dist < edge;
}

bool Stars(float u, float v, Rgba& c) {
  struct S {
    float u, v, r;
  };
  for (const S& s : {S{0.2f, 0.5f, 0.3f}, S{0.5f, 0.65f, 0.2f}, S{0.72f, 0.35f, 0.25f}, S{0.9f, 0.7f, 0.12f}})
    if (InStar(u, v, s.u, s.v, s.r)) return c = {255, 210, 30, 255}, true;
  return false;
}

// Seven-segment digits: which of a..g (top, top right, bottom right, bottom, bottom left, top
// left, middle) each digit lights.
constexpr unsigned char kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

bool Digit(int d, float x, float y) {  // x, y in 0..1 inside the digit's box, y up
  const float t = 0.16f;
  const bool top = y > 1 - t, bottom = y < t, middle = std::abs(y - 0.5f) < t / 2;
  const bool left = x < t * 1.4f, right = x > 1 - t * 1.4f, upper = y > 0.5f;
  const unsigned char s = kSegments[d];
  if ((s & 0x01) && top) return true;
  if ((s & 0x02) && right && upper) return true;
  if ((s & 0x04) && right && !upper) return true;
  if ((s & 0x08) && bottom) return true;
  if ((s & 0x10) && left && !upper) return true;
  if ((s & 0x20) && left && upper) return true;
  if ((s & 0x40) && middle) return true;
  return false;
}

bool Number(float u, float v, Rgba& c) {
  // A white disc with 77 in black, like a race number.
  const float du = (u - 0.5f) * 2.0f, dv = v - 0.5f;
  const float r = std::sqrt(du * du + dv * dv);
  if (r > 0.46f) return false;
  c = {250, 250, 250, 255};
  for (int k = 0; k < 2; ++k) {
    const float x0 = 0.34f + 0.17f * static_cast<float>(k), w = 0.14f, y0 = 0.22f, h = 0.56f;
    if (u >= x0 && u < x0 + w && v >= y0 && v < y0 + h && Digit(7, (u - x0) / w, (v - y0) / h))
      c = {15, 15, 15, 255};
  }
  return true;
}

bool Checker(float u, float v, Rgba& c) {
  // A band of racing checks along the lower flank.
  if (v < 0.15f || v > 0.55f) return false;
  const int cu = static_cast<int>(u * 24), cv = static_cast<int>((v - 0.15f) / 0.4f * 4);
  c = ((cu + cv) % 2 == 0) ? Rgba{15, 15, 15, 255} : Rgba{245, 245, 245, 255};
  return true;
}

bool Tribal(float u, float v, Rgba& c) {
  // Sharp swirls: the band between two offset waves, thinned to points at both ends.
  const float taper = std::sin(u * kPi);
  const float mid = 0.5f + 0.22f * std::sin(u * 3 * 2 * kPi);
  const float width = 0.05f + 0.12f * taper * std::abs(std::cos(u * 3 * 2 * kPi));
  const float hook = 0.5f - 0.25f * std::sin(u * 3 * 2 * kPi + 1.2f);
  if (std::abs(v - mid) < width || (std::abs(v - hook) < 0.04f * taper && std::fmod(u * 6, 1.0f) < 0.5f))
    return c = {25, 25, 30, 255}, true;
  return false;
}

}  // namespace

void DefineDecalImages(Resources& resources) {
  const std::function<bool(float, float, Rgba&)> designs[6] = {Stripes, Flames, Stars, Number, Checker, Tribal};
  for (int i = 0; i < 6; ++i) resources.DefineTexture("Adesivo0" + std::to_string(i), Paint(designs[i]));
}

}  // namespace pg::content
