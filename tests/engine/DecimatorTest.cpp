// The decimator from 2, 4 and 8 times the output rate: its response measured from the
// impulse responses it gives (stop band, ripple, delay), tones that would fold into
// the audible band, output that does not depend on how the input is cut into calls,
// and no heap call while it runs.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/Decimator.h"
#include "tests/support/DecimatorResponse.h"
#include "tests/support/CallCounter.h"

namespace {

constexpr double kRate = 44100.0;  // the output rate
constexpr double kPi = 3.14159265358979323846;

double Db(double x) { return 20.0 * std::log10(x); }

TEST(Decimator, MeetsItsStopBandRippleAndLatency) {
  for (int factor : {2, 4, 8}) {
    SCOPED_TRACE(factor);
    const Decimator d(factor);
    EXPECT_EQ(d.Factor(), factor);
    const std::vector<double> g = DecimatorImpulseResponse(factor);
    // From the output's Nyquist frequency to the input's.
    double stop = 0.0;
    for (double hz = kRate / 2; hz <= factor * kRate / 2; hz += 2.0)
      stop = std::fmax(stop, std::abs(DecimatorResponse(g, factor, hz, kRate)));
    EXPECT_LE(Db(stop), -100.0);
    // Flat to 20 kHz.
    double ripple = 0.0;
    for (double hz = 0.0; hz <= 20000.0; hz += 2.0)
      ripple = std::fmax(ripple, std::fabs(Db(std::abs(DecimatorResponse(g, factor, hz, kRate)))));
    EXPECT_LE(ripple, 0.01);
    // The group delay at 1 kHz, from the phase across 1 Hz, in output frames, less the
    // frame by which output m already stands for input N m + N - 1.
    const double dphi =
        std::arg(DecimatorResponse(g, factor, 1000.5, kRate) / DecimatorResponse(g, factor, 999.5, kRate));
    const double delay = -dphi / (2.0 * kPi) * kRate - double(factor - 1) / factor;
    EXPECT_NEAR(d.Latency(), delay, 0.01);
    EXPECT_GT(d.Latency(), 0.0);
    EXPECT_LE(d.Latency(), kRate * 0.001);
  }
}

// Full-scale tones above the output's Nyquist frequency, which a plain drop of samples
// would fold to audible ones, leave less than -100 dB of the tone; a tone in the pass
// band comes out at its level.
TEST(Decimator, TonesAboveNyquistDoNotFoldBack) {
  struct tone {
    int factor;
    double hz;
    double maxDb;  // output RMS re the tone's
    double minDb;
  };
  const tone tones[] = {
      {2, 22100.0, -100.0, -400.0}, {2, 30000.0, -100.0, -400.0},  {2, 44000.0, -100.0, -400.0},
      {4, 24000.0, -100.0, -400.0}, {4, 66000.0, -100.0, -400.0},  {4, 87000.0, -100.0, -400.0},
      {8, 23000.0, -100.0, -400.0}, {8, 110000.0, -100.0, -400.0}, {8, 170000.0, -100.0, -400.0},
      {2, 19000.0, 0.01, -0.01},    {4, 10000.0, 0.01, -0.01},     {8, 440.0, 0.01, -0.01},
  };
  for (const tone& t : tones) {
    SCOPED_TRACE(testing::Message() << t.factor << "x, " << t.hz << " Hz");
    Decimator d(t.factor);
    const int outputs = 8192, settle = 512;
    std::vector<float> in(size_t(outputs) * t.factor), out(static_cast<size_t>(outputs));
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(std::sin(2.0 * kPi * t.hz * double(i) / (t.factor * kRate)));
    d.Process(in.data(), out.data(), uint32_t(outputs));
    double energy = 0.0;
    for (int m = settle; m < outputs; ++m) energy += double(out[size_t(m)]) * out[size_t(m)];
    const double rmsDb = Db(std::sqrt(energy / (outputs - settle)) / std::sqrt(0.5));
    EXPECT_LE(rmsDb, t.maxDb);
    EXPECT_GE(rmsDb, t.minDb);
  }
}

// The same samples whatever the call lengths, in place or not, four or eight floats
// wide, and a factor it does not have plays as 1 (a copy).
TEST(Decimator, OutputDoesNotDependOnTheCallsOrTheirBuffers) {
  for (int factor : {2, 4, 8}) {
    SCOPED_TRACE(factor);
    const int outputs = 1000;
    std::vector<float> in(size_t(outputs) * factor);
    uint32_t noise = 1;
    for (float& x : in) x = float((noise = noise * 1664525u + 1013904223u) >> 8) / float(1 << 24) - 0.5f;
    std::vector<float> whole(static_cast<size_t>(outputs));
    Decimator narrow(factor);
    narrow.SetWide(false);
    narrow.Process(in.data(), whole.data(), uint32_t(outputs));
    for (int call : {1, 7, 64, 65, 333}) {
      SCOPED_TRACE(call);
      Decimator d(factor);
      // The sums four and eight floats wide alternate between the calls (where the CPU
      // has both): the same samples either way.
      d.SetWide(call % 2 == 1 && d.SetWide(true));
      std::vector<float> buffer = in;  // decimated in place
      for (int done = 0; done < outputs; done += call) {
        const int n = std::min(call, outputs - done);
        d.Process(buffer.data() + size_t(done) * factor, buffer.data() + done, uint32_t(n));
      }
      buffer.resize(size_t(outputs));
      EXPECT_EQ(buffer, whole);
    }
    // After Reset the history is silence again.
    Decimator d(factor);
    std::vector<float> first(static_cast<size_t>(outputs));
    d.Process(in.data(), first.data(), uint32_t(outputs));
    d.Reset();
    d.Process(in.data(), first.data(), uint32_t(outputs));
    EXPECT_EQ(first, whole);
  }
  for (int factor : {0, 1, 3, 16}) {
    Decimator d(factor);
    EXPECT_EQ(d.Factor(), 1);
    EXPECT_EQ(d.Latency(), 0.0);
    const float in[3] = {0.25f, -1.0f, 0.5f};
    float out[3];
    d.Process(in, out, 3);
    EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>(in, in + 3));
  }
}

// MemoryFrames of silence play out the whole history: the output is 0 from then on,
// and not much earlier (the tail the engine plays after a change of factor).
TEST(Decimator, SilenceForMemoryFramesPlaysOutTheHistory) {
  for (int factor : {1, 2, 4, 8}) {
    SCOPED_TRACE(factor);
    Decimator d(factor);
    std::vector<float> in(size_t(factor) * 500, 0.0f), out(500);
    for (size_t i = 0; i < 100 * size_t(factor); ++i) in[i] = i % 3 == 0 ? 1.0f : -0.5f;
    d.Process(in.data(), out.data(), 500);
    size_t last = 0;  // the last output frame that is not 0
    for (size_t m = 0; m < out.size(); ++m)
      if (out[m] != 0.0f) last = m;
    if (factor == 1) {
      EXPECT_EQ(d.MemoryFrames(), 0u);
      continue;
    }
    EXPECT_LE(last + 1, 100 + d.MemoryFrames());
    EXPECT_GE(last + 4, 100 + d.MemoryFrames());
  }
}

TEST(Decimator, RunsWithoutHeapOrLockCalls) {
  callcount::ExpectTheCountersSeeCalls();
  std::vector<float> in(8 * 4096, 0.5f), out(4096);
  Decimator d(8);
  callcount::Counted([&] {
    d.Process(in.data(), out.data(), 4096);
    d.Process(in.data(), out.data(), 17);
  });
  EXPECT_EQ(callcount::heapCalls.load(), 0);
  EXPECT_EQ(callcount::lockCalls.load(), 0);
}

}  // namespace
