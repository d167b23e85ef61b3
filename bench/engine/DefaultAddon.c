/* The default expression built from the shipped add-on template, with the flags the
   add-on compiler may use on the user's machine (-O3 -march=native, no contraction,
   no fast-math), linked into the benchmark so that it measures the renderer on the
   terrain a user's first sound has. */
#define EXPRESSION (5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))
#define EXPRESSION_STR "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))"
#include "resources/functions/addon.c"

#ifndef KVO_ADDON_BLOCK
/* A template without a block entry point: the loop it would export, over the same
   expression, which gcc vectorises. */
static inline float kvo_bench_terrain(float x, float y) { return (float)(EXPRESSION); }
void r2rfunblock(const float* xs, const float* ys, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = kvo_bench_terrain(xs[i], ys[i]);
}
#endif
