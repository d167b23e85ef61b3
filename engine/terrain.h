// Terrain functions: f(x, y) without state, callable from any thread.
#pragma once

#include "engine/SampleTerrain.h"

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

// The block form the engine knows for a terrain of its own (dummyfunction, nullfunc),
// or null.
terrain_block_function BuiltinBlockForm(terrain_function f);

// A terrain as one reader holds it for a while: a plain function with its block form
// (or none), or, where the function is sampler2rfun, the reader's own sample as it
// stood when the view was taken. Any thread; a view of a sample lives inside one read
// section of the reclaimer (or until its record is retired).
struct terrain_view {
  terrain_function function = dummyfunction;
  terrain_block_function block = nullptr;
  bool isSample = false;
  sample_view sample;

  // The function f (and block form) of a holder whose sample is `terrain`.
  static terrain_view Of(terrain_function f, terrain_block_function block, const SampleTerrain& terrain) {
    terrain_view view;
    view.function = f;
    view.block = block;
    view.isSample = f == sampler2rfun;
    if (view.isSample) view.sample = terrain.View();
    return view;
  }
  float Value(float x, float y) const { return isSample ? sample.Value(x, y) : function(x, y); }
  // out[i] = Value(x[i], y[i]), bit for bit.
  void Block(const float* x, const float* y, float* out, int n) const {
    if (isSample) {
      sample.Block(x, y, out, n);
    } else if (block) {
      block(x, y, out, n);
    } else {
      for (int i = 0; i < n; ++i) out[i] = function(x[i], y[i]);
    }
  }
  // What one voice hears at n points (x[i * stride], ...): a sample band-limited for
  // the voice's orbit, turnsPerSample fast (sample_view::VoiceBlock), else Value.
  void VoiceBlock(const float* x, const float* y, float* out, int n, int stride, double turnsPerSample) const {
    if (isSample) {
      sample.VoiceBlock(x, y, out, n, stride, turnsPerSample);
    } else if (stride == 1) {
      Block(x, y, out, n);
    } else {
      for (int i = 0; i < n; ++i) out[i * stride] = function(x[i * stride], y[i * stride]);
    }
  }
};
