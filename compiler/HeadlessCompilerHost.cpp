#include "HeadlessCompilerHost.h"

#include <stdio.h>

#include "AddonCompiler.h"
#include "KvoMidiConsumer.h"
#include "KvoToneProducer.h"

HeadlessCompilerHost::HeadlessCompilerHost(std::string appDirectory, KvoToneProducer* producer,
                                           KvoMidiConsumer* consumer)
    : appDirectory_(std::move(appDirectory)), producer_(producer), consumer_(consumer) {}

void HeadlessCompilerHost::ErrorAlert(const char* text) { fprintf(stderr, "Error: %s\n", text); }

void HeadlessCompilerHost::SetProducerFunction(terrain_function function) {
  if (producer_ != nullptr) producer_->SetFunction(function);
}

void HeadlessCompilerHost::SetConsumerFunction(terrain_function function) {
  if (consumer_ != nullptr) consumer_->SetFunction(function);
}

status_t CompileExpression(const char* expression, const char* appDirectory,
                           KvoToneProducer* producer, KvoMidiConsumer* consumer) {
  HeadlessCompilerHost host(appDirectory != nullptr ? appDirectory : ".", producer, consumer);
  AddonCompiler compiler(&host);
  return compiler.Compile(expression);
}
