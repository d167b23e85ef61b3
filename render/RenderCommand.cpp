/*
 * Turns a command line into a finished WAV file, with no audio device. The options are parsed
 * first, then the events are read and the length is fixed, then a Session's synth receives its
 * settings and its sound, and only after that is a writer opened and the synth driven block by
 * block. Samples flow from the synth through a sink into batches and on to the WavWriter; a stream
 * target gets them at the end, copied from a memory file. Program changes cut a block short so
 * that the new sound is loaded between two synth calls on the same thread. Failures come back as a
 * message in a string, which RunRenderCommand prints and turns into an exit status.
 */
#include "render/RenderCommand.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "app/Session.h"
#include "engine/NoDenormals.h"
#include "app/Settings.h"
#include "presets/HeadlessSound.h"
#include "presets/Playing.h"
#include "presets/SoundFields.h"
#include "presets/UserFiles.h"
#include "io/SampleLoader.h"
#include "render/WavWriter.h"
#include "sys/AtomicFile.h"
#include "sys/CommandLine.h"
#include "sys/Folders.h"

#ifndef KVO_VERSION
// Must stay a string literal: kRenderVersion joins it to its neighbours by literal concatenation,
// so a build that defines it has to include the quotes.
#define KVO_VERSION "unknown"
#endif
const char kRenderVersion[] = "kvo-render " KVO_VERSION "\n";

// Printed to standard output for --help and to standard error after a parse error. The ranges and
// defaults are written out by hand, so a limit changed in ParseRenderOptions has to be changed
// here and in its "bad ..." message as well.
const char kRenderUsage[] =
    "usage: kvo-render [--events FILE | --midi FILE.mid] [--sound FILE.xml]\n"
    "                  [--expression TEXT | --sample FILE [--sample-frequency HZ]]\n"
    "                  [--rate HZ] [--gain G | --volume DB] [--voices N] [--channel all|1..16]\n"
    "                  [--frames N | --seconds S] [--max-seconds S] [--block N]\n"
    "                  [--format float|s16|s24] [--clip] [--oversample 1|2|4|8] [-q]\n"
    "                  [--tuning FILE.scl [--keymap FILE.kbm]] -o OUT.wav|-\n"
    "\n"
    "Renders the synthesizer offline to a mono WAV file (RF64 beyond 4 GiB).\n"
    "  --events FILE    text events, one a line: FRAME on|off CHANNEL NOTE VELOCITY,\n"
    "                   FRAME cc CHANNEL CONTROLLER VALUE, FRAME bend CHANNEL -8192..8191,\n"
    "                   FRAME program CHANNEL N, FRAME alloff (every note released),\n"
    "                   FRAME soundoff (every voice faded out); # comments\n"
    "                   (CHANNEL is the MIDI channel byte 0..15)\n"
    "  --midi FILE.mid  a Standard MIDI File (type 0 or 1)\n"
    "                   (program N in either plays the N-th sound of your sounds/, from 0)\n"
    "  --sound FILE     a sound document as the editor saves it: function, coefficients\n"
    "                   and envelopes (default: default.xml of your sounds/, else the\n"
    "                   shipped one: the window's start-up sound)\n"
    "  --expression T   terrain f(x,y) as a C expression, compiled with gcc (replaces\n"
    "                   the sound's terrain)\n"
    "  --sample FILE    an audio file laid on a spiral as the terrain (replaces it too)\n"
    "  --sample-frequency HZ\n"
    "                   the sample's base frequency (default 440)\n"
    "  --tuning FILE    a Scala scale (.scl) for the note frequencies\n"
    "  --keymap FILE    its keyboard mapping (.kbm): reference note and frequency\n"
    "  --rate HZ        frame rate (default 44100)\n"
    "  --gain G         output gain 0..1 (default 0.25), or\n"
    "  --volume DB      the window's master volume in dB, -60..12 (0 dB is a gain of 0.25)\n"
    "  --voices N       voice limit 1..20 (default 20)\n"
    "  --channel C      MIDI channel 1..16 to play, or all (default all)\n"
    "  --frames N       length in frames, or\n"
    "  --seconds S      length in seconds (default: the last event plus 2 s)\n"
    "  --max-seconds S  the longest render accepted (default 3600)\n"
    "  --block N        frames per synth call (default 4096; the samples are the same)\n"
    "  --format F       float (32-bit, the default), s16 or s24\n"
    "  --clip           clamp the output to [-1, 1], as the live output does\n"
    "  --oversample N   render the voices at N times the rate (1, 2, 4 or 8) in place of\n"
    "                   the factor the sound gives; 1 renders as a sound without one\n"
    "  -q               no progress line and no peak line\n"
    "  -o OUT.wav       output file (written whole or not at all; only a regular file\n"
    "                   is replaced, through a link to one); - writes the WAV to standard\n"
    "                   output, as does a link to a pipe or terminal such as /dev/stdout\n"
    "  --version, --help\n"
    "Inputs are regular files of at most 16 MiB.\n"
    "Exit status: 0 done, 1 the output could not be written, 2 bad arguments or input.\n";

namespace {

// Accepts text only if strtoll consumed all of it and the result lies in lo..hi, both included.
// "44100" passes, while "44.1" stops at the point and is refused. *value is left untouched on
// failure.
bool Integer(const char* text, int64 lo, int64 hi, int64* value) {
  if (!text || !*text) return false;
  // strtoll reports overflow through errno but never clears it, so a value left by an earlier call
  // would otherwise be taken for a failure here.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *value = v;
  return true;
}

// The counterpart of Integer for decimals. strtod also reads "nan" and "inf", and a NaN would slip
// through both range comparisons because each is false for it; the isfinite test is what stops it.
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

// Restricted to unlink and _exit because a signal handler may call only async-signal-safe
// functions. _exit runs no destructors, so the temporary has to be removed by hand. The status
// follows the shell's custom of 128 plus the signal: SIGINT, 2, gives 130.
extern "C" void RemovePendingAndExit(int sig) {
  const char* path = pendingFile;
  if (path) unlink(path);
  _exit(128 + sig);
}

}  // namespace

namespace {

// Ties each row of kOptions to its case in ParseRenderOptions. A new option needs all three: the
// switch has no default, so an id without a case would be accepted and silently do nothing.
enum option_id {
  kHelp,
  kVersion,
  kQuiet,
  kClip,
  kOutput,
  kEvents,
  kMidi,
  kRate,
  kGain,
  kVoices,
  kChannel,
  kBlock,
  kFrames,
  kSeconds,
  kMaxSeconds,
  kFormat,
  kSound,
  kExpression,
  kSample,
  kTuning,
  kKeymap,
  kSampleFrequency,
  kVolume,
  kOversample,
};

// Each row holds the long name, the short letter (0 for none), whether a value follows, and the
// id. The output option has no long name, only -o.
const std::vector<command_option> kOptions = {
    {"help", 'h', false, kHelp},
    {"version", 0, false, kVersion},
    {"quiet", 'q', false, kQuiet},
    {"clip", 0, false, kClip},
    {nullptr, 'o', true, kOutput},
    {"events", 0, true, kEvents},
    {"midi", 0, true, kMidi},
    {"rate", 0, true, kRate},
    {"gain", 0, true, kGain},
    {"voices", 0, true, kVoices},
    {"channel", 0, true, kChannel},
    {"block", 0, true, kBlock},
    {"frames", 0, true, kFrames},
    {"seconds", 0, true, kSeconds},
    {"max-seconds", 0, true, kMaxSeconds},
    {"format", 0, true, kFormat},
    {"sound", 0, true, kSound},
    {"expression", 0, true, kExpression},
    {"sample", 0, true, kSample},
    {"tuning", 0, true, kTuning},
    {"keymap", 0, true, kKeymap},
    {"sample-frequency", 0, true, kSampleFrequency},
    {"volume", 0, true, kVolume},
    {"oversample", 0, true, kOversample},
};

}  // namespace

// Fills *o from the command line; fields whose options are absent keep the values they came with,
// and a repeated option overwrites the earlier one. Conflicts between options are checked after
// the loop, so their order on the line does not matter. On false, *error holds the message and *o
// may be partly filled.
bool ParseRenderOptions(int argc, const char* const* argv, render_options* o, std::string* error) {
  // Flags rather than values record what was given: --gain and --volume write the same field, and
  // a length of 0 is a legal request.
  bool haveFrames = false, haveSeconds = false, haveGain = false, haveVolume = false;
  CommandLine line(argc, argv, kOptions);
  command_item item;
  while (line.Next(&item)) {
    if (item.kind == command_item::kArgument) {
      // The render takes no words of its own: everything is an option's value.
      *error = "unknown option '" + std::string(item.value) + "'";
      return false;
    }
    if (item.kind == command_item::kUnknown) {
      *error = "unknown option '" + item.text + "'";
      return false;
    }
    if (item.kind == command_item::kMissingValue) {
      *error = item.text + " needs a value";
      return false;
    }
    const char* value = item.value;
    // Returns false itself, so that a case can set the message and fail in one statement.
    auto bad = [&](const char* what) {
      *error = "bad " + std::string(what) + " for " + item.text + ": '" + value + "'";
      return false;
    };
    int64 n = 0;
    double d = 0;
    switch (item.id) {
      // Returns at once, skipping the checks below, so --help and --version need no -o.
      case kHelp:
        o->help = true;
        return true;
      case kVersion:
        o->version = true;
        return true;
      case kQuiet:
        o->quiet = true;
        break;
      case kClip:
        o->clip = true;
        break;
      case kOutput:
        o->outputPath = value;
        break;
      case kEvents:
        o->eventsPath = value;
        break;
      case kMidi:
        o->midiPath = value;
        break;
      case kRate:
        if (!Integer(value, 1, 768000, &n)) return bad("frame rate (1..768000)");
        o->rate = int32(n);
        break;
      case kGain:
        if (!Real(value, 0.0, 1.0, &d)) return bad("gain (0..1)");
        o->gain = float(d);
        haveGain = true;
        break;
      // Decibels are converted here and land in the same field as --gain, so the rest of the
      // program knows only a linear gain.
      case kVolume:
        if (!Real(value, kMinVolume, kMaxVolume, &d)) return bad("volume in dB (-60..12)");
        o->gain = VolumeGain(d);
        haveVolume = true;
        break;
      case kVoices:
        if (!Integer(value, 1, kMaxVoices, &n)) return bad("voice limit (1..20)");
        o->voices = int32(n);
        break;
      // The user counts channels from 1, the events from 0: "10" is stored as 9. -1 stands for all
      // channels, the value CoalescePrograms also tests for.
      case kChannel:
        if (std::string(value) == "all")
          o->channel = -1;
        else if (Integer(value, 1, 16, &n))
          o->channel = int32(n - 1);
        else
          return bad("channel (1..16 or all)");
        break;
      case kBlock:
        if (!Integer(value, 1, 65536, &n)) return bad("block size (1..65536)");
        o->block = int32(n);
        break;
      // No useful upper bound is possible yet, since --max-seconds may still follow on the line;
      // RenderLength compares the count with it later.
      case kFrames:
        if (!Integer(value, 0, INT64_MAX, &n)) return bad("frame count");
        o->frames = n;
        haveFrames = true;
        break;
      case kSeconds:
        if (!Real(value, 0.0, 1e7, &d)) return bad("length in seconds");
        o->seconds = d;
        haveSeconds = true;
        break;
      case kMaxSeconds:
        if (!Real(value, 1e-3, 1e7, &d)) return bad("maximum length in seconds (0.001..1e7)");
        o->maxSeconds = d;
        break;
      case kFormat: {
        const std::string f = value;
        if (f == "float")
          o->format = wav_format::kFloat;
        else if (f == "s16")
          o->format = wav_format::kShort;
        else if (f == "s24")
          o->format = wav_format::kInt24;
        else
          return bad("sample format (float, s16 or s24)");
        break;
      }
      case kSound:
        o->soundPath = value;
        break;
      case kExpression:
        o->expression = value;
        break;
      case kSample:
        o->samplePath = value;
        break;
      case kTuning:
        o->tuningPath = value;
        break;
      case kKeymap:
        o->keymapPath = value;
        break;
      // The range test comes first so that the narrowing to int32 loses nothing. 0 cannot be asked
      // for, because a stored 0 means that the option was not given and the sound's own factor
      // stands.
      case kOversample:
        if (!Integer(value, 1, 8, &n) || !IsOversampleFactor(int32(n)))
          return bad("oversampling factor (1, 2, 4 or 8)");
        o->oversample = int32(n);
        break;
      case kSampleFrequency:
        if (!Real(value, 1e-6, 1e9, &d)) return bad("sample frequency (above 0)");
        o->sampleFrequency = d;
        break;
    }
  }
  // These tests go by empty strings, so a path or expression option given an empty value counts as
  // not given.
  if (!o->eventsPath.empty() && !o->midiPath.empty()) {
    *error = "--events and --midi exclude each other";
    return false;
  }
  if (!o->expression.empty() && !o->samplePath.empty()) {
    *error = "--expression and --sample exclude each other";
    return false;
  }
  if (haveGain && haveVolume) {
    *error = "--gain and --volume exclude each other";
    return false;
  }
  if (!o->keymapPath.empty() && o->tuningPath.empty()) {
    *error = "--keymap maps a scale: give it with --tuning FILE.scl";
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

// Runs before the sound is applied. The channel set here is also the one RenderEvents reads back
// from the synth to decide which program changes matter.
void ConfigureSynth(const render_options& o, Synth& synth) {
  synth.SetFrameRate(float(o.rate));
  synth.SetGain(o.gain);
  synth.SetChannel(o.channel);
  synth.SetVoiceLimit(o.voices);
}

// The order is the point: the sound document comes first, then the expression or sample that
// replaces its terrain, then the tuning, and last the oversampling that overrides the document's
// factor. On false the session may be partly changed, so the caller gives up on it.
bool ApplySoundOptions(const render_options& o, Session& session, std::string* error) {
  const std::string soundPath = o.soundPath.empty() ? DefaultSound(session) : o.soundPath;
  // What the window would refuse to load is refused here with the window's reason,
  // before anything of it is applied: a function document, a file that is not markup.
  const std::string problem = DocumentProblem(soundPath, "sound");
  if (!problem.empty()) {
    *error = problem;
    return false;
  }
  const sound_load load = session.LoadSound(soundPath);
  if (!load.alerts.empty()) {
    // Its alerts were said above as they came, each once.
    *error = "the sound " + soundPath + " could not be applied as written";
    return false;
  }
  if (!o.expression.empty()) {
    // Any alert counts as failure. The details go to standard error one a line, while *error
    // carries only the summary that the caller prints after them.
    const std::vector<std::string> alerts = session.CompileExpression(o.expression);
    for (const std::string& alert : alerts) std::fprintf(stderr, "Error: %s\n", alert.c_str());
    if (!alerts.empty()) {
      *error = "the expression could not be compiled";
      return false;
    }
  }
  if (!o.samplePath.empty()) {
    std::string reason;
    if (LoadSampleTerrain(o.samplePath.c_str(), float(o.sampleFrequency), session.synth(), &reason) != B_OK) {
      *error = SampleProblem(o.samplePath, reason);
      return false;
    }
  }
  if (!o.tuningPath.empty()) {
    tuning_table table;
    // The keymap path may be empty, when only a scale was given. The table reaches the session
    // only after a successful load, so a bad file changes no tuning.
    if (!LoadTuningFiles(o.tuningPath, o.keymapPath, &table, error)) return false;
    session.SetTuning(table);
  }
  // 0 keeps the factor the sound brought with it. SoundPrograms repeats this step after each
  // program change, since a newly loaded sound brings its own.
  if (o.oversample != 0) session.Sound().SetOversample(o.oversample);
  return true;
}

// The user's default.xml wins if it is a regular file. The error_code overload makes an unreadable
// folder count as having none instead of throwing. The shipped path is returned without a look at
// the disk; ApplySoundOptions checks whichever path it gets.
std::string DefaultSound(Session& session) {
  const std::string user = UserFolder("sounds");
  std::error_code ec;
  if (!user.empty() && std::filesystem::is_regular_file(user + "/default.xml", ec)) return user + "/default.xml";
  return session.AppDirectory() + "/sounds/default.xml";
}

// Makes the callback that RenderEvents calls for a program change. It holds the session by
// reference, so it must not outlive it. A program that cannot be loaded is only reported, and the
// render goes on.
std::function<void(int32, int64)> SoundPrograms(Session& session, int32 oversample) {
  return [&session, oversample](int32 program, int64 frame) {
    std::string path;
    const sound_load load = session.LoadProgram(program, &path);
    if (oversample != 0) session.Sound().SetOversample(oversample);
    if (path.empty())
      std::fprintf(stderr, "kvo-render: program %d at frame %lld has no sound (sounds/ holds %zu): ignored\n",
                   int(program), static_cast<long long>(frame), ProgramSounds(session.SoundProgramFolder()).size());
    else if (!load.read)
      std::fprintf(stderr, "kvo-render: program %d: %s could not be applied\n", int(program), path.c_str());
  };
}

// Rounds down to whole frames: 3600 s at 44100 Hz gives 158760000. Converting a double beyond the
// int64 range is undefined, hence the cap at 9e18, just under the largest int64. The parser's own
// limits stay far below it, at 1e7 s times 768000 Hz, or 7.68e12.
int64 MaxRenderFrames(const render_options& o) {
  const double frames = std::floor(o.maxSeconds * double(o.rate));
  return frames >= 9.0e18 ? INT64_C(9000000000000000000) : int64(frames);
}

// Words an event for the message in RenderLength. The channel is shown counted from 1, as
// --channel takes it, not as the 0..15 byte of the event.
std::string DescribeEvent(const render_event& e) {
  const std::string channel = "channel " + std::to_string(int(e.channel) + 1);
  switch (e.kind) {
    case render_event::kNoteOn:
      return "note-on (" + channel + ", note " + std::to_string(e.data1) + ", velocity " + std::to_string(e.data2) +
             ")";
    case render_event::kNoteOff:
      return "note-off (" + channel + ", note " + std::to_string(e.data1) + ")";
    case render_event::kControlChange:
      return "controller " + std::to_string(e.data1) + " (" + channel + ", value " + std::to_string(e.data2) + ")";
    case render_event::kAllNotesOff:
      return "all-notes-off";
    case render_event::kAllSoundOff:
      return "all-sound-off";
    // data2 holds the upper seven bits and data1 the lower seven, centred on 8192: 64 and 0 give
    // 0, 127 and 127 give 16383 - 8192 = 8191.
    case render_event::kPitchBend:
      return "pitch bend (" + channel + ", " + std::to_string(int(e.data2) * 128 + e.data1 - 8192) + ")";
    case render_event::kProgram:
      return "program change (" + channel + ", program " + std::to_string(e.data1) + ")";
  }
  return "event";
}

namespace {
// From a million seconds on it switches to three significant digits, so 2500000 becomes "2.5e+06
// s". A huge requested length thus stays short enough to read.
std::string SecondsText(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, seconds < 1e6 ? "%.3f s" : "%.3g s", seconds);
  return text;
}
}  // namespace

// Gives the length in frames, or -1 with the reason in *error, which may be null. An explicit
// length wins over the events, and 0 is a valid result. 1.5 s at 44100 Hz gives 66150 frames.
int64 RenderLength(const render_options& o, const std::vector<render_event>& events, std::string* error) {
  const int64 limit = MaxRenderFrames(o);
  char most[32];
  std::snprintf(most, sizeof most, "%g", o.maxSeconds);
  const std::string beyond = std::string(" is beyond --max-seconds ") + most;
  if (o.frames >= 0 || o.seconds >= 0) {
    // An explicit length; events past it are simply not reached.
    const double asked = o.frames >= 0 ? double(o.frames) : std::round(o.seconds * o.rate);
    // Compared as doubles, so that an oversized request is refused before the conversion to int64
    // below, which could not hold every double.
    if (asked > double(limit)) {
      if (error) *error = "a render of " + SecondsText(asked / o.rate) + beyond;
      return -1;
    }
    return int64(asked);
  }
  // The last event plus 2 s, with every event checked against the limit first, so
  // nothing below can overflow.
  const int64 tail = 2 * int64(o.rate);
  const render_event* last = nullptr;
  for (const render_event& e : events) {
    // The tail is subtracted from the limit rather than added to the event's frame, which could
    // overflow. At 44100 Hz with the default 3600 s, the latest frame accepted is 158760000 -
    // 88200 = 158671800.
    if (e.frame > limit - std::min(tail, limit)) {
      if (error)
        *error = "the " + DescribeEvent(e) + " at frame " + std::to_string(e.frame) + " (" +
                 SecondsText(double(e.frame) / o.rate) + ") asks for a render that" + beyond;
      return -1;
    }
    // The list need not be sorted yet, since RenderEvents does that later, so the latest event is
    // searched for here.
    if (!last || e.frame > last->frame) last = &e;
  }
  // With no events the tail alone remains: 88200 frames at 44100 Hz.
  return (last ? last->frame : 0) + tail;
}

// Rebases an event to its block: frame 5000 in a block starting at 4096 becomes offset 904. The
// event must not lie before blockStart, or the unsigned offset would wrap to a huge value;
// RenderEvents filters for that before each call.
midi_event ToMidiEvent(const render_event& e, int64 blockStart) {
  midi_event m;
  m.frame = uint32(e.frame - blockStart);
  m.channel = e.channel;
  m.data1 = e.data1;
  m.data2 = e.data2;
  switch (e.kind) {
    case render_event::kNoteOn:
      m.kind = midi_event::kNoteOn;
      break;
    case render_event::kNoteOff:
      m.kind = midi_event::kNoteOff;
      break;
    case render_event::kControlChange:
      m.kind = midi_event::kControl;
      break;
    case render_event::kAllNotesOff:
      m.kind = midi_event::kAllNotesOff;
      break;
    case render_event::kAllSoundOff:
      m.kind = midi_event::kAllSoundOff;
      break;
    case render_event::kPitchBend:
      m.kind = midi_event::kPitchBend;
      break;
    case render_event::kProgram:
      m.kind = midi_event::kProgram;
      break;
  }
  return m;
}

// Thins out program changes so that a burst of them loads one sound: of those within the same
// kProgramPeriod frames only the last stays, and those on a channel the synth does not play are
// dropped. The events must already be sorted by frame, since each change is compared only with the
// one kept just before it in the walk. Other events keep their order.
void CoalescePrograms(int32 channel, std::vector<render_event>* events) {
  // Walked from the end: the first accepted change met in a period is its latest.
  std::vector<render_event>& all = *events;
  // Survivors are packed towards the back of the same vector. The write position never falls below
  // the read position, so nothing unread is overwritten. With five events and index 2 dropped, 4
  // and 3 stay, 1 moves to 2, 0 moves to 1, and the single leftover slot at the front is erased.
  size_t kept = all.size();
  // No real period has this value, as they start at -1, so the first change met is always kept.
  int64 laterPeriod = INT64_MIN;
  for (size_t i = all.size(); i-- > 0;) {
    const render_event& e = all[i];
    if (e.kind == render_event::kProgram) {
      // The synth's own channel rule: a change it would not accept never loads anything.
      if (channel != -1 && channel != int32(e.channel)) continue;
      // Reached only by accepted changes, so an ignored channel cannot use up a period. Negative
      // frames get a period of their own, because integer division rounds towards zero and would
      // put frame -5 in period 0 beside frame 5.
      const int64 period = e.frame >= 0 ? e.frame / kProgramPeriod : -1;
      if (period == laterPeriod) continue;
      laterPeriod = period;
    }
    all[--kept] = e;
  }
  all.erase(all.begin(), all.begin() + std::ptrdiff_t(kept));
}

// Renders exactly `frames` frames, handing each piece to sink in order. It takes the events by
// value because it sorts and thins them. Events at or past the end are never sent, and those
// before frame 0 are dropped. It returns false for a negative length or as soon as sink refuses a
// piece; program may be an empty function.
bool RenderEvents(Synth& synth, std::vector<render_event> events, int64 frames, int32 block,
                  const std::function<bool(const float*, uint32)>& sink,
                  const std::function<void(int32, int64)>& program) {
  const NoDenormals flush;
  // Stable, so events on the same frame keep the order of their source: a note-off followed by a
  // note-on of the same key must not change places. CoalescePrograms relies on this sorting too.
  std::stable_sort(events.begin(), events.end(),
                   [](const render_event& a, const render_event& b) { return a.frame < b.frame; });
  CoalescePrograms(synth.Channel(), &events);
  // At least 1, since a block of 0 frames would never advance the loop.
  const int64 blockFrames = std::max<int32>(block, 1);
  if (frames < 0) return false;
  std::vector<float> buffer(static_cast<size_t>(blockFrames));
  std::vector<midi_event> due;
  size_t next = 0;
  uint64_t programsSeen = 0;
  int32_t unused;
  // Brings programsSeen up to date before the first block, so that a change made earlier is not
  // taken for one from this list.
  synth.TakeProgramChange(&unused, &programsSeen);
  for (int64 pos = 0; pos < frames; pos += blockFrames) {
    const int64 end = std::min(pos + blockFrames, frames);
    // Program changes at the block's first frame act one at a time, each with the
    // events before it, before any of its frames is rendered: the new sound plays
    // from there on, and a note after the change in the file starts with it.
    for (;;) {
      // Looks for the first program change due by now. With note-off, program 3 and note-on all at
      // pos, the first two go out in a call of zero frames, the callback loads the sound, and the
      // note-on is left for the main call below.
      size_t k = next;
      while (k < events.size() && events[k].frame <= pos && events[k].kind != render_event::kProgram) ++k;
      if (k == events.size() || events[k].frame > pos) break;
      due.clear();
      for (; next <= k; ++next)
        if (events[next].frame >= pos) due.push_back(ToMidiEvent(events[next], pos));
      // Zero frames: the synth takes in the events but produces no samples, so sink is not called
      // and pos stays where it is.
      synth.Render(buffer.data(), 0, due.data(), uint32(due.size()));
      int32_t asked;
      // The change is taken from the synth before the callback is tested, so it is used up even
      // when there is no callback.
      if (synth.TakeProgramChange(&asked, &programsSeen) && program) program(asked, pos);
    }
    due.clear();
    // The block's events, up to the first program change after its start: the block
    // ends there, and the change acts between this Render call and the next.
    int64 stop = end;
    // A change exactly at pos was dealt with by the loop above, so only a later one can end the
    // block. The change itself is not consumed here: it is the first thing the next round finds at
    // its pos.
    while (next < events.size() && events[next].frame < stop) {
      const render_event& e = events[next];
      if (e.kind == render_event::kProgram && e.frame > pos) {
        stop = e.frame;
        break;
      }
      // Only events with a negative frame fail this test, since the earlier blocks have consumed
      // everything else before pos.
      if (e.frame >= pos) due.push_back(ToMidiEvent(e, pos));
      ++next;
    }
    const uint32 n = uint32(stop - pos);
    synth.Render(buffer.data(), n, due.data(), uint32(due.size()));
    if (!sink(buffer.data(), n)) return false;
    // Cancels the loop's own step. With a block of 4096 at pos 0 and a change at 1000, pos becomes
    // -3096 and the step brings it to 1000, from where a full block begins again.
    if (stop < end) pos = stop - blockFrames;  // the rest of the block from the change on
  }
  return true;
}

namespace {

// A stream as the render's target (standard output, or a link to a pipe, a terminal
// or a descriptor): the WAV is built in an anonymous memory file (libsndfile writes
// the header last, so a pipe cannot take it as it comes) and copied out whole at the
// end to `out`, which `name` names in messages.
bool CopyToStream(int fd, int out, const std::string& name, std::string* error) {
  // Writing left the offset wherever the last header or data write ended, so the copy has to start
  // by rewinding.
  if (lseek(fd, 0, SEEK_SET) != 0) {
    *error = name + ": " + std::strerror(errno);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = name + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    // A pipe or terminal may take fewer bytes than offered, so the rest is offered again from
    // where it stopped. An interrupted call is simply repeated.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write of 0 bytes sets no errno and would keep this loop spinning, so it is treated as an
      // I/O error.
      if (w <= 0) {
        *error = name + ": " + std::strerror(w < 0 ? errno : EIO);
        return false;
      }
      done += w;
    }
  }
  return true;
}

// libsndfile's virtual I/O over a descriptor (the memory file of standard output).
SF_VIRTUAL_IO DescriptorIo() {
  // The user pointer of each callback points to an int holding the descriptor, which has to live
  // as long as the writer uses it. The lambdas capture nothing, which lets them convert to the
  // plain function pointers libsndfile expects.
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user) -> sf_count_t {
    struct stat st;
    return fstat(*static_cast<int*>(user), &st) == 0 ? sf_count_t(st.st_size) : -1;
  };
  io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t {
    return lseek(*static_cast<int*>(user), offset, whence);
  };
  io.read = [](void* p, sf_count_t n, void* user) -> sf_count_t {
    return read(*static_cast<int*>(user), p, size_t(n));
  };
  // Repeats partial writes until all is out. On an error it returns the count so far, and the
  // shortfall is how libsndfile learns of the failure.
  io.write = [](const void* p, sf_count_t n, void* user) -> sf_count_t {
    const char* c = static_cast<const char*>(p);
    sf_count_t done = 0;
    while (done < n) {
      const ssize_t w = write(*static_cast<int*>(user), c + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += w;
    }
    return done;
  };
  io.tell = [](void* user) -> sf_count_t { return lseek(*static_cast<int*>(user), 0, SEEK_CUR); };
  return io;
}

// Level relative to full scale: a peak of 0.5 reads "-6.0 dBFS" and 1 reads "+0.0 dBFS". Zero has
// its own text, since its logarithm is minus infinity.
std::string LevelText(float peak) {
  char text[96];
  if (peak > 0.0f)
    std::snprintf(text, sizeof text, "peak %.6g (%+.1f dBFS)", double(peak), 20.0 * std::log10(double(peak)));
  else
    std::snprintf(text, sizeof text, "peak 0");
  return text;
}

}  // namespace

// Exit statuses follow the usage text: 2 for arguments or input, 1 for the output. The output path
// is checked before anything is loaded, but its temporary is created only once the sound has been
// applied, so bad input leaves no file behind.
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
  if (options.version) {
    std::fputs(kRenderVersion, stdout);
    return 0;
  }
  // -o follows links: a link to a file has that file replaced (never the link), a link
  // to a pipe, a terminal or a descriptor (/dev/stdout) is written as -o - is.
  output_target target;
  if (options.outputPath != "-") {
    target = OpenOutput(options.outputPath);
    if (target.error != 0) {
      std::fprintf(stderr, "kvo-render: %s: cannot write: %s\n", options.outputPath.c_str(),
                   target.error == EISDIR ? "it is a folder" : std::strerror(target.error));
      return 1;
    }
  }
  const bool toStream = options.outputPath == "-" || target.kind == output_target::kStream;
  const int streamFd = options.outputPath == "-" ? STDOUT_FILENO : target.fd;
  const std::string streamName = options.outputPath == "-" ? "standard output" : options.outputPath;
  // Closes the descriptor from OpenOutput on every return below. It holds target.fd and not
  // streamFd, so the standard output chosen by "-" is not closed here.
  struct CloseStream {
    int fd;
    ~CloseStream() {
      if (fd >= 0) close(fd);
    }
  } ownStream{target.fd};

  // Temporaries of renders that were killed (SIGKILL leaves no chance to clean up).
  if (!toStream) {
    // The slash is kept: "out/a.wav" gives "out/", and a bare "a.wav" gives the current folder.
    const size_t slash = target.path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.path.substr(0, slash + 1);
    RemoveStaleTemporaries(folder);
  }

  std::vector<render_event> events;
  bool read = true;
  // At most one of the two reads runs, as the parser refuses both options together. With neither,
  // the list stays empty and the render is just the tail or the length asked for. The MIDI reader
  // needs the frame rate because its events must come out in frames.
  if (!options.eventsPath.empty()) read = ReadEventList(options.eventsPath, &events, &error);
  if (!options.midiPath.empty()) read = ReadMidiFile(options.midiPath, options.rate, &events, &error);
  if (!read) {
    std::fprintf(stderr, "kvo-render: %s\n", error.c_str());
    return 2;
  }
  const int64 frames = RenderLength(options, events, &error);
  if (frames < 0) {
    std::fprintf(stderr, "kvo-render: %s\n", error.c_str());
    return 2;
  }

  // The session's synth and sound, with no device: this thread is the synth's only
  // reader, and the user's folder is only read (a batch tool seeds nothing).
  session_options sessionOptions;
  sessionOptions.program = "kvo-render";
  Session session{sessionOptions};
  Synth& synth = session.synth();
  ConfigureSynth(options, synth);
  synth.SetLimiter(options.clip);
  if (!ApplySoundOptions(options, session, &error)) {
    std::fprintf(stderr, "kvo-render: %s\n", error.c_str());
    return 2;
  }

  WavWriter out;
  int spool = -1;
  SF_VIRTUAL_IO spoolIo = DescriptorIo();
  if (toStream) {
    spool = memfd_create("kvo-render", MFD_CLOEXEC);
    // If the memory file could not be made, the writer is never asked and error is still empty, so
    // it is filled from errno; otherwise OpenVirtual has supplied the reason.
    if (spool < 0 || !out.OpenVirtual(&spoolIo, &spool, options.rate, &error, options.format)) {
      if (spool < 0) error = streamName + ": " + std::strerror(errno);
      std::fprintf(stderr, "kvo-render: %s\n", error.c_str());
      if (spool >= 0) close(spool);
      return 1;
    }
  } else if (!out.Open(target.path, options.rate, &error, options.format)) {
    std::fprintf(stderr, "kvo-render: %s\n", error.c_str());
    return 1;
  }
  // Set before the handlers are installed, so that they find the path from the start. A stream has
  // no temporary to remove, because its memory file vanishes with the process. The string belongs
  // to out.
  pendingFile = toStream ? nullptr : out.TemporaryPath();
  std::signal(SIGINT, RemovePendingAndExit);
  std::signal(SIGTERM, RemovePendingAndExit);
  std::signal(SIGHUP, RemovePendingAndExit);

  // Progress on a terminal once the render has taken 2 s: percent done and speed as a
  // multiple of real time, a few times a second. The samples are written in batches
  // of at least 4096 frames whatever the synth's call length.
  const bool progress = !options.quiet && isatty(STDERR_FILENO);
  const auto started = std::chrono::steady_clock::now();
  auto lastShown = started;
  bool shown = false;
  int64 written = 0;
  float peak = 0.0f;
  std::vector<float> batch;
  const size_t batchFrames = size_t(std::max<int32>(options.block, 4096));
  batch.reserve(batchFrames);
  // Writes out the batch and empties it, returning false with error set if the write failed. An
  // empty batch counts as success, so the last call needs no test of its own.
  auto flush = [&]() {
    if (batch.empty()) return true;
    const bool ok = out.Write(batch.data(), int64(batch.size()), &error);
    written += int64(batch.size());
    batch.clear();
    if (ok && progress) {
      const auto now = std::chrono::steady_clock::now();
      // At least 2 s have passed by the time a line is shown, so the division by elapsed is sound.
      // 441000 frames at 44100 Hz after 4 s read as 10.0 s and 2.5x.
      if (now - started > std::chrono::seconds(2) && now - lastShown > std::chrono::milliseconds(250)) {
        lastShown = now;
        shown = true;
        const double elapsed = std::chrono::duration<double>(now - started).count();
        std::fprintf(stderr, "\rkvo-render: %3d%%  %.1f of %.1f s  %.1fx real time ",
                     int(double(written) * 100.0 / double(frames)), double(written) / options.rate,
                     double(frames) / options.rate, double(written) / options.rate / elapsed);
      }
    }
    return ok;
  };
  // Noted now because the list is moved into RenderEvents; the message about silence needs it
  // afterwards.
  const bool noEvents = events.empty();
  bool ok = RenderEvents(
      synth, std::move(events), frames, options.block,
      [&](const float* s, uint32 n) {
        // Measured on the float samples before any conversion, so a peak above 1 is noticed for
        // s16 and s24 as well.
        for (uint32 i = 0; i < n; ++i) peak = std::max(peak, std::fabs(s[i]));
        batch.insert(batch.end(), s, s + n);
        // Below the batch size it just asks for more. Otherwise the result of the write decides,
        // and false makes RenderEvents stop.
        return batch.size() < batchFrames || flush();
      },
      SoundPrograms(session, options.oversample));
  // Writes the samples left in a part-filled batch. It is skipped after a failure, which keeps the
  // first error message.
  ok = ok && flush();
  // Overwrites the progress line with blanks, so that the closing message starts on an empty one.
  if (shown) std::fprintf(stderr, "\r%*s\r", 72, "");
  // The copy to a stream has to wait for Commit, because the header is complete only then. If the
  // copy fails, committed turns false and the command ends with status 1.
  bool committed = ok && out.Commit(&error);
  if (!committed) out.Abandon();
  if (committed && toStream) committed = CopyToStream(spool, streamFd, streamName, &error);
  if (spool >= 0) close(spool);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
  pendingFile = nullptr;
  if (!committed) {
    std::fprintf(stderr, "kvo-render: %s\n", error.c_str());
    return 1;
  }
  // Exactly 1.0 is still full scale and does not count. Clipping is reported even under -q.
  const bool clipped = peak > 1.0f;
  if (!options.quiet || clipped)
    std::fprintf(stderr, "kvo-render: %.1f s, %s%s\n", double(frames) / options.rate, LevelText(peak).c_str(),
                 clipped ? ", clipped" : "");
  // A render of zero frames is left out, as it has no samples to be silent. Silence is only
  // mentioned: the file has been written and the status stays 0.
  if (peak == 0.0f && frames > 0)
    std::fprintf(stderr, "kvo-render: the render is silent (every sample is 0)%s\n",
                 noEvents ? ": no notes were given (--events or --midi)" : "");
  return 0;
}
