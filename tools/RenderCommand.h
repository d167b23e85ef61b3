// kvo-render: the engine offline, from events to a WAV file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "EventList.h"
#include "OfflineSynth.h"

struct render_options {
  std::string eventsPath;  // --events
  std::string midiPath;    // --midi
  std::string outputPath;  // -o
  int32 rate = 44100;
  float gain = 0.25f;
  int32 voices = 20;
  int32 channel = -1;
  int32 block = 16;
  int64 frames = -1;       // --frames, or --seconds converted; -1: last event + 2 s
  double seconds = -1.0;
  std::string soundPath;     // --sound: a sound document, applied as the editor applies it
  std::string expression;    // --expression: a terrain expression, compiled
  std::string samplePath;    // --sample: an audio file as the sample terrain
  double sampleFrequency = 440.0;  // --sample-frequency
  bool help = false;
};

// Sets up the sound and the terrain the options name, in this order: the sound
// document, then an expression or a sample in place of its terrain. False with *error
// when a part cannot be applied as given (the render would not be the sound asked for).
bool ApplySoundOptions(const render_options& options, OfflineSynth& synth, std::string* error);

// Parses the command line. False with *error for a bad option or number.
bool ParseRenderOptions(int argc, const char* const* argv, render_options* options, std::string* error);

// The length of a render: the options' length, or the last event's frame plus 2 s.
int64 RenderLength(const render_options& options, const std::vector<render_event>& events);

// Calls the consumer's hooks for one event, as the live MIDI input would.
void DeliverEvent(KvoMidiConsumer& consumer, const render_event& event);

// Renders frames frames in blocks of `block`, acting each event (in the given order,
// stably sorted by frame) immediately before its frame: blocks are split at event
// frames, the hooks are called and their commands applied before the frame. Events at
// or past the end are dropped. `sink` receives the output in order; returning false
// stops the render (and RenderEvents returns false).
bool RenderEvents(OfflineSynth& synth, std::vector<render_event> events, int64 frames, int32 block,
                  const std::function<bool(const float*, uint32)>& sink);

// The whole command: exit status 0 on success, 2 for usage and input errors, 1 when
// the output cannot be written. Messages go to standard error, --help to standard out.
int RunRenderCommand(int argc, const char* const* argv);

extern const char kRenderUsage[];
