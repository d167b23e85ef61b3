#include "io/SampleLoader.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/SampleTerrain.h"
#include "engine/Synth.h"

namespace {
constexpr double kShortScale = 32767.0;
constexpr double kDiscRadius = 5.0;

namespace fs = std::filesystem;

// The entry the path names, links followed; the path as given when it cannot be resolved.
fs::path ResolvedPath(const char* path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(fs::path(path), ec);
  if (ec) return fs::absolute(fs::path(path), ec).lexically_normal();
  return resolved;
}

// The file name alone for a sound in the application's samples folder, else the full path.
std::string SampleName(const fs::path& file, const std::string& appDir) {
  if (!appDir.empty()) {
    std::error_code ec;
    fs::path samples = fs::canonical(fs::path(appDir) / "samples", ec);
    if (!ec && file.parent_path() == samples) return file.filename().string();
  }
  return file.string();
}

}  // namespace

const char kSampleTooLongAlert[] =
    "Could not load sample: it is longer than 33554432 frames (2^25, about 12 minutes at 44.1 kHz).";

status_t DecodeSampleFile(SoundFile& soundFile, std::unique_ptr<sample_record>* out, SoundFormat* decoded) {
  if (soundFile.InitCheck() != B_OK) return soundFile.InitCheck();

  SoundFormat format;
  format.sample = SoundFormat::kFloat;
  soundFile.Negotiate(&format);

  // Decoded incrementally: the header's frame count may lie (a few bytes can claim
  // 2^36 frames), so memory grows only with the frames actually delivered, up to the
  // cap. Frames the decoder does not deliver (a read error ends the reading) are not
  // there at all.
  const bool isShort = format.sample == SoundFormat::kShort;
  const bool isFloat = format.sample == SoundFormat::kFloat;
  const size_t frameSize = size_t(format.sample);
  std::vector<char> buffer(size_t(format.bufferFrames + 1) * frameSize);
  std::vector<float> values;
  float peak = 0.0f;
  status_t result = B_OK;
  for (;;) {
    int64_t got = 0;
    const status_t status = soundFile.ReadFrames(buffer.data(), &got);
    if (got <= 0 || !(isShort || isFloat)) break;
    if (int64_t(values.size()) + got > kMaxSampleFrames) {
      result = kSampleTooLongStatus;
      break;
    }
    for (int64_t k = 0; k < got; ++k) {
      float value;
      if (isShort) {
        int16_t v;
        std::memcpy(&v, buffer.data() + size_t(k) * sizeof v, sizeof v);
        value = float(v / kShortScale);
      } else {
        std::memcpy(&value, buffer.data() + size_t(k) * sizeof value, sizeof value);
        // A float file may hold NaN or infinities; they would poison the peak and
        // every terrain value read near them.
        if (!std::isfinite(value)) value = 0.0f;
      }
      values.push_back(value);
      if (std::fabs(value) > peak) peak = std::fabs(value);
    }
    if (status != B_OK) break;
  }
  soundFile.Rewind();
  if (result != B_OK) return result;

  std::unique_ptr<sample_record> record = sample_record::Create(int32_t(values.size()));
  if (!record) return B_NO_MEMORY;
  // A silent file has no peak to scale to; its frames stay 0 rather than 0/0.
  float* frames = record->frames.get();
  for (size_t k = 0; k < values.size(); ++k) frames[k] = peak > 0.0f ? values[k] / peak : 0.0f;
  *out = std::move(record);
  if (decoded) *decoded = format;
  return B_OK;
}

status_t SampleLoader::LoadSample(const char* path, SampleHost& host) {
  const fs::path file = ResolvedPath(path ? path : "");
  SoundFile soundFile(file.string());
  SoundFormat format;
  // Decoded and normalised in full before anyone can see it: the audio thread only
  // ever reads a finished record.
  std::unique_ptr<sample_record> record;
  const status_t status = DecodeSampleFile(soundFile, &record, &format);
  if (status != B_OK) {
    std::string text = "Could not load sample";
    if (status == kSampleTooLongStatus)
      text = kSampleTooLongAlert;
    else if (!soundFile.Problem().empty())
      text += ": " + soundFile.Problem();
    host.Alert("Error", text.c_str(), "Ok", SampleHost::kStopAlert);
    return status;
  }
  decodedFormat_ = format;
  PublishSample(std::move(record));

  host.SetSampleName(SampleName(file, host.ApplicationDirectory()));
  host.SetFunctionViewFunction(sampler2rfun);
  host.SetRendererFunction(sampler2rfun);
  host.SetMidiFunction(sampler2rfun);
  host.SetSampleFunction(true);

  host.SetExpressionText("");
  host.SetSampleFrequencyEnabled(true);
  host.InvokeSampleFrequency();
  return B_OK;
}

bool SampleLoader::SetSampleFrequency(float v) {
  const float rate = decodedFormat_.frameRate;
  const int32_t length = samplelength;
  // Without a sample there is no length to spread over the disc (and no frame rate).
  if (!(v > 0.0f) || length <= 0 || !(rate > 0.0f)) return false;
  const double framesPerTurn = double(rate) / double(v);
  const float turn = float(framesPerTurn);
  const float spacing = float(framesPerTurn * kDiscRadius / double(length));
  // A frequency too high for a float spiral (an infinite v, or turns that round to
  // nothing) would make every terrain value NaN; keep the spiral as it is instead.
  if (!(turn > 0.0f) || !(spacing > 0.0f) || !std::isfinite(spacing)) return false;
  T = turn;
  alphap = spacing;
  return true;
}

namespace {
// The editor's part of a load, without a window: alerts become the error text.
class HeadlessSampleHost : public SampleHost {
 public:
  HeadlessSampleHost(Synth* synth, std::string* error) : synth_(synth), error_(error) {}

  void Alert(const char*, const char* text, const char*, alert_kind) override {
    if (error_) *error_ = text ? text : "";
  }
  void SetFunctionViewFunction(terrain_function) override {}
  void SetRendererFunction(terrain_function f) override {
    if (synth_) synth_->SetFunction(f);
  }
  void SetMidiFunction(terrain_function) override {}  // the synth's note starts follow its renderer
  void SetSampleFunction(bool) override {}
  void SetSampleName(const std::string&) override {}
  // No fields: the caller sets the frequency.
  void SetExpressionText(const char*) override {}
  void SetSampleFrequencyEnabled(bool) override {}
  void InvokeSampleFrequency() override {}
  std::string ApplicationDirectory() const override { return std::string(); }

 private:
  Synth* synth_;
  std::string* error_;
};
}  // namespace

status_t LoadSampleTerrain(const char* path, float sampleFrequency, Synth* synth, std::string* error) {
  HeadlessSampleHost host(synth, error);
  SampleLoader loader;
  status_t status = loader.LoadSample(path, host);
  if (status != B_OK) return status;
  loader.SetSampleFrequency(sampleFrequency);
  return B_OK;
}
