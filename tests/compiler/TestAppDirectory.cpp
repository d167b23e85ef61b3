/*
 * Gives compiler tests a temporary application folder and stands in for the window that owns a
 * compiler. Compile and IncludeFunction disable the host's field, build against its folder and
 * pass the result to Install, which logs the outcome, has the compiler adopt the build and enables
 * the field again.
 */
#include "tests/compiler/TestAppDirectory.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

TestAppDirectory::TestAppDirectory(const std::string& templateSource) {
  // A space in the folder name: nothing may go through a shell.
  std::string pattern = (fs::temp_directory_path() / "kvo app XXXXXX").string();
  // mkdtemp replaces the six X's in place, so the pattern must be a writable string.
  path_ = mkdtemp(pattern.data());
  fs::create_directory(path_ + "/functions");
  fs::copy_file(templateSource, Functions("addon.c"));
}

TestAppDirectory::~TestAppDirectory() {
  std::error_code error;
  // The error_code overload does not throw on a file system error, which would end the process
  // from a destructor.
  fs::remove_all(path_, error);
}

std::string ShippedTemplate() { return std::string(KVO_SOURCE_DIR) + "/resources/functions/addon.c"; }

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteWholeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

int CountMappedAddons() {
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> files;
  std::string line;
  while (std::getline(maps, line)) {
    size_t at = line.find("/kvo-addons-");
    if (at == std::string::npos) continue;
    // The path starts after the last space before the match. A file mapped in four segments has
    // four lines, but the set counts it once.
    size_t begin = line.rfind(' ', at);
    files.insert(line.substr(begin + 1));
  }
  return int(files.size());
}

status_t RecordingHost::Install(AddonCompiler& compiler, AddonBuild build) {
  if (build.status != B_OK || build.image <= 0) {
    for (const std::string& alert : build.alerts) ErrorAlert(alert.c_str());
    SetExpressionEnabled(true);
    return compiler.Adopt(build, nullptr);
  }
  SetExpressionText(build.text.c_str());
  SetViewFunction(build.function);
  SetProducerFunction(build.function);
  SetConsumerFunction(build.function);
  // All three holders already have the new function here, so the unload can run at once.
  const status_t status = compiler.Adopt(build, [this](std::function<void()> unload) {
    readerWaits++;
    unload();
  });
  SetExpressionEnabled(true);
  return status;
}

status_t TestCompiler::Compile(const char* expression) {
  host_->SetExpressionEnabled(false);
  return host_->Install(*this, BuildExpression(expression != nullptr ? expression : "", host_->AppDirectory()));
}

status_t TestCompiler::IncludeFunction(const char* sourcePath) {
  host_->SetExpressionEnabled(false);
  return host_->Install(*this, BuildSource(sourcePath != nullptr ? sourcePath : "", host_->AppDirectory()));
}

status_t TestCompiler::MakeSourceFile(const char* expression, const char* sourcePath) {
  std::string alert;
  const status_t status = AddonCompiler::MakeSourceFile(expression, sourcePath, host_->AppDirectory(), &alert);
  // The text decides whether to alert, not the status.
  if (!alert.empty()) host_->ErrorAlert(alert.c_str());
  return status;
}
