/*
 * Checks the tone producer node in two ways. NodeFixture drives it by hand on the test thread: the
 * connection hooks link it to a registered consumer, Dispatch hands it single events, and RunUntil
 * works off the queue those events fill, so time stamps can be compared to the microsecond. What
 * the node sends is kept as headers in the consumer, and what it logs goes to gTrace. The last
 * test has the setup functions register nodes and connect them to the mixer, with a device opener
 * that fails and then one that succeeds.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "AudioDevice.h"
#include "BufferConsumer.h"
#include "BufferGroup.h"
#include "KvoToneProducer.h"
#include "MediaRoster.h"
#include "MediaTestNodes.h"
#include "ToneProducerSetup.h"

namespace {

// A consumer that records the headers of what it receives, and reports a
// fixed downstream latency.
class RecordingConsumer : public BBufferConsumer {
 public:
  explicit RecordingConsumer(bigtime_t latency)
      : BMediaNode("recorder"), BBufferConsumer(B_MEDIA_RAW_AUDIO), latency_(latency) {}
  BMediaAddOn* AddOn(int32*) const override { return nullptr; }
  status_t AcceptFormat(const media_destination&, media_format*) override { return B_OK; }
  status_t GetNextInput(int32* cookie, media_input* in) override {
    // Cookie 0 yields the single input and becomes 1; the next call ends the iteration.
    if (*cookie != 0) return B_BAD_INDEX;
    in->destination = Destination();
    ++*cookie;
    return B_OK;
  }
  void DisposeInputCookie(int32) override {}
  void BufferReceived(BBuffer* b) override {
    // The header is copied before the recycle, because the producer may then refill the buffer and
    // overwrite it.
    headers.push_back(*b->Header());
    b->Recycle();
  }
  status_t GetLatencyFor(const media_destination&, bigtime_t* l, media_node_id* ts) override {
    *l = latency_;
    *ts = -1;
    return B_OK;
  }
  status_t Connected(const media_source&, const media_destination&, const media_format&, media_input*) override {
    return B_OK;
  }
  void Disconnected(const media_source&, const media_destination&) override {}
  // Depends on the control port, so it is meaningful once the consumer is registered, which SetUp
  // does first.
  media_destination Destination() const { return {ControlPort(), 0}; }
  std::vector<media_header> headers;

 private:
  bigtime_t latency_;
};

// Collects the node's log output. It is global because the trace sink is a plain function without
// a user argument.
std::string gTrace;
void CaptureTrace(const char* format, va_list args) {
  // A message longer than 255 characters is cut, so expected texts have to fit.
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  gTrace += text;
}

// The size is in bytes; 0 leaves the choice to the producer.
media_format RawFloat(size_t bufferSize = 0) {
  media_format f;
  f.type = B_MEDIA_RAW_AUDIO;
  f.u.raw_audio = {44100.0f, 1, media_raw_audio_format::B_AUDIO_FLOAT, B_MEDIA_LITTLE_ENDIAN, bufferSize};
  return f;
}

// The node driven directly on the test thread (not registered: no event
// thread), connected to a registered recording consumer.
struct NodeFixture : ::testing::Test {
  // The node receives pointers to members declared before it, which are therefore built earlier
  // and destroyed later than the node. 5000 is the consumer's latency in microseconds.
  NodeFixture() : node(controllers, &params, &voices), consumer(5000) {}
  void SetUp() override {
    ASSERT_EQ(BMediaRoster::Roster()->RegisterNode(&consumer), B_OK);
    node.SetTraceSink(CaptureTrace);
    gTrace.clear();
  }
  void TearDown() override { BMediaRoster::Roster()->UnregisterNode(&consumer); }
  // Runs the first half of the handshake. On success f holds the agreed format with its buffer
  // size filled in, and the node has reserved the destination.
  status_t Prepare(media_format* f) {
    media_source src;
    char name[B_MEDIA_NAME_LENGTH];
    return node.PrepareToConnect(node.Output().source, consumer.Destination(), f, &src, name);
  }
  // Runs both halves: the format that Prepare() settled is the one Connect() receives. Connect()
  // also writes the connection's name into the buffer.
  void ConnectWith(size_t bufferSize) {
    media_format f = RawFloat(bufferSize);
    ASSERT_EQ(Prepare(&f), B_OK);
    char name[B_MEDIA_NAME_LENGTH] = {};
    node.Connect(B_OK, node.Output().source, consumer.Destination(), f, name);
    EXPECT_STREQ(name, "Kvo audio out");
  }
  // Bypasses the queue, so the event is handled at once whatever its time; the lateness passed is
  // 0.
  void Dispatch(bigtime_t t, int32 type) { node.DispatchEvent(media_timed_event(t, type), 0); }
  // Runs the node's queue by hand up to (and including) performance time t.
  void RunUntil(bigtime_t t) {
    media_timed_event e;
    // The queue is examined again each round because a handled buffer event adds its successor.
    // The loop ends when that successor lies beyond t or the queue is empty.
    while (node.EventQueue()->HasEvents() && node.EventQueue()->FirstEventTime() <= t) {
      node.EventQueue()->RemoveFirstEvent(&e);
      node.DispatchEvent(e, 0);
    }
  }

  relaxed<float> controllers[kControllerCount];
  sound_param params;
  VoiceTable voices;
  // Makes EventQueue() reachable, so that the fixture can do the work of the event thread.
  struct Exposed : KvoToneProducer {
    // The virtual base is initialised by the most derived class.
    Exposed(relaxed<float>* c, sound_param* p, VoiceTable* v) : BMediaNode("Kvo audio out"), KvoToneProducer(c, p, v) {}
    using BMediaEventLooper::EventQueue;
  } node;
  RecordingConsumer consumer;
};

}  // namespace

TEST_F(NodeFixture, FormatsOfferedAndRefused) {
  const media_format& pref = node.PreferredFormat();
  EXPECT_EQ(pref.type, B_MEDIA_RAW_AUDIO);
  EXPECT_FLOAT_EQ(pref.u.raw_audio.frame_rate, 44100.0f);
  EXPECT_EQ(pref.u.raw_audio.channel_count, 1u);
  EXPECT_EQ(pref.u.raw_audio.format, uint32(media_raw_audio_format::B_AUDIO_FLOAT));
  EXPECT_EQ(pref.u.raw_audio.byte_order, uint32(B_MEDIA_LITTLE_ENDIAN));
  // The preferred format leaves the size open; PrepareToConnect replaces the 0, as the table below
  // shows.
  EXPECT_EQ(pref.u.raw_audio.buffer_size, 0u);

  struct { media_type type; status_t want; } cases[] = {
      {B_MEDIA_UNKNOWN_TYPE, B_OK}, {B_MEDIA_RAW_AUDIO, B_OK},
      {B_MEDIA_RAW_VIDEO, B_MEDIA_BAD_FORMAT}, {B_MEDIA_ENCODED_AUDIO, B_MEDIA_BAD_FORMAT}};
  for (auto& c : cases) {
    media_format f;
    f.type = c.type;
    EXPECT_EQ(node.FormatSuggestionRequested(c.type, 0, &f), c.want) << c.type;
    // Holds for the refused types too: the caller gets back a format that the node would accept.
    EXPECT_EQ(f.type, B_MEDIA_RAW_AUDIO);
    // Starts again from defaults, so that what the first call wrote cannot make the proposal pass.
    f = media_format();
    f.type = c.type;
    EXPECT_EQ(node.FormatProposal(node.Output().source, &f), c.want) << c.type;
    EXPECT_FLOAT_EQ(f.u.raw_audio.frame_rate, 44100.0f);  // replaced by the preferred format
  }
  EXPECT_EQ(node.FormatSuggestionRequested(B_MEDIA_RAW_AUDIO, 0, nullptr), B_BAD_VALUE);
  EXPECT_NE(gTrace.find("\tERROR - NULL format pointer passed in!\n"), std::string::npos);
  media_format f;
  // The output's source is not 99, so the call fails whatever the format is.
  EXPECT_EQ(node.FormatProposal(media_source{99, 0}, &f), B_MEDIA_BAD_SOURCE);

  // What PrepareToConnect takes.
  struct { media_format format; status_t want; size_t size; const char* trace; } prep[] = {
      {RawFloat(0), B_OK, 64, "\tno buffer size provided, suggesting 64\n"},
      {RawFloat(256), B_OK, 256, "\tconsumer suggested buffer_size 256\n"},
      {[] { auto f = RawFloat(); f.u.raw_audio.format = media_raw_audio_format::B_AUDIO_SHORT; return f; }(),
       B_MEDIA_BAD_FORMAT, 0, "\tnon-float-audio format?!\n"},
      {[] { auto f = RawFloat(); f.type = B_MEDIA_ENCODED_AUDIO; return f; }(), B_MEDIA_BAD_FORMAT, 0,
       "\tnon-raw-audio format?!\n"},
      {[] { auto f = RawFloat(); f.type = B_MEDIA_UNKNOWN_TYPE; return f; }(), B_MEDIA_BAD_FORMAT, 0,
       "\tnon-raw-audio format?!\n"},
      // Less than one sample per buffer, or no rate, could never be scheduled.
      {RawFloat(2), B_MEDIA_BAD_FORMAT, 0, ""},
      {[] { auto f = RawFloat(); f.u.raw_audio.frame_rate = 0; return f; }(), B_MEDIA_BAD_FORMAT, 0, ""},
  };
  for (auto& c : prep) {
    gTrace.clear();
    media_format in = c.format;
    EXPECT_EQ(Prepare(&in), c.want) << c.trace;
    EXPECT_NE(gTrace.find(c.trace), std::string::npos) << c.trace;
    if (c.want == B_OK) {
      EXPECT_EQ(in.u.raw_audio.buffer_size, c.size);
      // The destination is taken as soon as PrepareToConnect succeeds, before Connect() has
      // confirmed anything.
      EXPECT_EQ(node.Output().destination, consumer.Destination());
      // A second connection while the first stands is refused.
      media_format again = RawFloat(64);
      EXPECT_EQ(Prepare(&again), B_MEDIA_ALREADY_CONNECTED);
      node.Connect(B_ERROR, node.Output().source, consumer.Destination(), in, nullptr);
      EXPECT_EQ(node.Output().destination, media_destination::null);  // reservation undone
      // The format returns to the preferred one as well, so the size agreed here does not carry
      // over into the next case.
      EXPECT_EQ(node.Output().format.u.raw_audio.buffer_size, 0u);
    } else {
      // A refusal leaves no reservation behind, or the following cases would fail as already
      // connected.
      EXPECT_EQ(node.Output().destination, media_destination::null);
    }
  }
  media_format g = RawFloat();
  media_source src;
  char name[B_MEDIA_NAME_LENGTH];
  EXPECT_EQ(node.PrepareToConnect(media_source{99, 0}, consumer.Destination(), &g, &src, name), B_MEDIA_BAD_SOURCE);
}

TEST_F(NodeFixture, ConnectSetsLatenciesDurationAndBuffers) {
  ConnectWith(0);  // 64 bytes: 16 samples
  EXPECT_EQ(node.DownstreamLatency(), 5000);
  EXPECT_EQ(node.InternalLatency(), 16 * 24);  // trunc(1100000 / 44100) = 24
  // The sum of the two values above: the consumer's 5000 and the node's own 16 * 24 = 384.
  EXPECT_EQ(node.EventLatency(), 5000 + 384);
  EXPECT_EQ(node.BufferDuration(), 16 * 1000000 / 44100);  // 362
  ASSERT_NE(node.BufferGroup(), nullptr);
  // Enough buffers to span the downstream latency, plus two: 5000 / 362 is 13, which makes the 15
  // in the trace below.
  EXPECT_EQ(node.BufferGroup()->CountBuffers(), 5000 / 362 + 2);
  EXPECT_EQ(node.BufferGroup()->BufferSize(), 64u);
  bigtime_t latency = 0;
  EXPECT_EQ(node.GetLatency(&latency), B_OK);
  EXPECT_EQ(latency, node.EventLatency() + node.SchedulingLatency());
  EXPECT_NE(gTrace.find("\tdownstream latency = 5000\n"), std::string::npos);
  EXPECT_NE(gTrace.find("\tcreating group of 15 buffers, size = 64\n"), std::string::npos);

  // Replaces the downstream share and leaves the node's own 384 as it was.
  node.LatencyChanged(node.Output().source, consumer.Destination(), 8000, 0);
  EXPECT_EQ(node.EventLatency(), 8000 + 384);
  // A foreign source is ignored; otherwise the latency would drop to 385.
  node.LatencyChanged(media_source{99, 0}, consumer.Destination(), 1, 0);
  EXPECT_EQ(node.EventLatency(), 8000 + 384);

  // Buffer groups handed in and taken back.
  EXPECT_EQ(node.SetBufferGroup(media_source{99, 0}, nullptr), B_MEDIA_BAD_SOURCE);
  BBufferGroup* own = node.BufferGroup();
  // Handing the node the group it already holds must leave that group in place, and not free it as
  // a replaced one.
  EXPECT_EQ(node.SetBufferGroup(node.Output().source, own), B_OK);
  EXPECT_EQ(node.BufferGroup(), own);
  auto* given = new BBufferGroup(64, 3);
  // The test does not delete this group after handing it in.
  EXPECT_EQ(node.SetBufferGroup(node.Output().source, given), B_OK);
  EXPECT_EQ(node.BufferGroup(), given);
  // Null asks the node to go back to a group that it makes itself.
  EXPECT_EQ(node.SetBufferGroup(node.Output().source, nullptr), B_OK);
  ASSERT_NE(node.BufferGroup(), nullptr);
  // Sized by the latency in force now, not the one at connect time: 8000 / 362 is 22, plus 2 gives
  // 24.
  EXPECT_EQ(node.BufferGroup()->CountBuffers(), 8000 / 362 + 2);
}

TEST_F(NodeFixture, DisconnectOnlyForItsOwnConnection) {
  ConnectWith(64);
  // The right port with another id, so a comparison of ports alone would wrongly accept it.
  media_destination other{consumer.Destination().port, 5};
  struct { media_source s; media_destination d; } wrong[] = {
      {media_source{99, 0}, consumer.Destination()}, {node.Output().source, other}, {media_source::null, media_destination::null}};
  for (auto& w : wrong) {
    gTrace.clear();
    node.Disconnect(w.s, w.d);
    // A refused call must change nothing: each round relies on the connection from ConnectWith
    // still standing.
    EXPECT_EQ(node.Output().destination, consumer.Destination());
    EXPECT_NE(node.BufferGroup(), nullptr);
    EXPECT_NE(gTrace.find("\tDisconnect() called with wrong source/destination"), std::string::npos);
  }
  node.Disconnect(node.Output().source, consumer.Destination());
  EXPECT_EQ(node.Output().destination, media_destination::null);
  // The group goes with the connection; the next Connect() has to make another.
  EXPECT_EQ(node.BufferGroup(), nullptr);
  EXPECT_EQ(node.Output().format.u.raw_audio.buffer_size, 0u);
}

TEST_F(NodeFixture, LateNoticesPerRunMode) {
  ConnectWith(64);
  node.SetRunMode(BMediaNode::B_INCREASE_LATENCY);
  bigtime_t base = node.EventLatency();
  node.LateNoticeReceived(node.Output().source, 700, 0);
  // In this mode the reported lateness is added to the latency, so that later buffers are made
  // earlier.
  EXPECT_EQ(node.EventLatency(), base + 700);
  node.LateNoticeReceived(node.Output().source, 300, 0);
  // Notices add up: 700 and then 300 give 1000 over the base.
  EXPECT_EQ(node.EventLatency(), base + 1000);
  // The increase is booked as the node's own latency, on top of the 384; the downstream share
  // stays at 5000.
  EXPECT_EQ(node.InternalLatency(), 384 + 1000);
  node.LateNoticeReceived(media_source{99, 0}, 5000, 0);  // not ours
  EXPECT_EQ(node.EventLatency(), base + 1000);
  // This mode catches up through latency alone, without skipping frames.
  EXPECT_EQ(node.FramesSent(), 0u);

  node.SetRunMode(BMediaNode::B_RECORDING);
  // While recording, a notice changes neither the latency nor the frame count.
  node.LateNoticeReceived(node.Output().source, 700, 0);
  EXPECT_EQ(node.EventLatency(), base + 1000);
  EXPECT_EQ(node.FramesSent(), 0u);

  for (auto mode : {BMediaNode::B_DROP_DATA, BMediaNode::B_DECREASE_PRECISION}) {
    node.SetRunMode(mode);
    // Taken anew in each round, because the first mode has already moved the count on.
    uint64 before = node.FramesSent();
    node.LateNoticeReceived(node.Output().source, 700, 0);
    // 64 bytes hold 16 float frames. Counting them as sent without sending them moves the next
    // stamp one buffer ahead.
    EXPECT_EQ(node.FramesSent(), before + 16);  // one buffer skipped
    EXPECT_EQ(node.EventLatency(), base + 1000);
  }
  EXPECT_NE(gTrace.find("\tskipping a buffer to try to catch up\n"), std::string::npos);
}

TEST_F(NodeFixture, EventsStampBuffersFromStartAndFramesSent) {
  ConnectWith(64);
  voices.PostNoteOn(69, 100);
  node.SetGain(0.25f);
  // Handling the start queues the first buffer event; from there each one queues the next as
  // RunUntil works through them.
  Dispatch(1000000, BTimedEventQueue::B_START);
  EXPECT_EQ(node.RunState(), BMediaEventLooper::B_STARTED);
  // Buffer 9 begins 3265 microseconds after the start, within the 3620 allowed here, so at least
  // ten buffers are sent.
  RunUntil(1000000 + 10 * 362);
  ASSERT_GE(consumer.headers.size(), 10u);
  for (size_t i = 0; i < consumer.headers.size(); i++) {
    const media_header& h = consumer.headers[i];
    // Each stamp comes from the total frame count and not from adding durations: for i = 3 that is
    // 1088, while three times 362 would be 1086.
    EXPECT_EQ(h.start_time, 1000000 + bigtime_t(double(i * 16) / 44100.0 * 1000000.0)) << i;
    EXPECT_EQ(h.size_used, 64u);
    EXPECT_EQ(h.type, B_MEDIA_RAW_AUDIO);
  }
  // A second start while started changes nothing.
  uint64 sent = node.FramesSent();
  Dispatch(5000000, BTimedEventQueue::B_START);
  // A restart would have set the count back to 0 and moved the start time to 5000000.
  EXPECT_EQ(node.FramesSent(), sent);
  EXPECT_EQ(node.StartTime(), 1000000);

  // Stop flushes the buffer events; a new start begins again at 0.
  Dispatch(1100000, BTimedEventQueue::B_STOP);
  EXPECT_FALSE(node.EventQueue()->HasEvents());
  // Index of the first header that arrives after the restart.
  size_t before = consumer.headers.size();
  Dispatch(9000000, BTimedEventQueue::B_START);
  EXPECT_EQ(node.FramesSent(), 0u);
  // Reaches the buffer at the start and the next one, stamped 362 later.
  RunUntil(9000000 + 362);
  ASSERT_GT(consumer.headers.size(), before);
  EXPECT_EQ(consumer.headers[before].start_time, 9000000);
  EXPECT_EQ(consumer.headers[before + 1].start_time, 9000000 + 362);

  // A disabled output sends nothing, yet time moves on.
  node.EnableOutput(node.Output().source, false, nullptr);
  size_t count = consumer.headers.size();
  uint64 frames = node.FramesSent();
  RunUntil(9000000 + 5 * 362);
  EXPECT_EQ(consumer.headers.size(), count);
  // The frame count still advances, so buffers sent after the output is enabled again carry the
  // right times.
  EXPECT_GT(node.FramesSent(), frames);
  node.EnableOutput(node.Output().source, true, nullptr);

  // In recording mode a buffer carries its event's own time.
  node.SetRunMode(BMediaNode::B_RECORDING);
  // Read before the event is handled; afterwards the front of the queue would be its successor.
  bigtime_t next = node.EventQueue()->FirstEventTime();
  RunUntil(next);
  EXPECT_EQ(consumer.headers.back().start_time, next);

  // Without a destination no further buffer event is queued.
  node.Disconnect(node.Output().source, consumer.Destination());
  // The buffer event still queued is handled once and adds no successor. The limit lies far beyond
  // it, so the loop ends because the queue is empty.
  RunUntil(20000000);
  EXPECT_FALSE(node.EventQueue()->HasEvents());
}

TEST_F(NodeFixture, SmallHooks) {
  media_output o;
  int32 cookie = 0;
  EXPECT_EQ(node.GetNextOutput(&cookie, &o), B_OK);
  // The cookie has moved past the single output, which is why the same call then returns
  // B_BAD_INDEX.
  EXPECT_EQ(cookie, 1);
  EXPECT_STREQ(o.name, "Kvo audio out");
  EXPECT_EQ(node.GetNextOutput(&cookie, &o), B_BAD_INDEX);
  EXPECT_EQ(node.DisposeOutputCookie(cookie), B_OK);
  media_format f = RawFloat();
  EXPECT_EQ(node.FormatChangeRequested(o.source, o.destination, &f, nullptr), B_ERROR);
  EXPECT_EQ(node.SetPlayRate(1, 1), B_ERROR);
  // A code that the node does not know is refused, and logged in decimal and hexadecimal.
  EXPECT_EQ(node.HandleMessage(0x1234, nullptr, 0), B_ERROR);
  EXPECT_NE(gTrace.find("ToneProducer::HandleMessage(4660 = 0x1234)\n"), std::string::npos);
  int32 id = 7;
  EXPECT_EQ(node.AddOn(&id), nullptr);
  EXPECT_TRUE(node.OutputEnabled());

  struct Errors {
    std::vector<int32> what;
    // Static, because the hook is a plain function pointer; the object to fill arrives through
    // arg.
    static void Hook(media_node_id, int32 w, void* arg) { static_cast<Errors*>(arg)->what.push_back(w); }
  } errors;
  BMediaRoster::Roster()->SetNodeErrorHook(Errors::Hook, &errors);
  // The offline mode is refused and reported through the hook; the next call is accepted and
  // reports nothing, so one error is expected.
  node.SetRunMode(BMediaNode::B_OFFLINE);
  node.SetRunMode(BMediaNode::B_INCREASE_LATENCY);
  // The hook holds a pointer to the local errors object, so it is removed before that goes out of
  // scope.
  BMediaRoster::Roster()->SetNodeErrorHook(nullptr, nullptr);
  EXPECT_EQ(errors.what, std::vector<int32>{B_NODE_FAILED_SET_RUN_MODE});
  EXPECT_EQ(node.RunMode(), BMediaNode::B_INCREASE_LATENCY);
}

namespace {
// Setup and teardown report problems through a callback without a user argument, hence a global
// list.
std::vector<std::string> gAlerts;
void RecordAlert(const char* text) { gAlerts.push_back(text); }
AudioDevice* NoDevice(status_t* st) {
  *st = B_MEDIA_SYSTEM_FAILURE;
  return nullptr;
}
AudioDevice* Manual(status_t* st) {
  *st = B_OK;
  return new ManualDevice(44100.0f, 64);
}
}  // namespace

TEST(ToneProducerSetup, SetUpAndTearDownAsTheViewDoes) {
  // Declared outside the two blocks because the nodes inside keep pointers to them.
  relaxed<float> controllers[kControllerCount];
  sound_param params;
  VoiceTable voices;
  {
    gAlerts.clear();
    // Set before the setup call, which is when the mixer is requested and its device opened.
    SetAudioDeviceOpener(NoDevice);
    KvoToneProducer node(controllers, &params, &voices);
    tone_producer_link link;
    EXPECT_FALSE(SetUpToneProducer(&node, &link, RecordAlert));
    EXPECT_EQ(gAlerts, std::vector<std::string>{"unable to get the system mixer"});
    // Setup gives up before it raises the gain; the successful run below ends with 0.25.
    EXPECT_FLOAT_EQ(node.Gain(), 0.0f);
    // Teardown has to accept a link that a failed setup left incomplete, so callers need not
    // remember how far it got.
    TearDownToneProducer(&node, &link, RecordAlert);
    EXPECT_EQ(gAlerts.size(), 1u);  // nothing was connected, nothing to undo
  }
  {
    gAlerts.clear();
    SetAudioDeviceOpener(Manual);
    KvoToneProducer node(controllers, &params, &voices);
    tone_producer_link link;
    ASSERT_TRUE(SetUpToneProducer(&node, &link, RecordAlert));
    EXPECT_TRUE(gAlerts.empty());
    EXPECT_TRUE(link.started);
    EXPECT_EQ(link.source, node.Output().source);
    // The mixer asked for no size of its own, so the node's 64 bytes stand.
    EXPECT_EQ(link.format.u.raw_audio.buffer_size, 64u);
    EXPECT_FLOAT_EQ(node.Gain(), 0.25f);
    EXPECT_EQ(node.RunMode(), BMediaNode::B_INCREASE_LATENCY);
    // The node now has an event thread of its own, and the test runs on another.
    EXPECT_TRUE(node.OnNodeThread() == false);
    EXPECT_EQ(node.Priority(), 120);

    // A second node gets a mixer input of its own.
    KvoToneProducer second(controllers, &params, &voices);
    tone_producer_link link2;
    EXPECT_TRUE(SetUpToneProducer(&second, &link2, RecordAlert));
    // Two nodes on one input would share a connection; each needs its own to be mixed and torn
    // down separately.
    EXPECT_NE(link2.destination, link.destination);
    // The first node is still connected here, so this also shows that one can leave without the
    // other.
    TearDownToneProducer(&second, &link2, RecordAlert);

    TearDownToneProducer(&node, &link, RecordAlert);
    EXPECT_TRUE(gAlerts.empty());
    EXPECT_EQ(node.RunState(), BMediaEventLooper::B_STOPPED);
    // The port is taken from the link, which still holds it after the node has been unregistered.
    EXPECT_EQ(BMediaRoster::Roster()->NodeAt(link.producerNode.port), nullptr);
  }
  // Done after the block has destroyed both nodes, so nothing is connected any more when the mixer
  // and its device go.
  BMediaRoster::Roster()->ShutDownAudioMixer();
  SetAudioDeviceOpener(nullptr);
}
