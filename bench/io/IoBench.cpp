// Figures of the sound devices, each on a server this program starts and stops:
//   idle CPU at period 256; frames late of a JACK MIDI event at periods 64 and 256;
//   the output latency against what JACK reports; late periods over 60 s of 20 voices
//   at period 64; voices the guard removed over 30 s of 20 held voices at period 256
//   on "jackd --no-realtime" beside 16 busy loops; the latency on a PulseAudio null
//   sink over 60 s of notes.
// KVO_BENCH_SCALE=0.1 shortens every run to a tenth, for a quick look; the default
// runs the full durations. KVO_BENCH_ONLY=jack or pulse runs one half.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IoRig.h"
#include "JackRecorder.h"
#include "JackServer.h"
#include "io/audio/AudioOutput.h"
#include "io/audio/JackAudioOutput.h"
#include "io/midi/MidiInput.h"

namespace {

double gScale = 1.0;

double Seconds(double full) { return std::max(1.0, full * gScale); }

double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Sleep(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// A JACK server of our own on the dummy driver, optionally without real-time priority
// (the test helper starts real-time servers only).
class Jackd {
 public:
  Jackd(int period, bool realtime) {
    name_ = "kb" + std::to_string(getpid()) + "_" + std::to_string(counter_++);
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    std::vector<std::string> args = {"jackd", "-n", name_, "-t", "5000"};
    if (!realtime) args.push_back("--no-realtime");
    for (const char* a : {"-d", "dummy", "-r", "44100", "-p"}) args.push_back(a);
    args.push_back(std::to_string(period));
    pid_ = Spawn(args, true);
    jack_set_error_function(+[](const char*) {});
    jack_set_info_function(+[](const char*) {});
    ready_ = pid_ > 0 && WaitUntil(
                             [] {
                               jack_client_t* c = jack_client_open("kvo-probe", JackNoStartServer, nullptr);
                               if (c) jack_client_close(c);
                               return c != nullptr;
                             },
                             5.0);
  }
  ~Jackd() {
    ::Stop(pid_);
    std::error_code ec;
    const std::string mark = "_" + name_ + "_";
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec)) {
      const std::string leaf = e.path().filename().string();
      if (leaf.rfind("jack_sem.", 0) == 0 && leaf.find(mark) != std::string::npos) std::filesystem::remove(e.path(), ec);
    }
  }
  bool Ready() const { return ready_; }

 private:
  static inline int counter_ = 0;
  std::string name_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

struct Rig {
  Rig(int period, bool realtime = true) : server(period, realtime) {
    if (!server.Ready()) {
      why = "jackd did not start";
      return;
    }
    MakeUnitCircle(synth);
    out = OpenAudioOutput("jack", synth, "Kvo", &why);
    if (out) in = OpenMidiInput("jack", synth, out.get(), "Kvo", &why);
  }
  ~Rig() {
    in.reset();
    out.reset();
  }
  bool Ok() const { return out && in; }
  Jackd server;
  Synth synth;
  std::unique_ptr<AudioOutput> out;
  std::unique_ptr<MidiInput> in;
  std::string why;
};

void Idle() {
  Rig rig(256);
  if (!rig.Ok()) return (void)std::printf("idle: skipped (%s)\n", rig.why.c_str());
  rig.out->Start();
  Sleep(0.5);
  const double seconds = Seconds(10);
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  Sleep(seconds);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double percent = 100.0 * (CpuSeconds() - cpu0) / wall;
  std::printf("idle, period 256, %.0f s: the whole process (JACK's process thread included) took %.3f %% of a core "
              "(target <= 0.5 %%)\n",
              wall, percent);
  rig.out->Stop();
}

void EventFrame(int period) {
  Rig rig(period);
  if (!rig.Ok()) return (void)std::printf("event frame, period %d: skipped (%s)\n", period, rig.why.c_str());
  JackMidiSender sender("kvo-sender");
  if (!sender.Ok() || !rig.in->Connect(sender.PortName()))
    return (void)std::printf("event frame, period %d: skipped (no sender)\n", period);
  rig.out->Start();
  const int64_t onset = NoteOnset(60);
  int64_t worst = 0, events = 0, missed = 0;
  for (int i = 0; i < 16; i++) {
    const int offset = (i * 37) % period;
    FrameRecorder rec("kvo-recorder", size_t(period) * 200);
    if (!rec.Ok() || !rec.Connect("Kvo:Kvo audio out", true)) continue;
    rec.Record();
    WaitUntil([&] { return rec.Recorded() >= size_t(period) * 4; }, 5.0);
    sender.Send(0x90, 60, 100, uint32_t(offset));
    WaitUntil([&] { return sender.Sent() && rec.Full(); }, 10.0);
    int64_t first = -1;
    for (size_t k = 0; k < rec.Recorded() && first < 0; k++)
      if (std::fabs(rec.Audio()[k]) > 1e-6f) first = int64_t(rec.FirstFrame() + k);
    if (first < 0) {
      missed++;
    } else {
      worst = std::max<int64_t>(worst, std::llabs(first - int64_t(sender.SentAt()) - onset));
      events++;
    }
    rig.synth.Panic();
    WaitUntil([&] { return rig.synth.CountVox() == 0; }, 5.0);
    Sleep(0.02);
  }
  std::printf("event frame, period %d: %lld events at offsets across the period, at most %lld frames late "
              "(target 0), %lld unheard\n",
              period, (long long)events, (long long)worst, (long long)missed);
}

void Latency() {
  for (int period : {64, 256}) {
    Rig rig(period);
    if (!rig.Ok()) {
      std::printf("latency, period %d: skipped (%s)\n", period, rig.why.c_str());
      continue;
    }
    rig.out->Start();
    Sleep(0.3);
    jack_latency_range_t range{0, 0};
    jack_port_get_latency_range(jack_port_by_name(static_cast<JackAudioOutput&>(*rig.out).Client(), "Kvo:Kvo audio out"),
                                JackPlaybackLatency, &range);
    std::printf("latency, period %d: ours %u frames, JACK reports %u..%u for the port: %d frames added\n", period,
                rig.out->LatencyFrames(), range.min, range.max, int(rig.out->LatencyFrames()) - int(range.max));
    rig.out->Stop();
  }
}

void TwentyVoices() {
  Rig rig(64);
  if (!rig.Ok()) return (void)std::printf("20 voices: skipped (%s)\n", rig.why.c_str());
  rig.out->Start();
  for (int i = 0; i < 20; i++) rig.synth.NoteOn(0, uint8_t(48 + i), 100);
  Sleep(0.3);
  const uint64_t late0 = rig.out->LatePeriods();
  const double seconds = Seconds(60);
  const double cpu0 = CpuSeconds();
  Sleep(seconds);
  std::printf("20 voices, period 64, %.0f s: %llu late periods (target 0), %u voices removed by the guard, %d voices "
              "at the end, %.1f %% of a core, real-time priority %s\n",
              seconds, (unsigned long long)(rig.out->LatePeriods() - late0), rig.synth.ShedVoices(),
              rig.synth.CountVox(), 100.0 * (CpuSeconds() - cpu0) / seconds, rig.out->RealTime() ? "yes" : "no");
  rig.out->Stop();
}

void NoRealTime() {
  Rig rig(256, false);
  if (!rig.Ok()) return (void)std::printf("no real time: skipped (%s)\n", rig.why.c_str());
  std::vector<pid_t> loops;
  for (int i = 0; i < 16; i++) loops.push_back(Spawn({"sh", "-c", "while :; do :; done"}, true));
  rig.out->Start();
  for (int i = 0; i < 20; i++) rig.synth.NoteOn(0, uint8_t(48 + i), 100);
  Sleep(0.5);
  const unsigned latency0 = rig.out->LatencyFrames();
  const uint64_t late0 = rig.out->LatePeriods();
  const double seconds = Seconds(30);
  Sleep(seconds);
  const unsigned latency1 = rig.out->LatencyFrames();
  std::printf("no real time, 16 busy loops, 20 held voices, period 256, %.0f s: %u voices removed by the guard "
              "(target 0), latency %u frames at the start and %u at the end, %llu late periods, real-time priority "
              "%s\n",
              seconds, rig.synth.ShedVoices(), latency0, latency1,
              (unsigned long long)(rig.out->LatePeriods() - late0), rig.out->RealTime() ? "yes" : "no");
  rig.out->Stop();
  for (pid_t& p : loops) ::Stop(p);
}

// The latency the server reports for our stream (buffer plus sink), in µs; -1 when
// pactl says nothing.
double PulseLatencyUs() {
  FILE* p = popen("pactl list sink-inputs 2>/dev/null", "r");
  if (!p) return -1;
  char line[512];
  double total = -1;
  while (std::fgets(line, sizeof line, p)) {
    double us;
    if (std::sscanf(line, " Buffer Latency: %lf usec", &us) == 1 || std::sscanf(line, " Sink Latency: %lf usec", &us) == 1)
      total = (total < 0 ? 0 : total) + us;
  }
  pclose(p);
  return total;
}

void Pulse() {
  if (!HaveProgram("pulseaudio") || !HaveProgram("pactl"))
    return (void)std::printf("pulse: skipped (pulseaudio and pactl are not installed: package pulseaudio)\n");
  char dir[] = "/tmp/kvo-pulse.XXXXXX";
  if (!mkdtemp(dir)) return (void)std::printf("pulse: skipped (no private runtime folder)\n");
  const std::string d = dir;
  setenv("XDG_RUNTIME_DIR", dir, 1);
  setenv("PULSE_RUNTIME_PATH", dir, 1);
  setenv("HOME", dir, 1);
  const std::string socket = d + "/native";
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  pid_t server = Spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                        "--load=module-null-sink", "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1"},
                       true);
  const bool up = server > 0 && WaitUntil([] { return std::system("pactl info >/dev/null 2>&1") == 0; }, 10.0);
  if (!up) {
    ::Stop(server);
    std::filesystem::remove_all(d);
    return (void)std::printf("pulse: skipped (pulseaudio did not start here)\n");
  }
  {
    Synth synth;
    MakeUnitCircle(synth);
    std::string why;
    std::unique_ptr<AudioOutput> out = OpenAudioOutput("pulse", synth, "Kvo", &why);
    if (!out || !out->Start()) {
      std::printf("pulse: skipped (the output did not open: %s)\n", why.c_str());
    } else {
      Sleep(0.5);
      const double rate = out->FrameRate();
      const double period = double(out->PeriodFrames()) / rate;
      const double seconds = Seconds(60);
      double worstLatency = 0, firstLatency = PulseLatencyUs(), worstRender = 0, worstLater = 0, worstRenderLater = 0;
      int notes = 0, unheard = 0, samples = 0;
      const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      while (std::chrono::steady_clock::now() < end) {
        // A note, then the time until a period has rendered it.
        const auto sent = std::chrono::steady_clock::now();
        synth.NoteOn(0, uint8_t(60 + notes % 12), 100);
        bool heard = false;
        while (!(heard = synth.CountVox() > 0) && std::chrono::steady_clock::now() - sent < std::chrono::seconds(2))
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        const double render = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        if (!heard) unheard++;
        worstRender = std::max(worstRender, render);
        notes++;
        const double l = PulseLatencyUs();
        if (std::getenv("KVO_BENCH_VERBOSE")) std::printf("  note %d: rendered after %.1f ms, server latency %.1f ms\n", notes, 1000 * render, l / 1000);
        if (l >= 0) {
          worstLatency = std::max(worstLatency, l);
          if (notes > 1) worstLater = std::max(worstLater, l);
          samples++;
        }
        if (notes > 1) worstRenderLater = std::max(worstRenderLater, render);
        Sleep(0.25);
        synth.Panic();
        WaitUntil([&] { return synth.CountVox() == 0; }, 1.0);
        Sleep(0.25);
      }
      std::printf("pulse null sink, %.0f s: rate %.0f, buffer %u frames (%.1f ms), our latency %u frames; the server "
                  "reported %.1f ms at the start, at most %.1f ms over %d readings, at most %.1f ms after the first "
                  "note (target <= 60 ms the whole time); %d notes, each rendered at most %.1f ms after it was sent, "
                  "%.1f ms after the first note (one buffer: %.1f ms), %d not rendered within 2 s, %llu late periods\n",
                  seconds, rate, out->PeriodFrames(), 1000 * period, out->LatencyFrames(), firstLatency / 1000,
                  worstLatency / 1000, samples, worstLater / 1000, notes, 1000 * worstRender, 1000 * worstRenderLater,
                  1000 * period, unheard, (unsigned long long)out->LatePeriods());
      out->Stop();
    }
  }
  ::Stop(server);
  std::filesystem::remove_all(d);
  unsetenv("PULSE_SERVER");
}

}  // namespace

int main() {
  if (const char* s = std::getenv("KVO_BENCH_SCALE")) gScale = std::max(0.01, std::atof(s));
  // KVO_BENCH_ONLY=pulse (or jack) runs one half.
  const std::string only = std::getenv("KVO_BENCH_ONLY") ? std::getenv("KVO_BENCH_ONLY") : "";
  if (only == "pulse") {
    Pulse();
    return 0;
  }
  if (!HaveProgram("jackd")) {
    std::printf("JACK figures skipped: jackd is not installed (package jackd2)\n");
  } else {
    Idle();
    EventFrame(64);
    EventFrame(256);
    Latency();
    TwentyVoices();
    NoRealTime();
  }
  if (only != "jack") Pulse();
  return 0;
}
