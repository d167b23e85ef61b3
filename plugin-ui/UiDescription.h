// The UI as the bundle describes it: its URI (below the plugin's, as the plugin's own
// terms are) and its module's file name. Any thread (constants).
#pragma once

namespace kvo_lv2 {

constexpr const char kUiURI[] = "https://kvo-synth.example.org/lv2/kvo#ui";
constexpr const char kUiBinary[] = "kvo_ui.so";

}  // namespace kvo_lv2
