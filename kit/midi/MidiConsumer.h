// BMidiConsumer and BMidiLocalConsumer: endpoints that receive MIDI.
#pragma once

#include <condition_variable>
#include <deque>
#include <thread>

#include "MidiDecoder.h"
#include "MidiEndpoint.h"

class BMidiConsumer : public BMidiEndpoint {
 protected:
  BMidiConsumer(const char* name, bool remote) : BMidiEndpoint(name, false, remote) {}
};

// A consumer in this program. Whatever reaches it (another program's port through
// the backend, a BMidiLocalProducer of ours) is queued as raw bytes; the consumer's
// own input thread decodes them and calls the hooks, one event at a time, in arrival
// order. The hooks therefore never run on a real-time thread and never concurrently.
//
// A subclass whose hooks use its own members calls StopInput() first thing in its
// destructor, so no hook runs on a half-destroyed object.
class BMidiLocalConsumer : public BMidiConsumer {
 public:
  explicit BMidiLocalConsumer(const char* name = nullptr);
  ~BMidiLocalConsumer() override;

  // Input thread only. The platform's defaults do nothing.
  virtual void NoteOff(uchar channel, uchar note, uchar velocity, bigtime_t time);
  virtual void NoteOn(uchar channel, uchar note, uchar velocity, bigtime_t time);
  virtual void KeyPressure(uchar channel, uchar note, uchar pressure, bigtime_t time);
  virtual void ControlChange(uchar channel, uchar controlNumber, uchar controlValue,
                             bigtime_t time);
  virtual void ProgramChange(uchar channel, uchar programNumber, bigtime_t time);
  virtual void ChannelPressure(uchar channel, uchar pressure, bigtime_t time);
  virtual void PitchBend(uchar channel, uchar lsb, uchar msb, bigtime_t time);
  // Controllers 120 (all sound off) and 123 (all notes off) arrive here instead of
  // ControlChange; justChannel is true since those messages name one channel.
  virtual void AllNotesOff(bool justChannel, bigtime_t time);

  // Any non-real-time thread. Queues raw bytes from one source (an endpoint id or a
  // backend's port number); running status is kept per consecutive run of a source.
  void EnqueueBytes(int32 source, const uint8* bytes, size_t length, bigtime_t time);

  // Any thread but the input thread. Stops and joins the input thread; events
  // still queued are dropped. Idempotent.
  void StopInput();

  // Any thread. Blocks until every event queued before the call has been handled
  // (or input was stopped). For tests and orderly shutdown.
  void WaitForIdle();

 private:
  struct Packet {
    int32 source;
    uint8 length;
    uint8 bytes[19];
    bigtime_t time;
  };
  void InputLoop();
  void Dispatch(const MidiMessage& m, bigtime_t time);

  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::condition_variable idleCv_;
  std::deque<Packet> queue_;  // guarded by queueMutex_
  bool stopping_ = false;     // guarded by queueMutex_
  bool busy_ = false;         // guarded by queueMutex_: a packet is being handled
  std::thread input_;
  // Input thread only.
  MidiDecoder decoder_;
  int32 lastSource_ = 0;
};
