// Terrain functions: f(x, y) without state, callable from any thread.
#pragma once

typedef float (*terrain_function)(float x, float y);

// (y - x)(5xy + 2.7) / (1 + x^2 + y^2)^2, clamped to -1..1 (NaN passes through).
// The renderer's and the MIDI consumer's first terrain.
float dummyfunction(float x, float y);

// Always 0. The function view's first terrain.
float nullfunc(float x, float y);
