#include "frontend/imgui_ui.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "frontend/gl_renderer.h"
#include "backends/house_ads.h"
#include "frontend/sdl_audio_decoder.h"
#include "platform/music_picker.h"
#include "platform/runtime.h"
#include "platform/ui.h"

namespace pg {

namespace {

constexpr const char* kFontRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFontBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr float kFontSizes[] = {18, 28, 40, 56, 80};

ImU32 Col(Color c, float alphaScale = 1) {
  return ImGui::ColorConvertFloat4ToU32({c.r, c.g, c.b, c.a * alphaScale});
}
ImU32 Col(float r, float g, float b, float a = 1) { return ImGui::ColorConvertFloat4ToU32({r, g, b, a}); }

// The colours of the game's interface: dark glass panels, orange buttons.
const Color kPanel{0.07f, 0.08f, 0.11f, 0.86f};
const Color kPanelEdge{1, 1, 1, 0.12f};
const Color kButton{0.96f, 0.52f, 0.09f, 1};
const Color kButtonHover{1.0f, 0.64f, 0.22f, 1};
const Color kButtonDown{0.78f, 0.38f, 0.04f, 1};
const Color kButtonOff{0.32f, 0.33f, 0.36f, 1};

// Counts UTF-8 characters (not bytes), for the input fields' character limits.
size_t Utf8Length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}
std::string Utf8Prefix(const std::string& s, size_t chars) {
  size_t n = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == chars) break;
      ++n;
    }
  }
  return s.substr(0, i);
}

}  // namespace

ImGuiUi::~ImGuiUi() {
  if (fontBuild_.joinable()) fontBuild_.join();
  if (!ready_) return;
  for (auto& [key, id] : textures_) gl::DeleteTextures(1, &id);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
}

bool ImGuiUi::Init(SDL_Window* window, SDL_GLContext context, std::string* error) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no imgui.ini in the player's folder
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.FrameRounding = 10;
  style.WindowBorderSize = 0;
  style.Colors[ImGuiCol_FrameBg] = {0.15f, 0.16f, 0.2f, 0.95f};

  // Latin-1 has every Portuguese letter (á, ã, ç, é, í, ó, õ, ú); add the ellipsis and the
  // talking marker's speaker.
  static const ImWchar ranges[] = {0x0020, 0x00FF, 0x2026, 0x2026, 0x25C0, 0x25C0, 0};
  for (float size : kFontSizes) {
    ImFont* f = io.Fonts->AddFontFromFileTTF(kFontBold, size, nullptr, ranges);
    if (!f) {
      if (error) *error = std::string("cannot load the font ") + kFontBold + " (fonts-dejavu-core)";
      return false;
    }
    fonts_.emplace_back(size, f);
  }
  if (!io.Fonts->AddFontFromFileTTF(kFontRegular, 32, nullptr, ranges)) {
    if (error) *error = std::string("cannot load the font ") + kFontRegular;
    return false;
  }
  io.FontDefault = fonts_[1].second;
  if (!ImGui_ImplSDL2_InitForOpenGL(window, context) || !ImGui_ImplOpenGL3_Init("#version 330 core")) {
    if (error) *error = "ImGui back ends failed to start";
    return false;
  }
  // Every size of both faces, in memory only: the first frame uploads it.
  fontBuild_ = std::thread([atlas = io.Fonts] {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  });
  ready_ = true;
  return true;
}

void ImGuiUi::WaitForFonts() {
  if (!fontBuild_.joinable()) return;
  fontBuild_.join();
  for (const SDL_Event& e : heldEvents_) ImGui_ImplSDL2_ProcessEvent(&e);
  heldEvents_.clear();
}

bool ImGuiUi::ProcessEvent(const SDL_Event& event) {
  if (fontBuild_.joinable()) {
    // Before the first interface frame nothing is on screen to take the event.
    heldEvents_.push_back(event);
    return false;
  }
  ImGui_ImplSDL2_ProcessEvent(&event);
  const ImGuiIO& io = ImGui::GetIO();
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL: return io.WantCaptureMouse;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT: return io.WantTextInput;
    default: return false;
  }
}

bool ImGuiUi::typing() const { return ready_ && ImGui::GetIO().WantTextInput; }

ImFont* ImGuiUi::FontFor(float pixels) const {
  for (const auto& [size, font] : fonts_)
    if (size >= pixels * 0.9f) return font;
  return fonts_.back().second;
}

unsigned ImGuiUi::TextureOf(const std::string& key, int width, int height, const unsigned char* rgba) {
  if (auto it = textures_.find(key); it != textures_.end()) return it->second;
  GLuint id = 0;
  gl::GenTextures(1, &id);
  gl::BindTexture(GL_TEXTURE_2D, id);
  gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  textures_.emplace(key, id);
  return id;
}

namespace {

// A filled rounded rectangle with ImGui's outline and anti-aliased edge, cut into big pieces: a
// fan of small triangles in each corner, a strip along each side and one rectangle in the middle.
// ImGui fills a convex shape with a fan from its first corner, slivers across the whole shape,
// and a software rasteriser works through every 4 × 4 block that each sliver touches.
void FillRoundRect(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 col, float rounding, ImDrawFlags flags = 0) {
  if ((col & IM_COL32_A_MASK) == 0) return;
  if ((flags & ImDrawFlags_RoundCornersMask_) == 0) flags |= ImDrawFlags_RoundCornersAll;
  const bool halfX = (flags & ImDrawFlags_RoundCornersTop) == ImDrawFlags_RoundCornersTop ||
                     (flags & ImDrawFlags_RoundCornersBottom) == ImDrawFlags_RoundCornersBottom;
  const bool halfY = (flags & ImDrawFlags_RoundCornersLeft) == ImDrawFlags_RoundCornersLeft ||
                     (flags & ImDrawFlags_RoundCornersRight) == ImDrawFlags_RoundCornersRight;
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
  const int triangles = fans + 4 * 2 + 2 + (aa ? 2 * n : 0);
  dl->PrimReserve(triangles * 3, n * perPoint + 4);
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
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

// Text centred in a box, shrunk to fit its width, with a soft shadow so it reads over the scene.
void CentredText(ImDrawList* dl, ImFont* font, float size, ImVec2 min, ImVec2 max, ImU32 color, const std::string& text) {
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

}  // namespace

void ImGuiUi::Draw(Runtime& rt, HouseAds* ads, const WorldView* view, int width, int height) {
  WaitForFonts();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  // Without a focused or hovered window (SDL's offscreen driver, some touch screens) the back end
  // leaves the pointer unknown; SDL's own mouse state still says where it is.
  if (io.MousePos.x == -FLT_MAX && !SDL_GetMouseFocus() && !SDL_GetKeyboardFocus()) {
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    io.MousePos = {static_cast<float>(x), static_cast<float>(y)};
  }
  ImGui::NewFrame();
  // The interface is laid out in window coordinates, which on a high-density screen are fewer
  // than the framebuffer's pixels.
  if (io.DisplaySize.x > 0 && io.DisplaySize.y > 0) {
    width = static_cast<int>(io.DisplaySize.x);
    height = static_cast<int>(io.DisplaySize.y);
  }

  const std::vector<UiItem> items = LayoutUi(rt, width, height);
  const float s = FitCanvas(width, height).scale;
  // Bindings run after the interface is built, so a click that hides a panel does not change
  // what this frame is drawing.
  std::vector<std::function<void()>> actions;

  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize({static_cast<float>(width), static_cast<float>(height)});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::Begin("##interface", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav);
  ImGui::PopStyleVar();
  ImDrawList* dl = ImGui::GetWindowDrawList();

  // Name tags and other texts in the world, under the interface: centred over their point, smaller
  // with distance.
  if (view)
    for (GameObject* o : WorldTexts(rt)) {
      const Vec3 p = o->transform().position();
      float sx = 0, sy = 0, distance = 0;
      if (!view->Project(p.x, p.y, p.z, width, height, &sx, &sy, &distance)) continue;
      const auto* t = o->GetComponent<Text>();
      const float px = std::clamp(t->fontSize * s * 8.0f / std::max(distance, 0.5f), 12 * s, t->fontSize * s * 1.5f);
      const float wide = px * 12;
      CentredText(dl, FontFor(px), px, {sx - wide / 2, sy - px}, {sx + wide / 2, sy + px}, Col(t->color), t->text);
    }

  // ImGui gives a click to the first widget submitted under the pointer, but a later item is drawn
  // on top: so items are submitted from the top down, each into its own draw channel, and the
  // channels are merged bottom up.
  ImDrawListSplitter splitter;
  const int n = static_cast<int>(items.size());
  splitter.Split(dl, n + 1);
  if (ads) {
    splitter.SetCurrentChannel(dl, n);
    DrawAds(*ads, width, height);
  }
  if (rt.sceneLoads() != heldScene_) {
    held_.clear();  // the held buttons went with the old scene
    heldScene_ = rt.sceneLoads();
  }
  std::set<HoldButton*> stillHeld;

  for (int i = n - 1; i >= 0; --i) {
    const UiItem& it = items[static_cast<size_t>(i)];
    GameObject& o = *it.object;
    splitter.SetCurrentChannel(dl, i);
    ImGui::PushID(&o);
    const ImVec2 min{it.x, it.y}, max{it.x + it.w, it.y + it.h}, size{std::max(it.w, 1.0f), std::max(it.h, 1.0f)};
    auto hitBox = [&](const char* id) {
      ImGui::SetCursorScreenPos(min);
      return ImGui::InvisibleButton(id, size);
    };

    if (const auto* panel = o.GetComponent<Panel>(); panel && !panel->plain) {
      FillRoundRect(dl, min, max, Col(kPanel), 18 * s);
      dl->AddRect(min, max, Col(kPanelEdge), 18 * s, 0, 2 * s);
      if (!panel->title.empty()) {
        ImFont* f = FontFor(30 * s);
        dl->AddText(f, 30 * s, {min.x + 22 * s, min.y + 6 * s}, Col(1, 0.85f, 0.3f), panel->title.c_str());
      }
      hitBox("##panel");  // a panel takes the clicks that fall on it
    }

    if (const auto* image = o.GetComponent<Image>()) {
      const Texture* tex = image->texture.empty() ? nullptr : rt.resources().FindTexture(image->texture);
      if (tex && tex->width > 0) {
        const ImTextureID id = reinterpret_cast<ImTextureID>(
            static_cast<uintptr_t>(TextureOf("scene." + image->texture, tex->width, tex->height, tex->rgba.data())));
        dl->AddImage(id, min, max, {0, 0}, {1, 1}, Col(image->color));
      } else if (!image->texture.empty()) {
        // An image named but not made: a busy wheel (the loading indicator) in the image's colour.
        const ImVec2 c{(min.x + max.x) / 2, (min.y + max.y) / 2};
        const float r = std::min(it.w, it.h) * 0.4f;
        const float a = static_cast<float>(ImGui::GetTime()) * 5.0f;
        dl->PathArcTo(c, r, a, a + 4.4f, 24);
        dl->PathStroke(Col(image->color), 0, std::max(2.0f, r * 0.22f));
      } else {
        FillRoundRect(dl, min, max, Col(image->color), std::min(it.w, it.h) * 0.5f);
      }
    }

    if (auto* b = o.GetComponent<Button>()) {
      const bool clicked = hitBox("##button");
      const bool hover = ImGui::IsItemHovered(), down = ImGui::IsItemActive();
      const Color fill = !b->interactable ? kButtonOff : down ? kButtonDown : hover ? kButtonHover : kButton;
      // The drop shadow shows only below the (opaque) face: its lower band is enough.
      const float band = std::min(it.h, 16 * s + 4 * s);
      FillRoundRect(dl, {min.x, max.y + 4 * s - band}, {max.x, max.y + 4 * s}, Col(0, 0, 0, 0.35f), 16 * s,
                    ImDrawFlags_RoundCornersBottom);
      FillRoundRect(dl, min, max, Col(fill), 16 * s);
      FillRoundRect(dl, {min.x + 4 * s, min.y + 3 * s}, {max.x - 4 * s, min.y + it.h * 0.45f},
                        Col(1, 1, 1, b->interactable ? 0.12f : 0.05f), 14 * s);
      const float px = std::min(it.h * 0.42f, 34 * s);
      CentredText(dl, FontFor(px), px, min, max, b->interactable ? Col(1, 1, 1) : Col(0.62f, 0.62f, 0.65f), b->label);
      if (clicked && b->interactable) actions.push_back([b] { b->Press(); });
    }

    if (auto* hold = o.GetComponent<HoldButton>()) {
      hitBox("##hold");
      const bool active = ImGui::IsItemActive();
      if (ImGui::IsItemActivated() && hold->interactable) actions.push_back([hold] { hold->Down(); });
      if (active && held_.count(hold)) stillHeld.insert(hold);
      if (ImGui::IsItemActivated()) stillHeld.insert(hold);
      const float r = std::min(it.w, it.h) / 2;
      if (!o.GetComponent<Image>())
        FillRoundRect(dl, min, max, hold->pressed ? Col(kButton, 0.85f) : Col(0.05f, 0.06f, 0.08f, 0.45f), r * 0.5f);
      dl->AddRect(min, max, Col(1, 1, 1, hold->pressed ? 0.95f : 0.6f), r * 0.5f, 0, 3 * s);
      if (!hold->label.empty()) {
        // Short labels (arrows) big; longer words shrink to the button's width.
        const float px = hold->label.size() <= 2 ? std::min(it.h * 0.5f, 64 * s) : std::min(it.h * 0.3f, 30 * s);
        CentredText(dl, FontFor(px), px, min, max, hold->interactable ? Col(1, 1, 1) : Col(0.6f, 0.6f, 0.6f), hold->label);
      }
    }

    if (auto* t = o.GetComponent<Toggle>()) {
      const bool clicked = hitBox("##toggle");
      const float box = std::min(it.h, 40 * s);
      const ImVec2 b0{min.x, min.y + (it.h - box) / 2}, b1{min.x + box, min.y + (it.h + box) / 2};
      FillRoundRect(dl, b0, b1, Col(t->isOn ? kButton : kButtonOff), 8 * s);
      if (t->isOn) FillRoundRect(dl, {b0.x + box * 0.25f, b0.y + box * 0.25f}, {b1.x - box * 0.25f, b1.y - box * 0.25f}, Col(1, 1, 1), 4 * s);
      const float px = std::min(it.h * 0.5f, 28 * s);
      dl->AddText(FontFor(px), px, {b1.x + 12 * s, min.y + (it.h - px) / 2}, Col(1, 1, 1), t->label.c_str());
      if (clicked && t->interactable) actions.push_back([t] { t->Set(!t->isOn); });
    }

    if (const auto* text = o.GetComponent<Text>(); text && !text->text.empty()) {
      const float px = text->fontSize * s;
      ImFont* f = FontFor(px);
      const ImVec2 at{min.x, min.y};
      dl->AddText(f, px, {at.x + 1.5f * s, at.y + 2 * s}, Col(0, 0, 0, 0.6f * text->color.a), text->text.c_str(),
                  nullptr, it.w);
      dl->AddText(f, px, at, Col(text->color), text->text.c_str(), nullptr, it.w);
    }

    if (auto* field = o.GetComponent<InputField>()) {
      ImFont* f = FontFor(it.h * 0.45f);
      ImGui::PushFont(f);
      ImGui::SetWindowFontScale(it.h * 0.45f / f->FontSize);
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {14 * s, std::max(0.0f, (it.h - it.h * 0.45f) / 2)});
      ImGui::SetCursorScreenPos(min);
      ImGui::SetNextItemWidth(it.w);
      char data[256] = {};
      // While the field is being typed in, ImGui keeps its own copy; otherwise it shows the model's.
      std::copy_n(field->text.data(), std::min(field->text.size(), sizeof data - 1), data);
      const size_t capacity = field->characterLimit ? std::min(sizeof data, field->characterLimit * 4 + 1) : sizeof data;
      if (ImGui::InputTextWithHint("##input", field->placeholder.c_str(), data, capacity)) {
        std::string typed = data;
        if (field->characterLimit && Utf8Length(typed) > field->characterLimit)
          typed = Utf8Prefix(typed, field->characterLimit);
        actions.push_back([field, typed] { field->text = typed; });
      }
      ImGui::PopStyleVar();
      ImGui::SetWindowFontScale(1);
      ImGui::PopFont();
    }

    if (auto* picker = o.GetComponent<ColorPicker>()) {
      float c[4] = {picker->color.r, picker->color.g, picker->color.b, picker->color.a};
      ImGui::SetCursorScreenPos(min);
      ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, {10 * s, 10 * s});
      const float side = std::min(it.w, it.h);
      ImGui::SetNextItemWidth(side);
      ImGui::PushFont(FontFor(20 * s));
      if (ImGui::ColorPicker4("##picker", c,
                              ImGuiColorEditFlags_PickerHueBar | ImGuiColorEditFlags_NoAlpha |
                                  ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoInputs |
                                  ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_InputRGB)) {
        const Color picked{c[0], c[1], c[2], picker->color.a};
        actions.push_back([picker, picked] { picker->Pick(picked); });
      }
      ImGui::PopFont();
      ImGui::PopStyleVar();
    }
    ImGui::PopID();
  }
  splitter.Merge(dl);
  if (!(ads && ads->Snapshot().overlay.showing)) DrawSongChooser(rt, items, s, actions);
  ImGui::End();
  ImGui::Render();

  // A hold button let go (or hidden while held) is released.
  for (HoldButton* h : held_)
    if (!stillHeld.count(h)) actions.push_back([h] { h->Up(); });
  held_ = std::move(stillHeld);
  for (auto& a : actions) a();
}

void ImGuiUi::ListFolder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  folder_ = folder;
  entries_.clear();
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code kind;
    const bool dir = it->is_directory(kind);
    if (dir || IsSongFile(name)) entries_.emplace_back(name, dir);
  }
  // Folders first, then songs, each in name order.
  std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second : a.first < b.first;
  });
}

void ImGuiUi::DrawSongChooser(Runtime& rt, const std::vector<UiItem>& items, float s,
                              std::vector<std::function<void()>>& actions) {
  MusicPicker* picker = nullptr;
  const UiItem* panel = nullptr;
  for (const auto& o : rt.objects()) {
    auto* mp = o->GetComponent<MusicPicker>();
    if (!mp || !mp->songName || !mp->songName->transform().parent()) continue;
    const GameObject* host = &mp->songName->transform().parent()->gameObject();
    for (const UiItem& it : items)
      if (it.object == host) panel = &it;
    if (panel) {
      picker = mp;
      break;
    }
  }
  if (!picker) {
    chooserShown_ = false;
    return;
  }
  if (!chooserShown_) {
    // Opening the chooser is the player starting to choose.
    chooserShown_ = true;
    if (folder_.empty()) {
      const char* home = std::getenv("HOME");
      std::filesystem::path start = home ? std::filesystem::path(home) : std::filesystem::current_path();
      std::error_code ec;
      if (std::filesystem::is_directory(start / "Music", ec)) start /= "Music";
      folder_ = start;
    }
    ListFolder(folder_);
    actions.push_back([picker] { picker->BeginChoosing(); });
  }
  const float x = panel->x + 40 * s, y = panel->y + 280 * s, w = panel->w - 80 * s, h = panel->h - 300 * s;
  if (w < 50 || h < 50) return;
  ImFont* f = FontFor(24 * s);
  ImGui::SetCursorScreenPos({x, y});
  ImGui::PushFont(f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4{0, 0, 0, 0.35f});
  ImGui::BeginChild("##songs", {w, h}, true);
  ImGui::SetWindowFontScale(24 * s / f->FontSize);
  std::filesystem::path next;
  ImGui::TextColored({1, 0.85f, 0.3f, 1}, "%s", folder_.string().c_str());
  if (folder_.has_parent_path() && folder_ != folder_.root_path() && ImGui::Selectable("../")) next = folder_.parent_path();
  for (const auto& [name, dir] : entries_) {
    const std::string label = dir ? name + "/" : name;
    if (ImGui::Selectable(label.c_str())) {
      if (dir) {
        next = folder_ / name;
      } else {
        const std::string path = (folder_ / name).string();
        actions.push_back([picker, path] { picker->ChooseSong(path); });
      }
    }
  }
  if (entries_.empty()) ImGui::TextDisabled("Nenhuma música nesta pasta (ogg, mp3, wav, flac)");
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  if (!next.empty()) ListFolder(next);
}

void ImGuiUi::Render() { ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData()); }

void ImGuiUi::DrawAds(HouseAds& ads, int width, int height) {
  const HouseAds::State state = ads.Snapshot();
  const auto& inventory = ads.Inventory();
  const CanvasFit fit = FitCanvas(width, height);
  const float s = fit.scale;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  auto image = [&](const char* kind, int creative, const RgbaImage& img) {
    const std::string key = std::string("ad.") + kind + "." + std::to_string(creative);
    return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(TextureOf(key, img.width, img.height, img.pixels.data())));
  };

  const auto& o = state.overlay;
  if (o.showing && o.creative >= 0 && static_cast<size_t>(o.creative) < inventory.size()) {
    const HouseCreative& c = inventory[static_cast<size_t>(o.creative)];
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    // Close button first: it takes the click before the screen-wide catcher below.
    const float bs = 64 * s;
    const ImVec2 b0{W - bs - 24 * s, 24 * s}, b1{W - 24 * s, 24 * s + bs};
    ImGui::SetCursorScreenPos(b0);
    const bool close = ImGui::InvisibleButton("##adclose", {bs, bs});
    ImGui::SetCursorScreenPos({0, 0});
    ImGui::InvisibleButton("##adscreen", {W, H});  // nothing under a full-screen ad can be touched

    dl->AddRectFilled({0, 0}, {W, H}, Col(0.02f, 0.02f, 0.03f, 0.985f));
    // The art between the countdown bar at the top and the title and text at the bottom.
    const float top = 100 * s, bottom = 130 * s;
    const float iw = std::min(W * 0.8f, (H - top - bottom) * 16 / 9), ih = iw * 9 / 16;
    const ImVec2 i0{(W - iw) / 2, top}, i1{i0.x + iw, i0.y + ih};
    dl->AddImage(image("full", o.creative, c.fullscreen), i0, i1);
    ImFont* big = FontFor(40 * s);
    ImFont* small = FontFor(26 * s);
    dl->AddText(big, 40 * s, {i0.x, i1.y + 12 * s}, Col(1, 1, 1), c.title.c_str());
    dl->AddText(small, 26 * s, {i0.x, i1.y + 60 * s}, Col(0.85f, 0.85f, 0.85f), c.text.c_str(), nullptr, iw);
    if (o.format == HouseAds::Format::Rewarded) {
      std::string note;
      if (o.rewardEarned) {
        note = "Recompensa recebida!";
      } else {
        const int left = static_cast<int>(std::ceil(std::max(0.0, o.length - o.elapsed)));
        note = "Recompensa em " + std::to_string(left) + " s";
      }
      const float frac = o.length > 0 ? static_cast<float>(std::clamp(o.elapsed / o.length, 0.0, 1.0)) : 1.0f;
      dl->AddRectFilled({i0.x, i1.y - 8 * s}, {i1.x, i1.y}, Col(1, 1, 1, 0.25f));
      dl->AddRectFilled({i0.x, i1.y - 8 * s}, {i0.x + iw * frac, i1.y}, Col(kButton));
      FillRoundRect(dl, {24 * s, 24 * s}, {24 * s + 380 * s, 24 * s + 56 * s}, Col(0, 0, 0, 0.6f), 12 * s);
      CentredText(dl, small, 26 * s, {24 * s, 24 * s}, {404 * s, 80 * s}, o.rewardEarned ? Col(0.4f, 1, 0.4f) : Col(1, 1, 1), note);
    }
    dl->AddCircleFilled({(b0.x + b1.x) / 2, (b0.y + b1.y) / 2}, bs / 2, Col(1, 1, 1, close ? 0.6f : 0.9f));
    CentredText(dl, big, 36 * s, b0, b1, Col(0.1f, 0.1f, 0.1f), "X");
    if (close) ads.CloseOverlay();
    return;
  }

  for (const auto& ad : state.ads) {
    if (ad.format != HouseAds::Format::Banner || !ad.visible || ad.status != HouseAds::Status::Loaded || ad.creative < 0 ||
        static_cast<size_t>(ad.creative) >= inventory.size())
      continue;
    const HouseCreative& c = inventory[static_cast<size_t>(ad.creative)];
    const float bw = static_cast<float>(ad.size.width > 0 ? ad.size.width : HouseAds::kBannerWidth) * 1.4f * s;
    const float bh = static_cast<float>(ad.size.height > 0 ? ad.size.height : HouseAds::kBannerHeight) * 1.4f * s;
    const bool bottom = ad.position == ads::AdPosition::Bottom || ad.position == ads::AdPosition::BottomLeft ||
                        ad.position == ads::AdPosition::BottomRight;
    float x = (static_cast<float>(width) - bw) / 2;
    if (ad.position == ads::AdPosition::TopLeft || ad.position == ads::AdPosition::BottomLeft) x = fit.offsetX;
    if (ad.position == ads::AdPosition::TopRight || ad.position == ads::AdPosition::BottomRight)
      x = static_cast<float>(width) - fit.offsetX - bw;
    const float y = bottom ? static_cast<float>(height) - bh : 0;
    ImGui::SetCursorScreenPos({x, y});
    ImGui::InvisibleButton("##banner", {bw, bh});
    dl->AddImage(image("banner", ad.creative, c.banner), {x, y}, {x + bw, y + bh});
  }
}

bool ImGuiUi::Back(Runtime& rt, HouseAds* ads) {
  if (ads && ads->Snapshot().overlay.showing) return ads->CloseOverlay();
  // Laid out afresh: the previous frame's objects may have gone with a scene reload.
  if (GameObject* o = VisibleBackButton(LayoutUi(rt, 1280, 720)))
    if (auto* b = o->GetComponent<Button>()) return b->Press();
  return false;
}

}  // namespace pg
