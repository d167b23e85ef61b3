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

std::string SampleName(const std::string& resolvedPath, const std::string& appDirectory) {
  const fs::path file(resolvedPath);
  if (!appDirectory.empty()) {
    std::error_code ec;
    fs::path samples = fs::canonical(fs::path(appDirectory) / "samples", ec);
    if (!ec && file.parent_path() == samples) return file.filename().string();
  }
  return file.string();
}

status_t SampleInstaller::LoadSample(const char* path, SampleHost& host) {
  const fs::path file = ResolvedPath(path ? path : "");
  decoded_sample decoded;
  if (decoder_)
    decoded = decoder_(file.string());
  else
    decoded.error = "Could not load sample";
  if (!decoded.record) {
    const std::string text = decoded.error.empty() ? "Could not load sample" : decoded.error;
    host.Alert("Error", text.c_str(), "Ok", SampleHost::kStopAlert);
    return B_ERROR;
  }
  frameRate_ = decoded.frameRate;
  PublishSample(std::move(decoded.record));

  host.SetSampleName(SampleName(file.string(), host.ApplicationDirectory()));
  host.SetFunctionViewFunction(sampler2rfun);
  host.SetRendererFunction(sampler2rfun);
  host.SetMidiFunction(sampler2rfun);
  host.SetSampleFunction(true);

  host.SetExpressionText("");
  host.SetSampleFrequencyEnabled(true);
  host.InvokeSampleFrequency();
  return B_OK;
}
