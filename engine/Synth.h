// The synthesizer as one object: the sound parameters, the four envelopes, the
// controllers, the voice table, the terrain and the renderer. It is all a host needs,
// whether the host is the window with a sound device, kvo-render or a plugin; it knows
// neither devices nor windows nor files, and starts no thread.
//
// Threads. The audio thread (the device's callback, or the one thread of an offline
// render) calls Render and the other "audio thread only" members. One MIDI thread at a
// time may post events; the window thread changes parameters, envelopes, the terrain,
// the channel and the voice limit. Voice changes from either travel through wait-free
// queues that Render applies at its start, so a voice is never rendered half-made.
#pragma once

#include <cstdint>

#include "engine/Decimator.h"
#include "engine/EnvData.h"
#include "engine/MidiEvent.h"
#include "engine/Reclaimer.h"
#include "engine/Renderer.h"
#include "engine/Tuning.h"
#include "engine/VoiceTable.h"
#include "engine/relaxed.h"
#include "engine/sound_param.h"
#include "engine/terrain.h"

class Synth {
 public:
  // The parameter step: parameters, controllers, envelopes and the terrain are read
  // once per step, on a grid of steps from the synth's start that no period or event
  // moves (so the samples never depend on the period).
  static constexpr uint32_t kStepFrames = Renderer::kStepFrames;

  // The fresh editor's sound (its radius envelopes at 0, so silent), the terrain
  // dummyfunction, gain 0, voice limit 1, every channel accepted, no sample. Throws
  // std::bad_alloc when no reader slot can be had.
  explicit Synth(float frameRate = 44100.0f);
  ~Synth();
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  // --- The records. Fields are relaxed atomics: the window thread writes them one at
  // a time, the audio thread reads them once per step.
  sound_param& Params() { return params_; }
  const sound_param& Params() const { return params_; }
  // kControllerCount values, each the controller's last value / 127. Written by the
  // audio thread as it applies controller events; read by any thread.
  relaxed<float>* Controllers() { return controllers_; }
  const relaxed<float>* Controllers() const { return controllers_; }
  // The 21 slots: written by the audio thread, read by any thread (the orbit display).
  const voice* Voices() const { return voices_.slot; }
  // The envelopes the synth owns (0 dCx/dt, 1 dCy/dt, 2 Ax, 3 Ay). Params() refers to
  // them until a host points its envelope references at envelopes of its own, before
  // the audio thread starts. Window thread only (their point lists).
  EnvData& Envelope(int index) { return *envelopes_[index]; }

  // --- Settings. Any thread unless said.
  // The frame rate of the device (of Render's output, whatever the oversampling). Not
  // while Render runs.
  void SetFrameRate(float rate);
  float FrameRate() const { return frameRate_.load(); }

  // Oversampling: the voices render at factor times the frame rate (their envelopes,
  // orbits and filters true to that rate) and the mix is brought down to it once by a
  // Decimator. 1 (at construction) renders as without; 2, 4 or 8; others are ignored.
  // Any thread; applied at the start of the next Render. With nothing sounding the
  // factor changes at once; under sounding voices the output cross-fades from the old
  // factor to the new over Renderer::kCrossFadeSeconds (the voices render at the higher
  // of the two meanwhile, and the old decimator then plays out its tail), so a change
  // never leaves a gap or a step. A factor asked during a change follows once it ends.
  void SetOversample(int32_t factor);
  int32_t Oversample() const { return askedFactor_.load(); }
  // Any thread: the output frames by which the factor in force delays the output (the
  // decimator's latency, rounded): what a host is told. 0 at the factor 1. Written by
  // the audio thread when it applies a factor.
  uint32_t LatencyFrames() const { return latency_.load(); }
  // The voices' high-pass in double at the factor 1 too (above 1 it always runs in
  // double): for an offline render at a high frame rate of its own, such as a reference
  // for measuring aliasing, where the float filter's rounding would show. Off at
  // construction (1x renders as it always did). Any thread; from the next Render on.
  void SetPreciseFilter(bool on) { preciseAsked_.store(on); }
  bool PreciseFilter() const { return preciseAsked_.load(); }
  // 0..1; other values (and NaN) are ignored.
  void SetGain(float gain) { renderer_.SetGain(gain); }
  float Gain() const { return renderer_.Gain(); }
  // The terrain of the renderer and of note starts, from the next step on. Window
  // thread (whoever installs terrains); the functions must stay loaded until retired
  // through the reclaimer. block is f's block form (an add-on's, giving f's values
  // bit for bit); without one the engine's own terrains get theirs and any other f is
  // called once per voice and sample.
  void SetFunction(terrain_function f, terrain_block_function block = nullptr);
  terrain_function Function() const { return renderer_.Function(); }
  // This synth's sample terrain: what sampler2rfun plays here. Its record and spiral
  // are written by the window thread (whoever loads samples), read by any thread.
  SampleTerrain& Sample() { return sample_; }
  const SampleTerrain& Sample() const { return sample_; }
  terrain_block_function BlockFunction() const { return renderer_.BlockFunction(); }

  // The renderer's kernel (all give the same samples; see Renderer.h): the best this
  // CPU has unless KVO_RENDER_KERNEL names another. The decimator runs eight floats
  // wide with the AVX2 kernel, four with the others (the same samples too). Not while
  // Render runs; false when the CPU cannot run k.
  bool SetRenderKernel(render_kernel k);
  render_kernel RenderKernel() const { return renderer_.Kernel(); }
  // Clamps the output to [-1, 1] after the gain, so that no terrain can send more than
  // full scale to a device. Off at construction (an offline render keeps every value).
  void SetLimiter(bool on) { limiter_.store(on); }
  bool Limiter() const { return limiter_.load(); }
  // Any thread: Render calls in which the limiter clamped a sample (written by audio).
  uint32_t ClippedRenders() const { return clipped_.load(); }

  // -1 accepts every channel, 0..15 one channel byte. Notes, note-offs and controllers
  // of other channels are ignored; all-notes-off is not.
  void SetChannel(int32_t channel) { channel_.store(channel); }
  int32_t Channel() const { return channel_.load(); }

  // --- Window thread (one producer at a time).
  // Lowers the number of voices to n at once (released first, oldest first), then
  // limits new notes to n voices; n is 1..kMaxVoices, others are ignored.
  void SetVoiceLimit(int32_t n);
  // The limit last asked for.
  int32_t VoiceLimit() const { return askedLimit_.load(); }
  // Removes one voice by the renderer's rule.
  void RemoveOneVoice() { voices_.PostRemoveOne(); }
  // Silences every voice from the start of the next period, each fading out over
  // about 5 ms (as all-sound-off does), so nothing clicks.
  void Panic() { voices_.PostPanic(); }
  // A note played on the window itself (the on-screen keyboard): the same voices as a
  // MIDI note, through the window's queue, so it may sound beside any MIDI service.
  // The channel filter applies as to MIDI notes. False when the queue was full.
  bool KeyboardNoteOn(uint8_t channel, uint8_t note, uint8_t velocity) {
    return !Accepts(channel) || voices_.PostWindowNoteOn(note, velocity, channel);
  }
  bool KeyboardNoteOff(uint8_t channel, uint8_t note) {
    return !Accepts(channel) || voices_.PostWindowNoteOff(note, channel);
  }

  // The frequencies of note-ons from the next period on, copied from table; null
  // restores the synth without a tuning (EqualTemperedFrequency, the very numbers it
  // always played). A key the table leaves at 0 does not sound. Notes already sounding
  // keep their pitch. Window thread (one writer); the old table is retired through the
  // reclaimer. Build the table with ParseScala, ParseKeyboardMap and BuildTuning
  // (engine/Tuning.h).
  void SetTuning(const tuning_table* table);
  // Any thread: whether a tuning is set (as last set by the window thread).
  bool HasTuning() const { return voices_.Tuning() != nullptr; }

  // Every channel's pitch-bend range in semitones, 0..24 (others and NaN are
  // ignored), from the next period on; RPN 0 on a channel then changes that channel's
  // range live. 2 at construction. Window thread (one producer, as SetVoiceLimit).
  void SetBendRange(float semitones);
  // The range last set with SetBendRange (not what RPN 0 made of it). Any thread.
  float BendRange() const { return bendRange_.load(); }

  // --- MIDI thread (one producer at a time): the event acts at the start of the next
  // Render. False when the queue was full and the event was dropped (counted).
  bool Post(const midi_event& event);
  bool NoteOn(uint8_t channel, uint8_t note, uint8_t velocity);
  bool NoteOff(uint8_t channel, uint8_t note);
  bool ControlChange(uint8_t channel, uint8_t controller, uint8_t value);
  // The wheel: -8192..8191, 0 the centre (the message's 14 bits less 8192).
  bool PitchBend(uint8_t channel, int32_t bend);
  bool ProgramChange(uint8_t channel, uint8_t program);
  // Releases every note, as note-offs do (pedal-held notes too).
  bool AllNotesOff();
  // Fades every voice out over about 5 ms.
  bool AllSoundOff();

  // --- Program change. The synth plays one sound; a program change it accepts (its
  // channel passes the filter) is published here for the host, which loads the sound
  // off the audio thread. Published, wait-free, by the thread that acts the event: the
  // MIDI thread in Post (at once), the audio thread for an event given to Render (at
  // its frame). Any thread may poll: true when a change has come since *seen (a count
  // the caller keeps, starting at 0); *program is then the latest program, 0..127 (a
  // poller that falls behind skips to it), and *seen is brought up to date.
  bool TakeProgramChange(int32_t* program, uint64_t* seen) const;
  // --- The latest controller message the synth accepted (its channel passes the
  // filter), published the same way (by the MIDI thread in Post, by the audio thread for
  // an event given to Render), for a host that learns a controller number from the
  // player's knob: *controller is then its number, 0..127.
  bool TakeControlChange(int32_t* controller, uint64_t* seen) const;

  // --- Any thread: the active voices as of the last step, and events lost to full
  // queues.
  int32_t CountVox() const { return voices_.CountVox(); }
  uint32_t DroppedEvents() const { return voices_.DroppedCommands(); }
  // Voices ended because they had fallen silent, and voices the load guard removed.
  uint32_t EndedVoices() const { return renderer_.EndedVoices(); }
  uint32_t ShedVoices() const { return shed_.load(); }

  // Audio thread only: the voice table itself, for a host acting as the audio thread
  // between two Render calls (an offline render inspecting or ageing voices).
  VoiceTable& Table() { return voices_; }

  // --- Audio thread only. Applies what the other threads posted, then renders frames
  // samples into out, acting each event (sorted by frame; ties keep their order) just
  // before its frame. Events at or past `frames` act at the end. The samples are the
  // same however a render is cut into calls. Runs with denormals flushed to zero and
  // gives the caller's floating-point mode back. Never allocates, locks, blocks or
  // logs.
  void Render(float* out, uint32_t frames, const midi_event* events = nullptr, uint32_t eventCount = 0);

  // Audio thread only, once per device period: the load guard. A period whose
  // rendering kept the thread busy for 80 % or more of its real-time length removes
  // one voice, released ones first, oldest first. True when a voice was removed.
  bool GuardPeriod(double busySeconds, uint32_t frames);
  // The guard's threshold: true when busySeconds is 80 % or more of frames' duration.
  bool Overloaded(double busySeconds, uint32_t frames) const;

 private:
  bool Accepts(uint8_t channel) const {
    const int32_t filter = channel_.load();
    return filter == -1 || filter == int32_t(channel);
  }
  void Act(const midi_event& event);
  void PublishProgram(uint8_t program);
  void PublishControl(uint8_t controller);
  // Audio thread only: the renderer's steps over count frames of its own rate into
  // out, acting the events before `*next` whose frame (output frames from outStart)
  // falls inside, at factor times their offset.
  void RenderVoices(float* out, uint32_t count, const midi_event* events, uint32_t eventCount, uint32_t* next,
                    uint32_t outStart, uint32_t outFrames, uint32_t factor);
  // Audio thread only: output frames until a change to the asked factor can begin
  // (0: now), or -1 when none is due or one runs.
  int32_t FramesToChange() const;
  void ApplyFactor();  // audio thread only: the asked factor, if it changed
  // Audio thread only: the rate the voices render at, factor times the frame rate.
  void SetVoiceFactor(int32_t factor);
  // Audio thread only: one pass of a factor change's cross-fade over the voices in
  // inner_ (frames output frames), into out.
  void CrossFadePass(float* out, uint32_t frames);
  // Audio thread only: adds the old decimator's tail, fed silence, to frames of out.
  void PlayOutOld(float* out, uint32_t frames);

  relaxed<float> controllers_[kControllerCount];
  EnvData* envelopes_[4];
  sound_param params_;
  SampleTerrain sample_;
  VoiceTable voices_;
  Renderer renderer_;
  // This synth's place among the reclaimer's readers: its Render is one read section.
  kvo::ReaderSlot* readerSlot_;
  bool holding_ = false;  // audio thread only: the read section is held between calls
  relaxed<int32_t> channel_{-1};
  relaxed<int32_t> askedLimit_{1};
  relaxed<uint32_t> shed_{0};
  relaxed<bool> limiter_{false};
  relaxed<uint32_t> clipped_{0};
  relaxed<float> bendRange_{2.0f};
  relaxed<float> frameRate_{44100.0f};
  relaxed<int32_t> askedFactor_{1};
  relaxed<uint32_t> latency_{0};
  relaxed<bool> preciseAsked_{false};
  // Audio thread only: the factor in force (from the start of a change on), the one
  // the voices render at (during a change the higher of the old and the new) and the
  // voices of one pass at that rate.
  int32_t factor_ = 1;
  int32_t voiceFactor_ = 1;
  static constexpr uint32_t kPassFrames = 256;
  float inner_[Decimator::kMaxFactor * kPassFrames] = {};
  // Audio thread only: a change of factor. The cross-fade runs fadeFrames_ output
  // frames (0: none runs), fadeDone_ of them done; the old factor's path fades out
  // while the new one's fades in, the lower of the two taking every so many of the
  // voices' samples into lower_. Then the old decimator plays out its history on
  // silence for flushLeft_ more frames.
  int32_t fadeFrom_ = 1;
  uint32_t fadeFrames_ = 0;
  uint32_t fadeDone_ = 0;
  uint32_t flushLeft_ = 0;
  bool wideDecimator_ = false;  // not while Render runs: decimators made from now on
  Decimator decimator_{1};      // the factor in force
  Decimator old_{1};            // the factor fading out, then playing out
  float lower_[Decimator::kMaxFactor / 2 * kPassFrames] = {};
  // The latest program change: (count << 8) | program, one word so that a poller never
  // pairs one change's count with another's program. Written by the MIDI thread or the
  // audio thread (whichever acts program changes), read by any thread.
  std::atomic<uint64_t> program_{0};
  // The latest controller message: (count << 8) | number, as program_.
  std::atomic<uint64_t> control_{0};
};
