// The plugin's audio-thread calls (run and work_response, as a host makes them) never
// allocate, free or lock: every heap and mutex call the calling thread makes inside
// them is counted, over a session that plays notes and controllers, moves every kind of
// port, sets the expression, sample, sound-document, tuning and keymap properties, asks
// for them, sets the sound's numbers, an envelope and the sheet's fields, sends a value
// too long to take, follows the orbits, bends, changes programs (one with no sound), and installs what the
// worker built. The worker's own jobs run outside the counted calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "tests/plugin/Lv2TestHost.h"

#include "tests/support/CallCounter.h"

namespace {

using namespace lv2test;
using namespace callcount;

TEST(PluginAudioThread, CountersSeeHeapAndLockCalls) { ExpectTheCountersSeeCalls(); }

TEST(PluginAudioThread, RunAndWorkResponseNeitherAllocateNorLock) {
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  struct block {
    std::vector<timed_event> events;
    const char* port;
    float value;
  };
  const std::string build = KVO_BINARY_DIR;
  const std::vector<block> session = {
      {{NoteOn(0, 60, 100), NoteOn(5, 64, 90), NoteOn(77, 67, 80)}, nullptr, 0},
      {{Control(3, 1, 100), NoteOff(100, 60), SetNumber(4, "ax_env", 0.4f)}, nullptr, 0},
      {{SetProperty(10, kExpression, "sin(2*x)*cos(3*y)", false), NoteOn(20, 72, 110)}, "voices", 4},
      {{}, "channel", 1},  // (the worker's terrain arrives here)
      {{SetProperty(0, "get", "", false)}, "gain", 0.6f},
      {{SetProperty(1, kSample, build + "/samples/pluck.wav", true), SetNumber(2, "dcxdt_ctlnum", 1)}, nullptr, 0},
      {{NoteOn(30, 50, 100)}, "channel", 0},
      {{SetProperty(0, kTuning, build + "/tunings/19-equal.scl", true), Bend(9, 4000)}, nullptr, 0},
      {{Program(3, 5), NoteOn(4, 61, 90)}, nullptr, 0},
      {{SetProperty(0, kKeymap, build + "/tunings/a440-on-a.kbm", true), Bend(10, -8192)}, nullptr, 0},
      {{Program(0, 120), SetProperty(1, kTuning, "", true)}, nullptr, 0},
      {{SetProperty(2, kSoundDocument, build + "/sounds/glass-bell.xml", true), SetNumber(3, "fy", 2)}, nullptr, 0},
      {{NoteOn(0, 62, 100), NoteOn(1, 65, 100), NoteOn(2, 69, 100)}, "voices", 20},
      {{NoteOff(50, 62), Control(60, 7, 3)}, nullptr, 0},
      {{SetVector(0, "axEnvelope", {0, 0, 0, 0.1f, 0, 1, 0.2f, 1, 0}), SetNumber(1, "displayWidth", 9)}, nullptr, 0},
      {{SetNumber(0, "sampleFrequency", 330), Get(1, NumberURI("orbits")), SetProperty(2, "get", "", false)},
       nullptr,
       0},
      {{SetProperty(0, kExpression, std::string(5000, 'x'), false), NoteOn(9, 64, 100)}, nullptr, 0},
  };
  double energy = 0;
  for (int round = 0; round < 3; ++round) {
    for (const block& b : session) {
      instance.PrepareEvents(b.events);
      if (b.port) instance.Control(b.port) = b.value;
      Counted([&] { instance.RunPrepared(256); });
      EXPECT_EQ(heapCalls.load(), 0) << "round " << round;
      EXPECT_EQ(lockCalls.load(), 0) << "round " << round;
      for (int i = 0; i < 256; ++i) energy += double(instance.Out()[i]) * instance.Out()[i];
      instance.CollectNotifications();
      instance.Work();  // the worker thread: compiles, loads, unloads
    }
  }
  // The session did what it says: it sounded, and the properties arrived.
  EXPECT_GT(energy, 1e-3);
  EXPECT_EQ(instance.Notified().at(kSoundDocument), build + "/sounds/glass-bell.xml");
  EXPECT_EQ(instance.Notified().at(kTuning), "");
  EXPECT_EQ(instance.Warnings().size(), 3u);  // program 120, once a round
  EXPECT_EQ(instance.Vectors()["axEnvelope"].back().size(), 9u);
  EXPECT_FALSE(instance.Vectors()["orbits"].empty());
  EXPECT_NE(instance.Notified().at(kExpression), "");  // glass-bell's, after the sample
  EXPECT_EQ(instance.Errors().size(), 3u) << "the expression too long, once a round";
}

}  // namespace
