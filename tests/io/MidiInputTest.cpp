// The ALSA sequencer input: what needs no sequencer as tables, and the input itself
// where this machine has a sequencer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/io/IoRig.h"
#include "tests/support/JackServer.h"
#include "engine/MidiEvent.h"
#include "io/midi/AlsaMidiEvents.h"
#include "io/midi/AlsaMidiInput.h"

// A port passes only with both read bits set, NO_EXPORT clear and an owner that is neither the
// system client nor ourselves. The third argument of IsAlsaSourcePort is our own client number,
// 128 here, so the row {rd, 128} differs from the accepted first row in its client alone.
TEST(AlsaMidiEvents, WhichPortsAreSources) {
  const unsigned rd = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
  struct Case {
    unsigned cap;
    int client;
    bool source;
  } cases[] = {
      {rd, 20, true},
      {SND_SEQ_PORT_CAP_READ, 20, false},  // not subscribable
      {rd | SND_SEQ_PORT_CAP_NO_EXPORT, 20, false},
      {rd, 128, false},  // our own client
      {rd, SND_SEQ_CLIENT_SYSTEM, false},
      {SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, 20, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAlsaSourcePort(c.cap, c.client, 128), c.source) << c.cap << " " << c.client;
  EXPECT_TRUE(IsAlsaTopologyEvent(SND_SEQ_EVENT_PORT_START));
  EXPECT_TRUE(IsAlsaTopologyEvent(SND_SEQ_EVENT_CLIENT_EXIT));
  EXPECT_FALSE(IsAlsaTopologyEvent(SND_SEQ_EVENT_NOTEON));
}

// Each row goes through AlsaEventToBytes and then DecodeMidi, so the two are checked as a chain.
// ALSA's bend is signed around 0 while MIDI's is 14 bits around 8192: 100 becomes 8292 = 64 * 128
// + 100, hence low byte 100 and high byte 64.
TEST(AlsaMidiEvents, SequencerEventsAsTheSynthPlaysThem) {
  struct Case {
    snd_seq_event_type_t type;
    int channel, a, b;
    bool played;
    midi_event::kind_t kind;
    uint8_t data1, data2;
  } cases[] = {
      {SND_SEQ_EVENT_NOTEON, 3, 69, 100, true, midi_event::kNoteOn, 69, 100},
      {SND_SEQ_EVENT_NOTEON, 3, 69, 0, true, midi_event::kNoteOff, 69, 0},  // velocity 0
      {SND_SEQ_EVENT_NOTEOFF, 0, 60, 40, true, midi_event::kNoteOff, 60, 40},
      {SND_SEQ_EVENT_CONTROLLER, 15, 7, 127, true, midi_event::kControl, 7, 127},
      {SND_SEQ_EVENT_CONTROLLER, 0, 123, 0, true, midi_event::kAllNotesOff, 123, 0},
      {SND_SEQ_EVENT_PITCHBEND, 0, 0, 100, true, midi_event::kPitchBend, 100, 64},  // 8192 + 100
      {SND_SEQ_EVENT_PGMCHANGE, 0, 0, 5, true, midi_event::kProgram, 5, 0},
  };
  for (const Case& c : cases) {
    snd_seq_event_t ev{};
    ev.type = c.type;
    // The event's data is a union, so the type decides which member is filled. For the control
    // kinds a is the parameter and b the value; bend and program change carry only the value, so
    // their a is 0.
    if (c.type == SND_SEQ_EVENT_NOTEON || c.type == SND_SEQ_EVENT_NOTEOFF) {
      ev.data.note.channel = uint8_t(c.channel);
      ev.data.note.note = uint8_t(c.a);
      ev.data.note.velocity = uint8_t(c.b);
    } else {
      ev.data.control.channel = uint8_t(c.channel);
      ev.data.control.param = unsigned(c.a);
      ev.data.control.value = c.b;
    }
    // Zeroed so that DecodeMidi gets a defined third byte even for a two-byte message such as
    // program change.
    uint8_t bytes[3] = {0, 0, 0};
    ASSERT_GT(AlsaEventToBytes(ev, bytes), 0) << c.type;
    midi_event e;
    ASSERT_EQ(DecodeMidi(bytes[0], bytes[1], bytes[2], &e), c.played) << c.type;
    if (!c.played) continue;
    EXPECT_EQ(e.kind, c.kind) << c.type;
    // For all-notes-off only the kind is compared; that row's channel and data are not checked.
    if (c.kind != midi_event::kAllNotesOff) {
      EXPECT_EQ(e.channel, c.channel);
      EXPECT_EQ(e.data1, c.data1);
      EXPECT_EQ(e.data2, c.data2);
    }
  }
  // A clock tick has no bytes for the synth, which shows as length 0.
  snd_seq_event_t clock{};
  clock.type = SND_SEQ_EVENT_CLOCK;
  uint8_t bytes[3];
  EXPECT_EQ(AlsaEventToBytes(clock, bytes), 0);
}

TEST(AlsaMidiEvents, PortKeys) {
  EXPECT_EQ(AlsaPortKey(20, 0), "20:0");
  int c = -1, p = -1;
  EXPECT_TRUE(ParseAlsaPortKey("128:3", &c, &p));
  EXPECT_EQ(c, 128);
  EXPECT_EQ(p, 3);
  // Refused are a missing half, letters, a sign, anything after the port (even a space) and a
  // client past 255.
  for (const char* bad : {"", "20", "20:", ":0", "20:0x", "256:0", "-1:0", "a:b", "20:0 "})
    EXPECT_FALSE(ParseAlsaPortKey(bad, &c, &p)) << bad;
}

TEST(AlsaMidiInput, SourcesConnectionsAndNotesOnARealSequencer) {
  snd_seq_t* other = nullptr;
  if (snd_seq_open(&other, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) GTEST_SKIP() << "no ALSA sequencer here";
  Synth synth;
  std::string error;
  std::unique_ptr<AlsaMidiInput> in = AlsaMidiInput::Open(synth, "KvoTest", &error);
  ASSERT_NE(in, nullptr) << error;
  std::atomic<int> changes{0};
  // Set before the port below is created, so its announcement cannot be missed.
  in->SetSourcesChanged([&] { changes++; });
  snd_seq_set_client_name(other, "kvo-test-source");
  const int port = snd_seq_create_simple_port(other, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC);
  ASSERT_GE(port, 0);
  const std::string key = AlsaPortKey(snd_seq_client_id(other), port);
  EXPECT_TRUE(WaitUntil([&] { return changes.load() > 0; }, 5.0));
  bool listed = false;
  for (const midi_source& s : in->Sources()) {
    // A result of 0 means the key starts with our client number; the colon keeps client 12 from
    // matching "128:0".
    EXPECT_NE(s.key.rfind(std::to_string(in->ClientId()) + ":", 0), 0u) << "our own port listed";
    listed |= s.key == key;
  }
  EXPECT_TRUE(listed);
  ASSERT_TRUE(in->Connect(key));
  snd_seq_event_t ev;
  snd_seq_ev_clear(&ev);
  snd_seq_ev_set_source(&ev, port);
  // Addressed to subscribers, so the note arrives only through the connection just made; direct
  // delivery skips any queue.
  snd_seq_ev_set_subs(&ev);
  snd_seq_ev_set_direct(&ev);
  snd_seq_ev_set_noteon(&ev, 0, 69, 100);
  snd_seq_event_output_direct(other, &ev);
  // Posted to the synth; a Render applies it.
  float out[64];
  // No device runs here, so this thread renders, again and again until the note has arrived.
  EXPECT_TRUE(WaitUntil(
      [&] {
        synth.Render(out, 64);
        return synth.CountVox() == 1;
      },
      5.0));
  EXPECT_TRUE(in->Disconnect(key));
  in->SetSourcesChanged(nullptr);
  in.reset();
  snd_seq_close(other);
}
