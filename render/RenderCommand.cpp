#include "RenderCommand.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "AppDirectory.h"
#include "HeadlessCompilerHost.h"
#include "HeadlessSound.h"
#include "SampleLoader.h"
#include "WavWriter.h"

const char kRenderUsage[] =
    "usage: kvo-render [--events FILE | --midi FILE.mid] [--rate HZ] [--gain G] [--voices N]\n"
    "                  [--channel C] [--block N] [--frames N | --seconds S]\n"
    "                  [--sound FILE.xml] [--expression TEXT | --sample FILE [--sample-frequency HZ]]\n"
    "                  -o OUT.wav\n"
    "\n"
    "Renders the synthesizer offline to a mono 32-bit float WAV file.\n"
    "  --events FILE    text events, one a line: FRAME on|off CHANNEL NOTE VELOCITY,\n"
    "                   FRAME cc CHANNEL CONTROLLER VALUE, FRAME alloff; # comments\n"
    "  --midi FILE.mid  a Standard MIDI File (type 0 or 1)\n"
    "  --rate HZ        frame rate (default 44100)\n"
    "  --gain G         output gain 0..1 (default 0.25)\n"
    "  --voices N       voice limit 1..20 (default 20)\n"
    "  --channel C      MIDI channel 0..15 to play, -1 for all (default -1)\n"
    "  --block N        frames per buffer (default 16)\n"
    "  --frames N       length in frames, or\n"
    "  --seconds S      length in seconds (default: the last event plus 2 s)\n"
    "  --sound FILE     a sound document as the editor saves it: function, coefficients\n"
    "                   and envelopes (default: the fresh editor's sound, which is silent)\n"
    "  --expression T   terrain f(x,y) as a C expression, compiled with gcc (replaces\n"
    "                   the sound's terrain)\n"
    "  --sample FILE    an audio file laid on a spiral as the terrain (replaces it too)\n"
    "  --sample-frequency HZ\n"
    "                   the sample's base frequency (default 440)\n"
    "  -o OUT.wav       output file (written whole or not at all)\n"
    "Exit status: 0 done, 1 the output could not be written, 2 bad arguments or input.\n";

namespace {

bool Integer(const char* text, int64 lo, int64 hi, int64* value) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *value = v;
  return true;
}

bool Real(const char* text, double lo, double hi, double* value) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
  *value = v;
  return true;
}

// The temporary output file, removed if the render is interrupted.
const char* volatile pendingFile = nullptr;

extern "C" void RemovePendingAndExit(int sig) {
  const char* path = pendingFile;
  if (path) unlink(path);
  _exit(128 + sig);
}

}  // namespace

bool ParseRenderOptions(int argc, const char* const* argv, render_options* o, std::string* error) {
  bool haveFrames = false, haveSeconds = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      o->help = true;
      return true;
    }
    // Every other option takes a value.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto need = [&]() {
      if (!value) *error = arg + " needs a value";
      return value != nullptr;
    };
    auto bad = [&](const char* what) {
      *error = "bad " + std::string(what) + " for " + arg + ": '" + value + "'";
      return false;
    };
    int64 n = 0;
    double d = 0;
    if (arg == "-o") {
      if (!need()) return false;
      o->outputPath = value;
    } else if (arg == "--events") {
      if (!need()) return false;
      o->eventsPath = value;
    } else if (arg == "--midi") {
      if (!need()) return false;
      o->midiPath = value;
    } else if (arg == "--rate") {
      if (!need()) return false;
      if (!Integer(value, 1, 768000, &n)) return bad("frame rate (1..768000)");
      o->rate = int32(n);
    } else if (arg == "--gain") {
      if (!need()) return false;
      if (!Real(value, 0.0, 1.0, &d)) return bad("gain (0..1)");
      o->gain = float(d);
    } else if (arg == "--voices") {
      if (!need()) return false;
      if (!Integer(value, 1, kMaxVoices, &n)) return bad("voice limit (1..20)");
      o->voices = int32(n);
    } else if (arg == "--channel") {
      if (!need()) return false;
      if (!Integer(value, -1, 15, &n)) return bad("channel (-1..15)");
      o->channel = int32(n);
    } else if (arg == "--block") {
      if (!need()) return false;
      if (!Integer(value, 1, 65536, &n)) return bad("block size (1..65536)");
      o->block = int32(n);
    } else if (arg == "--frames") {
      if (!need()) return false;
      if (!Integer(value, 0, INT64_C(1) << 40, &n)) return bad("frame count");
      o->frames = n;
      haveFrames = true;
    } else if (arg == "--seconds") {
      if (!need()) return false;
      if (!Real(value, 0.0, 1e7, &d)) return bad("length in seconds");
      o->seconds = d;
      haveSeconds = true;
    } else if (arg == "--sound") {
      if (!need()) return false;
      o->soundPath = value;
    } else if (arg == "--expression") {
      if (!need()) return false;
      o->expression = value;
    } else if (arg == "--sample") {
      if (!need()) return false;
      o->samplePath = value;
    } else if (arg == "--sample-frequency") {
      if (!need()) return false;
      if (!Real(value, 1e-6, 1e9, &d)) return bad("sample frequency (above 0)");
      o->sampleFrequency = d;
    } else {
      *error = "unknown option '" + arg + "'";
      return false;
    }
    ++i;
  }
  if (!o->eventsPath.empty() && !o->midiPath.empty()) {
    *error = "--events and --midi exclude each other";
    return false;
  }
  if (!o->expression.empty() && !o->samplePath.empty()) {
    *error = "--expression and --sample exclude each other";
    return false;
  }
  if (haveFrames && haveSeconds) {
    *error = "--frames and --seconds exclude each other";
    return false;
  }
  if (o->outputPath.empty()) {
    *error = "no output file (-o OUT.wav)";
    return false;
  }
  return true;
}

void ConfigureSynth(const render_options& o, Synth& synth) {
  synth.SetFrameRate(float(o.rate));
  synth.SetGain(o.gain);
  synth.SetChannel(o.channel);
  synth.SetVoiceLimit(o.voices);
}

bool ApplySoundOptions(const render_options& o, Synth& synth, std::string* error) {
  BPath appDirectory;
  const std::string appDir =
      get_app_directory(&appDirectory) == B_OK && appDirectory.Path() ? appDirectory.Path() : std::string(".");
  if (!o.soundPath.empty()) {
    HeadlessSound sound(&synth, appDir);
    sound.LoadSoundDocument(o.soundPath.c_str());
    if (!sound.Alerts().empty()) {
      *error = "the sound " + o.soundPath + " could not be applied as written: " + sound.Alerts().front();
      return false;
    }
  }
  if (!o.expression.empty() &&
      CompileExpression(o.expression.c_str(), appDir.c_str(), &synth) != B_OK) {
    *error = "the expression could not be compiled";
    return false;
  }
  if (!o.samplePath.empty()) {
    BString reason;
    if (LoadSampleTerrain(o.samplePath.c_str(), float(o.sampleFrequency), &synth, &reason) != B_OK) {
      *error = "the sample " + o.samplePath + " could not be loaded: " + reason.String();
      return false;
    }
  }
  return true;
}

int64 RenderLength(const render_options& o, const std::vector<render_event>& events) {
  if (o.frames >= 0) return o.frames;
  if (o.seconds >= 0) return int64(std::llround(o.seconds * o.rate));
  int64 last = 0;
  for (const render_event& e : events) last = std::max(last, e.frame);
  return last + 2 * int64(o.rate);
}

midi_event ToMidiEvent(const render_event& e, int64 blockStart) {
  midi_event m;
  m.frame = uint32(e.frame - blockStart);
  m.channel = e.channel;
  m.data1 = e.data1;
  m.data2 = e.data2;
  switch (e.kind) {
    case render_event::kNoteOn: m.kind = midi_event::kNoteOn; break;
    case render_event::kNoteOff: m.kind = midi_event::kNoteOff; break;
    case render_event::kControlChange: m.kind = midi_event::kControl; break;
    case render_event::kAllNotesOff: m.kind = midi_event::kAllNotesOff; break;
  }
  return m;
}

bool RenderEvents(Synth& synth, std::vector<render_event> events, int64 frames, int32 block,
                  const std::function<bool(const float*, uint32)>& sink) {
  std::stable_sort(events.begin(), events.end(),
                   [](const render_event& a, const render_event& b) { return a.frame < b.frame; });
  const int64 blockFrames = std::max<int32>(block, 1);
  std::vector<float> buffer(static_cast<size_t>(blockFrames));
  std::vector<midi_event> due;
  size_t next = 0;
  for (int64 pos = 0; pos < frames; pos += blockFrames) {
    const int64 end = std::min(pos + blockFrames, frames);
    due.clear();
    while (next < events.size() && events[next].frame < end) {
      if (events[next].frame >= pos) due.push_back(ToMidiEvent(events[next], pos));
      ++next;
    }
    const uint32 n = uint32(end - pos);
    synth.Render(buffer.data(), n, due.data(), uint32(due.size()));
    if (!sink(buffer.data(), n)) return false;
  }
  return true;
}

int RunRenderCommand(int argc, const char* const* argv) {
  render_options options;
  std::string error;
  if (!ParseRenderOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "kvo-render: %s\n%s", error.c_str(), kRenderUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kRenderUsage, stdout);
    return 0;
  }

  std::vector<render_event> events;
  bool read = true;
  if (!options.eventsPath.empty()) read = ReadEventList(options.eventsPath, &events, &error);
  if (!options.midiPath.empty()) read = ReadMidiFile(options.midiPath, options.rate, &events, &error);
  if (!read) {
    std::fprintf(stderr, "kvo-render: %s\n", error.c_str());
    return 2;
  }

  Synth synth;
  ConfigureSynth(options, synth);
  if (!ApplySoundOptions(options, synth, &error)) {
    std::fprintf(stderr, "kvo-render: %s\n", error.c_str());
    return 2;
  }
  const int64 frames = RenderLength(options, events);

  WavWriter out;
  if (!out.Open(options.outputPath, options.rate, &error)) {
    std::fprintf(stderr, "kvo-render: %s\n", error.c_str());
    return 1;
  }
  pendingFile = out.TemporaryPath();
  std::signal(SIGINT, RemovePendingAndExit);
  std::signal(SIGTERM, RemovePendingAndExit);
  std::signal(SIGHUP, RemovePendingAndExit);

  // A progress line, once a render has taken more than a second, updated a few times
  // a second.
  const auto started = std::chrono::steady_clock::now();
  auto lastShown = started;
  bool shown = false;
  int64 written = 0;
  const bool ok = RenderEvents(synth, std::move(events), frames, options.block, [&](const float* s, uint32 n) {
    if (!out.Write(s, n, &error)) return false;
    written += n;
    if ((written & 0xfff) < n) {  // look at the clock every 4096 frames or so
      const auto now = std::chrono::steady_clock::now();
      if (now - started > std::chrono::seconds(1) && now - lastShown > std::chrono::milliseconds(250)) {
        lastShown = now;
        shown = true;
        std::fprintf(stderr, "\rkvo-render: %3d%% (%.1f of %.1f s)", int(written * 100 / frames),
                     double(written) / options.rate, double(frames) / options.rate);
      }
    }
    return true;
  });
  if (shown) std::fprintf(stderr, "\rkvo-render: %s (%.1f s)      \n", ok ? "done" : "failed",
                          double(frames) / options.rate);
  const bool committed = ok && out.Commit(&error);
  if (!committed) out.Abandon();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
  pendingFile = nullptr;
  if (!committed) {
    std::fprintf(stderr, "kvo-render: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
