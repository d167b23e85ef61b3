/*
 * Feeds raw MIDI bytes one at a time to a MidiDecoder and compares the messages that come out,
 * written as text, with the expected strings. Each table row gets a fresh decoder, so no running
 * status leaks from one row into the next. The second test keeps one decoder and checks what Reset
 * makes it forget.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MidiDecoder.h"

namespace {
// Writes the status in hex and the data in decimal, so {0xE0, 0x00, 0x40} reads "E0 0 64". A byte
// that completes no message adds nothing.
std::string Decode(const std::vector<uint8>& bytes) {
  MidiDecoder d;
  MidiMessage m;
  std::string out;
  char buf[32];
  for (uint8 b : bytes)
    if (d.Push(b, &m)) {
      std::snprintf(buf, sizeof buf, "%s%02X %d %d", out.empty() ? "" : ", ", m.status, m.data1,
                    m.data2);
      out += buf;
    }
  return out;
}

struct Case {
  const char* what;
  std::vector<uint8> bytes;
  const char* expect;
};

TEST(MidiDecoder, Table) {
  const Case cases[] = {
      {"note on", {0x90, 60, 100}, "90 60 100"},
      {"note off keeps release velocity", {0x83, 60, 40}, "83 60 40"},
      {"note on velocity 0 is note off", {0x95, 60, 0}, "85 60 0"},
      {"running status", {0x90, 60, 100, 62, 90, 64, 0}, "90 60 100, 90 62 90, 80 64 0"},
      {"running status survives velocity-0 note off", {0x90, 60, 0, 61, 5}, "80 60 0, 90 61 5"},
      {"control change", {0xB2, 7, 127}, "B2 7 127"},
      {"program change one data byte, running", {0xC1, 5, 6}, "C1 5 0, C1 6 0"},
      {"channel pressure", {0xDF, 33}, "DF 33 0"},
      {"pitch bend", {0xE0, 0x00, 0x40}, "E0 0 64"},
      {"aftertouch", {0xA4, 60, 70}, "A4 60 70"},
      {"real-time inside a message", {0x90, 0xF8, 60, 0xFE, 100, 0xFA}, "90 60 100"},
      {"real-time between running messages", {0x90, 60, 1, 0xF8, 61, 2}, "90 60 1, 90 61 2"},
      {"truncated message dropped, next kept", {0x90, 60, 0xB0, 1, 2}, "B0 1 2"},
      {"truncated at end of input", {0xB0, 1, 2, 0x90, 60}, "B0 1 2"},
      {"stray data without status", {60, 100, 0x90, 61, 1}, "90 61 1"},
      {"sysex skipped", {0xF0, 0x7E, 0x90, 0x01, 0xF7, 0x90, 62, 3}, "90 62 3"},
      {"sysex cancels running status", {0x90, 60, 1, 0xF0, 1, 0xF7, 61, 2}, "90 60 1"},
      {"sysex cut short by a status byte", {0xF0, 1, 2, 0x91, 64, 9}, "91 64 9"},
      {"song position data skipped", {0xF2, 1, 2, 0x90, 60, 1}, "90 60 1"},
      {"tune request then stray data", {0xF6, 60, 1}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.expect) << c.what;
}

TEST(MidiDecoder, ResetForgetsRunningStatusAndPartialMessage) {
  MidiDecoder d;
  MidiMessage m;
  d.Push(0x90, &m);
  d.Push(60, &m);
  d.Reset();
  // If the held 60 survived, 100 would complete the note-on. If only the running status survived,
  // 100 would count as a first data byte and 61 would complete it.
  EXPECT_FALSE(d.Push(100, &m));
  EXPECT_FALSE(d.Push(61, &m));
}
}  // namespace
