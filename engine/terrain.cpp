#include "engine/terrain.h"

namespace {
inline float Dummy(float x, float y) {
  const float d = 1.0f + x * x + y * y;
  const float v = (y - x) * (5.0f * x * y + 2.7f) / (d * d);
  if (v > 1.0f) return 1.0f;
  if (v < -1.0f) return -1.0f;
  return v;  // NaN falls through unchanged
}

void NullBlock(const float*, const float*, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = 0.0f;
}
}  // namespace

float dummyfunction(float x, float y) { return Dummy(x, y); }

// The same operations in the same order, so gcc's vectorised loop (no contraction, no
// fast-math) gives the scalar values.
void dummyfunction_block(const float* x, const float* y, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = Dummy(x[i], y[i]);
}

terrain_block_function BuiltinBlockForm(terrain_function f) {
  if (f == dummyfunction) return dummyfunction_block;
  if (f == nullfunc) return NullBlock;
  return nullptr;
}

float nullfunc(float, float) { return 0.0f; }
