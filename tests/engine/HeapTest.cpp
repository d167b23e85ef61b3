// The audio path never allocates, frees or locks: every heap and mutex call the
// calling thread makes while FillSineBuffer runs is counted. (Only that thread: the
// node's event thread and the consumer's input thread of the fixture lock and wait
// on their own queues meanwhile, which says nothing about the render.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "SynthFixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KVO_COUNT_LIBC 0  // the sanitizers own malloc and the mutex calls
#else
#define KVO_COUNT_LIBC 1
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace {
thread_local bool counting = false;  // constant-initialised: safe inside malloc
std::atomic<long> heapCalls{0};
std::atomic<long> lockCalls{0};
inline void Count() {
  if (counting) heapCalls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  Count();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  Count();
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept {
  if (p) Count();
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

#if KVO_COUNT_LIBC
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* malloc(size_t n) {
  Count();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  Count();
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  Count();
  return __libc_realloc(p, n);
}
void free(void* p) {
  if (p) Count();
  __libc_free(p);
}
using lock_fn = int (*)(pthread_mutex_t*);
static lock_fn realLock = reinterpret_cast<lock_fn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
static lock_fn realTryLock = reinterpret_cast<lock_fn>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
int pthread_mutex_lock(pthread_mutex_t* m) {
  if (counting) lockCalls.fetch_add(1, std::memory_order_relaxed);
  return realLock(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
  if (counting) lockCalls.fetch_add(1, std::memory_order_relaxed);
  return realTryLock(m);
}
}
#endif

namespace {

template <class F>
void Counted(F f) {
  heapCalls = 0;
  lockCalls = 0;
  counting = true;
  f();
  counting = false;
}

TEST(AudioPath, CountersSeeHeapAndLockCalls) {
  Counted([] { delete new int(3); });
  EXPECT_GE(heapCalls.load(), 1);  // (a sanitizer runtime may take over the delete)
#if KVO_COUNT_LIBC
  Counted([] { std::free(std::malloc(16)); });
  EXPECT_EQ(heapCalls.load(), 2);
  std::mutex m;
  Counted([&] { std::lock_guard<std::mutex> lock(m); });
  EXPECT_EQ(lockCalls.load(), 1);
#endif
}

TEST(AudioPath, RenderNeitherAllocatesNorLocks) {
  SynthRig s;
  SetPoints(s.dcxdt, {{0, false, 0.3f}, {1, false, -0.5f}, {2.5f, false, 0.2f}, {0.5f, true, -0.1f}});
  SetPoints(s.ax, {{0, false, 0}, {0.05f, false, 1}, {1.5f, false, 0.6f}, {0.8f, true, 0}});
  SetPoints(s.ay, {{0, false, 0.2f}, {0.3f, false, 0.9f}, {2, false, 0.5f}, {1.2f, true, 0.1f}});
  s.synth.SetVoiceLimit(20);
  std::vector<float> buffer(256);
  // Commands are posted outside, applied inside: note-ons, note-offs, controllers and
  // limits are all applied during the counted calls.
  for (int n = 0; n < 20; ++n) s.synth.NoteOn(0, uint8_t(40 + n), 100);
  Counted([&] { s.synth.Render(buffer.data(), 256); });
  EXPECT_EQ(heapCalls.load(), 0);
  EXPECT_EQ(lockCalls.load(), 0);
  EXPECT_EQ(s.voices.CountVox(), 20);

  for (int n = 0; n < 20; n += 2) s.synth.NoteOff(0, uint8_t(40 + n));
  s.synth.ControlChange(0, 1, 90);
  s.synth.SetVoiceLimit(15);
  Counted([&] {
    for (int b = 0; b < 50; ++b) s.synth.Render(buffer.data(), 16);
    s.voices.RemoveOne();
    s.synth.GuardPeriod(1.0, 16);  // an overloaded period
    s.synth.AllNotesOff();  // posting is wait-free as well
    s.synth.Render(buffer.data(), 16);
    // Events of the period itself, at their own frames, as a device's callback gives them.
    const midi_event events[] = {{3, midi_event::kNoteOn, 0, 60, 90},
                                 {7, midi_event::kControl, 0, 7, 64},
                                 {200, midi_event::kNoteOff, 0, 60, 0}};
    s.synth.Render(buffer.data(), 256, events, 3);
  });
  EXPECT_EQ(heapCalls.load(), 0);
  EXPECT_EQ(lockCalls.load(), 0);
}

}  // namespace
