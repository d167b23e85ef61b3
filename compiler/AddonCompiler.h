// Turns a terrain expression into a loaded add-on: writes functions/recent.c
// from the template functions/addon.c, builds functions/recent with gcc, loads
// it and hands its r2rfun to the three holders of the terrain function.
//
// Window thread only (the thread that owns the host). Each call blocks while
// gcc runs; failures are shown through the host's alert and leave the
// terrain in use unchanged.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "AddonCompilerHost.h"
#include "SupportDefs.h"
#include "image.h"

class AddonCompiler {
 public:
  // Runs one command (args[0] found on PATH) and waits: B_OK for exit status
  // 0, anything else for a failure. Tests substitute their own to observe it.
  using CommandRunner = std::function<status_t(const std::vector<std::string>& args)>;

  explicit AddonCompiler(AddonCompilerHost* host, CommandRunner runner = {});
  // Leaves the current add-on loaded (the renderer may still be playing it)
  // but removes the private copy of its file.
  ~AddonCompiler();

  AddonCompiler(const AddonCompiler&) = delete;
  AddonCompiler& operator=(const AddonCompiler&) = delete;

  // Checks the expression, writes the source and includes it. B_OK once the
  // new function is installed; otherwise the failure has been alerted.
  status_t Compile(const char* expression);

  // Writes the two macro lines and the template to sourcePath. B_OK,
  // B_ENTRY_NOT_FOUND without a template, or an error status when sourcePath
  // cannot be opened or written.
  status_t MakeSourceFile(const char* expression, const char* sourcePath);

  // Builds sourcePath into functions/recent, loads it and installs r2rfun.
  status_t IncludeFunction(const char* sourcePath);

  // The add-on whose function is installed, or a value <= 0 before the first
  // successful compile.
  image_id CurrentImage() const { return currentImage_; }

 private:
  std::string FunctionsPath(const char* leaf) const;
  image_id LoadPrivateCopy(const std::string& addonPath, std::string* copyPath);
  void DropImage(image_id image, const std::string& copyPath);
  status_t Refuse(const std::string& text);

  AddonCompilerHost* host_;
  CommandRunner runner_;
  image_id currentImage_ = -1;
  std::string currentCopy_;  // the file currentImage_ was loaded from
  std::string privateDir_;   // made on first use, mode 0700
  uint64 copies_ = 0;
};
