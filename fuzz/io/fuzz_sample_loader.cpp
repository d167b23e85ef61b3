// Any bytes as a sample file, decoded from memory through libsndfile's virtual I/O
// exactly as the loader decodes a file: no crash, memory bounded by the frames really
// delivered (never by what a header claims), and a record that is peak-normalised.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "io/SampleLoader.h"
#include "io/SoundFile.h"
#include "engine/SampleTerrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SoundFile file(data, size);
  std::unique_ptr<sample_record> record;
  SoundFormat format;
  if (DecodeSampleFile(file, &record, &format) != B_OK) return 0;
  if (!record || record->length < 0 || record->length > kMaxSampleFrames) std::abort();
  for (int32_t i = 0; i < record->length; ++i) {
    const float v = record->frames[size_t(i)];
    // Normalised to a peak of 1; non-finite values in a file are read as 0.
    if (!std::isfinite(v) || std::fabs(v) > 1.0f) std::abort();
  }
  return 0;
}
