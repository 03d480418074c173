// The resource store's contents: materials, generated sounds, the truck templates and the meshes.
#include <cmath>
#include <numbers>

#include "content/decal_images.h"
#include "content/meshes.h"
#include "content/scene.h"
#include "content/trucks.h"
#include "platform/resources.h"

namespace pg {

namespace {

// Everything that draws finds its material by these names, as BuildGarage does with
// "Garagem-Piso", so a renamed entry must be renamed at its users too. DefineMaterial hands back a
// reference, through which the fields beyond the colour are set.
void DefineMaterials(Resources& r) {
  // The four material sets of the trucks' paint: set 0 for the garage and the local truck.
  for (const char* set : {"local", "net01", "net02", "net03"}) {
    // BuildTruck joins these three prefixes to its suffix, and AddPaintAppliers tells body, wheels
    // and windows apart by them, so the spelling has to agree in all three places.
    r.DefineMaterial(std::string("BASE-") + set, {0.8f, 0.8f, 0.8f, 1}).gloss = 0.8f;
    r.DefineMaterial(std::string("Rodao-") + set, {0.75f, 0.75f, 0.78f, 1}).gloss = 0.9f;
    Material& glass = r.DefineMaterial(std::string("VIDROS-") + set, {0.2f, 0.25f, 0.3f, 0.5f});
    glass.transparent = true;
    glass.gloss = 1;
  }
  // Material and texture share one name, Adesivo00 to Adesivo05; BuildTruck puts Adesivo00 on both
  // flanks. The fixed "0" before the number suits one digit only: 10 would give Adesivo010.
  for (int i = 0; i <= 5; ++i) {
    Material& m = r.DefineMaterial("Adesivo0" + std::to_string(i), {1, 1, 1, 1});
    m.texture = "Adesivo0" + std::to_string(i);
    m.transparent = true;
  }
  struct Plain {
    const char* name;
    Color color;
    float gloss;
  };
  for (const Plain& p : std::initializer_list<Plain>{
           {"Pneu", {0.08f, 0.08f, 0.08f, 1}, 0.05f},
           {"Cromado", {0.85f, 0.86f, 0.9f, 1}, 1.0f},
           {"Farol", {1, 1, 0.9f, 1}, 1.0f},
           {"Lanterna", {0.8f, 0.05f, 0.05f, 1}, 0.8f},
           {"Interior", {0.15f, 0.15f, 0.16f, 1}, 0.1f},
           {"Caixa-Som", {0.12f, 0.12f, 0.13f, 1}, 0.2f},
           {"Alto-Falante", {0.3f, 0.3f, 0.32f, 1}, 0.6f},
           {"Garagem-Piso", {0.55f, 0.55f, 0.58f, 1}, 0.4f},
           {"Garagem-Parede", {0.86f, 0.84f, 0.78f, 1}, 0.1f},
           {"Garagem-Faixa", {0.95f, 0.75f, 0.1f, 1}, 0.2f},
           {"Asfalto", {0.22f, 0.22f, 0.24f, 1}, 0.1f},
           {"Grama", {0.3f, 0.55f, 0.25f, 1}, 0.0f},
           {"Concreto", {0.7f, 0.7f, 0.68f, 1}, 0.1f},
           {"Pele", {0.87f, 0.68f, 0.55f, 1}, 0.1f},
           {"Roupa", {0.2f, 0.35f, 0.7f, 1}, 0.1f},
           {"Posto-Cobertura", {0.9f, 0.1f, 0.1f, 1}, 0.3f},
           {"Posto-Bomba", {0.95f, 0.95f, 0.95f, 1}, 0.5f},
           {"Barreira", {1, 0.45f, 0.05f, 1}, 0.2f},
           {"Madeira", {0.6f, 0.42f, 0.22f, 1}, 0.05f},
           {"Cerca", {0.92f, 0.9f, 0.84f, 1}, 0.05f},
           {"Arvore-Tronco", {0.38f, 0.26f, 0.15f, 1}, 0.0f},
           {"Arvore-Copa", {0.16f, 0.42f, 0.18f, 1}, 0.0f},
           {"Caixa-Dagua", {0.86f, 0.89f, 0.93f, 1}, 0.4f},
           {"Faixa-Azul", {0.1f, 0.35f, 0.8f, 1}, 0.3f},
           {"Torre-Vermelha", {0.85f, 0.14f, 0.1f, 1}, 0.2f},
           {"Torre-Branca", {0.95f, 0.95f, 0.95f, 1}, 0.2f},
           {"Celeiro", {0.62f, 0.16f, 0.1f, 1}, 0.05f},
           {"Outdoor", {0.15f, 0.5f, 0.9f, 1}, 0.3f},
           {"Seta", {1, 0.8f, 0.05f, 1}, 0.6f},
       }) {
    r.DefineMaterial(p.name, p.color).gloss = p.gloss;
  }
}

// Sounds made by code: a soft chord loop for the menu and short blips for the buttons.
AudioClip Tone(std::string name, std::initializer_list<float> freqs, float seconds, float attack, float release,
               float gain) {
  AudioClip clip;
  clip.name = std::move(name);
  clip.rate = 22050;
  // Half a second at 22050 samples per second gives 11025 samples; a fraction of a sample is cut
  // off.
  const int n = static_cast<int>(seconds * static_cast<float>(clip.rate));
  clip.samples.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(clip.rate);
    float env = 1;
    // The level climbs in a straight line during the attack and falls during the release, and the
    // lower of the two wins where they overlap. Clique lasts 0.08 s with 0.005 and 0.05, so it is
    // at full level from 5 ms to 30 ms. Starting and ending near zero avoids an audible click.
    if (t < attack) env = t / attack;
    if (seconds - t < release) env = std::min(env, (seconds - t) / release);
    float v = 0;
    for (float f : freqs) v += std::sin(2 * std::numbers::pi_v<float> * f * t);
    // Dividing by the number of tones keeps a chord within plus or minus gain. The list must not
    // be empty, or this is zero divided by zero.
    clip.samples[static_cast<size_t>(i)] = gain * env * v / static_cast<float>(freqs.size());
  }
  return clip;
}

AudioClip MenuTheme() {
  // Four bars of I–V–vi–IV in A, two seconds each, with a plucked bass.
  AudioClip clip;
  clip.name = "MenuTheme";
  clip.rate = 22050;
  const float chords[4][3] = {{220.0f, 277.2f, 329.6f}, {164.8f, 207.7f, 246.9f},
                              {185.0f, 220.0f, 277.2f}, {146.8f, 185.0f, 220.0f}};
  const float bar = 2.0f;
  // A bar is 44100 samples, so the four bars take 176400 samples, or 8 seconds.
  const int perBar = static_cast<int>(bar * static_cast<float>(clip.rate));
  clip.samples.resize(static_cast<size_t>(perBar * 4));
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < perBar; ++i) {
      // Time restarts at zero in each bar, and with it the phase of every sine.
      const float t = static_cast<float>(i) / static_cast<float>(clip.rate);
      // The bass is struck every half second, four times a bar, and has decayed to about 5% (e to
      // the power -3) by the next stroke.
      const float beat = std::fmod(t, 0.5f);
      float v = 0;
      for (float f : chords[c]) v += 0.18f * std::sin(2 * std::numbers::pi_v<float> * f * t);
      // Half the chord's first frequency puts the bass an octave lower: 220 Hz becomes 110 Hz.
      v += 0.35f * std::exp(-6 * beat) * std::sin(2 * std::numbers::pi_v<float> * chords[c][0] * 0.5f * t);
      // A 20 ms fade at both ends of the bar hides the jump between chords and at the loop point.
      // The sum peaks at 3 × 0.18 + 0.35 = 0.89, so half of it stays below 0.45.
      const float edge = std::min({1.0f, t / 0.02f, (bar - t) / 0.02f});
      clip.samples[static_cast<size_t>(c * perBar + i)] = 0.5f * edge * v;
    }
  }
  return clip;
}

}  // namespace

void BuildResources(Resources& resources) {
  // BuildScene calls this at every reload, and only the first call fills the store. Nothing here
  // puts a material back to its starting colour on a later call.
  if (!resources.empty()) return;  // the store lives as long as the process
  DefineMaterials(resources);
  resources.DefineClip(MenuTheme());
  // BuildScene looks up these four effects by name, so a new name must be changed there too.
  resources.DefineClip(Tone("Clique", {880}, 0.08f, 0.005f, 0.05f, 0.5f));
  resources.DefineClip(Tone("Voltar", {660, 440}, 0.12f, 0.005f, 0.08f, 0.5f));
  resources.DefineClip(Tone("Instalado", {523.3f, 659.3f, 784.0f}, 0.5f, 0.01f, 0.3f, 0.5f));
  // The two tones lie 13 Hz apart and beat against each other, which makes a rough buzz.
  resources.DefineClip(Tone("Bloqueado", {220, 233}, 0.3f, 0.01f, 0.2f, 0.5f));
  content::DefineTruckTemplates(resources);
  content::DefineDecalImages(resources);
  // The online templates have to come after the driving templates.
  content::DefineOnlineTruckTemplates(resources);
  content::DefineMeshes(resources);
}

}  // namespace pg
