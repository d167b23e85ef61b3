// End to end at the JACK level: jack_midiseq, connected to "Kvo midi in",
// plays notes that reach a local consumer's hooks at the times the loop says.
#include <gtest/gtest.h>

#include <mutex>

#include "JackClient.h"
#include "JackServer.h"
#include "MidiBackends.h"
#include "MidiRoster.h"

namespace {

struct Note {
  bool on;
  int note;
  int velocity;
  bigtime_t time;
};

class TimedConsumer : public BMidiLocalConsumer {
 public:
  TimedConsumer() : BMidiLocalConsumer("Kvo midi in") {}
  ~TimedConsumer() override { StopInput(); }
  void NoteOn(uchar, uchar n, uchar v, bigtime_t t) override { Add({true, n, v, t}); }
  void NoteOff(uchar, uchar n, uchar v, bigtime_t t) override { Add({false, n, v, t}); }
  std::vector<Note> Notes() {
    std::lock_guard<std::mutex> g(m_);
    return notes_;
  }

 private:
  void Add(Note n) {
    std::lock_guard<std::mutex> g(m_);
    notes_.push_back(n);
  }
  std::mutex m_;
  std::vector<Note> notes_;
};

BMidiProducer* FindProducerNamed(const std::string& name) {
  int32 id = 0;
  while (BMidiProducer* p = BMidiRoster::MidiRoster()->NextProducer(&id)) {
    if (p->NameString() == name) return p;
    p->Release();
  }
  return nullptr;
}

TEST(JackMidiE2E, SequencerNotesReachTheHooks) {
  JackServer server(64);
  if (!server.why().empty()) GTEST_SKIP() << server.why();
  if (!HaveProgram("jack_midiseq")) GTEST_SKIP() << "jack_midiseq is not installed";

  // With a server running, "auto" takes JACK first and says so.
  testing::internal::CaptureStderr();
  ASSERT_EQ(SelectMidiBackend("auto"), B_OK);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("MIDI input through jack"), std::string::npos) << said;
  ASSERT_STREQ(BMidiRoster::MidiRoster()->BackendName(), "jack");
  auto* consumer = new TimedConsumer;
  ASSERT_EQ(consumer->Register(), B_OK);
  jack_client_t* client = kvo::jack::Client();
  ASSERT_NE(client, nullptr);
  EXPECT_NE(jack_port_by_name(client, "Kvo:Kvo midi in"), nullptr);

  // A one-second loop: note 60 from 0 for 0.5 s, note 67 from 0.25 s for 0.1 s.
  pid_t seq = Spawn({"jack_midiseq", "kvoseq", "44100", "0", "60", "22050", "11025", "67", "4410"});
  ASSERT_GT(seq, 0);
  BMidiProducer* producer = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (producer = FindProducerNamed("kvoseq:out")) != nullptr; }, 5))
      << "the sequencer's port never showed up among the producers";
  ASSERT_EQ(producer->Connect(consumer), B_OK);
  EXPECT_TRUE(producer->IsConnected(consumer));

  ASSERT_TRUE(WaitUntil([&] { return consumer->Notes().size() >= 9; }, 10))
      << "got " << consumer->Notes().size() << " events";
  std::vector<Note> notes = consumer->Notes();

  // Find the first note-on of 60 and check one full loop after it, by the times
  // JACK stamped (frame exact, however loaded the machine).
  size_t i = 0;
  while (i < notes.size() && !(notes[i].on && notes[i].note == 60)) ++i;
  ASSERT_LT(i + 4, notes.size());
  const bigtime_t t0 = notes[i].time;
  struct {
    bool on;
    int note;
    double at;  // seconds after the note-on of 60
  } expect[] = {{true, 60, 0}, {true, 67, 0.25}, {false, 67, 0.35}, {false, 60, 0.5}, {true, 60, 1.0}};
  for (size_t k = 0; k < std::size(expect); ++k) {
    const Note& n = notes[i + k];
    EXPECT_EQ(n.on, expect[k].on) << k;
    EXPECT_EQ(n.note, expect[k].note) << k;
    EXPECT_NEAR((n.time - t0) / 1e6, expect[k].at, 0.005) << k;
    if (n.on) {
      EXPECT_GT(n.velocity, 0) << k;
    }
  }

  // Disconnected, nothing more arrives; the sequencer's exit unlists its port.
  ASSERT_EQ(producer->Disconnect(consumer), B_OK);
  EXPECT_FALSE(producer->IsConnected(consumer));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  size_t count = consumer->Notes().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(consumer->Notes().size(), count);
  Stop(seq);
  EXPECT_TRUE(WaitUntil([&] { return !producer->IsValid(); }, 5));
  producer->Release();

  consumer->Release();
  CloseMidiBackend();
  kvo::jack::Close();
}
}  // namespace
