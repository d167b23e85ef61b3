/*
 * Takes MIDI bytes from other threads, queues them as small packets and decodes them on a thread
 * of its own, which calls the virtual hooks. EnqueueBytes fills the queue, InputLoop empties it
 * and Dispatch picks the hook. queueMutex_ guards queue_, stopping_ and busy_; the decoder and
 * lastSource_ are used by the input thread without it. Once StopInput has set stopping_, waiting
 * packets are dropped and new ones ignored.
 */
#include "MidiConsumer.h"

#include <algorithm>
#include <cstring>

#include "MidiRoster.h"

BMidiLocalConsumer::BMidiLocalConsumer(const char* name) : BMidiConsumer(name, false) {
  input_ = std::thread([this] { InputLoop(); });
}

BMidiLocalConsumer::~BMidiLocalConsumer() {
  StopInput();
  Unregister();
  BMidiRoster::MidiRoster()->ForgetConsumer(this);
}

void BMidiLocalConsumer::NoteOff(uchar, uchar, uchar, bigtime_t) {}
void BMidiLocalConsumer::NoteOn(uchar, uchar, uchar, bigtime_t) {}
void BMidiLocalConsumer::KeyPressure(uchar, uchar, uchar, bigtime_t) {}
void BMidiLocalConsumer::ControlChange(uchar, uchar, uchar, bigtime_t) {}
void BMidiLocalConsumer::ProgramChange(uchar, uchar, bigtime_t) {}
void BMidiLocalConsumer::ChannelPressure(uchar, uchar, bigtime_t) {}
void BMidiLocalConsumer::PitchBend(uchar, uchar, uchar, bigtime_t) {}
void BMidiLocalConsumer::AllNotesOff(bool, bigtime_t) {}

void BMidiLocalConsumer::EnqueueBytes(int32 source, const uint8* bytes, size_t length,
                                      bigtime_t time) {
  if (!bytes || length == 0) return;
  {
    std::lock_guard<std::mutex> g(queueMutex_);
    if (stopping_) return;
    // Long input (system exclusive) is split; the decoder keeps its state across packets.
    while (length > 0) {
      Packet p;
      p.source = source;
      p.length = uint8(std::min(length, sizeof p.bytes));
      std::memcpy(p.bytes, bytes, p.length);
      p.time = time;
      queue_.push_back(p);
      bytes += p.length;
      length -= p.length;
    }
  }
  queueCv_.notify_one();
}

void BMidiLocalConsumer::StopInput() {
  {
    std::lock_guard<std::mutex> g(queueMutex_);
    stopping_ = true;
    queue_.clear();
  }
  queueCv_.notify_all();
  idleCv_.notify_all();
  // The input thread cannot join itself, so a call from a hook skips the join; the loop ends when
  // it next looks at stopping_.
  if (input_.joinable() && input_.get_id() != std::this_thread::get_id()) input_.join();
}

// busy_ covers the packet already popped but still being dispatched, when the queue alone would
// look empty. Called from a hook this would wait until StopInput, since busy_ stays true there.
void BMidiLocalConsumer::WaitForIdle() {
  std::unique_lock<std::mutex> l(queueMutex_);
  idleCv_.wait(l, [this] { return stopping_ || (queue_.empty() && !busy_); });
}

void BMidiLocalConsumer::InputLoop() {
  std::unique_lock<std::mutex> l(queueMutex_);
  for (;;) {
    queueCv_.wait(l, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Packet p = queue_.front();
    queue_.pop_front();
    busy_ = true;
    // Hooks run unlocked, so they may enqueue bytes themselves and a slow one does not hold up the
    // producers.
    l.unlock();

    if (p.source != lastSource_) {
      decoder_.Reset();  // running status belongs to one stream
      lastSource_ = p.source;
    }
    MidiMessage m;
    for (int i = 0; i < p.length; ++i)
      if (decoder_.Push(p.bytes[i], &m)) Dispatch(m, p.time);

    l.lock();
    busy_ = false;
    if (queue_.empty()) idleCv_.notify_all();
  }
}

// Kinds without a case are dropped. A NoteOn with velocity 0 is passed on as it is, not turned
// into NoteOff here.
void BMidiLocalConsumer::Dispatch(const MidiMessage& m, bigtime_t time) {
  const uchar ch = m.Channel();
  switch (m.Kind()) {
    case 0x80:
      NoteOff(ch, m.data1, m.data2, time);
      break;
    case 0x90:
      NoteOn(ch, m.data1, m.data2, time);
      break;
    case 0xA0:
      KeyPressure(ch, m.data1, m.data2, time);
      break;
    case 0xB0:
      // The "panic" channel-mode messages; not controllers in their own right.
      if (m.data1 == 120 || m.data1 == 123)
        AllNotesOff(true, time);
      else
        ControlChange(ch, m.data1, m.data2, time);
      break;
    case 0xC0:
      ProgramChange(ch, m.data1, time);
      break;
    case 0xD0:
      ChannelPressure(ch, m.data1, time);
      break;
    case 0xE0:
      // The low seven bits come first: the centre position arrives as 0 and 64, which is 64 * 128
      // = 8192.
      PitchBend(ch, m.data1, m.data2, time);
      break;
  }
}
