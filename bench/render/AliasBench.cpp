// How much every shipped sound aliases, note by note, rendered through the engine at
// 1x, 2x and 4x (Synth::SetOversample), and at the factor its document gives.
//
// The reference is the same note rendered at 16 x 44.1 kHz (the envelopes and the
// voice filter are true to the rate, the filter in double) and brought down with a
// long Kaiser FIR. Aliasing
// is the energy of the difference between a render and its reference from 20 Hz to
// 20 kHz, away from the note's harmonic lines where the sound has them (its ratio
// fy / fx within 0.5 % of a fraction of denominator 4 or less), in dB re the
// reference's energy; both over the same Blackman-Harris window of 16384 frames, from
// 0.25 s after note-on (bench/render/AliasMeasure.h).
// Aliasing at 2x, 4x and 8x is the difference after the engine's decimator, from a
// reference that went through the same decimator. "as shipped" is the column of the
// factor the sound's document gives; the goal is -70 dB or better at every note up to
// 108.
//
// Notes 36 to 108 in steps of 3 (KVO_ALIAS_STEP=1 takes every note), velocity 100.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Session.h"
#include "engine/Decimator.h"
#include "engine/Synth.h"
#include "render/RenderCommand.h"

#include "bench/render/AliasMeasure.h"

namespace {

using namespace alias;

struct sound_row {
  std::string name;
  std::vector<double> alias[4];  // 1x, 2x, 4x, as shipped, per note
  int32_t shipped = 1;           // the document's factor
};

}  // namespace

int main() {
  const char* stepText = std::getenv("KVO_ALIAS_STEP");
  const int step = stepText && std::atoi(stepText) > 0 ? std::atoi(stepText) : 3;
  std::vector<int> notes;
  for (int n = 36; n <= 108; n += step) notes.push_back(n);
  if (notes.back() != 108) notes.push_back(108);

  std::vector<std::string> sounds;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KVO_APP_DIRECTORY) + "/sounds"))
    if (entry.path().extension() == ".xml") sounds.push_back(entry.path().filename().string());
  std::sort(sounds.begin(), sounds.end());

  const size_t frames = size_t(kSettle + kWindow);
  const int factors[3] = {1, 2, 4};
  // The reference brought down to 1, 2 and 4 times 44.1 kHz: flat to 20 kHz, and
  // nothing folded below the output's Nyquist frequency once the decimator has run.
  const kaiser down[4] = {kaiser(22050.0), kaiser(2 * kRate - 22050.0), kaiser(4 * kRate - 22050.0),
                          kaiser(8 * kRate - 22050.0)};

  std::vector<sound_row> rows;
  for (const std::string& sound : sounds) {
    session_options o;
    o.appDirectory = KVO_APP_DIRECTORY;
    Session session(o);
    render_options r;
    r.soundPath = std::string(KVO_APP_DIRECTORY) + "/sounds/" + sound;
    ConfigureSynth(r, session.synth());
    std::string error;
    if (!ApplySoundOptions(r, session, &error)) {
      std::fprintf(stderr, "bench_alias: %s\n", error.c_str());
      return 1;
    }
    Synth& synth = session.synth();
    sound_row row;
    row.shipped = synth.Oversample();
    synth.SetOversample(1);
    const double fx = synth.Params().fx, fy = synth.Params().fy;
    int denominator = 0;
    for (int q = 1; q <= 4 && !denominator; ++q)
      if (std::fabs(fy / fx * q - std::round(fy / fx * q)) < 0.005 * q) denominator = q;
    row.name = sound.substr(0, sound.size() - 4);
    for (int note : notes) {
      const double freq = 440.0 * std::pow(2.0, (note - 69) / 12.0);
      const double harmonic = denominator ? freq * fx / denominator : 0.0;
      const std::vector<float> reference =
          RenderNote(synth, kReference, note, frames * kReference + down[0].taps.size());
      // Each factor through the engine's own oversampling, against the reference brought
      // to that factor's rate and through the same decimator: what the two filters do
      // in the pass band is then the same on both sides.
      auto measure = [&](int factor, int f) {
        synth.SetOversample(factor);
        const std::vector<float> out = RenderNote(synth, 1, note, frames);
        std::vector<float> ref =
            down[f].Decimate(reference, kReference / factor, (kSettle - 1024) * factor, int(frames) * factor);
        if (factor > 1) {
          Decimator d(factor);
          d.Process(ref.data(), ref.data(), uint32_t(frames));
          ref.resize(frames);
        }
        return AliasDb(out, ref, harmonic);
      };
      for (int f = 0; f < 3; ++f) row.alias[f].push_back(measure(factors[f], f));
      // As shipped: the column of its factor, or 8x, which has none.
      if (row.shipped == 8)
        row.alias[3].push_back(measure(8, 3));
      else
        row.alias[3].push_back(row.alias[row.shipped == 1 ? 0 : row.shipped == 2 ? 1 : 2].back());
      synth.SetOversample(1);
    }
    rows.push_back(row);
  }

  std::printf(
      "aliasing in dB re the note (energy of the difference to a 16x render, 20 Hz to 20 kHz, off the\n"
      "harmonic lines where the sound has them), rendered at 44.1 kHz as today\n");
  std::printf("%-17s", "sound \\ MIDI");
  for (int note : notes)
    if ((note - 36) % 6 == 0 || note == 108) std::printf("%6d", note);
  std::printf("   from -60  from -70\n");
  auto from = [&](const std::vector<double>& a, double level) {
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] > level) return notes[i];
    return 0;
  };
  for (const sound_row& row : rows) {
    std::printf("%-17s", row.name.c_str());
    for (size_t i = 0; i < notes.size(); ++i)
      if ((notes[i] - 36) % 6 == 0 || notes[i] == 108) std::printf("%6.0f", row.alias[0][i]);
    const int a60 = from(row.alias[0], -60.0), a70 = from(row.alias[0], -70.0);
    std::printf("   %8s  %8s\n", a60 ? std::to_string(a60).c_str() : "never",
                a70 ? std::to_string(a70).c_str() : "never");
  }
  std::printf("\nthe worst note from 36 to 108 (and where), at 1x, 2x and 4x through the engine\n");
  std::printf("%-17s %14s %14s %14s   least factor for -70 dB to MIDI 108   as shipped\n", "sound", "1x", "2x", "4x");
  int missed = 0;
  for (const sound_row& row : rows) {
    std::printf("%-17s", row.name.c_str());
    int least = 0;
    for (int f = 2; f >= 0; --f) {
      const auto worst = std::max_element(row.alias[f].begin(), row.alias[f].end());
      if (*worst <= -70.0) least = factors[f];
    }
    for (int f = 0; f < 3; ++f) {
      const auto worst = std::max_element(row.alias[f].begin(), row.alias[f].end());
      std::printf(" %7.1f (%3d)", *worst, notes[size_t(worst - row.alias[f].begin())]);
    }
    const auto worst = std::max_element(row.alias[3].begin(), row.alias[3].end());
    const bool met = *worst <= -70.0;
    missed += met ? 0 : 1;
    std::printf("   %-8s   %dx %7.1f (%3d) %s\n", least ? (std::to_string(least) + "x").c_str() : "above 4x",
                row.shipped, *worst, notes[size_t(worst - row.alias[3].begin())], met ? "" : " (above -70 dB)");
  }
  std::printf("\nas shipped, every sound at most -70 dB up to MIDI 108: %s\n",
              missed ? (std::to_string(missed) + " sound(s) miss the goal").c_str() : "met");
  return 0;
}
