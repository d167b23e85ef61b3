// kvo-render: the engine offline, from events to a WAV file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "render/EventList.h"
#include "render/WavWriter.h"
#include "engine/Synth.h"

class Session;

struct render_options {
  std::string eventsPath;  // --events
  std::string midiPath;    // --midi
  std::string outputPath;  // -o; "-" is standard output
  int32 rate = 44100;
  float gain = 0.25f;  // --gain, or --volume in dB
  int32 voices = 20;
  int32 channel = -1;  // the synth's channel: -1 all, 0..15 (given as 1..16)
  int32 block = 4096;  // frames per Render call
  int64 frames = -1;   // --frames, or --seconds converted; -1: last event + 2 s
  double seconds = -1.0;
  double maxSeconds = 3600.0;              // --max-seconds: no render is longer
  std::string soundPath;                   // --sound: a sound document, applied as the editor applies it
                                           // (empty: DefaultSound, the window's start-up sound)
  std::string expression;                  // --expression: a terrain expression, compiled
  std::string samplePath;                  // --sample: an audio file as the sample terrain
  double sampleFrequency = 440.0;          // --sample-frequency
  std::string tuningPath;                  // --tuning: a Scala scale (.scl) for the note frequencies
  std::string keymapPath;                  // --keymap: its keyboard mapping (.kbm); needs --tuning
  wav_format format = wav_format::kFloat;  // --format
  bool clip = false;                       // --clip: the synth's limiter clamps to [-1, 1]
  int32 oversample = 0;                    // --oversample: 1, 2, 4 or 8 in place of the sound's
                                           // factor (and of every program's); 0: the sound's
  bool quiet = false;                      // -q: no progress and no peak line
  bool help = false;
  bool version = false;
};

// The most frames a render of these options may have (--max-seconds at the rate).
int64 MaxRenderFrames(const render_options& options);

// Sets up the session's sound and terrain as the options name them, in this order:
// the sound document, then an expression or a sample in place of its terrain; the
// tuning; and the oversampling factor in place of the sound's. False with *error when a part cannot be applied as given
// (the render would not be the sound asked for).
bool ApplySoundOptions(const render_options& options, Session& session, std::string* error);

// The synth of a render: the options' rate, gain, voice limit and channel, and the
// fresh editor's sound (silent until a sound document or terrain is applied).
void ConfigureSynth(const render_options& options, Synth& synth);

// Parses the command line with getopt_long (sys/CommandLine.h). False with *error for
// a bad option or number. Main thread only, one at a time (getopt_long's globals).
bool ParseRenderOptions(int argc, const char* const* argv, render_options* options, std::string* error);

// The length of a render: the options' length, or the last event's frame plus 2 s.
// -1 with *error when that is beyond MaxRenderFrames; the message names the length
// asked, or the event that asks for it and its time. No arithmetic overflows, for any
// frame up to INT64_MAX.
int64 RenderLength(const render_options& options, const std::vector<render_event>& events,
                   std::string* error = nullptr);

// "note-on (channel 1, note 60, velocity 100)": an event as a message names it.
std::string DescribeEvent(const render_event& event);

// One event as the synth plays it, frame relative to the block it falls in.
midi_event ToMidiEvent(const render_event& event, int64 blockStart);

// The frames over which program changes coalesce: a fixed grid from frame 0, so the
// samples never depend on --block (about 23 ms at 44.1 kHz, a device period's order).
constexpr int64 kProgramPeriod = 1024;

// Keeps, of the program changes in events (sorted by frame) that a synth listening to
// `channel` (-1 every channel) accepts, only the latest of each kProgramPeriod-frame
// period, and drops the rest and those it would ignore; other events are kept in
// order. Loading a sound is a whole document's work, and one that a later change of
// the same period replaces before it has played a period is never heard: a file of
// 100,000 changes loads a few hundred sounds, not 100,000.
void CoalescePrograms(int32 channel, std::vector<render_event>* events);

// Renders frames frames in blocks of `block`, acting each event (in the given order,
// stably sorted by frame) immediately before its frame, exactly as a device's period
// would. Events at or past the end are dropped. `sink` receives the output in order;
// returning false stops the render (and RenderEvents returns false). The calling
// thread is the synth's audio, MIDI and window thread at once; no thread is started.
//
// Program changes coalesce as CoalescePrograms says: the latest a period holds calls
// `program` with the program number between two Render calls, exactly at the change's
// frame, so the handler can apply a sound as the window's load does (off the render
// loop, never half-applied); notes already sounding go on with the new sound.
bool RenderEvents(Synth& synth, std::vector<render_event> events, int64 frames, int32 block,
                  const std::function<bool(const float*, uint32)>& sink,
                  const std::function<void(int32 program, int64 frame)>& program = {});

// The program handler of the command: program n applies the n-th of the user's sounds
// (the program's when the user has none; sorted by name, from 0) to the session's
// sound, as kvo --no-gui and the window do; a program with no sound is ignored with a
// message on standard error. An oversampling factor other than 0 replaces the one
// each sound gives (--oversample).
std::function<void(int32, int64)> SoundPrograms(Session& session, int32 oversample = 0);

// The sound of a render without --sound, the one the window starts with: the user's
// sounds/default.xml when there is one, else the shipped one.
std::string DefaultSound(Session& session);

// The whole command: exit status 0 on success, 2 for usage and input errors (a render
// longer than --max-seconds included), 1 when the output cannot be written. Messages
// go to standard error, --help and --version to standard out. A render interrupted by
// SIGINT, SIGTERM or SIGHUP removes its temporary file; at the start, temporaries of
// killed renders in the output's folder are removed.
extern const char kRenderVersion[];
int RunRenderCommand(int argc, const char* const* argv);

extern const char kRenderUsage[];
