// A sound whose orbit is the unit circle: radii held at 1 while the key is down, no
// drift, so a voice sounds at its note's own pitch. With a release time the radii
// fall to 0 that long after the key goes up; without one they hold.
#pragma once

#include "engine/EnvData.h"
#include "engine/relaxed.h"
#include "engine/sound_param.h"

struct UnitCircleSound {
  explicit UnitCircleSound(float releaseSeconds = -1) : ax(0, 2, 10), ay(0, 2, 10), dcx(-1, 1, 10), dcy(-1, 1, 10) {
    for (EnvData* e : {&ax, &ay}) {
      e->DeleteAllPoints();
      e->AddPoint(new EnvPoint{0.0f, false, 1.0f});
      if (releaseSeconds >= 0) e->AddPoint(new EnvPoint{releaseSeconds, true, 0.0f});
      e->ProduceCalcPts();
    }
    params.axenv = &ax;
    params.ayenv = &ay;
    params.dcxdtenv = &dcx;
    params.dcydtenv = &dcy;
  }
  relaxed<float> controllers[kControllerCount];
  sound_param params;
  EnvData ax, ay, dcx, dcy;
};
