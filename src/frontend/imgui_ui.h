#pragma once
// The interface on screen with Dear ImGui: every UI object of the scene that is active in the
// hierarchy, drawn from its components (panels, buttons, texts, images, input fields, colour
// pickers, toggles, hold buttons) and calling their bindings; the house-ads banner and full-screen
// ads on top. A new widget in the scene shows up here without new code.
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "frontend/gl_api.h"
#include "frontend/imgui_layout.h"

struct ImFont;

namespace pg {

class Runtime;
class HouseAds;
class HoldButton;

class ImGuiUi {
 public:
  ImGuiUi() = default;
  ~ImGuiUi();
  ImGuiUi(const ImGuiUi&) = delete;
  ImGuiUi& operator=(const ImGuiUi&) = delete;

  // Needs the window's current GL context; false when the font or a back end fails.
  bool Init(SDL_Window* window, SDL_GLContext context, std::string* error);
  // Hands an event to ImGui; true when the interface takes it (a click on a widget, typing).
  bool ProcessEvent(const SDL_Event& event);
  bool typing() const;
  // Lays out and draws the frame's interface, runs the bindings of what the player touched.
  // `view` places the texts that live in the world (name tags); null leaves them out.
  void Draw(Runtime& rt, HouseAds* ads, const struct WorldView* view, int width, int height);
  // Draws what Draw built; after the scene, before the swap.
  void Render();
  // Esc: closes the ad on screen, else presses the visible back button. False when neither.
  bool Back(Runtime& rt, HouseAds* ads);

 private:
  ImFont* FontFor(float pixels) const;
  unsigned TextureOf(const std::string& key, int width, int height, const unsigned char* rgba);
  void DrawAds(HouseAds& ads, int width, int height);
  // The song chooser: a file browser in the music picker's panel, below its widgets.
  void DrawSongChooser(Runtime& rt, const std::vector<UiItem>& items, float scale,
                       std::vector<std::function<void()>>& actions);
  void ListFolder(const std::filesystem::path& folder);

  // The font atlas is rasterised on a thread of its own while the game loads its scene and draws
  // it for the first time; the first interface frame waits for it. Events that come meanwhile are
  // held back until then, as nothing of ImGui may run beside the build.
  void WaitForFonts();
  std::thread fontBuild_;
  std::vector<SDL_Event> heldEvents_;

  bool ready_ = false;
  std::vector<std::pair<float, ImFont*>> fonts_;  // by size in pixels, smallest first
  std::map<std::string, GLuint, std::less<>> textures_;
  std::set<HoldButton*> held_;  // hold buttons the pointer is holding down
  int heldScene_ = -1;
  std::filesystem::path folder_;  // the song chooser's folder
  std::vector<std::pair<std::string, bool>> entries_;  // names in it, and whether each is a folder
  bool chooserShown_ = false;
};

}  // namespace pg
