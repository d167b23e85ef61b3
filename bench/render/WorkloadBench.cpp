// The renderer on music as it is played, against the plain per-sample floor on the
// same events, both measured in the same run on the same thread.
//
// Workloads (the shipped default sound unless said, 44.1 kHz, kvo-render's 4096-frame
// calls):
//   together   20 notes struck on frame 0 and held (the engine benchmark's chord)
//   random     20 notes struck at random frames in the first second and held
//   restruck   20 keys, each struck every 0.1 s and released 80 ms later, the keys'
//              onsets staggered by 5 ms
//   one        one note alone
//   sample     the random workload on vowel-choir (the sample terrain), and the same
//              sound with the default sound's expression, and with x*y, in place of
//              its sample
//
// The floor does plainly what the renderer must at least do, per voice and sample:
// the four envelope values by the linear scan, the rates and radii, libm cos and sin
// of the double phases, one terrain call, the two-pole filter and the sum. It plays
// the same events with the same envelopes, coefficients and terrain.
//
// The default sound ships oversampled (2x): its workloads are measured as shipped and
// at 1x (kvo-render's --oversample 1), the floor always at the output rate.
//
// The ratio is kvo's thread CPU time over the floor's; each side is run several times,
// alternating, and the fastest run of each is kept (start-up is never timed).
//
// `bench_workloads --callgrind NAME` (NAME/xy with x*y as the terrain, NAME/1x or
// NAME/xy/1x at 1x) renders one workload once through the engine alone and prints its
// voice-samples: the callgrind script counts the instructions of RenderWorkload and
// divides.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/Session.h"
#include "engine/EnvData.h"
#include "engine/SampleTerrain.h"
#include "engine/terrain.h"
#include "engine/Synth.h"
#include "render/RenderCommand.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 4096;
constexpr int64 kFrames = 5 * int64(kRate);
constexpr int kRuns = 5;

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

render_event Note(int64 frame, bool on, int key) {
  render_event e;
  e.frame = frame;
  e.kind = on ? render_event::kNoteOn : render_event::kNoteOff;
  e.data1 = uint8(key);
  e.data2 = 100;
  return e;
}

std::vector<render_event> Together() {
  std::vector<render_event> events;
  for (int n = 0; n < 20; ++n) events.push_back(Note(0, true, 40 + 2 * n));
  return events;
}

std::vector<render_event> Random() {
  std::mt19937 random(27);
  std::uniform_int_distribution<int64> frame(0, kRate - 1);
  std::vector<render_event> events;
  for (int n = 0; n < 20; ++n) events.push_back(Note(frame(random), true, 40 + 2 * n));
  return events;
}

std::vector<render_event> Restruck() {
  std::vector<render_event> events;
  const int64 period = kRate / 10, held = kRate * 8 / 100, stagger = kRate / 200;
  for (int n = 0; n < 20; ++n)
    for (int64 on = n * stagger; on < kFrames; on += period) {
      events.push_back(Note(on, true, 40 + 2 * n));
      if (on + held < kFrames) events.push_back(Note(on + held, false, 40 + 2 * n));
    }
  std::stable_sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.frame < b.frame; });
  return events;
}

std::vector<render_event> One() { return {Note(0, true, 60)}; }

// The floor's voices: one per key, restarted by a note-on of its key, released by a
// note-off (the four envelope values captured, time from 0 again).
struct floor_voice {
  bool active = false, released = false;
  double time = 0, phasex = 0, phasey = 0, incx = 0, incy = 0, cx = 0, cy = 0;
  float relval[4] = {};
  float velocity = 0, keypos = 0, pole1 = 0, pole2 = 0, mix = 0, state1 = 0, state2 = 0;
};

struct coefficients {
  float rate[2][4];   // env, vel, key, ctl for dCx/dt, dCy/dt
  float level[4][4];  // one, vel, key, ctl for Ax, Ay, Cx0, Cy0
  double fx, fy;
  const EnvData* env[4];
};

coefficients Read(Synth& synth) {
  const sound_param& p = synth.Params();
  const relaxed<float>* ctl = synth.Controllers();
  coefficients c;
  const rate_coefficients* rates[2] = {&p.dcxdt, &p.dcydt};
  for (int i = 0; i < 2; ++i)
    c.rate[i][0] = rates[i]->env, c.rate[i][1] = rates[i]->vel, c.rate[i][2] = rates[i]->key,
    c.rate[i][3] = rates[i]->ctl * ctl[rates[i]->ctlnum & 127];
  const level_coefficients* levels[4] = {&p.ax, &p.ay, &p.cx0, &p.cy0};
  for (int i = 0; i < 4; ++i)
    c.level[i][0] = levels[i]->one, c.level[i][1] = levels[i]->vel, c.level[i][2] = levels[i]->key,
    c.level[i][3] = levels[i]->ctl * ctl[levels[i]->ctlnum & 127];
  c.fx = p.fx, c.fy = p.fy;
  c.env[0] = p.dcxdtenv, c.env[1] = p.dcydtenv, c.env[2] = p.axenv, c.env[3] = p.ayenv;
  return c;
}

// The floor on the events; returns its voice-samples.
int64 RenderFloor(const coefficients& c, const terrain_view& terrain, const std::vector<render_event>& events,
                  std::vector<float>& out) {
  floor_voice voices[128];
  const double dt = 1.0 / kRate;
  size_t next = 0;
  int64 voiceSamples = 0;
  for (int64 frame = 0; frame < kFrames; ++frame) {
    for (; next < events.size() && events[next].frame <= frame; ++next) {
      const render_event& e = events[next];
      floor_voice& v = voices[e.data1 & 127];
      if (e.kind == render_event::kNoteOff) {
        if (!v.active || v.released) continue;
        for (int k = 0; k < 4; ++k) v.relval[k] = c.env[k]->Value(float(v.time), false, 0);
        v.released = true;
        v.time = 0;
        continue;
      }
      const float key = float(e.data1) / 127.0f, vel = float(e.data2) / 127.0f;
      const double freq = 440.0 * std::pow(2.0, (e.data1 - 69) / 12.0);
      const float k = float(std::log(2.0) * freq / kRate);
      v = floor_voice{};
      v.active = true;
      v.velocity = vel, v.keypos = key;
      v.incx = 6.28318530718 * c.fx * freq * dt, v.incy = 6.28318530718 * c.fy * freq * dt;
      v.cx = c.level[2][0] + c.level[2][1] * vel + c.level[2][2] * key + c.level[2][3];
      v.cy = c.level[3][0] + c.level[3][1] * vel + c.level[3][2] * key + c.level[3][3];
      v.pole1 = std::exp(-k), v.pole2 = std::exp(-2 * k);
      v.mix = (1 - v.pole1) * (1 - v.pole2) / (v.pole1 - v.pole2);
    }
    float sum = 0;
    for (floor_voice& v : voices) {
      if (!v.active) continue;
      ++voiceSamples;
      const float t = float(v.time);
      const float e[4] = {c.env[0]->Value(t, v.released, v.relval[0]), c.env[1]->Value(t, v.released, v.relval[1]),
                          c.env[2]->Value(t, v.released, v.relval[2]), c.env[3]->Value(t, v.released, v.relval[3])};
      const float rateX = e[0] * c.rate[0][0] + c.rate[0][1] * v.velocity + c.rate[0][2] * v.keypos + c.rate[0][3];
      const float rateY = e[1] * c.rate[1][0] + c.rate[1][1] * v.velocity + c.rate[1][2] * v.keypos + c.rate[1][3];
      const float rx = e[2] * (c.level[0][0] + c.level[0][1] * v.velocity + c.level[0][2] * v.keypos + c.level[0][3]);
      const float ry = e[3] * (c.level[1][0] + c.level[1][1] * v.velocity + c.level[1][2] * v.keypos + c.level[1][3]);
      const float X = terrain.Value(float(rx * std::cos(v.phasex) + v.cx), float(ry * std::sin(v.phasey) + v.cy));
      v.state1 = X + v.pole1 * v.state1;
      v.state2 = X + v.pole2 * v.state2;
      sum += X - v.mix * (v.state1 - v.state2);
      v.time += dt;
      v.cx += dt * rateX;
      v.cy += dt * rateY;
      v.phasex += v.incx;
      v.phasey += v.incy;
    }
    out[size_t(frame % kBlock)] = sum * 0.25f;
  }
  return voiceSamples;
}

// The engine on the events as kvo-render plays them; returns its voice-samples (the
// voices sounding after each call, times the call's frames). Not inlined, so that
// callgrind can collect it alone.
__attribute__((noinline)) int64 RenderWorkload(Synth& synth, const std::vector<render_event>& events) {
  int64 voiceSamples = 0;
  RenderEvents(synth, events, kFrames, kBlock, [&](const float*, uint32 n) {
    voiceSamples += int64(synth.CountVox()) * n;
    return true;
  });
  return voiceSamples;
}

// Silences the synth between runs (untimed): every voice faded and gone.
void Clear(Synth& synth) {
  std::vector<float> buffer(kBlock);
  const midi_event off{0, midi_event::kAllSoundOff, 0, 0, 0};
  synth.Render(buffer.data(), kBlock, &off, 1);
  synth.Render(buffer.data(), kBlock);
}

struct session_for {
  // oversample: 0 as the sound says, else the factor in its place.
  explicit session_for(const std::string& sound, const std::string& expression = "", int32 oversample = 0) {
    session_options o;
    o.appDirectory = KVO_APP_DIRECTORY;
    session.reset(new Session(o));
    render_options r;
    r.soundPath = sound.empty() ? "" : std::string(KVO_APP_DIRECTORY) + "/sounds/" + sound;
    r.expression = expression;
    r.oversample = oversample;
    ConfigureSynth(r, session->synth());
    std::string error;
    ok = ApplySoundOptions(r, *session, &error);
    if (!ok) std::fprintf(stderr, "bench_workloads: %s\n", error.c_str());
  }
  std::unique_ptr<Session> session;
  bool ok = false;
};

struct measured {
  double kvo = 1e9, floor = 1e9;  // fastest CPU seconds
  int64 kvoSamples = 0, floorSamples = 0;
};

measured Measure(Synth& synth, const std::vector<render_event>& events) {
  measured m;
  const coefficients c = Read(synth);
  // The synth's terrain, its own sample where that is what it plays.
  const terrain_view terrain = terrain_view::Of(synth.Function(), synth.BlockFunction(), synth.Sample());
  std::vector<float> out(kBlock);
  for (int run = 0; run < kRuns; ++run) {
    Clear(synth);
    double t0 = ThreadSeconds();
    m.kvoSamples = RenderWorkload(synth, events);
    m.kvo = std::min(m.kvo, ThreadSeconds() - t0);
    t0 = ThreadSeconds();
    m.floorSamples = RenderFloor(c, terrain, events, out);
    m.floor = std::min(m.floor, ThreadSeconds() - t0);
  }
  return m;
}

// The shipped file by name: an empty path would take a user's own default.xml first.
const char kDefaultSound[] = "default.xml";
const char kSampleSound[] = "vowel-choir.xml";
// The expression of sounds/default.xml.
const char kDefaultExpression[] = "0.7*sin(1.5*x)*cos(y)";

float Product(float x, float y) { return x * y; }
void ProductBlock(const float* x, const float* y, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = x[i] * y[i];
}

std::vector<render_event> EventsOf(const std::string& name) {
  if (name == "together") return Together();
  if (name == "random" || name == "sample") return Random();
  if (name == "restruck") return Restruck();
  if (name == "one") return One();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--callgrind") == 0) {
    // NAME, or NAME/xy for the default sound with x*y as its terrain.
    std::string name = argv[2];
    const bool once = name.size() > 3 && name.compare(name.size() - 3, 3, "/1x") == 0;
    if (once) name.resize(name.size() - 3);
    const bool product = name.size() > 3 && name.compare(name.size() - 3, 3, "/xy") == 0;
    if (product) name.resize(name.size() - 3);
    const std::vector<render_event> events = EventsOf(name);
    if (events.empty()) return 2;
    session_for s(name == "sample" ? kSampleSound : kDefaultSound, "", once ? 1 : 0);
    if (!s.ok) return 1;
    // x*y built here rather than by the add-on compiler, whose -march=native code may
    // hold instructions valgrind cannot run (AVX-512).
    if (product) s.session->synth().SetFunction(Product, ProductBlock);
    std::printf("%lld\n", static_cast<long long>(RenderWorkload(s.session->synth(), events)));
    return 0;
  }

  std::printf("kernel in use: %s; %d runs each, alternating, fastest kept; %.0f s of %d Hz per run\n",
              RenderKernelName(DefaultRenderKernel()), kRuns, double(kFrames) / kRate, kRate);
  std::printf("%-12s %12s %12s %14s %14s %8s\n", "workload", "kvo ms", "floor ms", "kvo ns/vs", "floor ns/vs", "ratio");
  auto row = [](const char* name, const measured& m) {
    std::printf("%-12s %12.1f %12.1f %14.2f %14.2f %8.3f\n", name, m.kvo * 1e3, m.floor * 1e3,
                m.kvo * 1e9 / double(std::max<int64>(m.kvoSamples, 1)),
                m.floor * 1e9 / double(std::max<int64>(m.floorSamples, 1)), m.kvo / m.floor);
  };
  // The default sound as shipped and at 1x, with its own terrain and with x*y (a
  // terrain that costs next to nothing, so that what the renderer itself costs shows:
  // the default sound's sin and cos in double dominate with its own).
  for (const char* expression : {"", "x*y"}) {
    session_for shipped(kDefaultSound, expression);
    session_for once(kDefaultSound, expression, 1);
    if (!shipped.ok || !once.ok) return 1;
    std::printf("the default sound%s, as shipped (%dx) and at 1x:\n", *expression ? " with x*y as its terrain" : "",
                int(shipped.session->synth().Oversample()));
    for (const char* name : {"together", "random", "restruck", "one"}) {
      const std::string n = name;
      row((n + " " + std::to_string(shipped.session->synth().Oversample()) + "x").c_str(),
          Measure(shipped.session->synth(), EventsOf(name)));
      row((n + " 1x").c_str(), Measure(once.session->synth(), EventsOf(name)));
    }
  }
  std::printf("vowel-choir (the sample terrain):\n");

  // The sample terrain against expressions on the same sound and notes: the default
  // sound's, and the plain x*y.
  session_for sampled(kSampleSound);
  session_for expressed(kSampleSound, kDefaultExpression);
  session_for product(kSampleSound, "x*y");
  if (!sampled.ok || !expressed.ok || !product.ok) return 1;
  const measured ms = Measure(sampled.session->synth(), Random());
  const measured me = Measure(expressed.session->synth(), Random());
  const measured mp = Measure(product.session->synth(), Random());
  row("sample", ms);
  row("expression", me);
  row("x*y", mp);
  auto per = [](const measured& m) { return m.kvo / double(m.kvoSamples); };
  std::printf(
      "vowel-choir's sample terrain against expressions on its orbit, same notes: %.2fx the default "
      "sound's, %.2fx x*y\n",
      per(ms) / per(me), per(ms) / per(mp));
  return 0;
}
