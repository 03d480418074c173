// Loaded into the game with LD_PRELOAD by the window benchmark: when SDL_GL_SwapWindow first
// returns (the window's first frame is on screen), writes the seconds since PG_PROBE_START (a
// CLOCK_MONOTONIC time taken just before the process was started) to the file PG_PROBE_OUT.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

// SDL's own declaration, with the window left opaque: the probe needs no SDL headers.
extern "C" __attribute__((visibility("default"))) void SDL_GL_SwapWindow(void* window) {
  using Swap = void (*)(void*);
  static const auto real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
  static std::atomic<bool> noted{false};
  if (real) real(window);
  if (noted.exchange(true)) return;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  const char* start = std::getenv("PG_PROBE_START");
  const char* out = std::getenv("PG_PROBE_OUT");
  if (!start || !out) return;
  if (std::FILE* f = std::fopen(out, "w")) {
    std::fprintf(f, "%.4f\n", static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9 - std::atof(start));
    std::fclose(f);
  }
}
