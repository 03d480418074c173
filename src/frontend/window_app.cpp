#include "frontend/window_app.h"

#include <SDL.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <thread>

#include "frontend/gl_api.h"
#include "frontend/gl_renderer.h"
#include "backends/house_ads.h"
#include "frontend/imgui_ui.h"
#include "frontend/sdl_audio.h"
#include "frontend/sdl_voice.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "platform/vehicle.h"

namespace pg {

struct WindowApp::Sdl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  SDL_GameController* pad = nullptr;
  bool videoStarted = false;
};

std::unique_ptr<WindowApp> WindowApp::Open(const Options& options, std::string* error) {
  std::unique_ptr<WindowApp> app(new WindowApp());
  app->sdl_ = std::make_unique<Sdl>();
  Sdl& s = *app->sdl_;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  s.videoStarted = true;
  // SDL falls back to its offscreen driver when there is no display at all; that is a window
  // nobody sees, so unless it was asked for by name (tests, screenshots in CI) it counts as none.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (driver && (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy") &&
      !(asked && std::string_view(asked) == driver)) {
    if (error) *error = "no display";
    return nullptr;
  }
  // A pad is welcome, not needed.
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  s.window = SDL_CreateWindow("Pickup Garage", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                              options.height, flags);
  if (!s.window) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  s.context = SDL_GL_CreateContext(s.window);
  if (!s.context) {
    if (error) *error = std::string("OpenGL 3.3 core: ") + SDL_GetError();
    return nullptr;
  }
  SDL_GL_MakeCurrent(s.window, s.context);
  if (options.vsync) {
    // The display's rate, 60 Hz where it says none.
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(s.window);
    const int hz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0
                       ? mode.refresh_rate
                       : 60;
    app->period_ = 1.0 / hz;
    // Not every driver can; then the window keeps to the rate itself.
    app->paceOwn_ = SDL_GL_SetSwapInterval(1) != 0;
  }
  const char* missing = nullptr;
  if (!gl::Load(&missing)) {
    if (error) *error = std::string("OpenGL entry point missing: ") + (missing ? missing : "?");
    return nullptr;
  }
  const auto* name = reinterpret_cast<const char*>(gl::GetString(GL_RENDERER));
  app->glRenderer_ = name ? name : "";
  const RenderQuality quality = options.quality == "low"    ? RenderQuality::Low
                                : options.quality == "high" ? RenderQuality::High
                                                            : QualityForRenderer(app->glRenderer_);
  app->renderer_ = std::make_unique<GlRenderer>();
  if (!app->renderer_->Init(quality, error)) return nullptr;
  app->ui_ = std::make_unique<ImGuiUi>();
  if (!app->ui_->Init(s.window, s.context, error)) return nullptr;

  std::string why;
  app->audio_ = SdlAudio::Open(&why);
  if (!app->audio_) std::cerr << "pickup-garage: no sound (" << why << "); playing silent\n";
  return app;
}

WindowApp::~WindowApp() {
  if (runtime_ && audio_ && &runtime_->Service<AudioDevice>() == audio_.get())
    runtime_->Provide<AudioDevice>(static_cast<AudioDevice*>(nullptr));
  audio_.reset();
  ui_.reset();
  renderer_.reset();
  if (!sdl_) return;
  if (sdl_->pad) SDL_GameControllerClose(sdl_->pad);
  if (sdl_->context) SDL_GL_DeleteContext(sdl_->context);
  if (sdl_->window) SDL_DestroyWindow(sdl_->window);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  if (sdl_->videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  // The last one out frees SDL's own globals too.
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

void WindowApp::Attach(Runtime& runtime, HouseAds* ads) {
  runtime_ = &runtime;
  ads_ = ads;
  if (audio_) runtime.Provide<AudioDevice>(static_cast<AudioDevice*>(audio_.get()));
}

std::unique_ptr<VoiceCapture> WindowApp::MakeMicrophone() { return std::make_unique<SdlMicrophone>(); }

std::unique_ptr<VoiceOutput> WindowApp::MakeVoiceOutput() {
  if (!audio_) return nullptr;
  std::string why;
  std::unique_ptr<VoiceOutput> out = SdlVoiceOutput::Open(&why);
  if (!out) std::cerr << "pickup-garage: voices not played (" << why << ")\n";
  return out;
}

int WindowApp::drawCalls() const { return renderer_ ? renderer_->stats().drawCalls : 0; }
int WindowApp::triangles() const { return renderer_ ? renderer_->stats().triangles : 0; }

const char* WindowApp::quality() const { return QualityName(renderer_ ? renderer_->quality() : RenderQuality::High); }

void WindowApp::PollEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    const bool taken = ui_->ProcessEvent(e);
    switch (e.type) {
      case SDL_QUIT: closed_ = true; break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
        // Keys released while another window has the keyboard never tell us.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) std::fill(keysHeld_.begin(), keysHeld_.end(), false);
        break;
      case SDL_KEYDOWN:
        if (taken) break;
        if (static_cast<size_t>(e.key.keysym.scancode) < keysHeld_.size()) keysHeld_[e.key.keysym.scancode] = true;
        NavigateWithKey(e.key, true);
        if (e.key.keysym.sym == SDLK_F11 && !e.key.repeat) {
          const bool full = SDL_GetWindowFlags(sdl_->window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
          SDL_SetWindowFullscreen(sdl_->window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        break;
      case SDL_KEYUP:
        if (static_cast<size_t>(e.key.keysym.scancode) < keysHeld_.size()) keysHeld_[e.key.keysym.scancode] = false;
        if (!taken) NavigateWithKey(e.key, false);
        break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        NavigateWithPad(e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN);
        break;
      case SDL_CONTROLLERAXISMOTION: NavigateWithStick(e.caxis.axis, e.caxis.value); break;
      case SDL_CONTROLLERDEVICEADDED:
        if (!sdl_->pad) sdl_->pad = SDL_GameControllerOpen(e.cdevice.which);
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        if (sdl_->pad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(sdl_->pad)) == e.cdevice.which) {
          SDL_GameControllerClose(sdl_->pad);
          sdl_->pad = nullptr;
        }
        break;
      default: break;
    }
  }
}

void WindowApp::NavigateWithKey(const SDL_KeyboardEvent& key, bool down) {
  // While the driving controls are on screen the arrows and space drive; Tab still moves the focus.
  const bool driving = ui_->drivingControlsShown();
  const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
  switch (key.keysym.sym) {
    case SDLK_ESCAPE:
      if (down && !key.repeat) ui_->Navigate(NavInput::Back);
      break;
    case SDLK_TAB:
      if (down) ui_->Navigate(shift ? NavInput::Previous : NavInput::Next);
      break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
      if (key.keysym.sym == SDLK_SPACE && driving) break;
      if (!key.repeat) ui_->Navigate(down ? NavInput::PressDown : NavInput::PressUp);
      break;
    case SDLK_UP:
    case SDLK_DOWN:
    case SDLK_LEFT:
    case SDLK_RIGHT:
      if (!down || driving) break;
      ui_->Navigate(key.keysym.sym == SDLK_UP     ? NavInput::Up
                    : key.keysym.sym == SDLK_DOWN ? NavInput::Down
                    : key.keysym.sym == SDLK_LEFT ? NavInput::Left
                                                  : NavInput::Right);
      break;
    default: break;
  }
}

void WindowApp::NavigateWithPad(int button, bool down) {
  // A and B drive (nitro, brake) while the driving controls are on screen, and the left shoulder
  // talks there (UpdateTalk); Start, Back and the right shoulder work the interface everywhere.
  const bool driving = ui_->drivingControlsShown();
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
      if (!driving) ui_->Navigate(down ? NavInput::PressDown : NavInput::PressUp);
      break;
    case SDL_CONTROLLER_BUTTON_B:
      if (down && !driving) ui_->Navigate(NavInput::Back);
      break;
    case SDL_CONTROLLER_BUTTON_START:
    case SDL_CONTROLLER_BUTTON_BACK:
      if (down) ui_->Navigate(NavInput::Back);
      break;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      if (down && !driving) ui_->Navigate(NavInput::Previous);
      break;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      if (down) ui_->Navigate(NavInput::Next);
      break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      if (!down || driving) break;
      ui_->Navigate(button == SDL_CONTROLLER_BUTTON_DPAD_UP     ? NavInput::Up
                    : button == SDL_CONTROLLER_BUTTON_DPAD_DOWN ? NavInput::Down
                    : button == SDL_CONTROLLER_BUTTON_DPAD_LEFT ? NavInput::Left
                                                                : NavInput::Right);
      break;
    default: break;
  }
}

void WindowApp::NavigateWithStick(int axis, int value) {
  // A push of the stick past half way is one step; it must come back near the middle first.
  if (axis != SDL_CONTROLLER_AXIS_LEFTX && axis != SDL_CONTROLLER_AXIS_LEFTY) return;
  int& held = axis == SDL_CONTROLLER_AXIS_LEFTX ? stickX_ : stickY_;
  const int now = value > 16000 ? 1 : value < -16000 ? -1 : 0;
  if (std::abs(value) < 8000) held = 0;
  if (now == 0 || now == held) return;
  held = now;
  if (ui_->drivingControlsShown()) return;
  if (axis == SDL_CONTROLLER_AXIS_LEFTX) ui_->Navigate(now > 0 ? NavInput::Right : NavInput::Left);
  else ui_->Navigate(now > 0 ? NavInput::Down : NavInput::Up);
}

void WindowApp::UpdateDriving() {
  // Off the driving screen the arrows, the d-pad and the stick move the focus; the letters still
  // drive (the truck may be waiting at the pump).
  const bool driving = ui_->drivingControlsShown();
  DrivingKeys keys;
  if (!ui_->typing()) {
    auto held = [this](SDL_Scancode c) { return keysHeld_[static_cast<size_t>(c)]; };
    keys.up = (driving && held(SDL_SCANCODE_UP)) || held(SDL_SCANCODE_W);
    keys.down = (driving && held(SDL_SCANCODE_DOWN)) || held(SDL_SCANCODE_S);
    keys.left = (driving && held(SDL_SCANCODE_LEFT)) || held(SDL_SCANCODE_A);
    keys.right = (driving && held(SDL_SCANCODE_RIGHT)) || held(SDL_SCANCODE_D);
    keys.space = driving && held(SDL_SCANCODE_SPACE);
    keys.shift = held(SDL_SCANCODE_LSHIFT) || held(SDL_SCANCODE_RSHIFT);
  }
  PadState pad;
  if (SDL_GameController* c = sdl_->pad) {
    auto axis = [c](SDL_GameControllerAxis a) { return static_cast<float>(SDL_GameControllerGetAxis(c, a)) / 32767.0f; };
    auto button = [c](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; };
    pad.connected = true;
    pad.leftX = axis(SDL_CONTROLLER_AXIS_LEFTX);
    pad.leftTrigger = axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    pad.rightTrigger = axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    pad.a = button(SDL_CONTROLLER_BUTTON_A);
    pad.b = button(SDL_CONTROLLER_BUTTON_B);
    pad.dpadLeft = button(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    pad.dpadRight = button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    // Off the driving screen the stick, the d-pad, A and B work the interface; the triggers drive.
    if (!driving) pad.leftX = 0, pad.a = pad.b = pad.dpadLeft = pad.dpadRight = false;
  }
  const DrivingInput now = MapDriving(keys, pad);
  ApplyChanges(lastRequest_, now, VehiclePackage::Of(*runtime_).input);
  lastRequest_ = now;
}

void WindowApp::UpdateTalk() {
  const bool key = !ui_->typing() && keysHeld_[static_cast<size_t>(SDL_SCANCODE_V)];
  const bool shoulder = sdl_->pad && SDL_GameControllerGetButton(sdl_->pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
  const bool held = key || shoulder;
  if (held == talkHeld_) return;
  talkHeld_ = held;
  // Only changes press or release, so the pointer on the on-screen button still works alone.
  GameObject* o = runtime_->FindAny("BTNChatVoice");
  HoldButton* button = o ? o->GetComponent<HoldButton>() : nullptr;
  if (!button) return;
  if (held) button->Down();  // not while the button is off screen, as for the pointer
  else button->Up();
}

void WindowApp::Draw(bool advance, int64_t maxTicks) {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(sdl_->window, &w, &h);
  if (advance) {
    const uint64_t now = SDL_GetPerformanceCounter();
    const double real = lastCounter_ ? static_cast<double>(now - lastCounter_) / static_cast<double>(SDL_GetPerformanceFrequency()) : 1.0 / 60;
    lastCounter_ = now;
    runtime_->Frame(std::min(Runtime::SecondsToTicks(std::clamp(real, 0.0, kMaxFrame)), maxTicks));
    if (audio_) {
      const DriveController* v = VehiclePackage::Of(*runtime_).playerVehicle();
      const bool running = v && v->gameObject().activeInHierarchy();
      audio_->SetEngine(running, running ? v->speed : 0);
    }
  }
  renderer_->Draw(*runtime_, w, h);
  ui_->Draw(*runtime_, ads_, &renderer_->view(), w, h);
  ui_->Render();
  if (!pendingShot_.empty()) {
    shotPixels_ = GlRenderer::ReadPixels(w, h);
    shotW_ = w;
    shotH_ = h;
  }
  SDL_GL_SwapWindow(sdl_->window);
  ++frames_;
  if (advance) Pace();
}

void WindowApp::Pace() {
  if (period_ <= 0) return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::now();
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period_));
  if (!paceOwn_) {
    // A swap that waits for the display comes at most once a refresh (a driver may let one or two
    // go ahead while it has spare buffers); a driver that says it waits but does not (llvmpipe
    // under Xvfb) runs clearly faster over a few dozen frames.
    constexpr int kBlock = 16;
    if (swaps_ == 0) blockStart_ = now;
    if (++swaps_ > kBlock) {
      if (now - blockStart_ < period * (kBlock - 2)) paceOwn_ = true;
      swaps_ = 0;
    }
    if (!paceOwn_) return;
  }
  // Each frame starts a period after the last one was due to; one that ran late (or the first)
  // starts now and the count goes on from there, rather than hurrying the ones after it.
  const Clock::time_point due = nextFrame_ + period;
  if (nextFrame_ == Clock::time_point{} || due <= now) {
    nextFrame_ = now;
    return;
  }
  nextFrame_ = due;
  std::this_thread::sleep_until(due);
}

bool WindowApp::Step() { return StepAtMost(INT64_MAX); }

bool WindowApp::StepAtMost(int64_t maxTicks) {
  PollEvents();
  if (closed_) return false;
  UpdateDriving();
  UpdateTalk();
  Draw(true, maxTicks);
  return !closed_;
}

bool WindowApp::RunFor(double seconds) {
  const int64_t end = runtime_->ticks() + Runtime::SecondsToTicks(seconds);
  while (runtime_->ticks() < end)
    if (!StepAtMost(end - runtime_->ticks())) return false;
  return true;
}

std::vector<uint8_t> WindowApp::Capture(int* width, int* height) {
  pendingShot_ = "capture";
  Draw(false);
  pendingShot_.clear();
  if (width) *width = shotW_;
  if (height) *height = shotH_;
  return std::move(shotPixels_);
}

bool WindowApp::SaveScreenshot(const std::string& path, std::string* error) {
  int w = 0, h = 0;
  const std::vector<uint8_t> pixels = Capture(&w, &h);
  if (w <= 0 || h <= 0 || !stbi_write_png(path.c_str(), w, h, 4, pixels.data(), w * 4)) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace pg
