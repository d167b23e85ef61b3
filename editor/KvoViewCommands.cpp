// The editor's command handler. Window thread only.
#include <cstdio>

#include "KvoMidiConsumer.h"
#include "KvoView.h"

namespace {

// 'MC_1'..'MC_9', 'MC10'..'MC16' -> 1..16; 'VOX1'..'VOX9', 'VO10'..'VO20' -> 1..20;
// 0 for any other code.
int32 ChannelNumber(uint32 what) {
  for (int32 n = 1; n <= 16; ++n) {
    char code[5];
    snprintf(code, sizeof code, n < 10 ? "MC_%d" : "MC%d", int(n));
    if (what == FourCC(code)) return n;
  }
  return 0;
}

int32 VoiceNumber(uint32 what) {
  for (int32 n = 1; n <= kMaxVoices; ++n) {
    char code[5];
    snprintf(code, sizeof code, n < 10 ? "VOX%d" : "VO%d", int(n));
    if (what == FourCC(code)) return n;
  }
  return 0;
}

}  // namespace

void KvoView::MessageReceived(BMessage* message) {
  const uint32 what = message->what;
  if (what == FourCC("MC_A")) {
    if (midiConsumer) midiConsumer->SetChannel(-1);
    return;
  }
  if (const int32 channel = ChannelNumber(what)) {
    if (midiConsumer) midiConsumer->SetChannel(channel - 1);
    return;
  }
  if (const int32 limit = VoiceNumber(what)) {
    if (midiConsumer) midiConsumer->ReduceToMaxVox(limit);
    return;
  }
  if (what == FourCC("MIDI")) {
    SetupMidiMenu();
    return;
  }
  if (what == kMidiNoneCode) {
    ChooseMidiProducer(0);
    return;
  }
  if (what > kMidiDeviceBase && what - kMidiDeviceBase < 0x10000) {
    ChooseMidiProducer(int32(what - kMidiDeviceBase));
    return;
  }
  BView::MessageReceived(message);
}
