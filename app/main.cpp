// kvo: the synthesizer's window. Reads the choice of sound output and MIDI service and
// the sound to start with, then runs the session until its window is closed, or, with
// --no-gui, without a window until SIGINT or SIGTERM.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Session.h"
#include "presets/Playing.h"
#include "io/audio/AudioOutput.h"
#include "io/midi/MidiInput.h"

namespace {

const char* const kVersion = "0.2.0 beta";

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "Usage: kvo [options] [SOUND.xml]\n"
               "       kvo --no-gui [options] SOUND.xml\n"
               "  SOUND.xml      the sound to start with (default: sounds/default.xml)\n"
               "  --no-gui       no window: MIDI in and sound out with SOUND.xml until SIGINT or SIGTERM\n"
               "  --audio NAME   sound output: jack, pulse, alsa, null or auto (default: $KVO_AUDIO, else auto)\n"
               "  --midi NAME    MIDI service: jack, alsa, none or auto (default: $KVO_MIDI, else auto)\n"
               "  --name NAME    the JACK and ALSA client name (default: Kvo), to run two side by side\n"
               "  --tuning FILE.scl  a Scala scale in place of twelve equal steps\n"
               "  --keymap FILE.kbm  the keyboard mapping of that scale (default: note 60 at 261.63 Hz)\n"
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

// The choice of a device: the option, else the environment variable, else "auto".
// An unknown name exits with status 2 and lists what this build has.
bool CheckChoice(const char* what, const char* option, const char* variable, const std::vector<std::string>& names,
                 std::string* choice) {
  const char* value = option;
  if (!value || !*value) value = std::getenv(variable);
  if (!value || !*value) value = "auto";
  *choice = value;
  if (*choice == "auto") return true;
  for (const std::string& n : names)
    if (n == *choice) return true;
  std::string list;
  for (const std::string& n : names) list += n + ", ";
  std::fprintf(stderr, "kvo: unknown %s \"%s\"%s%s; choose one of: %sauto\n", what, value,
               option && *option ? "" : " in $", option && *option ? "" : variable, list.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* audio = nullptr;
  const char* midi = nullptr;
  const char* name = nullptr;
  const char* sound = nullptr;
  const char* tuning = nullptr;
  const char* keymap = nullptr;
  bool noGui = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    // One sound document, also after "--" when its name begins with a dash.
    if (optionsEnded || argv[i][0] != '-' || !std::strcmp(argv[i], "-")) {
      if (sound) {
        std::fprintf(stderr, "kvo: one sound only (%s and %s)\n", sound, argv[i]);
        return 2;
      }
      sound = argv[i];
      continue;
    }
    if (!std::strcmp(argv[i], "--")) {
      optionsEnded = true;
      continue;
    }
    if (!std::strcmp(argv[i], "--no-gui")) {
      noGui = true;
      continue;
    }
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
      for (const std::string& n : AudioOutputNames()) std::printf("%s\n", n.c_str());
      return 0;
    }
    if (!std::strcmp(argv[i], "--list-midi")) {
      for (const std::string& n : MidiInputNames()) std::printf("%s\n", n.c_str());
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
    if (OptionValue(argc, argv, i, "--name", &value)) {
      if (!value || !*value) {
        if (value) std::fprintf(stderr, "kvo: --name needs a value\n");
        return 2;
      }
      name = value;
      continue;
    }
    if (OptionValue(argc, argv, i, "--tuning", &value)) {
      if (!value || !*value) {
        if (value) std::fprintf(stderr, "kvo: --tuning needs a value\n");
        return 2;
      }
      tuning = value;
      continue;
    }
    if (OptionValue(argc, argv, i, "--keymap", &value)) {
      if (!value || !*value) {
        if (value) std::fprintf(stderr, "kvo: --keymap needs a value\n");
        return 2;
      }
      keymap = value;
      continue;
    }
    std::fprintf(stderr, "kvo: unknown option %s\n", argv[i]);
    PrintUsage(stderr);
    return 2;
  }

  session_options options;
  if (!CheckChoice("audio output", audio, "KVO_AUDIO", AudioOutputNames(), &options.audio)) return 2;
  if (!CheckChoice("MIDI service", midi, "KVO_MIDI", MidiInputNames(), &options.midi)) return 2;
  if (name) options.clientName = name;
  if (sound) options.soundPath = sound;
  if (noGui && !sound) {
    std::fprintf(stderr, "kvo: --no-gui needs a sound document: kvo --no-gui SOUND.xml\n");
    return 2;
  }

  if (keymap && !tuning) {
    std::fprintf(stderr, "kvo: --keymap maps a scale: give it with --tuning FILE.scl\n");
    return 2;
  }
  if (tuning) {
    // Read and checked here, before any device or window: a file that cannot be used
    // ends the start with the reason and the line.
    tuning_table table;
    std::string error;
    if (!LoadTuningFiles(tuning, keymap ? keymap : "", &table, &error)) {
      std::fprintf(stderr, "kvo: %s\n", error.c_str());
      return 2;
    }
    options.tuning = table;
    options.tuningPath = tuning;
    if (keymap) options.keymapPath = keymap;
  }

  Session session(options);
  return noGui ? session.RunHeadless() : session.Run();
}
