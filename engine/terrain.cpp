#include "engine/terrain.h"

float dummyfunction(float x, float y) {
  const float d = 1.0f + x * x + y * y;
  const float v = (y - x) * (5.0f * x * y + 2.7f) / (d * d);
  if (v > 1.0f) return 1.0f;
  if (v < -1.0f) return -1.0f;
  return v;  // NaN falls through unchanged
}

float nullfunc(float, float) { return 0.0f; }
