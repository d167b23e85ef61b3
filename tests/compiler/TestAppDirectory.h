// A throw-away application directory with the shipped template, and an owner
// that records what a compile hands it.
#pragma once

#include <string>
#include <vector>

#include "compiler/AddonCompiler.h"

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

// What an owner does with a build, recorded in the order the window does it: the
// field disabled, then a failure's alerts or a terrain's text and its three holders,
// then the field enabled.
struct RecordingHost {
  explicit RecordingHost(std::string appDirectory) : appDirectory_(std::move(appDirectory)) {}
  virtual ~RecordingHost() = default;

  virtual void ErrorAlert(const char* message) {
    alerts.push_back(message);
    calls.push_back("alert");
  }
  virtual void SetExpressionEnabled(bool on) {
    enabled = on;
    calls.push_back(on ? "enable" : "disable");
  }
  virtual void SetExpressionText(const char* shown) {
    text = shown;
    calls.push_back("text");
  }
  virtual void SetViewFunction(addon_function f) {
    viewFunction = f;
    calls.push_back("view");
  }
  virtual void SetProducerFunction(addon_function f) {
    producerFunction = f;
    calls.push_back("producer");
  }
  virtual void SetConsumerFunction(addon_function f) {
    consumerFunction = f;
    calls.push_back("consumer");
  }
  virtual std::string AppDirectory() const { return appDirectory_; }

  // The install of a build: as above, then the compiler adopts a terrain (no reader
  // to wait for here: nothing plays the functions but the test itself).
  status_t Install(AddonCompiler& compiler, AddonBuild build);

  std::vector<std::string> alerts;
  std::vector<std::string> calls;
  bool enabled = true;
  std::string text = "as typed";
  addon_function viewFunction = nullptr;
  addon_function producerFunction = nullptr;
  addon_function consumerFunction = nullptr;
  int readerWaits = 0;  // how often the compiler asked before unloading an old add-on

 private:
  std::string appDirectory_;
};

// A compiler with its owner: compiles and includes build and install in turn, on the
// caller's thread, as the window's synchronous compile does.
class TestCompiler : public AddonCompiler {
 public:
  explicit TestCompiler(RecordingHost* host, CommandRunner runner = {})
      : AddonCompiler(std::move(runner)), host_(host) {}

  status_t Compile(const char* expression);
  status_t IncludeFunction(const char* sourcePath);
  // The source file in the host's application folder; a failure is alerted.
  status_t MakeSourceFile(const char* expression, const char* sourcePath);

 private:
  RecordingHost* host_;
};
