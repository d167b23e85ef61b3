// The sheet's host inside a plugin's UI: every request goes to the plugin as a patch
// message on its events port (or as a control port's value), and what the plugin
// reports on its notify port comes back here. It never touches the plugin's instance,
// so the plugin may run in another process.
//
// The one thing computed here rather than asked for is the terrain image: the function
// view needs the terrain as a function of this process, so an expression the plugin
// plays (or is asked to play) is also compiled here, in the background, with the same
// compiler the plugin uses; its alerts are the checker's and the compiler's messages.
//
// UI thread only (the host's thread that calls the UI's port_event and idle), except
// the compile's wake-up, which comes from the compile thread.
#pragma once

#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/SampleTerrain.h"
#include "engine/relaxed.h"
#include "engine/sound_param.h"
#include "engine/voice.h"
#include "plugin/Protocol.h"
#include "presets/SynthHost.h"

class BackgroundCompiler;
class EnvData;

class PluginHost : public SynthHost {
 public:
  // How bytes reach one of the plugin's ports: the UI's write function. protocol is 0
  // for a control port's float, else the URID of atom:eventTransfer.
  using port_writer = std::function<void(uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)>;

  // appDirectory holds functions/addon.c for the compile of the terrain image. map
  // outlives the host.
  PluginHost(LV2_URID_Map* map, port_writer write, std::string appDirectory);
  ~PluginHost() override;
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // What the plugin reported, for the UI to show. Each is called from Receive (or
  // ReceiveControl), on the UI thread; unset ones are skipped.
  struct listeners {
    std::function<void(preset_field field, const std::string& text)> number;
    std::function<void(int32_t envelope)> envelope;  // Envelope(envelope) holds the new points
    std::function<void(const std::string& expression)> expression;
    std::function<void(const std::string& path)> sample;
    // The sample frequency, the display width and the link points, as field texts.
    std::function<void(preset_field field, const std::string& text)> field;
    std::function<void(const std::string& scala, const std::string& keymap)> tuning;
    std::function<void(const std::string& text)> message;
    std::function<void(int32_t voices)> voiceLimit;
    std::function<void(int32_t channel)> channel;  // -1 every channel, else 0..15
    std::function<void(int32_t factor)> quality;   // Oversample() holds it already
    std::function<void()> preview;                 // SharedSample() holds the new one
  } heard;

  // An atom the plugin sent on its notify port (a patch:Set, else ignored).
  void Receive(const LV2_Atom* atom);
  // The envelopes the orbit display evaluates (the sheet's own, which follow the
  // plugin's); each outlives the host or is replaced by null before it goes.
  void SetEnvelopeData(int32_t index, EnvData* data);
  // A control port's value as the host reports it.
  void ReceiveControl(uint32_t port, float value);
  // Asks the plugin for every property, the display's (envelopes, voices and
  // controllers) included.
  void AskAll();
  // Sends what waits to be sent (envelopes, see SetEnvelope); the UI calls it from its
  // idle call.
  void Tick();
  // The least time between two envelopes sent: the plugin takes only a few at once
  // (two in flight today) and drops the rest, and a document sets all four together.
  static constexpr std::chrono::milliseconds kEnvelopeGap{50};
  // While quiet, nothing reaches the plugin: the sheet sends its built-in defaults as it
  // is built, which must not overwrite the sound the plugin plays.
  void SetQuiet(bool quiet) { quiet_ = quiet; }

  // The sheet's requests.
  field_outcome SetField(preset_field field, const char* text) override;
  void SetSampleFrequency(float hz) override;
  void SetEnvelope(int32_t index, const std::vector<envelope_point>& points) override;
  std::vector<envelope_point> Envelope(int32_t index) const override;
  // The range goes to the plugin's bend range property, and comes back from it.
  void SetBendRange(float semitones) override;
  float BendRange() const override { return bendRange_; }
  // The factor goes to the plugin's quality port, and comes back from it.
  void SetOversample(int32_t factor) override;
  int32_t Oversample() const override { return oversample_; }
  void InstallExpression(const std::string& expression) override;
  void SetCompileDone(std::function<void(const compile_result&)> done, std::function<void()> wake) override;
  bool DeliverCompile() override;
  bool CompileBusy() const override;
  sample_result LoadSample(const std::string& path) override;
  bool SetTuning(const std::string& scalaPath, const std::string& keymapPath, std::string* error) override;
  void SetChannel(int32_t channel) override;
  void SetVoiceLimit(int32_t voices) override;
  void Panic() override;
  bool KeyboardNote(bool on, int32_t channel, int32_t note, int32_t velocity) override;
  int32_t Orbits(voice_orbit* out, int32_t capacity) override;
  int32_t CountVoices() const override;
  uint32_t ClippedRenders() const override { return 0; }
  // What the function view draws for the sample terrain: the plugin's preview of it
  // (the sample itself is decoded only in the plugin).
  const SampleTerrain* SharedSample() const override { return &preview_; }
  bool TakeProgramChange(int32_t*, uint64_t*) const override { return false; }
  // The plugin's report of each controller message it accepted.
  bool TakeControlChange(int32_t* controller, uint64_t* seen) const override;

  // The number as the UI shows it: the shortest text that reads back as the value (a
  // controller number as a whole number), in the C locale.
  static std::string NumberText(float value, bool integer);

 private:
  // Forges one message with build and sends it to the events port; false when it did
  // not fit or the host is quiet.
  bool Send(const std::function<bool(LV2_Atom_Forge*)>& build);
  bool SendMidi(uint8_t status, uint8_t data1, uint8_t data2);
  void WriteControl(uint32_t port, float value);
  // Sends one waiting envelope unless one went less than kEnvelopeGap ago.
  void SendEnvelopes();
  // The orbits property: for each sounding voice its point count n, then n (x, y)
  // pairs; the voices it names sound, the rest not.
  void ReadOrbits(const float* values, uint32_t count);
  // The sample preview property: frames per turn, spacing, frames (none: no sample).
  void ReadPreview(const float* values, uint32_t count);
  // Compiles expression here for the terrain image (the plugin is not asked).
  void CompileForImage(const std::string& expression);
  void Wake();

  LV2_URID_Map* map_;
  port_writer write_;
  std::string appDirectory_;
  kvo_lv2::uris uris_{};
  LV2_URID eventTransfer_ = 0;
  LV2_Atom_Forge forge_{};
  std::vector<uint8_t> buffer_;
  bool quiet_ = false;

  sound_param numbers_{};  // the numbers as last sent or reported, read as the sheet reads them
  std::vector<envelope_point> envelopes_[4];
  // Envelopes edited here and not sent yet (the newest points of each are sent).
  bool envelopeWaits_[4] = {};
  std::chrono::steady_clock::time_point lastEnvelopeSent_{};
  // The sounding voices' orbits as the plugin last reported them.
  std::vector<voice_orbit> orbits_;
  SampleTerrain preview_;  // the UI thread is its one writer
  float bendRange_ = 2.0f;
  int32_t oversample_ = 1;
  std::string tuning_, keymap_;
  uint64_t controllersHeard_ = 0;  // the plugin's latest-controller reports, counted
  int32_t latestController_ = 0;

  std::unique_ptr<BackgroundCompiler> compiler_;  // made on the first compile
  std::function<void(const compile_result&)> done_;
  mutable std::mutex wakeGuard_;  // wake_ is read on the compile thread
  std::function<void()> wake_;
  std::string imageExpression_;  // the expression the image shows or is being compiled for
};
