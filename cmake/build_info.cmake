# Writes OUT, the definition of the version and the source revision the programs print for
# --version (src/platform/build_info.h). Runs at every build; the file changes only when the
# revision does, so an unchanged tree recompiles nothing.
#   cmake -DSRC=... -DOUT=... -DVERSION=... [-DREVISION=...] -P build_info.cmake
if(NOT REVISION)
  set(REVISION unknown)
  find_program(GIT git)
  if(GIT)
    # No optional locks: a build must not take the index lock of a worktree someone works in.
    execute_process(COMMAND ${GIT} --no-optional-locks -C ${SRC} describe --always --dirty --abbrev=12
                    OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND described)
      set(REVISION ${described})
    endif()
  endif()
endif()
set(text "// Written by cmake/build_info.cmake.
#include \"platform/build_info.h\"

namespace pg::build {
const char* const kVersion = \"${VERSION}\";
const char* const kRevision = \"${REVISION}\";
}  // namespace pg::build
")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
