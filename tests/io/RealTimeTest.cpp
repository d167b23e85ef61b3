// The audio threads never allocate, free or lock while kvo renders on them: every
// heap and mutex call made on the one watched thread is counted (the device library's
// own work on it included). JACK: the process thread, while 20 voices sound and MIDI
// arrives both at its own frame (JACK MIDI) and through the synth's queue. PulseAudio:
// the client library's mainloop thread, which renders in the stream's write callback;
// libpulse takes its own mainloop mutex there around every poll (uncontended: no
// thread of ours takes it while the stream runs), so only its heap calls are held to
// zero. Other threads (the test's, the sender's, the notification threads) are not
// counted: they may lock as they please.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "tests/io/IoRig.h"
#include "tests/support/JackServer.h"
#include "tests/io/PulseServer.h"
#include "io/audio/AudioOutput.h"
#include "io/audio/JackAudioOutput.h"
#include "io/audio/PulseAudioOutput.h"
#include "io/midi/MidiInput.h"

#include "tests/support/CallCounter.h"

namespace {

using namespace std::chrono_literals;
using namespace callcount;

// A client whose process callback allocates and locks when asked: the counters see
// what a JACK process thread does.
struct Offender {
  Offender() {
    client = jack_client_open("kvo-offender", JackNoStartServer, nullptr);
    if (!client) return;
    jack_set_process_callback(
        client,
        +[](jack_nframes_t, void* arg) {
          auto* o = static_cast<Offender*>(arg);
          if (o->offend.exchange(false)) {
            static void* volatile block;  // kept, so the pair is not optimised away
            block = std::malloc(32);
            std::free(block);
            pthread_mutex_lock(&o->mutex);
            pthread_mutex_unlock(&o->mutex);
            o->done = true;
          }
          return 0;
        },
        this);
    if (jack_activate(client) != 0) {
      jack_client_close(client);
      client = nullptr;
    }
  }
  ~Offender() {
    if (!client) return;
    jack_deactivate(client);
    jack_client_close(client);
  }
  jack_client_t* client = nullptr;
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  std::atomic<bool> offend{false};
  std::atomic<bool> done{false};
};

TEST(JackRealTime, TheCountersSeeAProcessThreadThatAllocatesAndLocks) {
#if !KVO_COUNT_LIBC
  GTEST_SKIP() << "a sanitizer owns malloc and the mutex calls";
#endif
  if (!JackServer::Available()) GTEST_SKIP() << "jackd is not installed (jackd2)";
  JackServer server(64);
  ASSERT_TRUE(server.Ready()) << server.why();
  Offender o;
  ASSERT_NE(o.client, nullptr);
  Watch(jack_client_thread_id(o.client));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(heapCalls.load() + lockCalls.load(), 0) << "the idle callback";
  o.offend = true;
  ASSERT_TRUE(WaitUntil([&] { return o.done.load(); }, 5.0));
  Unwatch();
  EXPECT_EQ(heapCalls.load(), 2);
  EXPECT_EQ(lockCalls.load(), 1);
}

TEST(JackRealTime, RenderingTwentyVoicesWithMidiNeitherAllocatesNorLocks) {
#if !KVO_COUNT_LIBC
  GTEST_SKIP() << "a sanitizer owns malloc and the mutex calls";
#endif
  if (!JackServer::Available()) GTEST_SKIP() << "jackd is not installed (jackd2)";
  JackServer server(64);
  ASSERT_TRUE(server.Ready()) << server.why();
  Synth synth;
  MakeUnitCircle(synth);
  std::string error;
  std::unique_ptr<AudioOutput> out = OpenAudioOutput("jack", synth, "Kvo", &error);
  ASSERT_NE(out, nullptr) << error;
  std::unique_ptr<MidiInput> in = OpenMidiInput("jack", synth, out.get(), "Kvo", &error);
  ASSERT_NE(in, nullptr) << error;
  JackMidiSender sender("kvo-sender");
  ASSERT_TRUE(sender.Ok());
  ASSERT_TRUE(in->Connect(sender.PortName()));
  auto& jack = static_cast<JackAudioOutput&>(*out);
  ASSERT_TRUE(out->Start());
  // Up to speed before counting: the first callback notes its thread, and the first
  // notes make their voices.
  for (int i = 0; i < 19; i++) synth.NoteOn(0, uint8_t(40 + i), 100);
  ASSERT_TRUE(WaitUntil([&] { return synth.CountVox() == 19; }, 5.0));

  Watch(jack_client_thread_id(jack.Client()));
  const uint64_t cycles0 = jack.Cycles();
  // Through JACK MIDI at their own frames: notes that take the 20th voice and steal,
  // releases, a controller and all-notes-off at the end; through the queue: notes from
  // this thread.
  const uint8_t messages[][3] = {{0x90, 70, 100}, {0xB0, 1, 90}, {0x90, 71, 90}, {0x80, 70, 0}, {0x90, 72, 80},
                                 {0x90, 70, 0},   {0xE0, 0, 80}, {0x90, 73, 60}, {0x80, 71, 0}, {0x90, 74, 100}};
  int sent = 0;
  for (int round = 0; round < 3; round++) {
    for (const auto& m : messages) {
      sender.Send(m[0], m[1], m[2], uint32_t((sent * 23) % 64));
      ASSERT_TRUE(WaitUntil([&] { return sender.Sent(); }, 5.0));
      sent++;
      synth.NoteOn(0, uint8_t(80 + sent % 8), 90);
      synth.NoteOff(0, uint8_t(80 + (sent + 4) % 8));
    }
  }
  const int voicesWhileCounted = synth.CountVox();
  sender.Send(0xB0, 120, 0, 10);  // all sound off: every voice goes
  ASSERT_TRUE(WaitUntil([&] { return sender.Sent(); }, 5.0));
  std::this_thread::sleep_for(30ms);
  Unwatch();
  const uint64_t cycles = jack.Cycles() - cycles0;

  EXPECT_EQ(heapCalls.load(), 0);
  EXPECT_EQ(lockCalls.load(), 0);
  // What was counted was rendering with voices sounding and events arriving.
  EXPECT_GT(cycles, 30u);
  EXPECT_EQ(voicesWhileCounted, 20);
  EXPECT_TRUE(WaitUntil([&] { return synth.CountVox() == 0; }, 2.0)) << "the JACK MIDI all-sound-off did not act";
  out->Stop();
  in.reset();
}

// The terrain runs on the audio thread: its first call there names the thread.
std::atomic<bool> named{false};
std::atomic<pthread_t> audioThread{};
float NamingTerrain(float x, float) {
  if (!named.load(std::memory_order_relaxed)) {
    audioThread.store(pthread_self());
    named.store(true, std::memory_order_release);
  }
  return x;
}

TEST(PulseRealTime, RenderingTwentyVoicesAllocatesNothingOnTheMainloopThread) {
#if !KVO_COUNT_LIBC
  GTEST_SKIP() << "a sanitizer owns malloc";
#endif
  PulseServer server(44100);
  if (!server.Ready()) GTEST_SKIP() << server.why();
  Synth synth;
  MakeUnitCircle(synth, NamingTerrain);
  std::string error;
  std::unique_ptr<AudioOutput> out = OpenAudioOutput("pulse", synth, "Kvo", &error);
  ASSERT_NE(out, nullptr) << error;
  auto& pulse = static_cast<PulseAudioOutput&>(*out);
  ASSERT_TRUE(out->Start());
  for (int i = 0; i < 19; i++) synth.NoteOn(0, uint8_t(40 + i), 100);
  ASSERT_TRUE(WaitUntil([&] { return synth.CountVox() == 19 && named.load(std::memory_order_acquire); }, 5.0));
  // Past a fresh null sink's first block (it may play out up to two seconds it had
  // rendered ahead), so that the stream runs at its own pace while counted.
  const uint64_t p0 = pulse.Periods();
  ASSERT_TRUE(WaitUntil([&] { return pulse.Periods() > p0 + 20; }, 5.0));

  Watch(audioThread.load());
  const uint64_t periods0 = pulse.Periods();
  for (int i = 0; i < 150; i++) {              // 1.5 s
    synth.NoteOn(0, uint8_t(70 + i % 8), 90);  // the 20th voice, then stealing
    synth.NoteOff(0, uint8_t(70 + (i + 4) % 8));
    std::this_thread::sleep_for(10ms);
  }
  const int voicesWhileCounted = synth.CountVox();
  Unwatch();

  EXPECT_EQ(heapCalls.load(), 0);
  EXPECT_GT(lockCalls.load(), 0) << "libpulse's own mainloop lock: the watched thread is the mainloop's";
  EXPECT_GT(pulse.Periods() - periods0, 30u);
  EXPECT_EQ(voicesWhileCounted, 20);
  out->Stop();
}

}  // namespace
