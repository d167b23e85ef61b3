/*
 * Links producers to local consumers and sends MIDI bytes along those links. Links of a remote
 * producer live in the backend and are reached through the roster; a local producer keeps its own
 * in connections_. The typed Spray methods each build one message and pass it to Spray, which
 * queues it on every connected consumer.
 */
#include "MidiProducer.h"

#include <algorithm>

#include "MidiRoster.h"

status_t BMidiProducer::Connect(BMidiConsumer* consumer) {
  auto* local = dynamic_cast<BMidiLocalConsumer*>(consumer);
  // The cast yields null for a null argument and for a consumer that is not local, so the argument
  // is tested again to pick the error.
  if (!local) return consumer ? B_NOT_SUPPORTED : B_BAD_VALUE;
  BMidiRoster* roster = BMidiRoster::MidiRoster();
  if (IsRemote()) return roster->ConnectRemote(this, local, true);

  auto* self = static_cast<BMidiLocalProducer*>(this);
  {
    std::lock_guard<std::mutex> g(self->connMutex_);
    auto& c = self->connections_;
    // Connecting twice succeeds without a notification; a duplicate entry would make Spray queue
    // each event twice.
    if (std::find(c.begin(), c.end(), local) != c.end()) return B_OK;
    c.push_back(local);
  }
  // Sent with connMutex_ released: ForgetConsumer takes the roster's lock first and connMutex_
  // second, so calling Notify inside the block could deadlock.
  BMessage m(B_MIDI_EVENT);
  m.AddInt32("be:op", B_MIDI_CONNECTED);
  m.AddInt32("be:producer", ID());
  m.AddInt32("be:consumer", local->ID());
  roster->Notify(m);
  return B_OK;
}

status_t BMidiProducer::Disconnect(BMidiConsumer* consumer) {
  auto* local = dynamic_cast<BMidiLocalConsumer*>(consumer);
  if (!local) return consumer ? B_NOT_SUPPORTED : B_BAD_VALUE;
  BMidiRoster* roster = BMidiRoster::MidiRoster();
  if (IsRemote()) return roster->ConnectRemote(this, local, false);

  auto* self = static_cast<BMidiLocalProducer*>(this);
  {
    std::lock_guard<std::mutex> g(self->connMutex_);
    auto& c = self->connections_;
    auto it = std::find(c.begin(), c.end(), local);
    // Unlike a repeated Connect, removing a link that does not exist is an error.
    if (it == c.end()) return B_ERROR;
    c.erase(it);
  }
  BMessage m(B_MIDI_EVENT);
  m.AddInt32("be:op", B_MIDI_DISCONNECTED);
  m.AddInt32("be:producer", ID());
  m.AddInt32("be:consumer", local->ID());
  roster->Notify(m);
  return B_OK;
}

bool BMidiProducer::IsConnected(BMidiConsumer* consumer) const {
  auto* local = dynamic_cast<BMidiLocalConsumer*>(consumer);
  if (!local) return false;
  if (IsRemote()) return BMidiRoster::MidiRoster()->IsConnectedRemote(this, local);
  auto* self = static_cast<const BMidiLocalProducer*>(this);
  std::lock_guard<std::mutex> g(self->connMutex_);
  auto& c = self->connections_;
  return std::find(c.begin(), c.end(), local) != c.end();
}

BMidiLocalProducer::BMidiLocalProducer(const char* name) : BMidiProducer(name, false) {}

// The base destructor does not unregister, so without this call the watcher would miss the
// removal. B_ERROR from a producer that was never registered is ignored.
BMidiLocalProducer::~BMidiLocalProducer() { Unregister(); }

void BMidiLocalProducer::Spray(const uint8* bytes, size_t length, bigtime_t time) const {
  // Holding connMutex_ while queueing keeps a consumer that is being destroyed
  // (ForgetConsumer takes the same lock) from receiving after it left.
  std::lock_guard<std::mutex> g(connMutex_);
  for (BMidiLocalConsumer* c : connections_) c->EnqueueBytes(ID(), bytes, length, time);
}

namespace {
// The mask keeps a large channel out of the kind bits: kind 0x90 with channel 18 gives 0x92.
inline uint8 Status(uint8 kind, uchar channel) { return uint8(kind | (channel & 0x0F)); }
}  // namespace

// Data bytes are cut to seven bits, so note 200 goes out as 72. With its top bit set, MidiDecoder
// would take it for a status byte and drop the message.
void BMidiLocalProducer::SprayNoteOff(uchar ch, uchar note, uchar vel, bigtime_t t) const {
  const uint8 b[] = {Status(0x80, ch), uint8(note & 0x7F), uint8(vel & 0x7F)};
  Spray(b, sizeof b, t);
}
// Velocity 0 reaches the consumer as a note-off, since MidiDecoder converts it.
void BMidiLocalProducer::SprayNoteOn(uchar ch, uchar note, uchar vel, bigtime_t t) const {
  const uint8 b[] = {Status(0x90, ch), uint8(note & 0x7F), uint8(vel & 0x7F)};
  Spray(b, sizeof b, t);
}
void BMidiLocalProducer::SprayKeyPressure(uchar ch, uchar note, uchar p, bigtime_t t) const {
  const uint8 b[] = {Status(0xA0, ch), uint8(note & 0x7F), uint8(p & 0x7F)};
  Spray(b, sizeof b, t);
}
void BMidiLocalProducer::SprayControlChange(uchar ch, uchar num, uchar val, bigtime_t t) const {
  const uint8 b[] = {Status(0xB0, ch), uint8(num & 0x7F), uint8(val & 0x7F)};
  Spray(b, sizeof b, t);
}
// Exactly one data byte: a second would start another program change through running status.
void BMidiLocalProducer::SprayProgramChange(uchar ch, uchar prog, bigtime_t t) const {
  const uint8 b[] = {Status(0xC0, ch), uint8(prog & 0x7F)};
  Spray(b, sizeof b, t);
}
void BMidiLocalProducer::SprayChannelPressure(uchar ch, uchar p, bigtime_t t) const {
  const uint8 b[] = {Status(0xD0, ch), uint8(p & 0x7F)};
  Spray(b, sizeof b, t);
}
// The low seven bits go first; the centre value 8192 is lsb 0, msb 64.
void BMidiLocalProducer::SprayPitchBend(uchar ch, uchar lsb, uchar msb, bigtime_t t) const {
  const uint8 b[] = {Status(0xE0, ch), uint8(lsb & 0x7F), uint8(msb & 0x7F)};
  Spray(b, sizeof b, t);
}
// These bytes go out unmasked, so the caller supplies valid status and data bytes.
void BMidiLocalProducer::SprayData(const void* data, size_t length, bigtime_t t) const {
  if (data && length) Spray(static_cast<const uint8*>(data), length, t);
}
