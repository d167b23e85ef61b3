// The synthesizer's MIDI-to-audio path on JACK, as the editor view sets it up,
// with a recording client that sees both what reaches "Kvo midi in" and what
// leaves "Kvo audio out", stamped on the server's one frame clock. Shared by the
// end-to-end test and the latency benchmark.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AudioDevices.h"
#include "JackRecorder.h"
#include "JackClient.h"
#include "KvoMidiConsumer.h"
#include "KvoToneProducer.h"
#include "MediaRoster.h"
#include "MidiBackends.h"
#include "ToneProducerSetup.h"
#include "UnitCircleSound.h"

// The audio node and the MIDI consumer on JACK, set up and torn down as the
// editor view does it. Call Up() once the server runs.
class MidiAudioRig {
 public:
  std::string Up() {
    if (SelectAudioDevice("jack") != B_OK) return "the JACK audio device did not open";
    if (SelectMidiBackend("jack") != B_OK) return "the JACK MIDI backend did not open";
    consumer_ = new KvoMidiConsumer("Kvo midi in", sound_.controllers, &sound_.params, &voices_);
    consumer_->ReduceToMaxVox(4);
    if (consumer_->Register() != B_OK) return "the consumer did not register";
    node_ = new KvoToneProducer(sound_.controllers, &sound_.params, &voices_);
    if (!SetUpToneProducer(node_, &link_, StderrErrorAlert)) return "the audio node did not start";
    up_ = true;
    return "";
  }
  ~MidiAudioRig() {
    if (consumer_) {
      consumer_->Unregister();
      consumer_->Release();
    }
    if (up_) TearDownToneProducer(node_, &link_, StderrErrorAlert);
    delete node_;
    CloseMidiBackend();
    if (BMediaRoster* roster = BMediaRoster::Roster()) roster->ShutDownAudioMixer();
    kvo::jack::Close();
  }
  KvoMidiConsumer* Consumer() const { return consumer_; }

 private:
  UnitCircleSound sound_{0.01f};  // stops within 10 ms of its note-off
  VoiceTable voices_;
  KvoMidiConsumer* consumer_ = nullptr;
  KvoToneProducer* node_ = nullptr;
  tone_producer_link link_;
  bool up_ = false;
};

// The first index at or after from where |x| exceeds level; -1 if none before to.
inline long FirstAbove(const std::vector<float>& x, long from, long to, float level) {
  for (long i = std::max(0L, from); i < std::min(long(x.size()), to); ++i)
    if (std::fabs(x[size_t(i)]) > level) return i;
  return -1;
}

// The last index before to (and at or after from) where |x| exceeds level; -1 if none.
inline long LastAbove(const std::vector<float>& x, long from, long to, float level) {
  for (long i = std::min(long(x.size()), to) - 1; i >= std::max(0L, from); --i)
    if (std::fabs(x[size_t(i)]) > level) return i;
  return -1;
}
