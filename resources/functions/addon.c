/* Template of a terrain add-on. The program writes two lines in front of this
   text, "#define EXPRESSION  <expression>" and
   "#define EXPRESSION_STR "<expression>"", and compiles the result with
   gcc -O3 -shared -fPIC into functions/recent. */
#define _GNU_SOURCE
#include <math.h>

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif
#ifndef M_E
#define M_E 2.7182818284590452354
#endif

/* The terrain f(x,y). */
__attribute__((visibility("default"))) float r2rfun(float x, float y) {
  return (float)(EXPRESSION);
}

/* The expression this add-on was built from, shown in the expression field. */
__attribute__((visibility("default"))) const char* r2rfunstr(void) {
  return EXPRESSION_STR;
}
