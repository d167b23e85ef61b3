// A few fixed text buffers that carry property values between the audio thread and the
// worker. A host's worker ring is often only a few kilobytes, so a message through it
// names a slot rather than holding the text: any value up to the slot's size travels,
// whatever the ring's size, and the audio thread copies nothing larger than a header
// into the ring.
//
// Threads: one producer and one consumer per pool (audio thread and worker, in either
// direction). Put and Release are wait-free; a slot's state word hands its text over
// (release on fill, acquire on read, and back again on release).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

template <uint32_t Count, uint32_t Bytes>
class text_slots {
 public:
  static constexpr uint32_t kBytes = Bytes;

  // Producer: copies length bytes of text (at most Bytes) into a free slot and gives its
  // index, or -1 when every slot is still in use (or the text is too long).
  int32_t Put(const char* text, uint32_t length) {
    if (length > Bytes) return -1;
    for (uint32_t i = 0; i < Count; ++i) {
      slot& s = slots_[i];
      if (s.state.load(std::memory_order_acquire) != kFree) continue;
      if (length) std::memcpy(s.text, text, length);
      s.text[length] = '\0';
      s.length = length;
      s.state.store(kFilled, std::memory_order_release);
      return int32_t(i);
    }
    return -1;
  }

  // Consumer: the text of a filled slot (NUL-terminated, *length bytes), or null for an
  // index that names no filled slot.
  const char* Text(int32_t index, uint32_t* length) const {
    if (index < 0 || uint32_t(index) >= Count) return nullptr;
    const slot& s = slots_[index];
    if (s.state.load(std::memory_order_acquire) != kFilled) return nullptr;
    *length = s.length;
    return s.text;
  }

  // Consumer (or the producer, for a slot it could not hand over): the slot is free.
  void Release(int32_t index) {
    if (index >= 0 && uint32_t(index) < Count) slots_[index].state.store(kFree, std::memory_order_release);
  }

 private:
  enum : uint32_t { kFree, kFilled };
  struct slot {
    std::atomic<uint32_t> state{kFree};
    uint32_t length = 0;
    alignas(8) char text[Bytes + 1];  // aligned for the floats of an envelope
  };
  slot slots_[Count];
};
