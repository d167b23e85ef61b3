// MIDI input: the port "Kvo midi in" on the system's MIDI service, and the list of
// the other programs' MIDI outputs that may be connected to it.
//
// "jack": JACK MIDI, read inside the JACK process callback (on the same client as a
// JACK audio output), each event acting at its own frame. "alsa": the ALSA sequencer,
// read on one thread into a wait-free ring that the audio callback drains at the start
// of each period. "none": no input.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AudioOutput;
class Synth;

// Another program's MIDI output as the service names it.
struct midi_source {
  std::string key;   // what Connect takes: "20:0" (ALSA), "a2j:Keystation [20] (capture): ..." (JACK)
  std::string name;  // what a user reads in the "midi input" menu
};

class MidiInput {
 public:
  virtual ~MidiInput() = default;

  // "jack", "alsa" or "none". Any thread.
  virtual const char* Name() const = 0;

  // The sources right now. Window thread.
  virtual std::vector<midi_source> Sources() = 0;
  // Connects a source to "Kvo midi in" / takes that connection away. Window thread.
  virtual bool Connect(const std::string& key) = 0;
  virtual bool Disconnect(const std::string& key) = 0;

  // Called whenever sources come or go, on a thread of the backend that is never the
  // audio thread; it should only wake the window thread (Fl::awake). Set before the
  // first change can happen, or null to stop.
  virtual void SetSourcesChanged(std::function<void()> changed) = 0;
};

// The names this build has, in order of preference, "none" last.
std::vector<std::string> MidiInputNames();

// Opens a MIDI service for synth ("auto": jack when the audio output is JACK, else
// alsa, else none). audio is the opened output (JACK MIDI shares its client when it
// is JACK). Null with *error when the service cannot be opened. Window thread.
std::unique_ptr<MidiInput> OpenMidiInput(const std::string& name, Synth& synth, AudioOutput* audio,
                                         const std::string& clientName, std::string* error);
