#include "KvoMidiConsumer.h"

KvoMidiConsumer::KvoMidiConsumer(const char* name, relaxed<float>* controllers, sound_param* params,
                                 VoiceTable* voices)
    : controllers_(controllers), params_(params), voices_(voices), name_(name ? name : "") {
  voices_->SetStartFunction(dummyfunction);
  voices_->PostVoiceLimit(1);
}

KvoMidiConsumer::~KvoMidiConsumer() = default;

void KvoMidiConsumer::NoteOff(uchar channel, uchar note, uchar, bigtime_t) {
  if (Accepts(channel)) voices_->PostNoteOff(note);
}

void KvoMidiConsumer::NoteOn(uchar channel, uchar note, uchar velocity, bigtime_t) {
  if (Accepts(channel)) voices_->PostNoteOn(note, velocity);
}

void KvoMidiConsumer::ControlChange(uchar channel, uchar controlNumber, uchar controlValue, bigtime_t) {
  if (Accepts(channel) && controlNumber < kControllerCount) voices_->PostControlChange(controlNumber, controlValue);
}

void KvoMidiConsumer::AllNotesOff(bool, bigtime_t) { voices_->PostAllNotesOff(); }

void KvoMidiConsumer::SetFunction(terrain_function f) { voices_->SetStartFunction(f); }

void KvoMidiConsumer::ReduceToMaxVox(int32 n) {
  limit_ = n;
  voices_->PostVoiceLimit(n);
}

int32 KvoMidiConsumer::CountVox() const { return voices_->CountVox(); }

void KvoMidiConsumer::ReduceVoxByOne() { voices_->PostRemoveOne(); }
