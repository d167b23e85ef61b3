#include "render/HeadlessTerrain.h"

#include <stdio.h>

#include "engine/Reclaimer.h"
#include "engine/Synth.h"
#include "io/SampleLoader.h"
#include "presets/HeadlessSound.h"

status_t InstallTerrain(AddonCompiler& compiler, AddonBuild build, Synth* synth, std::string* text) {
  if (build.status != B_OK || build.image <= 0) {
    for (const std::string& alert : build.alerts) fprintf(stderr, "Error: %s\n", alert.c_str());
    return compiler.Adopt(build, nullptr);
  }
  if (text != nullptr) *text = build.text;
  // The synth's note starts follow its renderer's terrain.
  if (synth != nullptr) synth->SetFunction(build.function, build.block);
  return compiler.Adopt(build, [] { kvo::WaitForReaders(); });
}

status_t InstallExpression(AddonCompiler& compiler, const char* expression, const std::string& appDirectory,
                           Synth* synth, std::string* text) {
  return InstallTerrain(compiler, compiler.BuildExpression(expression != nullptr ? expression : "", appDirectory),
                        synth, text);
}

status_t CompileExpression(const char* expression, const char* appDirectory, Synth* synth) {
  // The compiler leaves its add-on loaded when it goes (the synth goes on playing it)
  // and takes its private folder with it.
  AddonCompiler compiler;
  return InstallExpression(compiler, expression, appDirectory != nullptr ? appDirectory : ".", synth);
}

void GiveTerrainSources(HeadlessSound& sound) {
  sound.SetCompiler(SynchronousCompile([] { kvo::WaitForReaders(); }));
  sound.SetSampleDecoder([](const std::string& path) { return DecodeSample(path); });
}
