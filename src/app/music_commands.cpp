/*
 * Adds the choose-song command, which hands a path to the scene's MusicPicker, but only while the
 * song panel is showing.
 */
#include "app/commands.h"
#include "app/scenario.h"
#include "platform/music_picker.h"
#include "platform/runtime.h"

namespace pg {

namespace {
// Returns the first picker in the order of the runtime's objects, and throws instead of returning
// null.
MusicPicker& Picker(Runtime& rt) {
  for (const auto& o : rt.objects())
    if (auto* p = o->GetComponent<MusicPicker>()) return *p;
  throw ScenarioError("this scene has no music picker");
}
}  // namespace

void InstallMusicCommands(ScenarioRunner& runner, AppServices s) {
  runner.AddCommand("choose-song", "choose-song PATH",
                    "choose that file in the open music picker, as a player would (it loads in the next frame)",
                    [s](const std::vector<Token>& a) {
                      if (a.size() != 1 || a[0].text.empty()) throw ScenarioError("expected: choose-song PATH");
                      // Active in the hierarchy, not just by itself: a hidden parent also counts
                      // as closed.
                      GameObject* panel = s.runtime->FindAny("songChooserPanel");
                      if (!panel || !panel->activeInHierarchy()) throw ScenarioError("the music picker is not open");
                      Picker(*s.runtime).ChooseSong(a[0].text);
                    });
}

}  // namespace pg
