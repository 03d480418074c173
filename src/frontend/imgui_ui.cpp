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
#include "frontend/imgui_style.h"
#include "backends/house_ads.h"
#include "frontend/sdl_audio_decoder.h"
#include "platform/music_picker.h"
#include "platform/runtime.h"
#include "platform/ui.h"

namespace pg {

using namespace imgui_style;

namespace {

constexpr const char* kFontRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFontBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr float kFontSizes[] = {18, 28, 40, 56, 80};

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
      // A click (a mouse's or a finger's) puts the keyboard's focus out of sight.
      focusShown_ = false;
      pointerTouch_ = event.button.which == SDL_TOUCH_MOUSEID;
      return io.WantCaptureMouse;
    case SDL_MOUSEBUTTONUP:
      pointerTouch_ = event.button.which == SDL_TOUCH_MOUSEID;
      return io.WantCaptureMouse;
    case SDL_MOUSEMOTION:
      pointerTouch_ = event.motion.which == SDL_TOUCH_MOUSEID;
      return io.WantCaptureMouse;
    case SDL_MOUSEWHEEL: return io.WantCaptureMouse;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
      // Placed on the window in the next frame, where the hold buttons are laid out.
      fingerEvents_.push_back({event.type, event.tfinger.fingerId, event.tfinger.x * io.DisplaySize.x,
                               event.tfinger.y * io.DisplaySize.y});
      return true;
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
  if (rt.sceneLoads() != heldScene_) {
    // What was held and focused went with the old scene.
    held_.clear();
    fingers_.clear();
    keyHeld_ = nullptr;
    typeInto_ = adjusting_ = nullptr;
    focus_.Clear();
    heldScene_ = rt.sceneLoads();
  }
  const bool adShowing = ads && ads->Snapshot().overlay.showing;
  const SongChooser chooser = FindSongChooser(rt, items, s);
  OpenOrCloseSongChooser(chooser, actions);
  const std::vector<FocusTarget> targets = Targets(items, chooser);
  driving_ = std::any_of(items.begin(), items.end(), [](const UiItem& it) { return it.object->GetComponent<HoldButton>(); });
  focus_.Refresh(targets);
  if (adjusting_ && focus_.focused() != adjusting_) adjusting_ = nullptr;
  HandleNavigation(ads, items, targets, chooser, actions);
  HandleFingers(items, adShowing, actions);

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
  // Channel n holds the ads, n + 1 what is drawn over them (OnTop messages, the focus).
  ImDrawListSplitter splitter;
  const int n = static_cast<int>(items.size());
  splitter.Split(dl, n + 2);
  adOnScreen_ = false;
  if (ads) {
    splitter.SetCurrentChannel(dl, n);
    DrawAds(*ads, width, height);
  }
  std::set<HoldButton*> stillHeld;

  for (int i = n - 1; i >= 0; --i) {
    const UiItem& it = items[static_cast<size_t>(i)];
    GameObject& o = *it.object;
    splitter.SetCurrentChannel(dl, o.GetComponent<OnTop>() ? n + 1 : i);
    ImGui::PushID(&o);
    const ImVec2 min{it.x, it.y}, max{it.x + it.w, it.y + it.h}, size{std::max(it.w, 1.0f), std::max(it.h, 1.0f)};
    auto hitBox = [&](const char* id) {
      ImGui::SetCursorScreenPos(min);
      return ImGui::InvisibleButton(id, size);
    };

    if (const auto* panel = o.GetComponent<Panel>(); panel && !panel->plain) {
      if (panel->modal) DrawModalBackdrop(it, width, height);
      FillRoundRect(dl, min, max, Col(panel->modal ? kModalPanel : kPanel), 18 * s);
      dl->AddRect(min, max, Col(kPanelEdge), 18 * s, 0, 2 * s);
      if (!panel->title.empty()) {
        ImFont* f = FontFor(30 * s);
        dl->AddText(f, 30 * s, {min.x + 22 * s, min.y + 6 * s}, Col(1, 0.85f, 0.3f), panel->title.c_str());
      }
      if (chooser.shown() && chooser.panel == &it) DrawSongList(chooser, s, actions);
      if (panel->modal) {
        // Nothing under a prompt can be touched: a catcher over the screen, after the prompt's
        // own widgets and before everything beneath it.
        ImGui::SetCursorScreenPos({0, 0});
        ImGui::InvisibleButton("##modal", {static_cast<float>(width), static_cast<float>(height)});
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

    if (auto* b = o.GetComponent<Button>()) DrawButton(it, *b, s, actions);

    if (auto* hold = o.GetComponent<HoldButton>()) {
      hitBox("##hold");
      // Fingers hold these buttons by themselves (HandleFingers), several at a time; the pointer
      // that SDL makes of the first finger is left out.
      const bool active = ImGui::IsItemActive() && !pointerTouch_;
      const bool activated = ImGui::IsItemActivated() && !pointerTouch_;
      if (activated && hold->interactable) actions.push_back([hold] { hold->Down(); });
      if (active && held_.count(hold)) stillHeld.insert(hold);
      if (activated) stillHeld.insert(hold);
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

    if (const auto* text = o.GetComponent<Text>(); text && !text->text.empty() && o.GetComponent<OnTop>()) {
      DrawOnTopText(it, *text, s);
    } else if (text && !text->text.empty()) {
      const float px = text->fontSize * s;
      ImFont* f = FontFor(px);
      const ImVec2 at{min.x, min.y};
      dl->AddText(f, px, {at.x + 1.5f * s, at.y + 2 * s}, Col(0, 0, 0, 0.6f * text->color.a), text->text.c_str(),
                  nullptr, it.w);
      dl->AddText(f, px, at, Col(text->color), text->text.c_str(), nullptr, it.w);
    }

    if (auto* field = o.GetComponent<InputField>()) {
      // The text is a little under half the field's height, smaller where the hint would not fit
      // its width ("Número da sala" in the half-width room field).
      float px = it.h * 0.45f;
      const float room = it.w - 28 * s;
      if (!field->placeholder.empty() && room > 0) {
        const float wide = FontFor(px)->CalcTextSizeA(px, FLT_MAX, 0, field->placeholder.c_str()).x;
        if (wide > room) px *= room / wide;
      }
      ImFont* f = FontFor(px);
      ImGui::PushFont(f);
      ImGui::SetWindowFontScale(px / f->FontSize);
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {14 * s, std::max(0.0f, (it.h - px) / 2)});
      ImGui::SetCursorScreenPos(min);
      ImGui::SetNextItemWidth(it.w);
      if (typeInto_ == &o) {
        ImGui::SetKeyboardFocusHere();  // Enter on the focused field: typing starts
        typeInto_ = nullptr;
      }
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
  splitter.SetCurrentChannel(dl, n + 1);
  DrawFocus(targets, chooser, s);
  splitter.Merge(dl);
  ImGui::End();
  ImGui::Render();

  // A hold button let go (or hidden while held) is released; one that a finger holds stays.
  for (auto& [finger, h] : fingers_) stillHeld.insert(h);
  for (HoldButton* h : held_)
    if (!stillHeld.count(h)) actions.push_back([h] { h->Up(); });
  held_ = std::move(stillHeld);
  for (auto& a : actions) a();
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
    adOnScreen_ = true;
    adClose_[0] = b0.x, adClose_[1] = b0.y, adClose_[2] = bs, adClose_[3] = bs;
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

}  // namespace pg
