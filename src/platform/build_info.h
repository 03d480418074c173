#pragma once
// The version of the game and the source revision it was built from, for --version. Defined in a
// file the build writes (cmake/build_info.cmake) into pg_build_info, which only the two programs
// link: a new revision relinks them and nothing else.
#include <string>

namespace pg::build {

extern const char* const kVersion;   // the project's version, from CMake
extern const char* const kRevision;  // `git describe` of the source tree, or "unknown"

// "PROGRAM VERSION (revision REVISION)", the first line of --version.
inline std::string VersionLine(const std::string& program) {
  return program + " " + kVersion + " (revision " + kRevision + ")";
}

}  // namespace pg::build
