// The interface's icons, drawn by code into RGBA images with 4 × 4 samples a pixel:
//   cadeado   a padlock, white with a dark rim so it reads on an orange button and on glass
#include "content/interface_images.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/resources.h"

namespace pg::content {

namespace {

constexpr int kLock = 64;

// What covers a point of the padlock (x, y in 0..64, y down): 0 nothing, 1 rim, 2 body,
// 3 keyhole.
int Padlock(float x, float y) {
  auto roundedBox = [](float x, float y, float x0, float y0, float x1, float y1, float r) {
    const float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
    return std::hypot(x - cx, y - cy) <= r;
  };
  // Keyhole: a disc over a short slot.
  if (std::hypot(x - 32, y - 41) <= 4.5f || (std::abs(x - 32) <= 2 && y >= 41 && y <= 51)) return 3;
  if (roundedBox(x, y, 15, 28, 49, 58, 6)) return 2;
  if (roundedBox(x, y, 12, 25, 52, 61, 8)) return 1;
  // The shackle: a half ring above the body, its legs down into it.
  const float d = std::hypot(x - 32, std::min(y, 28.0f) - 22);
  if (y <= 30 && d >= 9 && d <= 15) return 2;
  if (y <= 31 && d >= 6.5f && d <= 17.5f) return 1;
  return 0;
}

Texture LockImage() {
  Texture t;
  t.width = t.height = kLock;
  t.rgba.assign(static_cast<size_t>(kLock * kLock * 4), 0);
  const std::uint8_t colours[4][3] = {{0, 0, 0}, {35, 30, 30}, {250, 250, 250}, {35, 30, 30}};
  for (int py = 0; py < kLock; ++py) {
    for (int px = 0; px < kLock; ++px) {
      float r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const int k = Padlock(static_cast<float>(px) + (static_cast<float>(sx) + 0.5f) / 4,
                                static_cast<float>(py) + (static_cast<float>(sy) + 0.5f) / 4);
          if (!k) continue;
          r += colours[k][0], g += colours[k][1], b += colours[k][2], a += 1;
        }
      if (a == 0) continue;
      std::uint8_t* p = &t.rgba[static_cast<size_t>((py * kLock + px) * 4)];
      p[0] = static_cast<std::uint8_t>(r / a), p[1] = static_cast<std::uint8_t>(g / a);
      p[2] = static_cast<std::uint8_t>(b / a), p[3] = static_cast<std::uint8_t>(a / 16 * 255);
    }
  }
  return t;
}

}  // namespace

void DefineInterfaceImages(Resources& resources) { resources.DefineTexture("cadeado", LockImage()); }

}  // namespace pg::content
