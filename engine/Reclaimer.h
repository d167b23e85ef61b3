// Deferred release for objects the audio thread may still be reading: an old envelope
// snapshot, an old sample, an unloaded add-on. A real-time reader registers a slot
// once and marks each buffer as a read section; a non-real-time thread retires an
// object after unpublishing it, and the release runs once every reader that might have
// seen the object has left the read section it was in. Readers never block or
// allocate; the retired list is only touched off the audio path.
#pragma once

#include <functional>

#include <cstdint>

namespace kvo {

struct ReaderSlot;

// Any thread but the audio thread (it may allocate). A slot for one real-time reader,
// with no limit on how many readers there are at once; null only when no memory can
// be had for a new slot.
ReaderSlot* RegisterReader();
// Any thread, when the reader is outside its read section for good.
void UnregisterReader(ReaderSlot* slot);

// The reader's thread only; wait-free. Every pointer to a retirable object is loaded
// between these two calls and not used after LeaveRead. A null slot is ignored.
void EnterRead(ReaderSlot* slot);
void LeaveRead(ReaderSlot* slot);

// Non-real-time threads. `release` runs once (in CollectRetired, or WaitForReaders)
// after every reader has passed the point of this call; the object must already be
// unreachable for new reads.
void Retire(std::function<void()> release);
// Runs every release whose readers have moved on. Window thread: after each snapshot
// rebuild and on the pulse.
void CollectRetired();
// Blocks (sleeping briefly) until every reader that was inside a read section has left
// it, then runs the releases that became due. Before unloading code that a reader may
// be executing. Never on the audio thread.
void WaitForReaders();

// Any thread: releases still waiting for readers (for tests and diagnostics).
int32_t CountRetired();

}  // namespace kvo
