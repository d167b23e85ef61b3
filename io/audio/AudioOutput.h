// Sound devices: each renders the synth in its own callback, at its own rate, in the
// period it asks for; no ring and no resampler of ours sit between the two.
//
// The table, in order of preference: "jack" (a server already running; kvo never
// starts one), "pulse" (PulseAudio or PipeWire, on libpulse), "alsa" (RtAudio), and
// "null" (paced by the clock, always there). "auto" takes the first that opens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Synth;

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // The table name of the device ("jack", "pulse", "alsa", "null"). Any thread.
  virtual const char* Name() const = 0;
  // Known once open. Any thread.
  virtual float FrameRate() const = 0;
  virtual uint32_t PeriodFrames() const = 0;
  // The output latency the device reports, in frames, nothing of ours added.
  virtual uint32_t LatencyFrames() const = 0;

  // Starts the callback; from then on it calls Synth::Render (and the load guard) on
  // the device's own thread. False when the device refuses. Window thread.
  virtual bool Start() = 0;
  // Returns once the callback has stopped for good. Window thread.
  virtual void Stop() = 0;

  // Any thread: periods that came late (underruns, xruns), and whether the callback
  // runs with real-time priority.
  virtual uint64_t LatePeriods() const = 0;
  virtual bool RealTime() const = 0;

  // Any thread: the CPU time the device's callback thread has used since it began
  // (its own clock: our render and the device's work in that thread), or -1 where the
  // device cannot tell (not yet called back, or stopped).
  virtual double CallbackCpuSeconds() const { return -1.0; }
  // Any thread: true once the device's server went away (JACK); the device stays
  // silent for good and only a new one plays again.
  virtual bool Gone() const { return false; }
  // Window thread: the alert the user should see about where the output goes, or ""
  // (JACK with no playback port: "unable to get a free input to the mixer").
  virtual std::string ConnectionProblem() const { return ""; }
};

// The names this build has, in order of preference, "null" last.
std::vector<std::string> AudioOutputNames();

// Opens a device of the table for synth, or with "auto" the first that opens. The
// client name is the JACK client's (and the ALSA sequencer's, see MidiInput.h),
// "Kvo" unless the user chose another with --name. Null with *error saying why
// (naming what this build has) when the device cannot be opened. Window thread.
std::unique_ptr<AudioOutput> OpenAudioOutput(const std::string& name, Synth& synth, const std::string& clientName,
                                             std::string* error);
