// A compiled terrain installed in a synth without a window: recompiling it over and
// over while the renderer plays it on another thread (each old add-on must be
// unmapped only once the renderer has left it), and kvo-render's --expression.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "compiler/AddonCompiler.h"
#include "render/HeadlessTerrain.h"
#include "tests/render/RenderRig.h"
#include "tests/compiler/TestAppDirectory.h"

namespace {

const char kDefaultExpression[] = "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))";

float DefaultTerrain(float x, float y) {
  return (5 * (x * y * y - y * x * x) - 3 * (x - y)) / ((1 + x * x + y * y) * (1 + x * x + y * y));
}

TEST(CompileStress, TwoHundredCompilesWhileTwentyVoicesPlay) {
  TestAppDirectory app(ShippedTemplate());
  RenderRig rig(20);
  ASSERT_EQ(rig.synth.CountVox(), 20);

  std::atomic<bool> stop{false};
  std::atomic<long> buffers{0};
  std::atomic<bool> finite{true};
  std::thread audio([&] {
    float buffer[256];
    while (!stop.load()) {
      rig.synth.Render(buffer, 256);
      for (float v : buffer) {
        if (!std::isfinite(v)) finite.store(false);
      }
      buffers.fetch_add(1);
    }
  });

  AddonCompiler compiler;
  int before = CountMappedAddons();
  for (int i = 0; i < 200; i++) {
    std::string expression = "(x*y - " + std::to_string(i) + ") / (1 + x*x + y*y)";
    std::string text;
    ASSERT_EQ(InstallExpression(compiler, expression.c_str(), app.Path(), &rig.synth, &text), B_OK) << i;
    ASSERT_EQ(text, expression);
    ASSERT_EQ(rig.synth.Function()(1, 2), (2.0f - float(i)) / 6.0f) << i;
    ASSERT_EQ(CountMappedAddons(), before + 1) << i;
  }
  long rendered = buffers.load();
  while (buffers.load() < rendered + 10) std::this_thread::yield();  // plays the last one too
  stop.store(true);
  audio.join();

  EXPECT_TRUE(finite.load());
  EXPECT_GT(rendered, 200);
  EXPECT_EQ(rig.synth.CountVox(), 20);
  EXPECT_EQ(CountMappedAddons(), before + 1);
}

// kvo-render's --expression: one call, alerts on standard error.
TEST(CompileExpression, InstallsInRendererAndConsumerOrReportsOnStderr) {
  TestAppDirectory app(ShippedTemplate());
  RenderRig rig(1);
  ASSERT_EQ(CompileExpression(kDefaultExpression, app.Path().c_str(), &rig.synth), B_OK);
  addon_function compiled = rig.synth.Function();
  ASSERT_NE(compiled, dummyfunction);
  EXPECT_EQ(rig.synth.Table().StartFunction(), compiled);
  EXPECT_EQ(compiled(0.5f, -1.0f), DefaultTerrain(0.5f, -1.0f));

  testing::internal::CaptureStderr();
  EXPECT_EQ(CompileExpression("x; system(\"id\")", app.Path().c_str(), &rig.synth), B_BAD_VALUE);
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Error: The expression cannot be compiled"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\";\" at character 2"), std::string::npos) << printed;
  EXPECT_EQ(rig.synth.Function(), compiled);
}

}  // namespace
