// A fixed-capacity single-producer single-consumer queue: wait-free on both sides,
// no allocation after construction. One thread pushes, one (the audio thread) pops.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

template <class T, size_t N>
class CommandQueue {
  static_assert((N & (N - 1)) == 0, "capacity must be a power of two");

 public:
  // Producer thread only. False (and nothing queued) when the queue is full.
  bool Push(const T& item) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= N) return false;
    items_[tail & (N - 1)] = item;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer thread only. The oldest item, or null when empty; stays valid until Pop.
  const T* Front() const {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    return &items_[head & (N - 1)];
  }
  // Consumer thread only, after Front returned an item.
  void Pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  static constexpr size_t Capacity() { return N; }

 private:
  std::array<T, N> items_{};
  alignas(64) std::atomic<size_t> head_{0};  // written by the consumer
  alignas(64) std::atomic<size_t> tail_{0};  // written by the producer
};
