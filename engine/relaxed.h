// relaxed<T>: one word of a record shared between threads, read and written with
// relaxed atomic operations. The shared records (sound parameters, controllers, voice
// slots) promise only that each field is written whole; relaxed atomics give exactly
// that without a data race, and cost a plain load or store on the machines we run on.
#pragma once

#include <atomic>

template <class T>
class relaxed {
 public:
  constexpr relaxed() noexcept : value_(T()) {}
  constexpr relaxed(T v) noexcept : value_(v) {}
  relaxed(const relaxed& other) noexcept : value_(other.load()) {}
  relaxed& operator=(const relaxed& other) noexcept {
    store(other.load());
    return *this;
  }
  relaxed& operator=(T v) noexcept {
    store(v);
    return *this;
  }
  operator T() const noexcept { return load(); }

  T load() const noexcept { return value_.load(std::memory_order_relaxed); }
  void store(T v) noexcept { value_.store(v, std::memory_order_relaxed); }

  // Read-modify-write as a load and a store: only for fields with a single writer.
  relaxed& operator+=(T v) noexcept {
    store(load() + v);
    return *this;
  }
  relaxed& operator-=(T v) noexcept {
    store(load() - v);
    return *this;
  }

  // For the few places that need a stronger order (publishing a slot, for example).
  std::atomic<T>& atomic() noexcept { return value_; }
  const std::atomic<T>& atomic() const noexcept { return value_; }

 private:
  std::atomic<T> value_;
  static_assert(std::atomic<T>::is_always_lock_free, "shared fields must be lock-free");
};
