// An in-place radix-2 FFT for the tests' and benchmarks' spectra (the size a power of
// two): plain and slow, but exact enough for -150 dB floors.
#pragma once

#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

inline void Fft(std::vector<std::complex<double>>& a) {
  constexpr double kTwoPi = 6.283185307179586476925;
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -kTwoPi / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> t = 1.0;
      for (size_t k = 0; k < len / 2; ++k, t *= w) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * t;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}
