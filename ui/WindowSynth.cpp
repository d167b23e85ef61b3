#include "ui/WindowSynth.h"

#include <functional>
#include <utility>

#include "compiler/BackgroundCompiler.h"
#include "engine/Reclaimer.h"
#include "sys/Folders.h"

BackgroundTerrainCompiler::BackgroundTerrainCompiler(std::string appDirectory)
    : appDirectory_(std::move(appDirectory)) {}

BackgroundTerrainCompiler::~BackgroundTerrainCompiler() { compiler_.reset(); }

void BackgroundTerrainCompiler::SetReady(std::function<void()> ready) {
  compiler_.reset();
  ready_ = std::move(ready);
  compiler_ = std::make_unique<BackgroundCompiler>(appDirectory_, [this] {
    if (ready_) ready_();
  });
}

void BackgroundTerrainCompiler::Request(const std::string& expression) {
  if (compiler_) compiler_->Request(expression);
}

bool BackgroundTerrainCompiler::Deliver(const terrain_install& install, std::vector<std::string>* alerts) {
  AddonBuild build;
  if (!compiler_ || !compiler_->Deliver(&build)) return false;
  if (build.status != B_OK || build.image <= 0) {
    *alerts = build.alerts;
    compiler_->Compiler().Adopt(build, nullptr);
    return true;
  }
  install(build.text, build.function, build.block);
  // The audio thread may be inside a buffer that started with the old terrain, or
  // cross-fading from it: its code stays mapped until the reclaimer sees it pass.
  compiler_->Compiler().Adopt(build, [](std::function<void()> unload) {
    kvo::Retire(std::move(unload));
    kvo::CollectRetired();  // what earlier changes retired, their fades now over
  });
  return true;
}

bool BackgroundTerrainCompiler::Busy() const { return compiler_ && compiler_->Busy(); }

WindowSynth::WindowSynth(Synth& synth) : LocalSynth(synth, std::string()) {}

std::string WindowSynth::AppDirectory() const { return ::AppDirectory(); }

std::unique_ptr<TerrainCompiler> WindowSynth::MakeCompiler() {
  return std::make_unique<BackgroundTerrainCompiler>(AppDirectory());
}
