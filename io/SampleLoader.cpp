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

// The entry the path names, links followed; the path as given when it cannot be resolved.
std::filesystem::path ResolvedPath(const char* path) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(std::filesystem::path(path), ec);
  if (ec) return std::filesystem::absolute(std::filesystem::path(path), ec).lexically_normal();
  return resolved;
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

decoded_sample DecodeSample(const std::string& path, status_t* statusOut) {
  SoundFile soundFile(path);
  SoundFormat format;
  decoded_sample decoded;
  // Decoded and normalised in full before anyone can see it: the audio thread only
  // ever reads a finished record.
  const status_t status = DecodeSampleFile(soundFile, &decoded.record, &format);
  if (statusOut) *statusOut = status;
  if (status != B_OK) {
    decoded.record.reset();
    decoded.error = "Could not load sample";
    if (status == kSampleTooLongStatus)
      decoded.error = kSampleTooLongAlert;
    else if (!soundFile.Problem().empty())
      decoded.error += ": " + soundFile.Problem();
    return decoded;
  }
  decoded.frameRate = format.frameRate;
  return decoded;
}

status_t LoadSampleTerrain(const char* path, float sampleFrequency, Synth& synth, std::string* error) {
  status_t status = B_OK;
  decoded_sample decoded = DecodeSample(ResolvedPath(path ? path : "").string(), &status);
  if (status != B_OK) {
    if (error) *error = decoded.error;
    return status;
  }
  synth.Sample().Publish(std::move(decoded.record));
  synth.SetFunction(sampler2rfun);
  synth.Sample().SetSpiral(sampleFrequency, decoded.frameRate);
  return B_OK;
}
