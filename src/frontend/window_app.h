#pragma once
// The game in a window: SDL2 with an OpenGL 3.3 core context, the scene drawn by the GL renderer,
// the interface by ImGui, sound by SDL2_mixer, input from the keyboard, mouse or touch and a game
// pad. Each frame: events and input, then one runtime frame of the real time that passed (at most
// 0.1 s, so a stall does not turn into a leap), then the interface, the scene and the swap.
#include <cstdint>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "frontend/sdl_input.h"

struct SDL_KeyboardEvent;

namespace pg {

class Runtime;
class HouseAds;
class GlRenderer;
class ImGuiUi;
class SdlAudio;
class VoiceCapture;
class VoiceOutput;

// Thrown out of a scenario when the player closes the window while it runs.
struct WindowClosed {};

class WindowApp {
 public:
  struct Options {
    int width = 1280, height = 720;
    bool fullscreen = false;
    // Frames follow the display's refresh: the swap waits for it, or, where the driver's swap does
    // not (software rasterisers, virtual machines, no display), the window waits itself, so frames
    // never come faster than the display shows them. False draws as fast as it can (benchmarks).
    bool vsync = true;
    // "low" or "high"; empty chooses from the GL renderer (low on software rasterisers).
    std::string quality;
  };
  // The longest frame the runtime is given, in seconds.
  static constexpr double kMaxFrame = 0.1;

  // Opens the window; null (with the reason in `error`) when there is no display.
  static std::unique_ptr<WindowApp> Open(const Options& options, std::string* error);
  ~WindowApp();
  WindowApp(const WindowApp&) = delete;
  WindowApp& operator=(const WindowApp&) = delete;

  // The game this window shows; also gives the runtime its audio device (before the scene loads).
  void Attach(Runtime& runtime, HouseAds* ads);

  // One frame of the real time since the last one (at most kMaxFrame); false once the window has
  // been closed.
  bool Step();
  // Frames until exactly `seconds` of game time have passed, each of the real time since the last
  // (the last one cut short); false if the window was closed meanwhile. On a loaded machine frames
  // come slower and are capped at kMaxFrame, so this takes longer than `seconds`: a script's next
  // command (a screenshot) always sees the game time it asked for.
  bool RunFor(double seconds);
  bool closed() const { return closed_; }

  // Draws a frame and saves it as a PNG; false (with the reason) when the file cannot be written.
  bool SaveScreenshot(const std::string& path, std::string* error);
  // Renders one frame without advancing the game and returns its pixels (RGBA, rows from the top).
  std::vector<uint8_t> Capture(int* width, int* height);

  // The interface on screen (tests look at its focus).
  ImGuiUi& interface() { return *ui_; }

  // The voice chat's devices in the window: SDL's capture device (opened at the first press of the
  // talk button), and the voices mixed into the game's sound (null without sound). They must go
  // before the window does.
  std::unique_ptr<VoiceCapture> MakeMicrophone();
  std::unique_ptr<VoiceOutput> MakeVoiceOutput();

  // Frames drawn so far, and the renderer's draw calls and triangles of the last one (benchmarks).
  int64_t frames() const { return frames_; }
  int drawCalls() const;
  int triangles() const;
  // The GL renderer's name and the quality the scene is drawn in ("low" or "high").
  const std::string& glRenderer() const { return glRenderer_; }
  const char* quality() const;
  // The frame period the window keeps to (seconds; 0 without vsync), and whether it keeps to it
  // itself because the driver's swap does not wait for the display.
  double framePeriod() const { return period_; }
  bool pacingItself() const { return paceOwn_; }

 private:
  WindowApp() = default;
  bool StepAtMost(int64_t maxTicks);
  void PollEvents();
  // Keys and pad buttons that work the interface: focus, press, back (see imgui_ui.h).
  void NavigateWithKey(const SDL_KeyboardEvent& key, bool down);
  void NavigateWithPad(int button, bool down);
  void NavigateWithStick(int axis, int value);
  void UpdateDriving();
  // Key V and the pad's left shoulder hold the push-to-talk button, as the pointer does.
  void UpdateTalk();
  // Draws a frame; advances the game first by the real time since the last frame, at most
  // kMaxFrame and at most `maxTicks`, when `advance`.
  void Draw(bool advance, int64_t maxTicks = INT64_MAX);

  struct Sdl;
  std::unique_ptr<Sdl> sdl_;
  std::unique_ptr<GlRenderer> renderer_;
  std::unique_ptr<ImGuiUi> ui_;
  std::unique_ptr<SdlAudio> audio_;
  Runtime* runtime_ = nullptr;
  HouseAds* ads_ = nullptr;
  bool closed_ = false;
  uint64_t lastCounter_ = 0;
  int64_t frames_ = 0;
  DrivingInput lastRequest_;
  std::vector<bool> keysHeld_ = std::vector<bool>(512);  // by scancode, from the key events
  int stickX_ = 0, stickY_ = 0;  // the pad's left stick as a direction for the focus, -1..1
  bool talkHeld_ = false;
  std::string pendingShot_;
  std::vector<uint8_t> shotPixels_;
  int shotW_ = 0, shotH_ = 0;
  std::string glRenderer_;
  // Frame pacing (see Options::vsync).
  void Pace();
  double period_ = 0;
  bool paceOwn_ = false;
  int swaps_ = 0;  // swaps since blockStart_, while it is not known whether the swap waits
  std::chrono::steady_clock::time_point blockStart_, nextFrame_;
};

}  // namespace pg
