#include "engine/Synth.h"

#include <cstring>

Synth::Synth(float frameRate)
    : envelopes_{new EnvData(-1.0f, 1.0f, 10.0f), new EnvData(-1.0f, 1.0f, 10.0f), new EnvData(0.0f, 1.0f, 10.0f),
                 new EnvData(0.0f, 1.0f, 10.0f)},
      renderer_(controllers_, &params_, &voices_),
      readerSlot_(kvo::RegisterReader()) {
  params_.dcxdtenv = envelopes_[0];
  params_.dcydtenv = envelopes_[1];
  params_.axenv = envelopes_[2];
  params_.ayenv = envelopes_[3];
  SetFrameRate(frameRate);
  voices_.SetStartFunction(dummyfunction);
  voices_.PostVoiceLimit(1);
}

Synth::~Synth() {
  kvo::UnregisterReader(readerSlot_);
  for (EnvData* e : envelopes_) delete e;
}

void Synth::SetFrameRate(float rate) {
  renderer_.SetFrameRate(rate);
  voices_.SetFrameRate(renderer_.FrameRate());
}

void Synth::SetFunction(terrain_function f, terrain_block_function block) {
  renderer_.SetFunction(f, block ? block : BuiltinBlockForm(f));
  voices_.SetStartFunction(f);
}

void Synth::SetVoiceLimit(int32_t n) {
  if (n < 1 || n > kMaxVoices) return;
  askedLimit_ = n;
  voices_.PostVoiceLimit(n);
}

bool Synth::Post(const midi_event& e) {
  switch (e.kind) {
    case midi_event::kNoteOn:
      return !Accepts(e.channel) || voices_.PostNoteOn(e.data1, e.data2);
    case midi_event::kNoteOff:
      return !Accepts(e.channel) || voices_.PostNoteOff(e.data1);
    case midi_event::kControl:
      return !Accepts(e.channel) || e.data1 >= kControllerCount || voices_.PostControlChange(e.data1, e.data2);
    case midi_event::kAllNotesOff:
      return voices_.PostAllNotesOff();
  }
  return false;
}

bool Synth::NoteOn(uint8_t channel, uint8_t note, uint8_t velocity) {
  return Post(midi_event{0, midi_event::kNoteOn, channel, note, velocity});
}

bool Synth::NoteOff(uint8_t channel, uint8_t note) {
  return Post(midi_event{0, midi_event::kNoteOff, channel, note, 0});
}

bool Synth::ControlChange(uint8_t channel, uint8_t controller, uint8_t value) {
  return Post(midi_event{0, midi_event::kControl, channel, controller, value});
}

bool Synth::AllNotesOff() { return Post(midi_event{0, midi_event::kAllNotesOff, 0, 0, 0}); }

void Synth::Act(const midi_event& e) {
  voice_command c;
  switch (e.kind) {
    case midi_event::kNoteOn:
      if (!Accepts(e.channel)) return;
      c.kind = voice_command::kNoteOn;
      break;
    case midi_event::kNoteOff:
      if (!Accepts(e.channel)) return;
      c.kind = voice_command::kNoteOff;
      break;
    case midi_event::kControl:
      if (!Accepts(e.channel) || e.data1 >= kControllerCount) return;
      c.kind = voice_command::kControl;
      break;
    case midi_event::kAllNotesOff:
      c.kind = voice_command::kAllNotesOff;
      break;
  }
  c.data1 = e.data1;
  c.data2 = e.data2;
  voices_.Apply(c, params_, controllers_);
}

void Synth::Render(float* out, uint32_t frames, const midi_event* events, uint32_t eventCount) {
  // Everything read from retirable objects (envelope snapshots, the sample, the
  // terrain's code) is read inside this section.
  kvo::EnterRead(readerSlot_);
  voices_.ApplyPending(params_, controllers_);
  uint32_t next = 0;
  uint32_t pos = 0;
  while (pos < frames) {
    while (next < eventCount && events[next].frame <= pos) Act(events[next++]);
    uint32_t end = pos + kStepFrames < frames ? pos + kStepFrames : frames;
    if (next < eventCount && events[next].frame < end) end = events[next].frame;
    if (voices_.CountActive() > 0) {
      renderer_.Render(out + pos, end - pos);
    } else {
      std::memset(out + pos, 0, sizeof(float) * (end - pos));
    }
    pos = end;
  }
  while (next < eventCount) Act(events[next++]);
  if (limiter_.load() && frames > 0) {
    bool clipped = false;
    for (uint32_t i = 0; i < frames; ++i) {
      const float x = out[i];
      if (x > 1.0f || x < -1.0f) {
        out[i] = x > 1.0f ? 1.0f : -1.0f;
        clipped = true;
      }
    }
    if (clipped) clipped_.store(clipped_.load() + 1);
  }
  voices_.PublishCount();
  kvo::LeaveRead(readerSlot_);
}

bool Synth::Overloaded(double busySeconds, uint32_t frames) const {
  return frames > 0 && busySeconds >= 0.8 * double(frames) / double(renderer_.FrameRate());
}

bool Synth::GuardPeriod(double busySeconds, uint32_t frames) {
  if (!Overloaded(busySeconds, frames) || !voices_.RemoveOne()) return false;
  shed_.store(shed_.load() + 1);
  voices_.PublishCount();
  return true;
}
