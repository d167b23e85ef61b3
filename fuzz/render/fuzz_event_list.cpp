// Any bytes as a text event list: parsed without crashing, every event it accepts in
// range, and the render length of what it accepted computed without overflow (the
// undefined-behaviour sanitizer stops on a signed overflow).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/EventList.h"
#include "render/RenderCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<render_event> events;
  std::string error;
  if (!ParseEventList(text, "fuzz", &events, &error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  for (const render_event& e : events)
    if (e.frame < 0 || e.channel > 15 || e.data1 > 127 || e.data2 > 127) std::abort();
  render_options options;
  const int64 frames = RenderLength(options, events, &error);
  if (frames > MaxRenderFrames(options) || (frames < 0 && error.empty())) std::abort();
  return 0;
}
