/*
 * Drives the MIDI endpoints and their roster inside one process, with no MIDI hardware. Notes go
 * from a producer over a connection to a consumer that logs or counts its hook calls. Roster
 * notices wait in a Watcher's queue until Drain reads them, and a FakeBackend plays the part of
 * the system's ports. The roster is shared by all the tests, so whatever a test registers, watches
 * or installs has to be undone before it ends, or the next test would find it there.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MidiBackends.h"
#include "MidiRoster.h"
#include "RecordingConsumer.h"

namespace {

BMidiRoster* Roster() { return BMidiRoster::MidiRoster(); }

// Collects roster notifications; drained by hand, so the test decides when.
class Watcher : public BLooper {
 public:
  Watcher() : BLooper("watcher") {}
  void MessageReceived(BMessage* m) override {
    if (m->what != B_MIDI_EVENT) return;
    int32 op = m->GetInt32("be:op", 0);
    std::string s;
    switch (op) {
      case B_MIDI_REGISTERED: s = "+"; break;
      case B_MIDI_UNREGISTERED: s = "-"; break;
      case B_MIDI_CONNECTED: s = "connect"; break;
      case B_MIDI_DISCONNECTED: s = "disconnect"; break;
      case B_MIDI_CHANGED_NAME: s = "rename"; break;
      case B_MIDI_CHANGED_PROPERTIES: s = "props"; break;
    }
    // A connection reads "connect 3>4", producer id first. The other notices join the operation
    // and the type without a space, so a new name for a producer reads "renameproducer kbd2".
    if (op == B_MIDI_CONNECTED || op == B_MIDI_DISCONNECTED)
      s += " " + std::to_string(m->GetInt32("be:producer", -1)) + ">" +
           std::to_string(m->GetInt32("be:consumer", -1));
    else
      s += std::string(m->GetString("be:type", "?")) + " " + m->GetString("be:name", "?");
    seen.push_back(s);
  }
  // Clears the earlier notices first, so each call returns just those dispatched during it.
  std::vector<std::string> Drain() {
    seen.clear();
    DispatchPending();
    return seen;
  }
  std::vector<std::string> seen;
};

std::vector<std::string> ProducerNames() {
  std::vector<std::string> names;
  int32 id = 0;
  // Each endpoint comes with a reference that must be released, and id moves on to the one found,
  // so the loop ends after the last producer.
  while (BMidiProducer* p = Roster()->NextProducer(&id)) {
    names.push_back(p->Name());
    p->Release();
  }
  return names;
}

TEST(MidiLayer, HooksThroughLocalProducer) {
  auto* consumer = new RecordingConsumer;
  auto* producer = new BMidiLocalProducer("keys");
  ASSERT_EQ(producer->Connect(consumer), B_OK);
  EXPECT_TRUE(producer->IsConnected(consumer));

  producer->SprayNoteOn(0, 60, 100);
  producer->SprayNoteOn(15, 61, 0);  // velocity 0 from the wire is a note-off
  producer->SprayNoteOff(3, 62, 64);
  producer->SprayControlChange(1, 7, 99);
  // Controllers 123 and 120 reach the consumer as AllNotesOff with true, logged as "panic1", and
  // not as ControlChange.
  producer->SprayControlChange(2, 123, 0);
  producer->SprayControlChange(2, 120, 0);
  producer->SprayKeyPressure(0, 60, 5);
  producer->SprayProgramChange(0, 9);
  producer->SprayChannelPressure(0, 8);
  producer->SprayPitchBend(0, 1, 64);
  EXPECT_EQ(consumer->Joined(),
            "[on 0 60 100] [off 15 61 0] [off 3 62 64] [cc 1 7 99] [panic1] [panic1] "
            "[kp 0 60 5] [pc 0 9] [cp 0 8] [pb 0 1 64]");

  // A raw stream: running status across calls, real-time bytes, a cut-off message.
  consumer->Clear();
  // The 62 at the end of this array is held until the next one supplies 90, which makes the second
  // note-on. There, 0xB0 cuts off 0x91 64, and the final 64 stays half a message, so neither shows
  // in the log.
  const uint8 a[] = {0x90, 60, 100, 0xF8, 62};
  const uint8 b[] = {90, 0x91, 64, 0xB0, 1, 2, 64};
  producer->SprayData(a, sizeof a);
  producer->SprayData(b, sizeof b);
  EXPECT_EQ(consumer->Joined(), "[on 0 60 100] [on 0 62 90] [cc 0 1 2]");

  // Disconnected: nothing more arrives.
  consumer->Clear();
  ASSERT_EQ(producer->Disconnect(consumer), B_OK);
  EXPECT_FALSE(producer->IsConnected(consumer));
  EXPECT_NE(producer->Disconnect(consumer), B_OK);
  producer->SprayNoteOn(0, 60, 1);
  EXPECT_EQ(consumer->Joined(), "");

  producer->Release();
  consumer->Release();
}

TEST(MidiLayer, OneProducerManyConsumersAndDeadConsumerIsForgotten) {
  auto* producer = new BMidiLocalProducer("fan-out");
  auto* first = new RecordingConsumer("a");
  auto* second = new RecordingConsumer("b");
  producer->Connect(first);
  producer->Connect(second);
  producer->Connect(second);  // twice is once
  producer->SprayNoteOn(1, 2, 3);
  EXPECT_EQ(first->Joined(), "[on 1 2 3]");
  EXPECT_EQ(second->Joined(), "[on 1 2 3]");

  second->Release();  // destroyed while connected
  // The producer has to pass over the consumer that is gone and still serve the other one.
  producer->SprayNoteOn(1, 2, 4);
  EXPECT_EQ(first->Joined(), "[on 1 2 3] [on 1 2 4]");
  producer->Release();
  first->Release();
}

TEST(MidiLayer, RegistrationListsAndNotifies) {
  Watcher watcher;
  BMessenger messenger(&watcher);
  auto* producer = new BMidiLocalProducer("kbd");
  EXPECT_TRUE(producer->IsLocal());
  EXPECT_TRUE(producer->IsProducer());
  EXPECT_EQ(ProducerNames(), std::vector<std::string>{}) << "unregistered endpoints are unlisted";

  ASSERT_EQ(Roster()->StartWatching(&messenger), B_OK);
  // The producer exists but is not registered yet, so the new watcher has nothing to hear about.
  EXPECT_TRUE(watcher.Drain().empty());

  ASSERT_EQ(producer->Register(), B_OK);
  auto* consumer = new RecordingConsumer("Kvo midi in");
  ASSERT_EQ(consumer->Register(), B_OK);
  EXPECT_EQ(watcher.Drain(), (std::vector<std::string>{"+producer kbd", "+consumer Kvo midi in"}));
  EXPECT_EQ(ProducerNames(), std::vector<std::string>{"kbd"});

  int32 id = 0;
  BMidiConsumer* c = Roster()->NextConsumer(&id);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(id, consumer->ID());
  c->Release();
  BMidiProducer* found = Roster()->FindProducer(producer->ID());
  ASSERT_EQ(found, producer);
  // FindProducer returned a reference of its own; giving it back leaves the one the test got from
  // new.
  found->Release();
  EXPECT_EQ(Roster()->FindProducer(consumer->ID()), nullptr) << "a consumer is no producer";

  producer->Connect(consumer);
  producer->Disconnect(consumer);
  BMessage props;
  props.AddInt32("x", 1);
  consumer->SetProperties(&props);
  producer->SetName("kbd2");
  std::string ids = std::to_string(producer->ID()) + ">" + std::to_string(consumer->ID());
  EXPECT_EQ(watcher.Drain(), (std::vector<std::string>{"connect " + ids, "disconnect " + ids,
                                                       "propsconsumer Kvo midi in",
                                                       "renameproducer kbd2"}));
  BMessage back;
  consumer->GetProperties(&back);
  EXPECT_EQ(back.GetInt32("x", 0), 1);

  // A new watcher first hears of everything already there.
  Watcher late;
  BMessenger lateMessenger(&late);
  Roster()->StartWatching(&lateMessenger);
  EXPECT_EQ(late.Drain(), (std::vector<std::string>{"+producer kbd2", "+consumer Kvo midi in"}));

  consumer->Release();  // destruction unregisters
  ASSERT_EQ(producer->Unregister(), B_OK);
  EXPECT_NE(producer->Unregister(), B_OK);
  EXPECT_EQ(late.Drain(), (std::vector<std::string>{"-consumer Kvo midi in", "-producer kbd2"}));
  EXPECT_TRUE(watcher.Drain().empty()) << "only the latest watcher is told";
  // Watching ends while both watchers still exist; they are locals and go away when the test
  // returns.
  Roster()->StopWatching();
  producer->Release();
}

// Hooks never overlap, whatever number of threads send; nothing is lost; a consumer
// may go away while a producer keeps sending.
class OverlapConsumer : public BMidiLocalConsumer {
 public:
  // Input has to stop here, while the override and the atomics still exist. After this destructor
  // a late hook call would find neither.
  ~OverlapConsumer() override { StopInput(); }
  void NoteOn(uchar, uchar, uchar, bigtime_t) override {
    // exchange returns the old value, so true means another call is still between this line and
    // the store below. overlapped is never reset, so a single clash among all the calls is enough
    // to fail the test.
    if (inside.exchange(true)) overlapped = true;
    // Relaxed order is enough for a plain tally, since no other data is published through it.
    count.fetch_add(1, std::memory_order_relaxed);
    inside = false;
  }
  std::atomic<bool> inside{false}, overlapped{false};
  std::atomic<int> count{0};
};

TEST(MidiLayer, ConcurrentProducersOneHookAtATime) {
  auto* consumer = new OverlapConsumer;
  constexpr int kThreads = 4, kNotes = 2000;
  std::vector<BMidiLocalProducer*> producers;
  for (int i = 0; i < kThreads; ++i) {
    producers.push_back(new BMidiLocalProducer("p"));
    producers.back()->Connect(consumer);
  }
  std::vector<std::thread> threads;
  for (BMidiLocalProducer* p : producers)
    threads.emplace_back([p] {
      for (int n = 0; n < kNotes; ++n) p->SprayNoteOn(0, uchar(n & 127), 1);
    });
  for (auto& t : threads) t.join();
  // Joining the threads shows only that every note was sent. The count is read once the queued
  // ones have been handled too: 4 threads times 2000 notes must give 8000.
  consumer->WaitForIdle();
  EXPECT_EQ(consumer->count.load(), kThreads * kNotes);
  EXPECT_FALSE(consumer->overlapped.load());

  // The thread holds a plain copy of the pointer, so the producer may be released only after the
  // join below.
  std::thread late([p = producers[0]] {
    for (int n = 0; n < kNotes; ++n) p->SprayNoteOn(0, 1, 1);
  });
  consumer->Release();  // destroyed mid-stream: the producer stops reaching it
  late.join();
  // A null consumer is a permitted question and counts as not connected.
  EXPECT_FALSE(producers[0]->IsConnected(nullptr));
  for (BMidiLocalProducer* p : producers) p->Release();
}

// Stands in for a system MIDI service: reports ports and records connections.
class FakeBackend : public MidiBackend {
 public:
  explicit FakeBackend(std::vector<RemotePort> ports) : initial_(std::move(ports)) {}
  const char* Name() const override { return "fake"; }
  // Reports the first ports while the roster is still installing this backend, so they are already
  // listed when InstallBackend returns.
  status_t Start(BMidiRoster* roster) override {
    roster->SyncRemoteProducers(this, initial_);
    return B_OK;
  }
  void Stop() override { log->push_back("stop"); }
  status_t PublishConsumer(BMidiLocalConsumer* c) override {
    log->push_back("publish " + c->NameString());
    return B_OK;
  }
  void UnpublishConsumer(BMidiLocalConsumer* c) override {
    log->push_back("unpublish " + c->NameString());
  }
  status_t Connect(const std::string& key, BMidiLocalConsumer*) override {
    // The key "bad" plays a port that refuses, so the test can follow the error up to the caller
    // of Connect.
    if (key == "bad") return B_MEDIA_BAD_SOURCE;
    connected.insert(key);
    return B_OK;
  }
  status_t Disconnect(const std::string& key, BMidiLocalConsumer*) override {
    // erase returns the number of keys removed, so a key that was not connected gives 0 and with
    // it the error.
    return connected.erase(key) ? B_OK : B_MEDIA_NOT_CONNECTED;
  }
  bool IsConnected(const std::string& key, const BMidiLocalConsumer*) override {
    return connected.count(key) > 0;
  }
  std::vector<RemotePort> initial_;
  std::set<std::string> connected;
  // Belongs to the test and must be set before the backend is installed, because publishing
  // already writes to it.
  std::vector<std::string>* log = nullptr;
};

TEST(MidiLayer, RemoteProducersFollowTheBackend) {
  std::vector<std::string> log;
  auto* consumer = new RecordingConsumer("Kvo midi in");
  consumer->Register();  // before any backend: published when one comes

  Watcher watcher;
  BMessenger messenger(&watcher);
  Roster()->StartWatching(&messenger);
  EXPECT_EQ(watcher.Drain(), std::vector<std::string>{"+consumer Kvo midi in"});
  auto owned = std::make_unique<FakeBackend>(
      std::vector<RemotePort>{{"20:0", "Piano:out"}, {"bad", "Broken:out"}});
  // The roster takes over the ownership below. This pointer serves to reach the fake afterwards
  // and is not used once the backend is closed.
  FakeBackend* fake = owned.get();
  fake->log = &log;
  ASSERT_EQ(Roster()->InstallBackend(std::move(owned)), B_OK);
  EXPECT_STREQ(Roster()->BackendName(), "fake");
  EXPECT_EQ(log, std::vector<std::string>{"publish Kvo midi in"});
  EXPECT_EQ(watcher.Drain(), (std::vector<std::string>{"+producer Piano:out", "+producer Broken:out"}));

  int32 id = 0;
  BMidiProducer* piano = Roster()->NextProducer(&id);
  ASSERT_NE(piano, nullptr);
  EXPECT_TRUE(piano->IsRemote());
  EXPECT_EQ(piano->BackendKey(), "20:0");
  EXPECT_EQ(piano->Connect(consumer), B_OK);
  EXPECT_TRUE(piano->IsConnected(consumer));
  EXPECT_EQ(fake->connected.count("20:0"), 1u);
  // id still holds the piano's id, so the search goes on from there to the second port.
  BMidiProducer* broken = Roster()->NextProducer(&id);
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->Connect(consumer), B_MEDIA_BAD_SOURCE) << "backend failures are passed on";
  broken->Release();
  // Throws away the connection notice, so that the next check sees only the changes of the ports.
  watcher.Drain();

  // Ports come, go and change names; the held reference outlives the port.
  Roster()->SyncRemoteProducers(fake, {{"20:0", "Grand:out"}, {"30:1", "Seq:out"}});
  // Ports are matched by key: "bad" is missing and goes, "30:1" is new and comes, "20:0" remains
  // the same producer under a new name. Removals are told first, then additions, then renames.
  EXPECT_EQ(watcher.Drain(), (std::vector<std::string>{"-producer Broken:out", "+producer Seq:out",
                                                       "renameproducer Grand:out"}));
  EXPECT_EQ(ProducerNames(), (std::vector<std::string>{"Grand:out", "Seq:out"}));
  EXPECT_TRUE(piano->IsValid());
  Roster()->SyncRemoteProducers(fake, {{"30:1", "Seq:out"}});
  // The reference from NextProducer keeps the object alive after its port is gone, so it can still
  // be asked and gives a clear refusal.
  EXPECT_FALSE(piano->IsValid());
  EXPECT_NE(piano->Connect(consumer), B_OK) << "a vanished port cannot be connected";
  piano->Release();

  // A stale backend's report is ignored; removing the backend unlists its ports.
  FakeBackend stranger({});
  Roster()->SyncRemoteProducers(&stranger, {{"1:1", "Ghost"}});
  // Throws away the notice about Grand:out from the earlier sync, so that the last check sees only
  // what closing the backend causes.
  watcher.Drain();
  CloseMidiBackend();
  // The consumer is unpublished before the stop, while the backend is still running and can take
  // it down.
  EXPECT_EQ(log, (std::vector<std::string>{"publish Kvo midi in", "unpublish Kvo midi in", "stop"}));
  EXPECT_EQ(watcher.Drain(), std::vector<std::string>{"-producer Seq:out"});
  EXPECT_EQ(ProducerNames(), std::vector<std::string>{});
  EXPECT_STREQ(Roster()->BackendName(), "none");
  Roster()->StopWatching();
  consumer->Release();
}

TEST(MidiLayer, BackendSelection) {
  std::vector<std::string> names = ListMidiBackends();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "none");

  EXPECT_EQ(SelectMidiBackend("none"), B_OK);
  EXPECT_STREQ(Roster()->BackendName(), "none");
  testing::internal::CaptureStderr();
  EXPECT_EQ(SelectMidiBackend("carrier-pigeon"), B_BAD_VALUE);
  std::string err = testing::internal::GetCapturedStderr();
  // The message has to name the refused choice as well, so the user can spot a typing error.
  EXPECT_NE(err.find("carrier-pigeon"), std::string::npos);
  EXPECT_NE(err.find("none"), std::string::npos) << "the message lists what the build has: " << err;
  EXPECT_STREQ(Roster()->BackendName(), "none");

  // The environment is read when no choice is given.
  setenv("KVO_MIDI", "none", 1);
  EXPECT_EQ(SelectMidiBackend(nullptr), B_OK);
  // The environment belongs to the whole process, so the variable must not stay set for later
  // tests.
  unsetenv("KVO_MIDI");
}
}  // namespace
