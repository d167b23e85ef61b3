// How smooth every change of sound is, on the shipped sounds as a player plays them,
// each figure beside its goal:
//
//   take-over   energy below 40 Hz in the 60 ms after each note of a legato line, one
//               voice against twenty (dB; goal at most +3)
//   sound change the largest step within 20 ms of a new sound under a held chord,
//               against the largest steady step of either sound (goal at most 1.5)
//   factor      the oversampling factor changed under a held chord: the largest step
//               within 50 ms of the change against the largest steady step (goal at
//               most 1.5, as a sound change)
//   wheel       the mod wheel stepped 0 to 127 over one second on wheel-brightness:
//               energy above 10 kHz re the note (dB; goal at most -100)
//   blocks      largest difference between renders at blocks 1 to 4096 (goal 0)
//   denormals   denormal output samples of released wheel-morph voices (goal 0)
//   quiet CPU   20 released voices of tide-drone 2 s after release, against 20 held
//               (goal at most 5 %), and 6 s after, once their release has run out
//
// A plain program (no timing loop of Google Benchmark): it prints the table and
// returns 0; make bench runs it with the others.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/Session.h"
#include "engine/MidiEvent.h"

namespace {

constexpr double kRate = 44100.0;
const std::string kApp = KVO_APP_DIR;

std::unique_ptr<Session> SoundSession(const std::string& sound) {
  session_options o;
  o.appDirectory = kApp;
  o.userSamples = false;
  auto session = std::make_unique<Session>(o);
  const sound_load load = session->LoadSound(kApp + "/sounds/" + sound + ".xml");
  if (!load.read) std::fprintf(stderr, "sound-bench: %s could not be read\n", sound.c_str());
  session->synth().SetGain(0.25f);
  return session;
}

// Renders frames with events at their frames (absolute), in blocks of `block`.
std::vector<float> Play(Synth& synth, std::vector<midi_event> events, uint32_t frames, uint32_t block = 256) {
  std::vector<float> out(frames);
  size_t next = 0;
  std::vector<midi_event> due;
  for (uint32_t pos = 0; pos < frames; pos += block) {
    const uint32_t n = std::min(block, frames - pos);
    due.clear();
    for (; next < events.size() && events[next].frame < pos + n; ++next) {
      due.push_back(events[next]);
      due.back().frame -= pos;
    }
    synth.Render(&out[pos], n, due.data(), uint32_t(due.size()));
  }
  return out;
}

midi_event Event(uint32_t frame, midi_event::kind_t kind, uint8_t a, uint8_t b = 0) {
  midi_event e;
  e.frame = frame;
  e.kind = kind;
  e.data1 = a;
  e.data2 = b;
  return e;
}

float LargestStep(const std::vector<float>& x, size_t from, size_t to) {
  float step = 0;
  for (size_t i = from; i + 1 < to && i + 1 < x.size(); ++i) step = std::fmax(step, std::fabs(x[i + 1] - x[i]));
  return step;
}

// --- take-over

double LowEnergy(const std::vector<float>& out, size_t from, size_t n) {
  const double a = std::exp(-2.0 * M_PI * 40.0 / kRate);
  double l1 = 0, l2 = 0, energy = 0;
  for (size_t i = from; i < from + n && i < out.size(); ++i) {
    l1 = a * l1 + (1 - a) * out[i];
    l2 = a * l2 + (1 - a) * l1;
    energy += l2 * l2;
  }
  return energy;
}

double TakeOverLowEnergy(const std::string& sound, int voices) {
  auto session = SoundSession(sound);
  Synth& synth = session->synth();
  synth.SetVoiceLimit(voices);
  const uint8_t line[] = {48, 52, 55, 60, 64, 67};
  const uint32_t each = uint32_t(0.3 * kRate);
  std::vector<midi_event> events;
  for (size_t k = 0; k < sizeof line; ++k) {
    events.push_back(Event(uint32_t(k) * each, midi_event::kNoteOn, line[k], 100));
    if (k > 0) events.push_back(Event(uint32_t(k) * each, midi_event::kNoteOff, line[k - 1]));
  }
  const std::vector<float> out = Play(synth, events, uint32_t(sizeof line) * each);
  double energy = 0;
  for (size_t k = 1; k < sizeof line; ++k) energy += LowEnergy(out, k * each, size_t(0.06 * kRate));
  return energy;
}

// --- sound change

struct change_figure {
  float steady, change;
};

change_figure SoundChange(const std::string& from, const std::string& to) {
  const uint8_t chord[] = {48, 55, 64};
  std::vector<midi_event> on;
  for (uint8_t n : chord) on.push_back(Event(0, midi_event::kNoteOn, n, 100));
  const uint32_t held = uint32_t(kRate);
  auto other = SoundSession(to);
  other->synth().SetVoiceLimit(3);
  const std::vector<float> b = Play(other->synth(), on, held);
  auto session = SoundSession(from);
  Synth& synth = session->synth();
  synth.SetVoiceLimit(3);
  const std::vector<float> a = Play(synth, on, held);
  change_figure f;
  f.steady = std::fmax(LargestStep(a, held / 2, held), LargestStep(b, held / 2, held));
  session->LoadSound(kApp + "/sounds/" + to + ".xml");
  synth.SetGain(0.25f);
  std::vector<float> after = Play(synth, {}, uint32_t(0.02 * kRate));
  after.insert(after.begin(), a.back());
  f.change = LargestStep(after, 0, after.size());
  return f;
}

// --- factor change

change_figure FactorChange(const std::string& sound, int32_t from, int32_t to) {
  auto session = SoundSession(sound);
  Synth& synth = session->synth();
  synth.SetVoiceLimit(3);
  synth.SetOversample(from);
  std::vector<midi_event> on;
  for (uint8_t n : {48, 55, 64}) on.push_back(Event(0, midi_event::kNoteOn, n, 100));
  const uint32_t held = uint32_t(kRate);
  const std::vector<float> a = Play(synth, on, held);
  synth.SetOversample(to);
  std::vector<float> after = Play(synth, {}, uint32_t(0.05 * kRate));
  after.insert(after.begin(), a.back());
  const std::vector<float> late = Play(synth, {}, held / 2);
  return {std::fmax(LargestStep(a, held / 2, held), LargestStep(late, 0, late.size())),
          LargestStep(after, 0, after.size())};
}

// --- wheel

// Energy above about 10 kHz against the whole: eight two-pole Butterworth high-passes
// in a row, steep enough (about 190 dB an octave) that the note's own harmonics below
// do not leak into the figure.
double HighShareDb(const std::vector<float>& x, size_t from) {
  const double w = std::tan(M_PI * 10000.0 / kRate), k = std::sqrt(2.0);
  const double n = 1.0 / (1.0 + k * w + w * w);
  const double b0 = n, b1 = -2 * n, b2 = n, a1 = 2 * (w * w - 1) * n, a2 = (1 - k * w + w * w) * n;
  double s[8][4] = {};
  double high = 0, all = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    double v = x[i];
    for (auto& z : s) {
      const double y = b0 * v + b1 * z[0] + b2 * z[1] - a1 * z[2] - a2 * z[3];
      z[1] = z[0], z[0] = v, z[3] = z[2], z[2] = y;
      v = y;
    }
    if (i < from) continue;
    high += v * v;
    all += double(x[i]) * x[i];
  }
  return 10 * std::log10(high / all);
}

double WheelHighDb(bool moving) {
  auto session = SoundSession("wheel-brightness");
  std::vector<midi_event> events = {Event(0, midi_event::kNoteOn, 57, 100)};
  const uint32_t start = uint32_t(0.5 * kRate);
  for (int v = 0; v <= 127; ++v)
    events.push_back(Event(start + uint32_t(v * kRate / 128), midi_event::kControl, 1, uint8_t(moving ? v : 0)));
  const std::vector<float> out = Play(session->synth(), events, start + uint32_t(kRate));
  return HighShareDb(out, start);
}

// --- blocks

float BlockDifference() {
  std::vector<midi_event> events;
  uint32_t f = 3;
  for (int k = 0; k < 40; ++k, f += 1237 + 97 * uint32_t(k % 5)) {
    switch (k % 4) {
      case 0:
        events.push_back(Event(f, midi_event::kNoteOn, uint8_t(50 + k % 12), 90));
        break;
      case 1:
        events.push_back(Event(f, midi_event::kControl, 1, uint8_t(k * 3 % 128)));
        break;
      case 2: {
        const uint32_t raw = uint32_t(8192 + 3000 * std::sin(k));
        events.push_back(Event(f, midi_event::kPitchBend, uint8_t(raw & 127), uint8_t(raw >> 7)));
        break;
      }
      default:
        events.push_back(Event(f, midi_event::kNoteOff, uint8_t(50 + (k - 3) % 12)));
        break;
    }
  }
  const uint32_t frames = f + uint32_t(kRate);
  std::vector<float> want;
  float largest = 0;
  for (uint32_t block : {4096u, 1u, 7u, 64u, 256u}) {
    auto session = SoundSession("wheel-brightness");
    session->synth().SetVoiceLimit(4);
    const std::vector<float> out = Play(session->synth(), events, frames, block);
    if (want.empty()) {
      want = out;
      continue;
    }
    for (size_t i = 0; i < out.size(); ++i) largest = std::fmax(largest, std::fabs(out[i] - want[i]));
  }
  return largest;
}

// --- denormals

long Denormals() {
  auto session = SoundSession("wheel-morph");
  session->synth().SetVoiceLimit(3);
  std::vector<midi_event> events;
  for (uint8_t n : {48, 55, 64}) events.push_back(Event(0, midi_event::kNoteOn, n, 100));
  events.push_back(Event(uint32_t(kRate), midi_event::kControl, 1, 90));
  for (uint8_t n : {48, 55, 64}) events.push_back(Event(uint32_t(1.5 * kRate), midi_event::kNoteOff, n));
  const std::vector<float> out = Play(session->synth(), events, uint32_t(8 * kRate));
  long count = 0;
  for (float x : out) count += std::fpclassify(x) == FP_SUBNORMAL;
  return count;
}

// --- quiet CPU

double RenderSeconds(Synth& synth, uint32_t frames) {
  std::vector<float> buffer(256);
  const auto t0 = std::chrono::steady_clock::now();
  for (uint32_t done = 0; done < frames; done += 256) synth.Render(buffer.data(), 256);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double QuietShare(double afterRelease, int32_t* sounding) {
  auto session = SoundSession("tide-drone");
  Synth& synth = session->synth();
  synth.SetVoiceLimit(20);
  for (int n = 0; n < 20; ++n) synth.NoteOn(0, uint8_t(40 + 2 * n), 100);
  RenderSeconds(synth, uint32_t(0.5 * kRate));
  double held = 1e9;
  for (int r = 0; r < 3; ++r) held = std::fmin(held, RenderSeconds(synth, uint32_t(kRate)));
  for (int n = 0; n < 20; ++n) synth.NoteOff(0, uint8_t(40 + 2 * n));
  RenderSeconds(synth, uint32_t(afterRelease * kRate));
  double released = 1e9;
  for (int r = 0; r < 3; ++r) released = std::fmin(released, RenderSeconds(synth, uint32_t(kRate)));
  *sounding = synth.CountVox();
  return released / held;
}

const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

}  // namespace

int main() {
  std::printf("sound quality (each figure against its goal)\n");
  std::printf("take-over, energy below 40 Hz in the 60 ms after each note change, 1 voice against 20:\n");
  for (const char* sound : {"default", "glass-bell", "round-bass", "velocity-pluck", "tubular-bell"}) {
    const double one = TakeOverLowEnergy(sound, 1), twenty = TakeOverLowEnergy(sound, 20);
    const double db = 10 * std::log10(one / twenty);
    std::printf("  %-15s %+6.1f dB   (goal <= +3 dB: %s)\n", sound, db, Verdict(db <= 3.0));
  }
  std::printf("sound change under a held chord, largest step within 20 ms / largest steady step:\n");
  const std::pair<const char*, const char*> changes[] = {
      {"glass-pad", "vowel-choir"}, {"default", "glass-bell"}, {"tide-drone", "dark-drift"}};
  for (const auto& [from, to] : changes) {
    const change_figure f = SoundChange(from, to);
    const double ratio = f.change / f.steady;
    std::printf("  %-11s -> %-12s %5.2f (steady %.4f, at the change %.4f; goal <= 1.5: %s)\n", from, to, ratio,
                f.steady, f.change, Verdict(ratio <= 1.5));
  }
  std::printf("oversampling factor changed under a held chord, largest step within 50 ms / largest steady step:\n");
  const std::tuple<const char*, int32_t, int32_t> factors[] = {
      {"default", 2, 1}, {"default", 1, 4}, {"glass-bell", 2, 8}, {"tide-drone", 1, 2}, {"round-bass", 4, 2}};
  for (const auto& [sound, from, to] : factors) {
    const change_figure f = FactorChange(sound, from, to);
    const double ratio = f.change / f.steady;
    std::printf("  %-11s %dx -> %dx     %5.2f (steady %.4f, at the change %.4f; goal <= 1.5: %s)\n", sound, int(from),
                int(to), ratio, f.steady, f.change, Verdict(ratio <= 1.5));
  }
  const double moving = WheelHighDb(true), still = WheelHighDb(false);
  std::printf(
      "mod wheel 0..127 over 1 s on wheel-brightness, energy above 10 kHz: %.1f dB (still wheel %.1f dB; "
      "goal <= -100 dB: %s)\n",
      moving, still, Verdict(moving <= -100.0));
  const float blocks = BlockDifference();
  std::printf("blocks 1, 7, 64, 256, 4096: largest difference %g (goal 0: %s)\n", blocks, Verdict(blocks == 0.0f));
  const long denormals = Denormals();
  std::printf("denormal output samples, released wheel-morph voices: %ld (goal 0: %s)\n", denormals,
              Verdict(denormals == 0));
  for (double after : {2.0, 6.0}) {
    int32_t sounding = 0;
    const double share = QuietShare(after, &sounding);
    std::printf(
        "20 released tide-drone voices %.0f s after release: %.1f %% of the CPU of 20 held, %d still "
        "sounding (goal <= 5 %%: %s)\n",
        after, 100 * share, int(sounding), Verdict(share <= 0.05));
  }
  return 0;
}
