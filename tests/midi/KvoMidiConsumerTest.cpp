// The synthesizer's consumer on the MIDI layer: events from a producer reach the
// voice table through the hooks, filtered by channel; the endpoint carries the icons.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "AppFileInfo.h"
#include "Bitmap.h"
#include "File.h"
#include "KvoMidiConsumer.h"
#include "MidiDefs.h"
#include "MidiProducer.h"
#include "MidiRoster.h"

namespace fs = std::filesystem;

namespace {

struct Rig {
  relaxed<float> controllers[kControllerCount];
  sound_param params;
  VoiceTable voices;
  KvoMidiConsumer* consumer = new KvoMidiConsumer("Kvo midi in", controllers, &params, &voices);
  BMidiLocalProducer* producer = new BMidiLocalProducer("keyboard");

  Rig() {
    producer->Connect(consumer);
    consumer->ReduceToMaxVox(20);
    Settle();
  }
  ~Rig() {
    producer->Release();
    consumer->Release();
  }
  // Lets the input thread handle what was sent, then plays the audio thread's part.
  void Settle() {
    consumer->WaitForIdle();
    voices.ApplyPending(params, controllers);
  }
  int Active() {
    Settle();
    return voices.CountVox();
  }
};

TEST(KvoMidiConsumer, StartsAcceptingAllChannelsWithOneVoice) {
  relaxed<float> controllers[kControllerCount];
  sound_param params;
  VoiceTable voices;
  auto* c = new KvoMidiConsumer("Kvo midi in", controllers, &params, &voices);
  EXPECT_EQ(c->Channel(), -1);
  EXPECT_EQ(c->VoiceLimit(), 1);
  EXPECT_STREQ(c->Name(), "Kvo midi in");
  EXPECT_TRUE(c->IsLocal());
  EXPECT_TRUE(c->IsConsumer());
  c->Release();
}

TEST(KvoMidiConsumer, ChannelFilterThroughTheLayer) {
  struct {
    int32 filter;
    uchar channel;
    bool accepted;
  } cases[] = {{-1, 0, true}, {-1, 9, true}, {-1, 15, true}, {0, 0, true},   {0, 1, false},
               {8, 8, true},  {8, 9, false}, {15, 15, true}, {15, 0, false}};
  for (auto& c : cases) {
    Rig rig;
    rig.consumer->SetChannel(c.filter);
    rig.producer->SprayControlChange(c.channel, 7, 127);
    rig.producer->SprayNoteOn(c.channel, 60, 100);
    EXPECT_EQ(rig.Active(), c.accepted ? 1 : 0) << "filter " << c.filter << " channel " << int(c.channel);
    EXPECT_EQ(float(rig.controllers[7]), c.accepted ? 1.0f : 0.0f) << c.filter << " " << int(c.channel);
    if (!c.accepted) continue;
    // A note-off on a channel the filter refuses leaves the voice held.
    rig.producer->SprayNoteOff(uchar((c.channel + 1) % 16), 60, 0);
    rig.Settle();
    EXPECT_EQ(bool(rig.voices.slot[0].released), c.filter == -1) << c.filter;
  }
}

TEST(KvoMidiConsumer, AllChannelsAgainAfterOneAndVoicesForgetTheirChannel) {
  Rig rig;
  rig.consumer->SetChannel(0);
  rig.producer->SprayNoteOn(3, 60, 100);
  EXPECT_EQ(rig.Active(), 0);
  rig.consumer->SetChannel(-1);
  rig.producer->SprayNoteOn(3, 60, 100);
  rig.producer->SprayNoteOff(12, 60, 0);  // any accepted channel releases it
  rig.Settle();
  EXPECT_TRUE(bool(rig.voices.slot[0].released));
}

TEST(KvoMidiConsumer, VelocityZero) {
  Rig rig;
  // From a device: a note-on with velocity 0 releases the note.
  rig.producer->SprayNoteOn(0, 60, 90);
  rig.producer->SprayNoteOn(0, 60, 0);
  rig.Settle();
  EXPECT_TRUE(bool(rig.voices.slot[0].active));
  EXPECT_TRUE(bool(rig.voices.slot[0].released));

  // Called directly, the hook starts a voice with Vel 0.
  rig.consumer->NoteOn(0, 62, 0, 0);
  rig.Settle();
  int held = 0;
  for (auto& v : rig.voices.slot)
    if (v.active && !v.released) {
      ++held;
      EXPECT_EQ(float(v.velocity), 0.0f);
    }
  EXPECT_EQ(held, 1);
}

TEST(KvoMidiConsumer, PanicControllersSilenceEveryChannel) {
  for (uchar controller : {uchar(120), uchar(123)}) {
    Rig rig;
    rig.consumer->SetChannel(2);
    rig.producer->SprayNoteOn(2, 60, 100);
    rig.producer->SprayNoteOn(2, 64, 100);
    EXPECT_EQ(rig.Active(), 2);
    rig.producer->SprayControlChange(9, controller, 0);  // a channel the filter refuses
    EXPECT_EQ(rig.Active(), 0) << int(controller);
    EXPECT_EQ(float(rig.controllers[controller]), 0.0f) << "a channel-mode message is no controller";
  }
}

TEST(KvoMidiConsumer, IconsInTheProperties) {
  relaxed<float> controllers[kControllerCount];
  sound_param params;
  VoiceTable voices;

  // Put the application's icons beside this executable, where the application
  // file info looks for them; remove them afterwards unless they were there.
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  fs::path images = fs::path(exe).parent_path() / "images";
  std::vector<fs::path> made;
  std::error_code ec;
  const bool madeFolder = fs::create_directories(images, ec);
  for (const char* name : {"kvo-icon-32.png", "kvo-icon-16.png"}) {
    fs::path to = images / name;
    if (fs::exists(to)) continue;
    fs::copy_file(fs::path(KVO_SOURCE_DIR) / "resources/images" / name, to, ec);
    if (!ec) made.push_back(to);
  }

  auto* c = new KvoMidiConsumer("Kvo midi in", controllers, &params, &voices);
  BMessage props;
  ASSERT_EQ(c->GetProperties(&props), B_OK);
  const void* large = nullptr;
  const void* mini = nullptr;
  ssize_t largeSize = 0, miniSize = 0;
  ASSERT_EQ(props.FindData(LARGE_ICON_NAME, LARGE_ICON_TYPE, &large, &largeSize), B_OK);
  ASSERT_EQ(props.FindData(MINI_ICON_NAME, MINI_ICON_TYPE, &mini, &miniSize), B_OK);
  EXPECT_EQ(largeSize, 32 * 32);
  EXPECT_EQ(miniSize, 16 * 16);
  EXPECT_NE(props.FindData(LARGE_ICON_NAME, MINI_ICON_TYPE, &mini, &miniSize), B_OK);

  // The bits are the application's icons as the file info reads them.
  BFile file(exe, B_READ_ONLY);
  BAppFileInfo info(&file);
  BBitmap expect(BRect(0, 0, 31, 31), B_CMAP8);
  if (info.GetIcon(&expect, B_LARGE_ICON) == B_OK) {
    EXPECT_EQ(std::memcmp(large, expect.Bits(), 32 * 32), 0);
  } else {
    ADD_FAILURE() << "the icon files could not be placed beside the test";
  }

  // AddIcons replaces what is there rather than adding a second value.
  BBitmap other(BRect(0, 0, 31, 31), B_CMAP8);
  std::memset(other.Bits(), 7, size_t(other.BitsLength()));
  BBitmap otherMini(BRect(0, 0, 15, 15), B_CMAP8);
  KvoMidiConsumer::AddIcons(&props, &other, &otherMini);
  int32 count = 0;
  type_code type = 0;
  ASSERT_EQ(props.GetInfo(LARGE_ICON_NAME, &type, &count), B_OK);
  EXPECT_EQ(type, LARGE_ICON_TYPE);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(props.FindData(LARGE_ICON_NAME, LARGE_ICON_TYPE, &large, &largeSize), B_OK);
  EXPECT_EQ(static_cast<const uint8*>(large)[100], 7);

  c->Release();
  for (auto& p : made) fs::remove(p, ec);
  if (madeFolder) fs::remove(images, ec);
}

TEST(KvoMidiConsumer, RegisteredUnderItsName) {
  relaxed<float> controllers[kControllerCount];
  sound_param params;
  VoiceTable voices;
  auto* c = new KvoMidiConsumer("Kvo midi in", controllers, &params, &voices);
  ASSERT_EQ(c->Register(), B_OK);
  BMidiConsumer* found = BMidiRoster::MidiRoster()->FindConsumer(c->ID());
  ASSERT_EQ(found, c);
  found->Release();
  ASSERT_EQ(c->Unregister(), B_OK);
  EXPECT_EQ(BMidiRoster::MidiRoster()->FindConsumer(c->ID()), nullptr);
  c->Release();
}
}  // namespace
