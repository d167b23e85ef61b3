// Recompiling the terrain over and over while the renderer plays it on another
// thread: each old add-on must be unmapped only once the renderer has left it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "compiler/AddonCompiler.h"
#include "compiler/HeadlessCompilerHost.h"
#include "tests/compiler/RenderRig.h"
#include "tests/compiler/TestAppDirectory.h"

namespace {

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

  HeadlessCompilerHost host(app.Path(), &rig.synth);
  AddonCompiler compiler(&host);
  int before = CountMappedAddons();
  for (int i = 0; i < 200; i++) {
    std::string expression = "(x*y - " + std::to_string(i) + ") / (1 + x*x + y*y)";
    ASSERT_EQ(compiler.Compile(expression.c_str()), B_OK) << i;
    ASSERT_EQ(host.Text(), expression);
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

}  // namespace
