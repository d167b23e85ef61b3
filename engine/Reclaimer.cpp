#include "engine/Reclaimer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace kvo {

// A reader's slot holds 0 outside a read section and, inside one, the global epoch it
// read on entry. A release retired at epoch E may run once every slot is 0 or >= E.
//
// Slots live on one list that only grows: a slot given up is reused by the next
// reader, and none is ever freed, so a writer may walk the list while readers come and
// go. There are as many slots as readers were ever registered at once (one per synth),
// with no fixed limit.
struct ReaderSlot {
  std::atomic<bool> used{false};
  std::atomic<uint64_t> entered{0};
  // 0: running or outside, 1: held between calls (see HoldRead), 2: hold revoked.
  std::atomic<int> hold{0};
  // Writers' view of a hold: the entry it holds and since when (steady clock, ns).
  std::atomic<uint64_t> staleEntry{0};
  std::atomic<int64_t> staleSince{0};
  ReaderSlot* next = nullptr;  // written once, before the slot is published
};

namespace {

std::atomic<ReaderSlot*> readerSlots{nullptr};  // the newest slot first
std::atomic<uint64_t> globalEpoch{1};

// Every slot, newest first; a slot published while the walk runs may be missed, which
// is harmless: its reader entered after the walk began and sees the new pointers.
template <class F>
void ForEachSlot(F f) {
  for (ReaderSlot* slot = readerSlots.load(std::memory_order_acquire); slot; slot = slot->next) f(*slot);
}

struct retired_item {
  uint64_t epoch;
  std::function<void()> release;
};
std::mutex retiredMutex;
std::vector<retired_item> retired;  // guarded by retiredMutex

// True when no reader can still see an object retired at `epoch`.
//
// Why this is enough: a writer unpublishes the object, then advances the epoch (a
// seq_cst read-modify-write) and, before looking at the slots, issues a seq_cst fence;
// a reader stores its entry epoch and issues a seq_cst fence before its first load of
// a published pointer. By the fence rules, either the writer sees the reader's slot
// (and waits for it), or the reader's loads come after the unpublishing and cannot
// see the object. A reader that entered with epoch >= E read the epoch after the
// writer advanced it, so it synchronises with the writer and sees the new pointers.
// A reader that left stored 0 with release; the acquire load here orders its reads
// before the release.
//
// With heldToo false, readers held between calls do not count (they run no code).
bool Passed(uint64_t epoch, bool heldToo) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  bool passed = true;
  ForEachSlot([&](ReaderSlot& slot) {
    const int hold = slot.hold.load(std::memory_order_acquire);
    if (hold == 2 || (hold == 1 && !heldToo)) return;
    const uint64_t e = slot.entered.load(std::memory_order_acquire);
    if (e != 0 && e < epoch) passed = false;
  });
  return passed;
}

// Revokes holds that have kept the same entry for kStaleHoldSeconds.
void RevokeStaleHolds() {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  ForEachSlot([&](ReaderSlot& slot) {
    if (slot.hold.load(std::memory_order_acquire) != 1) return;
    const uint64_t e = slot.entered.load(std::memory_order_acquire);
    if (slot.staleEntry.exchange(e, std::memory_order_acq_rel) != e) {
      slot.staleSince.store(now, std::memory_order_release);
      return;
    }
    if (double(now - slot.staleSince.load(std::memory_order_acquire)) * 1e-9 < kStaleHoldSeconds) return;
    int held = 1;
    slot.hold.compare_exchange_strong(held, 2, std::memory_order_seq_cst);
  });
}

// The oldest entry of any reader, held or running (UINT64_MAX when none is inside).
uint64_t OldestReader() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  uint64_t oldest = UINT64_MAX;
  ForEachSlot([&](ReaderSlot& slot) {
    if (slot.hold.load(std::memory_order_acquire) == 2) return;
    const uint64_t e = slot.entered.load(std::memory_order_acquire);
    if (e != 0 && e < oldest) oldest = e;
  });
  return oldest;
}

void RunDue(uint64_t upTo) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard<std::mutex> lock(retiredMutex);
    size_t kept = 0;
    for (size_t i = 0; i < retired.size(); ++i) {
      if (retired[i].epoch <= upTo) {
        due.push_back(std::move(retired[i].release));
      } else {
        retired[kept++] = std::move(retired[i]);
      }
    }
    retired.resize(kept);
  }
  for (auto& release : due) release();  // outside the lock: a release may retire more
}

}  // namespace

ReaderSlot* RegisterReader() {
  ReaderSlot* found = nullptr;
  ForEachSlot([&](ReaderSlot& slot) {
    bool expected = false;
    if (!found && slot.used.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
      slot.entered.store(0, std::memory_order_release);
      found = &slot;
    }
  });
  if (found) return found;
  ReaderSlot* slot = new (std::nothrow) ReaderSlot;
  if (!slot) return nullptr;
  slot->used.store(true, std::memory_order_relaxed);
  ReaderSlot* head = readerSlots.load(std::memory_order_relaxed);
  do {
    slot->next = head;
  } while (!readerSlots.compare_exchange_weak(head, slot, std::memory_order_acq_rel, std::memory_order_relaxed));
  return slot;
}

void UnregisterReader(ReaderSlot* slot) {
  if (!slot) return;
  slot->hold.store(0, std::memory_order_release);
  slot->entered.store(0, std::memory_order_release);
  slot->used.store(false, std::memory_order_release);
}

void EnterRead(ReaderSlot* slot) {
  if (!slot) return;
  slot->entered.store(globalEpoch.load(std::memory_order_acquire), std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);  // see Passed
}

void LeaveRead(ReaderSlot* slot) {
  if (!slot) return;
  slot->entered.store(0, std::memory_order_release);
}

void HoldRead(ReaderSlot* slot) {
  if (!slot) return;
  slot->hold.store(1, std::memory_order_release);
}

bool ResumeRead(ReaderSlot* slot) {
  if (!slot) return false;
  int held = 1;
  if (slot->hold.compare_exchange_strong(held, 0, std::memory_order_seq_cst)) return true;
  // Revoked. Running again first, so that a writer waits on the stale entry (which is
  // conservative) until EnterRead stores the fresh one.
  slot->hold.store(0, std::memory_order_seq_cst);
  EnterRead(slot);
  return false;
}

void Retire(std::function<void()> release) {
  if (!release) return;
  const uint64_t epoch = globalEpoch.fetch_add(1, std::memory_order_seq_cst) + 1;
  std::lock_guard<std::mutex> lock(retiredMutex);
  retired.push_back({epoch, std::move(release)});
}

void CollectRetired() {
  // The newest epoch every reader has passed: scan down from the current one.
  uint64_t newest = 0;
  {
    std::lock_guard<std::mutex> lock(retiredMutex);
    for (const retired_item& item : retired) newest = std::max(newest, item.epoch);
  }
  if (newest == 0) return;
  RevokeStaleHolds();
  const uint64_t oldestReader = OldestReader();
  // Items retired at epoch <= oldestReader are past every reader.
  RunDue(oldestReader == UINT64_MAX ? newest : oldestReader);
}

void WaitForReaders() {
  const uint64_t epoch = globalEpoch.fetch_add(1, std::memory_order_seq_cst) + 1;
  while (!Passed(epoch, false)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  // A held reader passes a quiescent point at its next call; give a running audio
  // thread that long (an offline render's one thread is the writer itself, and never
  // comes).
  const auto start = std::chrono::steady_clock::now();
  while (!Passed(epoch, true) && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(20))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  RevokeStaleHolds();
  const uint64_t oldest = OldestReader();
  RunDue(oldest < epoch ? oldest : epoch);
}

int32_t CountRetired() {
  std::lock_guard<std::mutex> lock(retiredMutex);
  return int32_t(retired.size());
}

}  // namespace kvo
