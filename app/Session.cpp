#include "app/Session.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <utility>

#include "engine/Reclaimer.h"
#include "sys/Clock.h"
#include "io/SampleLoader.h"
#include "presets/HeadlessSound.h"
#include "presets/Playing.h"
#include "presets/UserFiles.h"
#include "sys/AtomicFile.h"

Session::Session(session_options options)
    : options_(std::move(options)), compile_(SynchronousCompile([](std::function<void()> unload) {
        // Unloaded once the synth has left every buffer, and ended every cross-fade,
        // that could still run it.
        kvo::Retire(std::move(unload));
        kvo::CollectRetired();
      })) {
  if (options_.appDirectory.empty()) options_.appDirectory = ProgramFolder();
  synth_.SetVoiceLimit(options_.voices);
  synth_.SetChannel(options_.channel);
}

Session::~Session() { StopDevices(); }

void Session::PrepareUserFolder() {
  std::string error;
  if (SeedUserFolder(ProgramFolder(), UserFolder(), &error) < 0) std::fprintf(stderr, "kvo: %s\n", error.c_str());
  // What saves killed outright left (no handler runs on SIGKILL or a power cut): only
  // our own temporaries' names, and only those no live writer holds.
  if (UserFolder().empty()) return;
  RemoveStaleTemporaries(UserFolder());
  for (const char* kind : kUserFolderKinds) RemoveStaleTemporaries(UserFolder(kind));
}

std::string Session::FindSample(const std::string& given) const {
  // A leaf name resolves into the program's samples/; the user's copy of it wins.
  const std::string programSamples = options_.appDirectory + "/samples/";
  if (given.compare(0, programSamples.size(), programSamples) == 0 &&
      given.find('/', programSamples.size()) == std::string::npos)
    return ::FindSample(given.substr(programSamples.size()), options_.appDirectory, UserFolder());
  return given;
}

HeadlessSound& Session::Sound() {
  if (!sound_) {
    sound_ = std::make_unique<HeadlessSound>(&synth_, options_.appDirectory);
    sound_->SetCompiler(compile_);
    sound_->SetProgramName(options_.program);
    sound_->SetSampleDecoder([](const std::string& file) { return DecodeSample(file); });
    if (options_.userSamples) sound_->SetSampleFinder([this](const std::string& given) { return FindSample(given); });
  }
  return *sound_;
}

sound_load Session::LoadSound(const std::string& path) {
  HeadlessSound& sound = Sound();
  const size_t before = sound.Alerts().size();
  sound_load load;
  load.read = sound.LoadSoundDocument(path.c_str());
  load.alerts.assign(sound.Alerts().begin() + std::ptrdiff_t(before), sound.Alerts().end());
  return load;
}

std::string Session::SoundProgramFolder() const { return ProgramSoundsFolder(options_.appDirectory, UserFolder()); }

sound_load Session::LoadProgram(int program, std::string* path) {
  *path = SoundForProgram(SoundProgramFolder(), program);
  return path->empty() ? sound_load{} : LoadSound(*path);
}

std::vector<std::string> Session::CompileExpression(const std::string& expression, std::string* text) {
  // The synth's note starts follow its renderer's terrain.
  return compile_(expression, options_.appDirectory,
                  [this, text](const std::string& built, addon_function function, addon_block_function block) {
                    if (text) *text = built;
                    synth_.SetFunction(function, block);
                  });
}

void Session::OpenNullAudio() {
  std::string error;
  audio_ = OpenAudioOutput("null", synth_, options_.clientName, &error);
  if (!audio_) std::fprintf(stderr, "kvo: %s\n", error.c_str());
}

void Session::OpenDevices() {
  std::string error;
  audio_ = OpenAudioOutput(options_.audio, synth_, options_.clientName, &error);
  if (!audio_) {
    std::fprintf(stderr, "kvo: %s\nkvo: playing without sound output\n", error.c_str());
    OpenNullAudio();
  }
  // "auto" may itself end on the null device when no real one answered.
  noMixer_ = options_.audio != "null" && (!audio_ || std::string(audio_->Name()) == "null");
  // The device's own rate, so a note sounds the same at any rate. Nothing renders yet.
  if (audio_ && audio_->FrameRate() > 0 && audio_->FrameRate() != synth_.FrameRate())
    synth_.SetFrameRate(audio_->FrameRate());

  error.clear();
  midi_ = OpenMidiInput(options_.midi, synth_, audio_.get(), options_.clientName, &error);
  if (!midi_) {
    std::fprintf(stderr, "kvo: %s\nkvo: playing without MIDI input\n", error.c_str());
    error.clear();
    midi_ = OpenMidiInput("none", synth_, audio_.get(), options_.clientName, &error);
  }
  std::fprintf(stderr, "kvo: audio output \"%s\", MIDI service \"%s\"\n", audio_ ? audio_->Name() : "none",
               midi_ ? midi_->Name() : "none");
  noMidi_ = options_.midi != "none" && (!midi_ || std::string(midi_->Name()) == "none");
  if (midi_ && !options_.midiSource.empty()) startSource_ = ConnectMidiSource(options_.midiSource);
}

std::string Session::ConnectMidiSource(const std::string& wanted) {
  // A keyboard keeps its name across plugs and boots; its ALSA numbers may not.
  for (const midi_source& source : midi_->Sources()) {
    if (source.name != wanted && source.key != wanted) continue;
    if (midi_->Connect(source.key)) {
      std::fprintf(stderr, "kvo: MIDI source \"%s\" connected\n", source.name.c_str());
      return source.key;
    }
  }
  std::fprintf(stderr, "kvo: the MIDI source \"%s\" of the last run is not there\n", wanted.c_str());
  return "";
}

void Session::DropMidi() {
  if (midiGoing_) midiGoing_();
  midi_.reset();
}

void Session::Start() {
  // What goes to a device is clamped to full scale after the gain: no terrain can send
  // more than that to the next client or the speakers. Set before the callback runs.
  synth_.SetLimiter(true);
  if (audio_ && !audio_->Start()) {
    std::fprintf(stderr, "kvo: the audio output \"%s\" did not start\n", audio_->Name());
    // A JACK MIDI input lives on the output's client, which is of no use now.
    if (midi_ && std::string(midi_->Name()) == "jack") DropMidi();
    audio_.reset();
    OpenNullAudio();
    noMixer_ = true;
    if (audio_ && !audio_->Start()) audio_.reset();
  }
  if (audio_) synth_.SetGain(VolumeGain(options_.volume));
}

void Session::SetVolume(double decibels) {
  options_.volume = decibels;
  if (audio_) synth_.SetGain(VolumeGain(decibels));
}

device_change Session::CheckDevices() {
  if (goneDevice_.empty()) {
    if (!audio_ || !audio_->Gone()) return device_change::kNone;
    goneDevice_ = audio_->Name();
    lastRetry_ = MonotonicMicroseconds() / 1e6;
    // The dead client goes at once: libjack cannot open a new one beside it.
    StopDevices();
    std::fprintf(stderr, "kvo: the %s server went away; kvo plays again when one comes back\n", goneDevice_.c_str());
    return device_change::kWentAway;
  }
  const double now = MonotonicMicroseconds() / 1e6;
  if (now - lastRetry_ < 1.0) return device_change::kNone;
  lastRetry_ = now;
  std::string error;
  std::unique_ptr<AudioOutput> fresh = OpenAudioOutput(goneDevice_, synth_, options_.clientName, &error);
  if (!fresh) return device_change::kNone;
  audio_ = std::move(fresh);
  if (audio_->FrameRate() > 0 && audio_->FrameRate() != synth_.FrameRate()) synth_.SetFrameRate(audio_->FrameRate());
  error.clear();
  midi_ = OpenMidiInput(options_.midi, synth_, audio_.get(), options_.clientName, &error);
  if (!midi_) midi_ = OpenMidiInput("none", synth_, audio_.get(), options_.clientName, &error);
  if (!audio_->Start()) {
    StopDevices();
    return device_change::kNone;
  }
  synth_.SetGain(VolumeGain(options_.volume));
  std::fprintf(stderr, "kvo: the %s server is back: audio output \"%s\", MIDI service \"%s\"\n", goneDevice_.c_str(),
               audio_->Name(), midi_ ? midi_->Name() : "none");
  goneDevice_.clear();
  return device_change::kCameBack;
}

void Session::StopDevices() {
  DropMidi();
  if (audio_) audio_->Stop();
  audio_.reset();
}
