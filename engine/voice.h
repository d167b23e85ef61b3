// One slot of the voice table. Written only by the audio thread (the renderer and the
// commands it applies at the start of each buffer); read by the window thread's
// function view through the relaxed fields. A reader that wants a consistent slot reads
// `active` with acquire first: it is stored (release) after every other field of a
// starting note.
#pragma once

#include <cstdint>
#include "engine/relaxed.h"

constexpr int kVoiceSlots = 21;
constexpr int kMaxVoices = 20;
// Fading tails: a voice that loses its slot (taken over by a new note, or removed by a
// lower voice limit) fades out here over about 5 ms instead of stopping dead. Tails
// are no voices to the allocation rules or the voice count. One per slot, so every
// slot can be taken over at once.
constexpr int kTailSlots = kVoiceSlots;
// What the renderer plays: the slots, then the tails.
constexpr int kRenderSlots = kVoiceSlots + kTailSlots;

struct voice {
  relaxed<float> pole1{0.0f};
  relaxed<float> pole2{0.0f};
  relaxed<float> mix{0.0f};
  relaxed<float> state1{0.0f};
  relaxed<float> state2{0.0f};
  // The same filter in double, which an oversampled render runs (its poles lie so near
  // 1 that float states and poles would limit it to about -70 dB on a low note). The
  // states of both are kept equal after every part, so either may take over.
  relaxed<double> pole1d{0.0};
  relaxed<double> pole2d{0.0};
  relaxed<double> mixd{0.0};
  relaxed<double> state1d{0.0};
  relaxed<double> state2d{0.0};
  relaxed<float> relval[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // dCx/dt, dCy/dt, Ax, Ay at note-off
  relaxed<bool> active{false};
  relaxed<double> time{0.0};  // since note-on while held, since note-off once released
  relaxed<bool> released{false};
  relaxed<double> phasex{0.0};
  relaxed<double> phasey{0.0};
  relaxed<float> freq{0.0f};
  relaxed<double> cx{0.0};
  relaxed<double> cy{0.0};
  relaxed<float> velocity{0.0f};
  relaxed<float> keypos{0.0f};
  relaxed<float> lastout{0.0f};
  // The MIDI channel of the note-on: its pitch bend and its sustain pedal act on the
  // voice. (Note-offs still match by key alone, whatever their channel.)
  relaxed<int32_t> channel{0};
  // The pitch-bend ratio applied to freq at the end of the last step: the next step
  // glides from it to the channel's ratio. 1 while the channel is not bent.
  relaxed<double> bend{1.0};
  // A note-off came while the channel's sustain pedal was down: the note sounds on
  // until the pedal lifts.
  relaxed<bool> sustained{false};
  // Samples left of the fade of all-sound-off or panic (0: not fading). The voice's
  // output is scaled by fadeLeft / the fade's length and it ends when this reaches 0.
  relaxed<int32_t> fadeLeft{0};
  // Counts the note-ons of the slot, so that the renderer tells a new note from the
  // one it rendered there last.
  relaxed<uint32_t> serial{0};
};
