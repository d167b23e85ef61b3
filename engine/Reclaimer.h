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

// The reader's thread only; wait-free. A reader that may go on using data it read in
// its next call (the old envelopes or sample of a cross-fade) ends the call with
// HoldRead instead of LeaveRead, and starts the next with ResumeRead: its read section
// goes on between the calls, and no retired object it could see is freed meanwhile:
// data, and code whose unload is retired (an add-on a cross-fade still runs). Code a
// writer unloads right after WaitForReaders must not be used across calls. A hold that lasts kStaleHoldSeconds
// (a reader that stopped calling: a device gone, a plugin deactivated) is revoked by
// the next collection, so that it never keeps retired objects for good; ResumeRead is
// then false, the reader is in a fresh section and must not use anything it read
// before.
constexpr double kStaleHoldSeconds = 1.0;
void HoldRead(ReaderSlot* slot);
bool ResumeRead(ReaderSlot* slot);

// Non-real-time threads. `release` runs once (in CollectRetired, or WaitForReaders)
// after every reader has passed the point of this call; the object must already be
// unreachable for new reads.
void Retire(std::function<void()> release);
// Runs every release whose readers have moved on. Window thread: after each snapshot
// rebuild and on the pulse.
void CollectRetired();
// Blocks (sleeping briefly) until every reader that was running inside a read section
// has left it, then runs the releases that became due. Before unloading code that a
// reader may be executing. A reader held between calls runs no code, so it is waited
// for only a short while (it passes a quiescent point at its next call); releases it
// still holds up run at a later collection. Never on the audio thread.
void WaitForReaders();

// Any thread: releases still waiting for readers (for tests and diagnostics).
int32_t CountRetired();

}  // namespace kvo
