// Brings the mix of voices rendered at 2, 4 or 8 times the output rate down to the
// output rate, so that what the faster render keeps above the output's Nyquist
// frequency does not fold back into the audible band.
//
// A cascade of decimate-by-two stages. Every stage but the last is a linear-phase
// half-band filter (a Kaiser-windowed sinc, half of its taps zero) whose stop band
// begins where its output rate less half the output rate begins: nothing that reaches
// the last stage's stop band folds below the output's Nyquist frequency. The last
// stage, from twice the output rate, is a low-delay FIR (not linear phase) that
// approximates a pure delay of 64 of its input samples up to 20000/44100 of the
// output rate and is 0 from the output's Nyquist frequency on: a linear-phase filter
// that steep would delay by more than 1 ms.
//
// Figures at 44.1 kHz out (tests/engine/DecimatorTest.cpp holds them; bench_decimator
// prints them): at least 100 dB of attenuation from 22.05 kHz up, at most 0.01 dB of
// ripple up to 20 kHz, Latency() at most 1 ms for every factor. They scale with the
// output rate.
//
// Holds no heap memory: its history lives in the object and the coefficients are
// shared constants, so it may be made on any thread and used on the audio thread.
#pragma once

#include <cstdint>

class Decimator {
 public:
  static constexpr int kMaxFactor = 8;

  // factor 1 (a plain copy), 2, 4 or 8; any other factor is taken as 1.
  explicit Decimator(int factor = 1);

  int Factor() const { return factor_; }

  // The thread that owns the decimator (the audio thread, once the engine renders
  // through it). Reads Factor() * frames samples of in, in order, and writes frames
  // samples to out; in and out may be the same array. Keeps the history across calls,
  // so the output does not depend on how a signal is cut into calls. Never allocates,
  // locks or blocks.
  void Process(const float* in, float* out, uint32_t frames);

  // The last stage's sums eight floats wide (AVX) rather than four: the same samples
  // either way, in a little less time. Wide at construction when the CPU has AVX. False
  // (and no change) when asked for wide on a CPU without it. The owning thread.
  bool SetWide(bool wide);
  bool Wide() const { return wide_; }

  // Back to silence, as constructed. The owning thread.
  void Reset();

  // How many output frames the output lags the input: the group delay, which stays
  // within 0.1 frames of it up to 20 kHz at 44.1 kHz (31.5 frames for 2, 35.5 for 4,
  // 36.75 for 8; 0 for 1). What a host is told, rounded.
  double Latency() const;

  // How many output frames of silent input bring the history back to silence (so
  // that the output is 0 from then on): the tail an old decimator still has to play.
  // 0 for the factor 1.
  uint32_t MemoryFrames() const;

 private:
  // Output frames a stage makes per pass; longer calls are taken in passes.
  static constexpr int kPass = 64;
  static constexpr int kMaxTaps = 240;
  struct stage {
    const float* taps = nullptr;  // the last stage's, newest sample last
    int count = 0;                // taps
    bool halfBand = false;        // taps holds the half-band's odd-offset taps, nearest first
    // The taps' span of older samples, then a pass's input (the first stage of eight
    // times takes 8 * kPass samples).
    float history[kMaxTaps + kMaxFactor * kPass] = {};
    void Run(const float* in, float* out, int frames, bool wide);
  };
  int factor_ = 1;
  int stages_ = 0;
  bool wide_ = false;
  stage stage_[3];
  float scratch_[2][4 * kPass] = {};
};
