// The add-on compiler's host where there is no window (kvo-render): alerts go
// to standard error, the terrain goes to the synth.
//
// Used on the one thread that runs the compile.
#pragma once

#include <string>

#include "compiler/AddonCompilerHost.h"
#include "sys/Status.h"

class Synth;

class HeadlessCompilerHost : public AddonCompilerHost {
 public:
  // synth may be null (a compile that installs nowhere).
  HeadlessCompilerHost(std::string appDirectory, Synth* synth);

  void ErrorAlert(const char* text) override;
  void SetExpressionEnabled(bool) override {}
  void SetExpressionText(const char* text) override { text_ = text; }
  void SetViewFunction(terrain_function) override {}
  void SetProducerFunction(terrain_function function) override;
  void SetProducerFunctions(terrain_function function, terrain_block_function block) override;
  // The synth's note starts follow its renderer's terrain.
  void SetConsumerFunction(terrain_function) override {}
  std::string AppDirectory() const override { return appDirectory_; }

  // The expression as the add-on reports it, after a successful compile.
  const std::string& Text() const { return text_; }

 private:
  std::string appDirectory_;
  Synth* synth_;
  std::string text_;
};

// Compiles expression with the template and files of appDirectory/functions and
// installs it in synth (may be null). Failures are printed to standard error. The
// add-on stays loaded for the rest of the process, so call this once per process
// (kvo-render's --expression).
status_t CompileExpression(const char* expression, const char* appDirectory, Synth* synth);
