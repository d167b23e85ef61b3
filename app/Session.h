// The one place that wires the parts of the program: the synth; the sound documents
// applied to it without a window, with their compile, their sample decoding and the
// lookup of a document's sample in the user's folder; the tuning; and the sound output
// and MIDI input. It owns the synth, the sound and the devices. kvo --no-gui runs on
// it alone, kvo-render and the preset generator use it without ever opening a device,
// and the window's part (app/WindowSession.h) adds the window on top of it.
//
// Start-up, when devices are asked for: the sound output chosen (with a fallback to
// "null"), then the MIDI input, then the sound output's callback, with the gain at
// 0.25 once it runs. Teardown: the MIDI input, the sound output, then the sound and
// the synth.
//
// One thread: the program's main thread, which owns the synth's settings (the window's
// thread, or the one of --no-gui or of a render). The devices' threads only render the
// synth and take its MIDI; this class holds no lock and starts no thread of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiler/AddonCompiler.h"
#include "engine/Synth.h"
#include "io/audio/AudioOutput.h"
#include "io/midi/MidiInput.h"

class HeadlessSound;

struct session_options {
  std::string audio = "auto";      // a name of AudioOutputNames() or "auto"
  std::string midi = "auto";       // a name of MidiInputNames() or "auto"
  std::string clientName = "Kvo";  // the JACK and ALSA sequencer client
  std::string soundPath;           // the sound to start with; empty: the default sound
  // The tuning to start with (--tuning, --keymap), read and checked before the session
  // is made; none: twelve equal steps. The paths are what the window's menu shows.
  std::optional<tuning_table> tuning;
  std::string tuningPath;
  std::string keymapPath;
  // The shipped sounds, functions and samples; empty: the program's folder.
  std::string appDirectory;
  // A document's leaf sample name is looked up in the user's samples/ first, as the
  // window does. The generator of the shipped files turns it off: it reads only the
  // files it ships.
  bool userSamples = true;
};

// What applying a sound document did.
struct sound_load {
  bool read = false;                // the document was read and had a function element
  std::vector<std::string> alerts;  // the alerts of this load, in order: none when applied as written
};

class Session {
 public:
  explicit Session(session_options options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The program without a window (--no-gui): the sound at options.soundPath applied to
  // the synth, the devices started, until SIGINT or SIGTERM; then the same teardown.
  // 0 then; 2 when the sound cannot be read or applied. Defined in HeadlessSession.cpp.
  int RunHeadless();
  // The devices opened and started, then what = "playing X without a window" said on
  // standard error and the wait for SIGINT or SIGTERM, with program changes and the
  // limiter's notices handled and tick (may be empty) called every tenth of a second
  // meanwhile; then the same teardown and 0.
  int PlayHeadless(const std::string& what, const std::function<void()>& tick);
  // SIGINT and SIGTERM blocked on the calling thread, and the threads it starts after,
  // for the main thread to take in a wait: call it before any other thread starts.
  static void BlockStopSignals();
  // The blocked SIGINT or SIGTERM that is pending, taken; -1 for none.
  static int TakeStopSignal();

  // The sound without a window, over the synth: it compiles an expression with the
  // session's compiler and decodes samples with io's decoder. Made on first use (the
  // window has its own sheet and never asks for it).
  HeadlessSound& Sound();
  // Applies the sound document at path as the window's load does.
  sound_load LoadSound(const std::string& path);
  // Applies the sound program n selects (the n-th of the program's sounds/, sorted by
  // name, from 0) and sets *path to it; with no such sound, *path is empty and nothing
  // changes.
  sound_load LoadProgram(int program, std::string* path);
  // Compiles expression as the terrain of the synth with the sound's compiler (the
  // add-on it replaces is unloaded once the synth's readers have left it). The alerts
  // in order, none on success, when *text (may be null) gets the expression as the
  // add-on reports it; on failure the terrain stays as it was.
  std::vector<std::string> CompileExpression(const std::string& expression, std::string* text = nullptr);
  // The note frequencies from the next note on.
  void SetTuning(const tuning_table& table) { synth_.SetTuning(&table); }

  // Opens the sound output (the "null" device when the one chosen, or every one with
  // "auto", fails) and then the MIDI input ("none" when the one chosen fails). Not yet
  // started, so a window can still point the synth's envelopes at its own.
  void OpenDevices();
  // Starts the sound output's callback (falling back to "null" when it refuses) and
  // sets the gain.
  void Start();
  // Stops the MIDI input and then the sound output and lets both go; the synth keeps
  // working without them. Safe to call more than once.
  void StopDevices();
  // Called just before the MIDI input goes, so whoever borrowed it lets it go first.
  void SetMidiGoing(std::function<void()> going) { midiGoing_ = std::move(going); }

  Synth& synth() { return synth_; }
  AudioOutput* Audio() const { return audio_.get(); }
  MidiInput* Midi() const { return midi_.get(); }
  // True when no real sound output could be had and the "null" device stands in.
  bool NoMixer() const { return noMixer_; }
  // The JACK and ALSA client name of the devices opened from now on: a session
  // manager gives it once the session opens.
  void SetClientName(const std::string& name) { options_.clientName = name; }
  const session_options& Options() const { return options_; }
  const std::string& AppDirectory() const { return options_.appDirectory; }

  // Makes the user's folder and seeds it with the shipped files (see SeedUserFolder);
  // a folder that cannot be made is said on standard error and the program goes on
  // (saves then report their own errors). Only the programs the user plays call it.
  static void PrepareUserFolder();

 private:
  void OpenNullAudio();
  void DropMidi();
  std::string FindSample(const std::string& given) const;

  session_options options_;
  Synth synth_;
  // One compiler for the sound's documents and CompileExpression, so the add-on in use
  // is always the one the synth plays.
  expression_compile compile_;
  std::unique_ptr<HeadlessSound> sound_;
  std::unique_ptr<AudioOutput> audio_;
  std::unique_ptr<MidiInput> midi_;
  std::function<void()> midiGoing_;
  bool noMixer_ = false;
};
