// Envelope construction, evaluation and snapshot release.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <chrono>
#include <cmath>
#include <limits>
#include <cstring>
#include <random>
#include <thread>

#include "engine/EnvData.h"
#include "engine/Reclaimer.h"
#include "tests/engine/SynthFixture.h"

namespace {

// Pins down what an envelope returns at chosen times and when its old snapshots may be freed.
// Point lists are set through SetPoints, or AddPoint followed by ProduceCalcPts, then read through
// Value or, on a snapshot, through Scan, Evaluate and EvaluateBlock. The expected values fix the
// rules: straight lines between points, a hold at the last key-down point, and a release ramp that
// starts from the note-off value. The last two tests drive the reader slots, pairing each
// EnterRead with a LeaveRead before the slot is unregistered.
TEST(Envelope, ConstructionPointAndRanges) {
  struct Case {
    // The start value is 0 where the range contains it and the minimum otherwise: -3..-1 starts at
    // -3, not at the nearer end -1.
    float min, max, span, start;
  } cases[] = {{-1, 1, 10, 0}, {0, 1, 10, 0}, {0.25f, 2, 3, 0.25f}, {-3, -1, 6, -3}};
  for (const Case& c : cases) {
    EnvData env(c.min, c.max, c.span);
    ASSERT_EQ(env.CountPoints(), 1);
    EXPECT_EQ(env.PointAt(0)->t, 0.0f);
    EXPECT_FALSE(env.PointAt(0)->fku);
    EXPECT_EQ(env.PointAt(0)->val, c.start) << c.min << ".." << c.max;
    EXPECT_FLOAT_EQ(env.KeyDownSpan(), c.span * 2 / 3);
    EXPECT_EQ(env.Value(3.0f, false, 0.7f), c.start);
  }
}

// A lone point outlasts the release too: the note-off value -0.9 is ignored, whereas two key-down
// points without a key-up part hold the note-off value.
TEST(Envelope, SinglePointHoldsForAnyTime) {
  EnvData env(-1, 1, 10);
  SetPoints(env, {{0, false, 0.4f}});
  for (float t : {0.0f, 1.0f, 100.0f})
    for (bool released : {false, true}) EXPECT_EQ(env.Value(t, released, -0.9f), 0.4f);
}

TEST(Envelope, HeldInterpolatesThenSustains) {
  EnvData env(0, 1, 10);
  SetPoints(env, {{0, false, 0}, {1, false, 1}, {3, false, 0.5f}, {1, true, 0.1f}});
  EXPECT_FLOAT_EQ(env.Value(0.5f, false, 0), 0.5f);
  // Halfway from (1, 1) to (3, 0.5), so 0.75.
  EXPECT_FLOAT_EQ(env.Value(2.0f, false, 0), 0.75f);
  EXPECT_EQ(env.Value(3.0f, false, 0), 0.5f);
  EXPECT_EQ(env.Value(50.0f, false, 0), 0.5f);  // sustain at the last key-down point
  // Without a key-up part the last point holds as well.
  SetPoints(env, {{0, false, 0}, {2, false, 0.8f}});
  EXPECT_EQ(env.Value(7.0f, false, 0), 0.8f);
}

TEST(Envelope, ReleasedWithoutKeyUpHoldsTheNoteOffValue) {
  EnvData env(0, 1, 10);
  SetPoints(env, {{0, false, 0}, {2, false, 0.8f}});
  for (float t : {0.0f, 0.3f, 9.0f}) EXPECT_EQ(env.Value(t, true, 0.37f), 0.37f);
}

TEST(Envelope, ReleasedRampsFromNoteOffValueThroughKeyUpPoints) {
  EnvData env(0, 1, 10);
  SetPoints(env, {{0, false, 0}, {1, false, 1}, {0.5f, true, 0.2f}, {1.5f, true, 0}});
  const float relval = 0.6f;
  EXPECT_FLOAT_EQ(env.Value(0.0f, true, relval), relval);
  // Key-up times count from the release: 0.25 is halfway to the first key-up point at 0.5, giving
  // (0.6 + 0.2) / 2 = 0.4.
  EXPECT_FLOAT_EQ(env.Value(0.25f, true, relval), (relval + 0.2f) / 2);
  EXPECT_FLOAT_EQ(env.Value(1.0f, true, relval), 0.1f);
  EXPECT_EQ(env.Value(5.0f, true, relval), 0.0f);
}

// A key-up point at time 0 leaves no room for a ramp, so the note-off value 0.9 never shows; at
// 0.5 the result is halfway from 0.3 to 0.
TEST(Envelope, FirstKeyUpPointAtZeroGivesItsOwnValue) {
  EnvData env(0, 1, 10);
  SetPoints(env, {{0, false, 0}, {1, false, 1}, {0, true, 0.3f}, {1, true, 0}});
  EXPECT_EQ(env.Value(0.0f, true, 0.9f), 0.3f);
  EXPECT_FLOAT_EQ(env.Value(0.5f, true, 0.9f), 0.15f);
}

// Comparisons with NaN are false, so the search must fall through to a defined end value instead
// of interpolating with NaN.
TEST(Envelope, NanTimeMatchesNoSegment) {
  EnvData env(0, 1, 10);
  SetPoints(env, {{0, false, 0}, {1, false, 1}, {0.5f, true, 0.2f}, {1.5f, true, 0.05f}});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(env.Value(nan, false, 0.4f), 1.0f);  // the sustain
  EXPECT_EQ(env.Value(nan, true, 0.4f), 0.05f);  // the last key-up value
}

TEST(Envelope, EmptyListStillEvaluates) {
  EnvData env(0.5f, 1, 10);
  env.DeleteAllPoints();
  env.ProduceCalcPts();
  // With no points both states give 0.5, this range's minimum, and the note-off value 0.7 is
  // ignored.
  EXPECT_EQ(env.Value(1.0f, false, 0), 0.5f);
  EXPECT_EQ(env.Value(1.0f, true, 0.7f), 0.5f);
}

// The renderer resumes each search from the segment it found last time. It must give
// the linear scan's value for every time, whatever the hint, ordered or not, with
// repeated times, and as time runs forward, jumps back (note-off) or is odd.
TEST(Envelope, ResumedSearchEqualsLinearScan) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> val(-1, 1);
  std::uniform_int_distribution<int> coin(0, 3);
  for (int round = 0; round < 400; ++round) {
    EnvData env(-1, 1, 10);
    env.DeleteAllPoints();
    // One to six key-down points and zero to four key-up points, so releases without a key-up part
    // are covered as well.
    const int down = 1 + int(rng() % 6), up = int(rng() % 5);
    const bool shuffled = round % 5 == 0;
    float t = 0;
    for (int i = 0; i < down; ++i) {
      if (i > 0 && coin(rng)) t += float(rng() % 4) * 0.25f;  // repeated times too
      // Every fifth round draws each key-down time independently from 0 to 3.5, so the times
      // follow no order.
      env.AddPoint(new EnvPoint{shuffled ? float(rng() % 8) * 0.5f : t, false, val(rng)});
    }
    t = float(rng() % 2) * 0.25f;
    for (int i = 0; i < up; ++i) {
      if (i > 0) t += float(rng() % 3) * 0.5f;
      env.AddPoint(new EnvPoint{t, true, val(rng)}, shuffled ? int(rng() % 4) : -1);
    }
    env.ProduceCalcPts();
    const env_view view = env.Snapshot();
    // Starts anywhere from -2 to 6, which can lie outside a short list. It is declared outside the
    // loop over released, so the released pass begins with whatever the held pass left.
    int32_t hint = int32_t(rng() % 9) - 2;
    const float relval = val(rng);
    for (bool released : {false, true}) {
      for (int step = 0; step < 60; ++step) {
        // Forty steps climb from 0 to 4.875, then times jump at random below 5, and the last is
        // infinity.
        float ts = step < 40 ? float(step) * 0.125f : float(rng() % 50) * 0.1f;
        if (step == 59) ts = std::numeric_limits<float>::infinity();
        const float expected = EnvData::Scan(view.points, view.count, ts, released, relval);
        const float got = EnvData::Evaluate(view, ts, released, relval, hint);
        // Equality is exact, so a shortcut in the resumed search may not change even the rounding.
        ASSERT_EQ(got, expected) << "round " << round << " t " << ts << " released " << released;
      }
      // The renderer's chunks: times that grow by a sample period, and some that repeat
      // or fall back.
      float times[64], out[64];
      double now = double(rng() % 40) * 0.1;
      for (int i = 0; i < 64; ++i) {
        times[i] = float(now);
        // Every seventh step repeats the time; in every third round sample 30 is followed by a
        // drop of 0.5. By then the time has grown by about 1.25, so it stays non-negative.
        now += (i == 30 && round % 3 == 0) ? -0.5 : (i % 7 == 0 ? 0.0 : 0.05);
      }
      int32_t blockHint = int32_t(rng() % 6);
      EnvData::EvaluateBlock(view, times, 64, released, relval, blockHint, out);
      for (int i = 0; i < 64; ++i)
        ASSERT_EQ(out[i], EnvData::Scan(view.points, view.count, times[i], released, relval))
            << "round " << round << " sample " << i << " t " << times[i];
    }
  }
}

// The renderer evaluates a run of times by one formula when Formula accepts it: the
// formula must give EvaluateBlock's values bit for bit, and runs inside one segment
// must mostly be accepted (a formula that is never used would pass the first check).
TEST(Envelope, FormulaOfARunGivesTheBlockValues) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> val(-1, 1);
  int accepted = 0, runs = 0;
  for (int round = 0; round < 300; ++round) {
    EnvData env(-1, 1, 10);
    env.DeleteAllPoints();
    const int down = 1 + int(rng() % 5), up = int(rng() % 4);
    float t = 0;
    for (int i = 0; i < down; ++i) {
      if (i > 0) t += float(rng() % 4) * 0.25f;  // repeated times too
      env.AddPoint(new EnvPoint{t, false, val(rng)});
    }
    t = float(rng() % 2) * 0.25f;  // a first key-up point at 0 too
    for (int i = 0; i < up; ++i) {
      if (i > 0) t += float(rng() % 3) * 0.5f;
      env.AddPoint(new EnvPoint{t, true, val(rng)});
    }
    env.ProduceCalcPts();
    const env_view view = env.Snapshot();
    const float relval = val(rng);
    int32_t hint = 0;
    for (bool released : {false, true}) {
      for (int run = 0; run < 20; ++run) {
        // 16 samples as the renderer times them, some runs across a point.
        float times[16], want[16];
        double now = double(rng() % 60) * 0.05 + (run % 2 ? 0.0 : 0.01);
        const double dt = run % 4 == 3 ? 0.02 : 1.0 / 44100.0;
        for (float& x : times) {
          x = float(now);
          now += dt;
        }
        int32_t blockHint = 0;
        EnvData::EvaluateBlock(view, times, 16, released, relval, blockHint, want);
        env_formula f;
        ++runs;
        if (!EnvData::Formula(view, times[0], times[15], released, relval, hint, &f)) continue;
        ++accepted;
        for (int i = 0; i < 16; ++i) {
          const float got = f.constant ? f.a : f.a + f.b * (times[i] - f.c) / f.d;
          ASSERT_EQ(std::memcmp(&got, &want[i], sizeof got), 0)
              << "round " << round << " t " << times[i] << " released " << released << ": " << got << " against "
              << want[i];
        }
      }
    }
  }
  EXPECT_GT(accepted, runs / 2);
  EXPECT_LT(accepted, runs);  // runs across a point are refused
}

TEST(Envelope, OldSnapshotIsFreedOnlyAfterTheReaderLeaves) {
  kvo::CollectRetired();
  const int32_t before = kvo::CountRetired();
  kvo::ReaderSlot* reader = kvo::RegisterReader();
  ASSERT_NE(reader, nullptr);
  EnvData env(0, 1, 10);
  // Clears anything retired while the envelope was built, so the count below covers just the two
  // SetPoints calls.
  kvo::CollectRetired();

  kvo::EnterRead(reader);
  const env_view seen = env.Snapshot();
  SetPoints(env, {{0, false, 0.25f}, {1, false, 1}});  // retires the snapshot in use
  SetPoints(env, {{0, false, 0.5f}});
  // Both replaced snapshots wait, even the one published after the reader entered.
  EXPECT_EQ(kvo::CountRetired(), before + 2);
  EXPECT_EQ(seen.points[0].val, 0.0f);  // still readable (ASan would catch a free)
  kvo::LeaveRead(reader);

  kvo::CollectRetired();
  EXPECT_EQ(kvo::CountRetired(), before);
  EXPECT_EQ(env.Value(0, false, 0), 0.5f);
  kvo::UnregisterReader(reader);
}

TEST(Reclaimer, WaitForReadersBlocksUntilTheReaderLeaves) {
  kvo::ReaderSlot* reader = kvo::RegisterReader();
  ASSERT_NE(reader, nullptr);
  std::atomic<bool> left{false};
  kvo::EnterRead(reader);
  std::thread audio([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Set before leaving, so once WaitForReaders returns this flag must already be true.
    left = true;
    kvo::LeaveRead(reader);
  });
  bool released = false;
  kvo::Retire([&] { released = true; });
  // Collecting does not wait: with the reader still inside, it returns and leaves the callback
  // pending.
  kvo::CollectRetired();
  EXPECT_FALSE(released);
  kvo::WaitForReaders();
  EXPECT_TRUE(left.load());
  // WaitForReaders also runs the pending callback, with no further collect needed.
  EXPECT_TRUE(released);
  audio.join();

  // A reader outside its section holds nothing up, and a later entry does not either.
  kvo::EnterRead(reader);
  kvo::LeaveRead(reader);
  bool second = false;
  kvo::Retire([&] { second = true; });
  kvo::EnterRead(reader);  // entered after the retire: cannot see the object
  kvo::CollectRetired();
  EXPECT_TRUE(second);
  kvo::LeaveRead(reader);
  kvo::UnregisterReader(reader);
}

// Any number of synths may read at once (a host with many plugin instances): the
// reader that came last is waited for as the first one is, and slots given up are
// reused rather than piling up.
TEST(Reclaimer, EveryReaderIsWaitedForHoweverMany) {
  std::vector<kvo::ReaderSlot*> readers;
  for (int i = 0; i < 100; ++i) {
    readers.push_back(kvo::RegisterReader());
    ASSERT_NE(readers.back(), nullptr) << i;
  }
  std::sort(readers.begin(), readers.end());
  EXPECT_EQ(std::adjacent_find(readers.begin(), readers.end()), readers.end()) << "two readers share a slot";
  kvo::ReaderSlot* last = readers.back();
  kvo::EnterRead(last);
  bool released = false;
  kvo::Retire([&] { released = true; });
  kvo::CollectRetired();
  EXPECT_FALSE(released) << "freed under a reader";
  kvo::LeaveRead(last);
  kvo::CollectRetired();
  EXPECT_TRUE(released);

  kvo::UnregisterReader(readers[0]);
  kvo::ReaderSlot* again = kvo::RegisterReader();
  EXPECT_EQ(again, readers[0]) << "a slot given up is taken again";
  for (kvo::ReaderSlot* r : readers) kvo::UnregisterReader(r);
}

// A reader may hold its section between calls (a cross-fade reads old data in its
// next call): what it could see stays, yet a writer waiting for readers is not held up
// by it, and a hold left for good is revoked, which the reader learns when it resumes.
TEST(Reclaimer, AHeldSectionKeepsDataWithoutBlockingWaiters) {
  kvo::ReaderSlot* reader = kvo::RegisterReader();
  ASSERT_NE(reader, nullptr);
  kvo::EnterRead(reader);
  kvo::HoldRead(reader);
  bool freed = false;
  kvo::Retire([&] { freed = true; });
  const auto start = std::chrono::steady_clock::now();
  kvo::WaitForReaders();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "a held reader blocked";
  kvo::CollectRetired();
  EXPECT_FALSE(freed) << "freed under a held section";
  EXPECT_TRUE(kvo::ResumeRead(reader));
  kvo::LeaveRead(reader);
  kvo::CollectRetired();
  EXPECT_TRUE(freed);

  // Held and never resumed: revoked once the hold is stale.
  kvo::EnterRead(reader);
  kvo::HoldRead(reader);
  bool second = false;
  kvo::Retire([&] { second = true; });
  kvo::CollectRetired();
  EXPECT_FALSE(second);
  std::this_thread::sleep_for(std::chrono::duration<double>(kvo::kStaleHoldSeconds + 0.1));
  kvo::CollectRetired();
  EXPECT_TRUE(second) << "a stale hold kept its data";
  EXPECT_FALSE(kvo::ResumeRead(reader)) << "the reader must learn of the revocation";
  kvo::LeaveRead(reader);
  kvo::UnregisterReader(reader);
}

}  // namespace
