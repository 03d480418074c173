#pragma once
// The look of the game's interface in ImGui, shared by the files that draw it: dark glass panels,
// orange buttons, and text centred with a soft shadow.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "platform/math.h"

namespace pg::imgui_style {

inline ImU32 Col(Color c, float alphaScale = 1) {
  return ImGui::ColorConvertFloat4ToU32({c.r, c.g, c.b, c.a * alphaScale});
}
inline ImU32 Col(float r, float g, float b, float a = 1) { return ImGui::ColorConvertFloat4ToU32({r, g, b, a}); }

inline constexpr Color kPanel{0.07f, 0.08f, 0.11f, 0.86f};
inline constexpr Color kPanelEdge{1, 1, 1, 0.12f};
inline constexpr Color kButton{0.96f, 0.52f, 0.09f, 1};
inline constexpr Color kButtonHover{1.0f, 0.64f, 0.22f, 1};
inline constexpr Color kButtonDown{0.78f, 0.38f, 0.04f, 1};
inline constexpr Color kButtonOff{0.32f, 0.33f, 0.36f, 1};
inline constexpr Color kModalPanel{0.09f, 0.10f, 0.13f, 1};  // a prompt: nothing shows through it
inline constexpr Color kInstalled{0.16f, 0.60f, 0.30f, 1};
inline constexpr Color kFocus{1.0f, 0.92f, 0.35f, 1};

// A filled rounded rectangle with ImGui's outline and anti-aliased edge (as AddRectFilled with a
// rounding draws it), cut into big pieces: a fan of small triangles in each corner, a strip along
// each side and one rectangle in the middle. ImGui fills a convex shape with a fan from its first
// corner, slivers across the whole shape, and a software rasteriser works through every 4 × 4
// block that each sliver touches.
void FillRoundRect(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col, float rounding, ImDrawFlags flags = 0);

// Text centred in a box, shrunk to fit its width, with a soft shadow so it reads over the scene.
inline void CentredText(ImDrawList* dl, ImFont* font, float size, ImVec2 min, ImVec2 max, ImU32 color,
                        const std::string& text) {
  ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
  const float room = (max.x - min.x) * 0.92f;
  if (extent.x > room && extent.x > 0) {
    size *= room / extent.x;
    extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
  }
  const ImVec2 at{std::floor((min.x + max.x - extent.x) / 2), std::floor((min.y + max.y - extent.y) / 2)};
  dl->AddText(font, size, {at.x + 1.5f, at.y + 2}, Col(0, 0, 0, 0.45f), text.c_str());
  dl->AddText(font, size, at, color, text.c_str());
}

}  // namespace pg::imgui_style
