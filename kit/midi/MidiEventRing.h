// MidiEventRing: a wait-free single-producer, single-consumer ring of short raw
// MIDI events. A real-time thread (the JACK process callback) pushes; the layer's
// reader thread pops, decodes and hands the bytes on. Fixed capacity, no
// allocation after construction; a push into a full ring fails and the event is lost.
#pragma once

#include <array>
#include <atomic>
#include <cstring>

#include "SupportDefs.h"

struct RawMidiEvent {
  uint32 frame = 0;  // the device's frame clock at which the event arrived
  uint8 length = 0;
  uint8 bytes[11] = {};
  static constexpr size_t kMaxBytes = sizeof bytes;
};

template <size_t Capacity>
class MidiEventRing {
  static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

 public:
  // Producer thread only. False when full or the event is too long to carry.
  bool Push(uint32 frame, const uint8* bytes, size_t length) {
    if (length == 0 || length > RawMidiEvent::kMaxBytes) return false;
    const size_t w = write_.load(std::memory_order_relaxed);
    if (w - read_.load(std::memory_order_acquire) == Capacity) return false;
    RawMidiEvent& e = slots_[w & (Capacity - 1)];
    e.frame = frame;
    e.length = uint8(length);
    std::memcpy(e.bytes, bytes, length);
    write_.store(w + 1, std::memory_order_release);
    return true;
  }

  // Consumer thread only.
  bool Pop(RawMidiEvent* out) {
    const size_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    *out = slots_[r & (Capacity - 1)];
    read_.store(r + 1, std::memory_order_release);
    return true;
  }

 private:
  std::array<RawMidiEvent, Capacity> slots_{};
  alignas(64) std::atomic<size_t> write_{0};
  alignas(64) std::atomic<size_t> read_{0};
};
