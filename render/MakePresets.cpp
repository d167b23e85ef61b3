// kvo-make-presets: writes the shipped sounds and functions of resources/ through the
// program's own save code (the headless sound and the document writer the editor
// uses), so every shipped file is in the exact form the editor saves. Run it again
// after changing a sound here, and commit its output with it:
//
//   kvo-make-presets path/to/resources
//
// The sample-terrain sounds load their sample from resources/samples/, as the editor
// would, so a missing or broken sample fails the run.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/Session.h"
#include "engine/EnvData.h"
#include "presets/HeadlessSound.h"
#include "engine/Synth.h"
#include "presets/SoundFields.h"
#include "engine/sound_param.h"

namespace {

constexpr const char* kAuthor = "Kvo Sound Team";

struct point {
  float t;
  float val;
  bool keyUp;
};

using point_list = std::vector<point>;
using texts = std::vector<std::pair<preset_field, const char*>>;

struct preset {
  const char* file;        // below sounds/ or functions/
  bool sound;              // a sound document, else a function document
  const char* expression;  // null for a sample terrain
  const char* sample;      // file in samples/
  const char* sampleFrequency;
  const char* width;                     // display width
  texts fields;                          // every other field keeps the fresh editor's text
  point_list envelopes[kEnvelopeCount];  // dcxdt, dcydt, ax, ay; empty: a single point at 0
};

preset_field F(int32 group, int32 index) { return GroupField(group, index); }

// Field shorthands: a group's five fields (env/one, vel, key, ctl, ctlnum).
enum { kOne = 0, kVel = 1, kKey = 2, kCtl = 3, kCtlNum = 4 };

const std::vector<preset>& Presets() {
  static const std::vector<preset> presets = {
      // The start-up sound: soft mallet keys that open up with velocity.
      {"default.xml",
       true,
       "0.7*sin(1.5*x)*cos(y)",
       nullptr,
       nullptr,
       "8",
       {{F(kAxGroup, kOne), "0.7"},
        {F(kAxGroup, kVel), "0.9"},
        {F(kAyGroup, kOne), "0.7"},
        {F(kAyGroup, kVel), "0.6"},
        {F(kCy0Group, kOne), "0.4"}},
       {{},
        {},
        {{0, 0, false}, {0.01f, 1, false}, {1.2f, 0.55f, false}, {5.0f, 0.35f, false}, {0.8f, 0, true}},
        {{0, 0, false}, {0.01f, 1, false}, {1.5f, 0.6f, false}, {0.8f, 0, true}}}},
      {"glass-pad.xml",
       true,
       "sin(x*x+y*y)",
       nullptr,
       nullptr,
       "10",
       {{F(kAxGroup, kOne), "1.4"},
        {F(kAyGroup, kOne), "1.4"},
        {F(kCx0Group, kOne), "0.5"},
        {F(kDcxdtGroup, kOne), "0.15"}},
       {{{0, 0.4f, false}, {3, -0.4f, false}, {6.5f, 0.4f, false}},
        {},
        {{0, 0, false}, {1.8f, 0.85f, false}, {2.5f, 0, true}},
        {{0, 0, false}, {2.2f, 0.85f, false}, {2.8f, 0, true}}}},
      {"vowel-choir.xml",
       true,
       nullptr,
       "vowel.wav",
       "110",
       "12",
       {{F(kAxGroup, kOne), "4.5"}, {F(kAyGroup, kOne), "4.5"}},
       // The orbit starts at the spiral's centre, where the recording fades in, and
       // opens over 0.1 s: starting on a loud turn clicked.
       {{},
        {},
        {{0, 0, false}, {0.1f, 0.05f, false}, {6.5f, 1, false}, {1.2f, 0, true}},
        {{0, 0, false}, {0.1f, 0.05f, false}, {6.5f, 1, false}, {1.2f, 0, true}}}},
      {"round-bass.xml",
       true,
       "0.75*tanh(2*sin(x)*cos(y))",
       nullptr,
       nullptr,
       "8",
       {{F(kAxGroup, kOne), "1.3"}, {F(kAyGroup, kOne), "0.9"}, {kFyField, "2"}},
       {{},
        {},
        {{0, 0, false}, {0.008f, 1, false}, {0.5f, 0.7f, false}, {0.15f, 0, true}},
        {{0, 0, false}, {0.008f, 1, false}, {0.9f, 0.5f, false}, {0.15f, 0, true}}}},
      {"velocity-bass.xml",
       true,
       "0.65*(sin(2*x)*cos(y)+0.3*sin(5*y))",
       nullptr,
       nullptr,
       "8",
       {{F(kAxGroup, kOne), "0.3"}, {F(kAxGroup, kVel), "1.6"}, {F(kAyGroup, kOne), "0.5"}, {F(kAyGroup, kVel), "0.8"}},
       {{},
        {},
        {{0, 0, false}, {0.005f, 1, false}, {0.35f, 0.4f, false}, {2.5f, 0.2f, false}, {0.2f, 0, true}},
        {{0, 0, false}, {0.005f, 1, false}, {1.0f, 0.6f, false}, {0.2f, 0, true}}}},
      {"tubular-bell.xml",
       true,
       "0.75*sin(x)*cos(y)",
       nullptr,
       nullptr,
       "8",
       {{F(kAxGroup, kOne), "1.6"}, {F(kAyGroup, kOne), "1.6"}, {kFyField, "2.76"}},
       {{},
        {},
        {{0, 0, false}, {0.004f, 1, false}, {4.5f, 0, false}, {2.0f, 0, true}},
        {{0, 0, false}, {0.004f, 1, false}, {2.5f, 0, false}, {1.5f, 0, true}}}},
      // The terrain is even (f(-x,-y) = f): with fy 3.5 the orbit closed only every
      // second turn (an octave low), an odd fy would close it every half turn (an
      // octave high); fy 2 repeats once a turn. A 10 ms strike: 3 ms clicked.
      {"glass-bell.xml",
       true,
       "0.5*x*y*exp(-(x*x+y*y)/8)",
       nullptr,
       nullptr,
       "12",
       {{F(kAxGroup, kOne), "2.2"}, {F(kAyGroup, kOne), "2.2"}, {kFyField, "2"}, {F(kCx0Group, kOne), "0.3"}},
       {{},
        {},
        {{0, 0, false}, {0.01f, 1, false}, {3.0f, 0, false}, {1.5f, 0, true}},
        {{0, 0, false}, {0.01f, 1, false}, {1.6f, 0, false}, {1.0f, 0, true}}}},
      {"tide-drone.xml",
       true,
       "1.4*(sin(x)*sin(y)+0.5*cos(x*y))",
       nullptr,
       nullptr,
       "15",
       {{F(kAxGroup, kOne), "1.5"},
        {F(kAyGroup, kOne), "1.5"},
        {F(kDcxdtGroup, kOne), "0.6"},
        {F(kDcydtGroup, kOne), "0.4"},
        {kFyField, "1.002"}},
       {{{0, 0.5f, false}, {2, -0.5f, false}, {4, 0.5f, false}, {6.5f, -0.5f, false}},
        {{0, 0.3f, false}, {3.2f, -0.3f, false}, {6.5f, 0.3f, false}},
        {{0, 0, false}, {3.0f, 0.9f, false}, {3.0f, 0, true}},
        {{0, 0, false}, {3.5f, 0.9f, false}, {3.2f, 0, true}}}},
      {"dark-drift.xml",
       true,
       "cos(x*y)",
       nullptr,
       nullptr,
       "15",
       {{F(kAxGroup, kOne), "0.9"},
        {F(kAyGroup, kOne), "1.1"},
        {F(kCx0Group, kOne), "1"},
        {F(kCy0Group, kOne), "0.5"},
        {F(kDcydtGroup, kOne), "0.25"}},
       {{},
        {{0, 0.2f, false}, {6.5f, -0.2f, false}},
        {{0, 0, false}, {2.5f, 0.8f, false}, {2.5f, 0, true}},
        {{0, 0, false}, {2.5f, 0.8f, false}, {2.5f, 0, true}}}},
      // Odd (f(-x,-y) = -f), so half a turn of the orbit gives the opposite value and
      // the orbit's own frequency is the fundamental; sin(3*x)*sin(2*y) alone is even
      // and sounded an octave above the key. Quiet at the wheel's small orbit, bright
      // at its wide one.
      {"wheel-brightness.xml",
       true,
       "0.8*sin(3*x)*sin(2*y)*sin(x+y)",
       nullptr,
       nullptr,
       "8",
       {{F(kAxGroup, kOne), "0.35"},
        {F(kAxGroup, kCtl), "1.4"},
        {F(kAxGroup, kCtlNum), "1"},
        {F(kAyGroup, kOne), "0.35"},
        {F(kAyGroup, kCtl), "1.0"},
        {F(kAyGroup, kCtlNum), "1"}},
       {{},
        {},
        {{0, 0, false}, {0.05f, 1, false}, {0.6f, 0, true}},
        {{0, 0, false}, {0.05f, 1, false}, {0.6f, 0, true}}}},
      {"wheel-morph.xml",
       true,
       "0.7*(sin(x)*cos(2*y)+0.4*sin(x*y))",
       nullptr,
       nullptr,
       "15",
       {{F(kAxGroup, kOne), "1.2"},
        {F(kAyGroup, kOne), "1.2"},
        {F(kDcxdtGroup, kOne), "0"},
        {F(kDcxdtGroup, kCtl), "1.5"},
        {F(kDcxdtGroup, kCtlNum), "1"},
        {F(kDcydtGroup, kOne), "0"},
        {F(kDcydtGroup, kCtl), "-0.8"},
        {F(kDcydtGroup, kCtlNum), "1"}},
       {{},
        {},
        {{0, 0, false}, {0.1f, 0.9f, false}, {0.8f, 0, true}},
        {{0, 0, false}, {0.1f, 0.9f, false}, {0.8f, 0, true}}}},
      {"velocity-pluck.xml",
       true,
       "0.6*(sin(3*x)*sin(2*y)+0.5*sin(x+y))",
       nullptr,
       nullptr,
       "8",
       {{F(kAxGroup, kOne), "0.2"},
        {F(kAxGroup, kVel), "1.3"},
        {F(kAyGroup, kOne), "0.2"},
        {F(kAyGroup, kVel), "1.1"},
        {F(kAxGroup, kKey), "-0.4"}},
       {{},
        {},
        {{0, 0, false}, {0.003f, 1, false}, {0.25f, 0.35f, false}, {1.8f, 0, false}, {0.1f, 0, true}},
        {{0, 0, false}, {0.003f, 1, false}, {0.6f, 0.2f, false}, {2.2f, 0, false}, {0.1f, 0, true}}}},
      {"drawbar-organ.xml",
       true,
       "0.55*(sin(x)+0.5*sin(3*x)+0.25*sin(5*y))",
       nullptr,
       nullptr,
       "10",
       {{F(kAxGroup, kOne), "1"}, {F(kAyGroup, kOne), "1"}},
       {{},
        {},
        {{0, 0, false}, {0.015f, 0.8f, false}, {0.05f, 0, true}},
        {{0, 0, false}, {0.015f, 0.8f, false}, {0.05f, 0, true}}}},
      // A spiral in closed form: the fundamental (y) grows from nothing at the centre
      // and fades outward, the upper partials turn with the radius, so the widening
      // orbit plucks and then mellows. (Laid on the recorded pluck, every orbit began
      // in the recording's noisy attack at the spiral's centre and clicked.)
      {"spiral-pluck.xml",
       true,
       "0.8*exp(-0.6*sqrt(x*x+y*y))*(y+0.5*sqrt(x*x+y*y)*sin(2*atan2(y,x)+3*sqrt(x*x+y*y))"
       "+0.25*sqrt(x*x+y*y)*sin(3*atan2(y,x)+5*sqrt(x*x+y*y)))",
       nullptr,
       nullptr,
       "12",
       {{F(kAxGroup, kOne), "4.8"}, {F(kAyGroup, kOne), "4.8"}},
       {{},
        {},
        {{0, 0, false}, {0.008f, 0.3f, false}, {2.0f, 1, false}, {0.4f, 0, true}},
        {{0, 0, false}, {0.008f, 0.3f, false}, {2.0f, 1, false}, {0.4f, 0, true}}}},

      // Functions.
      {"saddle.xml", false, "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))", nullptr, nullptr, "15", {}, {}},
      {"egg-crate.xml", false, "sin(x)*sin(y)", nullptr, nullptr, "15", {}, {}},
      {"ripples.xml", false, "sin(x*x+y*y)", nullptr, nullptr, "10", {}, {}},
      {"gauss-bell.xml", false, "x*y*exp(-(x*x+y*y)/8)", nullptr, nullptr, "12", {}, {}},
      {"soft-clip.xml", false, "tanh(2*sin(x)*cos(y))", nullptr, nullptr, "8", {}, {}},
      {"hyperbolic.xml", false, "cos(x*y)", nullptr, nullptr, "15", {}, {}},
      {"organ-pipes.xml", false, "sin(x)+0.5*sin(3*x)+0.25*sin(5*y)", nullptr, nullptr, "10", {}, {}},
      {"folded.xml", false, "x<y ? sin(2*x) : cos(3*y)", nullptr, nullptr, "10", {}, {}},
      {"vowel-spiral.xml", false, nullptr, "vowel.wav", "110", "12", {}, {}},
  };
  return presets;
}

void SetPoints(EnvData& envelope, const point_list& points) {
  if (points.empty()) return;  // the fresh editor's single point at 0
  envelope.DeleteAllPoints();
  for (const point& p : points) envelope.AddPoint(new EnvPoint{p.t, p.keyUp, p.val});
  envelope.ProduceCalcPts();
}

// The sounds whose high notes fold partials back into the band at the output rate
// (bench_alias): at twice the rate each stays below -70 dB up to MIDI 108. (The
// start-up sound reaches -69 dB at MIDI 108 at the output rate.)
bool Oversampled(const std::string& file) {
  for (const char* name : {"default.xml", "tubular-bell.xml", "round-bass.xml", "glass-bell.xml", "velocity-bass.xml",
                           "drawbar-organ.xml", "velocity-pluck.xml", "wheel-morph.xml"})
    if (file == name) return true;
  return false;
}

bool Write(const std::string& resources, const preset& p) {
  // A session over the resources folder, reading its samples only (never the user's).
  session_options options;
  options.appDirectory = resources;
  options.userSamples = false;
  Session session(options);
  Synth& synth = session.synth();
  HeadlessSound& sound = session.Sound();
  if (p.expression) {
    sound.SetFieldText(kExpressionField, p.expression);
  } else {
    sound.LoadSample((resources + "/samples/" + p.sample).c_str());
    if (!sound.IsSampleFunction() || !sound.Alerts().empty()) {
      std::fprintf(stderr, "kvo-make-presets: %s: the sample %s did not load\n", p.file, p.sample);
      return false;
    }
    sound.SetFieldText(kSampleFrequencyField, p.sampleFrequency);
  }
  sound.SetFieldText(kDisplayWidthField, p.width);
  for (const auto& [field, text] : p.fields)
    if (text) sound.SetFieldText(field, text);
  for (int32 e = 0; e < kEnvelopeCount; ++e) SetPoints(synth.Envelope(e), p.envelopes[e]);
  sound.SetSoundAuthor(kAuthor);
  sound.SetFunctionAuthor(kAuthor);
  if (p.sound && Oversampled(p.file)) sound.SetOversample(2);

  const std::string path = resources + (p.sound ? "/sounds/" : "/functions/") + p.file;
  const long status = p.sound ? sound.SaveSoundDocument(path.c_str()) : sound.SaveFunctionDocument(path.c_str());
  if (status != 0) {
    std::fprintf(stderr, "kvo-make-presets: could not write %s\n", path.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvo-make-presets RESOURCES_DIR\n");
    return 2;
  }
  bool ok = true;
  for (const preset& p : Presets()) ok = Write(argv[1], p) && ok;
  return ok ? 0 : 1;
}
