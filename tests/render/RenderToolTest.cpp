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

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/WavFile.h"
#include "tests/support/TextFile.h"
#include "render/EventList.h"
#include "presets/Playing.h"
#include "render/RenderCommand.h"
#include "render/WavWriter.h"

extern char** environ;

namespace {

using kvotest::WriteText;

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

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The render tool writes mono files only.
std::vector<float> ReadMonoWav(const std::string& path, int* rate = nullptr, int* format = nullptr) {
  int channels = 0;
  std::vector<float> samples = ReadWav(path, rate, format, &channels);
  if (!samples.empty()) {
    EXPECT_EQ(channels, 1);
  }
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
  EXPECT_TRUE(
      RenderEvents(synth, events, frames, block, [&](const float* s, uint32 n) { return out.Write(s, n, &error); }));
  EXPECT_TRUE(out.Commit(&error)) << error;
  std::vector<float> samples = ReadMonoWav(path);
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
  ASSERT_TRUE(
      ParseEventList("# a comment\n\n100 on 0 60 100\n100 cc 3 7 127  # trailing\n"
                     "  150 off 15 60 0\n200 alloff\n300 on 1 62 0\n",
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
  const char* bad[] = {"x on 0 60 100", "10 on 16 60 100", "10 on 0 128 1", "10 on 0 60",   "10 play 0 1 2",
                       "10 cc 0 7 300", "-5 on 0 60 1",    "10 alloff 3",   "10 on 0 6O 1", "10",
                       "4 off 0 60 0"};  // before the line above it
  for (const char* line : bad) {
    std::vector<render_event> events;
    std::string error;
    EXPECT_FALSE(ParseEventList(std::string("5 on 0 60 1\n") + line + "\n", "ev.txt", &events, &error)) << line;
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
  std::vector<uint8> tempo = {0x00, 0xff, 0x51, 3,    0x03, 0xd0, 0x90,        // 250000 us
                              0x87, 0x40, 0xff, 0x51, 3,    0x0f, 0x42, 0x40,  // delta 960: 1000000 us
                              0x00, 0xff, 0x2f, 0};
  // Track 1: note-on at tick 480, running-status note-on velocity 0 at 960 (a
  // note-off), cc 123 at 1440 (all notes off), note-off at 1920.
  std::vector<uint8> notes = {0x83, 0x60, 0x91, 60,  100,  // tick 480
                              0x83, 0x60, 60,   0,         // tick 960, running status
                              0x83, 0x60, 0xb1, 123, 0,    // tick 1440
                              0x83, 0x60, 0x81, 62,  64,   // tick 1920
                              0x00, 0xff, 0x2f, 0};
  std::vector<render_event> events;
  std::string error;
  ASSERT_TRUE(ParseMidiFile(Smf(1, {tempo, notes}), "t.mid", 1000.0, &events, &error)) << error;
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, render_event::kNoteOn);
  EXPECT_EQ(events[0].channel, 1);
  EXPECT_EQ(events[0].frame, 250);  // 480 ticks at 0.25 s a quarter
  EXPECT_EQ(events[1].kind, render_event::kNoteOff);
  EXPECT_EQ(events[1].frame, 500);
  EXPECT_EQ(events[2].kind, render_event::kAllNotesOff);
  EXPECT_EQ(events[2].frame, 1500);  // then 480 ticks at 1 s a quarter
  EXPECT_EQ(events[3].kind, render_event::kNoteOff);
  EXPECT_EQ(events[3].data1, 62);
  EXPECT_EQ(events[3].frame, 2500);

  // Type 0, default tempo (0.5 s a quarter).
  events.clear();
  ASSERT_TRUE(ParseMidiFile(Smf(0, {{0x60, 0x90, 69, 90, 0x00, 0xff, 0x2f, 0}}, 96), "t0.mid", 44100, &events, &error));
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
        RenderThroughFile(synth,
                          {Ev(1000, render_event::kNoteOn, 0, 69, 100), Ev(5000, render_event::kAllSoundOff),
                           Ev(9000, render_event::kNoteOn, 0, 70, 100)},  // at the end: dropped
                          9000, block);
    ASSERT_EQ(out.size(), 9000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(out[size_t(i)], 0.0f) << i;
    EXPECT_NEAR(out[1000], 0.0f, 1e-6f);  // a fresh voice starts at 0 ...
    EXPECT_NE(out[1001], 0.0f);           // ... and sounds from its first sample on
    EXPECT_NE(out[4999], 0.0f);
    EXPECT_NE(out[5010], 0.0f);                                                    // all sound off fades over 5 ms ...
    for (int i = 5000 + 221; i < 9000; ++i) ASSERT_EQ(out[size_t(i)], 0.0f) << i;  // ... then nothing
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

// Runs kvo-render with its standard output and error in files. A run that has not
// ended after a minute is killed (a blocked read must fail the test, not hang it).
// `started`, when given, runs once the process is up, with its pid.
Result RunTool(std::vector<std::string> args, const std::function<void(pid_t)>& started = nullptr) {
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
    if (started) started(pid);
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
      if (waited == 6000) {
        kill(pid, SIGKILL);
        ADD_FAILURE() << "kvo-render did not end: " << args[1];
      }
      usleep(10000);
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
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

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The temporaries left in the test folder for an output named leaf.
std::vector<std::string> Temporaries(const std::string& leaf) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(testing::TempDir())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("." + leaf + ".", 0) == 0) found.push_back(name);
  }
  return found;
}

TEST(Command, DefaultSoundFormatsAndStandardOutput) {
  const std::string events = TempPath("ev.txt"), wav = TempPath("out.wav");
  WriteText(events, "0 on 0 60 100\n100 off 0 60 0\n");
  // Without --sound: the window's start-up sound, which sounds.
  const Result r = RunTool({"--events", events, "--rate", "22050", "-o", wav});
  ASSERT_EQ(r.status, 0) << r.err;
  int rate = 0, format = 0;
  const std::vector<float> samples = ReadMonoWav(wav, &rate, &format);
  EXPECT_EQ(rate, 22050);
  // Small files stay RIFF WAVE (libsndfile's RF64 downgrade writes the extensible
  // format header), never RF64.
  EXPECT_EQ(format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
  {
    char tag[5] = {};
    std::ifstream(wav, std::ios::binary).read(tag, 4);
    EXPECT_STREQ(tag, "RIFF");
  }
  EXPECT_EQ(samples.size(), size_t(100 + 2 * 22050));  // the last event plus 2 s
  float peak = 0;
  for (float x : samples) peak = std::max(peak, std::fabs(x));
  EXPECT_GT(peak, 0.01f);
  EXPECT_TRUE(Has(r.err, "peak")) << r.err;
  EXPECT_FALSE(Has(r.err, "silent")) << r.err;
  EXPECT_FALSE(Has(r.err, "\r")) << "a progress line on a file";

  // No notes: silent, and standard error says so. -q keeps only that warning.
  const Result silent = RunTool({"--frames", "500", "-q", "-o", wav});
  ASSERT_EQ(silent.status, 0) << silent.err;
  EXPECT_EQ(ReadMonoWav(wav).size(), 500u);
  EXPECT_TRUE(Has(silent.err, "silent")) << silent.err;
  EXPECT_FALSE(Has(silent.err, "peak")) << silent.err;

  struct Case {
    const char* format;
    int subtype;
  } formats[] = {{"float", SF_FORMAT_FLOAT}, {"s16", SF_FORMAT_PCM_16}, {"s24", SF_FORMAT_PCM_24}};
  for (const Case& c : formats) {
    ASSERT_EQ(
        RunTool({"--events", events, "--rate", "22050", "--frames", "3000", "--format", c.format, "-q", "-o", wav})
            .status,
        0);
    std::vector<float> got = ReadMonoWav(wav, nullptr, &format);
    EXPECT_EQ(format, SF_FORMAT_WAVEX | c.subtype) << c.format;
    EXPECT_EQ(got.size(), 3000u);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], samples[i], 1e-4) << c.format << " " << i;
  }

  // -o -: the same WAV on standard output.
  const Result piped = RunTool({"--events", events, "--rate", "22050", "-q", "-o", "-"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  const std::string captured = TempPath("captured.wav");
  WriteText(captured, piped.out);
  EXPECT_EQ(ReadMonoWav(captured), samples);
  unlink(captured.c_str());

  const Result version = RunTool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("kvo-render ", 0), 0u) << version.out;
  unlink(events.c_str());
  unlink(wav.c_str());
}

TEST(Command, ChannelsCountFromOne) {
  const std::string events = TempPath("channels.txt"), wav = TempPath("channels.wav");
  // A note on channel byte 2, which the window calls channel 3.
  WriteText(events, "0 on 2 60 100\n");
  struct Case {
    const char* channel;
    bool sounds;
  } cases[] = {{"all", true}, {"3", true}, {"1", false}, {"16", false}};
  for (const Case& c : cases) {
    const Result r = RunTool({"--events", events, "--frames", "4000", "--channel", c.channel, "-q", "-o", wav});
    ASSERT_EQ(r.status, 0) << r.err;
    float peak = 0;
    for (float x : ReadMonoWav(wav)) peak = std::max(peak, std::fabs(x));
    EXPECT_EQ(peak > 0, c.sounds) << "--channel " << c.channel;
  }
  unlink(events.c_str());
  unlink(wav.c_str());
}

TEST(Command, HelpAndErrors) {
  const Result help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: kvo-render"), std::string::npos);

  const std::string events = TempPath("bad.txt"), wav = TempPath("never.wav");
  WriteText(events, "0 on 0 60 100\n10 on 0 60\n");
  // A sound whose expression cannot compile: its alert is said in the tool's name.
  const std::string broken = TempPath("broken.xml");
  WriteText(broken,
            "<?xml version=\"1.0\"?>\n<kvosound><kvofunction><expression>x+</expression></kvofunction>"
            "</kvosound>\n");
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
      {{"--channel", "0", "-o", wav}, 2, "bad channel"},
      {{"--channel", "17", "-o", wav}, 2, "bad channel"},
      {{"--block", "0", "-o", wav}, 2, "bad block"},
      {{"--format", "s32", "-o", wav}, 2, "bad sample format"},
      {{"--oversample", "3", "-o", wav}, 2, "bad oversampling factor"},
      {{"--oversample", "16", "-o", wav}, 2, "bad oversampling factor"},
      {{"--frames", "10", "--seconds", "1", "-o", wav}, 2, "exclude"},
      {{"--frames", "10"}, 2, "no output file"},
      {{"--loud", "-o", wav}, 2, "unknown option"},
      {{"--frames", "10", "-o", TempPath("no-such-folder") + "/x.wav"}, 1, "cannot write"},
      {{"--sound", broken, "--frames", "10", "-o", wav}, 2, "kvo-render: The expression cannot be compiled"},
  };
  for (const Case& c : cases) {
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(wav)) << "a failed render left a file behind";
  }
  unlink(events.c_str());
  unlink(broken.c_str());
}

// Every input file is a regular file of at most 16 MiB, refused otherwise without
// blocking (a FIFO) or reading for ever (a device). The sound and
// the sample are refused with the window's own alerts.
TEST(Command, InputsAreBoundedRegularFiles) {
  const std::string fifo = TempPath("fifo"), folder = TempPath("folder"), big = TempPath("big.xml");
  const std::string wav = TempPath("never.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  mkdir(folder.c_str(), 0755);
  { std::ofstream(big) << "<kvosound>"; }
  ASSERT_EQ(truncate(big.c_str(), (16 << 20) + 1), 0);  // sparse: quick to make
  struct Input {
    const char* path;
    const char* reason;
    const char* alert;  // as the window says it
  } inputs[] = {
      {"/dev/zero", "not a regular file (a character device)", "(it is a character device, not a regular file)"},
      {fifo.c_str(), "not a regular file (a FIFO)", "(it is a FIFO, not a regular file)"},
      {folder.c_str(), "not a regular file (a folder)", "(it is a folder)"},
      {big.c_str(), "larger than 16 MiB", "(larger than 16 MiB)"},
  };
  for (const char* option : {"--sound", "--events", "--midi", "--sample"}) {
    for (const Input& in : inputs) {
      if (std::string(option) == "--sample" && std::string(in.path) == big) continue;  // not a sound at all
      const Result r = RunTool({option, in.path, "--frames", "10", "-o", wav});
      EXPECT_EQ(r.status, 2) << option << " " << in.path << ": " << r.err;
      const bool window = std::string(option) == "--sound" || std::string(option) == "--sample";
      EXPECT_TRUE(Has(r.err, window ? in.alert : in.reason)) << option << " " << in.path << ": " << r.err;
      EXPECT_FALSE(Exists(wav));
    }
  }
  unlink(fifo.c_str());
  rmdir(folder.c_str());
  unlink(big.c_str());
}

std::vector<uint8> MidiWithTempo(uint32 microsPerQuarter, uint32 delta) {
  std::vector<uint8> b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 1};  // division: 1 tick a quarter
  std::vector<uint8> track = {
      0x00, 0xff, 0x51, 0x03, uint8(microsPerQuarter >> 16), uint8(microsPerQuarter >> 8), uint8(microsPerQuarter)};
  for (int shift = 21; shift > 0; shift -= 7) track.push_back(uint8(0x80 | ((delta >> shift) & 0x7f)));
  track.push_back(uint8(delta & 0x7f));
  for (uint8 x : std::initializer_list<uint8>{0x90, 60, 100, 0x00, 0xff, 0x2f, 0x00}) track.push_back(x);
  for (uint8 x : std::initializer_list<uint8>{'M', 'T', 'r', 'k', 0, 0, uint8(track.size() >> 8), uint8(track.size())})
    b.push_back(x);
  b.insert(b.end(), track.begin(), track.end());
  return b;
}

// No input can ask for an unbounded render, and no frame arithmetic overflows.
TEST(Command, RenderLengthIsBounded) {
  const std::string events = TempPath("far.txt"), midi = TempPath("tempo.mid"), wav = TempPath("never.wav");
  const std::vector<uint8> tempo = MidiWithTempo(0xffffff, 0x0fffffff);  // 16.7 s a tick, 2^28 ticks
  WriteText(midi, std::string(tempo.begin(), tempo.end()));
  struct Case {
    std::string events;  // an event list ("" for none)
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {"9223372036854775807 on 0 60 100\n",
       {},
       2,
       "note-on (channel 1, note 60, velocity 100) at frame 9223372036854775807"},
      {"9223372036854775808 on 0 60 100\n", {}, 2, "bad frame"},
      {"-1 on 0 60 100\n", {}, 2, "bad frame '-1'"},
      {"1099511627776 alloff\n", {}, 2, "beyond --max-seconds 3600"},
      {"158760000 on 0 60 100\n", {}, 2, "beyond --max-seconds"},  // 3600 s: plus 2 s is too long
      {"", {"--midi", midi}, 2, "note-on (channel 1, note 60, velocity 100) at frame"},
      {"", {"--seconds", "3600.5"}, 2, "a render of 3600.500 s is beyond --max-seconds 3600"},
      {"", {"--frames", "9223372036854775807"}, 2, "beyond --max-seconds"},
      {"", {"--frames", "-5"}, 2, "bad frame count"},
      {"", {"--seconds", "2", "--max-seconds", "1"}, 2, "beyond --max-seconds 1"},
      {"1000 on 0 60 100\n", {"--max-seconds", "1"}, 2, "at frame 1000 (0.023 s)"},
      // An event far past an explicit length is simply never reached.
      {"9223372036854775807 on 0 60 100\n", {"--frames", "100"}, 0, "peak"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    if (!c.events.empty()) {
      WriteText(events, c.events);
      args.insert(args.end(), {"--events", events});
    }
    args.insert(args.end(), {"-o", wav});
    const Result r = RunTool(args);
    EXPECT_EQ(r.status, c.status) << c.events << ": " << r.err;
    EXPECT_TRUE(Has(r.err, c.message)) << c.events << ": " << r.err;
    EXPECT_EQ(Exists(wav), c.status == 0);
    unlink(wav.c_str());
  }
  // The MIDI file's time is named too: 2^28 ticks of 16.7 s.
  const Result r = RunTool({"--midi", midi, "-o", wav});
  EXPECT_TRUE(Has(r.err, "e+09 s)")) << r.err;
  unlink(events.c_str());
  unlink(midi.c_str());
}

// -o replaces a regular file or creates one, and nothing else.
TEST(Command, OutputReplacesOnlyARegularFile) {
  const std::string fifo = TempPath("out-fifo"), folder = TempPath("folder.wav"), wav = TempPath("keep.wav");
  const std::string link = TempPath("link.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  mkdir(folder.c_str(), 0755);
  WriteText(wav, "previous");
  struct Case {
    std::string path;
    int status;
    const char* message;
  } cases[] = {
      {"/dev/null", 1, "not a regular file"},
      {fifo, 1, "not a regular file"},
      {folder, 1, "it is a folder"},
  };
  for (const Case& c : cases) {
    const Result r = RunTool({"--frames", "10", "-o", c.path});
    EXPECT_EQ(r.status, c.status) << c.path << ": " << r.err;
    EXPECT_TRUE(Has(r.err, c.message)) << c.path << ": " << r.err;
  }
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  std::stringstream kept;
  kept << std::ifstream(wav).rdbuf();
  EXPECT_EQ(kept.str(), "previous");
  // A link to /dev/null is written through as a stream; neither it nor the link is
  // replaced.
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  const Result through = RunTool({"--frames", "10", "-q", "-o", link});
  EXPECT_EQ(through.status, 0) << through.err;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // A regular file is replaced whole.
  EXPECT_EQ(RunTool({"--frames", "10", "-q", "-o", wav}).status, 0);
  EXPECT_EQ(ReadMonoWav(wav).size(), 10u);
  for (const char* leaf : {"keep.wav", "link.wav", "folder.wav"})
    EXPECT_TRUE(Temporaries(TempPath(leaf).substr(testing::TempDir().size())).empty()) << leaf;
  unlink(fifo.c_str());
  rmdir(folder.c_str());
  unlink(wav.c_str());
  unlink(link.c_str());
}

// What a crash or a neighbour can leave in the add-on cache never stops a render: an
// entry cut to 8 KB (as a power cut after an unsynced rename leaves one; owner and
// mode kept), a FIFO in an entry's place or the compiler identity's, a folder in an
// entry's place. Each render still plays the same terrain, and leaves good entries.
TEST(Command, ACacheLeftBrokenNeverStopsARender) {
  const std::string cacheHome = TempPath("cache"), events = TempPath("cached.txt"), wav = TempPath("cached.wav");
  std::filesystem::remove_all(cacheHome);
  std::filesystem::create_directories(cacheHome);
  const char* saved = getenv("XDG_CACHE_HOME");
  const std::string previous = saved ? saved : "";
  setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
  const std::string cache = cacheHome + "/kvo", identity = cache + "/compiler-identity";
  WriteText(events, "0 on 0 60 100\n");
  const std::vector<std::string> args = {"--expression", "x*y - 0.25*x", "--events", events, "--frames",
                                         "4410",         "-q",           "-o",       wav};
  const Result first = RunTool(args);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::vector<float> want = ReadMonoWav(wav);
  auto entries = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(cache))
      if (e.path().extension() == ".so") found.push_back(e.path().string());
    return found;
  };
  ASSERT_EQ(entries().size(), 2u) << "the default sound's terrain and the expression";
  for (const std::string& entry : entries()) ASSERT_GT(std::filesystem::file_size(entry), 8192u);

  struct Case {
    const char* what;
    std::function<void(const std::string& entry)> spoil;
  } cases[] = {
      {"entries cut to 8 KB", [](const std::string& e) { ASSERT_EQ(truncate(e.c_str(), 8192), 0); }},
      {"FIFOs as the entries",
       [](const std::string& e) { ASSERT_TRUE(unlink(e.c_str()) == 0 && mkfifo(e.c_str(), 0600) == 0); }},
      {"folders as the entries",
       [](const std::string& e) { ASSERT_TRUE(unlink(e.c_str()) == 0 && mkdir(e.c_str(), 0700) == 0); }},
      {"a FIFO as the compiler's identity",
       [&](const std::string&) {
         unlink(identity.c_str());
         ASSERT_EQ(mkfifo(identity.c_str(), 0600), 0);
       }},
  };
  for (const Case& c : cases) {
    for (const std::string& entry : entries()) c.spoil(entry);
    const Result r = RunTool(args);
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(ReadMonoWav(wav), want) << c.what;
    ASSERT_EQ(entries().size(), 2u) << c.what;
    for (const std::string& p : entries()) {
      struct stat st;
      EXPECT_TRUE(lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 8192) << c.what << ": " << p;
    }
  }
  struct stat st;
  EXPECT_TRUE(lstat(identity.c_str(), &st) == 0 && S_ISREG(st.st_mode));
  if (saved) {
    setenv("XDG_CACHE_HOME", previous.c_str(), 1);
  } else {
    unsetenv("XDG_CACHE_HOME");
  }
  std::filesystem::remove_all(cacheHome);
  unlink(events.c_str());
  unlink(wav.c_str());
}

// -o follows links and never replaces one: a link (or a chain of them, relative ones
// included) to a regular file has that file replaced whole; a link to nothing yet makes
// the file it names; a link to a FIFO or to a descriptor (as /dev/stdout is one, to
// /proc/self/fd/1) is written as a stream, exactly what -o - writes.
TEST(Command, OutputFollowsLinks) {
  const std::string target = TempPath("target.wav"), link = TempPath("to-target.wav"), chain = TempPath("chain.wav");
  const std::string absent = TempPath("absent.wav"), dangling = TempPath("to-absent.wav");
  const std::string fifo = TempPath("fifo.wav"), toFifo = TempPath("to-fifo.wav"), toOut = TempPath("to-stdout.wav");
  for (const std::string& p : {target, link, chain, absent, dangling, fifo, toFifo, toOut}) unlink(p.c_str());
  const std::string leaf = [](const std::string& p) { return p.substr(p.rfind('/') + 1); }(target);
  WriteText(target, "previous");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink(("./" + leaf.substr(0, leaf.size() - 10) + "to-target.wav").c_str(), chain.c_str()), 0);
  ASSERT_EQ(symlink(absent.c_str(), dangling.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(fifo.c_str(), toFifo.c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/fd/1", toOut.c_str()), 0);
  auto isLinkTo = [](const std::string& path, const std::string& to) {
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    return n > 0 && std::string(buffer, size_t(n)) == to;
  };

  const Result standard = RunTool({"--frames", "10", "-q", "-o", "-"});
  ASSERT_EQ(standard.status, 0) << standard.err;
  ASSERT_GT(standard.out.size(), 40u);

  for (const std::string& via : {link, chain}) {
    WriteText(target, "previous");
    const Result r = RunTool({"--frames", "10", "-q", "-o", via});
    ASSERT_EQ(r.status, 0) << via << ": " << r.err;
    EXPECT_EQ(ReadMonoWav(target).size(), 10u) << via;
    EXPECT_TRUE(Temporaries(leaf).empty()) << via;
  }
  EXPECT_TRUE(isLinkTo(link, target));
  const Result made = RunTool({"--frames", "10", "-q", "-o", dangling});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(ReadMonoWav(absent).size(), 10u);
  EXPECT_TRUE(isLinkTo(dangling, absent));

  // A FIFO's reader gets the WAV, as a pipe after -o - would.
  std::string piped;
  const Result streamed = RunTool({"--frames", "10", "-q", "-o", toFifo}, [&](pid_t pid) {
    // Read until the render has ended and the FIFO is drained, never waiting on it.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    char buffer[4096];
    for (int i = 0; fd >= 0 && i < 6000; ++i) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        piped.append(buffer, size_t(n));
        continue;
      }
      int status;
      if (n == 0 && !piped.empty()) break;  // the writer has closed it
      if (waitpid(pid, &status, WNOHANG | WNOWAIT) == pid) break;
      usleep(10000);
    }
    if (fd >= 0) close(fd);
  });
  ASSERT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_EQ(piped, standard.out);
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(isLinkTo(toFifo, fifo));

  // A link to the process's own standard output.
  const Result described = RunTool({"--frames", "10", "-q", "-o", toOut});
  ASSERT_EQ(described.status, 0) << described.err;
  EXPECT_EQ(described.out, standard.out);
  EXPECT_TRUE(isLinkTo(toOut, "/proc/self/fd/1"));
  for (const std::string& p : {target, link, chain, absent, dangling, fifo, toFifo, toOut}) unlink(p.c_str());
}

// A sound document cut short inside its root element is refused, named with the
// reason, rather than played as far as it goes.
TEST(Command, ACutSoundDocumentIsRefused) {
  const std::string appDir = std::filesystem::path(KVO_RENDER_PATH).parent_path().string();
  std::stringstream whole;
  whole << std::ifstream(appDir + "/sounds/default.xml").rdbuf();
  const std::string text = whole.str(), cut = TempPath("cut.xml"), wav = TempPath("cut.wav");
  const size_t at = text.find("<envpoint");
  ASSERT_NE(at, std::string::npos);
  WriteText(cut, text.substr(0, at + 12));
  const Result r = RunTool({"--sound", cut, "--frames", "10", "-q", "-o", wav});
  EXPECT_EQ(r.status, 2) << r.err;
  const std::string leaf = std::filesystem::path(cut).filename().string();
  EXPECT_TRUE(Has(r.err, leaf + ": the file is cut short: it ends before its root element kvosound is closed"))
      << r.err;
  EXPECT_FALSE(Exists(wav));
  unlink(cut.c_str());
}

// A render stopped by SIGINT or SIGTERM removes its temporary; one killed outright
// leaves it, and the next render into that folder removes it.
TEST(Command, InterruptedRenderLeavesNoTemporary) {
  const std::string events = TempPath("long.txt"), wav = TempPath("long.wav");
  const std::string leaf = wav.substr(testing::TempDir().size());
  WriteText(events, "0 on 0 60 100\n0 on 0 64 100\n0 on 0 67 100\n");
  WriteText(wav, "previous");
  auto killOnceWriting = [&](int sig) {
    return [&, sig](pid_t pid) {
      for (int i = 0; i < 1000 && Temporaries(leaf).empty(); ++i) usleep(5000);
      EXPECT_FALSE(Temporaries(leaf).empty()) << "the render never started writing";
      usleep(100000);
      kill(pid, sig);
    };
  };
  const std::vector<std::string> args = {"--events", events, "--seconds", "3000", "-o", wav};
  for (int sig : {SIGINT, SIGTERM}) {
    const Result r = RunTool(args, killOnceWriting(sig));
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_TRUE(Temporaries(leaf).empty()) << "signal " << sig;
  }
  const Result killed = RunTool(args, killOnceWriting(SIGKILL));
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  EXPECT_EQ(Temporaries(leaf).size(), 1u);
  std::stringstream kept;
  kept << std::ifstream(wav).rdbuf();
  EXPECT_EQ(kept.str(), "previous");
  // Any render into the folder clears what the killed one left.
  const std::string other = TempPath("other.wav");
  EXPECT_EQ(RunTool({"--frames", "10", "-q", "-o", other}).status, 0);
  EXPECT_TRUE(Temporaries(leaf).empty());
  unlink(other.c_str());
  unlink(events.c_str());
  unlink(wav.c_str());
}

// --clip clamps the file to full scale; without it the peak line says "clipped".
TEST(Command, PeakLineAndClip) {
  const std::string events = TempPath("loud.txt"), wav = TempPath("loud.wav");
  WriteText(events, "0 on 0 60 127\n");
  const std::vector<std::string> loud = {"--expression", "1e30*x", "--events", events, "--frames", "8000", "-o", wav};
  const Result open = RunTool(loud);
  ASSERT_EQ(open.status, 0) << open.err;
  EXPECT_TRUE(Has(open.err, "clipped")) << open.err;
  float peak = 0;
  for (float x : ReadMonoWav(wav)) peak = std::max(peak, std::fabs(x));
  EXPECT_GT(peak, 1e20f);
  std::vector<std::string> clamped = loud;
  clamped.push_back("--clip");
  const Result clip = RunTool(clamped);
  ASSERT_EQ(clip.status, 0) << clip.err;
  EXPECT_FALSE(Has(clip.err, "clipped")) << clip.err;
  peak = 0;
  for (float x : ReadMonoWav(wav)) peak = std::max(peak, std::fabs(x));
  EXPECT_EQ(peak, 1.0f);
  unlink(events.c_str());
  unlink(wav.c_str());
}

// ---- Output past 4 GiB.

// A virtual file that keeps only its first 64 KiB (where the header is) and counts
// the rest: 4 GiB of samples pass through the writer without touching a disk.
struct HeaderSink {
  std::vector<uint8> head = std::vector<uint8>(65536);
  int64 pos = 0, length = 0;

  static SF_VIRTUAL_IO Io() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* u) -> sf_count_t { return static_cast<HeaderSink*>(u)->length; };
    io.seek = [](sf_count_t offset, int whence, void* u) -> sf_count_t {
      HeaderSink* s = static_cast<HeaderSink*>(u);
      s->pos = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->length) + offset;
      return s->pos;
    };
    io.read = [](void* p, sf_count_t n, void* u) -> sf_count_t {
      HeaderSink* s = static_cast<HeaderSink*>(u);
      const sf_count_t got = std::max<sf_count_t>(0, std::min<sf_count_t>(n, s->length - s->pos));
      for (sf_count_t i = 0; i < got; ++i)
        static_cast<uint8*>(p)[i] = s->pos + i < int64(s->head.size()) ? s->head[size_t(s->pos + i)] : 0;
      s->pos += got;
      return got;
    };
    io.write = [](const void* p, sf_count_t n, void* u) -> sf_count_t {
      HeaderSink* s = static_cast<HeaderSink*>(u);
      for (sf_count_t i = 0; i < n && s->pos + i < int64(s->head.size()); ++i)
        s->head[size_t(s->pos + i)] = static_cast<const uint8*>(p)[i];
      s->pos += n;
      s->length = std::max(s->length, s->pos);
      return n;
    };
    io.tell = [](void* u) -> sf_count_t { return static_cast<HeaderSink*>(u)->pos; };
    return io;
  }
  std::string Tag(size_t at) const { return std::string(head.begin() + long(at), head.begin() + long(at) + 4); }
  uint64 Little(size_t at, int bytes) const {
    uint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | head[at + size_t(i)];
    return v;
  }
};

TEST(WavWriter, PastFourGibibytesTheFileIsRf64WithWholeSizes) {
  struct Case {
    int64 frames;
    const char* tag;
  } cases[] = {{1000, "RIFF"}, {(int64(1) << 30) + 12345, "RF64"}};  // 4 GiB + 48 KiB of floats
  for (const Case& c : cases) {
    HeaderSink sink;
    SF_VIRTUAL_IO io = HeaderSink::Io();
    WavWriter out;
    std::string error;
    ASSERT_TRUE(out.OpenVirtual(&io, &sink, 44100, &error)) << error;
    const std::vector<float> zeros(1 << 20);
    for (int64 left = c.frames; left > 0;) {
      const int64 n = std::min<int64>(left, int64(zeros.size()));
      ASSERT_TRUE(out.Write(zeros.data(), n, &error)) << error;
      left -= n;
    }
    ASSERT_TRUE(out.Commit(&error)) << error;
    EXPECT_EQ(sink.Tag(0), c.tag);
    EXPECT_EQ(sink.Tag(8), "WAVE");
    if (std::string(c.tag) == "RF64") {
      // ds64: the RIFF size, the data size and the sample count, each 64 bits.
      ASSERT_EQ(sink.Tag(12), "ds64");
      EXPECT_EQ(sink.Little(20, 8), uint64(sink.length - 8));
      EXPECT_EQ(sink.Little(28, 8), uint64(c.frames) * 4);
      EXPECT_EQ(sink.Little(4, 4), 0xffffffffu);
    } else {
      EXPECT_EQ(sink.Little(4, 4), uint64(sink.length - 8));
    }
  }
}

}  // namespace

// ---- Program changes and tunings through the command.

TEST(MidiFile, KeepsBendsProgramsAndBothAllOffs) {
  std::vector<uint8> track = {0x00, 0xc3, 7,           // program 7, channel 4 (one data byte)
                              0x00, 0xe0, 0x00, 0x60,  // bend +4096
                              0x00, 0xb0, 120,  0,     // all sound off
                              0x00, 0xb0, 123,  0,     // all notes off
                              0x00, 0xff, 0x2f, 0};
  std::vector<render_event> events;
  std::string error;
  ASSERT_TRUE(ParseMidiFile(Smf(0, {track}), "p.mid", 44100, &events, &error)) << error;
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, render_event::kProgram);
  EXPECT_EQ(events[0].channel, 3);
  EXPECT_EQ(events[0].data1, 7);
  EXPECT_EQ(events[1].kind, render_event::kPitchBend);
  EXPECT_EQ(DescribeEvent(events[1]), "pitch bend (channel 1, 4096)");
  EXPECT_EQ(events[2].kind, render_event::kAllSoundOff);
  EXPECT_EQ(events[3].kind, render_event::kAllNotesOff);
  events.clear();
  ASSERT_TRUE(ParseEventList("5 bend 2 -8192\n6 program 0 12\n7 soundoff\n", "l", &events, &error)) << error;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].data1 + 128 * events[0].data2, 0);
  EXPECT_EQ(events[1].data1, 12);
  EXPECT_FALSE(ParseEventList("5 bend 2 9000\n", "l", &events, &error));
  EXPECT_EQ(error, "l:1: bad bend '9000' (-8192..8191)");
}

// Programs 2 and 5 of the shipped sounds (sorted by name): the second plays from the
// change's frame on exactly as a render of that sound alone does.
TEST(Command, MidiProgramChangesSelectShippedSounds) {
  const std::string appDir = std::filesystem::path(KVO_RENDER_PATH).parent_path().string();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(appDir + "/sounds"))
    if (entry.path().extension() == ".xml") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_GT(names.size(), 5u);
  // 96 ticks a quarter at 0.5 s: tick 96 is frame 22050. The first note is faded out
  // (all sound off) before the change, the second starts with it; program 99, at tick
  // 144 (frame 33075), has no sound and changes nothing.
  const std::vector<uint8> track = {0x00, 0xc0, 2,    0x00, 0x90, 60, 100, 0x30, 0xb0, 120, 0,
                                    0x30, 0xc0, 5,    0x00, 0x90, 60, 100, 0x30, 0xc0, 99,  // no such sound
                                    0x00, 0xff, 0x2f, 0};
  const std::vector<uint8> smf = Smf(0, {track}, 96);
  const std::string mid = TempPath("programs.mid"), wav = TempPath("programs.wav"), alone = TempPath("alone.wav"),
                    events = TempPath("alone.txt"), first = TempPath("first.wav");
  std::ofstream(mid, std::ios::binary).write(reinterpret_cast<const char*>(smf.data()), std::streamsize(smf.size()));
  const Result r = RunTool({"--midi", mid, "--frames", "44100", "-q", "-o", wav});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "program 99 at frame 33075 has no sound")) << r.err;
  WriteText(events, "0 on 0 60 100\n");
  ASSERT_EQ(
      RunTool({"--sound", appDir + "/sounds/" + names[5], "--events", events, "--frames", "22050", "-q", "-o", alone})
          .status,
      0);
  ASSERT_EQ(
      RunTool({"--sound", appDir + "/sounds/" + names[2], "--events", events, "--frames", "11025", "-q", "-o", first})
          .status,
      0);
  const std::vector<float> got = ReadMonoWav(wav), want = ReadMonoWav(alone), before = ReadMonoWav(first);
  ASSERT_EQ(got.size(), 44100u);
  ASSERT_EQ(want.size(), 22050u);
  for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(got[i], before[i]) << names[2] << " at " << i;
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[22050 + i], want[i]) << names[5] << " at " << i;
  EXPECT_GT(Rms(want, 0, want.size()), 1e-3);
  for (const std::string& p : {mid, wav, alone, events, first}) unlink(p.c_str());
}

// A flood of program changes (100,000, one every third frame, as a red-team file sent
// them) loads only the latest change the synth accepts in each 1024-frame period, at
// its own frame: a few hundred loads instead of 100,000. A change on a channel the synth
// ignores is never loaded and never hides an accepted one earlier in its period.
TEST(Render, ProgramChangesCoalesceToTheLatestOfEachPeriod) {
  struct Case {
    const char* what;
    int32 channel;  // the synth's filter
  } cases[] = {{"every channel", -1}, {"channel 1 only", 0}};
  for (const Case& c : cases) {
    OfflineSynth synth;
    synth.SetChannel(c.channel);
    std::vector<render_event> events;
    for (int64 i = 0; i < 100000; ++i) {
      // Channel byte 0 for two changes in three; the third is channel 2's.
      events.push_back(Ev(3 * i, render_event::kProgram, uint8(i % 3 == 2 ? 1 : 0), uint8(i % 128)));
    }
    events.push_back(Ev(10, render_event::kNoteOn, 0, 60, 100));
    const int64 frames = 3 * 100000 + 1000;
    std::vector<std::pair<int32, int64>> loads;
    ASSERT_TRUE(RenderEvents(
        synth, events, frames, 4096, [](const float*, uint32) { return true; },
        [&](int32 program, int64 frame) { loads.emplace_back(program, frame); }))
        << c.what;
    // One load per period that holds an accepted change: the period's last one.
    const int64 periods = (3 * 99999) / 1024 + 1;
    ASSERT_EQ(int64(loads.size()), periods) << c.what;
    for (int64 p = 0; p < periods; ++p) {
      int64 last = -1;
      for (int64 i = 0; i < 100000; ++i)
        if (3 * i / 1024 == p && (c.channel == -1 || i % 3 != 2)) last = i;
      ASSERT_EQ(loads[size_t(p)], std::make_pair(int32(last % 128), 3 * last)) << c.what << ", period " << p;
    }
  }
}

double RisingCrossingFrequency(const std::vector<float>& x, size_t from, double rate) {
  double firstT = -1, lastT = -1;
  int n = 0;
  for (size_t i = from + 1; i < x.size(); ++i)
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
      if (firstT < 0) firstT = t;
      lastT = t;
      ++n;
    }
  return n < 2 ? 0 : rate * (n - 1) / (lastT - firstT);
}

TEST(Command, TuningAndKeymapFiles) {
  const std::string scl = TempPath("19.scl"), kbm = TempPath("ref.kbm"), bad = TempPath("bad.scl"),
                    events = TempPath("tuned.txt"), wav = TempPath("tuned.wav"), sound = TempPath("circle.xml");
  std::string text = "! 19 equal\n19 equal steps\n19\n";
  for (int i = 1; i < 19; ++i) text += std::to_string(1200.0 * i / 19) + "\n";
  WriteText(scl, text + "2/1\n");
  WriteText(kbm, "0\n0\n127\n60\n60\n261.63\n19\n");
  WriteText(bad, "19 equal steps\n19\n63.157\n1/0\n");
  WriteText(events, "0 on 0 61 100\n");
  // A steady sine at the note frequency: dummyfunction on a circle around the origin.
  const Result r = RunTool({"--events", events, "--expression", "sin(3.14159265*x)", "--tuning", scl, "--keymap", kbm,
                            "--frames", "44100", "-q", "-o", wav});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<float> out = ReadMonoWav(wav);
  const double hz = RisingCrossingFrequency(out, 8820, 44100);
  // The shipped default sound's orbit frequency is fx times the note's; measure the
  // ratio against note 60 rather than assume fx.
  WriteText(events, "0 on 0 60 100\n");
  ASSERT_EQ(RunTool({"--events", events, "--expression", "sin(3.14159265*x)", "--tuning", scl, "--keymap", kbm,
                     "--frames", "44100", "-q", "-o", wav})
                .status,
            0);
  const double hz60 = RisingCrossingFrequency(ReadMonoWav(wav), 8820, 44100);
  EXPECT_NEAR(hz / hz60, std::exp2(1.0 / 19), 1e-3);
  const Result plain =
      RunTool({"--events", events, "--expression", "sin(3.14159265*x)", "--frames", "44100", "-q", "-o", wav});
  EXPECT_NEAR(hz60 / RisingCrossingFrequency(ReadMonoWav(wav), 8820, 44100), 261.63 / 261.6256, 2e-4);

  const Result refused = RunTool({"--events", events, "--tuning", bad, "-o", wav});
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(Has(refused.err, "bad.scl: line 4: the ratio 1/0 is not positive")) << refused.err;
  const Result missing = RunTool({"--events", events, "--tuning", scl, "--keymap", TempPath("none.kbm"), "-o", wav});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(Has(missing.err, "none.kbm")) << missing.err;
  for (const std::string& p : {scl, kbm, bad, events, wav, sound}) unlink(p.c_str());
}

// A document's leaf sample name is the user's samples/ file when there is one, as in
// kvo: a copy of the shipped file sounds the same, another file is what plays, and a
// render never makes the user's folder.
TEST(Command, ALeafSampleIsTheUsersFirst) {
  const std::string appDir = std::filesystem::path(KVO_RENDER_PATH).parent_path().string();
  const std::string data = TempPath("data"), samples = data + "/kvo/samples", events = TempPath("choir.txt");
  const char* before = std::getenv("XDG_DATA_HOME");
  const std::string saved = before ? before : "";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  WriteText(events, "0 on 0 60 100\n");
  auto choir = [&](const char* leaf) {
    const std::string wav = TempPath(leaf);
    const Result r = RunTool(
        {"--sound", appDir + "/sounds/vowel-choir.xml", "--events", events, "--frames", "22050", "-q", "-o", wav});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<float> played = ReadMonoWav(wav);
    unlink(wav.c_str());
    return played;
  };
  const std::vector<float> shipped = choir("shipped.wav");
  EXPECT_FALSE(Exists(data)) << "a render seeds no folder of the user's";
  ASSERT_GT(Rms(shipped, 0, shipped.size()), 1e-3);

  std::filesystem::create_directories(samples);
  std::filesystem::copy_file(appDir + "/samples/vowel.wav", samples + "/vowel.wav");
  EXPECT_EQ(choir("seeded.wav"), shipped);
  std::filesystem::copy_file(appDir + "/samples/drum.wav", samples + "/vowel.wav",
                             std::filesystem::copy_options::overwrite_existing);
  const std::vector<float> mine = choir("mine.wav");
  EXPECT_EQ(mine.size(), shipped.size());
  EXPECT_NE(mine, shipped);

  std::filesystem::remove_all(data);
  unlink(events.c_str());
  if (before)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

// The tunings that ship beside the program all load, each scale with and without the
// shipped keyboard mapping, and play as written.
TEST(Command, ShippedTuningsLoad) {
  const std::string dir = std::filesystem::path(KVO_RENDER_PATH).parent_path().string() + "/tunings";
  int scales = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".scl") continue;
    ++scales;
    tuning_table table;
    std::string error;
    EXPECT_TRUE(LoadTuningFiles(entry.path().string(), "", &table, &error)) << error;
    EXPECT_NEAR(table.freq[60], 261.6256f, 1e-3f) << entry.path();  // degree 0 on middle C
    for (int note = 1; note < 128; ++note) ASSERT_GT(table.freq[note], table.freq[note - 1]) << entry.path();
    ASSERT_TRUE(LoadTuningFiles(entry.path().string(), dir + "/a440-on-a.kbm", &table, &error)) << error;
    EXPECT_FLOAT_EQ(table.freq[69], 440.0f) << entry.path();
  }
  EXPECT_GE(scales, 4);
  tuning_table just;
  std::string error;
  ASSERT_TRUE(LoadTuningFiles(dir + "/just-intonation.scl", "", &just, &error)) << error;
  EXPECT_NEAR(just.freq[67] / just.freq[60], 1.5, 1e-6);
}

std::string Leaf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// What the window refuses to load is refused here too, with the window's reason, said
// once, and no file is written.
TEST(Command, RefusesWhatTheWindowRefuses) {
  const std::string appDir = std::filesystem::path(KVO_RENDER_PATH).parent_path().string();
  const std::string notes = TempPath("notes.xml"), text = TempPath("notes.txt"), gone = TempPath("gone.wav");
  const std::string sampled = TempPath("sampled.xml"), kbm = TempPath("k.kbm"), late = TempPath("late.txt");
  const std::string wav = TempPath("refused.wav");
  WriteText(notes, "some words, no markup");
  WriteText(text, "not audio either");
  WriteText(sampled,
            "<kvosound><kvosamplefunction><samplefile>" + gone + "</samplefile></kvosamplefunction></kvosound>");
  WriteText(kbm, "0\n0\n127\n60\n69\n440.0\n0\n");
  WriteText(late, "10 on 0 60 100\n5 off 0 60 0\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--sound", appDir + "/functions/ripples.xml"},
       "ripples.xml: not a sound document (the root element is kvofunction)"},
      {{"--sound", notes}, Leaf(notes) + ": not a sound document (it is not markup)"},
      {{"--sample", gone}, "Could not load sample: " + Leaf(gone) + " (No such file or directory)"},
      {{"--sample", text}, "Could not load sample: " + Leaf(text) + " (not an audio file that can be decoded)"},
      {{"--sound", sampled}, "Could not load sample: " + Leaf(gone) + " (No such file or directory)"},
      {{"--keymap", kbm}, "--keymap maps a scale: give it with --tuning FILE.scl"},
      {{"--events", late}, Leaf(late) + ":2: frame 5 comes before the previous event's frame 10"},
      {{"--gain", "0.5", "--volume", "0"}, "--gain and --volume exclude each other"},
      {{"--volume", "13"}, "bad volume in dB (-60..12) for --volume: '13'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    for (const char* a : {"--frames", "100", "-o", wav.c_str()}) args.push_back(a);
    const Result r = RunTool(args);
    EXPECT_EQ(r.status, 2) << c.args[1] << ": " << r.err;
    const size_t at = r.err.find(c.message);
    EXPECT_NE(at, std::string::npos) << c.args[1] << ": " << r.err;
    if (at != std::string::npos) {
      EXPECT_EQ(r.err.find(c.message, at + 1), std::string::npos) << "said twice: " << r.err;
    }
    EXPECT_FALSE(Exists(wav));
  }
  for (const std::string& p : {notes, text, sampled, kbm, late}) unlink(p.c_str());
}

// --volume is the window's volume: 0 dB is the default gain of 0.25, -6.02 dB half of it.
TEST(Command, VolumeInDecibels) {
  const std::string events = TempPath("volume.txt"), wav = TempPath("volume.wav");
  WriteText(events, "0 on 0 60 100\n");
  auto render = [&](std::vector<std::string> level) {
    for (const char* a : {"--events", events.c_str(), "--frames", "4410", "-q", "-o", wav.c_str()}) level.push_back(a);
    const Result r = RunTool(level);
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadMonoWav(wav);
  };
  const std::vector<float> plain = render({}), zero = render({"--volume", "0"});
  const std::vector<float> half = render({"--volume", "-6.0206"}), quarter = render({"--gain", "0.125"});
  ASSERT_EQ(plain.size(), 4410u);
  EXPECT_GT(Rms(plain, 0, plain.size()), 1e-3);
  EXPECT_EQ(zero, plain);
  ASSERT_EQ(half.size(), quarter.size());
  for (size_t i = 0; i < half.size(); ++i) ASSERT_NEAR(half[i], quarter[i], 1e-6f) << i;
  unlink(events.c_str());
  unlink(wav.c_str());
}

// The user's own sounds folder: its default.xml plays without --sound, and program n is
// its n-th sound; a user without sounds gets the shipped ones (the tests above).
TEST(Command, TheUsersSoundsAreTheDefaultAndThePrograms) {
  const std::string appDir = std::filesystem::path(KVO_RENDER_PATH).parent_path().string();
  const std::string data = TempPath("data"), sounds = data + "/kvo/sounds";
  std::filesystem::create_directories(sounds);
  std::filesystem::copy_file(appDir + "/sounds/glass-bell.xml", sounds + "/a-bell.xml");
  std::filesystem::copy_file(appDir + "/sounds/round-bass.xml", sounds + "/b-bass.xml");
  std::filesystem::copy_file(appDir + "/sounds/tide-drone.xml", sounds + "/default.xml");
  const std::string note = TempPath("note.txt"), program = TempPath("program.txt"), wav = TempPath("users.wav");
  WriteText(note, "0 on 0 60 100\n");
  WriteText(program, "0 program 0 1\n0 on 0 60 100\n");
  auto render = [&](std::vector<std::string> args) {
    for (const char* a : {"--frames", "8820", "-q", "-o", wav.c_str()}) args.push_back(a);
    const Result r = RunTool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadMonoWav(wav);
  };
  const std::vector<float> drone = render({"--sound", appDir + "/sounds/tide-drone.xml", "--events", note});
  const std::vector<float> bass = render({"--sound", appDir + "/sounds/round-bass.xml", "--events", note});
  const std::vector<float> shipped = render({"--events", note});
  const char* keep = std::getenv("XDG_DATA_HOME");
  const std::string kept = keep ? keep : "";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::vector<float> users = render({"--events", note}), programmed = render({"--events", program});
  if (keep)
    setenv("XDG_DATA_HOME", kept.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  ASSERT_NE(drone, shipped);
  EXPECT_EQ(users, drone);
  ASSERT_NE(bass, drone);
  EXPECT_EQ(programmed, bass);
  std::filesystem::remove_all(data);
  for (const std::string& p : {note, program, wav}) unlink(p.c_str());
}
