#pragma once
// Where the player's data (the settings file) lives when no --profile folder is given.
#include <filesystem>

namespace pg {

// $XDG_DATA_HOME/pickup-garage when XDG_DATA_HOME is set to an absolute path (the XDG base
// directory rules say a relative one is to be ignored), else $HOME/.local/share/pickup-garage.
// Without HOME, the home folder of the user's account is used; empty when even that is unknown.
std::filesystem::path DefaultDataFolder();

}  // namespace pg
