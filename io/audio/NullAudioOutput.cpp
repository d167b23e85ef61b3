/*
 * Stands in for a sound card with a plain thread: Loop renders a period, offers it to the tap,
 * then sleeps until that period's deadline. Start and Stop use the thread's joinable state as the
 * running flag, so repeating either does nothing and a stopped device can start again.
 */
#include "io/audio/NullAudioOutput.h"

#include <time.h>

NullAudioOutput::NullAudioOutput(Synth& synth, float frameRate, uint32_t periodFrames)
    : rate_(frameRate > 0 ? frameRate : 44100.0f),
      period_(periodFrames ? periodFrames : 256),
      buffer_(new float[period_]),
      callback_(synth),
      monitor_(*this, callback_, false) {}

NullAudioOutput::~NullAudioOutput() { Stop(); }

bool NullAudioOutput::Start() {
  if (thread_.joinable()) return true;
  callback_.synth().SetFrameRate(rate_);
  quit_.store(false);
  thread_ = std::thread([this] { Loop(); });
  monitor_.Start();
  return true;
}

void NullAudioOutput::Stop() {
  if (!thread_.joinable()) return;
  quit_.store(true);
  thread_.join();
  monitor_.Stop();
}

void NullAudioOutput::Loop() {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  uint64_t periods = 0;
  while (!quit_.load(std::memory_order_relaxed)) {
    callback_.Render(buffer_.get(), period_);
    if (tap_) tap_(buffer_.get(), period_, tapArg_);
    // Absolute deadlines counted from the start, so the pace never drifts; a period
    // that ends past its deadline came late.
    periods++;
    // At 44100 Hz and 256 frames, period 1 is due 5804988 ns after the start and period 2 at
    // 11609977, each rounded on its own.
    const int64_t ns = int64_t(double(periods) * period_ * 1e9 / rate_);
    timespec next;
    next.tv_sec = start.tv_sec + time_t((start.tv_nsec + ns) / 1000000000);
    next.tv_nsec = long((start.tv_nsec + ns) % 1000000000);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec)) callback_.CountLate();
    // A deadline already past returns at once, so a late thread renders without sleeping until it
    // has caught up.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}
