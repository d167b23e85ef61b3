// The device table and the null device, with no sound server anywhere.
#include "io/audio/AudioOutput.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/io/IoRig.h"
#include "tests/support/JackRecorder.h"
#include "io/audio/DeviceCallback.h"
#include "io/audio/NullAudioOutput.h"
#include "io/midi/MidiInput.h"

using namespace std::chrono_literals;

namespace {

// Points every client library at servers that do not exist, so nothing on the machine
// answers (and libpulse does not spawn a daemon for a server named explicitly).
struct NoServers {
  NoServers() {
    setenv("JACK_DEFAULT_SERVER", "kvo-no-such-server", 1);
    setenv("PULSE_SERVER", "unix:/nonexistent/kvo-no-pulse", 1);
  }
  ~NoServers() {
    unsetenv("JACK_DEFAULT_SERVER");
    unsetenv("PULSE_SERVER");
  }
};

bool HaveSoundCard() { return access("/dev/snd", F_OK) == 0; }

}  // namespace

TEST(AudioOutputTable, NamesAndUnknownNames) {
  EXPECT_EQ(AudioOutputNames(), (std::vector<std::string>{"jack", "pulse", "alsa", "null"}));
  EXPECT_EQ(MidiInputNames(), (std::vector<std::string>{"jack", "alsa", "none"}));
  Synth synth;
  std::string error;
  EXPECT_EQ(OpenAudioOutput("foo", synth, "Kvo", &error), nullptr);
  EXPECT_NE(error.find("\"foo\""), std::string::npos) << error;
  for (const std::string& n : AudioOutputNames()) EXPECT_NE(error.find(n), std::string::npos) << error;
  EXPECT_NE(error.find("auto"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(OpenMidiInput("bar", synth, nullptr, "Kvo", &error), nullptr);
  EXPECT_NE(error.find("\"bar\""), std::string::npos) << error;
  for (const std::string& n : MidiInputNames()) EXPECT_NE(error.find(n), std::string::npos) << error;
}

TEST(AudioOutputTable, WithoutAnyServerAutoFailsAndNullStillOpens) {
  if (HaveSoundCard()) GTEST_SKIP() << "this machine has a sound card, so ALSA would open";
  NoServers none;
  Synth synth;
  std::string error;
  EXPECT_EQ(OpenAudioOutput("auto", synth, "Kvo", &error), nullptr);
  // The error says why each real device failed; the caller alerts and opens null.
  for (const char* n : {"jack", "pulse", "alsa"}) EXPECT_NE(error.find(n), std::string::npos) << error;
  EXPECT_EQ(error.find("null:"), std::string::npos) << error;
  for (const char* n : {"jack", "pulse", "alsa"}) {
    error.clear();
    EXPECT_EQ(OpenAudioOutput(n, synth, "Kvo", &error), nullptr) << n;
    EXPECT_FALSE(error.empty()) << n;
  }
  std::unique_ptr<AudioOutput> null = OpenAudioOutput("null", synth, "Kvo", &error);
  ASSERT_NE(null, nullptr);
  EXPECT_STREQ(null->Name(), "null");
  EXPECT_FLOAT_EQ(null->FrameRate(), 44100.0f);
  EXPECT_EQ(null->PeriodFrames(), 256u);

  // MIDI: "jack" fails without a server; "auto" falls back to no input rather than
  // failing (there is no sequencer either).
  error.clear();
  EXPECT_EQ(OpenMidiInput("jack", synth, null.get(), "Kvo", &error), nullptr);
  EXPECT_FALSE(error.empty());
  std::unique_ptr<MidiInput> in = OpenMidiInput("auto", synth, null.get(), "Kvo", &error);
  ASSERT_NE(in, nullptr);
  EXPECT_STREQ(in->Name(), access("/dev/snd/seq", F_OK) == 0 ? "alsa" : "none");
  if (std::string(in->Name()) == "none") {
    EXPECT_TRUE(in->Sources().empty());
    EXPECT_FALSE(in->Connect("20:0"));
  }
}

namespace {
// What the null device's thread handed to the tap.
struct Tape {
  static void Take(const float* frames, uint32_t n, void* arg) {
    auto* t = static_cast<Tape*>(arg);
    std::lock_guard<std::mutex> lock(t->mutex);
    t->thread = std::this_thread::get_id();
    t->samples.insert(t->samples.end(), frames, frames + n);
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex);
    return samples.size();
  }
  std::mutex mutex;
  std::vector<float> samples;
  std::thread::id thread;
};
}  // namespace

TEST(NullAudioOutput, RendersTheSynthAtItsRateOnItsOwnThreadAndStopsCleanly) {
  Synth synth;  // made at 44.1 kHz: the device sets its own rate
  MakeUnitCircle(synth);
  Tape tape;
  tape.samples.reserve(20000);
  NullAudioOutput out(synth, 8000.0f, 80);
  out.SetTap(&Tape::Take, &tape);
  synth.NoteOn(0, 69, 100);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(out.Start());
  EXPECT_FLOAT_EQ(synth.FrameRate(), 8000.0f);
  std::this_thread::sleep_for(500ms);
  out.Stop();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const size_t taken = tape.Size();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(tape.Size(), taken) << "frames after Stop";
  EXPECT_NE(tape.thread, std::this_thread::get_id());
  // Paced by the clock, not free-running (wide bounds for a loaded machine).
  EXPECT_LE(double(taken), 8000.0 * seconds + 80);
  EXPECT_GE(double(taken), 8000.0 * 0.25);
  ASSERT_GE(taken, 2000u);
  // Rendered at 8 kHz: note 69 is 440 Hz there, a period of 18.18 frames.
  const double period = PeriodOf(tape.samples.data() + 400, 1600, 12, 30);
  EXPECT_NEAR(8000.0 / period, 440.0, 4.4);
  EXPECT_GT(Rms(tape.samples.data() + 400, 1600), 0.1);

  // It starts again after a stop, and a stop of a stopped device does nothing.
  out.Stop();
  ASSERT_TRUE(out.Start());
  std::this_thread::sleep_for(50ms);
  out.Stop();
  EXPECT_GT(tape.Size(), taken);
}

// KVO_TRACE=1 says which device opened, at what rate, period and latency.
TEST(NullAudioOutput, TraceSaysWhichDeviceOpenedAndHow) {
  setenv("KVO_TRACE", "1", 1);
  Synth synth;
  NullAudioOutput out(synth, 48000.0f, 128);
  unsetenv("KVO_TRACE");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(out.Start());
  out.Stop();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("kvo: audio null opened: 48000 Hz, period 128 frames, latency 128 frames (2.7 ms)"),
            std::string::npos)
      << said;
  // Without it, nothing is said.
  NullAudioOutput quiet(synth, 48000.0f, 128);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(quiet.Start());
  quiet.Stop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

namespace {

// A terrain far beyond full scale (or no number at all) that also costs about 20 us a
// point, so that a period of 20 voices takes many times its length to render.
std::atomic<float> gHeavyValue{0};
float HeavyTerrain(float x, float) {
  volatile float sink = 0;
  for (int i = 0; i < 20000; ++i) sink = sink + 1.0f;
  return gHeavyValue.load(std::memory_order_relaxed) * (x + 2.0f + sink * 0.0f);
}

bool AllWithinFullScale(const std::vector<float>& samples, std::string* first) {
  for (size_t i = 0; i < samples.size(); ++i)
    if (!(samples[i] >= -1.0f && samples[i] <= 1.0f)) {
      *first = "sample " + std::to_string(i) + " is " + std::to_string(samples[i]);
      return false;
    }
  return true;
}

}  // namespace

// Every sample a device receives is within [-1, 1], from a synth whose own limiter is
// off, with a terrain of 13,000 times full scale (or NaN, or -infinity), in periods
// overloaded by a flood of notes (the guard removes voices) and in periods that came
// late on the clock-paced null device.
TEST(DeviceOutput, EverySampleIsClampedInOverloadedAndLatePeriods) {
  const struct {
    float value;
    bool loud;  // the renderer plays it (a value that is no number plays as 0)
  } terrains[] = {{13108.0f, true},
                  {-1e30f, true},
                  {std::numeric_limits<float>::quiet_NaN(), false},
                  {-std::numeric_limits<float>::infinity(), false}};
  for (const auto& [value, loud] : terrains) {
    gHeavyValue = value;
    Synth synth;
    MakeUnitCircle(synth, HeavyTerrain);
    ASSERT_FALSE(synth.Limiter());
    DeviceCallback callback(synth);
    std::vector<midi_event> flood;
    for (uint8_t note = 40; note < 80; ++note)
      flood.push_back(midi_event{uint32_t(note - 40), midi_event::kNoteOn, 0, note, 127});
    std::vector<float> heard;
    float period[64];
    for (int p = 0; p < 6; ++p) {
      callback.Render(period, 64, flood.data(), uint32_t(flood.size()));
      heard.insert(heard.end(), period, period + 64);
    }
    EXPECT_GT(synth.ShedVoices(), 0u) << value << ": the periods were not overloaded";
    std::string first;
    EXPECT_TRUE(AllWithinFullScale(heard, &first)) << value << ": " << first;
    float peak = 0;
    for (float x : heard) peak = std::max(peak, std::fabs(x));
    if (loud) {
      EXPECT_EQ(peak, 1.0f) << value << ": clamped to full scale, not silenced";
    }
  }

  gHeavyValue = 13108.0f;
  Synth synth;
  MakeUnitCircle(synth, HeavyTerrain, 4);
  Tape tape;
  NullAudioOutput out(synth, 44100.0f, 64);
  out.SetTap(&Tape::Take, &tape);
  for (uint8_t note : {48, 55, 60, 64}) synth.NoteOn(0, note, 127);
  ASSERT_TRUE(out.Start());
  std::this_thread::sleep_for(300ms);
  out.Stop();
  EXPECT_GT(out.LatePeriods(), 0u);
  std::lock_guard<std::mutex> lock(tape.mutex);
  ASSERT_GT(tape.samples.size(), 0u);
  std::string first;
  EXPECT_TRUE(AllWithinFullScale(tape.samples, &first)) << first;
}
