// The plugin's audio-thread calls (run and work_response, as a host makes them) never
// allocate, free or lock: every heap and mutex call the calling thread makes inside
// them is counted, over a session that plays notes and controllers, moves every kind of
// port, sets the expression, sample and sound-document properties, asks for them, and
// installs what the worker built. The worker's own jobs run outside the counted calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "Lv2TestHost.h"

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

using namespace lv2test;

template <class F>
void Counted(F f) {
  heapCalls = 0;
  lockCalls = 0;
  counting = true;
  f();
  counting = false;
}

TEST(PluginAudioThread, CountersSeeHeapAndLockCalls) {
  Counted([] { delete new int(3); });
  EXPECT_GE(heapCalls.load(), 1);
#if KVO_COUNT_LIBC
  Counted([] { std::free(std::malloc(16)); });
  EXPECT_EQ(heapCalls.load(), 2);
  std::mutex m;
  Counted([&] { std::lock_guard<std::mutex> lock(m); });
  EXPECT_EQ(lockCalls.load(), 1);
#endif
}

TEST(PluginAudioThread, RunAndWorkResponseNeitherAllocateNorLock) {
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  struct block {
    std::vector<timed_event> events;
    const char* port;
    float value;
  };
  const std::string build = KVO_BINARY_DIR;
  const std::vector<block> session = {
      {{NoteOn(0, 60, 100), NoteOn(5, 64, 90), NoteOn(77, 67, 80)}, nullptr, 0},
      {{Control(3, 1, 100), NoteOff(100, 60)}, "ax_env", 0.4f},
      {{SetProperty(10, kExpression, "sin(2*x)*cos(3*y)", false), NoteOn(20, 72, 110)}, "voices", 4},
      {{}, "channel", 1},  // (the worker's terrain arrives here)
      {{SetProperty(0, "get", "", false)}, "gain", 0.6f},
      {{SetProperty(1, kSample, build + "/samples/pluck.wav", true)}, "dcxdt_ctlnum", 1},
      {{NoteOn(30, 50, 100)}, "channel", 0},
      {{SetProperty(2, kSoundDocument, build + "/sounds/glass-bell.xml", true)}, "fy", 2},
      {{NoteOn(0, 62, 100), NoteOn(1, 65, 100), NoteOn(2, 69, 100)}, "voices", 20},
      {{NoteOff(50, 62), Control(60, 7, 3)}, nullptr, 0},
  };
  double energy = 0;
  for (int round = 0; round < 3; ++round) {
    for (const block& b : session) {
      instance.PrepareEvents(b.events);
      if (b.port) instance.Control(b.port) = b.value;
      Counted([&] { instance.RunPrepared(256); });
      EXPECT_EQ(heapCalls.load(), 0) << "round " << round;
      EXPECT_EQ(lockCalls.load(), 0) << "round " << round;
      for (int i = 0; i < 256; ++i) energy += double(instance.Out()[i]) * instance.Out()[i];
      instance.CollectNotifications();
      instance.Work();  // the worker thread: compiles, loads, unloads
    }
  }
  // The session did what it says: it sounded, and the properties arrived.
  EXPECT_GT(energy, 1e-3);
  EXPECT_EQ(instance.Notified().at(kSoundDocument), build + "/sounds/glass-bell.xml");
  EXPECT_NE(instance.Notified().at(kExpression), "");  // glass-bell's, after the sample
  EXPECT_TRUE(instance.Errors().empty()) << instance.Errors().front();
}

}  // namespace
