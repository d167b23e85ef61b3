// The decimator seen as one linear filter at its input rate, for its test and its
// benchmark: the taps, and the response they give.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "engine/Decimator.h"

// An impulse at input q gives output m = g[N m + N - 1 - q], so N impulses, one per
// phase, give every tap of g.
inline std::vector<double> DecimatorImpulseResponse(int factor, int outputs = 400) {
  std::vector<double> g(size_t(factor) * size_t(outputs));
  for (int q = 0; q < factor; ++q) {
    Decimator d(factor);
    std::vector<float> in(g.size(), 0.0f), out(static_cast<size_t>(outputs));
    in[size_t(q)] = 1.0f;
    d.Process(in.data(), out.data(), uint32_t(outputs));
    for (int m = 0; m < outputs; ++m) g[size_t(factor) * size_t(m) + size_t(factor - 1 - q)] = out[size_t(m)];
  }
  return g;
}

// g's response at hz, g running at factor times outputRate.
inline std::complex<double> DecimatorResponse(const std::vector<double>& g, int factor, double hz, double outputRate) {
  constexpr double kTwoPi = 6.283185307179586476925;
  const double w = kTwoPi * hz / (factor * outputRate);
  std::complex<double> sum = 0.0, turn = std::polar(1.0, -w), at = 1.0;
  for (double tap : g) {
    sum += tap * at;
    at *= turn;
  }
  return sum;
}
