// The audio path never allocates, frees or locks: every heap and mutex call the
// calling thread makes while the synth renders is counted.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "tests/engine/SynthFixture.h"

#include "tests/support/CallCounter.h"

namespace {

using namespace callcount;

TEST(AudioPath, CountersSeeHeapAndLockCalls) { ExpectTheCountersSeeCalls(); }

TEST(AudioPath, RenderNeitherAllocatesNorLocks) {
  SynthRig s;
  SetPoints(s.dcxdt, {{0, false, 0.3f}, {1, false, -0.5f}, {2.5f, false, 0.2f}, {0.5f, true, -0.1f}});
  SetPoints(s.ax, {{0, false, 0}, {0.05f, false, 1}, {1.5f, false, 0.6f}, {0.8f, true, 0}});
  SetPoints(s.ay, {{0, false, 0.2f}, {0.3f, false, 0.9f}, {2, false, 0.5f}, {1.2f, true, 0.1f}});
  s.synth.SetVoiceLimit(20);
  std::vector<float> buffer(256);
  // Commands are posted outside, applied inside: note-ons, note-offs, controllers and
  // limits are all applied during the counted calls.
  for (int n = 0; n < 20; ++n) s.synth.NoteOn(0, uint8_t(40 + n), 100);
  Counted([&] { s.synth.Render(buffer.data(), 256); });
  EXPECT_EQ(heapCalls.load(), 0);
  EXPECT_EQ(lockCalls.load(), 0);
  EXPECT_EQ(s.voices.CountVox(), 20);

  for (int n = 0; n < 20; n += 2) s.synth.NoteOff(0, uint8_t(40 + n));
  s.synth.ControlChange(0, 1, 90);
  s.synth.SetVoiceLimit(15);
  Counted([&] {
    for (int b = 0; b < 50; ++b) s.synth.Render(buffer.data(), 16);
    s.voices.RemoveOne();
    s.synth.GuardPeriod(1.0, 16);  // an overloaded period
    s.synth.AllNotesOff();         // posting is wait-free as well
    s.synth.Render(buffer.data(), 16);
    // Events of the period itself, at their own frames, as a device's callback gives them.
    const midi_event events[] = {{3, midi_event::kNoteOn, 0, 60, 90},
                                 {7, midi_event::kControl, 0, 7, 64},
                                 {200, midi_event::kNoteOff, 0, 60, 0}};
    s.synth.Render(buffer.data(), 256, events, 3);
  });
  EXPECT_EQ(heapCalls.load(), 0);
  EXPECT_EQ(lockCalls.load(), 0);
}

}  // namespace
