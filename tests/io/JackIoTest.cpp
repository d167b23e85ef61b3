// The JACK output and JACK MIDI against a private server on the dummy driver.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "tests/io/IoRig.h"
#include "tests/support/JackRecorder.h"
#include "engine/Decimator.h"
#include "tests/support/JackServer.h"
#include "io/audio/AudioOutput.h"
#include "io/audio/JackAudioOutput.h"
#include "io/audio/NullAudioOutput.h"
#include "io/midi/JackMidiInput.h"
#include "io/midi/MidiInput.h"

using namespace std::chrono_literals;

namespace {

// The synth, its JACK output and its JACK MIDI input on the one client "Kvo".
struct JackRig {
  explicit JackRig(int period) : server(period) {
    if (!server.Ready()) return;
    MakeUnitCircle(synth);
    std::string error;
    out = OpenAudioOutput("jack", synth, "Kvo", &error);
    if (!out) {
      why = error;
      return;
    }
    in = OpenMidiInput("jack", synth, out.get(), "Kvo", &error);
    if (!in) why = error;
  }
  ~JackRig() {
    in.reset();  // before the output whose client it shares
    out.reset();
  }
  bool Ok() const { return server.Ready() && out && in; }

  JackServer server;
  Synth synth;
  std::unique_ptr<AudioOutput> out;
  std::unique_ptr<MidiInput> in;
  std::string why;
};

#define REQUIRE_RIG(rig)                                                           \
  if (!JackServer::Available()) GTEST_SKIP() << "jackd is not installed (jackd2)"; \
  ASSERT_TRUE(rig.server.Ready()) << rig.server.why();                             \
  ASSERT_TRUE(rig.Ok()) << rig.why

// The absolute frame of the first sample of rec louder than 1e-6, or -1.
int64_t FirstSound(const FrameRecorder& rec) {
  const std::vector<float>& a = rec.Audio();
  for (size_t i = 0; i < rec.Recorded(); i++)
    if (std::fabs(a[i]) > 1e-6f) return int64_t(rec.FirstFrame() + i);
  return -1;
}

}  // namespace

TEST(JackIo, OneClientItsPortsAndTheNoteReachesTheOutputAt440Hz) {
  JackRig rig(64);
  REQUIRE_RIG(rig);
  JackAudioOutput& jack = static_cast<JackAudioOutput&>(*rig.out);
  jack_client_t* c = jack.Client();
  EXPECT_STREQ(rig.out->Name(), "jack");
  EXPECT_STREQ(rig.in->Name(), "jack");
  EXPECT_TRUE(static_cast<JackMidiInput&>(*rig.in).Shared());
  EXPECT_FLOAT_EQ(rig.out->FrameRate(), 44100.0f);
  EXPECT_EQ(rig.out->PeriodFrames(), 64u);
  jack_port_t* audioOut = jack_port_by_name(c, "Kvo:Kvo audio out");
  ASSERT_NE(audioOut, nullptr);
  ASSERT_NE(jack_port_by_name(c, "Kvo:Kvo midi in"), nullptr);
  // Connected at open to the first two physical playback ports, mono on both.
  EXPECT_TRUE(jack_port_connected_to(audioOut, "system:playback_1"));
  EXPECT_TRUE(jack_port_connected_to(audioOut, "system:playback_2"));
  // The server works the latency out once the connections are made, a moment later.
  jack_latency_range_t range{0, 0};
  EXPECT_TRUE(WaitUntil(
      [&] {
        jack_port_get_latency_range(audioOut, JackPlaybackLatency, &range);
        return range.max > 0;
      },
      5.0));
  EXPECT_EQ(rig.out->LatencyFrames(), range.max);

  // Sources follow the server: a new client's MIDI output appears, and is told of.
  std::atomic<int> changes{0};
  rig.in->SetSourcesChanged([&] { changes++; });
  JackMidiSender sender("kvo-sender");
  ASSERT_TRUE(sender.Ok());
  EXPECT_TRUE(WaitUntil([&] { return changes.load() > 0; }, 5.0));
  bool listed = false;
  for (const midi_source& s : rig.in->Sources()) {
    EXPECT_EQ(s.key.rfind("Kvo:", 0), std::string::npos) << "our own port listed: " << s.key;
    listed |= s.key == sender.PortName();
  }
  EXPECT_TRUE(listed);
  ASSERT_TRUE(rig.in->Connect(sender.PortName()));
  EXPECT_TRUE(jack_port_connected_to(jack_port_by_name(c, "Kvo:Kvo midi in"), sender.PortName()));

  FrameRecorder rec("kvo-recorder", 44100 / 2);
  ASSERT_TRUE(rec.Ok());
  ASSERT_TRUE(rec.Connect("Kvo:Kvo audio out", true));
  ASSERT_TRUE(rig.out->Start());
  sender.Send(0x90, 69, 100, 0);
  ASSERT_TRUE(WaitUntil([&] { return sender.Sent(); }, 5.0));
  std::this_thread::sleep_for(50ms);
  rec.Record();
  ASSERT_TRUE(WaitUntil([&] { return rec.Full(); }, 10.0));
  const float* a = rec.Audio().data();
  EXPECT_GT(Rms(a, rec.Recorded()), 0.1);
  const double period = PeriodOf(a, 8192, 60, 140);  // 440 Hz: 100.2 frames
  EXPECT_NEAR(44100.0 / period, 440.0, 2.0);

  rig.in->SetSourcesChanged(nullptr);
  EXPECT_TRUE(rig.in->Disconnect(sender.PortName()));
  EXPECT_FALSE(jack_port_connected_to(jack_port_by_name(c, "Kvo:Kvo midi in"), sender.PortName()));
  rig.out->Stop();
  EXPECT_EQ(rig.synth.ShedVoices(), 0u);
}

// An oversampled sound delays the output by its decimator's latency: JACK hears of it
// as the output's capture latency (what a recording client subtracts), and of its
// return to 0 when the factor goes back to 1.
TEST(JackIo, TheOversamplingLatencyIsReportedToJack) {
  JackRig rig(64);
  REQUIRE_RIG(rig);
  jack_port_t* audioOut = jack_port_by_name(static_cast<JackAudioOutput&>(*rig.out).Client(), "Kvo:Kvo audio out");
  ASSERT_NE(audioOut, nullptr);
  ASSERT_TRUE(rig.out->Start());
  auto captured = [&] {
    jack_latency_range_t range{0, 0};
    jack_port_get_latency_range(audioOut, JackCaptureLatency, &range);
    return range;
  };
  for (int32_t factor : {2, 4, 1}) {
    rig.synth.SetOversample(factor);
    const uint32_t expected = factor == 1 ? 0 : uint32_t(std::lround(Decimator(factor).Latency()));
    EXPECT_TRUE(WaitUntil([&] { return rig.synth.LatencyFrames() == expected; }, 5.0)) << factor;
    EXPECT_TRUE(WaitUntil([&] { return captured().min == expected && captured().max == expected; }, 5.0))
        << factor << ": " << captured().min << ".." << captured().max;
  }
  rig.out->Stop();
}

// A JACK MIDI event acts at its own frame of the period: the output is silent before
// it and changes where an offline render with the event at that frame changes, 0
// frames late, at any offset.
class JackEventFrame : public testing::TestWithParam<int> {};

TEST_P(JackEventFrame, TheEventChangesTheOutputAtItsOwnFrame) {
  const int period = GetParam();
  JackRig rig(period);
  REQUIRE_RIG(rig);
  JackMidiSender sender("kvo-sender");
  ASSERT_TRUE(sender.Ok());
  ASSERT_TRUE(rig.in->Connect(sender.PortName()));
  ASSERT_TRUE(rig.out->Start());
  const int64_t onset = NoteOnset(60);
  ASSERT_GE(onset, 0);
  for (int offset : {0, 1, period / 2 + 3, period - 1}) {
    SCOPED_TRACE(offset);
    FrameRecorder rec("kvo-recorder", size_t(period) * 200);
    ASSERT_TRUE(rec.Ok());
    ASSERT_TRUE(rec.Connect("Kvo:Kvo audio out", true));
    rec.Record();
    ASSERT_TRUE(WaitUntil([&] { return rec.Recorded() >= size_t(period) * 4; }, 5.0));
    sender.Send(0x90, 60, 100, uint32_t(offset));
    ASSERT_TRUE(WaitUntil([&] { return sender.Sent(); }, 5.0));
    ASSERT_TRUE(WaitUntil([&] { return rec.Full(); }, 10.0));
    EXPECT_EQ(FirstSound(rec) - int64_t(sender.SentAt()) - onset, 0)
        << "recording from " << rec.FirstFrame() << ", first sound " << FirstSound(rec) << ", sent at "
        << sender.SentAt();
    rig.synth.Panic();
    ASSERT_TRUE(WaitUntil([&] { return rig.synth.CountVox() == 0; }, 5.0));
    std::this_thread::sleep_for(20ms);  // the panic's period has gone through the graph
  }
}

INSTANTIATE_TEST_SUITE_P(Periods, JackEventFrame, testing::Values(64, 256));

TEST(JackIo, MidiOnItsOwnClientBesideAnotherOutputPostsToTheSynth) {
  if (!JackServer::Available()) GTEST_SKIP() << "jackd is not installed (jackd2)";
  JackServer server(64);
  ASSERT_TRUE(server.Ready()) << server.why();
  Synth synth;
  MakeUnitCircle(synth);
  NullAudioOutput out(synth, 44100.0f, 256);
  std::string error;
  std::unique_ptr<MidiInput> in = OpenMidiInput("jack", synth, &out, "KvoTwo", &error);
  ASSERT_NE(in, nullptr) << error;
  EXPECT_FALSE(static_cast<JackMidiInput&>(*in).Shared());
  EXPECT_EQ(static_cast<JackMidiInput&>(*in).PortName(), "KvoTwo:Kvo midi in");
  JackMidiSender sender("kvo-sender");
  ASSERT_TRUE(sender.Ok());
  ASSERT_TRUE(in->Connect(sender.PortName()));
  ASSERT_TRUE(out.Start());
  sender.Send(0x90, 69, 100, 10);
  EXPECT_TRUE(WaitUntil([&] { return synth.CountVox() == 1; }, 5.0));
  out.Stop();
  in.reset();
}
