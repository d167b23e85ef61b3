// The decimator's figures at 44.1 kHz out, measured from its impulse responses as the
// test measures them, and its cost per output sample.
//
// For 2, 4 and 8 times: the least attenuation from 22.05 kHz to the input's Nyquist
// frequency, the largest deviation from 0 dB up to 20 kHz, the latency it reports and
// the spread of its group delay up to 20 kHz, and ns per output sample over 4096-frame
// calls (the fastest of several runs).
#include <time.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "engine/Decimator.h"
#include "tests/support/DecimatorResponse.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// Output frames of delay at hz, net of the frame by which output m stands for input
// N m + N - 1.
double GroupDelay(const std::vector<double>& g, int factor, double hz) {
  const double dphi =
      std::arg(DecimatorResponse(g, factor, hz + 0.5, kRate) / DecimatorResponse(g, factor, hz - 0.5, kRate));
  return -dphi / (2.0 * kPi) * kRate - double(factor - 1) / factor;
}

double Seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

}  // namespace

int main() {
  std::printf("decimator at 44.1 kHz out\n");
  std::printf("%-7s %14s %14s %13s %22s %16s\n", "factor", "stop band dB", "ripple dB", "latency",
              "group delay to 20 kHz", "ns per output");
  for (int factor : {2, 4, 8}) {
    const std::vector<double> g = DecimatorImpulseResponse(factor);
    double stop = 0.0, worstAt = 0.0;
    for (double hz = kRate / 2; hz <= factor * kRate / 2; hz += 2.0) {
      const double a = std::abs(DecimatorResponse(g, factor, hz, kRate));
      if (a > stop) stop = a, worstAt = hz;
    }
    double ripple = 0.0, low = 1e9, high = -1e9;
    for (double hz = 0.0; hz <= 20000.0; hz += 2.0) {
      ripple = std::fmax(ripple, std::fabs(20.0 * std::log10(std::abs(DecimatorResponse(g, factor, hz, kRate)))));
      if (hz >= 10.0 && int(hz) % 100 == 0) {
        const double delay = GroupDelay(g, factor, hz);
        low = std::fmin(low, delay), high = std::fmax(high, delay);
      }
    }
    Decimator d(factor);
    std::vector<float> in(size_t(factor) * 4096), out(4096);
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(std::sin(0.001 * double(i)));
    double best = 1e9;
    for (int run = 0; run < 20; ++run) {
      const double t0 = Seconds();
      for (int call = 0; call < 10; ++call) d.Process(in.data(), out.data(), 4096);
      best = std::fmin(best, (Seconds() - t0) / (10 * 4096));
    }
    std::printf("%-7d %8.1f (%5.0f Hz) %10.4f %7.2f frames %8.2f .. %-8.2f %13.2f\n", factor, 20.0 * std::log10(stop),
                worstAt, ripple, d.Latency(), low, high, best * 1e9);
  }
  return 0;
}
