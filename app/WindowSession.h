// The program with its window: the session's synth and devices under the sheet. The
// window borrows the synth and the MIDI input and is stopped from using them before
// they go.
//
// Start-up: the devices opened, then the window (which loads the start-up sound into
// the synth), then the devices started. When no real sound output opened, an alert
// says "unable to get the system mixer" and the program goes on without sound.
// Teardown: the devices, then the window, then the session's synth.
//
// Window thread only (the program's main thread, which runs FLTK's loop). The devices'
// threads reach the window only through Fl::awake, and this class holds no lock.
#pragma once

#include <memory>
#include <string>

#include "app/Session.h"
#include "ui/MidiSources.h"
#include "ui/WindowSynth.h"

class KvoWindow;

class WindowSession {
 public:
  // The alert shown when no real sound output could be had.
  static constexpr const char* kNoMixerAlert = "unable to get the system mixer";
  // The alert shown once when no MIDI service could be reached.
  static constexpr const char* kNoMidiAlert = "Where is the MIDI roster?!?";
  // The alert shown when the sound server goes away while playing.
  static constexpr const char* kServerGoneAlert =
      "The sound server went away: kvo is silent until it comes back, and then plays again by itself.";

  explicit WindowSession(session_options options);
  ~WindowSession();
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

  // The whole program: devices, window, FLTK's loop until the window is closed, and
  // the teardown. The exit status: 0, or 1 when there is no X display to show the
  // window on (said on standard error).
  int Run();

  // Run's steps, for a loop of its own (a session manager's client): the devices
  // opened, the window made with the sound at soundPath (the default sound when it is
  // empty or cannot be read) but not yet shown, the devices started and watched; and,
  // after the loop, the window destroyed and the devices stopped. Call OpenWindow once
  // the display is known to answer.
  KvoWindow* OpenWindow(const std::string& soundPath);
  void CloseWindow(KvoWindow* window);

  // The steps of Run after the session's OpenDevices, for whoever builds the window
  // itself. Attach hands the window the MIDI input and arranges that destroying the
  // window stops the devices first; the first time it also shows the run's start
  // choices (voices, channel, MIDI source, volume, the last width) and keeps the
  // player's changes in the settings. The window must be built on host().
  void Attach(KvoWindow* window);
  // The session's Start, then the alert when there is no real output and a window is
  // attached (once).
  void Start();

  Session& core() { return session_; }
  // What the window edits: the session's synth, with the window's background compiler
  // and io's sample decoder.
  WindowSynth& host() { return host_; }
  // The MIDI input as the sheet's menu sees it, while the window has it (else null).
  MidiSourceList* MidiMenu() const { return midiMenu_.get(); }

  // True when the X display that DISPLAY names answers; else false with the reason.
  static bool DisplayReachable(std::string* why);

 private:
  Session session_;
  WindowSynth host_;
  std::unique_ptr<MidiSourceList> midiMenu_;  // over the session's MIDI input, handed to the window
  KvoWindow* window_ = nullptr;               // while it lives
  bool alerted_ = false;
  // Window thread: the pulse that looks after devices that come and go.
  static void CheckDevices(void* self);
  // Keeps the player's choices made in the window for the next start: each one that
  // differs from what this run started with (an option of this run is not kept unless
  // the player changed it), and the window's width. Said on standard error when the
  // settings cannot be written.
  void KeepSettings();
  kvo_settings stored_;  // the settings file as this run read or last wrote it
  double startVolume_ = 0.0;
  bool scalePicked_ = false;  // the player chose a scale in the window this run
  bool attached_ = false;     // the window's choices and callbacks are set up
};
