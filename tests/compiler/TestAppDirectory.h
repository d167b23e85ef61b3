// A throw-away application directory with the shipped template, and a host
// that records what the compiler does to the editor.
#pragma once

#include <string>
#include <vector>

#include "compiler/AddonCompiler.h"
#include "compiler/AddonCompilerHost.h"

class TestAppDirectory {
 public:
  // templateSource: the template to copy into functions/addon.c.
  explicit TestAppDirectory(const std::string& templateSource);
  ~TestAppDirectory();

  const std::string& Path() const { return path_; }
  std::string Functions(const char* leaf) const { return path_ + "/functions/" + leaf; }

 private:
  std::string path_;
};

// The template shipped in the source tree.
std::string ShippedTemplate();

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& text);

// Distinct files of this process's private add-on copies mapped right now.
int CountMappedAddons();

class RecordingHost : public AddonCompilerHost {
 public:
  explicit RecordingHost(std::string appDirectory) : appDirectory_(std::move(appDirectory)) {}

  void ErrorAlert(const char* text) override {
    alerts.push_back(text);
    calls.push_back("alert");
  }
  void SetExpressionEnabled(bool enabled) override {
    this->enabled = enabled;
    calls.push_back(enabled ? "enable" : "disable");
  }
  void SetExpressionText(const char* text) override {
    this->text = text;
    calls.push_back("text");
  }
  void SetViewFunction(terrain_function f) override {
    viewFunction = f;
    calls.push_back("view");
  }
  void SetProducerFunction(terrain_function f) override {
    producerFunction = f;
    calls.push_back("producer");
  }
  void SetConsumerFunction(terrain_function f) override {
    consumerFunction = f;
    calls.push_back("consumer");
  }
  std::string AppDirectory() const override { return appDirectory_; }

  std::vector<std::string> alerts;
  std::vector<std::string> calls;
  bool enabled = true;
  std::string text = "as typed";
  terrain_function viewFunction = nullptr;
  terrain_function producerFunction = nullptr;
  terrain_function consumerFunction = nullptr;

 private:
  std::string appDirectory_;
};
