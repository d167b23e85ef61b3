// The one place that wires the parts of the program: the synth; the sound documents
// applied to it without a window, with their compile, their sample decoding and the
// lookup of a document's sample in the user's folder; the tuning; and the sound output
// and MIDI input. It owns the synth, the sound and the devices. kvo --no-gui runs on
// it alone, kvo-render and the preset generator use it without ever opening a device,
// and the window's part (app/WindowSession.h) adds the window on top of it.
//
// Start-up, when devices are asked for: the sound output chosen (with a fallback to
// "null"), then the MIDI input, then the sound output's callback, with the gain at
// of the volume (0.25 at 0 dB) once it runs. Teardown: the MIDI input, the sound output, then the sound and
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

#include "app/Settings.h"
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
  int voices = 1;                  // the voice limit to start with, 1..20
  int channel = -1;                // the MIDI channel to start with: -1 all, 0..15
  double volume = 0.0;             // the master volume in dB once the output runs (0 dB: a gain of 0.25)
  float scale = 1.0f;              // the window's scale, 1..3 (no window: unused)
  // The MIDI source (by its name, else its key) connected once the input is open;
  // empty: none, the patchbay's choice.
  std::string midiSource;
  // The settings as stored (what the window's choices update and save), and their file;
  // an empty path keeps nothing.
  kvo_settings settings;
  std::string settingsPath;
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
  // The name the sound's alerts begin with on standard error: the program's own.
  std::string program = "kvo";
};

// What CheckDevices found.
enum class device_change {
  kNone,      // the devices play as before (or are still gone)
  kWentAway,  // the sound server went away just now: silent until it comes back
  kCameBack,  // a server answered again: new devices play (a new MIDI input to borrow)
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
  // Applies the sound program n selects (the n-th of the user's sounds/, sorted by name,
  // from 0; the program's when the user has none) and sets *path to it; with no such
  // sound, *path is empty and nothing changes.
  sound_load LoadProgram(int program, std::string* path);
  // Compiles expression as the terrain of the synth with the sound's compiler (the
  // add-on it replaces is unloaded once no buffer or fade of the synth can run it).
  // The alerts in order, none on success, when *text (may be null) gets the
  // expression as the add-on reports it; on failure the terrain stays as it was.
  std::vector<std::string> CompileExpression(const std::string& expression, std::string* text = nullptr);
  // The note frequencies from the next note on.
  void SetTuning(const tuning_table& table) { synth_.SetTuning(&table); }

  // Opens the sound output (the "null" device when the one chosen, or every one with
  // "auto", fails) and then the MIDI input ("none" when the one chosen fails). Not yet
  // started, so a window can still point the synth's envelopes at its own.
  void OpenDevices();
  // Starts the sound output's callback (falling back to "null" when it refuses) and
  // sets the gain of the volume.
  void Start();
  // Stops the MIDI input and then the sound output and lets both go; the synth keeps
  // working without them. Safe to call more than once.
  void StopDevices();
  // Connects the MIDI source named wanted (by its name, else its key) to the input; the
  // key connected, or empty (said on standard error) when there is no such source.
  std::string ConnectMidiSource(const std::string& wanted);
  // The key of the source OpenDevices connected from options.midiSource; empty: none.
  const std::string& StartMidiSource() const { return startSource_; }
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
  // True when the MIDI service asked for (or, with "auto", every one) could not be
  // reached, so kvo plays without MIDI input.
  bool NoMidiService() const { return noMidi_; }
  // Now and then (the window's pulse, the headless loop): when the sound server went
  // away, says so on standard error once and tries to open the same device again, at
  // most once a second; a server that comes back gets new devices, started as at
  // start-up, the MIDI input included.
  device_change CheckDevices();
  // The master volume in dB (kMinVolume..kMaxVolume), heard at once while the output
  // runs, and kept for an output that comes back.
  void SetVolume(double decibels);
  double Volume() const { return options_.volume; }
  const session_options& Options() const { return options_; }
  const std::string& AppDirectory() const { return options_.appDirectory; }
  // The folder whose sounds/ the programs are (see ProgramSoundsFolder).
  std::string SoundProgramFolder() const;

  // Makes the user's folder and seeds it with the shipped files (see SeedUserFolder);
  // a folder that cannot be made is said on standard error and the program goes on
  // (saves then report their own errors). Then removes from it and its kinds' folders
  // the temporaries of saves killed outright (RemoveStaleTemporaries). Only the
  // programs the user plays call it.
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
  bool noMidi_ = false;
  std::string startSource_;
  // The device that went away and when it was last tried again; empty while none is gone.
  std::string goneDevice_;
  double lastRetry_ = 0;
};
