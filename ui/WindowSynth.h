// The window's host: a synth of this process with the compiler the window uses, which
// builds in the background so that the window never waits for gcc. Window thread only.
#pragma once

#include <memory>
#include <string>

#include "presets/LocalSynth.h"

class BackgroundCompiler;

// A terrain compiler over the background compiler of compiler/.
class BackgroundTerrainCompiler : public TerrainCompiler {
 public:
  explicit BackgroundTerrainCompiler(std::string appDirectory);
  ~BackgroundTerrainCompiler() override;  // stops the compile thread (a gcc running is killed)
  void SetReady(std::function<void()> ready) override;
  void Request(const std::string& expression) override;
  bool Deliver(const terrain_install& install, std::vector<std::string>* alerts) override;
  bool Busy() const override;

 private:
  std::function<void()> ready_;  // set before the thread starts, read on it
  std::string appDirectory_;
  std::unique_ptr<BackgroundCompiler> compiler_;  // made by SetReady
};

class WindowSynth : public LocalSynth {
 public:
  // The program's folder (sys/Folders.h) is read when it is needed: the compiler's
  // template and the samples' names follow it.
  explicit WindowSynth(Synth& synth);

 protected:
  std::string AppDirectory() const override;
  std::unique_ptr<TerrainCompiler> MakeCompiler() override;
};
