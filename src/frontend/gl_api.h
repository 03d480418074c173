/*
 * Declares a table of OpenGL function pointers in the gl namespace, so that the rest of the
 * program can write gl::Clear(...) as if it were an ordinary function. A single macro list drives
 * it: here the list expands into extern declarations, and in gl_api.cpp into the definitions and
 * the loading steps, so the three cannot drift apart. The pointers are globals shared by all
 * callers and start out null. Load has to return true, with a GL context current, before any of
 * them may be called.
 */
#pragma once
// The OpenGL entry points the renderer uses, loaded through SDL_GL_GetProcAddress (which works with
// GLX under X and EGL under SDL's offscreen driver). Only calls that OpenGL ES 3.0 also has.
#include <GL/glcorearb.h>

namespace pg::gl {

// Each entry gives the pointer type from glcorearb.h and the function's name without its gl
// prefix. The name has to be spelled exactly as in GL, suffix included, because Load glues "gl" in
// front and looks that string up: X(PFNGLCLEARPROC, Clear) becomes the pointer Clear, found as
// "glClear". Every entry is required, so adding a call the context lacks makes Load fail as a
// whole. The order here is the loading order, which decides the name reported when several are
// absent. Every line but the last needs its trailing backslash.
#define PG_GL_FUNCTIONS(X)                                                         \
  X(PFNGLCLEARPROC, Clear)                                                         \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                               \
  X(PFNGLENABLEPROC, Enable)                                                       \
  X(PFNGLDISABLEPROC, Disable)                                                     \
  X(PFNGLBLENDFUNCPROC, BlendFunc)                                                 \
  X(PFNGLDEPTHMASKPROC, DepthMask)                                                 \
  X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                 \
  X(PFNGLCULLFACEPROC, CullFace)                                                   \
  X(PFNGLFRONTFACEPROC, FrontFace)                                                 \
  X(PFNGLVIEWPORTPROC, Viewport)                                                   \
  X(PFNGLGETERRORPROC, GetError)                                                   \
  X(PFNGLGETSTRINGPROC, GetString)                                                 \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                               \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                             \
  X(PFNGLPOLYGONOFFSETPROC, PolygonOffset)                                         \
  X(PFNGLCREATESHADERPROC, CreateShader)                                           \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                                           \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                                         \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                             \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                   \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                         \
  X(PFNGLATTACHSHADERPROC, AttachShader)                                           \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                               \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                             \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                           \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                 \
  X(PFNGLDELETESHADERPROC, DeleteShader)                                           \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                         \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                               \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                               \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                                 \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                                                 \
  X(PFNGLUNIFORM1FVPROC, Uniform1fv)                                               \
  X(PFNGLUNIFORM3FVPROC, Uniform3fv)                                               \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                               \
  X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv)                                   \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                                   \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                     \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                     \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                               \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                               \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                               \
  X(PFNGLBUFFERDATAPROC, BufferData)                                               \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                         \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                     \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                             \
  X(PFNGLDRAWELEMENTSPROC, DrawElements)                                           \
  X(PFNGLGENTEXTURESPROC, GenTextures)                                             \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                                             \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                               \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                         \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                       \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                         \
  X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)

// Expands to lines such as extern PFNGLCLEARPROC Clear; which reserve no storage, so any number of
// files can include this header while gl_api.cpp holds the one definition. The helper macro is
// dropped straight after use, but PG_GL_FUNCTIONS has to stay defined, since gl_api.cpp expands it
// twice more.
#define PG_GL_DECLARE(type, name) extern type name;
PG_GL_FUNCTIONS(PG_GL_DECLARE)
#undef PG_GL_DECLARE

// Loads every entry point from the current context; false (with the missing name in `missing`)
// when one is absent.
bool Load(const char** missing);

}  // namespace pg::gl
