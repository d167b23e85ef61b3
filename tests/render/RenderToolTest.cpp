// kvo-render: event lists and MIDI files, sample-accurate events, measured audio of
// sounds built in code (rendered and written by the tool's own paths), and the
// command's errors, run as the built binary.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EventList.h"
#include "RenderCommand.h"
#include "WavWriter.h"

extern char** environ;

namespace {

// The synth of a default render: gain 0.25, 20 voices, every channel.
struct OfflineSynth : Synth {
  OfflineSynth() {
    render_options defaults;
    ConfigureSynth(defaults, *this);
  }
};

std::string TempPath(const std::string& leaf) {
  return testing::TempDir() + "kvo-render-test-" + std::to_string(getpid()) + "-" + leaf;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::vector<float> ReadWav(const std::string& path, int* rate = nullptr, int* format = nullptr) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<float> samples(size_t(info.frames));
  sf_readf_float(f, samples.data(), info.frames);
  sf_close(f);
  if (rate) *rate = info.samplerate;
  if (format) *format = info.format;
  EXPECT_EQ(info.channels, 1);
  return samples;
}

// Renders events through the tool's paths (hooks, block splitting, the WAV writer)
// and reads the file back.
std::vector<float> RenderThroughFile(OfflineSynth& synth, const std::vector<render_event>& events, int64 frames,
                                     int32 block = 16) {
  const std::string path = TempPath("inproc.wav");
  WavWriter out;
  std::string error;
  EXPECT_TRUE(out.Open(path, 44100, &error)) << error;
  EXPECT_TRUE(RenderEvents(synth, events, frames, block,
                           [&](const float* s, uint32 n) { return out.Write(s, n, &error); }));
  EXPECT_TRUE(out.Commit(&error)) << error;
  std::vector<float> samples = ReadWav(path);
  unlink(path.c_str());
  return samples;
}

double Rms(const std::vector<float>& x, size_t from, size_t count) {
  double sum = 0;
  for (size_t i = from; i < from + count; ++i) sum += double(x[i]) * x[i];
  return std::sqrt(sum / double(count));
}

void SetPoints(EnvData& env, std::initializer_list<EnvPoint> points) {
  env.DeleteAllPoints();
  for (const EnvPoint& p : points) env.AddPoint(new EnvPoint(p));
  env.ProduceCalcPts();
}

render_event Ev(int64 frame, render_event::kind_t kind, uint8 channel = 0, uint8 a = 0, uint8 b = 0) {
  render_event e;
  e.frame = frame;
  e.kind = kind;
  e.channel = channel;
  e.data1 = a;
  e.data2 = b;
  return e;
}

// ---- Event lists and MIDI files.

TEST(EventList, ParsesEveryKindInFileOrder) {
  std::vector<render_event> events;
  std::string error;
  ASSERT_TRUE(ParseEventList("# a comment\n\n100 on 0 60 100\n100 cc 3 7 127  # trailing\n"
                             "  50 off 15 60 0\n200 alloff\n300 on 1 62 0\n",
                             "ev.txt", &events, &error))
      << error;
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].frame, 100);
  EXPECT_EQ(events[0].kind, render_event::kNoteOn);
  EXPECT_EQ(events[1].kind, render_event::kControlChange);
  EXPECT_EQ(events[1].channel, 3);
  EXPECT_EQ(events[1].data1, 7);
  EXPECT_EQ(events[1].data2, 127);
  EXPECT_EQ(events[2].kind, render_event::kNoteOff);
  EXPECT_EQ(events[3].kind, render_event::kAllNotesOff);
  EXPECT_EQ(events[4].kind, render_event::kNoteOn);  // velocity 0 stays a note-on
  EXPECT_EQ(events[4].data2, 0);
}

TEST(EventList, MalformedLinesNameFileAndLine) {
  const char* bad[] = {"x on 0 60 100", "10 on 16 60 100", "10 on 0 128 1", "10 on 0 60",  "10 play 0 1 2",
                       "10 cc 0 7 300", "-5 on 0 60 1",   "10 alloff 3",   "10 on 0 6O 1", "10"};
  for (const char* line : bad) {
    std::vector<render_event> events;
    std::string error;
    EXPECT_FALSE(ParseEventList(std::string("0 on 0 60 1\n") + line + "\n", "ev.txt", &events, &error)) << line;
    EXPECT_EQ(error.rfind("ev.txt:2: ", 0), 0u) << error;
  }
}

void Put32(std::vector<uint8>& b, uint32 v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8(v >> (8 * i)));
}
std::vector<uint8> Chunk(const char* id, const std::vector<uint8>& body) {
  std::vector<uint8> b(id, id + 4);
  Put32(b, uint32(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
std::vector<uint8> Smf(int format, std::vector<std::vector<uint8>> tracks, uint16 division = 480) {
  std::vector<uint8> header = {0, uint8(format), 0, uint8(tracks.size()), uint8(division >> 8), uint8(division)};
  std::vector<uint8> file = Chunk("MThd", header);
  for (auto& t : tracks) {
    auto c = Chunk("MTrk", t);
    file.insert(file.end(), c.begin(), c.end());
  }
  return file;
}

TEST(MidiFile, TempoMapRunningStatusAndVelocityZero) {
  // Track 0: tempo 0.25 s a quarter at tick 0, 1 s a quarter from tick 960.
  std::vector<uint8> tempo = {0x00, 0xff, 0x51, 3, 0x03, 0xd0, 0x90,   // 250000 us
                              0x87, 0x40, 0xff, 0x51, 3, 0x0f, 0x42, 0x40,  // delta 960: 1000000 us
                              0x00, 0xff, 0x2f, 0};
  // Track 1: note-on at tick 480, running-status note-on velocity 0 at 960 (a
  // note-off), cc 123 at 1440 (all notes off), note-off at 1920.
  std::vector<uint8> notes = {0x83, 0x60, 0x91, 60, 100,   // tick 480
                              0x83, 0x60, 60, 0,           // tick 960, running status
                              0x83, 0x60, 0xb1, 123, 0,    // tick 1440
                              0x83, 0x60, 0x81, 62, 64,    // tick 1920
                              0x00, 0xff, 0x2f, 0};
  std::vector<render_event> events;
  std::string error;
  ASSERT_TRUE(ParseMidiFile(Smf(1, {tempo, notes}), "t.mid", 1000.0, &events, &error)) << error;
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, render_event::kNoteOn);
  EXPECT_EQ(events[0].channel, 1);
  EXPECT_EQ(events[0].frame, 250);   // 480 ticks at 0.25 s a quarter
  EXPECT_EQ(events[1].kind, render_event::kNoteOff);
  EXPECT_EQ(events[1].frame, 500);
  EXPECT_EQ(events[2].kind, render_event::kAllNotesOff);
  EXPECT_EQ(events[2].frame, 1500);  // then 480 ticks at 1 s a quarter
  EXPECT_EQ(events[3].kind, render_event::kNoteOff);
  EXPECT_EQ(events[3].data1, 62);
  EXPECT_EQ(events[3].frame, 2500);

  // Type 0, default tempo (0.5 s a quarter).
  events.clear();
  ASSERT_TRUE(ParseMidiFile(Smf(0, {{0x60, 0x90, 69, 90, 0x00, 0xff, 0x2f, 0}}, 96), "t0.mid", 44100, &events,
                            &error));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].frame, 22050);
}

TEST(MidiFile, RejectsWhatItCannotRead) {
  std::vector<render_event> events;
  std::string error;
  EXPECT_FALSE(ParseMidiFile({'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "a.mid", 44100, &events, &error));
  EXPECT_FALSE(ParseMidiFile(Smf(2, {{0x00, 0xff, 0x2f, 0}}), "b.mid", 44100, &events, &error));
  EXPECT_NE(error.find("type 2"), std::string::npos);
  std::vector<uint8> truncated = Smf(0, {{0x00, 0x90, 60, 100, 0x00, 0xff, 0x2f, 0}});
  truncated.resize(truncated.size() - 5);
  EXPECT_FALSE(ParseMidiFile(truncated, "c.mid", 44100, &events, &error));
  EXPECT_FALSE(ParseMidiFile(Smf(0, {{0x00, 60, 100, 0x00, 0xff, 0x2f, 0}}), "d.mid", 44100, &events, &error));
}

// ---- Sample-accurate events and measured audio.

// A circle of radius r around the origin: dummyfunction is then positive on one half
// of each turn and negative on the other, so the output crosses zero upwards once per
// period of the note.
void Circle(OfflineSynth& synth, float r) {
  SetPoints(synth.Envelope(2), {{0, false, r}});
  SetPoints(synth.Envelope(3), {{0, false, r}});
  synth.Params().dcxdt.env = 0;
  synth.Params().dcydt.env = 0;
}

TEST(Render, EventsActBeforeTheirFrame) {
  for (int32 block : {16, 1, 256}) {
    OfflineSynth synth;
    Circle(synth, 0.5f);
    const std::vector<float> out =
        RenderThroughFile(synth, {Ev(1000, render_event::kNoteOn, 0, 69, 100), Ev(5000, render_event::kAllNotesOff),
                                  Ev(9000, render_event::kNoteOn, 0, 70, 100)},  // at the end: dropped
                          9000, block);
    ASSERT_EQ(out.size(), 9000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(out[size_t(i)], 0.0f) << i;
    EXPECT_NEAR(out[1000], 0.0f, 1e-6f);  // a fresh voice starts at 0 ...
    EXPECT_NE(out[1001], 0.0f);          // ... and sounds from its first sample on
    EXPECT_NE(out[4999], 0.0f);
    for (int i = 5000; i < 9000; ++i) ASSERT_EQ(out[size_t(i)], 0.0f) << i;
  }
}

TEST(Render, SteadyNoteHasTheNoteFrequency) {
  struct Case {
    uint8 note;
    double hz;
  } cases[] = {{69, 440.0}, {57, 220.0}, {60, 261.6256}};
  for (const Case& c : cases) {
    OfflineSynth synth;
    Circle(synth, 0.5f);
    const std::vector<float> out = RenderThroughFile(synth, {Ev(0, render_event::kNoteOn, 0, c.note, 100)}, 44100);
    // Upward zero crossings after the filter has settled, located by interpolation.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 4410; i + 1 < out.size(); ++i) {
      if (out[i] < 0 && out[i + 1] >= 0) {
        const double at = double(i) + out[i] / double(out[i] - out[i + 1]);
        if (first < 0) first = at;
        last = at;
        ++crossings;
      }
    }
    ASSERT_GT(crossings, 10);
    const double measured = (crossings - 1) * 44100.0 / (last - first);
    EXPECT_NEAR(measured, c.hz, c.hz * 1e-3) << int(c.note);
  }
}

TEST(Render, RmsRisesWithTheAxEnvelope) {
  OfflineSynth synth;
  // The orbit is a line along x (Ay 0) whose length follows Ax from 0 to 0.5 in 2 s.
  SetPoints(synth.Envelope(2), {{0, false, 0}, {2, false, 0.5f}});
  synth.Params().dcxdt.env = 0;
  synth.Params().dcydt.env = 0;
  const std::vector<float> out = RenderThroughFile(synth, {Ev(0, render_event::kNoteOn, 0, 69, 100)}, 88200);
  double previous = Rms(out, 0, 4410);
  EXPECT_LT(previous, 0.01);
  for (size_t w = 1; w < 20; ++w) {
    const double rms = Rms(out, w * 4410, 4410);
    EXPECT_GT(rms, previous * 1.02) << "window " << w;
    previous = rms;
  }
  EXPECT_GT(previous, 0.1);
}

TEST(Render, ReleaseRampsToTheKeyUpPoint) {
  OfflineSynth synth;
  // Small radius, where the terrain is nearly linear, so RMS follows the envelope.
  SetPoints(synth.Envelope(2), {{0, false, 0.1f}, {1.0f, true, 0}});
  synth.Params().dcxdt.env = 0;
  synth.Params().dcydt.env = 0;
  const std::vector<float> out = RenderThroughFile(
      synth, {Ev(0, render_event::kNoteOn, 0, 69, 100), Ev(44100, render_event::kNoteOff, 0, 69, 0)}, 3 * 44100);
  const double held = Rms(out, 30000, 8820);
  const double half = Rms(out, 44100 + 22050 - 2205, 4410);  // 0.45..0.55 s after note-off
  EXPECT_GT(held, 0.01);
  EXPECT_NEAR(half / held, 0.5, 0.05);
  double previous = held;
  for (size_t w = 0; w < 10; ++w) {
    const double rms = Rms(out, 44100 + w * 4410, 4410);
    EXPECT_LT(rms, previous) << "window " << w;
    previous = rms;
  }
  EXPECT_LT(Rms(out, 2 * 44100 + 4410, 4410), held * 1e-3);  // after the ramp: silent
}

// ---- The command as users run it.

struct Result {
  int status;
  std::string out, err;
};

Result RunTool(std::vector<std::string> args) {
  const std::string outPath = TempPath("stdout"), errPath = TempPath("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  args.insert(args.begin(), KVO_RENDER_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  Result r{-1, "", ""};
  if (posix_spawn(&pid, KVO_RENDER_PATH, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::stringstream o, e;
  o << std::ifstream(outPath).rdbuf();
  e << std::ifstream(errPath).rdbuf();
  r.out = o.str();
  r.err = e.str();
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return r;
}

TEST(Command, RendersTheFreshSoundSilently) {
  const std::string events = TempPath("ev.txt"), wav = TempPath("out.wav");
  WriteText(events, "0 on 0 60 100\n100 off 0 60 0\n");
  const Result r = RunTool({"--events", events, "--rate", "22050", "-o", wav});
  ASSERT_EQ(r.status, 0) << r.err;
  int rate = 0, format = 0;
  const std::vector<float> samples = ReadWav(wav, &rate, &format);
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_EQ(samples.size(), size_t(100 + 2 * 22050));  // the last event plus 2 s
  for (float x : samples) ASSERT_EQ(x, 0.0f);          // Ax and Ay are 0: silent
  const Result fixed = RunTool({"--events", events, "--frames", "500", "-o", wav});
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(ReadWav(wav).size(), 500u);
  unlink(events.c_str());
  unlink(wav.c_str());
}

TEST(Command, HelpAndErrors) {
  const Result help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: kvo-render"), std::string::npos);

  const std::string events = TempPath("bad.txt"), wav = TempPath("never.wav");
  WriteText(events, "0 on 0 60 100\n10 on 0 60\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"--events", events, "-o", wav}, 2, ":2: "},
      {{"--events", TempPath("missing.txt"), "-o", wav}, 2, "cannot read"},
      {{"--midi", events, "-o", wav}, 2, "not a Standard MIDI File"},
      {{"--rate", "fast", "-o", wav}, 2, "bad frame rate"},
      {{"--gain", "1.5", "-o", wav}, 2, "bad gain"},
      {{"--voices", "21", "-o", wav}, 2, "bad voice limit"},
      {{"--channel", "16", "-o", wav}, 2, "bad channel"},
      {{"--block", "0", "-o", wav}, 2, "bad block"},
      {{"--frames", "10", "--seconds", "1", "-o", wav}, 2, "exclude"},
      {{"--frames", "10"}, 2, "no output file"},
      {{"--loud", "-o", wav}, 2, "unknown option"},
      {{"--frames", "10", "-o", TempPath("no-such-folder") + "/x.wav"}, 1, "cannot write"},
  };
  for (const Case& c : cases) {
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(wav)) << "a failed render left a file behind";
  }
  unlink(events.c_str());
}

TEST(Command, FailureKeepsAnExistingOutputAndLeavesNoTemporaryFile) {
  const std::string events = TempPath("bad2.txt"), wav = TempPath("keep.wav");
  WriteText(wav, "previous");
  WriteText(events, "0 on 0 60 100\n");
  // A folder given as the output: nothing may be written or replaced.
  const std::string folder = TempPath("folder.wav");
  mkdir(folder.c_str(), 0755);
  EXPECT_EQ(RunTool({"--events", events, "--frames", "10", "-o", folder}).status, 1);
  rmdir(folder.c_str());
  std::stringstream kept;
  kept << std::ifstream(wav).rdbuf();
  EXPECT_EQ(kept.str(), "previous");
  // No temporary file is left in the folder of the output.
  const Result ok = RunTool({"--events", events, "--frames", "10", "-o", wav});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ReadWav(wav).size(), 10u);
  const std::string dir = testing::TempDir();
  const std::string leaf = wav.substr(wav.rfind('/') + 1);
  FILE* ls = popen(("ls -a '" + dir + "'").c_str(), "r");
  char line[512];
  bool leftover = false;
  while (fgets(line, sizeof line, ls)) leftover = leftover || std::string(line).find("." + leaf + ".") == 0;
  pclose(ls);
  EXPECT_FALSE(leftover);
  unlink(events.c_str());
  unlink(wav.c_str());
}

}  // namespace
