// A compiled terrain installed as kvo-render installs it, through the session's
// compile: recompiled over and over while the renderer plays it on another thread
// (each old add-on must be unmapped only once the renderer has left it and ended its
// cross-fade from it), and --expression's one compile.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/Session.h"
#include "engine/Reclaimer.h"
#include "render/RenderCommand.h"
#include "tests/compiler/TestAppDirectory.h"
#include "tests/render/RenderRig.h"

namespace {

const char kDefaultExpression[] = "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))";

float DefaultTerrain(float x, float y) {
  return (5 * (x * y * y - y * x * x) - 3 * (x - y)) / ((1 + x * x + y * y) * (1 + x * x + y * y));
}

session_options In(const TestAppDirectory& app) {
  session_options options;
  options.appDirectory = app.Path();
  return options;
}

TEST(CompileStress, TwoHundredCompilesWhileTwentyVoicesPlay) {
  TestAppDirectory app(ShippedTemplate());
  Session session(In(app));
  Synth& synth = session.synth();
  RenderRig::Hold(synth, 20);
  ASSERT_EQ(synth.CountVox(), 20);

  std::atomic<bool> stop{false};
  std::atomic<long> buffers{0};
  std::atomic<bool> finite{true};
  std::thread audio([&] {
    float buffer[256];
    while (!stop.load()) {
      synth.Render(buffer, 256);
      for (float v : buffer) {
        if (!std::isfinite(v)) finite.store(false);
      }
      buffers.fetch_add(1);
    }
  });

  int before = CountMappedAddons();
  for (int i = 0; i < 200; i++) {
    std::string expression = "(x*y - " + std::to_string(i) + ") / (1 + x*x + y*y)";
    std::string text;
    ASSERT_TRUE(session.CompileExpression(expression, &text).empty()) << i;
    ASSERT_EQ(text, expression);
    ASSERT_EQ(synth.Function()(1, 2), (2.0f - float(i)) / 6.0f) << i;
    // The old ones a fade may still run stay until the renderer has passed them.
    ASSERT_GE(CountMappedAddons(), before + 1) << i;
  }
  long rendered = buffers.load();
  while (buffers.load() < rendered + 10) std::this_thread::yield();  // plays the last one, its fade over
  stop.store(true);
  audio.join();
  kvo::CollectRetired();

  EXPECT_TRUE(finite.load());
  EXPECT_GT(rendered, 200);
  EXPECT_EQ(synth.CountVox(), 20);
  EXPECT_EQ(CountMappedAddons(), before + 1);
}

// A terrain compiled under a held chord cross-fades from the add-on it replaces, with
// no step; that add-on stays mapped until the fade is over (ASan would see its code
// run after an unload, /proc/self/maps sees it still there), then goes.
TEST(CompileExpression, TheReplacedAddonFadesOutBeforeItIsUnloaded) {
  TestAppDirectory app(ShippedTemplate());
  Session session(In(app));
  Synth& synth = session.synth();
  ASSERT_TRUE(session.CompileExpression("x*y").empty());
  RenderRig::Hold(synth, 3);
  std::vector<float> held(8820);
  synth.Render(held.data(), uint32_t(held.size()));
  float steady = 0;
  for (size_t i = held.size() / 2; i + 1 < held.size(); ++i)
    steady = std::fmax(steady, std::fabs(held[i + 1] - held[i]));
  ASSERT_GT(steady, 0.0f);
  kvo::CollectRetired();
  const int mapped = CountMappedAddons();

  // The new terrain lies 0.5 above the old one: switched at once, a jump of 0.375.
  ASSERT_TRUE(session.CompileExpression("0.5 + x*y").empty());
  EXPECT_EQ(CountMappedAddons(), mapped + 1) << "unloaded while a fade is due to run it";
  std::vector<float> fade(882);
  synth.Render(fade.data(), uint32_t(fade.size()));
  float largest = std::fabs(fade[0] - held.back());
  for (size_t i = 0; i + 1 < fade.size(); ++i) largest = std::fmax(largest, std::fabs(fade[i + 1] - fade[i]));
  EXPECT_LE(largest, 1.5f * steady) << "steady " << steady;
  EXPECT_EQ(CountMappedAddons(), mapped + 1) << "unloaded while the synth could still run it";

  float buffer[16];
  synth.Render(buffer, 16);  // past the fade: a quiescent point
  kvo::CollectRetired();
  EXPECT_EQ(CountMappedAddons(), mapped) << "the old add-on outlived its fade";
}

// kvo-render's --expression: one call; the alerts in order, and the terrain kept.
TEST(CompileExpression, InstallsInRendererAndConsumerOrReportsTheAlerts) {
  TestAppDirectory app(ShippedTemplate());
  Session session(In(app));
  Synth& synth = session.synth();
  ASSERT_TRUE(session.CompileExpression(kDefaultExpression).empty());
  addon_function compiled = synth.Function();
  ASSERT_NE(compiled, dummyfunction);
  EXPECT_EQ(synth.Table().StartFunction(), compiled);
  EXPECT_EQ(compiled(0.5f, -1.0f), DefaultTerrain(0.5f, -1.0f));

  const std::vector<std::string> alerts = session.CompileExpression("x; system(\"id\")");
  ASSERT_FALSE(alerts.empty());
  EXPECT_NE(alerts[0].find("The expression cannot be compiled"), std::string::npos) << alerts[0];
  EXPECT_NE(alerts[0].find("\";\" at character 2"), std::string::npos) << alerts[0];
  EXPECT_EQ(synth.Function(), compiled);

  // The command says each alert on standard error and fails the option.
  Session render(In(app));
  render_options options;
  options.soundPath = std::string(KVO_SOURCE_DIR) + "/resources/sounds/default.xml";
  options.expression = "x; system(\"id\")";
  std::string error;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ApplySoundOptions(options, render, &error));
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error, "the expression could not be compiled");
  EXPECT_NE(printed.find("Error: The expression cannot be compiled"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\";\" at character 2"), std::string::npos) << printed;
}

}  // namespace
