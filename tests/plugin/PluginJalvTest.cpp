// A real host end to end: jalv runs the plugin from the build's lv2 folder on a JACK
// dummy server of the test's own, jack_midiseq holds note 69 into it, jack_rec records
// its output, and the recording has the period of 440 Hz.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/WavFile.h"
#include "tests/support/JackRecorder.h"
#include "tests/support/JackServer.h"

namespace {

const std::string kBuild = KVO_BINARY_DIR;
constexpr const char kURI[] = "https://kvo-synth.example.org/lv2/kvo";

// The output of a command run through the shell, with the server's name exported.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

// jalv reads commands from its standard input and quits at its end: it gets a pipe
// that stays open until *keepOpen is closed. Output to /dev/null. -1 on failure.
pid_t SpawnWithOpenInput(const std::vector<std::string>& args, int* keepOpen) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(fds[0]);
  *keepOpen = fds[1];
  return pid;
}

TEST(PluginInJalv, Note69Is440Hz) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's runtime must be the first thing in a process; jalv is not built with
  // one, so it cannot load a plugin that was.
  GTEST_SKIP() << "a sanitizer build of the plugin cannot load into jalv";
#endif
  for (const char* tool : {"jackd", "jalv", "jack_midiseq", "jack_rec", "jack_connect", "jack_lsp"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
  JackServer server(64, 44100);
  ASSERT_TRUE(server.Ready()) << server.why();
  setenv("LV2_PATH", KVO_LV2_DIR, 1);
  const std::string lsp = "jack_lsp 2>/dev/null";

  int input = -1;
  pid_t jalv = SpawnWithOpenInput({"jalv", "-n", "kvoplug", "-x", kURI}, &input);
  ASSERT_GT(jalv, 0);
  const bool up = WaitUntil([&] { return Shell(lsp).find("kvoplug:out") != std::string::npos; }, 20);
  if (!up) Stop(jalv), close(input);
  ASSERT_TRUE(up) << Shell(lsp);

  // Note 69 held for all but the end of a 2 s loop. The sequencer starts playing as
  // it starts, before it is connected: the note sounds from the loop's second round.
  pid_t seq = Spawn({"jack_midiseq", "kvoseq", "88200", "0", "69", "88000"}, true);
  ASSERT_GT(seq, 0);
  ASSERT_TRUE(WaitUntil([&] { return Shell(lsp).find("kvoseq:out") != std::string::npos; }, 10)) << Shell(lsp);
  const std::string ports = Shell(lsp);
  // jalv names the atom input after its symbol.
  ASSERT_NE(ports.find("kvoplug:events"), std::string::npos) << ports;
  Shell("jack_connect kvoseq:out kvoplug:events");

  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  const std::string wav = kBuild + "/plugin-jalv-" + std::to_string(getpid()) + ".wav";
  Shell("jack_rec -f " + wav + " -d 1 -b 32 kvoplug:out >/dev/null 2>&1");
  Stop(seq);
  Stop(jalv);
  close(input);

  int rate = 0;
  std::vector<float> sound = ReadWav(wav, &rate);
  std::remove(wav.c_str());
  ASSERT_GT(sound.size(), 20000u);
  EXPECT_EQ(rate, 44100);
  const double rms = Rms(sound.data(), sound.size());
  EXPECT_GT(rms, 1e-3) << "silent";
  const double period = PeriodOf(sound.data(), 8192, 60, 140);
  EXPECT_NEAR(44100.0 / period, 440.0, 2.0) << "period " << period;
  std::printf("jalv: rms %.4f, %.2f Hz\n", rms, 44100.0 / period);
}

}  // namespace
