// Counts the heap and mutex calls a test's audio thread makes, by interposing operator
// new/delete, malloc/calloc/realloc/free and pthread_mutex_lock/trylock. Include it in
// exactly one source file of a test executable (it defines those functions).
//
// Which calls count: those of a thread that set `counting` (the test thread acting as
// the audio thread), or of the one `watched` thread while `armed` (a device's own
// callback thread). Everything here is read inside malloc, so it is constant-initialised
// and lock-free. Under a sanitizer, which owns malloc and the mutex calls, only operator
// new and delete are counted (KVO_COUNT_LIBC is 0).
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KVO_COUNT_LIBC 0
#else
#define KVO_COUNT_LIBC 1
#include <dlfcn.h>
#endif

namespace callcount {
inline thread_local bool counting = false;
inline std::atomic<bool> armed{false};
inline std::atomic<pthread_t> watched{};
inline std::atomic<long> heapCalls{0};
inline std::atomic<long> lockCalls{0};

inline bool Counts() {
  return counting || (armed.load(std::memory_order_relaxed) &&
                      pthread_equal(pthread_self(), watched.load(std::memory_order_relaxed)));
}
inline void CountHeap() {
  if (Counts()) heapCalls.fetch_add(1, std::memory_order_relaxed);
}
inline void CountLock() {
  if (Counts()) lockCalls.fetch_add(1, std::memory_order_relaxed);
}

// Runs f on this thread with its calls counted (the counters start at 0).
template <class F>
void Counted(F f) {
  heapCalls = 0;
  lockCalls = 0;
  counting = true;
  f();
  counting = false;
}

// Counts the calls of another thread from now on, until Unwatch.
inline void Watch(pthread_t thread) {
  watched.store(thread);
  heapCalls = 0;
  lockCalls = 0;
  armed = true;
}
inline void Unwatch() { armed = false; }

// The control case of every test that uses the counters: in this executable they do
// see a heap call and, where libc is interposed, a lock.
inline void ExpectTheCountersSeeCalls() {
  // Called as functions, not through a new-expression, which the compiler may elide.
  Counted([] { ::operator delete(::operator new(sizeof(int))); });
  EXPECT_GE(heapCalls.load(), 1);  // (a sanitizer runtime may take over the delete)
#if KVO_COUNT_LIBC
  Counted([] { std::free(std::malloc(16)); });
  EXPECT_EQ(heapCalls.load(), 2);
  std::mutex m;
  Counted([&] { std::lock_guard<std::mutex> lock(m); });
  EXPECT_EQ(lockCalls.load(), 1);
#endif
}
}  // namespace callcount

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  callcount::CountHeap();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  callcount::CountHeap();
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept {
  if (p) callcount::CountHeap();
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

#pragma GCC diagnostic pop

#if KVO_COUNT_LIBC
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* malloc(size_t n) {
  callcount::CountHeap();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  callcount::CountHeap();
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  callcount::CountHeap();
  return __libc_realloc(p, n);
}
void free(void* p) {
  if (p) callcount::CountHeap();
  __libc_free(p);
}
using kvo_lock_fn = int (*)(pthread_mutex_t*);
static kvo_lock_fn realLock = reinterpret_cast<kvo_lock_fn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
static kvo_lock_fn realTryLock = reinterpret_cast<kvo_lock_fn>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
int pthread_mutex_lock(pthread_mutex_t* m) {
  callcount::CountLock();
  return realLock(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
  callcount::CountLock();
  return realTryLock(m);
}
}
#endif
