// The one place that wires the parts of the program: the synth, the sound output, the
// MIDI input and the window. It owns the synth and the devices; the window borrows the
// synth and the MIDI input and is stopped from using them before they go.
//
// Start-up: the synth, then the sound output chosen (with a fallback to "null"), then
// the MIDI input, then the window (which loads the default sound into the synth), then
// the sound output's callback, with the gain at 0.25 once it runs. When no real sound
// output opened, an alert says "unable to get the system mixer" and the program goes
// on without sound.
// Teardown: the MIDI input, the sound output, then the window and the synth.
//
// Window thread only (the program's main thread, which runs FLTK's loop). The devices'
// threads reach the window only through Fl::awake, and this class holds no lock.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/Synth.h"
#include "io/audio/AudioOutput.h"
#include "io/midi/MidiInput.h"
#include "ui/MidiSources.h"

class KvoWindow;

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
};

class Session {
 public:
  // The alert shown when no real sound output could be had.
  static constexpr const char* kNoMixerAlert = "unable to get the system mixer";

  explicit Session(session_options options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The whole program: devices, window, FLTK's loop until the window is closed, and
  // the teardown. The exit status: 0, or 1 when there is no X display to show the
  // window on (said on standard error).
  int Run();
  // The program without a window (--no-gui): the sound at options.soundPath applied to
  // the synth, the devices started, until SIGINT or SIGTERM; then the same teardown.
  // 0 then; 2 when the sound cannot be read or applied. Defined in HeadlessSession.cpp.
  int RunHeadless();

  // The steps of Run, in their order, for whoever builds the window itself.
  // Opens the sound output (the "null" device when the one chosen, or every one with
  // "auto", fails) and then the MIDI input ("none" when the one chosen fails). Not yet
  // started, so the window can still point the synth's envelopes at its own.
  void OpenDevices();
  // Hands the window the MIDI input and arranges that destroying the window stops the
  // devices first. The window must be built on this session's synth.
  void Attach(KvoWindow* window);
  // Starts the sound output's callback (falling back to "null" when it refuses), sets
  // the gain, and shows the alert when there is no real output and a window is
  // attached (once).
  void Start();
  // Stops the MIDI input and then the sound output and lets both go; the window keeps
  // working without them. Safe to call more than once.
  void StopDevices();

  Synth& synth() { return synth_; }
  AudioOutput* Audio() const { return audio_.get(); }
  MidiInput* Midi() const { return midi_.get(); }
  // The MIDI input as the sheet's menu sees it, while the window has it (else null).
  MidiSourceList* MidiMenu() const { return midiMenu_.get(); }
  // True when no real sound output could be had and the "null" device stands in.
  bool NoMixer() const { return noMixer_; }

  // True when the X display that DISPLAY names answers; else false with the reason.
  static bool DisplayReachable(std::string* why);
  // Makes the user's folder and seeds it with the shipped files (see SeedUserFolder);
  // a folder that cannot be made is said on standard error and the program goes on
  // (saves then report their own errors).
  static void PrepareUserFolder();

 private:
  void OpenNullAudio();
  // Takes the MIDI input away from the window and lets it go.
  void DropMidi();

  session_options options_;
  Synth synth_;
  std::unique_ptr<AudioOutput> audio_;
  std::unique_ptr<MidiInput> midi_;
  std::unique_ptr<MidiSourceList> midiMenu_;  // over midi_, handed to the window
  KvoWindow* window_ = nullptr;               // while it lives
  bool noMixer_ = false;
  bool alerted_ = false;
};
