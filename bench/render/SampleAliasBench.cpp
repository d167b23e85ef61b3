// Why the sample terrain aliases, and what a band-limited one would give: vowel-choir
// note by note, measured as bench_alias measures it (bench/render/AliasMeasure.h),
// with the spiral read as today and with prototypes of a band-limited reading.
//
// The prototypes keep today's spiral (the angle, the turns, the linear blend between
// neighbouring turns) and change what is read along an arm:
//   linear/exact     the sample low-passed for the note's reading speed, linear
//                    interpolation between frames (as today)
//   cubic/exact      the same version, Catmull-Rom interpolation
//   linear/exact/4x  the version 4x upsampled, linear interpolation
//   cubic/exact/2x   the version 2x upsampled, Catmull-Rom
//   cubic/octave/2x  versions for octaves of speed (the one for the next octave up
//                    chosen per note), 2x upsampled, Catmull-Rom
//   cubic/octave/4x  the same, 4x upsampled: what the recording holds stays below
//                    1/16 of the table's rate in every version
//   cubic/mip/4x     the same versions, each kept at half the rate of the one below
//                    (8x the sample's memory in all): from the second version on, the
//                    recording reaches 1/9 of the table's rate, where the cubic's
//                    images come back (doc/sample-terrain.md)
//   sine/cubic/2x    a sine of the sample's pitch in place of the recording: what the
//                    spiral's geometry alone (arms, turn blend) leaves
//   versions         the engine's own versions (engine/SampleVersions.h), blended for
//                    the note's speed
// The reading speed is frames of the sample per output sample, T * f / 44100 for a
// note of frequency f: a version keeps what that speed brings below 20 kHz and drops
// what it would bring above 24.1 kHz (which would fold below 20 kHz).
//
// Also prints ns per terrain call of each reading.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/Session.h"
#include "bench/render/AliasMeasure.h"
#include "engine/SampleTerrain.h"
#include "engine/SampleVersions.h"
#include "render/RenderCommand.h"

namespace {

using namespace alias;

// What the prototype terrain reads: a version of the sample, `up` table entries per
// sample frame, with linear or Catmull-Rom interpolation.
struct table {
  std::vector<float> frames;
  double up = 1;  // entries per sample frame
  bool cubic = false;
};
const table* current = nullptr;
float turnFrames = 0, spacing = 0;

// Today's reading, as the synth's own sample terrain gives it (for timing it alone).
sample_view todayView;
float TodayTerrain(float x, float y) { return todayView.Value(x, y); }

inline float Read(const table& t, double position) {
  const double p = position * t.up;
  const double last = double(t.frames.size() - 1);
  auto at = [&](double i) { return t.frames[size_t(i > 0.0 ? (i < last ? i : last) : 0.0)]; };
  const double i = std::floor(p);
  const float f = float(p - i);
  if (!t.cubic) return (1.0f - f) * at(i) + f * at(i + 1);
  const float x0 = at(i - 1), x1 = at(i), x2 = at(i + 1), x3 = at(i + 2);
  return x1 + 0.5f * f * (x2 - x0 + f * (2.0f * x0 - 5.0f * x1 + 4.0f * x2 - x3 + f * (3.0f * (x1 - x2) + x3 - x0)));
}

// The engine's versions, read with the blend chosen for the note.
const SampleVersions* versions = nullptr;
SampleVersions::blend versionBlend;
float VersionsTerrain(float x, float y) { return versions->SpiralValue(versionBlend, turnFrames, spacing, x, y); }

// Today's spiral (engine/SampleTerrain.cpp) over the current table.
float PrototypeTerrain(float x, float y) {
  const float a = float(atan2f(-y, -x) / 6.28318530718 + 0.5);
  const float r = sqrtf(x * x + y * y);
  const float u = r / spacing - a;
  const float n = floorf(u);
  const float fr = u - n;
  const double p = double(turnFrames) * (n + a);
  return Read(*current, p) * (1.0f - fr) + Read(*current, p + turnFrames) * fr;
}

// x low-passed to keep `pass` and drop from `stop` (cycles per frame; stop <= 0.5 or
// none when pass >= 0.5), upsampled `up` times: a Kaiser-windowed sinc, 90 dB.
std::vector<float> Version(const std::vector<float>& x, double pass, double stop, int up) {
  if (pass >= 0.5) pass = 0.4535, stop = 0.5;  // the recording itself: only upsampled
  const double cutoff = (pass + stop) / 2, width = stop - pass, a = 90.0;
  const int half = int(std::ceil((a - 7.95) / (2.285 * 2.0 * kPi * width) / 2.0)) + 1;
  const double beta = 0.1102 * (a - 8.7), i0 = BesselI0(beta);
  // One kernel per phase of the upsampling: output j = up * i0 + phase reads inputs
  // i0 - half + 1 .. i0 + half.
  std::vector<std::vector<double>> kernels(static_cast<size_t>(up));
  for (int phase = 0; phase < up; ++phase)
    for (int m = -half + 1; m <= half; ++m) {
      const double d = double(phase) / up - m, w = d / half;
      const double sinc = d == 0.0 ? 2.0 * cutoff : std::sin(2.0 * kPi * cutoff * d) / (kPi * d);
      kernels[size_t(phase)].push_back(sinc * BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - w * w))) / i0);
    }
  std::vector<float> out(x.size() * size_t(up));
  for (size_t j = 0; j < out.size(); ++j) {
    const long base = long(j) / up;
    const std::vector<double>& kernel = kernels[j % size_t(up)];
    double sum = 0.0;
    for (int m = -half + 1, k = 0; m <= half; ++m, ++k) {
      const long i = base + m;
      if (i >= 0 && i < long(x.size())) sum += x[size_t(i)] * kernel[size_t(k)];
    }
    out[j] = float(sum);
  }
  return out;
}

double Seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// ns per call of f over an orbit of radius 2 at middle C (the points made beforehand).
double CallCost(terrain_function f) {
  constexpr int kPoints = 200000;
  std::vector<float> x(kPoints), y(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    const double ph = 6.28318530718 * 261.6 * i / kRate;
    x[size_t(i)] = float(2.0 * std::cos(ph));
    y[size_t(i)] = float(2.0 * std::sin(ph));
  }
  volatile float sink = 0;
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    const double t0 = Seconds();
    float sum = 0;
    for (int i = 0; i < kPoints; ++i) sum += f(x[size_t(i)], y[size_t(i)]);
    sink = sum;
    best = std::min(best, (Seconds() - t0) / kPoints);
  }
  (void)sink;
  return best * 1e9;
}

}  // namespace

int main() {
  session_options o;
  o.appDirectory = KVO_APP_DIRECTORY;
  Session session(o);
  render_options r;
  r.soundPath = std::string(KVO_APP_DIRECTORY) + "/sounds/vowel-choir.xml";
  ConfigureSynth(r, session.synth());
  std::string error;
  if (!ApplySoundOptions(r, session, &error)) {
    std::fprintf(stderr, "bench_sample_alias: %s\n", error.c_str());
    return 1;
  }
  Synth& synth = session.synth();
  todayView = synth.Sample().View();
  const sample_record* record = todayView.record;
  const std::vector<float> recording(record->frames.get(), record->frames.get() + record->length);
  turnFrames = todayView.T;
  spacing = todayView.alphap;
  std::printf("vowel-choir: %d frames, %.2f frames per turn, turns %.5f apart; reading speed T f / 44100\n",
              record->length, double(turnFrames), double(spacing));

  std::vector<int> notes;
  for (int n = 36; n <= 108; n += 6) notes.push_back(n);
  const size_t frames = size_t(kSettle + kWindow);
  const kaiser down(22050.0);

  // The versions for octaves of speed: k keeps what speed 2^k brings below 20 kHz.
  auto pass = [](double speed) { return 20000.0 / kRate / speed; };
  auto stop = [](double speed) { return (kRate - 20000.0) / kRate / speed; };
  std::vector<table> octaves, octaves4, mips;
  for (int k = 0; k <= 6; ++k) {
    octaves.push_back({Version(recording, pass(1 << k), stop(1 << k), 2), 2, true});
    octaves4.push_back({Version(recording, pass(1 << k), stop(1 << k), 4), 4, true});
    // Every 2^k-th entry: the version holds nothing above 1/2^k of the 4x table's band.
    table kept{{}, 4.0 / (1 << k), true};
    for (size_t i = 0; i < octaves4.back().frames.size(); i += size_t(1) << k)
      kept.frames.push_back(octaves4.back().frames[i]);
    mips.push_back(kept);
  }
  // The sine of the sample's pitch: one period per turn.
  std::vector<float> sine(recording.size());
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = float(std::sin(2.0 * kPi * double(i) / turnFrames));
  const table sineTable{Version(sine, 0.5, 0.5, 2), 2, true};

  const std::unique_ptr<SampleVersions> built = SampleVersions::Build(recording.data(), int32_t(recording.size()));
  versions = built.get();
  const char* names[] = {"today",           "linear/exact",    "cubic/exact",  "linear/exact/4x", "cubic/exact/2x",
                         "cubic/octave/2x", "cubic/octave/4x", "cubic/mip/4x", "sine/cubic/2x",   "versions"};
  constexpr int kVariants = 10;
  std::vector<double> alias[kVariants];
  double cost[kVariants] = {};
  for (int note : notes) {
    const double freq = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    const double speed = turnFrames * freq / kRate;
    table exact1{Version(recording, pass(speed), stop(speed), 1), 1, false};
    table exactCubic{exact1.frames, 1, true};
    table exact4{Version(recording, pass(speed), stop(speed), 4), 4, false};
    table exact2{Version(recording, pass(speed), stop(speed), 2), 2, true};
    const int k = std::min(6, std::max(0, int(std::ceil(std::log2(speed)))));
    const table* tables[kVariants] = {
        nullptr,          &exact1,    &exactCubic, &exact4, &exact2, &octaves[size_t(k)], &octaves4[size_t(k)],
        &mips[size_t(k)], &sineTable, nullptr};
    versionBlend = SampleVersions::Blend(float(speed));
    for (int v = 0; v < kVariants; ++v) {
      // A terrain replaced under a sounding voice is still read while it fades out:
      // the prototype keeps a table to read until the next one takes its place.
      if (tables[v]) current = tables[v];
      const terrain_function terrain = v == 0 ? sampler2rfun : v == kVariants - 1 ? VersionsTerrain : PrototypeTerrain;
      synth.SetFunction(terrain);
      const std::vector<float> reference = RenderNote(synth, kReference, note, frames * kReference + down.taps.size());
      const std::vector<float> ref = down.Decimate(reference, kReference, kSettle - 1024, int(frames));
      const std::vector<float> out = RenderNote(synth, 1, note, frames);
      alias[v].push_back(AliasDb(out, ref, freq));
      if (note == 60) cost[v] = CallCost(v == 0 ? TodayTerrain : terrain);
    }
  }
  std::printf(
      "aliasing in dB re the note, off the harmonic lines, 20 Hz to 20 kHz, against a 16x render of the same "
      "terrain\n%-16s",
      "reading \\ MIDI");
  for (int note : notes) std::printf("%6d", note);
  std::printf("   ns per call\n");
  for (int v = 0; v < kVariants; ++v) {
    std::printf("%-16s", names[v]);
    for (double a : alias[v]) std::printf("%6.0f", a);
    std::printf("   %6.1f\n", cost[v]);
  }
  std::printf("speed at MIDI 36, 60, 96, 108: %.2f %.2f %.2f %.2f frames per output sample\n",
              turnFrames * 65.41 / kRate, turnFrames * 261.63 / kRate, turnFrames * 2093.0 / kRate,
              turnFrames * 4186.0 / kRate);
  return 0;
}
