#include "engine/Synth.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/NoDenormals.h"

Synth::Synth(float frameRate)
    : envelopes_{new EnvData(-1.0f, 1.0f, 10.0f), new EnvData(-1.0f, 1.0f, 10.0f), new EnvData(0.0f, 1.0f, 10.0f),
                 new EnvData(0.0f, 1.0f, 10.0f)},
      voices_(&sample_),
      renderer_(controllers_, &params_, &voices_, &sample_),
      readerSlot_(kvo::RegisterReader()) {
  if (!readerSlot_) {
    for (EnvData* e : envelopes_) delete e;
    throw std::bad_alloc();
  }
  params_.dcxdtenv = envelopes_[0];
  params_.dcydtenv = envelopes_[1];
  params_.axenv = envelopes_[2];
  params_.ayenv = envelopes_[3];
  SetFrameRate(frameRate);
  SetRenderKernel(renderer_.Kernel());
  voices_.SetStartFunction(dummyfunction);
  voices_.PostVoiceLimit(1);
}

Synth::~Synth() {
  kvo::UnregisterReader(readerSlot_);
  // What this synth retired (old tunings, envelope snapshots) goes now, not at the
  // next collection, which may never come.
  kvo::WaitForReaders();
  // The tuning in use was not retired, since SetTuning retires just the one it replaces, so it is
  // deleted directly here. Deleting null is fine when no tuning is set.
  delete voices_.Tuning();
  for (EnvData* e : envelopes_) delete e;
}

void Synth::SetFrameRate(float rate) {
  if (!(rate > 0.0f && rate < 1e9f)) return;
  frameRate_.store(rate);
  renderer_.SetFrameRate(rate * float(voiceFactor_));
  voices_.SetFrameRate(renderer_.FrameRate());
}

bool Synth::SetRenderKernel(render_kernel k) {
  if (!renderer_.SetKernel(k)) return false;
  wideDecimator_ = k == render_kernel::kAvx2 && decimator_.SetWide(true);
  decimator_.SetWide(wideDecimator_);
  old_.SetWide(wideDecimator_);
  return true;
}

void Synth::SetOversample(int32_t factor) {
  if (factor == 1 || factor == 2 || factor == 4 || factor == 8) askedFactor_.store(factor);
}

int32_t Synth::FramesToChange() const {
  // A change under sounding voices runs to its end (its tail included) before the next
  // begins.
  if (askedFactor_.load() == factor_ || fadeFrames_ > 0 || (flushLeft_ > 0 && voices_.AnySounding())) return -1;
  // The renderer takes its time step at a step's start: a step begun at the old rate
  // would run on at its time step and put a jump in the voices' time.
  const uint32_t left = renderer_.StepLeft();
  if (left == kStepFrames || left % uint32_t(voiceFactor_) != 0) return 0;
  return int32_t(left / uint32_t(voiceFactor_));
}

void Synth::ApplyFactor() {
  const int32_t asked = askedFactor_.load();
  if (asked == factor_) return;
  fadeFrom_ = factor_;
  factor_ = asked;
  old_ = decimator_;
  decimator_ = Decimator(factor_);  // no heap: its history lives in the object
  decimator_.SetWide(wideDecimator_);
  latency_.store(uint32_t(std::lround(decimator_.Latency())));
  if (voices_.AnySounding()) {
    // A whole number of steps at any factor, so that it ends on a step's start too.
    const uint32_t steps = uint32_t(std::lround(Renderer::kCrossFadeSeconds * double(frameRate_.load()) / kStepFrames));
    fadeFrames_ = (steps > 0 ? steps : 1) * kStepFrames;
    fadeDone_ = 0;
    SetVoiceFactor(fadeFrom_ > factor_ ? fadeFrom_ : factor_);
  } else {
    // Nothing sounds: at once, the old history (at most a voice's faint end) played out.
    flushLeft_ = old_.MemoryFrames();
    SetVoiceFactor(factor_);
  }
}

void Synth::SetVoiceFactor(int32_t factor) {
  voiceFactor_ = factor;
  renderer_.SetFrameRate(frameRate_.load() * float(factor));
  voices_.MoveToFrameRate(renderer_.FrameRate());
  sample_.SetVoiceFactor(factor);
}

void Synth::CrossFadePass(float* out, uint32_t frames) {
  // Both paths hear the same voices: the higher factor's takes them as rendered, the
  // lower's every (higher / lower)-th sample, which is what the voices give at the lower
  // rate. Each path's input is weighed (the new one's rising linearly from 0 to 1 over
  // the fade, the old one's falling) before its decimator, so that neither decimator
  // sees a step: the new one starts from silence, the old one ends in it.
  const uint32_t high = uint32_t(voiceFactor_);
  const uint32_t low = uint32_t(fadeFrom_ < factor_ ? fadeFrom_ : factor_);
  const uint32_t stride = high / low;
  for (uint32_t k = 0; k < frames * low; ++k) lower_[k] = inner_[size_t(k) * stride];
  auto weigh = [&](float* x, uint32_t factor, bool rising) {
    const double scale = 1.0 / (double(fadeFrames_) * double(factor));
    const double first = double(fadeDone_) * double(factor) + 0.5;
    for (uint32_t k = 0; k < frames * factor; ++k) {
      const double w = (first + double(k)) * scale;
      x[k] *= float(rising ? w : 1.0 - w);
    }
  };
  const bool newIsHigh = uint32_t(factor_) == high;
  weigh(inner_, high, newIsHigh);
  weigh(lower_, low, !newIsHigh);
  Decimator& highPath = newIsHigh ? decimator_ : old_;
  Decimator& lowPath = newIsHigh ? old_ : decimator_;
  highPath.Process(inner_, out, frames);
  lowPath.Process(lower_, lower_, frames);
  for (uint32_t i = 0; i < frames; ++i) out[i] += lower_[i];
  fadeDone_ += frames;
  if (fadeDone_ < fadeFrames_) return;
  fadeFrames_ = 0;
  SetVoiceFactor(factor_);
  flushLeft_ = old_.MemoryFrames();
}

void Synth::PlayOutOld(float* out, uint32_t frames) {
  const uint32_t n = frames < flushLeft_ ? frames : flushLeft_;
  float* silence = inner_;  // free once the pass is decimated
  std::memset(silence, 0, sizeof(float) * size_t(n) * size_t(old_.Factor()));
  old_.Process(silence, silence, n);
  for (uint32_t i = 0; i < n; ++i) out[i] += silence[i];
  flushLeft_ -= n;
}

void Synth::SetFunction(terrain_function f, terrain_block_function block) {
  renderer_.SetFunction(f, block ? block : BuiltinBlockForm(f));
  voices_.SetStartFunction(f);
}

void Synth::SetTuning(const tuning_table* table) {
  const tuning_table* copy = table ? new tuning_table(*table) : nullptr;
  const tuning_table* old = voices_.Tuning();
  // The new table is in place before the old one is retired, so a Render that starts later cannot
  // pick up a table waiting to be freed.
  voices_.SetTuning(copy);
  if (old) kvo::Retire([old] { delete old; });
}

void Synth::SetBendRange(float semitones) {
  // Written as a negated range test because every comparison with NaN is false, so NaN is turned
  // away too.
  if (!(semitones >= 0.0f && semitones <= 24.0f)) return;
  bendRange_ = semitones;
  // The queue carries whole hundredths of a semitone: 2.0 becomes 200 and 0.5 becomes 50.
  voices_.PostBendRange(int32_t(std::lround(double(semitones) * 100.0)));
}

void Synth::PublishProgram(uint8_t program) {
  // The first change, to program 5, gives count 1 and the word 256 + 5 = 261. The load and the
  // store are separate steps, so two threads must not publish at the same time.
  const uint64_t count = (program_.load(std::memory_order_relaxed) >> 8) + 1;
  program_.store((count << 8) | (program & 127u), std::memory_order_release);
}

bool Synth::TakeProgramChange(int32_t* program, uint64_t* seen) const {
  const uint64_t word = program_.load(std::memory_order_acquire);
  const uint64_t count = word >> 8;
  // Comparing the count and not the program means that sending the same program twice is still
  // seen as a change.
  if (count == *seen) return false;
  *seen = count;
  *program = int32_t(word & 0xFF);
  return true;
}

void Synth::PublishControl(uint8_t controller) {
  const uint64_t count = (control_.load(std::memory_order_relaxed) >> 8) + 1;
  control_.store((count << 8) | (controller & 127u), std::memory_order_release);
}

bool Synth::TakeControlChange(int32_t* controller, uint64_t* seen) const {
  const uint64_t word = control_.load(std::memory_order_acquire);
  const uint64_t count = word >> 8;
  if (count == *seen) return false;
  *seen = count;
  *controller = int32_t(word & 0xFF);
  return true;
}

void Synth::SetVoiceLimit(int32_t n) {
  if (n < 1 || n > kMaxVoices) return;
  askedLimit_ = n;
  voices_.PostVoiceLimit(n);
}

namespace {
// The wheel position of a pitch-bend event, -8192..8191.
int32_t BendOf(const midi_event& e) { return int32_t((e.data2 & 127) << 7 | (e.data1 & 127)) - 8192; }
}  // namespace

bool Synth::Post(const midi_event& e) {
  switch (e.kind) {
    case midi_event::kNoteOn:
      return !Accepts(e.channel) || voices_.PostNoteOn(e.data1, e.data2, e.channel);
    case midi_event::kNoteOff:
      return !Accepts(e.channel) || voices_.PostNoteOff(e.data1, e.channel);
    case midi_event::kControl:
      if (!Accepts(e.channel) || e.data1 >= kControllerCount) return true;
      PublishControl(e.data1);
      return voices_.PostControlChange(e.data1, e.data2, e.channel);
    case midi_event::kPitchBend:
      return !Accepts(e.channel) || voices_.PostPitchBend(BendOf(e), e.channel);
    case midi_event::kProgram:
      if (Accepts(e.channel)) PublishProgram(e.data1);
      return true;
    case midi_event::kAllNotesOff:
      return voices_.PostAllNotesOff();
    case midi_event::kAllSoundOff:
      return voices_.PostAllSoundOff();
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

bool Synth::PitchBend(uint8_t channel, int32_t bend) {
  if (bend < -8192) bend = -8192;
  if (bend > 8191) bend = 8191;
  // After the clamp this fits 14 bits. The centre, 0, becomes 8192, sent as low byte 0 and high
  // byte 64, and BendOf turns that back into 0.
  const uint32_t raw = uint32_t(bend + 8192);
  return Post(midi_event{0, midi_event::kPitchBend, channel, uint8_t(raw & 127), uint8_t(raw >> 7)});
}

bool Synth::ProgramChange(uint8_t channel, uint8_t program) {
  return Post(midi_event{0, midi_event::kProgram, channel, uint8_t(program & 127), 0});
}

bool Synth::AllNotesOff() { return Post(midi_event{0, midi_event::kAllNotesOff, 0, 0, 0}); }

bool Synth::AllSoundOff() { return Post(midi_event{0, midi_event::kAllSoundOff, 0, 0, 0}); }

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
      PublishControl(e.data1);
      c.kind = voice_command::kControl;
      break;
    case midi_event::kPitchBend:
      if (!Accepts(e.channel)) return;
      c.kind = voice_command::kPitchBend;
      c.value = BendOf(e);
      break;
    case midi_event::kProgram:
      if (Accepts(e.channel)) PublishProgram(e.data1);
      return;
    case midi_event::kAllNotesOff:
      c.kind = voice_command::kAllNotesOff;
      break;
    case midi_event::kAllSoundOff:
      c.kind = voice_command::kAllSoundOff;
      break;
  }
  c.channel = e.channel & 15;
  c.data1 = e.data1;
  c.data2 = e.data2;
  voices_.Apply(c, params_, controllers_);
}

void Synth::Render(float* out, uint32_t frames, const midi_event* events, uint32_t eventCount) {
  // Whatever thread calls, denormals never reach the voices (and its own mode is back
  // on return).
  const NoDenormals flush;
  // Everything read from retirable objects (envelope snapshots, the sample, the
  // terrain's code) is read inside a read section. The section is held from one call
  // to the next, so that a sound change found at the start of a call can cross-fade
  // from the envelopes and sample the voices sounded with; it passes a quiescent point
  // here whenever no fade runs or is due, so retired objects go at once as before.
  if (!holding_) {
    kvo::EnterRead(readerSlot_);
    renderer_.ForgetOldViews();
  } else if (!kvo::ResumeRead(readerSlot_)) {
    renderer_.ForgetOldViews();  // a writer revoked the hold: the old views may be gone
  }
  if (!renderer_.NeedsOldViews()) {
    kvo::LeaveRead(readerSlot_);
    kvo::EnterRead(readerSlot_);
    // A change published between the look and the new entry may be freed already.
    if (renderer_.NeedsOldViews()) renderer_.ForgetOldViews();
  }
  // Before the notes posted for this period, which then start at the new rate.
  if (FramesToChange() == 0) ApplyFactor();
  voices_.ApplyPending(params_, controllers_);
  renderer_.EnterPeriod();
  const bool precise = preciseAsked_.load();
  uint32_t next = 0;
  for (uint32_t pos = 0;;) {
    const int32_t wait = FramesToChange();
    if (wait == 0) ApplyFactor();
    if (pos == frames) break;
    // Above 1x the states' rounding would show against a low note's poles, so close to 1.
    renderer_.SetPreciseFilter(voiceFactor_ > 1 || precise);
    uint32_t n = frames - pos;
    if (wait > 0 && uint32_t(wait) < n) n = uint32_t(wait);
    if (voiceFactor_ == 1 && fadeFrames_ == 0 && flushLeft_ == 0) {
      RenderVoices(out + pos, n, events, eventCount, &next, pos, n, 1);
    } else {
      // The voices at their rate a pass at a time, the mix decimated once (at the
      // factor 1 a copy); a change of factor cross-fades, ending on a pass's edge.
      if (n > kPassFrames) n = kPassFrames;
      if (fadeFrames_ > 0 && fadeFrames_ - fadeDone_ < n) n = fadeFrames_ - fadeDone_;
      const uint32_t factor = uint32_t(voiceFactor_);
      RenderVoices(inner_, n * factor, events, eventCount, &next, pos, n, factor);
      if (fadeFrames_ > 0) {
        CrossFadePass(out + pos, n);
      } else {
        decimator_.Process(inner_, out + pos, n);
        if (flushLeft_ > 0) PlayOutOld(out + pos, n);
      }
    }
    pos += n;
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
  kvo::HoldRead(readerSlot_);
  holding_ = true;
}

void Synth::RenderVoices(float* out, uint32_t count, const midi_event* events, uint32_t eventCount, uint32_t* next,
                         uint32_t outStart, uint32_t outFrames, uint32_t factor) {
  // An event's place in this pass, in frames of the renderer's rate; past the pass
  // (or at its end) none.
  auto at = [&](uint32_t i) -> uint32_t {
    const uint32_t f = events[i].frame;
    if (f >= outStart + outFrames) return count;
    return f <= outStart ? 0 : (f - outStart) * factor;
  };
  uint32_t pos = 0;
  // The renderer's steps lie on one grid from the synth's start, whatever the period:
  // a step cut short by the period's end goes on in the next call, and an event cuts
  // the step where it falls without moving the grid. One call runs up to the next
  // event, however many steps that is, so the voices stay in the renderer's lanes.
  while (pos < count) {
    while (*next < eventCount && at(*next) <= pos) Act(events[(*next)++]);
    uint32_t end = count;
    if (*next < eventCount && at(*next) < end) end = at(*next);
    renderer_.Render(out + pos, end - pos);
    pos = end;
  }
}

bool Synth::Overloaded(double busySeconds, uint32_t frames) const {
  return frames > 0 && busySeconds >= 0.8 * double(frames) / double(frameRate_.load());
}

bool Synth::GuardPeriod(double busySeconds, uint32_t frames) {
  if (!Overloaded(busySeconds, frames) || !voices_.RemoveOne()) return false;
  shed_.store(shed_.load() + 1);
  // Render published its count before this voice was removed, so the count is published again.
  voices_.PublishCount();
  return true;
}
