// End to end through the whole synthesizer on JACK: jack_midiseq connected to
// "Kvo midi in" plays notes that sound on "Kvo audio out" at their pitch,
// starting and stopping where the sequence says (up to the path's delay).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "JackServer.h"
#include "MidiAudioRig.h"
#include "MidiRoster.h"

namespace {

BMidiProducer* FindProducerNamed(const std::string& name) {
  int32 id = 0;
  while (BMidiProducer* p = BMidiRoster::MidiRoster()->NextProducer(&id)) {
    if (p->NameString() == name) return p;
    p->Release();
  }
  return nullptr;
}

TEST(JackMidiAudioE2E, SequencedNotesSoundAtTheirPitchAndTimes) {
  JackServer server(64);
  if (!server.why().empty()) GTEST_SKIP() << server.why();
  if (!HaveProgram("jack_midiseq")) GTEST_SKIP() << "jack_midiseq is not installed";
  constexpr double kRate = 44100;

  pid_t seq = -1;
  {
    MidiAudioRig rig;
    std::string why = rig.Up();
    ASSERT_EQ(why, "");
    FrameRecorder rec("kvo-e2e-rec", size_t(2.5 * kRate));
    ASSERT_TRUE(rec.Ok());
    ASSERT_TRUE(rec.Connect("Kvo:Kvo audio out", true));

    // A one-second loop: A4 for a quarter second from 0, A5 for a quarter second from 0.5 s.
    seq = Spawn({"jack_midiseq", "kvoseq", "44100", "0", "69", "11025", "22050", "81", "11025"});
    ASSERT_GT(seq, 0);
    BMidiProducer* producer = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (producer = FindProducerNamed("kvoseq:out")) != nullptr; }, 5));
    ASSERT_EQ(producer->Connect(rig.Consumer()), B_OK);
    producer->Release();
    ASSERT_TRUE(rec.Connect("kvoseq:out", false));

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rec.Record();
    ASSERT_TRUE(WaitUntil([&] { return rec.Full(); }, 30)) << "recorded " << rec.Recorded() << " frames";
    Stop(seq);

    const std::vector<float>& x = rec.Audio();
    std::vector<FrameRecorder::MidiEvent> events = rec.Midi();
    const long first = long(rec.FirstFrame());
    int checked = 0;
    for (size_t i = 0; i + 2 < events.size(); ++i) {
      const auto& on = events[i];
      const auto& off = events[i + 1];
      const auto& next = events[i + 2];
      if ((on.status & 0xF0) != 0x90 || on.data2 == 0) continue;
      const long onAt = long(on.frame) - first, offAt = long(off.frame) - first, nextAt = long(next.frame) - first;
      if (onAt < 0 || nextAt > long(x.size())) continue;
      ASSERT_EQ(off.data1, on.data1) << "the sequence plays one note at a time";

      // Level and pitch from the held part, well inside the note.
      const long from = onAt + 2205, to = offAt - 1000;
      float peak = 0;
      for (long k = from; k < to; ++k) peak = std::max(peak, std::fabs(x[size_t(k)]));
      ASSERT_GT(peak, 0.01f) << "note " << int(on.data1) << " is silent";
      const double expected = kRate / (440.0 * std::pow(2.0, (on.data1 - 69) / 12.0));
      const double period = PeriodOf(&x[size_t(from)], 4096, int(expected * 0.7), int(expected * 1.4));
      EXPECT_NEAR(period, expected, 0.5) << "note " << int(on.data1);

      // Onset and end by a tenth of that level; the delay of the path is the same
      // at both ends and bounded even on a loaded machine.
      const float level = 0.1f * peak;
      const long start = FirstAbove(x, onAt - 2205, offAt, level);
      const long end = LastAbove(x, onAt, nextAt, level);
      ASSERT_GE(start, 0);
      ASSERT_GE(end, 0);
      const double startDelay = (start - onAt) / kRate, endDelay = (end - offAt) / kRate;
      std::printf("note %d: sounds %.1f ms after its note-on, stops %.1f ms after its note-off, period %.3f (%.3f)\n",
                  on.data1, startDelay * 1e3, endDelay * 1e3, period, expected);
      EXPECT_GE(startDelay, 0.0) << "sound before its note-on";
      EXPECT_LE(startDelay, 0.1);
      EXPECT_GE(endDelay, 0.0) << "sound stopped before its note-off";
      EXPECT_LE(endDelay, 0.15);
      EXPECT_NEAR(endDelay - startDelay, 0.01, 0.03) << "the release is 10 ms long";
      ++checked;
    }
    EXPECT_GE(checked, 3) << "too few whole notes in the recording";
  }
  Stop(seq);
}
}  // namespace
