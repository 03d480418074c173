/*
 * Lets a script work the push-to-talk button and adds a "voice" part to `dump`. The command finds
 * the button in the scene each time it runs and presses it there, without calling the voice chat
 * itself. The dump part joins the voice statistics with the room's player list by actor number.
 */
#include "app/commands.h"
#include "app/scenario.h"
#include "platform/multiplayer.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "platform/voice.h"

namespace pg {

void InstallVoiceCommands(ScenarioRunner& runner, AppServices s) {
  runner.AddCommand("talk", "talk on|off",
                    "hold or release the push-to-talk button (\"Falar\"), as a player could: only while it is on screen",
                    [s](const std::vector<Token>& a) {
                      if (a.size() != 1 || (a[0].text != "on" && a[0].text != "off"))
                        throw ScenarioError("expected: talk on|off");
                      if (!s.runtime) throw ScenarioError("this run has no game");
                      GameObject* o = s.runtime->FindAny("BTNChatVoice");
                      HoldButton* button = o ? o->GetComponent<HoldButton>() : nullptr;
                      if (!button) throw ScenarioError("the scene has no push-to-talk button");
                      if (a[0].text == "on") button->Down();  // a hidden button ignores it
                      else button->Up();
                    });
  // Without voice chat `talk` is still there, but the dump has no "voice" part.
  if (!s.voice) return;
  VoiceChat* voice = s.voice;
  Multiplayer* mp = s.online;
  // The section keeps plain pointers, so both objects must live as long as a dump can run.
  runner.AddDumpSection("voice", [voice, mp] {
    const VoiceStats stats = voice->Stats();
    nlohmann::ordered_json v;
    v["talking"] = stats.talking;
    v["microphone"] = stats.microphone;
    v["framesSent"] = stats.framesSent;
    // Every other player of the room, in the room's order, heard or not.
    auto players = nlohmann::ordered_json::array();
    // With no multiplayer the list stays an empty array, so the key is still in the dump.
    if (mp)
      for (const NetPlayer& p : mp->Players()) {
        if (p.isLocal) continue;
        // Made anew for each player, so one without an entry among the talkers shows the default
        // figures and not those of the player before.
        TalkerStats t;
        for (const TalkerStats& heard : stats.talkers)
          if (heard.actor == p.actorNumber) t = heard;
        players.push_back({{"actor", p.actorNumber},
                           {"nickname", p.nickname},
                           {"talking", t.talking},
                           {"framesReceived", t.framesReceived},
                           {"lost", t.lost},
                           {"concealed", t.concealed},
                           {"late", t.late},
                           {"bufferMs", t.bufferMs},
                           {"targetMs", t.targetMs}});
      }
    v["players"] = players;
    return v;
  });
}

}  // namespace pg
