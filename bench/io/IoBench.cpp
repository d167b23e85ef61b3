// Figures of the sound devices, each on a server this program starts and stops:
//   idle CPU at period 256; frames late of a JACK MIDI event at periods 64 and 256;
//   the output latency against what JACK reports; late periods over 60 s of 20 voices
//   at period 64; voices the guard removed over 30 s of 20 held voices at period 256
//   on "jackd --no-realtime" beside 16 busy loops; the latency on a PulseAudio null
//   sink over 60 s of notes.
// KVO_BENCH_SCALE=0.1 shortens every run to a tenth, for a quick look; the default
// runs the full durations. KVO_BENCH_ONLY=jack or pulse runs one half (see main for
// the single parts).
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/io/IoRig.h"
#include "tests/support/JackRecorder.h"
#include "tests/support/JackServer.h"
#include "io/audio/AudioOutput.h"
#include "io/audio/JackAudioOutput.h"
#include "io/audio/PulseAudioOutput.h"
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
      if (leaf.rfind("jack_sem.", 0) == 0 && leaf.find(mark) != std::string::npos)
        std::filesystem::remove(e.path(), ec);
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

// A JACK client that does the least any client can: clears its output port each
// cycle. Its process thread's CPU time is what JACK itself costs a client per period
// (the wake-ups and hand-offs of the cycle), the floor under our own.
class SilentClient {
 public:
  SilentClient() {
    client_ = jack_client_open("kvo-silent", JackNoStartServer, nullptr);
    if (!client_) return;
    port_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(
        client_,
        +[](jack_nframes_t n, void* arg) {
          auto* self = static_cast<SilentClient*>(arg);
          std::memset(jack_port_get_buffer(self->port_, n), 0, sizeof(float) * n);
          return 0;
        },
        this);
    if (!port_ || jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~SilentClient() {
    if (!client_) return;
    jack_deactivate(client_);
    jack_client_close(client_);
  }
  bool Ok() const { return client_ != nullptr; }
  // The CPU time of the client's process thread so far, or -1.
  double ThreadCpuSeconds() const {
    clockid_t clock;
    timespec t;
    if (!client_ || pthread_getcpuclockid(jack_client_thread_id(client_), &clock) != 0 || clock_gettime(clock, &t) != 0)
      return -1;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }

 private:
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
};

void Idle() {
  Rig rig(256);
  if (!rig.Ok()) return (void)std::printf("idle: skipped (%s)\n", rig.why.c_str());
  SilentClient silent;
  rig.out->Start();
  Sleep(0.5);
  if (rig.out->CallbackCpuSeconds() < 0) return (void)std::printf("idle: skipped (no CPU clock of the audio thread)\n");
  // Both clients run in the same cycles for the same seconds, so the machine's load
  // weighs on both alike.
  const double seconds = Seconds(10);
  const double cpu0 = CpuSeconds(), thread0 = rig.out->CallbackCpuSeconds(), silent0 = silent.ThreadCpuSeconds();
  const uint64_t cycles0 = static_cast<JackAudioOutput&>(*rig.out).Cycles();
  const auto t0 = std::chrono::steady_clock::now();
  Sleep(seconds);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double thread = rig.out->CallbackCpuSeconds() - thread0;
  const double floor = silent.Ok() ? silent.ThreadCpuSeconds() - silent0 : -1;
  const double process = CpuSeconds() - cpu0;
  const uint64_t cycles = static_cast<JackAudioOutput&>(*rig.out).Cycles() - cycles0;
  // Our own share of an idle period, offline: what the synth does with nothing sounding.
  Synth offline;
  float buffer[256];
  timespec a, b;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
  for (int i = 0; i < 100000; i++) offline.Render(buffer, 256);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
  const double renderUs = (double(b.tv_sec - a.tv_sec) * 1e9 + double(b.tv_nsec - a.tv_nsec)) / 100000 / 1000;
  std::printf(
      "idle, period 256, %.0f s: the audio thread (JACK's process thread, its own CPU clock) took %.3f %% of "
      "a core (target <= 0.5 %%), %.1f us a period over %llu periods; a JACK client that only clears its "
      "port took %.3f %% (%.1f us a period) in the same cycles; an idle Synth::Render of 256 frames takes "
      "%.2f us; the whole process %.3f %% (without that client's thread)\n",
      wall, 100.0 * thread / wall, cycles ? 1e6 * thread / double(cycles) : 0.0, (unsigned long long)cycles,
      100.0 * floor / wall, cycles ? 1e6 * floor / double(cycles) : 0.0, renderUs,
      100.0 * (process - std::max(0.0, floor)) / wall);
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
  std::printf(
      "event frame, period %d: %lld events at offsets across the period, at most %lld frames late "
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
    jack_port_get_latency_range(
        jack_port_by_name(static_cast<JackAudioOutput&>(*rig.out).Client(), "Kvo:Kvo audio out"), JackPlaybackLatency,
        &range);
    std::printf("latency, period %d: ours %u frames, JACK reports %u..%u for the port: %d frames added\n", period,
                rig.out->LatencyFrames(), range.min, range.max, int(rig.out->LatencyFrames()) - int(range.max));
    rig.out->Stop();
  }
}

// A JACK client that only counts the server's xruns (each one it is told of, whoever
// was late), so that xruns can be counted with no kvo client on the server at all.
class XrunCounter {
 public:
  XrunCounter() {
    client_ = jack_client_open("kvo-xruns", JackNoStartServer, nullptr);
    if (!client_) return;
    jack_set_xrun_callback(
        client_,
        +[](void* arg) {
          static_cast<XrunCounter*>(arg)->xruns_.fetch_add(1);
          return 0;
        },
        this);
    if (jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~XrunCounter() {
    if (!client_) return;
    jack_deactivate(client_);
    jack_client_close(client_);
  }
  bool Ok() const { return client_ != nullptr; }
  uint64_t Xruns() const { return xruns_.load(); }

 private:
  jack_client_t* client_ = nullptr;
  std::atomic<uint64_t> xruns_{0};
};

// Late periods with 20 voices at period 64, and whether they are ours: in the same
// run, on the same server, rounds of three stretches of equal length, one with no kvo
// client on the server, one with kvo's client idle, one with 20 voices sounding; the
// xruns the server reports are counted in each, so that the machine's load weighs on
// all three alike.
void TwentyVoices() {
  Jackd server(64, true);
  if (!server.Ready()) return (void)std::printf("20 voices: skipped (jackd did not start)\n");
  XrunCounter xruns;
  if (!xruns.Ok()) return (void)std::printf("20 voices: skipped (no xrun counter)\n");
  const int rounds = 6;
  const double stretch = Seconds(60) / rounds;
  uint64_t none = 0, idle = 0, voices = 0, ourLate = 0;
  double peakBusy = 0, voiceCpu = 0;
  unsigned shed = 0;
  int endVoices = 20;
  bool realtime = true;
  auto counted = [&](auto during) {
    Sleep(0.3);  // what opening a client or starting notes set off is not counted
    const uint64_t x0 = xruns.Xruns();
    during();
    return xruns.Xruns() - x0;
  };
  for (int r = 0; r < rounds; r++) {
    none += counted([&] { Sleep(stretch); });
    Synth synth;
    MakeUnitCircle(synth);
    std::string why;
    std::unique_ptr<AudioOutput> out = OpenAudioOutput("jack", synth, "Kvo", &why);
    if (!out) return (void)std::printf("20 voices: skipped (%s)\n", why.c_str());
    auto& jack = static_cast<JackAudioOutput&>(*out);
    out->Start();
    idle += counted([&] { Sleep(stretch); });
    for (int i = 0; i < 20; i++) synth.NoteOn(0, uint8_t(48 + i), 100);
    voices += counted([&] {
      jack.ResetPeak();
      const uint64_t late0 = out->LatePeriods();
      const double cpu0 = out->CallbackCpuSeconds();
      Sleep(stretch);
      ourLate += out->LatePeriods() - late0;
      voiceCpu += out->CallbackCpuSeconds() - cpu0;
      peakBusy = std::max(peakBusy, jack.PeakBusySeconds());
    });
    shed += synth.ShedVoices();
    endVoices = std::min(endVoices, int(synth.CountVox()));
    realtime = realtime && out->RealTime();
    out->Stop();
  }
  const double total = stretch * rounds;
  std::printf(
      "20 voices, period 64 (1.45 ms), %.0f s of each in %d rounds: %llu xruns with 20 voices sounding "
      "(target 0; %llu seen by kvo's own client), %llu with kvo's client idle, %llu with no kvo client; "
      "%u voices removed by the guard, at least %d voices at the end of each round, the audio thread %.1f %% "
      "of a core, its longest render %.0f us, real-time priority %s\n",
      total, rounds, (unsigned long long)voices, (unsigned long long)ourLate, (unsigned long long)idle,
      (unsigned long long)none, shed, endVoices, 100.0 * voiceCpu / total, 1e6 * peakBusy, realtime ? "yes" : "no");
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
  std::printf(
      "no real time, 16 busy loops, 20 held voices, period 256, %.0f s: %u voices removed by the guard "
      "(target 0), latency %u frames at the start and %u at the end, %llu late periods, real-time priority "
      "%s\n",
      seconds, rig.synth.ShedVoices(), latency0, latency1, (unsigned long long)(rig.out->LatePeriods() - late0),
      rig.out->RealTime() ? "yes" : "no");
  rig.out->Stop();
  for (pid_t& p : loops) ::Stop(p);
}

// The latency the server reports for the stream of the client `client` (its buffer
// plus the sink's), in µs; -1 when pactl says nothing of it.
double PulseLatencyUs(const char* client = "Kvo") {
  FILE* p = popen("pactl list sink-inputs 2>/dev/null", "r");
  if (!p) return -1;
  char line[512];
  double block = -1, found = -1;
  const std::string mark = std::string("application.name = \"") + client + "\"";
  while (std::fgets(line, sizeof line, p)) {
    double us;
    if (std::strncmp(line, "Sink Input #", 12) == 0) block = -1;
    if (std::sscanf(line, " Buffer Latency: %lf usec", &us) == 1 ||
        std::sscanf(line, " Sink Latency: %lf usec", &us) == 1)
      block = (block < 0 ? 0 : block) + us;
    if (std::strstr(line, mark.c_str()) && block >= 0) found = block;
  }
  pclose(p);
  return found;
}

// One stream of ours on the server for `seconds`: a note every half second, each
// timed from NoteOn until a period has rendered it (the first the moment the stream
// has started), while another thread reads the server's latency for the stream every
// 100 ms from the start on.
void PulseRun(const char* label, double seconds) {
  Synth synth;
  MakeUnitCircle(synth);
  std::string why;
  std::unique_ptr<AudioOutput> out = OpenAudioOutput("pulse", synth, "Kvo", &why);
  if (!out || !out->Start())
    return (void)std::printf("pulse, %s: skipped (the output did not open: %s)\n", label, why.c_str());
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  const bool verbose = std::getenv("KVO_BENCH_VERBOSE") != nullptr;
  struct Readings {
    double first = -1, worst = 0, lastOver = -1;
    int count = 0;
  } readings;
  std::thread sampler([&] {
    while (std::chrono::steady_clock::now() < end) {
      const double l = PulseLatencyUs();
      const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (verbose) std::printf("  %.2f s: server latency %.1f ms\n", at, l / 1000);
      if (l >= 0) {
        if (readings.first < 0) readings.first = l;
        readings.worst = std::max(readings.worst, l);
        if (l > 60000) readings.lastOver = at;
        readings.count++;
      }
      Sleep(0.1);
    }
  });
  const double rate = out->FrameRate();
  const auto& pulse = static_cast<const PulseAudioOutput&>(*out);
  const double buffer = double(pulse.BufferFrames()) / rate;
  double firstRender = -1, worstRender = 0, worstOurs = 0;
  int notes = 0, unheard = 0, lateNotes = 0;
  while (std::chrono::steady_clock::now() < end) {
    const auto sent = std::chrono::steady_clock::now();
    synth.NoteOn(0, uint8_t(60 + notes % 12), 100);
    bool heard = false;
    while (!(heard = synth.CountVox() > 0) && std::chrono::steady_clock::now() - sent < std::chrono::seconds(2))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double render = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    if (verbose) std::printf("  note %d rendered after %.1f ms\n", notes + 1, 1000 * render);
    if (!heard) unheard++;
    if (render > buffer) lateNotes++;
    if (firstRender < 0) firstRender = render;
    worstRender = std::max(worstRender, render);
    worstOurs = std::max(worstOurs, double(out->LatencyFrames()) / rate);
    notes++;
    Sleep(0.25);
    synth.Panic();
    WaitUntil([&] { return synth.CountVox() == 0; }, 1.0);
    Sleep(0.25);
  }
  sampler.join();
  char over[64] = "never above 60 ms";
  if (readings.lastOver >= 0) std::snprintf(over, sizeof over, "above 60 ms until %.1f s", readings.lastOver);
  std::printf(
      "pulse null sink, %s, %.0f s: rate %.0f, %u frames a write (%.1f ms), buffer %u frames (%.1f ms); the "
      "server reported %.1f ms at the first reading and at most %.1f ms over %d readings, %s (target <= 60 "
      "ms the whole time); ours at most %.1f ms; %d notes, the first rendered %.1f ms after it was sent, each "
      "at most %.1f ms (target: within one buffer, %.1f ms), %d later than that, %d not rendered within 2 s; "
      "%llu underruns, real-time priority %s\n",
      label, seconds, rate, out->PeriodFrames(), 1000.0 * out->PeriodFrames() / rate, pulse.BufferFrames(),
      1000 * buffer, readings.first / 1000, readings.worst / 1000, readings.count, over, 1000 * worstOurs, notes,
      1000 * firstRender, 1000 * worstRender, 1000 * buffer, lateNotes, unheard, (unsigned long long)out->LatePeriods(),
      out->RealTime() ? "yes" : "no");
  out->Stop();
}

void Pulse() {
  if (!HaveProgram("pulseaudio") || !HaveProgram("pactl") || !HaveProgram("pacat"))
    return (void)std::printf(
        "pulse: skipped (pulseaudio, pactl and pacat are not installed: packages pulseaudio, "
        "pulseaudio-utils)\n");
  char dir[] = "/tmp/kvo-pulse.XXXXXX";
  if (!mkdtemp(dir)) return (void)std::printf("pulse: skipped (no private runtime folder)\n");
  const std::string d = dir;
  setenv("XDG_RUNTIME_DIR", dir, 1);
  setenv("PULSE_RUNTIME_PATH", dir, 1);
  setenv("HOME", dir, 1);
  const std::string socket = d + "/native";
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  pid_t server =
      Spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
             "--load=module-null-sink", "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1"},
            true);
  const bool up = server > 0 && WaitUntil([] { return std::system("pactl info >/dev/null 2>&1") == 0; }, 10.0);
  if (!up) {
    ::Stop(server);
    std::filesystem::remove_all(d);
    return (void)std::printf("pulse: skipped (pulseaudio did not start here)\n");
  }
  // A null sink with no stream renders its silence up to two seconds ahead, and a
  // stream that joins waits behind that whatever it asked for. The first run measures
  // that cold start, for us and for pacat (the server's own client) alike.
  PulseRun("cold sink", 3.0);
  {
    pid_t cat = Spawn({"pacat", "--raw", "--latency-msec=20", "--client-name=pacat", "--format=float32le",
                       "--rate=44100", "--channels=2", "/dev/zero"},
                      true);
    double first = -1;
    WaitUntil([&] { return (first = PulseLatencyUs("pacat")) >= 0; }, 2.0);
    const auto t0 = std::chrono::steady_clock::now();
    const bool settled = WaitUntil([] { return PulseLatencyUs("pacat") <= 60000; }, 5.0);
    std::printf(
        "pulse null sink, cold sink, pacat --latency-msec=20: the server reported %.1f ms at the first "
        "reading, %s %.1f s\n",
        first / 1000, settled ? "at most 60 ms after" : "still above 60 ms after",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    ::Stop(cat);
  }
  // The main run: the sink already plays a stream at about 20 ms (as a desktop's sink
  // plays at the latency of its streams), so the figures are our stream's own.
  pid_t warm = Spawn({"pacat", "--raw", "--latency-msec=20", "--client-name=pacat", "--format=float32le",
                      "--rate=44100", "--channels=2", "/dev/zero"},
                     true);
  WaitUntil([] { return PulseLatencyUs("pacat") >= 0; }, 2.0);
  WaitUntil([] { return PulseLatencyUs("pacat") <= 60000; }, 5.0);
  Sleep(0.5);
  PulseRun("sink playing", Seconds(60));
  ::Stop(warm);
  ::Stop(server);
  std::filesystem::remove_all(d);
  unsetenv("PULSE_SERVER");
}

}  // namespace

int main() {
  if (const char* s = std::getenv("KVO_BENCH_SCALE")) gScale = std::max(0.01, std::atof(s));
  // KVO_BENCH_ONLY picks parts, comma-separated: "jack" (all of the JACK ones) or
  // "pulse", or one of idle, frame, latency, voices, norealtime.
  const std::string only = std::getenv("KVO_BENCH_ONLY") ? std::getenv("KVO_BENCH_ONLY") : "";
  auto run = [&](const char* part, bool jack) {
    if (only.empty()) return true;
    std::string list = ",", word = ",";
    list.append(only).append(",");
    word.append(part).append(",");
    return list.find(word) != std::string::npos || (jack && list.find(",jack,") != std::string::npos);
  };
  const bool anyJack =
      run("idle", true) || run("frame", true) || run("latency", true) || run("voices", true) || run("norealtime", true);
  if (anyJack && !HaveProgram("jackd")) {
    std::printf("JACK figures skipped: jackd is not installed (package jackd2)\n");
  } else {
    if (run("idle", true)) Idle();
    if (run("frame", true)) {
      EventFrame(64);
      EventFrame(256);
    }
    if (run("latency", true)) Latency();
    if (run("voices", true)) TwentyVoices();
    if (run("norealtime", true)) NoRealTime();
  }
  if (run("pulse", false)) Pulse();
  return 0;
}
