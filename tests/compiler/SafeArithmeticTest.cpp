// Expressions that once killed the program (SIGFPE, SIGILL inside r2rfun) or
// failed inside gcc: each now compiles to a terrain that is finite over the
// whole grid, or is refused with an alert that says what to write.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "compiler/AddonCompiler.h"
#include "compiler/ExpressionChecker.h"
#include "tests/compiler/TestAppDirectory.h"

namespace {

// Where the old crashes happened: zero and small divisors, -1, and values whose
// conversion to int gives INT_MIN.
const float kGrid[] = {-3e9f, -1e9f, -2.5f, -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 2.0f, 3.5f, 7.0f, 1e9f, 3e9f};

struct Probe {
  float x, y, value;
};

struct Case {
  const char* expression;
  const char* refusal;        // a part of the alert, for a refused one
  bool finite;                // whole-number results: finite over the whole grid
  std::vector<Probe> probes;  // C's value where C defines one; 0 where it would trap
};

const Case kCases[] = {
    {"1/0", nullptr, true, {{0, 0, 0}, {5, 5, 0}}},
    {"(int)x/(int)y", nullptr, true, {{7, 2, 3}, {7, 0, 0}, {-7, 2, -3}}},
    {"(int)x%(int)y", nullptr, true, {{7, 2, 1}, {-7, 2, -1}, {7, 0.5f, 0}}},
    {"(int)x%0", nullptr, true, {{7, 0, 0}}},
    {"(int)x / -1", nullptr, true, {{7, 0, -7}, {-3e9f, 0, 0}}},  // (int)-3e9 is INT_MIN here
    {"(int)x % -1", nullptr, true, {{-3e9f, 0, 0}, {7, 0, 0}}},
    {"(-2147483647-1) / (int)y", nullptr, true, {{0, -1, 0}, {0, 2, -1073741824.0f}}},
    {"lrint(x) / lrint(y)", nullptr, true, {{9, 2, 4}, {9, 0, 0}}},
    {"lrint(x * 1e30) % -1", nullptr, true, {{1, 0, 0}}},
    {"0xFFFFFFFF / (int)y", nullptr, true, {{0, 0, 0}, {0, 3, 1431655765.0f}}},
    {"1 << (int)x", nullptr, true, {{3, 0, 8}, {33, 0, 2}, {-1, 0, -2147483648.0f}}},
    {"(int)y >> (int)x", nullptr, true, {{1, 8, 4}, {32, 8, 8}}},
    {"abs((int)x) + abs(y)", nullptr, true, {{-3, -2.5f, 5.5f}}},
    {"abs(x) / 0", nullptr, false, {{-2, 0, INFINITY}}},  // floating: inf, which the renderer counts as 0
    {"(int)x / (int)y + x / y", nullptr, false, {{1, 2, 0.5f}}},
    {"x^2", "'^' at character 2 is the exclusive or of whole numbers, not a power: write pow(x, 2)", false, {}},
    {"x%y", "'%' at character 2 needs whole numbers: write fmod(x, y) or (int)x % (int)y", false, {}},
    {"x << 1", "'<<' at character 3 needs whole numbers", false, {}},
    {"~y", "'~' at character 1 needs a whole number: write ~(int)y", false, {}},
    {"(int)x & y", "'&' at character 8 needs whole numbers: write (int)x & (int)y", false, {}},
    {"x + 99999999999999999999", "is too large for a whole number", false, {}},
};

TEST(SafeArithmetic, FormerCrashesRenderFiniteOrAreRefused) {
  TestAppDirectory app(ShippedTemplate());
  RecordingHost host(app.Path());
  TestCompiler compiler(&host);
  compiler.SetCacheDirectory("");
  for (const Case& c : kCases) {
    host.alerts.clear();
    status_t status = compiler.Compile(c.expression);
    if (c.refusal != nullptr) {
      EXPECT_EQ(status, B_BAD_VALUE) << c.expression;
      ASSERT_EQ(host.alerts.size(), 1u) << c.expression;
      EXPECT_NE(host.alerts[0].find(c.refusal), std::string::npos) << host.alerts[0];
      continue;
    }
    ASSERT_EQ(status, B_OK) << c.expression << ": " << (host.alerts.empty() ? "" : host.alerts[0]);
    addon_function f = host.producerFunction;
    for (float x : kGrid) {
      for (float y : kGrid) {
        float v = f(x, y);  // a trap would end the test here
        if (c.finite) {
          EXPECT_TRUE(std::isfinite(v)) << c.expression << " at " << x << ", " << y;
        }
      }
    }
    for (const Probe& p : c.probes) {
      EXPECT_EQ(f(p.x, p.y), p.value) << c.expression << " at " << p.x << ", " << p.y;
    }
  }
}

}  // namespace
