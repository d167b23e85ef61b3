/*
 * Compiles one expression without a window by lending the compiler a host that prints alerts to
 * standard error and passes the terrain functions to the synth, if there is one.
 */
#include "compiler/HeadlessCompilerHost.h"

#include <stdio.h>

#include "compiler/AddonCompiler.h"
#include "engine/Synth.h"

HeadlessCompilerHost::HeadlessCompilerHost(std::string appDirectory, Synth* synth)
    : appDirectory_(std::move(appDirectory)), synth_(synth) {}

void HeadlessCompilerHost::ErrorAlert(const char* text) { fprintf(stderr, "Error: %s\n", text); }

void HeadlessCompilerHost::SetProducerFunction(terrain_function function) {
  if (synth_ != nullptr) synth_->SetFunction(function);
}

void HeadlessCompilerHost::SetProducerFunctions(terrain_function function, terrain_block_function block) {
  if (synth_ != nullptr) synth_->SetFunction(function, block);
}

// A null appDirectory falls back to the current directory. host is declared before compiler so
// that it outlives the object given its address.
status_t CompileExpression(const char* expression, const char* appDirectory, Synth* synth) {
  HeadlessCompilerHost host(appDirectory != nullptr ? appDirectory : ".", synth);
  AddonCompiler compiler(&host);
  return compiler.Compile(expression);
}
