// The engine as the editor owns it, headless: shared records, four envelopes
// that open the orbit, the renderer and the MIDI consumer, with voices held.
#pragma once

#include "EnvData.h"
#include "EnvPoint.h"
#include "KvoMidiConsumer.h"
#include "KvoToneProducer.h"
#include "VoiceTable.h"
#include "relaxed.h"
#include "sound_param.h"

struct RenderRig {
  explicit RenderRig(int voiceCount)
      : driftX(-1, 1, 5), driftY(-1, 1, 5), radiusX(0, 1, 5), radiusY(0, 1, 5),
        producer(controllers, &params, &voices), consumer("compiler test", controllers, &params, &voices) {
    for (EnvData* radius : {&radiusX, &radiusY}) {
      radius->AddPoint(new EnvPoint{0.01f, false, 0.8f});
      radius->ProduceCalcPts();
    }
    params.dcxdtenv = &driftX;
    params.dcydtenv = &driftY;
    params.axenv = &radiusX;
    params.ayenv = &radiusY;
    producer.SetGain(0.25f);
    producer.SetLoadGuard(false);  // every voice plays however slow the build
    consumer.ReduceToMaxVox(voiceCount);
    for (int i = 0; i < voiceCount; i++) consumer.NoteOn(0, uchar(40 + i), 100, 0);
    float buffer[64];
    producer.FillSineBuffer(buffer, 64);  // applies the note-ons
  }

  relaxed<float> controllers[kControllerCount];
  sound_param params;
  VoiceTable voices;
  EnvData driftX, driftY, radiusX, radiusY;
  KvoToneProducer producer;
  KvoMidiConsumer consumer;
};
