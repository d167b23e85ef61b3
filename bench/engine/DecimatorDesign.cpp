// Designs the last stage of the engine's decimator (engine/Decimator.cpp) and prints
// its coefficient table: a low-delay FIR from twice the output rate to the output
// rate whose response approximates a pure delay of kDelay input samples up to 20 kHz
// (at 44.1 kHz out) and 0 from the output's Nyquist frequency on, in the minimax
// sense (Lawson's iteratively reweighted least squares over a dense grid; each
// least-squares step is a Toeplitz system solved by Cholesky). Run it by hand after
// changing the design; the table it prints replaces the one in Decimator.cpp.
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTaps = 240;
constexpr int kDelay = 64;
constexpr double kPassEdge = 20000.0 / 88200.0;  // cycles per input sample
constexpr double kStopEdge = 0.25;               // the output's Nyquist frequency
// Error targets, with room below the figures promised (0.01 dB, 100 dB).
constexpr double kPassError = 0.0008;
constexpr double kStopError = 0.000007;
constexpr int kGrid = 6000;
constexpr int kIterations = 40;

bool SolveCholesky(std::vector<double>& a, std::vector<double>& b, int n) {
  for (int j = 0; j < n; ++j) {
    double s = a[j * n + j];
    for (int k = 0; k < j; ++k) s -= a[j * n + k] * a[j * n + k];
    if (!(s > 0)) return false;
    s = std::sqrt(s);
    a[j * n + j] = s;
    for (int i = j + 1; i < n; ++i) {
      double t = a[i * n + j];
      for (int k = 0; k < j; ++k) t -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = t / s;
    }
  }
  for (int i = 0; i < n; ++i) {
    double t = b[i];
    for (int k = 0; k < i; ++k) t -= a[i * n + k] * b[k];
    b[i] = t / a[i * n + i];
  }
  for (int i = n - 1; i >= 0; --i) {
    double t = b[i];
    for (int k = i + 1; k < n; ++k) t -= a[k * n + i] * b[k];
    b[i] = t / a[i * n + i];
  }
  return true;
}

}  // namespace

int main() {
  std::vector<double> w, weight;
  std::vector<bool> pass;
  // The grid over both bands, each with its edges on it.
  const int passPoints = int(kGrid * kPassEdge / 0.5), stopPoints = kGrid - passPoints;
  for (int k = 0; k <= passPoints; ++k) {
    w.push_back(2 * M_PI * kPassEdge * k / passPoints);
    pass.push_back(true);
    weight.push_back(1 / kPassError);
  }
  for (int k = 0; k <= stopPoints; ++k) {
    w.push_back(2 * M_PI * (kStopEdge + (0.5 - kStopEdge) * k / stopPoints));
    pass.push_back(false);
    weight.push_back(1 / kStopError);
  }
  const int m = int(w.size());
  std::vector<double> v(m, 1.0 / m), h, best;
  double bestError = 1e300, bestPass = 0, bestStop = 0;
  for (int it = 0; it < kIterations; ++it) {
    // Normal equations: Q[i][j] = r(|i-j|), b[i] = p(|i-kDelay|).
    std::vector<double> r(kTaps, 0), p(kTaps, 0);
    for (int k = 0; k < m; ++k) {
      const double wk = v[k] * weight[k] * weight[k];
      for (int d = 0; d < kTaps; ++d) {
        const double c = wk * std::cos(w[k] * d);
        r[d] += c;
        if (pass[k]) p[d] += c;
      }
    }
    std::vector<double> a(size_t(kTaps) * kTaps);
    h.assign(kTaps, 0);
    for (int i = 0; i < kTaps; ++i) {
      for (int j = 0; j < kTaps; ++j) a[size_t(i) * kTaps + j] = r[std::abs(i - j)];
      h[i] = p[std::abs(i - kDelay)];
    }
    if (!SolveCholesky(a, h, kTaps)) {
      std::fprintf(stderr, "the normal equations are not positive definite\n");
      return 1;
    }
    double worst = 0, passWorst = 0, stopWorst = 0, sum = 0;
    std::vector<double> e(m);
    for (int k = 0; k < m; ++k) {
      double re = 0, im = 0;
      for (int n = 0; n < kTaps; ++n) re += h[n] * std::cos(w[k] * n), im -= h[n] * std::sin(w[k] * n);
      if (pass[k]) re -= std::cos(w[k] * kDelay), im += std::sin(w[k] * kDelay);
      e[k] = std::hypot(re, im);
      worst = std::fmax(worst, e[k] * weight[k]);
      (pass[k] ? passWorst : stopWorst) = std::fmax(pass[k] ? passWorst : stopWorst, e[k]);
    }
    if (worst < bestError) bestError = worst, best = h, bestPass = passWorst, bestStop = stopWorst;
    for (int k = 0; k < m; ++k) sum += v[k] *= e[k] * weight[k];
    for (double& x : v) x /= sum;
  }
  std::printf("// %d taps, delay %d: pass error %.3g (%.4f dB), stop %.1f dB\n", kTaps, kDelay, bestPass,
              20 * std::log10(1 + bestPass), 20 * std::log10(bestStop));
  for (int n = 0; n < kTaps; ++n) std::printf("%.9g%s", double(float(best[n])), n % 6 == 5 ? ",\n" : ", ");
  std::printf("\n");
  return 0;
}
