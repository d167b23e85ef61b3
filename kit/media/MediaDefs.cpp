#include "MediaDefs.h"

const media_raw_audio_format media_raw_audio_format::wildcard = {0.0f, 0, 0, 0, 0};
const media_node media_node::null{};
const media_source media_source::null{};
const media_destination media_destination::null{};
