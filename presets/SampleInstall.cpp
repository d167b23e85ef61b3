/*
 * Resolves a path, has the owner's decoder read that file, and publishes the decoded record in the
 * terrain before naming the sample.
 */
#include "presets/SampleInstall.h"

#include <filesystem>
#include <utility>

namespace {
namespace fs = std::filesystem;

// The entry the path names, links followed; the path as given when it cannot be resolved.
fs::path ResolvedPath(const char* path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(fs::path(path), ec);
  if (ec) return fs::absolute(fs::path(path), ec).lexically_normal();
  return resolved;
}
}  // namespace

// The samples folder is canonicalised, so the path must come resolved too. With appDirectory /app,
// /app/samples/a.wav becomes a.wav, while /app/samples/x/a.wav stays whole because only the direct
// parent counts.
std::string SampleName(const std::string& resolvedPath, const std::string& appDirectory) {
  const fs::path file(resolvedPath);
  if (!appDirectory.empty()) {
    std::error_code ec;
    fs::path samples = fs::canonical(fs::path(appDirectory) / "samples", ec);
    if (!ec && file.parent_path() == samples) return file.filename().string();
  }
  return file.string();
}

sample_load SampleInstaller::LoadSample(const char* path, const std::string& appDirectory) {
  const fs::path file = ResolvedPath(path ? path : "");
  decoded_sample decoded;
  if (decoder_) decoded = decoder_(file.string());
  sample_load load;
  if (!decoded.record) {
    load.error = decoded.error.empty() ? "Could not load sample" : decoded.error;
    return load;
  }
  // Failures have returned by now, so a failed load leaves the previous terrain and frame rate
  // paired.
  frameRate_ = decoded.frameRate;
  terrain_.Publish(std::move(decoded.record));
  load.loaded = true;
  load.name = SampleName(file.string(), appDirectory);
  return load;
}
