// A SampleHost that records what the installer asks of the editor, in order.
#pragma once

#include <string>
#include <vector>

#include "presets/SampleInstall.h"

// Stands in for the editor and logs the requests made through SampleHost. Each setter appends a
// short text to one shared list and, where it has a field, keeps its latest argument there, so a
// test can check the order of requests and their final values separately.
class SampleHostRecorder : public SampleHost {
 public:
  std::vector<std::string> calls;
  std::string alertTitle, alertText, alertButton;
  alert_kind alertKind = kInfoAlert;
  // Null both before any call and after a call with null; the list of calls tells the two apart.
  terrain_function viewFunction = nullptr, rendererFunction = nullptr, midiFunction = nullptr;
  bool sampleFunction = false;
  std::string sampleName;
  std::string appDir;

  void Alert(const char* title, const char* text, const char* button, alert_kind kind) override {
    calls.push_back("alert");
    alertTitle = title;
    alertText = text;
    alertButton = button;
    alertKind = kind;
  }
  void SetFunctionViewFunction(terrain_function f) override {
    calls.push_back("view function");
    viewFunction = f;
  }
  void SetRendererFunction(terrain_function f) override {
    calls.push_back("renderer function");
    rendererFunction = f;
  }
  void SetMidiFunction(terrain_function f) override {
    calls.push_back("midi function");
    midiFunction = f;
  }
  void SetSampleFunction(bool isSample) override {
    calls.push_back(isSample ? "sample function on" : "sample function off");
    sampleFunction = isSample;
  }
  void SetSampleName(const std::string& name) override {
    calls.push_back("name");
    sampleName = name;
  }
  // The text goes only into the log entry, in quotes, and must not be null.
  void SetExpressionText(const char* text) override { calls.push_back(std::string("expression '") + text + "'"); }
  void SetSampleFrequencyEnabled(bool enabled) override { calls.push_back(enabled ? "enable sfreq" : "disable sfreq"); }
  void InvokeSampleFrequency() override { calls.push_back("invoke sfreq"); }
  // Returns what the test put in appDir and leaves no entry in calls.
  std::string ApplicationDirectory() const override { return appDir; }
};
