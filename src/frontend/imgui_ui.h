#pragma once
// The interface on screen with Dear ImGui: every UI object of the scene that is active in the
// hierarchy, drawn from its components (panels, buttons, texts, images, input fields, colour
// pickers, toggles, hold buttons) and calling their bindings; the house-ads banner and full-screen
// ads on top. A new widget in the scene shows up here without new code.
//
// Beside the pointer and touch (several fingers may hold the driving buttons at once), the
// keyboard and a game pad reach every widget: a visible focus (ui_focus.h) moved with Tab, the
// arrows or the d-pad, Enter or A to press, Esc or B to go back (the topmost way back on screen, or
// the ad's close). While the driving controls are on screen the arrows, the d-pad, A and B drive
// instead, the left shoulder talks, and Tab and the right shoulder move the focus.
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
#include "frontend/song_list.h"
#include "frontend/ui_focus.h"

struct ImFont;

namespace pg {

class Runtime;
class HouseAds;
class HoldButton;
class MusicPicker;
class Button;
class Text;
class GameObject;

// What the keyboard and the pad ask of the interface.
enum class NavInput { Next, Previous, Up, Down, Left, Right, PressDown, PressUp, Back };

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
  // Queues a key's or a pad button's request; the next Draw carries it out on what is on screen.
  // A first request while the focus is hidden only shows it (Back always goes back).
  void Navigate(NavInput input) { nav_.push_back(input); }
  // The driving controls were on screen in the last frame.
  bool drivingControlsShown() const { return driving_; }
  // The focused scene object (null for none, or for the song list), and whether it is shown.
  GameObject* focusedObject() const;
  bool focusShown() const { return focusShown_; }

 private:
  // The song chooser on screen: its music picker, its panel and where its list goes.
  struct SongChooser {
    MusicPicker* picker = nullptr;
    const UiItem* panel = nullptr;
    float x = 0, y = 0, w = 0, h = 0, row = 0;
    bool shown() const { return picker && w >= 50 && h >= 50; }
  };
  struct FingerEvent {
    Uint32 type;
    SDL_FingerID id;
    float x, y;  // window pixels
  };

  SongChooser FindSongChooser(Runtime& rt, const std::vector<UiItem>& items, float scale) const;
  void OpenOrCloseSongChooser(const SongChooser& chooser, std::vector<std::function<void()>>& actions);
  std::vector<FocusTarget> Targets(const std::vector<UiItem>& items, const SongChooser& chooser) const;
  void HandleNavigation(HouseAds* ads, const std::vector<UiItem>& items, const std::vector<FocusTarget>& targets,
                        const SongChooser& chooser, std::vector<std::function<void()>>& actions);
  void Activate(const FocusTarget& target, const SongChooser& chooser, std::vector<std::function<void()>>& actions);
  void AdjustColour(NavInput input, std::vector<std::function<void()>>& actions);
  bool MoveInSongList(NavInput input, const SongChooser& chooser, std::vector<std::function<void()>>& actions);
  void ChooseRow(int row, const SongChooser& chooser, std::vector<std::function<void()>>& actions);
  void HandleFingers(const std::vector<UiItem>& items, bool blocked, std::vector<std::function<void()>>& actions);
  void DrawButton(const UiItem& it, Button& b, float scale, std::vector<std::function<void()>>& actions);
  void DrawModalBackdrop(const UiItem& it, int width, int height);
  void DrawOnTopText(const UiItem& it, const Text& text, float scale);
  void DrawSongList(const SongChooser& chooser, float scale, std::vector<std::function<void()>>& actions);
  void DrawFocus(const std::vector<FocusTarget>& targets, const SongChooser& chooser, float scale);
  void ListFolder(const std::filesystem::path& folder);

  ImFont* FontFor(float pixels) const;
  unsigned TextureOf(const std::string& key, int width, int height, const unsigned char* rgba);
  void DrawAds(HouseAds& ads, int width, int height);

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
  std::vector<SongEntry> entries_;  // what it holds, sorted
  bool chooserShown_ = false;
  int songRow_ = 0;         // the list's focused row ("../" is row 0 when there is a parent)
  float songScroll_ = 0;    // rows scrolled past
  bool scrollToRow_ = false;

  UiFocus focus_;
  bool focusShown_ = false;
  std::vector<NavInput> nav_;
  HoldButton* keyHeld_ = nullptr;     // held down with Enter or A
  GameObject* typeInto_ = nullptr;    // the input field to start typing in, this frame
  GameObject* adjusting_ = nullptr;   // the colour picker the arrows change
  int adjustChannel_ = 0;             // 0 hue, 1 saturation, 2 brightness
  float adjustHsv_[3] = {0, 0, 0};
  bool driving_ = false;
  bool adOnScreen_ = false;
  float adClose_[4] = {0, 0, 0, 0};   // the ad's close button, x, y, w, h
  bool pointerTouch_ = false;         // the pointer's last event came from a finger
  std::vector<FingerEvent> fingerEvents_;
  std::map<SDL_FingerID, HoldButton*> fingers_;  // the hold button under each finger
};

}  // namespace pg
