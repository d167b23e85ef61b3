// The session without a window: the sound document applied to the synth as kvo-render
// applies it, the devices started, and the main thread waiting for SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/Session.h"
#include "presets/Playing.h"
#include "presets/UserFiles.h"

namespace {

// The signals that end the program without a window.
sigset_t StopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  return stop;
}

}  // namespace

int Session::RunHeadless() {
  const std::string& path = options_.soundPath;
  if (path.empty()) {
    std::fprintf(stderr, "kvo: --no-gui needs a sound document: kvo --no-gui SOUND.xml\n");
    return 2;
  }
  PrepareUserFolder();
  const std::string problem = DocumentProblem(path, "sound");
  if (!problem.empty()) {
    std::fprintf(stderr, "kvo: %s\n", problem.c_str());
    return 2;
  }
  // The sound first, while no other thread runs and the compiler's children get the
  // signals as usual.
  if (!LoadSound(path).alerts.empty()) {
    std::fprintf(stderr, "kvo: the sound %s could not be applied as written\n", path.c_str());
    return 2;
  }
  if (options_.tuning) SetTuning(*options_.tuning);
  return PlayHeadless("playing " + path + " without a window", {});
}

void Session::BlockStopSignals() {
  // Blocked before the devices start their threads, which inherit the mask, so only
  // the main thread takes them, in sigwait: nothing runs in a signal handler, and the
  // teardown is the ordinary one.
  const sigset_t stop = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

int Session::TakeStopSignal() {
  const sigset_t stop = StopSignals();
  const timespec none{0, 0};
  return sigtimedwait(&stop, nullptr, &none);
}

int Session::PlayHeadless(const std::string& what, const std::function<void()>& tick) {
  BlockStopSignals();
  const sigset_t stop = StopSignals();

  OpenDevices();
  Start();
  if (NoMidiService())
    std::fprintf(stderr, "kvo: Where is the MIDI roster?!? (no MIDI service answered; playing without MIDI input)\n");
  std::fprintf(stderr, "kvo: %s; SIGINT or SIGTERM ends it\n", what.c_str());
  if (audio_ && !audio_->ConnectionProblem().empty())
    std::fprintf(stderr, "kvo: %s\n", audio_->ConnectionProblem().c_str());
  // Wait for the signal, and meanwhile load the sound a program change selects (as
  // the window does on its pulse) and say when the limiter had to clamp the output
  // (the window shows "clip" in its logo bar instead).
  int signal = -1;
  uint32_t clipped = synth().ClippedRenders();
  uint64_t programSeen = 0;
  int32_t program = 0;
  synth().TakeProgramChange(&program, &programSeen);  // none of the player's yet
  int quiet = 0;  // ticks until the next notice may be printed: once a second at most
  const timespec period{0, 100 * 1000 * 1000};
  while (signal < 0) {
    signal = sigtimedwait(&stop, nullptr, &period);
    if (tick) tick();
    if (quiet > 0) --quiet;
    CheckDevices();
    if (synth().TakeProgramChange(&program, &programSeen)) {
      std::string next;
      const sound_load load = LoadProgram(program, &next);
      if (next.empty())
        std::fprintf(stderr, "kvo: program %d has no sound (sounds/ holds %zu), ignored\n", int(program),
                     ProgramSounds(SoundProgramFolder()).size());
      else
        std::fprintf(stderr, "kvo: program %d: %s%s\n", int(program), next.c_str(),
                     load.alerts.empty() ? "" : " (not applied as written)");
    }
    const uint32_t now = synth().ClippedRenders();
    if (now != clipped && quiet == 0) {
      clipped = now;
      quiet = 10;
      std::fprintf(stderr, "kvo: clip: the output reached full scale and was limited\n");
    }
  }
  std::fprintf(stderr, "kvo: %s, stopping\n", signal == SIGINT ? "interrupted" : "terminated");
  StopDevices();
  // The signals stay blocked: a second one during the exit changes nothing.
  return 0;
}
