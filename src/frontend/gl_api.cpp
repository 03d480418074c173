/*
 * Holds the storage for the GL function pointers, null at start, and fills them in list order.
 * Load stops at the first name SDL returns null for and leaves the pointers after it untouched.
 */
#include "frontend/gl_api.h"

#include <SDL.h>

namespace pg::gl {

#define PG_GL_DEFINE(type, name) type name = nullptr;
PG_GL_FUNCTIONS(PG_GL_DEFINE)
#undef PG_GL_DEFINE

bool Load(const char** missing) {
#define PG_GL_LOAD(type, name)                                                      \
  name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                \
  if (!name) {                                                                      \
    if (missing) *missing = "gl" #name;                                            \
    return false;                                                                   \
  }
  PG_GL_FUNCTIONS(PG_GL_LOAD)
#undef PG_GL_LOAD
  return true;
}

}  // namespace pg::gl
