// How much every shipped sound aliases, note by note, rendered as today (1x) and, as
// a prototype of oversampling, rendered at 2 and 4 times the rate and brought down by
// the engine's decimator.
//
// The reference is the same note rendered at 16 x 44.1 kHz (the envelopes and the
// voice filter are true to the rate) and brought down with a long Kaiser FIR. Aliasing
// is the energy of the difference between a render and its reference from 20 Hz to
// 20 kHz, away from the note's harmonic lines where the sound has them (its ratio
// fy / fx within 0.5 % of a fraction of denominator 4 or less), in dB re the
// reference's energy; both
// over the same Blackman-Harris window of 16384 frames, from 0.25 s after note-on.
// Aliasing at 2x and 4x is the difference after the decimator, from a reference that
// went through the same decimator.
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

namespace {

constexpr double kRate = 44100.0;
constexpr int kReference = 16;
constexpr int kWindow = 16384;
constexpr int kSettle = 11025;  // 0.25 s
constexpr double kPi = 3.14159265358979323846;

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// A Kaiser low-pass at the reference rate for bringing it down `step` times: flat to
// 20 kHz, 130 dB down from `stop` Hz; linear phase, applied centred on each frame kept
// (the whole render is at hand), so it delays nothing.
struct kaiser {
  std::vector<double> taps;
  explicit kaiser(double stop) {
    const double rate = kReference * kRate, a = 130.0;
    const double width = 2.0 * kPi * (stop - 20000.0) / rate;
    const int length = int(std::ceil((a - 7.95) / (2.285 * width))) + 1;
    const int half = length / 2;
    const double beta = 0.1102 * (a - 8.7), cutoff = (stop + 20000.0) / 2.0 / rate;
    taps.resize(size_t(2 * half + 1));
    for (int n = -half; n <= half; ++n) {
      const double x = double(n) / half;
      const double sinc = n == 0 ? 2.0 * cutoff : std::sin(2.0 * kPi * cutoff * n) / (kPi * n);
      taps[size_t(n + half)] = sinc * BesselI0(beta * std::sqrt(1.0 - x * x)) / BesselI0(beta);
    }
  }
  // out[m] = the filtered reference at frame step * m, for m from `from` to count - 1;
  // 0 before.
  std::vector<float> Decimate(const std::vector<float>& in, int step, int from, int count) const {
    std::vector<float> out(size_t(count), 0.0f);
    const int half = int(taps.size() / 2);
    for (int m = from; m < count; ++m) {
      const long centre = long(step) * m;
      double sum = 0.0;
      for (int k = -half; k <= half; ++k) {
        const long i = centre + k;
        if (i >= 0 && i < long(in.size())) sum += taps[size_t(k + half)] * in[size_t(i)];
      }
      out[size_t(m)] = float(sum);
    }
    return out;
  }
};

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2.0 * kPi / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> t = 1.0;
      for (size_t k = 0; k < len / 2; ++k, t *= w) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * t;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Power per bin of x[from .. from + kWindow) under a Blackman-Harris window.
std::vector<double> Power(const std::vector<float>& x, size_t from) {
  std::vector<std::complex<double>> a(kWindow);
  for (int n = 0; n < kWindow; ++n) {
    const double p = 2.0 * kPi * n / kWindow;
    const double w = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
    a[size_t(n)] = w * double(x[from + size_t(n)]);
  }
  Fft(a);
  std::vector<double> power(kWindow / 2);
  for (int k = 0; k < kWindow / 2; ++k) power[size_t(k)] = std::norm(a[size_t(k)]);
  return power;
}

// Renders one note from frame 0 at `factor` times 44.1 kHz: frames output frames.
std::vector<float> RenderNote(Synth& synth, int factor, int note, size_t frames) {
  synth.SetFrameRate(float(kRate * factor));
  std::vector<float> out(frames), silence(4096);
  const midi_event off{0, midi_event::kAllSoundOff, 0, 0, 0};
  synth.Render(silence.data(), 4096, &off, 1);
  synth.Render(silence.data(), 4096);
  const midi_event on{0, midi_event::kNoteOn, 0, uint8_t(note), 100};
  for (size_t done = 0; done < frames; done += 4096) {
    const uint32_t n = uint32_t(std::min<size_t>(4096, frames - done));
    synth.Render(out.data() + done, n, done == 0 ? &on : nullptr, done == 0 ? 1 : 0);
  }
  return out;
}

// Aliasing in dB re the reference: render and reference at 44.1 kHz, aligned.
double AliasDb(const std::vector<float>& render, const std::vector<float>& reference, double harmonic) {
  std::vector<float> diff(render.size());
  for (size_t i = 0; i < diff.size(); ++i) diff[i] = render[i] - reference[i];
  const std::vector<double> pd = Power(diff, kSettle), pr = Power(reference, kSettle);
  const double bin = kRate / kWindow;
  double off = 0.0, total = 0.0;
  for (size_t k = 0; k < pr.size(); ++k) total += pr[k];
  for (size_t k = size_t(20.0 / bin); k <= size_t(20000.0 / bin); ++k) {
    if (harmonic > 0) {
      const double f = double(k) * bin, near = std::fmod(f, harmonic);
      if (std::min(near, harmonic - near) <= 6.0 * bin) continue;
    }
    off += pd[k];
  }
  return total > 0 ? 10.0 * std::log10(std::max(off, 1e-300) / total) : 0.0;
}

struct sound_row {
  std::string name;
  std::vector<double> alias[3];  // 1x, 2x, 4x, per note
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
  const kaiser down[3] = {kaiser(22050.0), kaiser(2 * kRate - 22050.0), kaiser(4 * kRate - 22050.0)};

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
    const double fx = synth.Params().fx, fy = synth.Params().fy;
    int denominator = 0;
    for (int q = 1; q <= 4 && !denominator; ++q)
      if (std::fabs(fy / fx * q - std::round(fy / fx * q)) < 0.005 * q) denominator = q;
    sound_row row;
    row.name = sound.substr(0, sound.size() - 4);
    for (int note : notes) {
      const double freq = 440.0 * std::pow(2.0, (note - 69) / 12.0);
      const double harmonic = denominator ? freq * fx / denominator : 0.0;
      const std::vector<float> reference =
          RenderNote(synth, kReference, note, frames * kReference + down[0].taps.size());
      for (int f = 0; f < 3; ++f) {
        const int factor = factors[f];
        const std::vector<float> fast = RenderNote(synth, factor, note, frames * size_t(factor));
        // From a little before the window: the decimator's history there is all it needs.
        std::vector<float> ref =
            down[f].Decimate(reference, kReference / factor, (kSettle - 1024) * factor, int(frames) * factor);
        std::vector<float> out(fast.begin(), fast.end());
        if (factor > 1) {
          Decimator a(factor), b(factor);
          out.resize(frames);
          a.Process(fast.data(), out.data(), uint32_t(frames));
          b.Process(ref.data(), ref.data(), uint32_t(frames));
          ref.resize(frames);
        }
        row.alias[f].push_back(AliasDb(out, ref, harmonic));
      }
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
  std::printf("\nthe worst note from 36 to 108 (and where), at 1x, and rendered at 2x and 4x through the decimator\n");
  std::printf("%-17s %14s %14s %14s   least factor for -70 dB to MIDI 108\n", "sound", "1x", "2x", "4x");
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
    std::printf("   %s\n", least ? (std::to_string(least) + "x").c_str() : "above 4x");
  }
  return 0;
}
