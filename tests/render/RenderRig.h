// A synth with an open orbit and voices held, for playing compiled terrains.
#pragma once

#include "engine/EnvData.h"
#include "engine/EnvPoint.h"
#include "engine/Synth.h"

struct RenderRig {
  explicit RenderRig(int voiceCount) { Hold(synth, voiceCount); }

  // Opens synth's orbit and holds voiceCount notes on it.
  static void Hold(Synth& synth, int voiceCount) {
    for (int radius : {2, 3}) {
      synth.Envelope(radius).AddPoint(new EnvPoint{0.01f, false, 0.8f});
      synth.Envelope(radius).ProduceCalcPts();
    }
    synth.SetGain(0.25f);
    synth.SetVoiceLimit(voiceCount);
    for (int i = 0; i < voiceCount; i++) synth.NoteOn(0, uint8_t(40 + i), 100);
    float buffer[64];
    synth.Render(buffer, 64);  // applies the note-ons
  }

  Synth synth;
};
