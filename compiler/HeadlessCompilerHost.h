// The add-on compiler's host where there is no window (kvo-render): alerts go
// to standard error, the terrain goes to the renderer and the MIDI consumer.
//
// Used on the one thread that runs the compile.
#pragma once

#include <string>

#include "AddonCompilerHost.h"
#include "SupportDefs.h"

class KvoToneProducer;
class KvoMidiConsumer;

class HeadlessCompilerHost : public AddonCompilerHost {
 public:
  // Either holder may be null.
  HeadlessCompilerHost(std::string appDirectory, KvoToneProducer* producer, KvoMidiConsumer* consumer);

  void ErrorAlert(const char* text) override;
  void SetExpressionEnabled(bool) override {}
  void SetExpressionText(const char* text) override { text_ = text; }
  void SetViewFunction(terrain_function) override {}
  void SetProducerFunction(terrain_function function) override;
  void SetConsumerFunction(terrain_function function) override;
  std::string AppDirectory() const override { return appDirectory_; }

  // The expression as the add-on reports it, after a successful compile.
  const std::string& Text() const { return text_; }

 private:
  std::string appDirectory_;
  KvoToneProducer* producer_;
  KvoMidiConsumer* consumer_;
  std::string text_;
};

// Compiles expression with the template and files of appDirectory/functions
// and installs it in producer and consumer (either may be null). Failures are
// printed to standard error. The add-on stays loaded for the rest of the
// process, so call this once per process (kvo-render's --expression).
status_t CompileExpression(const char* expression, const char* appDirectory,
                           KvoToneProducer* producer, KvoMidiConsumer* consumer);
