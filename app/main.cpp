// kvo: the synthesizer's window. Reads the choice of sound output and MIDI service and
// the sound to start with, then runs the session until its window is closed, or, with
// --no-gui, without a window until SIGINT or SIGTERM.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/NsmRun.h"
#include "app/Session.h"
#include "app/Settings.h"
#include "app/WindowSession.h"
#include "presets/Playing.h"
#include "io/audio/AudioOutput.h"
#include "io/midi/MidiInput.h"
#include "sys/CommandLine.h"

namespace {

#ifndef KVO_VERSION
// Stands in when the build does not define KVO_VERSION; --version then prints "kvo unknown".
#define KVO_VERSION "unknown"
#endif

// The ids tie a row of kOptions to its case in main's second switch. A new option needs an id
// here, a row there, a case in main and a line in PrintUsage.
enum option_id {
  kNoGui,
  kHelp,
  kVersion,
  kListAudio,
  kListMidi,
  kAudio,
  kMidi,
  kName,
  kTuning,
  kKeymap,
  kVoices,
  kVolume,
  kScale,
};

// Each row holds the long name, the one-letter form or 0 for none, whether a value follows, and
// the id that CommandLine hands back in item.id.
const std::vector<command_option> kOptions = {
    {"no-gui", 0, false, kNoGui},       {"help", 'h', false, kHelp},
    {"version", 0, false, kVersion},    {"list-audio", 0, false, kListAudio},
    {"list-midi", 0, false, kListMidi}, {"audio", 0, true, kAudio},
    {"midi", 0, true, kMidi},           {"name", 0, true, kName},
    {"tuning", 0, true, kTuning},       {"keymap", 0, true, kKeymap},
    {"voices", 0, true, kVoices},       {"volume", 0, true, kVolume},
    {"scale", 0, true, kScale},
};

// Goes to stdout when asked for with --help and to stderr after an unknown option, so that piped
// output stays free of error text. The ranges are written out by hand here, so a change of
// kMaxVoices, kMinVolume or kMaxVolume has to be repeated in this text.
void PrintUsage(FILE* out) {
  std::fprintf(out,
               "Usage: kvo [options] [SOUND.xml]\n"
               "       kvo --no-gui [options] SOUND.xml\n"
               "  Under a session manager (NSM_URL set) the session holds the sound; SOUND.xml then\n"
               "  is what a new session starts with.\n"
               "  SOUND.xml      the sound to start with (default: sounds/default.xml)\n"
               "  --no-gui       no window: MIDI in and sound out with SOUND.xml until SIGINT or SIGTERM\n"
               "  --audio NAME   sound output: jack, pulse, alsa, null or auto (default: $KVO_AUDIO, else auto)\n"
               "  --midi NAME    MIDI service: jack, alsa, none or auto (default: $KVO_MIDI, else auto)\n"
               "  --name NAME    the JACK and ALSA client name (default: Kvo), to run two side by side\n"
               "  --tuning FILE.scl  a Scala scale in place of twelve equal steps\n"
               "  --keymap FILE.kbm  the keyboard mapping of that scale (default: note 60 at 261.63 Hz)\n"
               "  --voices N     how many voices may sound at once, 1..20 (default: the last run's, else 1)\n"
               "  --volume DB    the master volume in dB, -60..12 (default: the last run's, else 0)\n"
               "  --scale S      the window's size for large screens, 1..3: fonts and layout together\n"
               "                 (default: the last run's choice, else $FLTK_SCALING_FACTOR, else 1)\n"
               "  --list-audio   list the sound outputs this build has\n"
               "  --list-midi    list the MIDI services this build has\n"
               "  --help         show this help\n"
               "  --version      show the version\n"
               "The choices made in the window (voices, channel, MIDI source, tuning, volume, width,\n"
               "scale) are kept in $XDG_CONFIG_HOME/kvo/settings; an option wins for its run.\n");
}

// Takes the text only if all of it is one decimal number within lo..hi, both included. On false
// *value is left as it was.
bool Whole(const char* text, long lo, long hi, int* value) {
  // strtol sets errno on overflow but never clears it, so an earlier failure would otherwise look
  // like one of this call.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // Empty text has to be refused by name: strtol returns 0 for it and leaves end at the
  // terminator, so *end alone would let it through. For "12x" end stops at the x, and *end refuses
  // it.
  if (!*text || errno || *end || v < lo || v > hi) return false;
  *value = int(v);
  return true;
}

// strtod reads the C locale here: main never calls setlocale.
bool Decibels(const char* text, double* value) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // strtod also reads "inf" and "nan". A NaN compares false with both limits, so the range test
  // alone would accept it; isfinite refuses it.
  if (!*text || errno || *end || !std::isfinite(v) || v < kMinVolume || v > kMaxVolume) return false;
  *value = v;
  return true;
}

// The choice of a device: the option, else the environment variable, else the stored
// setting, else "auto". An unknown name given exits with status 2 and lists what this
// build has; an unknown stored one (a build without that device) is said and "auto" taken.
bool CheckChoice(const char* what, const char* option, const char* variable, const std::vector<std::string>& names,
                 const std::string& stored, std::string* choice) {
  const char* value = option;
  // An empty option counts as not given, so the environment variable is asked next.
  if (!value || !*value) value = std::getenv(variable);
  // Remembers whether the name was asked for in this run, which decides below between ending the
  // start and falling back to "auto".
  const bool given = value && *value;
  if (!given) value = stored.empty() ? "auto" : stored.c_str();
  *choice = value;
  // "auto" is accepted before the search, so names need not contain it; the error message adds it
  // to the list itself.
  if (*choice == "auto") return true;
  for (const std::string& n : names)
    if (n == *choice) return true;
  if (!given) {
    std::fprintf(stderr, "kvo: the stored %s \"%s\" is not in this build; taking auto\n", what, value);
    *choice = "auto";
    return true;
  }
  // Each name brings its own comma and the format string ends the list: jack and alsa give "jack,
  // alsa, auto".
  std::string list;
  for (const std::string& n : names) list += n + ", ";
  // The two middle strings name the source of a bad value: both are empty for an option, and they
  // give " in $KVO_AUDIO" when it came from that variable.
  std::fprintf(stderr, "kvo: unknown %s \"%s\"%s%s; choose one of: %sauto\n", what, value,
               option && *option ? "" : " in $", option && *option ? "" : variable, list.c_str());
  return false;
}

}  // namespace

// Works in a fixed order: read the command line, load the settings, lay the options over them,
// check what is left, then hand over to one of four ways to run. A wrong option or an unusable
// file given ends with status 2 before any session starts; otherwise the status is that of the
// run.
int main(int argc, char** argv) {
  // Null means not given in all of these, which keeps an absent option apart from an empty one.
  const char* audio = nullptr;
  const char* midi = nullptr;
  const char* name = nullptr;
  const char* sound = nullptr;
  const char* tuning = nullptr;
  const char* keymap = nullptr;
  const char* scale = nullptr;
  int voices = 0;  // 0: not given
  double volume = 0.0;
  // Needed because 0.0 is itself a valid volume: --volume 0 must win over a stored -6.
  bool volumeGiven = false;
  bool noGui = false;
  CommandLine line(argc, argv, kOptions);
  command_item item;
  while (line.Next(&item)) {
    switch (item.kind) {
      case command_item::kArgument:
        // One sound document, also after "--" when its name begins with a dash.
        if (sound) {
          std::fprintf(stderr, "kvo: one sound only (%s and %s)\n", sound, item.value);
          return 2;
        }
        sound = item.value;
        // Goes on with the while loop, since an argument has no option id for the second switch.
        continue;
      case command_item::kMissingValue:
        std::fprintf(stderr, "kvo: %s needs a value\n", item.text.c_str());
        return 2;
      case command_item::kUnknown:
        std::fprintf(stderr, "kvo: unknown option %s\n", item.text.c_str());
        PrintUsage(stderr);
        return 2;
      case command_item::kOption:
        // Leaves only this switch; the option is then handled by its id below.
        break;
    }
    switch (item.id) {
      case kNoGui:
        noGui = true;
        break;
      case kHelp:
        // Acts as soon as it is met: "--help --voices 99" prints the help and returns 0, while
        // "--voices 99 --help" has already ended with status 2.
        PrintUsage(stdout);
        return 0;
      case kVersion:
        std::printf("kvo %s\n", KVO_VERSION);
        return 0;
      case kListAudio:
        for (const std::string& n : AudioOutputNames()) std::printf("%s\n", n.c_str());
        return 0;
      case kListMidi:
        for (const std::string& n : MidiInputNames()) std::printf("%s\n", n.c_str());
        return 0;
      case kAudio:
        // "--audio=" leaves the choice to $KVO_AUDIO, as it always did.
        audio = item.value;
        break;
      case kMidi:
        midi = item.value;
        break;
      case kVoices:
        // The lower limit of 1 keeps 0 free as the mark for "not given".
        if (!Whole(item.value, 1, kMaxVoices, &voices)) {
          std::fprintf(stderr, "kvo: --voices takes a voice limit of 1 to 20, not \"%s\"\n", item.value);
          return 2;
        }
        break;
      case kVolume:
        if (!Decibels(item.value, &volume)) {
          std::fprintf(stderr, "kvo: --volume takes a volume in dB from -60 to 12, not \"%s\"\n", item.value);
          return 2;
        }
        volumeGiven = true;
        break;
      case kScale:
        scale = item.value;
        break;
      case kName:
      case kTuning:
      case kKeymap:
        // A name or file cannot be empty ("--name=").
        if (!*item.value) {
          std::fprintf(stderr, "kvo: %s needs a value\n", item.text.c_str());
          return 2;
        }
        if (item.id == kName) name = item.value;
        if (item.id == kTuning) tuning = item.value;
        if (item.id == kKeymap) keymap = item.value;
        break;
    }
  }

  // What the last run kept; an option given here wins for this run only.
  session_options options;
  options.settingsPath = SettingsPath();
  {
    std::string error;
    std::vector<std::string> warnings;
    // A failed load does not end the start: the error is printed and the run goes on with what
    // options.settings holds. Warnings are printed in either case.
    if (!LoadSettings(options.settingsPath, &options.settings, &error, &warnings))
      std::fprintf(stderr, "kvo: %s; starting with the start values\n", error.c_str());
    for (const std::string& warning : warnings) std::fprintf(stderr, "kvo: %s\n", warning.c_str());
  }
  // A reference into options, not a copy. The values for this run go into the fields of options
  // itself, so the stored ones in options.settings stay unchanged beside them.
  const kvo_settings& stored = options.settings;
  options.voices = voices ? voices : stored.voices;
  options.channel = stored.channel;
  options.volume = volumeGiven ? volume : stored.volume;
  options.midiSource = stored.midiSource;
  {
    std::string error, warning;
    double start = 1;
    if (!StartScale(scale, stored.scale, std::getenv("FLTK_SCALING_FACTOR"), &start, &error, &warning)) {
      std::fprintf(stderr, "kvo: %s\n", error.c_str());
      return 2;
    }
    if (!warning.empty()) std::fprintf(stderr, "kvo: %s\n", warning.c_str());
    options.scale = float(start);
  }
  if (!CheckChoice("audio output", audio, "KVO_AUDIO", AudioOutputNames(), stored.audio, &options.audio)) return 2;
  if (!CheckChoice("MIDI service", midi, "KVO_MIDI", MidiInputNames(), "", &options.midi)) return 2;
  // Assigned only when given, so that the defaults of session_options stand otherwise.
  if (name) options.clientName = name;
  if (sound) options.soundPath = sound;
  // Under a session manager the session holds the sound.
  const char* nsmUrl = std::getenv("NSM_URL");
  // A variable that is set but empty counts as no session manager.
  const bool underNsm = nsmUrl && *nsmUrl;
  if (noGui && !sound && !underNsm) {
    std::fprintf(stderr, "kvo: --no-gui needs a sound document: kvo --no-gui SOUND.xml\n");
    return 2;
  }

  // Looks at the options alone: --keymap is refused without --tuning even if the settings hold a
  // tuning from the last run.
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
    // The stored keymap is not looked at on this path, so a scale given here is never paired with
    // the mapping of the last run's scale.
    options.tuning = table;
    options.tuningPath = tuning;
    if (keymap) options.keymapPath = keymap;
  } else if (!stored.tuning.empty()) {
    // The last run's tuning; one that went away since is said, and equal steps play.
    tuning_table table;
    std::string error;
    // Loads into a local table and copies it only on success, so a failed load leaves the tuning
    // and both paths in options untouched. Unlike a file named by an option, it does not end the
    // start.
    if (LoadTuningFiles(stored.tuning, stored.keymap, &table, &error)) {
      options.tuning = table;
      options.tuningPath = stored.tuning;
      options.keymapPath = stored.keymap;
    } else {
      std::fprintf(stderr, "kvo: the last run's tuning: %s; playing twelve equal steps\n", error.c_str());
    }
  }

  // Asked before noGui alone, because a session manager changes both the windowed and the headless
  // run.
  if (underNsm)
    return noGui ? RunHeadlessInSession(options, nsmUrl, argv[0]) : RunWindowInSession(options, nsmUrl, argv[0]);
  if (noGui) return Session(options).RunHeadless();
  return WindowSession(options).Run();
}
