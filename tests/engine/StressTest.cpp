// Three threads at once, as in the running program: the MIDI thread plays, the window
// thread edits parameters, replaces envelope points, swaps terrains, changes the voice
// limit and reads the voices like the function view, and the audio thread renders.
// Run under -DKVO_SAN=thread: there must be no data race, and nothing freed under
// the audio thread (ASan).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "engine/Reclaimer.h"
#include "tests/engine/SynthFixture.h"

namespace {

float Saddle(float x, float y) { return x * y; }

TEST(Stress, MidiWindowAndAudioThreadsAtOnce) {
  SynthRig s;
  s.synth.SetGain(0.25f);
  SetPoints(s.ax, {{0, false, 0.5f}});
  SetPoints(s.ay, {{0, false, 0.5f}});

  std::atomic<bool> stop{false};
  std::atomic<long> buffers{0}, nonFinite{0}, overLimit{0};
  std::atomic<bool> midiDone{false};
  std::thread audio([&] {
    std::vector<float> buffer(64);
    while (!stop.load()) {
      s.synth.Render(buffer.data(), 64);
      for (float x : buffer)
        if (!std::isfinite(x)) nonFinite.fetch_add(1);
      if (s.voices.CountVox() > kMaxVoices) overLimit.fetch_add(1);
      buffers.fetch_add(1);
    }
  });
  std::thread midi([&] {
    std::mt19937 rng(1);
    for (int i = 0; i < 50000; ++i) {
      const uint8_t note = uint8_t(36 + rng() % 48);
      switch (rng() % 8) {
        case 0:
        case 1:
        case 2:
          s.synth.NoteOn(uint8_t(rng() % 16), note, uint8_t(rng() % 128));
          break;
        case 3:
        case 4:
          s.synth.NoteOff(uint8_t(rng() % 16), note);
          break;
        case 5:
          s.synth.ControlChange(0, uint8_t(rng() % 128), uint8_t(rng() % 128));
          break;
        case 6:
          if (rng() % 50 == 0) s.synth.AllNotesOff();
          break;
        default:
          std::this_thread::yield();
      }
      // Leave the audio thread time to drain the queue now and then.
      if (i % 256 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    midiDone = true;
  });

  std::mt19937 rng(2);
  const terrain_function terrains[3] = {dummyfunction, nullfunc, Saddle};
  long seenActive = 0;
  for (int i = 0; i < 3000 || !midiDone.load(); ++i) {
    s.params.fx = 0.5f + float(rng() % 8) * 0.25f;
    s.params.ax.one = float(rng() % 10) * 0.1f;
    s.params.dcxdt.ctlnum = int32_t(rng() % 128);
    s.params.cx0.key = float(rng() % 5) * 0.1f;
    EnvData* envs[4] = {&s.dcxdt, &s.dcydt, &s.ax, &s.ay};
    EnvData& env = *envs[rng() % 4];
    const int points = 1 + int(rng() % 6);
    env.DeleteAllPoints();
    for (int p = 0; p < points; ++p)
      env.AddPoint(new EnvPoint{float(p) * 0.1f, p > points / 2, float(rng() % 10) * 0.1f});
    env.ProduceCalcPts();
    const terrain_function f = terrains[rng() % 3];
    s.synth.SetFunction(f);
    s.synth.SetFunction(f);
    if (i % 100 == 0) s.synth.SetVoiceLimit(1 + int32_t(rng() % 20));
    if (i % 300 == 0) s.synth.RemoveOneVoice();
    // The function view's reading of the voices.
    for (const voice& v : s.voices.slot) {
      if (!v.active.atomic().load(std::memory_order_acquire)) continue;
      ++seenActive;
      volatile double sink = v.cx + v.cy + v.phasex + v.freq + v.time;
      (void)sink;
    }
    (void)s.synth.CountVox();
    if (i % 50 == 0) kvo::CollectRetired();
  }
  midi.join();
  while (buffers.load() < 200) std::this_thread::yield();
  stop = true;
  audio.join();

  // The synth holds what a cross-fade may still read until it renders past the fade.
  std::vector<float> tail(1024);
  s.synth.Render(tail.data(), 1024);
  s.synth.Render(tail.data(), 16);
  kvo::WaitForReaders();
  kvo::CollectRetired();
  EXPECT_EQ(kvo::CountRetired(), 0) << "old snapshots were not released";
  EXPECT_EQ(nonFinite.load(), 0);
  EXPECT_EQ(overLimit.load(), 0);
  EXPECT_GT(seenActive, 0) << "the window thread never saw a voice: the test exercised nothing";
  s.Apply();
  EXPECT_LE(s.voices.CountVox(), s.voices.VoiceLimit());
}

}  // namespace
