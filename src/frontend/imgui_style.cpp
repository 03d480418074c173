/*
 * Builds a rounded rectangle straight into an ImGui draw list. The outline is traced into the
 * list's path buffer, its points become vertices pushed in and out along averaged normals, and
 * indices then join them into corner fans, side strips, a middle and an optional soft edge. The
 * vertex order fixes the index arithmetic, so the two must change together.
 */
#include "frontend/imgui_style.h"

#include <vector>

namespace pg::imgui_style {

void FillRoundRect(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col, float rounding, ImDrawFlags flags) {
  if ((col & IM_COL32_A_MASK) == 0) return;
  // No corner flag at all means all corners; "none" has a bit of its own.
  if ((flags & ImDrawFlags_RoundCornersMask_) == 0) flags |= ImDrawFlags_RoundCornersAll;
  const bool halfX = (flags & ImDrawFlags_RoundCornersTop) == ImDrawFlags_RoundCornersTop ||
                     (flags & ImDrawFlags_RoundCornersBottom) == ImDrawFlags_RoundCornersBottom;
  const bool halfY = (flags & ImDrawFlags_RoundCornersLeft) == ImDrawFlags_RoundCornersLeft ||
                     (flags & ImDrawFlags_RoundCornersRight) == ImDrawFlags_RoundCornersRight;
  // Two rounded corners on one side share its length. At 40 wide the radius stops at 19 with all
  // corners round, but at 39 when only the left ones are.
  rounding = std::min(rounding, std::fabs(b.x - a.x) * (halfX ? 0.5f : 1.0f) - 1.0f);
  rounding = std::min(rounding, std::fabs(b.y - a.y) * (halfY ? 0.5f : 1.0f) - 1.0f);
  if (rounding <= 0 || (flags & ImDrawFlags_RoundCornersMask_) == ImDrawFlags_RoundCornersNone) {
    dl->AddRectFilled(a, b, col);
    return;
  }
  // The outline, corner by corner as ImGui's own rounded rectangle goes.
  const float r[4] = {flags & ImDrawFlags_RoundCornersTopLeft ? rounding : 0.0f,
                      flags & ImDrawFlags_RoundCornersTopRight ? rounding : 0.0f,
                      flags & ImDrawFlags_RoundCornersBottomRight ? rounding : 0.0f,
                      flags & ImDrawFlags_RoundCornersBottomLeft ? rounding : 0.0f};
  const ImVec2 centre[4] = {{a.x + r[0], a.y + r[0]}, {b.x - r[1], a.y + r[1]}, {b.x - r[2], b.y - r[2]}, {a.x + r[3], b.y - r[3]}};
  int first[5];
  dl->PathClear();
  for (int k = 0; k < 4; ++k) {
    // first[k] to first[k + 1] are corner k's points, clockwise from the top left. A square corner
    // adds a single point.
    first[k] = dl->_Path.Size;
    dl->PathArcToFast(centre[k], r[k], 6 + 3 * k, 9 + 3 * k);
  }
  first[4] = dl->_Path.Size;
  const int n = dl->_Path.Size;
  const ImVec2* p = dl->_Path.Data;
  const bool aa = dl->Flags & ImDrawListFlags_AntiAliasedFill;
  // Per point: the inner corner (full colour), and with anti-aliasing the outer one (clear).
  const int perPoint = aa ? 2 : 1;
  int fans = 0;
  for (int k = 0; k < 4; ++k) fans += r[k] > 0 ? first[k + 1] - first[k] - 1 : 0;
  // The reservation must match what is written below. With four points in each corner, n is 16 and
  // fans 12, so anti-aliased it takes 12 + 8 + 2 + 32 = 54 triangles and 36 vertices.
  const int triangles = fans + 4 * 2 + 2 + (aa ? 2 * n : 0);
  dl->PrimReserve(triangles * 3, n * perPoint + 4);
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  // Read after PrimReserve, which may restart the vertex numbering.
  const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  // Keeping the colour and dropping only alpha lets the edge fade without darkening.
  const ImU32 clear = col & ~IM_COL32_A_MASK;
  std::vector<ImVec2> normals(static_cast<size_t>(n));
  for (int i0 = n - 1, i1 = 0; i1 < n; i0 = i1++) {
    float dx = p[i1].x - p[i0].x, dy = p[i1].y - p[i0].y;
    const float d2 = dx * dx + dy * dy;
    if (d2 > 0) {
      const float inv = 1.0f / std::sqrt(d2);
      dx *= inv, dy *= inv;
    }
    normals[static_cast<size_t>(i0)] = {dy, -dx};
  }
  const float fringe = dl->_FringeScale * 0.5f;
  for (int i0 = n - 1, i1 = 0; i1 < n; i0 = i1++) {
    if (!aa) {
      dl->PrimWriteVtx(p[i1], uv, col);
      continue;
    }
    const ImVec2 n0 = normals[static_cast<size_t>(i0)], n1 = normals[static_cast<size_t>(i1)];
    float mx = (n0.x + n1.x) * 0.5f, my = (n0.y + n1.y) * 0.5f;
    const float d2 = mx * mx + my * my;
    if (d2 > 0.000001f) {
      // Dividing by the squared length lengthens the offset at a bend: normals (0, -1) and (1, 0)
      // average to (0.5, -0.5) and become (1, -1), keeping the fringe even along both sides. The
      // cap limits very sharp bends.
      const float inv = std::min(1.0f / d2, 100.0f);
      mx *= inv, my *= inv;
    }
    mx *= fringe, my *= fringe;
    dl->PrimWriteVtx({p[i1].x - mx, p[i1].y - my}, uv, col);
    dl->PrimWriteVtx({p[i1].x + mx, p[i1].y + my}, uv, clear);
  }
  // The corner centres; a square corner's is its own inner point.
  ImDrawIdx mid[4];
  for (int k = 0; k < 4; ++k) {
    if (r[k] > 0) {
      mid[k] = static_cast<ImDrawIdx>(base + n * perPoint + k);
    } else {
      mid[k] = static_cast<ImDrawIdx>(base + first[k] * perPoint);
    }
  }
  // Written for square corners too, to fill the four vertices reserved.
  for (int k = 0; k < 4; ++k) dl->PrimWriteVtx(centre[k], uv, col);
  auto inner = [&](int i) { return static_cast<ImDrawIdx>(base + i * perPoint); };
  auto tri = [&](ImDrawIdx x, ImDrawIdx y, ImDrawIdx z) {
    dl->PrimWriteIdx(x), dl->PrimWriteIdx(y), dl->PrimWriteIdx(z);
  };
  for (int k = 0; k < 4; ++k) {
    if (r[k] > 0)
      for (int i = first[k]; i + 1 < first[k + 1]; ++i) tri(mid[k], inner(i), inner(i + 1));
    // The side from this corner to the next.
    const int j = (k + 1) % 4;
    const ImDrawIdx e = inner(first[k + 1] - 1), s = inner(first[j]);
    // At a square corner mid[k] equals e, so this triangle has no area but keeps the count fixed.
    tri(mid[k], e, s);
    tri(mid[k], s, mid[j]);
  }
  tri(mid[0], mid[1], mid[2]);
  tri(mid[0], mid[2], mid[3]);
  if (aa)
    for (int i0 = n - 1, i1 = 0; i1 < n; i0 = i1++) {
      const auto in0 = inner(i0), in1 = inner(i1);
      tri(in1, in0, static_cast<ImDrawIdx>(in0 + 1));
      tri(static_cast<ImDrawIdx>(in0 + 1), static_cast<ImDrawIdx>(in1 + 1), in1);
    }
  dl->PathClear();
}

}  // namespace pg::imgui_style
