// How much a render aliases: the measure the aliasing benchmarks share. A note is
// rendered at 16 x 44.1 kHz (the envelopes and the voice filter are true to the rate,
// the filter in double) and brought down with a long Kaiser FIR; aliasing is the energy of the difference
// between a render and that reference from 20 Hz to 20 kHz, away from the note's
// harmonic lines when it has them, in dB re the reference's energy, both over one
// Blackman-Harris window of 16384 frames from 0.25 s after note-on.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "engine/Synth.h"
#include "tests/support/Fft.h"

namespace alias {

inline constexpr double kRate = 44100.0;
inline constexpr int kReference = 16;
inline constexpr int kWindow = 16384;
inline constexpr int kSettle = 11025;  // 0.25 s
inline constexpr double kPi = 3.14159265358979323846;

inline double BesselI0(double x) {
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

// Power per bin of x[from .. from + kWindow) under a Blackman-Harris window.
inline std::vector<double> Power(const std::vector<float>& x, size_t from) {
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

// Renders one note from frame 0 at `factor` times 44.1 kHz: frames output frames. A
// render at a faster rate (the reference) runs the voices' filter in double, as the
// engine's own oversampling does: in float its rounding at such a rate, against a low
// note's poles so close to 1, lay 8 to 10 dB above a 1x render's off-line content, and
// set a floor near -65 dB on a quiet note over a high terrain (tide-drone at MIDI 36).
inline std::vector<float> RenderNote(Synth& synth, int factor, int note, size_t frames) {
  synth.SetFrameRate(float(kRate * factor));
  synth.SetPreciseFilter(factor > 1);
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
inline double AliasDb(const std::vector<float>& render, const std::vector<float>& reference, double harmonic) {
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

}  // namespace alias
