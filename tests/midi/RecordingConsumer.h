// A local consumer that writes down every hook call as text, for comparisons.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "MidiConsumer.h"

// Hooks may run on another thread than the test that reads the log, so events_ is touched only
// with mutex_ held.
class RecordingConsumer : public BMidiLocalConsumer {
 public:
  explicit RecordingConsumer(const char* name = "recorder") : BMidiLocalConsumer(name) {}
  // Stops input while the log and its mutex still exist; a later hook call would write to
  // destroyed members.
  ~RecordingConsumer() override { StopInput(); }

  void NoteOff(uchar c, uchar n, uchar v, bigtime_t) override { Log("off", c, n, v); }
  void NoteOn(uchar c, uchar n, uchar v, bigtime_t) override { Log("on", c, n, v); }
  void KeyPressure(uchar c, uchar n, uchar p, bigtime_t) override { Log("kp", c, n, p); }
  void ControlChange(uchar c, uchar n, uchar v, bigtime_t) override { Log("cc", c, n, v); }
  void ProgramChange(uchar c, uchar p, bigtime_t) override { Log("pc", c, p, -1); }
  void ChannelPressure(uchar c, uchar p, bigtime_t) override { Log("cp", c, p, -1); }
  void PitchBend(uchar c, uchar l, uchar m, bigtime_t) override { Log("pb", c, l, m); }
  void AllNotesOff(bool just, bigtime_t) override { Log(just ? "panic1" : "panic", -1, -1, -1); }

  // Waits until what was queued has been handled, then returns the log so far.
  std::vector<std::string> Events() {
    WaitForIdle();
    std::lock_guard<std::mutex> g(mutex_);
    return events_;
  }
  std::string Joined() {
    std::string s;
    for (auto& e : Events()) s += (s.empty() ? "" : " ") + e;
    return s;
  }
  // Waits first, so that events sent before this call cannot land in the log after it was emptied.
  void Clear() {
    WaitForIdle();
    std::lock_guard<std::mutex> g(mutex_);
    events_.clear();
  }

 private:
  // Negative values mark fields a message lacks and are left out: "pc" with 0, 9, -1 gives "[pc 0
  // 9]", and a panic is its name alone, "[panic1]".
  void Log(const char* kind, int a, int b, int c) {
    std::string s = kind;
    for (int v : {a, b, c})
      if (v >= 0) s += " " + std::to_string(v);
    std::lock_guard<std::mutex> g(mutex_);
    events_.push_back("[" + s + "]");
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};
