/*
 * Starts, releases and ends the synth's voices as commands ask. Other threads call the Post
 * methods, which number each command and put it in the MIDI or the window queue; ApplyPending
 * merges the two queues by number and hands each command to Apply, which changes the voices. Notes
 * sound in slot; one whose slot is taken over, or that a lowered limit pushes out, is copied to
 * tail to fade out there. StartNote and MoveToFrameRate compute the same filter coefficients, so a
 * change to the formulas belongs in both.
 */
#include "engine/VoiceTable.h"

#include <cmath>

#include "engine/EnvData.h"

// Carries the voices, tails included, to a new rate with their filter levels unchanged.
// SetFrameRate comes first because the coefficients below read frameRate_.
void VoiceTable::MoveToFrameRate(float rate) {
  SetFrameRate(rate);
  auto move = [&](voice& v) {
    if (!v.active) return;
    // As StartNote computes them.
    const float freq = v.freq;
    // This makes pole1 2 to the power -freq / rate and pole2 its square: 441 Hz at 44100 gives
    // 0.99309 and 0.98623. At 88200 pole1 becomes 0.99654, so state1 is scaled by 0.0069075 /
    // 0.0034597, nearly 2.
    const float k = float(std::log(2.0) * double(freq) / double(frameRate_));
    const float pole1 = float(std::exp(-double(k)));
    const float pole2 = float(std::exp(-2.0 * double(k)));
    const double kd = std::log(2.0) * double(freq) / double(frameRate_);
    const double pole1d = std::exp(-kd), pole2d = std::exp(-2.0 * kd);
    // A state s of x + p s holds its low-passed level (1 - p) s.
    v.state1 = float(double(v.state1) * (1.0 - double(v.pole1)) / (1.0 - double(pole1)));
    v.state2 = float(double(v.state2) * (1.0 - double(v.pole2)) / (1.0 - double(pole2)));
    v.state1d = v.state1d * (1.0 - v.pole1d) / (1.0 - pole1d);
    v.state2d = v.state2d * (1.0 - v.pole2d) / (1.0 - pole2d);
    // The old poles may be overwritten only now, since the rescaling above divides them out.
    v.pole1 = pole1;
    v.pole2 = pole2;
    v.mix = (1.0f - pole1) * (1.0f - pole2) / (pole1 - pole2);
    v.pole1d = pole1d;
    v.pole2d = pole2d;
    v.mixd = (1.0 - pole1d) * (1.0 - pole2d) / (pole1d - pole2d);
  };
  for (voice& v : slot) move(v);
  for (voice& v : tail) move(v);
}

namespace {

// Ctl[n], or 0 for a controller number outside the array (the editor refuses those,
// but a bad number must never index past the array).
inline float Controller(const relaxed<float>* controllers, int32_t n) {
  if (!controllers || n < 0 || n >= kControllerCount) return 0.0f;
  return controllers[n];
}

inline float Level(const level_coefficients& c, float vel, float key, const relaxed<float>* controllers) {
  return c.one + c.vel * vel + c.key * key + c.ctl * Controller(controllers, c.ctlnum);
}

// An envelope reference may be null and then counts as 0.
inline float HeldValue(const EnvData* env, double time) { return env ? env->Value(float(time), false, 0.0f) : 0.0f; }

}  // namespace

VoiceTable::VoiceTable(const SampleTerrain* sample) : startFunction_(dummyfunction), sample_(sample) {}

// The number is drawn before the push, so a command dropped on a full queue leaves a gap. That
// does no harm, as ApplyPending only compares numbers.
bool VoiceTable::Post(CommandQueue<voice_command, kQueueCapacity>& queue, voice_command command) {
  command.sequence = sequence_.fetch_add(1, std::memory_order_relaxed);
  if (queue.Push(command)) return true;
  dropped_.fetch_add(1, std::memory_order_relaxed);
  return false;
}

// A fade lasts at least one frame, because a fadeLeft of 0 means that no fade runs.
void VoiceTable::SetFrameRate(float rate) {
  frameRate_ = rate;
  const long frames = std::lround(double(rate) * kFadeSeconds);
  fadeFrames_ = frames < 1 ? 1 : int32_t(frames);
}

namespace {

voice_command Command(voice_command::kind_t kind, uint8_t channel = 0, uint8_t data1 = 0, uint8_t data2 = 0,
                      int32_t value = 0) {
  voice_command c;
  c.kind = kind;
  c.channel = channel;
  c.data1 = data1;
  c.data2 = data2;
  c.value = value;
  return c;
}

}  // namespace

bool VoiceTable::PostNoteOn(uint8_t note, uint8_t velocity, uint8_t channel) {
  return Post(midiQueue_, Command(voice_command::kNoteOn, channel, note, velocity));
}

bool VoiceTable::PostNoteOff(uint8_t note, uint8_t channel) {
  return Post(midiQueue_, Command(voice_command::kNoteOff, channel, note));
}

bool VoiceTable::PostControlChange(uint8_t controller, uint8_t value, uint8_t channel) {
  return Post(midiQueue_, Command(voice_command::kControl, channel, controller, value));
}

bool VoiceTable::PostPitchBend(int32_t bend, uint8_t channel) {
  return Post(midiQueue_, Command(voice_command::kPitchBend, channel, 0, 0, bend));
}

bool VoiceTable::PostAllNotesOff() { return Post(midiQueue_, Command(voice_command::kAllNotesOff)); }

bool VoiceTable::PostAllSoundOff() { return Post(midiQueue_, Command(voice_command::kAllSoundOff)); }

// The range travels in whole cents: 2 semitones are 200.
bool VoiceTable::PostBendRange(int32_t cents) {
  return Post(windowQueue_, Command(voice_command::kBendRange, 0, 0, 0, cents));
}

bool VoiceTable::PostVoiceLimit(int32_t limit) {
  return Post(windowQueue_, Command(voice_command::kVoiceLimit, 0, 0, 0, limit));
}

// The same command as a MIDI note-on, but through the window's queue, so that each queue keeps a
// single producer.
bool VoiceTable::PostWindowNoteOn(uint8_t note, uint8_t velocity, uint8_t channel) {
  return Post(windowQueue_, Command(voice_command::kNoteOn, channel, note, velocity));
}

bool VoiceTable::PostWindowNoteOff(uint8_t note, uint8_t channel) {
  return Post(windowQueue_, Command(voice_command::kNoteOff, channel, note));
}

bool VoiceTable::PostPanic() { return Post(windowQueue_, Command(voice_command::kAllSoundOff)); }

bool VoiceTable::PostRemoveOne() { return Post(windowQueue_, Command(voice_command::kRemoveOne)); }

void VoiceTable::ApplyPending(const sound_param& params, relaxed<float>* controllers) {
  for (;;) {
    const voice_command* fromMidi = midiQueue_.Front();
    const voice_command* fromWindow = windowQueue_.Front();
    if (!fromMidi && !fromWindow) break;
    // The lower number was posted first and acts first, whichever queue holds it; with one queue
    // empty the other simply drains.
    if (fromMidi && (!fromWindow || fromMidi->sequence < fromWindow->sequence)) {
      Apply(*fromMidi, params, controllers);
      // Popped only after Apply, which still reads the command through the pointer into the queue.
      midiQueue_.Pop();
    } else {
      Apply(*fromWindow, params, controllers);
      windowQueue_.Pop();
    }
  }
  PublishCount();
}

// Channels are masked to 0..15 before they index the per-channel arrays. The controller values are
// one set shared by all channels.
void VoiceTable::Apply(const voice_command& c, const sound_param& params, relaxed<float>* controllers) {
  switch (c.kind) {
    case voice_command::kNoteOn:
      StartNote(c.data1, c.data2, c.channel & 15, params, controllers);
      break;
    case voice_command::kNoteOff:
      ReleaseNote(c.data1, params);
      break;
    case voice_command::kControl:
      if (controllers && c.data1 < kControllerCount) controllers[c.data1] = float(c.data2) / 127.0f;
      Control(c.channel & 15, c.data1, c.data2, params);
      break;
    case voice_command::kAllNotesOff:
      for (voice& v : slot) {  // (tails are released already)
        if (v.active && !v.released) Release(v, params);
      }
      break;
    case voice_command::kAllSoundOff:
      for (voice& v : slot) {
        if (!v.active) continue;
        if (!v.released) Release(v, params);
        // A fade already running is left alone, so a repeated all-sound-off cannot prolong it.
        if (v.fadeLeft == 0) v.fadeLeft = fadeFrames_;
      }
      break;
    case voice_command::kPitchBend:
      SetBend(c.channel & 15, c.value, bendRange_[c.channel & 15]);
      break;
    case voice_command::kBendRange:
      // Each channel's wheel position is applied again, so a bent channel gets the ratio of its
      // new range at once.
      for (int32_t ch = 0; ch < 16; ++ch) SetBend(ch, bend_[ch], c.value);
      break;
    case voice_command::kVoiceLimit:
      // Each pass frees one slot: 5 active voices and a limit of 3 fade two. FadeOne returning
      // false ends the loop when nothing is left to remove.
      while (CountActive() > c.value && FadeOne()) {
      }
      limit_ = c.value;
      publishedLimit_ = c.value;
      break;
    case voice_command::kRemoveOne:
      RemoveOne();
      break;
  }
}

// Released voices count until they end; tails do not, so a fading leftover never takes up the
// voice limit.
int32_t VoiceTable::CountActive() const {
  int32_t n = 0;
  for (const voice& v : slot) n += v.active ? 1 : 0;
  return n;
}

// Release sets time back to 0, so the age of a released voice runs from its release, that of a
// held one from its start. Returns -1 when no voice matches.
int32_t VoiceTable::OldestActive(bool released) const {
  // The best time starts at 0 and is kept as a float; >= hands ties to the higher slot.
  float best = 0.0f;
  int32_t chosen = -1;
  for (int32_t s = 0; s < kVoiceSlots; ++s) {
    const voice& v = slot[s];
    if (!v.active || v.released != released) continue;
    const double time = v.time;
    if (time >= double(best)) {
      chosen = s;
      best = float(time);
    }
  }
  return chosen;
}

bool VoiceTable::AnySounding() const {
  for (const voice& v : slot)
    if (v.active) return true;
  for (const voice& v : tail)
    if (v.active) return true;
  return false;
}

int32_t VoiceTable::ChooseRemoved() const {
  const int32_t s = OldestActive(true);
  return s >= 0 ? s : OldestActive(false);
}

// Ends the voice on the spot, with no copy in tail; FadeOne is the variant that lets it fade.
bool VoiceTable::RemoveOne() {
  const int32_t s = ChooseRemoved();
  if (s < 0) return false;
  slot[s].active = false;
  return true;
}

bool VoiceTable::FadeOne() {
  const int32_t s = ChooseRemoved();
  if (s < 0) return false;
  MoveToTail(slot[s]);
  slot[s].active = false;
  return true;
}

void VoiceTable::MoveToTail(const voice& v) {
  // A free tail, else the one nearest its end (only when every slot was taken over
  // within the last 5 ms).
  int32_t chosen = 0;
  for (int32_t t = 0; t < kTailSlots; ++t) {
    if (!tail[t].active) {
      chosen = t;
      break;
    }
    if (tail[t].fadeLeft < tail[chosen].fadeLeft) chosen = t;
  }
  voice& t = tail[chosen];
  t.active = false;
  t = v;
  // A voice already fading keeps its remaining frames, say 50 of 221. One not fading, or with more
  // left than a fade now lasts, gets a full fade.
  if (!(t.fadeLeft > 0 && t.fadeLeft <= fadeFrames_)) t.fadeLeft = fadeFrames_;
  t.sustained = false;
  t.active.atomic().store(true, std::memory_order_release);
}

// Both inputs are stored after clamping, so that either can change later and be combined with the
// other.
void VoiceTable::SetBend(int32_t channel, int32_t bend, int32_t rangeCents) {
  if (bend < -8192) bend = -8192;
  if (bend > 8191) bend = 8191;
  if (rangeCents < 0) rangeCents = 0;
  if (rangeCents > 2400) rangeCents = 2400;
  bend_[channel] = bend;
  bendRange_[channel] = rangeCents;
  // The wheel's ends give the whole range both ways (8191 up, 8192 down); the centre
  // is exactly 1, so an unbent channel renders as if there were no bend at all.
  const double amount = bend >= 0 ? double(bend) / 8191.0 : double(bend) / 8192.0;
  // With a range of 200 cents, bend 8191 gives 2 to the power 1/6, about 1.1225, and bend -4096
  // gives -100 cents, about 0.9439.
  bendRatio_[channel] = bend == 0 || rangeCents == 0 ? 1.0 : std::exp2(amount * double(rangeCents) / 1200.0);
}

void VoiceTable::Control(uint8_t channel, uint8_t controller, uint8_t value, const sound_param& params) {
  switch (controller) {
    case 64: {  // the sustain pedal
      const bool down = value >= 64;
      // Only the change from down to up releases the voices that note-offs left waiting.
      if (pedal_[channel] && !down) {
        for (voice& v : slot) {
          if (v.active && v.sustained && v.channel == int32_t(channel)) Release(v, params);
        }
      }
      pedal_[channel] = down;
      break;
    }
    case 101:
      rpnMsb_[channel] = value;
      break;
    case 100:
      rpnLsb_[channel] = value;
      break;
    case 6:  // data entry: registered parameter 0, the bend range, in semitones
      // Replaces the semitones and keeps the cents: a range of 250 with value 12 becomes 1250.
      // SetBend caps 24 semitones plus cents at 2400.
      if (rpnMsb_[channel] == 0 && rpnLsb_[channel] == 0)
        SetBend(channel, bend_[channel], (value > 24 ? 24 : value) * 100 + bendRange_[channel] % 100);
      break;
    case 38:  // and its cents
      // Replaces the cents and keeps the semitones: 1250 with value 30 becomes 1230.
      if (rpnMsb_[channel] == 0 && rpnLsb_[channel] == 0)
        SetBend(channel, bend_[channel], bendRange_[channel] / 100 * 100 + (value > 99 ? 99 : value));
      break;
    default:
      break;
  }
}

void VoiceTable::StartNote(uint8_t note, uint8_t velocity, uint8_t channel, const sound_param& params,
                           const relaxed<float>* controllers) {
  const float key = float(note) / 127.0f;
  const float vel = float(velocity) / 127.0f;

  const tuning_table* tuning = Tuning();
  const float freq = tuning ? tuning->freq[note & 127] : EqualTemperedFrequency(note);
  // Also keeps the formulas below defined: at 0 Hz both poles would be 1 and mix 0 / 0.
  if (!(freq > 0.0f)) return;  // a key the tuning leaves silent
  const float k = float(std::log(2.0) * double(freq) / double(frameRate_));
  const float pole1 = float(std::exp(-double(k)));
  const float pole2 = float(std::exp(-2.0 * double(k)));
  // For a constant input the two states differ by input / mix, so mix scales their difference back
  // to the input.
  const float mix = (1.0f - pole1) * (1.0f - pole2) / (pole1 - pole2);
  const double kd = std::log(2.0) * double(freq) / double(frameRate_);
  const double pole1d = std::exp(-kd), pole2d = std::exp(-2.0 * kd);

  const float cx0 = Level(params.cx0, vel, key, controllers);
  const float cy0 = Level(params.cy0, vel, key, controllers);
  const EnvData* axenv = params.axenv;
  // With both phases at 0 the voice starts one x radius from its centre, at (cx0 + a, cy0); f0 is
  // the terrain there.
  const float a = axenv ? axenv->Value(0.0f, false, 0.0f) : 0.0f;
  const terrain_function function = startFunction_.load();
  float f0 = 0.0f;
  if (function == sampler2rfun && sample_) {
    f0 = sample_->View().Value(cx0 + a, cy0);
  } else if (function) {
    f0 = function(cx0 + a, cy0);
  }
  if (!std::isfinite(f0)) f0 = 0.0f;  // the renderer reads such a value as 0 too

  int32_t chosen = -1;
  for (int32_t s = 0; s < kVoiceSlots && chosen < 0; ++s) {
    const voice& v = slot[s];
    // Exact comparison works because every keypos comes from the same division by 127. A held key
    // struck again reuses its slot, whatever the channel.
    if (v.active && !v.released && v.keypos == key) chosen = s;
  }
  if (chosen < 0 && CountActive() < limit_) {
    for (int32_t s = 0; s < kVoiceSlots && chosen < 0; ++s) {
      if (!slot[s].active) chosen = s;
    }
  }
  // At the limit the oldest released voice gives way, then the oldest held one: with limit 1 and
  // note 60 held, note 64 takes its slot.
  if (chosen < 0) chosen = OldestActive(true);
  if (chosen < 0) chosen = OldestActive(false);
  if (chosen < 0) return;  // dropped

  voice& v = slot[chosen];
  // A voice still sounding in the slot fades out on its own; the new note starts as
  // on a free slot.
  if (v.active) MoveToTail(v);
  v.velocity = vel;
  v.keypos = key;
  v.cx = double(cx0);
  v.cy = double(cy0);
  v.released = false;
  v.freq = freq;
  v.phasex = 0.0;
  v.phasey = 0.0;
  v.time = 0.0;
  v.pole1 = pole1;
  v.pole2 = pole2;
  v.mix = mix;
  v.pole1d = pole1d;
  v.pole2d = pole2d;
  v.mixd = (1.0 - pole1d) * (1.0 - pole2d) / (pole1d - pole2d);
  v.channel = channel;
  v.bend = bendRatio_[channel];
  v.sustained = false;
  v.fadeLeft = 0;
  // Changes with each start, even where active stays true because the slot was taken over.
  v.serial = v.serial + 1;
  // Presets that make the first output start from 0.
  v.state1 = f0 / (1.0f - pole1);
  // A constant input x settles at x / (1 - pole). For 441 Hz at 44100 and f0 = 0.5 the states are
  // about 72.39 and 36.32, and their difference times mix is 0.5 again.
  v.state2 = f0 / (1.0f - pole2);
  v.state1d = double(f0) / (1.0 - pole1d);
  v.state2d = double(f0) / (1.0 - pole2d);
  v.lastout = 0.0f;
  v.active.atomic().store(true, std::memory_order_release);
}

// Acts on each held voice of the key, on any channel.
void VoiceTable::ReleaseNote(uint8_t note, const sound_param& params) {
  const float key = float(note) / 127.0f;
  for (voice& v : slot) {
    if (!v.active || v.released || v.keypos != key) continue;
    // The pedal of the voice's own channel holds it (for one keyboard on one channel,
    // that is the note-off's channel too).
    if (pedal_[v.channel & 15]) {
      // The voice stays unreleased until Control sees the pedal rise.
      v.sustained = true;
    } else {
      Release(v, params);
    }
  }
}

void VoiceTable::Release(voice& v, const sound_param& params) {
  const EnvData* envs[4] = {params.dcxdtenv, params.dcydtenv, params.axenv, params.ayenv};
  const double time = v.time;
  // The envelope levels must be taken before time is reset, as they are read at the moment of
  // release.
  for (int e = 0; e < 4; ++e) v.relval[e] = HeldValue(envs[e], time);
  v.time = 0.0;
  v.released = true;
  v.sustained = false;
}
