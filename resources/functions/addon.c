/* Template of a terrain add-on. The program writes two lines in front of this
   text, "#define EXPRESSION  <expression>" and
   "#define EXPRESSION_STR "<expression>"", and compiles the result with
   gcc -O3 -march=native -ffp-contract=off -shared -fPIC (no contraction and no
   fast-math, so that the block form vectorises to the values of r2rfun). In the first line whole-number division, remainder
   and abs go through the helpers below; floating arithmetic is left as the
   user typed it. */
#define _GNU_SOURCE
#include <limits.h>
#include <math.h>

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif
#ifndef M_E
#define M_E 2.7182818284590452354
#endif

/* C's / and % on whole numbers, except where the processor would trap: a
   zero divisor, and the most negative value divided by -1 (whose quotient
   does not fit). Those give 0, so no expression can stop the program. */
static inline int kvo_div_int(int a, int b) { return (b == 0 || (b == -1 && a == INT_MIN)) ? 0 : a / b; }
static inline int kvo_mod_int(int a, int b) { return (b == 0 || (b == -1 && a == INT_MIN)) ? 0 : a % b; }
static inline long kvo_div_long(long a, long b) { return (b == 0 || (b == -1 && a == LONG_MIN)) ? 0 : a / b; }
static inline long kvo_mod_long(long a, long b) { return (b == 0 || (b == -1 && a == LONG_MIN)) ? 0 : a % b; }
static inline unsigned kvo_div_uint(unsigned a, unsigned b) { return b == 0 ? 0 : a / b; }
static inline unsigned kvo_mod_uint(unsigned a, unsigned b) { return b == 0 ? 0 : a % b; }
static inline unsigned long kvo_div_ulong(unsigned long a, unsigned long b) { return b == 0 ? 0 : a / b; }
static inline unsigned long kvo_mod_ulong(unsigned long a, unsigned long b) { return b == 0 ? 0 : a % b; }

/* |a| of a whole number, wrapping at the most negative value instead of
   leaving it undefined. */
static inline int kvo_abs_int(int a) { return a < 0 ? (int)(0u - (unsigned)a) : a; }
static inline long kvo_abs_long(long a) { return a < 0 ? (long)(0ul - (unsigned long)a) : a; }

/* The terrain f(x,y). */
static inline float kvo_terrain(float x, float y) { return (float)(EXPRESSION); }

__attribute__((visibility("default"))) float r2rfun(float x, float y) {
  return kvo_terrain(x, y);
}

/* The terrain over arrays: out[i] = r2rfun(xs[i], ys[i]) for i in 0..n-1, the
   same values bit for bit. The renderer calls it once for every orbit point of a
   chunk; older add-ons without it are called once per point. */
#define KVO_ADDON_BLOCK 1
__attribute__((visibility("default"))) void r2rfunblock(const float* xs, const float* ys, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = kvo_terrain(xs[i], ys[i]);
}

/* The expression this add-on was built from, shown in the expression field. */
__attribute__((visibility("default"))) const char* r2rfunstr(void) {
  return EXPRESSION_STR;
}
