/*
 * Exercises the ALSA MIDI input code at two levels. The first three tests call helper functions on
 * hand-made capability masks, events and port keys, so they need no sequencer. The last one
 * selects the real backend, and its path depends on whether this process can open the machine's
 * sequencer device.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "AlsaMidiBackend.h"
#include "AlsaMidiEvents.h"
#include "MidiBackends.h"
#include "MidiRoster.h"

namespace {

TEST(AlsaMidi, WhichPortsAreProducers) {
  const unsigned R = SND_SEQ_PORT_CAP_READ, SR = SND_SEQ_PORT_CAP_SUBS_READ;
  struct {
    unsigned cap;
    int client;
    bool expect;
  } cases[] = {
      {R | SR, 20, true},
      {R | SR | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, 14, true},
      {R, 20, false},                                   // readable but not subscribable
      {SR, 20, false},
      {SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, 20, false},  // an input only
      {R | SR | SND_SEQ_PORT_CAP_NO_EXPORT, 20, false},  // private
      {R | SR, SND_SEQ_CLIENT_SYSTEM, false},            // timer, announce
      {R | SR, 128, false},                              // ourselves
  };
  // The third argument is our own client id: the last row has the same capabilities as the first
  // and is refused only because its client is 128 too.
  for (auto& c : cases)
    EXPECT_EQ(IsAlsaProducerPort(c.cap, c.client, 128), c.expect) << c.cap << " " << c.client;
}

TEST(AlsaMidi, EventsAsBytes) {
  auto make = [](snd_seq_event_type_t type) {
    snd_seq_event_t ev{};
    ev.type = type;
    return ev;
  };
  uint8 b[3];
  snd_seq_event_t on = make(SND_SEQ_EVENT_NOTEON);
  snd_seq_ev_set_noteon(&on, 9, 60, 0);  // velocity 0 stays a note-on; the decoder maps it
  // The status byte joins the message kind and the zero-based channel: 0x90 | 9 = 0x99.
  ASSERT_EQ(AlsaEventToBytes(on, b), 3);
  EXPECT_EQ(b[0], 0x99);
  EXPECT_EQ(b[1], 60);
  EXPECT_EQ(b[2], 0);

  snd_seq_event_t off = make(SND_SEQ_EVENT_NOTEOFF);
  snd_seq_ev_set_noteoff(&off, 0, 61, 33);
  ASSERT_EQ(AlsaEventToBytes(off, b), 3);
  EXPECT_EQ(b[0], 0x80);
  EXPECT_EQ(b[2], 33);

  snd_seq_event_t cc = make(SND_SEQ_EVENT_CONTROLLER);
  snd_seq_ev_set_controller(&cc, 15, 123, 0);
  ASSERT_EQ(AlsaEventToBytes(cc, b), 3);
  EXPECT_EQ(b[0], 0xBF);
  EXPECT_EQ(b[1], 123);

  snd_seq_event_t pc = make(SND_SEQ_EVENT_PGMCHANGE);
  snd_seq_ev_set_pgmchange(&pc, 2, 7);
  ASSERT_EQ(AlsaEventToBytes(pc, b), 2);
  EXPECT_EQ(b[0], 0xC2);
  EXPECT_EQ(b[1], 7);

  // ALSA bends are signed around 0, while the wire carries 14 bits centred on 8192, low seven bits
  // first. So 0 becomes 8192 = 64 * 128 + 0, and 8191 becomes 16383, or 127 and 127. 9000 is out
  // of range and must clamp, not wrap.
  struct {
    int value;
    uint8 lsb, msb;
  } bends[] = {{0, 0, 64}, {-8192, 0, 0}, {8191, 127, 127}, {9000, 127, 127}};
  for (auto& c : bends) {
    snd_seq_event_t pb = make(SND_SEQ_EVENT_PITCHBEND);
    snd_seq_ev_set_pitchbend(&pb, 1, c.value);
    ASSERT_EQ(AlsaEventToBytes(pb, b), 3);
    EXPECT_EQ(b[0], 0xE1);
    EXPECT_EQ(b[1], c.lsb) << c.value;
    EXPECT_EQ(b[2], c.msb) << c.value;
  }

  EXPECT_EQ(AlsaEventToBytes(make(SND_SEQ_EVENT_START), b), 0);
  EXPECT_EQ(AlsaEventToBytes(make(SND_SEQ_EVENT_SYSEX), b), 0);
}

TEST(AlsaMidi, TopologyEventsAndKeys) {
  EXPECT_TRUE(IsAlsaTopologyEvent(SND_SEQ_EVENT_PORT_START));
  EXPECT_TRUE(IsAlsaTopologyEvent(SND_SEQ_EVENT_PORT_EXIT));
  EXPECT_TRUE(IsAlsaTopologyEvent(SND_SEQ_EVENT_CLIENT_CHANGE));
  EXPECT_FALSE(IsAlsaTopologyEvent(SND_SEQ_EVENT_PORT_SUBSCRIBED));
  EXPECT_FALSE(IsAlsaTopologyEvent(SND_SEQ_EVENT_NOTEON));

  int c = -1, p = -1;
  EXPECT_EQ(AlsaPortKey(20, 3), "20:3");
  ASSERT_TRUE(ParseAlsaPortKey("20:3", &c, &p));
  EXPECT_EQ(c, 20);
  EXPECT_EQ(p, 3);
  // "300:0" is well formed but refused, as an ALSA client number fits in one byte. The last entry
  // has the shape of a JACK port name.
  for (const char* bad : {"", "20", "20:", "x:1", "20:3x", "300:0", "-1:0", "system:midi_capture_1"})
    EXPECT_FALSE(ParseAlsaPortKey(bad, &c, &p)) << bad;
}

TEST(AlsaMidi, MissingSequencerFallsBack) {
  if (access("/dev/snd/seq", R_OK | W_OK) == 0) {
    // With a sequencer the backend opens; it must also close cleanly.
    ASSERT_EQ(SelectMidiBackend("alsa"), B_OK);
    EXPECT_STREQ(BMidiRoster::MidiRoster()->BackendName(), "alsa");
    CloseMidiBackend();
    // The skip returns from the test, so the backend must be closed before it.
    GTEST_SKIP() << "a sequencer is present; the fallback is not exercised here";
  }
  std::string why;
  // Starts as B_OK so that the check below proves Open wrote an error.
  status_t status = B_OK;
  EXPECT_EQ(AlsaMidiBackend::Open(&status, &why), nullptr);
  EXPECT_NE(status, B_OK);
  EXPECT_FALSE(why.empty());

  testing::internal::CaptureStderr();
  EXPECT_NE(SelectMidiBackend("alsa"), B_OK);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("alsa"), std::string::npos) << err;
  EXPECT_STREQ(BMidiRoster::MidiRoster()->BackendName(), "none");
}
}  // namespace
