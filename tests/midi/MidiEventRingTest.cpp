/*
 * Checks a fixed-size event queue for its limits on one thread, then for order and content between
 * two.
 */
#include <gtest/gtest.h>

#include <thread>

#include "MidiEventRing.h"

namespace {
TEST(MidiEventRing, FullAndOversizeEventsAreRefused) {
  MidiEventRing<4> ring;
  const uint8 note[] = {0x90, 60, 100};
  for (uint32 i = 0; i < 4; ++i) EXPECT_TRUE(ring.Push(i, note, 3));
  EXPECT_FALSE(ring.Push(9, note, 3));
  uint8 big[RawMidiEvent::kMaxBytes + 1] = {};
  RawMidiEvent e;
  // Frees a slot first, so that the two refusals below come from the event's length and not from a
  // full ring.
  ASSERT_TRUE(ring.Pop(&e));
  EXPECT_EQ(e.frame, 0u);
  EXPECT_FALSE(ring.Push(1, big, sizeof big));
  EXPECT_FALSE(ring.Push(1, note, 0));
  EXPECT_TRUE(ring.Push(4, note, 3));
  for (uint32 i = 1; i <= 4; ++i) {
    ASSERT_TRUE(ring.Pop(&e));
    EXPECT_EQ(e.frame, i);
    EXPECT_EQ(e.length, 3);
    EXPECT_EQ(e.bytes[1], 60);
  }
  EXPECT_FALSE(ring.Pop(&e));
}

// Two threads: every event arrives once, in order, intact (run under TSan too).
TEST(MidiEventRing, ConcurrentProducerAndConsumer) {
  static MidiEventRing<64> ring;
  constexpr uint32 kCount = 200000;
  std::thread producer([] {
    for (uint32 i = 0; i < kCount;) {
      // The bytes follow from the index, so the consumer can work them out again: i = 200 gives
      // 0x98, 72, 1.
      const uint8 b[] = {uint8(0x90 | (i & 15)), uint8(i & 127), uint8((i >> 7) & 127)};
      // A full ring refuses the event; i then stays put and the same event is tried again.
      if (ring.Push(i, b, 3)) ++i;
    }
  });
  uint32 next = 0;
  bool intact = true;
  while (next < kCount) {
    RawMidiEvent e;
    if (!ring.Pop(&e)) continue;
    intact = intact && e.frame == next && e.bytes[1] == (next & 127) &&
             e.bytes[2] == ((next >> 7) & 127);
    ++next;
  }
  producer.join();
  EXPECT_TRUE(intact);
}
}  // namespace
