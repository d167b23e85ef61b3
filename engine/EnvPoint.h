// One breakpoint of an envelope.
#pragma once

struct EnvPoint {
  float t = 0.0f;    // seconds from note-on (key-down point) or from note-off (key-up point)
  bool fku = false;  // key-up point
  float val = 0.0f;
};
