// BMidiProducer (a source of MIDI, usually another program's output port) and
// BMidiLocalProducer (a source inside this program).
#pragma once

#include <string>
#include <vector>

#include "MidiEndpoint.h"

class BMidiLocalConsumer;
class BMidiConsumer;

class BMidiProducer : public BMidiEndpoint {
 public:
  // Any non-real-time thread. Only local consumers can be connected to.
  status_t Connect(BMidiConsumer* consumer);
  status_t Disconnect(BMidiConsumer* consumer);
  bool IsConnected(BMidiConsumer* consumer) const;

  // Remote producers only: the backend's name for the port ("client:port").
  const std::string& BackendKey() const { return key_; }

 protected:
  friend class BMidiRoster;
  BMidiProducer(const char* name, bool remote, std::string key = {})
      : BMidiEndpoint(name, true, remote), key_(std::move(key)) {}

 private:
  const std::string key_;
};

class BMidiLocalProducer : public BMidiProducer {
 public:
  explicit BMidiLocalProducer(const char* name = nullptr);
  ~BMidiLocalProducer() override;

  // Any non-real-time thread. Sends to every connected consumer (queued on each
  // consumer's input thread). channel is 0..15.
  void SprayNoteOff(uchar channel, uchar note, uchar velocity, bigtime_t time = 0) const;
  void SprayNoteOn(uchar channel, uchar note, uchar velocity, bigtime_t time = 0) const;
  void SprayKeyPressure(uchar channel, uchar note, uchar pressure, bigtime_t time = 0) const;
  void SprayControlChange(uchar channel, uchar controlNumber, uchar controlValue,
                          bigtime_t time = 0) const;
  void SprayProgramChange(uchar channel, uchar programNumber, bigtime_t time = 0) const;
  void SprayChannelPressure(uchar channel, uchar pressure, bigtime_t time = 0) const;
  void SprayPitchBend(uchar channel, uchar lsb, uchar msb, bigtime_t time = 0) const;
  // Raw bytes, decoded by each consumer as a byte stream from this producer.
  void SprayData(const void* data, size_t length, bigtime_t time = 0) const;

 private:
  friend class BMidiProducer;
  friend class BMidiRoster;
  void Spray(const uint8* bytes, size_t length, bigtime_t time) const;

  mutable std::mutex connMutex_;
  std::vector<BMidiLocalConsumer*> connections_;  // guarded by connMutex_
};
