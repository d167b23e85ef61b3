/*
 * Picks a MIDI backend by name and returns it behind the MidiInput interface. A fixed name either
 * opens that backend or fails with a null result and a reason. "auto" chooses by the audio
 * output's name and falls back to NoMidiInput, so it does not return null and leaves *error alone.
 */
#include "io/midi/MidiInput.h"

#include <cstdio>

#include "io/midi/AlsaMidiInput.h"
#include "io/midi/JackMidiInput.h"

namespace {

// No input: nothing to list, nothing to connect.
class NoMidiInput : public MidiInput {
 public:
  const char* Name() const override { return "none"; }
  std::vector<midi_source> Sources() override { return {}; }
  bool Connect(const std::string&) override { return false; }
  bool Disconnect(const std::string&) override { return false; }
  void SetSourcesChanged(std::function<void()>) override {}
};

const char* const kNames[] = {"jack", "alsa", "none"};

// Names other than "jack" and "alsa" end in NoMidiInput, so callers check the name against kNames
// first or pass a fixed one.
std::unique_ptr<MidiInput> OpenNamed(const std::string& name, Synth& synth, AudioOutput* audio,
                                     const std::string& client, std::string* error) {
  if (name == "jack") return JackMidiInput::Open(synth, audio, client, error);
  if (name == "alsa") return AlsaMidiInput::Open(synth, client, error);
  return std::make_unique<NoMidiInput>();
}

}  // namespace

std::vector<std::string> MidiInputNames() { return {std::begin(kNames), std::end(kNames)}; }

std::unique_ptr<MidiInput> OpenMidiInput(const std::string& name, Synth& synth, AudioOutput* audio,
                                         const std::string& clientName, std::string* error) {
  const std::string client = clientName.empty() ? "Kvo" : clientName;
  if (name == "auto") {
    // JACK MIDI where the sound goes through JACK (one client, sample-accurate), the
    // ALSA sequencer elsewhere, and no input when neither opens.
    const bool jack = audio && std::string(audio->Name()) == "jack";
    std::string why;
    // Only one backend is tried: if JACK MIDI fails under a JACK output, ALSA is not attempted.
    std::unique_ptr<MidiInput> in = OpenNamed(jack ? "jack" : "alsa", synth, audio, client, &why);
    if (!in) {
      std::fprintf(stderr, "kvo: no MIDI input (%s)\n", why.c_str());
      in = std::make_unique<NoMidiInput>();
    } else {
      std::fprintf(stderr, "kvo: MIDI input through %s\n", in->Name());
    }
    return in;
  }
  for (const char* n : kNames) {
    if (name != n) continue;
    std::string why;
    std::unique_ptr<MidiInput> in = OpenNamed(name, synth, audio, client, &why);
    // The reason is prefixed with the backend, for example "jack: no JACK server is running (kvo
    // never starts one)".
    if (!in && error) *error = name + ": " + why;
    return in;
  }
  // The names in this text are written out by hand, so a change to kNames has to be made here too.
  if (error) *error = "unknown MIDI input \"" + name + "\"; this build has jack, alsa, none, auto";
  return nullptr;
}
