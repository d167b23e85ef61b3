// Terrain functions: f(x, y) without state, callable from any thread.
#pragma once

typedef float (*terrain_function)(float x, float y);

// The block form of a terrain: out[i] = f(x[i], y[i]) for i in 0..n-1, each value the
// one f itself returns, bit for bit (the renderer may use either). Any thread.
typedef void (*terrain_block_function)(const float* x, const float* y, float* out, int n);

// (y - x)(5xy + 2.7) / (1 + x^2 + y^2)^2, clamped to -1..1 (NaN passes through).
// The renderer's and the MIDI consumer's first terrain.
float dummyfunction(float x, float y);
void dummyfunction_block(const float* x, const float* y, float* out, int n);

// Always 0. The function view's first terrain.
float nullfunc(float x, float y);

// The block form the engine knows for a terrain of its own (dummyfunction, nullfunc,
// sampler2rfun), or null.
terrain_block_function BuiltinBlockForm(terrain_function f);
