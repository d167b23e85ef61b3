// Any byte stream a device or another program sends: the decoder must never crash,
// every message it yields must be a well-formed channel message, and real-time bytes
// interleaved anywhere must not change what it yields.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "MidiDecoder.h"

static std::vector<MidiMessage> Decode(const std::vector<uint8_t>& bytes) {
  MidiDecoder decoder;
  std::vector<MidiMessage> out;
  MidiMessage m;
  for (uint8_t b : bytes)
    if (decoder.Push(b, &m)) {
      if (m.status < 0x80 || m.status > 0xEF || m.data1 > 0x7F || m.data2 > 0x7F) std::abort();
      if (m.Kind() == 0x90 && m.data2 == 0) std::abort();  // velocity 0 is a note-off
      out.push_back(m);
    }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  std::vector<MidiMessage> plain = Decode(bytes);

  // The same stream with a timing clock (0xF8) after every byte.
  std::vector<uint8_t> clocked;
  for (uint8_t b : bytes) {
    clocked.push_back(b);
    clocked.push_back(0xF8);
  }
  std::vector<MidiMessage> withClock = Decode(clocked);
  if (withClock.size() != plain.size()) std::abort();
  for (size_t i = 0; i < plain.size(); ++i)
    if (withClock[i].status != plain[i].status || withClock[i].data1 != plain[i].data1 ||
        withClock[i].data2 != plain[i].data2)
      std::abort();
  return 0;
}
