// kvo: the synthesizer's window. Chooses the sound device and the MIDI service, then
// runs the application until its window is closed.
#include <cstdio>
#include <cstring>
#include <string>

#include "AudioDevices.h"
#include "KvoApplication.h"
#include "MediaRoster.h"
#include "MidiBackends.h"
#include "MidiRoster.h"

namespace {

const char* const kVersion = "0.2.0 beta";

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "Usage: kvo [options]\n"
               "  --audio NAME   sound output: jack, pulse, alsa, null or auto (default: $KVO_AUDIO, else auto)\n"
               "  --midi NAME    MIDI service: jack, alsa, none or auto (default: $KVO_MIDI, else auto)\n"
               "  --list-audio   list the sound outputs this build has\n"
               "  --list-midi    list the MIDI services this build has\n"
               "  --help         show this help\n"
               "  --version      show the version\n");
}

// "--name value" or "--name=value"; advances i past a separate value.
bool OptionValue(int argc, char** argv, int& i, const char* name, const char** value) {
  const size_t n = std::strlen(name);
  if (std::strncmp(argv[i], name, n) != 0) return false;
  if (argv[i][n] == '=') {
    *value = argv[i] + n + 1;
    return true;
  }
  if (argv[i][n] != 0) return false;
  if (i + 1 >= argc) {
    std::fprintf(stderr, "kvo: %s needs a value\n", name);
    *value = nullptr;
    return true;
  }
  *value = argv[++i];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* audio = nullptr;
  const char* midi = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* value = nullptr;
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      PrintUsage(stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("kvo %s\n", kVersion);
      return 0;
    }
    if (!std::strcmp(argv[i], "--list-audio")) {
      std::printf("%s", ListAudioDevices().c_str());
      return 0;
    }
    if (!std::strcmp(argv[i], "--list-midi")) {
      for (const std::string& name : ListMidiBackends()) std::printf("%s\n", name.c_str());
      return 0;
    }
    if (OptionValue(argc, argv, i, "--audio", &value)) {
      if (!value) return 2;
      audio = value;
      continue;
    }
    if (OptionValue(argc, argv, i, "--midi", &value)) {
      if (!value) return 2;
      midi = value;
      continue;
    }
    std::fprintf(stderr, "kvo: unknown option %s\n", argv[i]);
    PrintUsage(stderr);
    return 2;
  }

  // The sound device must be chosen before the editor sets up the audio node.
  std::string message;
  if (SelectAudioDevice(audio, &message) != B_OK) {
    std::fprintf(stderr, "kvo: %s\nkvo: playing without sound output\n", message.c_str());
    SelectAudioDevice("null");
  }
  SelectMidiBackend(midi);
  BMidiRoster* roster = BMidiRoster::MidiRoster();
  std::fprintf(stderr, "kvo: audio output \"%s\", MIDI service \"%s\"\n", SelectedAudioDevice(),
               roster ? roster->BackendName() : "none");

  KvoApplication* app = new KvoApplication();
  app->Run();
  delete app;

  // The editor view has released its nodes and endpoint; now close the services so
  // no client of ours stays behind on the sound server.
  CloseMidiBackend();
  if (BMediaRoster* media = BMediaRoster::Roster()) media->ShutDownAudioMixer();
  return 0;
}
