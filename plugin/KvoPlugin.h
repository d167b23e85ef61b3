// One instance of the LV2 instrument: a Synth, the ports a host connects, the
// properties host and plugin window set and hear (plugin/Protocol.h), and the
// hand-over of sounds built off the audio thread.
//
// Threads, in LV2's terms:
// - audio thread: Run, WorkResponse (the host calls it in the run context). Never
//   allocates, locks, blocks, logs or does file I/O. It is the only thread that posts
//   to the synth's voice-command queue after instantiation (the voice limit), so that
//   queue keeps its single producer.
// - worker thread: Work. Compiles expressions, loads samples and documents (reading
//   files, running gcc) and unloads add-ons the audio thread has left.
// - state threads: Save (any non-real-time thread, possibly while Run runs), Restore
//   (never concurrently with Run: the plugin does not declare thread-safe restore).
// Work, Save and Restore share the sound (PluginSound) under soundMutex_, which the
// audio thread never takes.
//
// A tuning is built and installed on the worker (Synth::SetTuning copies the table and
// retires the old one through the reclaimer; the worker is the plugin's one writer of
// it, and Restore takes the same mutex). A sound's bend range and a program change go
// through the worker and back like a terrain: the audio thread sees the program in
// the synth, schedules the load, and WorkResponse sets the new sound's range, so it
// stays the one producer on the synth's voice-command queue.
//
// A new terrain goes worker -> WorkResponse (audio thread: Synth::SetFunction) -> the
// next Run schedules the retirement of the add-on it replaced -> worker (unloaded once
// every render that might still run it is over).
//
// Texts and envelopes travel between the audio thread and the worker in slots of the
// instance (TextSlots.h), so that the host's worker ring carries only small headers.
// The sound's numbers are set by the audio thread as they come (one relaxed word each)
// and reported back; everything else is applied on the worker and reported through
// its response.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "engine/Synth.h"
#include "plugin/PluginPorts.h"
#include "plugin/PluginSound.h"
#include "plugin/TextSlots.h"
#include "presets/PresetDocuments.h"

class KvoPlugin {
 public:
  // The longest property value (expression or path) taken, in bytes: the longest
  // expression the compiler takes. Longer ones are refused with a log line and a
  // message on the notify port.
  static constexpr uint32_t kMaxValueBytes = 4096;
  // The largest state restored (the sound document's text), as for files.
  static constexpr size_t kMaxStateBytes = size_t(16) << 20;
  // The most bytes of one envelope as a property (its points, three floats each).
  static constexpr uint32_t kEnvelopeBytes = uint32_t(kMaxEnvelopePoints) * kvo_lv2::kFloatsPerPoint * sizeof(float);
  // MIDI events collected per Render; more in one block are rendered in pieces.
  static constexpr uint32_t kMaxEvents = 1024;

  // Instantiation thread. Loads sounds/default.xml from the bundle (it sounds at once).
  // Ok() is false when a required feature is missing.
  KvoPlugin(double rate, const char* bundlePath, const LV2_Feature* const* features);
  ~KvoPlugin();
  KvoPlugin(const KvoPlugin&) = delete;
  KvoPlugin& operator=(const KvoPlugin&) = delete;
  bool Ok() const { return ok_; }

  // Audio thread (or the instantiation thread before the first Run).
  void Connect(uint32_t port, void* data);
  void Run(uint32_t frames);
  LV2_Worker_Status WorkResponse(uint32_t size, const void* data);

  // Worker thread.
  LV2_Worker_Status Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                         const void* data);

  // State threads (see above).
  LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
                        const LV2_Feature* const* features);
  LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t flags,
                           const LV2_Feature* const* features);

 private:
  enum property_bit : uint32_t {
    kExpressionBit = 1,
    kSampleBit = 2,
    kDocumentBit = 4,
    kTuningBit = 8,
    kKeymapBit = 16,
    kMessageBit = 32,
    kAllBits = 31  // what a patch:Get asks for (the message is sent once, when it comes)
  };
  struct property_text {
    char text[kMaxValueBytes + 1] = {};
    bool known = false;  // false: too long to carry, not reported
  };

  // Audio thread.
  void ApplyControls();
  void HandleMessage(const LV2_Atom_Object* object);
  float NumberValue(preset_field field);
  // Hands text to the worker through a slot; false (nothing scheduled) when the queue
  // or the slots are full.
  bool Schedule(uint32_t kind, const char* text, uint32_t length, image_id image = -1, int32_t number = 0);
  // A value the audio thread refused (longer than kMaxValueBytes when length is given,
  // else no slot free): the worker logs it and sends the message.
  void Refuse(uint32_t kind, uint32_t length);
  void Notify(uint32_t frames);
  // Asks the worker for the orbits when a 30th of a second has passed.
  void RequestOrbits(uint32_t frames);

  // Worker / state threads, under soundMutex_. Logs the sound's alerts; with respond
  // (the worker) they also go to the audio thread for the notify port, else (the
  // instantiation and restore, which never run beside Run) straight into message_.
  void LogAlerts(LV2_Worker_Respond_Function respond = nullptr, LV2_Worker_Respond_Handle handle = nullptr);
  void SendMessage(const std::string& text, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle);
  // newNumbers: the sound's numbers changed (a document), so the host hears them all.
  void Respond(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, bool newNumbers, uint32_t changed,
               const char* documentPath);
  void RetireImage(image_id image);
  // Reads and installs the tuning files (an empty scala path: the default tuning).
  // False, with the error logged, when a file cannot be used; nothing changes then.
  bool InstallTuning(const std::string& scala, const std::string& keymap);
  void RespondTuning(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle);
  // The sheet's field properties and the envelopes (those in mask, bit = envelope) as
  // the sound has them now, for the notify port; without respond (instantiation,
  // restore) straight into the audio thread's records.
  void RespondFields(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle);
  void RespondEnvelopes(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t mask);
  // The orbits of the sounding voices, predicted as the window's function view does.
  void RespondOrbits(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle);
  // The sample preview (an empty one for an expression), once a display has asked.
  void RespondPreview(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle);
  // Applies an envelope property's floats; false, with the reason, when they are no
  // envelope.
  bool ApplyEnvelope(uint32_t index, const float* values, uint32_t count, std::string* why);

  bool ok_ = false;
  std::string bundle_;
  LV2_URID_Map* map_ = nullptr;
  LV2_Worker_Schedule* schedule_ = nullptr;
  LV2_Log_Logger logger_{};
  kvo_lv2::uris uris_{};

  Synth synth_;

  // Ports, written by Connect.
  const LV2_Atom_Sequence* events_ = nullptr;
  float* out_ = nullptr;
  LV2_Atom_Sequence* notify_ = nullptr;
  const float* controls_[kvo_lv2::kPortCount] = {};
  float* latencyOut_ = nullptr;

  // The sound's oversampling factor: the quality port's when it last changed, else the
  // last document's. Written by the audio thread (the port) and by the worker and state
  // threads (a document), read by the state thread's save.
  std::atomic<int32_t> oversample_{1};

  // Audio thread only.
  float last_[kvo_lv2::kPortCount] = {};
  uint64_t numberBits_ = 0;     // the sound's numbers to report in the next Run (bit = field)
  image_id currentImage_ = -1;  // the add-on of the playing terrain
  static constexpr uint32_t kMaxRetiring = 8;
  image_id retiring_[kMaxRetiring] = {};  // replaced, to be unloaded by the worker
  uint32_t retireCount_ = 0;
  // Frames until the worker is asked to collect again: an add-on retired while a
  // cross-fade still runs from it can only go at a collection after the fade.
  uint32_t collectIn_ = 0;
  uint32_t notifyBits_ = 0;  // properties to report in the next Run
  property_text expression_, sample_, document_, tuningText_, keymapText_, message_;
  uint64_t programsSeen_ = 0;       // Synth::TakeProgramChange's count
  int32_t pendingProgram_ = -1;     // a program change the worker queue had no room for
  uint64_t controlsSeen_ = 0;       // Synth::TakeControlChange's count
  int32_t pendingController_ = -1;  // the latest controller for a window, not yet sent
  float fieldValues_[kvo_lv2::kFieldCount] = {};
  uint32_t fieldBits_ = 0;                                                    // fields to report (bit = field index)
  float bendRange_ = kDefaultBendRange;                                       // the range the synth was last given
  bool bendRangeAsked_ = false;                                               // to be reported
  int32_t pendingEnvelope_[kvo_lv2::kEnvelopeProperties] = {-1, -1, -1, -1};  // envelopeOut_ slots to report
  double rate_ = 44100;
  // A display has asked for the envelopes or the orbits (or for everything): from then
  // on they are
  // reported. Written by the audio thread, read by the worker and state threads.
  std::atomic<bool> displayAsked_{false};
  uint32_t framesSinceOrbits_ = 0;
  bool orbitsShown_ = false;    // the last orbits sent held a voice
  bool orbitsAsked_ = false;    // the worker is predicting them
  int32_t pendingOrbits_ = -1;  // their slot in orbitsOut_, to be reported
  midi_event pending_[kMaxEvents];
  LV2_Atom_Forge forge_{};

  // Texts on their way: audio -> worker (one value each), worker -> audio (a terrain's
  // text and a document path, NUL-separated, or a message).
  text_slots<8, kMaxValueBytes> requestTexts_;
  text_slots<8, 2 * kMaxValueBytes + 1> responseTexts_;
  // Envelopes on their way: a property's floats to the worker, and the worker's
  // envelopes as they now play to the notify port.
  text_slots<2, kEnvelopeBytes> envelopeIn_;
  text_slots<kvo_lv2::kEnvelopeProperties * 2, kEnvelopeBytes> envelopeOut_;
  // The orbits, worker -> audio: per voice a count and up to 64 points.
  static constexpr uint32_t kOrbitBytes = kVoiceSlots * (1 + 2 * 64) * sizeof(float);
  text_slots<2, kOrbitBytes> orbitsOut_;
  // The sample preview, worker -> audio: its two numbers and frames.
  static constexpr uint32_t kPreviewBytes = (2 + kvo_lv2::kPreviewFrames) * sizeof(float);
  text_slots<2, kPreviewBytes> previewOut_;
  int32_t pendingPreview_ = -1;  // audio thread: its slot, to be reported

  // Worker and state threads.
  std::mutex soundMutex_;
  std::unique_ptr<PluginSound> sound_;
  std::string tuningPath_, keymapPath_;  // the files of the tuning playing
  std::string tuningError_;              // why the last tuning could not be installed
};
