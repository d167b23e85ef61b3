/*
 * Tests the media kit from its building blocks up to a playing graph. The first tests use buffer
 * groups, event queues and time sources alone. The MixerFixture tests connect a RampProducer to
 * the mixer, whose device is a ManualDevice, so audio is rendered when the test calls Pull and
 * comes back as samples to compare. The device opener, gManual and the mixer are shared by the
 * whole process; TearDown therefore shuts the mixer down and restores the opener and rate before
 * another test runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "AudioMixer.h"
#include "BufferGroup.h"
#include "MediaRoster.h"
#include "MediaTestNodes.h"
#include "OS.h"
#include "TimedEventQueue.h"

using namespace std::chrono_literals;

TEST(BufferGroup, PreallocatedBuffersRunOutAndComeBack) {
  // Two buffers of 64 bytes each; the counts below follow from that.
  BBufferGroup group(64, 2);
  ASSERT_EQ(group.InitCheck(), B_OK);
  EXPECT_EQ(group.RequestBuffer(65, 0), nullptr);  // larger than the buffers
  BBuffer* a = group.RequestBuffer(64, 0);
  BBuffer* b = group.RequestBuffer(64, 0);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_NE(a->Data(), b->Data());
  EXPECT_EQ(group.RequestBuffer(64, 0), nullptr);
  // Times are in microseconds: this waits 2 ms, while the request above with 0 returns at once.
  EXPECT_EQ(group.RequestBuffer(64, 2000), nullptr);  // waited, none came

  std::thread recycler([&] {
    std::this_thread::sleep_for(5ms);
    a->Recycle();
  });
  // Waits up to 2 s for a recycle due after about 5 ms. Both buffers are out, so the one that
  // comes back has to be a.
  BBuffer* again = group.RequestBuffer(64, 2000000);
  recycler.join();
  EXPECT_EQ(again, a);
  a->Recycle();
  a->Recycle();  // a second recycle of the same buffer is harmless
  // b is still out. Had the second recycle been counted as well, this would be 2.
  EXPECT_EQ(group.CountFree(), 1);

  EXPECT_NE(BBufferGroup(0, 3).InitCheck(), B_OK);
}

TEST(TimedEventQueue, OrdersByTimeKeepsTiesAndFlushesByType) {
  BTimedEventQueue q;
  // The tag is the order of insertion, which shows how the two events at time 300 are ranked.
  struct { bigtime_t t; int32 type; int32 tag; } in[] = {
      {300, BTimedEventQueue::B_HANDLE_BUFFER, 1}, {100, BTimedEventQueue::B_START, 2},
      {300, BTimedEventQueue::B_HANDLE_BUFFER, 3}, {200, BTimedEventQueue::B_HANDLE_BUFFER, 4},
      {250, BTimedEventQueue::B_STOP, 5}};
  for (auto& e : in) {
    media_timed_event ev(e.t, e.type);
    ev.data = e.tag;
    ASSERT_EQ(q.AddEvent(ev), B_OK);
  }
  std::vector<int32> order;
  // The copy is drained in place of q, which still holds its five events for the flush below.
  BTimedEventQueue copy = q;
  media_timed_event e;
  while (copy.RemoveFirstEvent(&e) == B_OK) order.push_back(e.data);
  EXPECT_EQ(order, (std::vector<int32>{2, 4, 5, 1, 3}));

  // B_ALWAYS makes the time argument irrelevant, so the type alone decides: tags 1, 3 and 4 go,
  // the start and the stop remain.
  q.FlushEvents(0, BTimedEventQueue::B_ALWAYS, true, BTimedEventQueue::B_HANDLE_BUFFER);
  order.clear();
  while (q.RemoveFirstEvent(&e) == B_OK) order.push_back(e.data);
  EXPECT_EQ(order, (std::vector<int32>{2, 5}));

  // The loop above emptied q, so exactly kCapacity events fit and the next one is refused.
  for (int i = 0; i < BTimedEventQueue::kCapacity; i++) ASSERT_EQ(q.AddEvent(media_timed_event(i, 1)), B_OK);
  EXPECT_EQ(q.AddEvent(media_timed_event(0, 1)), B_NO_MEMORY);
}

TEST(TimeSource, FollowsThePublishedAnchor) {
  BTimeSource ts(7);
  // The arguments are real time, the performance time at that moment, and the speed of the
  // performance clock relative to real time.
  ts.PublishAnchor(1000000, 50000, 1.0);
  EXPECT_EQ(ts.PerformanceTimeFor(1000000), 50000);
  EXPECT_EQ(ts.PerformanceTimeFor(1001000), 51000);
  // 51000 is 1000 past the anchor, so it falls at real time 1001000; the latency of 300 is then
  // taken off.
  EXPECT_EQ(ts.RealTimeFor(51000, 300), 1000700);
  ts.PublishAnchor(2000000, 60000, 2.0);  // a clock running twice as fast
  // 500 microseconds of real time at speed 2 make 1000 of performance time, added to the anchor's
  // 60000.
  EXPECT_EQ(ts.PerformanceTimeFor(2000500), 61000);
  EXPECT_EQ(ts.RealTimeFor(61000, 0), 2000500);
}

namespace {

// The latest device made by OpenManual, kept so that a test can pull it. Nothing here deletes it;
// it is handed to the caller of the opener.
ManualDevice* gManual = nullptr;
// Read when OpenManual runs, so a test that wants another rate sets it before calling Connect().
float gManualRate = 44100.0f;
AudioDevice* OpenManual(status_t* st) {
  *st = B_OK;
  gManual = new ManualDevice(gManualRate, 64);
  return gManual;
}
AudioDevice* OpenNothing(status_t* st) {
  *st = B_MEDIA_SYSTEM_FAILURE;
  return nullptr;
}

struct MixerFixture : ::testing::Test {
  void SetUp() override { SetAudioDeviceOpener(OpenManual); }
  void TearDown() override {
    // The mixer goes first, so the next test opens a device of its own, at its own rate.
    BMediaRoster::Roster()->ShutDownAudioMixer();
    SetAudioDeviceOpener(nullptr);
    gManualRate = 44100.0f;
  }
  // Connects a registered producer's free output to a free mixer input.
  void Connect(RampProducer& p, media_format* agreed, media_input* input) {
    BMediaRoster* r = BMediaRoster::Roster();
    // Registration comes first because RampProducer fills in its source and node in
    // NodeRegistered(); before that it has no output to find.
    ASSERT_EQ(r->RegisterNode(&p), B_OK);
    ASSERT_EQ(r->GetAudioMixer(&mixer_), B_OK);
    media_output out;
    int32 n = 0;
    ASSERT_EQ(r->GetFreeOutputsFor(p.Node(), &out, 1, &n), B_OK);
    ASSERT_EQ(n, 1);
    int32 m = 0;
    ASSERT_EQ(r->GetFreeInputsFor(mixer_, input, 1, &m), B_OK);
    ASSERT_EQ(m, 1);
    // Only the type is set. The producer replaces the whole format with its own when it is
    // proposed.
    media_format f;
    f.type = B_MEDIA_RAW_AUDIO;
    media_output o;
    ASSERT_EQ(r->Connect(out.source, input->destination, &f, &o, input), B_OK);
    *agreed = f;
  }
  media_node mixer_;
};

}  // namespace

TEST_F(MixerFixture, HandshakeRunsHooksOnTheNodeThreadAndAgreesOnAFormat) {
  RampProducer p;
  media_format f;
  media_input in;
  Connect(p, &f, &in);
  // FormatProposal and PrepareToConnect each add one when called from a thread other than the
  // node's, so 0 means both ran where they should.
  EXPECT_EQ(p.hooksOffThread_.load(), 0);
  EXPECT_EQ(f.type, B_MEDIA_RAW_AUDIO);
  EXPECT_EQ(f.u.raw_audio.format, uint32(media_raw_audio_format::B_AUDIO_FLOAT));
  EXPECT_EQ(f.u.raw_audio.channel_count, 1u);
  EXPECT_FLOAT_EQ(f.u.raw_audio.frame_rate, 44100.0f);
  EXPECT_EQ(in.source, p.output_.source);

  BMediaRoster* r = BMediaRoster::Roster();
  // A wrong pair of endpoints is refused and leaves the connection alone.
  media_destination other{in.destination.port, in.destination.id + 1};
  EXPECT_NE(r->Disconnect(p.ID(), p.output_.source, mixer_.node, other), B_OK);
  EXPECT_EQ(p.output_.destination, in.destination);
  EXPECT_EQ(r->Disconnect(p.ID(), p.output_.source, mixer_.node, in.destination), B_OK);
  EXPECT_EQ(p.output_.destination, media_destination::null);
  EXPECT_EQ(r->ReleaseNode(p.Node()), B_OK);
  EXPECT_EQ(r->NodeAt(p.ControlPort()), nullptr);
}

TEST_F(MixerFixture, PlacesBuffersByPerformanceTimeAndReportsLateOnes) {
  RampProducer p;
  media_format f;
  media_input in;
  Connect(p, &f, &in);
  AudioMixer* mixer = BMediaRoster::Roster()->Mixer();
  BTimeSource* clock = mixer->MixerTimeSource();
  BBufferGroup group(1024, 4);

  // The time at which the first frame of the pulled period is to be heard, placed 100 ms ahead.
  bigtime_t heard = system_time() + 100000;
  gManual->Pull(heard);
  bigtime_t perf0 = clock->PerformanceTimeFor(heard);  // frame 0 of that period
  // Rounded up so that a stamp does not fall before its frame: frame 74 begins at 1678.005
  // microseconds and is stamped 1679.
  auto perfOf = [&](int frame) { return perf0 + bigtime_t(std::ceil(frame * 1e6 / 44100.0)); };

  // Frames 64..127 are the next period: a buffer stamped at frame 74 lands at 74.
  std::vector<float> ones(20, 1.0f);
  ASSERT_EQ(p.SendNow(&group, ones, perfOf(74)), B_OK);
  // A period of 64 frames lasts 1451.25 microseconds, hence the steps 1451, 2902 and 4354 from
  // heard.
  std::vector<float> next = gManual->Pull(heard + 1451);
  // This period begins at frame 64, so frame 74 is index 10 and the twenty ones end at index 29.
  for (int i = 0; i < 64; i++) EXPECT_EQ(next[size_t(i)], (i >= 10 && i < 30) ? 1.0f : 0.0f) << "frame " << i;
  EXPECT_EQ(p.lateNotices_.load(), 0);

  // A buffer for frames already played: the part still ahead plays, the
  // producer hears how late it was.
  ASSERT_EQ(p.SendNow(&group, std::vector<float>(32, 2.0f), perfOf(112)), B_OK);  // 112..143, 128 is next
  EXPECT_EQ(mixer->LateBuffers(), 1u);
  EXPECT_EQ(p.lateNotices_.load(), 1);
  // Frames 112 to 127 have been played, which makes the buffer 16 frames or about 363 microseconds
  // late. The margin is a little over one frame (22.7 microseconds).
  EXPECT_NEAR(double(p.lastLateness_.load()), 16 * 1e6 / 44100.0, 30.0);
  std::vector<float> third = gManual->Pull(heard + 2902);
  for (int i = 0; i < 64; i++) EXPECT_EQ(third[size_t(i)], i < 16 ? 2.0f : 0.0f) << "frame " << i;

  // Overlapping buffers of two sends add up.
  ASSERT_EQ(p.SendNow(&group, ones, perfOf(200)), B_OK);
  ASSERT_EQ(p.SendNow(&group, ones, perfOf(210)), B_OK);
  std::vector<float> fourth = gManual->Pull(heard + 4354);
  // The fourth period begins at frame 192. Index 18 is frame 210, where 200..219 and 210..229
  // overlap; index 33 is frame 225, covered by the second buffer alone.
  EXPECT_EQ(fourth[200 - 192 + 10], 2.0f);
  EXPECT_EQ(fourth[200 - 192 + 25], 1.0f);
}

TEST_F(MixerFixture, ContiguousBuffersStayContiguousWhateverTheMicrosecondRounding) {
  RampProducer p;
  media_format f;
  media_input in;
  Connect(p, &f, &in);
  BTimeSource* clock = BMediaRoster::Roster()->Mixer()->MixerTimeSource();
  BBufferGroup group(64, 8);
  bigtime_t heard = system_time() + 100000;
  int periods = 0;
  // periods counts the pulls made so far, so the latest pull had index periods - 1, as the start
  // time below uses it.
  auto pull = [&] { return gManual->Pull(heard + bigtime_t(periods++ * 64 * 1e6 / 44100.0)); };
  // Stamps truncated to microseconds, as a producer computes them, from start
  // points across one frame's worth of microseconds.
  for (bigtime_t d = 0; d < 23; d += 2) {
    pull();
    // The start is the end of the period just pulled, plus d; an earlier stamp would be late.
    bigtime_t start = clock->PerformanceTimeFor(heard + bigtime_t((periods - 1) * 64 * 1e6 / 44100.0)) +
                      bigtime_t(64 * 1e6 / 44100.0) + d;
    for (int j = 0; j < 4; j++)
      ASSERT_EQ(p.SendNow(&group, std::vector<float>(16, 1.0f), start + bigtime_t(j * 16 / 44100.0 * 1e6)), B_OK);
    // The two initialisers run in order, so a is the earlier period. Both are needed: the 64
    // frames may begin a few frames into a and then run over into b.
    std::vector<float> a = pull(), b = pull();
    a.insert(a.end(), b.begin(), b.end());
    size_t first = 0;
    while (first < a.size() && a[first] == 0) first++;
    // Bounds the rounding at the start, and also stops the test if the search ran off the end of a
    // silent recording.
    ASSERT_LT(first, 4u) << "start offset " << d;
    for (size_t i = first; i < first + 64; i++) ASSERT_EQ(a[i], 1.0f) << "start offset " << d << " frame " << i;
    EXPECT_EQ(a[first + 64], 0.0f);
  }
}

TEST_F(MixerFixture, ResamplesWhenTheDeviceRunsAtAnotherRate) {
  gManualRate = 48000.0f;
  RampProducer p(44100.0f);
  media_format f;
  media_input in;
  Connect(p, &f, &in);
  EXPECT_FLOAT_EQ(f.u.raw_audio.frame_rate, 44100.0f);  // the producer keeps its rate
  BTimeSource* clock = BMediaRoster::Roster()->Mixer()->MixerTimeSource();
  // The size is in bytes, room for 256 float samples.
  BBufferGroup group(256 * sizeof(float), 4);

  bigtime_t heard = system_time() + 100000;
  gManual->Pull(heard);
  bigtime_t perf0 = clock->PerformanceTimeFor(heard);
  // 1 s of a 441 Hz sine at 44100 Hz, sent ahead period by period.
  const double hz = 441.0;
  std::vector<float> played;
  uint64 sent = 0;
  for (int period = 1; period <= 750; period++) {
    // Keeps the producer at least 512 source frames ahead. One device period uses 58.8 source
    // frames, so for period 1 the limit is 58 + 512 = 570 and three buffers (768 frames) are sent.
    while (sent < uint64(period * 64 * 44100.0 / 48000.0) + 512) {
      std::vector<float> s(256);
      for (size_t i = 0; i < s.size(); i++) s[i] = float(std::sin(2 * M_PI * hz * double(sent + i) / 44100.0));
      // Source frame 0 is stamped one device period after perf0, because the period at perf0 has
      // already been pulled.
      ASSERT_EQ(p.SendNow(&group, s, perf0 + 64 * 1e6 / 48000.0 + bigtime_t(double(sent) * 1e6 / 44100.0)), B_OK);
      sent += 256;
    }
    auto out = gManual->Pull(heard + bigtime_t(period * 64 * 1e6 / 48000.0));
    played.insert(played.end(), out.begin(), out.end());
  }
  // Rising zero crossings over the last half second give the frequency.
  std::vector<double> ups;
  // 750 periods of 64 give 48000 samples, so 24000 is the middle. The crossing is interpolated:
  // with -0.02 followed by 0.04 it lies a third of the way to the next sample.
  for (size_t i = 24000; i + 1 < played.size(); i++)
    if (played[i] <= 0 && played[i + 1] > 0) ups.push_back(double(i) + played[i] / (played[i] - played[i + 1]));
  ASSERT_GT(ups.size(), 100u);
  // n crossings enclose n - 1 cycles.
  double measured = 48000.0 * double(ups.size() - 1) / (ups.back() - ups.front());
  EXPECT_NEAR(measured, hz, 0.5);
  double peak = 0;
  for (size_t i = 24000; i < played.size(); i++) peak = std::max(peak, double(std::fabs(played[i])));
  EXPECT_NEAR(peak, 1.0, 0.05);
  EXPECT_EQ(p.lateNotices_.load(), 0);
}

TEST_F(MixerFixture, ProducerThreadFeedsTheDeviceOnTime) {
  RampProducer p;
  media_format f;
  media_input in;
  Connect(p, &f, &in);
  BMediaRoster* r = BMediaRoster::Roster();
  ASSERT_EQ(r->SetTimeSourceFor(p.ID(), kMixerTimeSourceID), B_OK);
  BTimeSource* ts = r->MakeTimeSourceFor(p.Node());
  ASSERT_NE(ts, nullptr);
  bigtime_t latency = 0;
  ASSERT_EQ(r->GetLatencyFor(p.Node(), &latency), B_OK);
  EXPECT_GE(latency, gManual->Latency());

  // Drive the device at its own pace for 0.3 s.
  bigtime_t period = bigtime_t(64 * 1e6 / 44100.0);
  bigtime_t t0 = system_time();
  gManual->Pull(t0 + period);
  // An event is handled its latency ahead of its time, so a start at now plus latency is due at
  // once and its first buffer can still arrive in time.
  ASSERT_EQ(r->StartNode(p.Node(), ts->Now() + latency), B_OK);
  ts->Release();
  std::vector<float> played;
  for (int k = 1; k < 200; k++) {
    // Sleeping until absolute times keeps wake-up delays from adding up. It relies on
    // system_time() and steady_clock counting from the same origin.
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::microseconds(t0 + k * period)));
    auto out = gManual->Pull(system_time() + period);
    played.insert(played.end(), out.begin(), out.end());
  }
  ASSERT_EQ(r->StopNode(p.Node(), 0, true), B_OK);
  EXPECT_EQ(p.RunState(), BMediaEventLooper::B_STOPPED);

  // Every ramp sample lands at the same offset from its frame: placement by
  // time stamp (a late or missing buffer leaves zeros, never a shift).
  int64 offset = 0;
  size_t placed = 0;
  for (size_t i = 0; i < played.size(); i++) {
    // The ramp begins at 1, so a zero is silence and not a sample.
    if (played[i] == 0) continue;
    // Frame 100 carries 101; heard at index 140 it gives 39, and so must 102 at index 141. A
    // shifted buffer would change the difference.
    int64 o = int64(i) - int64(played[i]);
    if (placed++ == 0) offset = o;
    ASSERT_EQ(o, offset) << "frame " << i;
  }
  // The check above passes on pure silence, so this demands that more than half of the recording
  // is ramp.
  EXPECT_GT(placed, played.size() / 2);
  r->Disconnect(p.ID(), p.output_.source, mixer_.node, in.destination);
  r->ReleaseNode(p.Node());
}

TEST(Mixer, NoDeviceMeansNoMixer) {
  SetAudioDeviceOpener(OpenNothing);
  media_node m;
  EXPECT_NE(BMediaRoster::Roster()->GetAudioMixer(&m), B_OK);
  // Holds because the fixture's TearDown leaves no mixer behind from an earlier test.
  EXPECT_EQ(BMediaRoster::Roster()->Mixer(), nullptr);
  SetAudioDeviceOpener(nullptr);
}
