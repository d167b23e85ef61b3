// A scope in which the floating-point unit flushes denormal results to zero and reads
// denormal inputs as zero, restoring the thread's previous mode when it ends. Every
// function that renders opens one: a release tail or a filter state decaying towards
// zero would otherwise pass through denormals, which cost tens of times a normal
// operation on x86 and are far below anything audible.
//
// The thread that constructs the guard must destroy it (it is a scope, not an object
// to keep). Where the CPU has no such mode the guard does nothing.
#pragma once

#include <cstdint>

class NoDenormals {
 public:
  NoDenormals() {
#if defined(__SSE__) || defined(__x86_64__)
    saved_ = __builtin_ia32_stmxcsr();
    __builtin_ia32_ldmxcsr(saved_ | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
    uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    saved_ = fpcr;
    fpcr |= uint64_t(1) << 24;  // FZ
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
  }
  ~NoDenormals() {
#if defined(__SSE__) || defined(__x86_64__)
    __builtin_ia32_ldmxcsr(uint32_t(saved_));
#elif defined(__aarch64__)
    __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_));
#endif
  }
  NoDenormals(const NoDenormals&) = delete;
  NoDenormals& operator=(const NoDenormals&) = delete;

  // Any thread: whether denormal results are flushed on this thread right now.
  static bool Active() {
#if defined(__SSE__) || defined(__x86_64__)
    return (__builtin_ia32_stmxcsr() & kFlushToZero) != 0;
#elif defined(__aarch64__)
    uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    return (fpcr >> 24 & 1) != 0;
#else
    return false;
#endif
  }

 private:
  static constexpr uint32_t kFlushToZero = 0x8000;     // MXCSR.FTZ
  static constexpr uint32_t kDenormalsAreZero = 0x40;  // MXCSR.DAZ
  uint64_t saved_ = 0;
};
