#pragma once
// Scenario commands of the game's features, one installer per feature.
#include "app/game_app.h"

namespace pg {

class ScenarioRunner;

// ad-watch, ad-close, ad-fill, ads: the house-ads network as a player meets it.
void InstallAdCommands(ScenarioRunner& runner, AppServices services);

// screenshot, and `wait` in real time: the commands of the game in a window.
void InstallWindowCommands(ScenarioRunner& runner, AppServices services);

// drive, nitro, warp: the driving controls and the player's truck.
void InstallDriveCommands(ScenarioRunner& runner, AppServices services);

// The `network` section of dump: connection state, room, players, objects.
void InstallNetworkCommands(ScenarioRunner& runner, AppServices services);

// choose-song: a file chosen in the music picker.
void InstallMusicCommands(ScenarioRunner& runner, AppServices services);

// summary: the truck on show and the drive, in a line or two for a person to read.
void InstallSummaryCommands(ScenarioRunner& runner, AppServices services);
// talk on|off and the `voice` section of dump: the push-to-talk button and what the voice chat did.
void InstallVoiceCommands(ScenarioRunner& runner, AppServices services);

}  // namespace pg
