// Any bytes as a Standard MIDI File: parsed without crashing or hanging, events in
// time order with frames that are never negative (absurd tempos saturate), and the
// render length of what was read computed without overflow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/EventList.h"
#include "render/RenderCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8> bytes(data, data + size);
  std::vector<render_event> events;
  std::string error;
  if (!ParseMidiFile(bytes, "fuzz", 44100.0, &events, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].frame < 0 || events[i].channel > 15) std::abort();
    if (i > 0 && events[i].frame < events[i - 1].frame) std::abort();
  }
  render_options options;
  const int64 frames = RenderLength(options, events, &error);
  if (frames > MaxRenderFrames(options) || (frames < 0 && error.empty())) std::abort();
  return 0;
}
