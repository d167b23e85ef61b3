#include "plugin/KvoPlugin.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "presets/FieldText.h"
#include "engine/MidiEvent.h"
#include "engine/NoDenormals.h"
#include "engine/Reclaimer.h"
#include "engine/SampleTerrain.h"
#include "presets/Orbit.h"
#include "presets/Playing.h"
#include "presets/SoundState.h"
#include "sys/AtomicFile.h"

using namespace kvo_lv2;

namespace {

// Worker requests: a header naming the slot that holds the text (if any).
enum request_kind : uint32_t {
  kSetExpression,
  kSetSample,
  kLoadDocument,
  kRetire,
  kSetTuning,
  kSetKeymap,
  kLoadProgram,
  kRefused,      // number: the refused value's length (0: no slot was free); kind: what it set
  kSetField,     // number: the field property's index; value
  kSetEnvelope,  // number: the envelope; slot: its floats, in envelopeIn_
  kGetEnvelopes,
  kSaveSound,
  kOrbits,
  kSetBendRange,  // value: semitones, within the sound's range
  kGetPreview
};
struct request_header {
  uint32_t kind;
  int32_t slot;     // the text's slot, -1 for none
  image_id image;   // kRetire: the add-on to unload (-1: only collect)
  int32_t number;   // kLoadProgram: the program, 0..127; kRefused: see above
  uint32_t target;  // kRefused: the request kind of the refused value
  float value;      // kSetField, kSetBendRange
};

// Worker responses, by their first word. A sound: a terrain to install (or none),
// whether the sound's numbers changed (a document), the sound's bend range when it
// changed, and the texts of the properties that changed. A tuning: the texts of the
// tuning properties (the tuning itself is installed already). A message: its text.
enum response_kind : uint32_t {
  kSoundResponse,
  kTuningResponse,
  kMessageResponse,
  kFieldsResponse,
  kEnvelopeResponse,
  kOrbitsResponse,
  kPreviewResponse
};
enum response_flag : uint32_t {
  kHasTerrain = 1,
  kNewNumbers = 2,
  kTerrainIsSample = 4,
  kTextsKnown = 8,
  kHasBendRange = 16
};
struct response_header {
  uint32_t kind;  // kSoundResponse
  float bendRange;
  terrain_function function;
  terrain_block_function block;
  image_id image;
  uint32_t flags;
  uint32_t changed;         // property bits
  int32_t slot;             // the texts' slot (-1 for none):
  uint32_t terrainLength;   // the expression or the sample path, then
  uint32_t documentLength;  // the document path, each followed by a NUL
};
struct tuning_response {
  uint32_t kind;                        // kTuningResponse
  int32_t slot;                         // -1: a path too long to report (or no slot free)
  uint32_t tuningLength, keymapLength;  // the two paths in the slot, each followed by a NUL
};
struct message_response {
  uint32_t kind;  // kMessageResponse
  int32_t slot;
};
struct fields_response {
  uint32_t kind;  // kFieldsResponse
  float values[kFieldCount];
};
struct orbits_response {
  uint32_t kind;  // kOrbitsResponse
  int32_t slot;   // in orbitsOut_, -1 when none was free
};
struct preview_response {
  uint32_t kind;  // kPreviewResponse
  int32_t slot;   // in previewOut_
};
struct envelope_response {
  uint32_t kind;  // kEnvelopeResponse
  uint32_t index;
  int32_t slot;  // in envelopeOut_
};

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The bytes of a channel message with this status (0 for what the synth never plays:
// data bytes, system messages).
uint32_t MessageLength(uint8_t status) {
  switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
      return 3;
    case 0xC0:
    case 0xD0:
      return 2;
    default:
      return 0;
  }
}

// What a host may take: every sample in [-1, 1], whatever a terrain computes, and no
// infinity or NaN (they become silence).
void Limit(float* out, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i) {
    const float x = out[i];
    if (!(x >= -1.0f && x <= 1.0f)) out[i] = std::isfinite(x) ? (x > 0 ? 1.0f : -1.0f) : 0.0f;
  }
}

// The document text with the sample file named by path: the host may have moved the
// file into its session. Only the first samplefile, and only in a sound whose
// function is a sample (an expression anywhere in it wins when it is applied).
std::string WithSampleFile(std::string text, const std::string& path) {
  if (text.find("<kvofunction>") != std::string::npos) return text;
  const std::string open = "<samplefile>", close = "</samplefile>";
  const size_t begin = text.find(open);
  const size_t end = begin == std::string::npos ? begin : text.find(close, begin);
  if (end == std::string::npos) return text;
  std::string escaped;
  for (char c : path) {
    if (c == '&')
      escaped += "&amp;";
    else if (c == '<')
      escaped += "&lt;";
    else
      escaped += c;
  }
  const size_t from = begin + open.size();
  return text.replace(from, end - from, escaped);
}

void CopyText(char* to, const char* from, uint32_t length) {
  std::memcpy(to, from, length);
  to[length] = '\0';
}

// The sample terrain as a display draws it without the sample: frames per turn, turn
// spacing, frames. A sample longer than the preview is sampled along a spiral over the
// same disc with fewer frames a turn and wider turns, each frame the terrain's value
// where that spiral puts it (frame f at radius spacing * f / T, angle 2 pi f / T).
std::vector<float> SamplePreview(const sample_view& sample) {
  const int32_t length = sample.record->length;
  if (length <= 0 || !(sample.T > 0.0f) || !(sample.alphap > 0.0f)) return {};
  std::vector<float> out;
  if (uint32_t(length) <= kPreviewFrames) {
    out.reserve(size_t(length) + 2);
    out.insert(out.end(), {sample.T, sample.alphap});
    out.insert(out.end(), sample.record->frames.get(), sample.record->frames.get() + length);
    return out;
  }
  const double radius = double(sample.alphap) * length / sample.T;
  const double turn = std::min(double(sample.T), double(kPreviewTurnFrames));
  const double spacing = radius * turn / kPreviewFrames;
  out.reserve(kPreviewFrames + 2);
  out.insert(out.end(), {float(turn), float(spacing)});
  for (uint32_t f = 0; f < kPreviewFrames; ++f) {
    const double r = spacing * f / turn, angle = 2.0 * M_PI * f / turn;
    out.push_back(sample.Value(float(r * std::cos(angle)), float(r * std::sin(angle))));
  }
  return out;
}

}  // namespace

KvoPlugin::KvoPlugin(double rate, const char* bundlePath, const LV2_Feature* const* features)
    : bundle_(bundlePath ? bundlePath : "."), synth_(float(rate)) {
  rate_ = rate;
  while (bundle_.size() > 1 && bundle_.back() == '/') bundle_.pop_back();
  LV2_Log_Log* log = nullptr;
  for (int i = 0; features && features[i]; ++i) {
    if (!std::strcmp(features[i]->URI, LV2_URID__map)) map_ = static_cast<LV2_URID_Map*>(features[i]->data);
    if (!std::strcmp(features[i]->URI, LV2_WORKER__schedule))
      schedule_ = static_cast<LV2_Worker_Schedule*>(features[i]->data);
    if (!std::strcmp(features[i]->URI, LV2_LOG__log)) log = static_cast<LV2_Log_Log*>(features[i]->data);
  }
  lv2_log_logger_init(&logger_, map_, log);
  if (!map_ || !schedule_) {
    lv2_log_error(&logger_, "kvo: the host gives no %s\n", !map_ ? LV2_URID__map : LV2_WORKER__schedule);
    return;
  }
  uris_.Map(map_);
  lv2_atom_forge_init(&forge_, map_);

  // As kvo-render configures its synth, so that the same events give the same samples.
  synth_.SetGain(kDefaultGain);
  synth_.SetChannel(-1);
  synth_.SetVoiceLimit(kDefaultVoices);

  sound_ = std::make_unique<PluginSound>(&synth_, bundle_);
  const std::string defaultSound = bundle_ + "/sounds/default.xml";
  sound_->ApplyDocumentFile(defaultSound.c_str());
  PluginSound::terrain terrain;
  if (sound_->TakeTerrain(&terrain)) {
    synth_.SetFunction(terrain.function, terrain.block);  // nothing renders yet
    currentImage_ = terrain.image;
    sound_->Installed();
  }
  float range;
  if (sound_->TakeBendRange(&range)) synth_.SetBendRange(range), bendRange_ = range;  // before the first Run
  int32_t factor;
  if (sound_->TakeOversample(&factor)) oversample_.store(factor);
  LogAlerts();
  int32_t program;
  synth_.TakeProgramChange(&program, &programsSeen_);
  tuningText_.known = keymapText_.known = true;
  const std::string expression = sound_->ExpressionText(), samplePath = sound_->SamplePath();
  if ((expression_.known = expression.size() <= kMaxValueBytes))
    CopyText(expression_.text, expression.c_str(), uint32_t(expression.size()));
  if ((sample_.known = samplePath.size() <= kMaxValueBytes))
    CopyText(sample_.text, samplePath.c_str(), uint32_t(samplePath.size()));
  document_.known = true;
  RespondFields(nullptr, nullptr);  // nothing runs yet

  last_[kVoicesPort] = float(kDefaultVoices);
  last_[kChannelPort] = float(kOmni);
  last_[kGainPort] = kDefaultGain;
  last_[kQualityPort] = float(kDefaultOversample);
  ok_ = true;
}

KvoPlugin::~KvoPlugin() {
  {
    std::lock_guard<std::mutex> lock(soundMutex_);
    sound_.reset();
  }
  // Nothing renders any more; the add-ons this instance still holds go.
  if (currentImage_ > 0) RetireImage(currentImage_);
  for (uint32_t i = 0; i < retireCount_; ++i) RetireImage(retiring_[i]);
  // What this instance retired (envelope snapshots, samples) is released once the
  // renders that might read it are over, so a host unloading the library after its
  // last instance leaves nothing behind.
  kvo::WaitForReaders();
}

void KvoPlugin::Connect(uint32_t port, void* data) {
  switch (port) {
    case kEventsPort:
      events_ = static_cast<const LV2_Atom_Sequence*>(data);
      break;
    case kOutPort:
      out_ = static_cast<float*>(data);
      break;
    case kNotifyPort:
      notify_ = static_cast<LV2_Atom_Sequence*>(data);
      break;
    case kLatencyPort:
      latencyOut_ = static_cast<float*>(data);
      break;
    default:
      if (port < kLatencyPort) controls_[port] = static_cast<const float*>(data);
  }
}

// --- Audio thread ---------------------------------------------------------------

void KvoPlugin::ApplyControls() {
  for (uint32_t port = kFirstControlPort; port < kLatencyPort; ++port) {
    if (!controls_[port]) continue;
    const float v = *controls_[port];
    if (v == last_[port] || std::isnan(v)) continue;
    last_[port] = v;
    if (port == kVoicesPort) {
      const int32_t n = int32_t(std::lrint(Clamp(v, 1.0f, float(kMaxVoices))));
      if (n != synth_.VoiceLimit()) synth_.SetVoiceLimit(n);
    } else if (port == kChannelPort) {
      const int32_t c = int32_t(std::lrint(Clamp(v, 0.0f, 16.0f)));
      synth_.SetChannel(c == kOmni ? -1 : c - 1);
    } else if (port == kGainPort) {
      synth_.SetGain(Clamp(v, 0.0f, 1.0f));
    } else if (port == kQualityPort) {
      oversample_.store(QualityFactor(v));
    }
  }
}

float KvoPlugin::NumberValue(preset_field field) {
  sound_param& params = synth_.Params();
  if (relaxed<float>* m = RealMember(params, field)) return m->load();
  if (relaxed<int32>* n = ControllerMember(params, field)) return float(n->load());
  return 0;
}

bool KvoPlugin::Schedule(uint32_t kind, const char* text, uint32_t length, image_id image, int32_t number) {
  request_header h{kind, -1, image, number, 0, 0.0f};
  if (text && (h.slot = requestTexts_.Put(text, length)) < 0) return false;
  if (schedule_->schedule_work(schedule_->handle, sizeof h, &h) == LV2_WORKER_SUCCESS) return true;
  requestTexts_.Release(h.slot);
  return false;
}

void KvoPlugin::Refuse(uint32_t kind, uint32_t length) {
  const request_header h{kRefused, -1, -1, int32_t(length), kind, 0.0f};
  schedule_->schedule_work(schedule_->handle, sizeof h, &h);  // a full queue: nothing to tell it with
}

void KvoPlugin::HandleMessage(const LV2_Atom_Object* object) {
  LV2_URID key = 0;
  const LV2_Atom* value = nullptr;
  if (!ReadPatch(uris_, object, &key, &value)) return;
  const preset_field number = uris_.Number(key);
  if (!value) {  // patch:Get
    if (key == 0) notifyBits_ |= kAllBits, numberBits_ = ~uint64_t(0);
    if (key == uris_.expression) notifyBits_ |= kExpressionBit;
    if (key == uris_.sample) notifyBits_ |= kSampleBit;
    if (key == uris_.soundDocument) notifyBits_ |= kDocumentBit;
    if (key == uris_.tuning) notifyBits_ |= kTuningBit;
    if (key == uris_.keymap) notifyBits_ |= kKeymapBit;
    if (key == 0 || key == uris_.bendRange) bendRangeAsked_ = true;
    if (number != kNoField) numberBits_ |= uint64_t(1) << number;
    const int32_t field = uris::Find(uris_.fields, kFieldCount, key);
    if (key == 0) fieldBits_ = (1u << kFieldCount) - 1;
    if (field >= 0) fieldBits_ |= 1u << field;
    const int32_t envelope = uris::Find(uris_.envelopes, kEnvelopeProperties, key);
    // A display (a plugin window) asks for these, by name or with everything; until one
    // does they are not sent: a host's generic editor has no use for them.
    if (key == 0 || envelope >= 0 || key == uris_.orbits || key == uris_.latestController || key == uris_.samplePreview)
      displayAsked_.store(true);
    if ((key == 0 && displayAsked_.load()) || key == uris_.samplePreview) {
      const request_header h{kGetPreview, -1, -1, 0, 0, 0.0f};
      schedule_->schedule_work(schedule_->handle, sizeof h, &h);
    }
    if ((key == 0 && displayAsked_.load()) || envelope >= 0) {  // the worker has the points
      request_header h{kGetEnvelopes, -1, -1, envelope < 0 ? int32_t(15) : int32_t(1) << envelope, 0, 0.0f};
      schedule_->schedule_work(schedule_->handle, sizeof h, &h);
    }
    return;
  }
  if (const int32_t field = uris::Find(uris_.fields, kFieldCount, key); field >= 0) {
    float v;
    if (!ReadNumber(uris_, value, &v) || !std::isfinite(v)) return;
    request_header h{kSetField, -1, -1, field, 0, v};
    if (schedule_->schedule_work(schedule_->handle, sizeof h, &h) != LV2_WORKER_SUCCESS) Refuse(kSetField, 0);
    return;
  }
  if (key == uris_.bendRange) {
    // The sound keeps its range for the state; the worker hands it back to be played.
    float v;
    if (!ReadNumber(uris_, value, &v) || std::isnan(v)) return;
    request_header h{kSetBendRange, -1, -1, 0, 0, Clamp(v, kMinBendRange, kMaxBendRange)};
    if (schedule_->schedule_work(schedule_->handle, sizeof h, &h) != LV2_WORKER_SUCCESS) Refuse(kSetBendRange, 0);
    return;
  }
  if (const int32_t envelope = uris::Find(uris_.envelopes, kEnvelopeProperties, key); envelope >= 0) {
    const float* values = nullptr;
    uint32_t count = 0;
    if (!ReadFloats(uris_, value, &values, &count)) return;
    const uint32_t bytes = count * uint32_t(sizeof(float));
    if (bytes > kEnvelopeBytes) {
      Refuse(kSetEnvelope, count / kFloatsPerPoint);
      return;
    }
    request_header h{kSetEnvelope, envelopeIn_.Put(reinterpret_cast<const char*>(values), bytes), -1, envelope, 0,
                     0.0f};
    if (h.slot < 0) {
      Refuse(kSetEnvelope, 0);
    } else if (schedule_->schedule_work(schedule_->handle, sizeof h, &h) != LV2_WORKER_SUCCESS) {
      envelopeIn_.Release(h.slot);
      Refuse(kSetEnvelope, 0);
    }
    return;
  }
  if (number != kNoField) {
    // A number plays from the next step on; the echo tells host and UI what plays
    // (a controller number is whole and 0..127).
    float v;
    if (!ReadNumber(uris_, value, &v) || !std::isfinite(v)) return;
    sound_param& params = synth_.Params();
    if (relaxed<float>* m = RealMember(params, number)) m->store(v);
    if (relaxed<int32>* n = ControllerMember(params, number)) n->store(int32(std::lrint(Clamp(v, 0.0f, 127.0f))));
    numberBits_ |= uint64_t(1) << number;
    return;
  }
  if (value->type != uris_.atomString && value->type != uris_.atomPath) return;
  const char* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
  const uint32_t length = uint32_t(strnlen(text, value->size));
  uint32_t kind;
  if (key == uris_.expression)
    kind = kSetExpression;
  else if (key == uris_.sample)
    kind = kSetSample;
  else if (key == uris_.soundDocument)
    kind = kLoadDocument;
  else if (key == uris_.tuning)
    kind = kSetTuning;
  else if (key == uris_.keymap)
    kind = kSetKeymap;
  else if (key == uris_.saveSound)
    kind = kSaveSound;
  else
    return;
  // Refused, the value changes nothing: the worker says why, and the host's next
  // patch:Get shows the property as it is.
  if (length > kMaxValueBytes)
    Refuse(kind, length);
  else if (!Schedule(kind, text, length))
    Refuse(kind, 0);
}

void KvoPlugin::RequestOrbits(uint32_t frames) {
  framesSinceOrbits_ += frames;
  // (A request whose answer never came, the host's queue being full, is asked again
  // after a second.)
  if (!displayAsked_.load() || pendingOrbits_ >= 0 || double(framesSinceOrbits_) < rate_ / 30.0 ||
      (orbitsAsked_ && double(framesSinceOrbits_) < rate_) || (synth_.CountVox() == 0 && !orbitsShown_))
    return;
  const request_header h{kOrbits, -1, -1, 0, 0, 0.0f};
  if (schedule_->schedule_work(schedule_->handle, sizeof h, &h) != LV2_WORKER_SUCCESS) return;
  orbitsAsked_ = true;
  framesSinceOrbits_ = 0;
}

void KvoPlugin::Notify(uint32_t frames) {
  if (!notify_) return;
  // A vector is written only when it fits whole with its message around it: the forge
  // would leave a message cut short in the sequence otherwise.
  auto Fits = [this](uint32_t bytes) { return forge_.offset + bytes + 128 <= forge_.size; };
  const uint32_t capacity = notify_->atom.size;
  lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(notify_), capacity);
  LV2_Atom_Forge_Frame sequence;
  if (!lv2_atom_forge_sequence_head(&forge_, &sequence, 0)) return;
  const struct {
    uint32_t bit;
    LV2_URID key;
    const property_text* value;
    bool path;
  } properties[6] = {
      {kExpressionBit, uris_.expression, &expression_, false}, {kSampleBit, uris_.sample, &sample_, true},
      {kDocumentBit, uris_.soundDocument, &document_, true},   {kTuningBit, uris_.tuning, &tuningText_, true},
      {kKeymapBit, uris_.keymap, &keymapText_, true},          {kMessageBit, uris_.message, &message_, false}};
  for (const auto& p : properties) {
    if (!(notifyBits_ & p.bit)) continue;
    if (p.value->known &&
        (!lv2_atom_forge_frame_time(&forge_, 0) ||
         !WriteSetText(&forge_, uris_, p.key, p.value->text, uint32_t(std::strlen(p.value->text)), p.path)))
      break;  // the port is full: the rest waits for the next block
    notifyBits_ &= ~p.bit;
  }
  bool room = !(notifyBits_ & kAllBits);
  for (uint32_t f = 0; f < kNumberCount && room; ++f) {
    const uint64_t bit = uint64_t(1) << f;
    if (!(numberBits_ & bit)) continue;
    room = lv2_atom_forge_frame_time(&forge_, 0) &&
           WriteSetNumber(&forge_, uris_, uris_.numbers[f], NumberValue(preset_field(f)),
                          IsControllerNumber(preset_field(f)));
    if (room) numberBits_ &= ~bit;
  }
  for (uint32_t f = 0; f < kFieldCount && room; ++f) {
    if (!(fieldBits_ & (1u << f))) continue;
    room = lv2_atom_forge_frame_time(&forge_, 0) &&
           WriteSetNumber(&forge_, uris_, uris_.fields[f], fieldValues_[f], false);
    if (room) fieldBits_ &= ~(1u << f);
  }
  if (room && bendRangeAsked_) {
    room = lv2_atom_forge_frame_time(&forge_, 0) && WriteSetNumber(&forge_, uris_, uris_.bendRange, bendRange_, false);
    if (room) bendRangeAsked_ = false;
  }
  for (uint32_t e = 0; e < kEnvelopeProperties && room; ++e) {
    uint32_t bytes = 0;
    const char* points = envelopeOut_.Text(pendingEnvelope_[e], &bytes);
    if (!points) continue;
    room = Fits(bytes) && lv2_atom_forge_frame_time(&forge_, 0) &&
           WriteSetVector(&forge_, uris_, uris_.envelopes[e], reinterpret_cast<const float*>(points),
                          bytes / uint32_t(sizeof(float)));
    if (room) envelopeOut_.Release(pendingEnvelope_[e]), pendingEnvelope_[e] = -1;
  }
  if (room && pendingController_ >= 0) {
    room = lv2_atom_forge_frame_time(&forge_, 0) &&
           WriteSetNumber(&forge_, uris_, uris_.latestController, float(pendingController_), true);
    if (room) pendingController_ = -1;
  }
  uint32_t bytes = 0;
  if (const char* orbits = orbitsOut_.Text(pendingOrbits_, &bytes)) {
    // Only the latest picture matters: one that does not fit is dropped, not kept.
    if (room && Fits(bytes) && lv2_atom_forge_frame_time(&forge_, 0))
      WriteSetVector(&forge_, uris_, uris_.orbits, reinterpret_cast<const float*>(orbits),
                     bytes / uint32_t(sizeof(float)));
    orbitsShown_ = bytes > 0;
    orbitsOut_.Release(pendingOrbits_);
    pendingOrbits_ = -1;
  }
  // The preview waits for a block with room for it whole (it is sent once a change).
  if (const char* preview = previewOut_.Text(pendingPreview_, &bytes);
      preview && room && Fits(bytes) && lv2_atom_forge_frame_time(&forge_, 0) &&
      WriteSetVector(&forge_, uris_, uris_.samplePreview, reinterpret_cast<const float*>(preview),
                     bytes / uint32_t(sizeof(float)))) {
    previewOut_.Release(pendingPreview_);
    pendingPreview_ = -1;
  }
  lv2_atom_forge_pop(&forge_, &sequence);
  RequestOrbits(frames);
}

void KvoPlugin::Run(uint32_t frames) {
  const NoDenormals flush;  // the host's mode is back on return
  // Add-ons replaced in earlier blocks: every render that may have run them is over.
  while (retireCount_ > 0 && Schedule(kRetire, nullptr, 0, retiring_[retireCount_ - 1])) {
    --retireCount_;
    collectIn_ = uint32_t(rate_ * 0.05) + 1;  // well past the fade's 10 ms
  }
  if (collectIn_ > 0) {
    collectIn_ = frames >= collectIn_ ? 0 : collectIn_ - frames;
    if (collectIn_ == 0 && !Schedule(kRetire, nullptr, 0, -1)) collectIn_ = 1;  // no room: next block
  }
  if (pendingProgram_ >= 0 && Schedule(kLoadProgram, nullptr, 0, -1, pendingProgram_)) pendingProgram_ = -1;
  ApplyControls();
  // The sound's factor, from the quality port or the last document: the synth takes
  // it at its next Render.
  synth_.SetOversample(oversample_.load());
  uint32_t count = 0, done = 0;
  if (events_) {
    LV2_ATOM_SEQUENCE_FOREACH(events_, ev) {
      // Events act at their own frame; a host's stray frame past the block acts at its end.
      const int64_t frame = ev->time.frames;
      const uint32_t at = frame < int64_t(done) ? done : (frame > int64_t(frames) ? frames : uint32_t(frame));
      if (ev->body.type == uris_.midiEvent) {
        const uint8_t* bytes = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&ev->body));
        midi_event e;
        // An event shorter than its message is ignored, never completed with zeros.
        const uint32_t needed = ev->body.size == 0 ? 1 : MessageLength(bytes[0]);
        if (needed == 0 || ev->body.size < needed || !DecodeMidi(bytes[0], bytes[1], needed == 3 ? bytes[2] : 0, &e))
          continue;
        if (count == kMaxEvents) {  // render up to here, then collect again
          if (out_) synth_.Render(out_ + done, at - done, pending_, count);
          done = at;
          count = 0;
        }
        e.frame = at - done;
        pending_[count++] = e;
      } else if (ev->body.type == uris_.atomObject || ev->body.type == uris_.atomBlank) {
        HandleMessage(reinterpret_cast<const LV2_Atom_Object*>(&ev->body));
      }
    }
  }
  if (out_) {
    synth_.Render(out_ + done, frames - done, pending_, count);
    Limit(out_, frames);
  }
  if (latencyOut_) *latencyOut_ = float(synth_.LatencyFrames());
  // A program change the synth acted in this block: its sound is loaded on the worker
  // and plays from the block after the response (the latest of several wins).
  int32_t program;
  if (synth_.TakeProgramChange(&program, &programsSeen_)) {
    pendingProgram_ = program;
    if (Schedule(kLoadProgram, nullptr, 0, -1, program)) pendingProgram_ = -1;
  }
  // The latest controller message of the block, for a window that learns one.
  int32_t controller;
  if (synth_.TakeControlChange(&controller, &controlsSeen_) && displayAsked_.load()) pendingController_ = controller;
  Notify(frames);
}

LV2_Worker_Status KvoPlugin::WorkResponse(uint32_t size, const void* data) {
  uint32_t kind;
  if (size < sizeof kind) return LV2_WORKER_ERR_UNKNOWN;
  std::memcpy(&kind, data, sizeof kind);
  uint32_t length = 0;
  if (kind == kFieldsResponse) {
    fields_response f;
    if (size < sizeof f) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&f, data, sizeof f);
    std::memcpy(fieldValues_, f.values, sizeof fieldValues_);
    fieldBits_ = (1u << kFieldCount) - 1;
    return LV2_WORKER_SUCCESS;
  }
  if (kind == kOrbitsResponse) {
    orbits_response o;
    if (size < sizeof o) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&o, data, sizeof o);
    orbitsAsked_ = false;
    orbitsOut_.Release(pendingOrbits_);
    pendingOrbits_ = o.slot;
    return LV2_WORKER_SUCCESS;
  }
  if (kind == kPreviewResponse) {
    preview_response r;
    if (size < sizeof r) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&r, data, sizeof r);
    previewOut_.Release(pendingPreview_);  // a newer one replaces it
    pendingPreview_ = r.slot;
    return LV2_WORKER_SUCCESS;
  }
  if (kind == kEnvelopeResponse) {
    envelope_response e;
    if (size < sizeof e) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&e, data, sizeof e);
    if (e.index >= kEnvelopeProperties) return LV2_WORKER_ERR_UNKNOWN;
    envelopeOut_.Release(pendingEnvelope_[e.index]);  // a newer one replaces it
    pendingEnvelope_[e.index] = e.slot;
    return LV2_WORKER_SUCCESS;
  }
  if (kind == kMessageResponse) {
    message_response m;
    if (size < sizeof m) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&m, data, sizeof m);
    const char* text = responseTexts_.Text(m.slot, &length);
    if (!text) return LV2_WORKER_ERR_UNKNOWN;
    message_.known = true;
    CopyText(message_.text, text, length < kMaxValueBytes ? length : kMaxValueBytes);
    responseTexts_.Release(m.slot);
    notifyBits_ |= kMessageBit;
    return LV2_WORKER_SUCCESS;
  }
  if (kind == kTuningResponse) {
    tuning_response t;
    if (size < sizeof t) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&t, data, sizeof t);
    const char* text = responseTexts_.Text(t.slot, &length);
    const bool known = text && t.tuningLength <= kMaxValueBytes && t.keymapLength <= kMaxValueBytes &&
                       t.tuningLength + t.keymapLength + 1 <= length;
    tuningText_.known = keymapText_.known = known;
    if (known) {
      CopyText(tuningText_.text, text, t.tuningLength);
      CopyText(keymapText_.text, text + t.tuningLength + 1, t.keymapLength);
    }
    responseTexts_.Release(t.slot);
    notifyBits_ |= kTuningBit | kKeymapBit;
    return LV2_WORKER_SUCCESS;
  }
  response_header h;
  if (size < sizeof h) return LV2_WORKER_ERR_UNKNOWN;
  std::memcpy(&h, data, sizeof h);
  const char* terrainText = responseTexts_.Text(h.slot, &length);
  const bool known = terrainText && (h.flags & kTextsKnown) && h.terrainLength <= kMaxValueBytes &&
                     h.documentLength <= kMaxValueBytes && h.terrainLength + h.documentLength + 1 <= length;
  const char* documentText = known ? terrainText + h.terrainLength + 1 : nullptr;
  if (h.flags & kHasTerrain) {
    synth_.SetFunction(h.function, h.block);
    // What the replaced add-on may still be running ends with the render that is
    // under way; the worker unloads it after that.
    if (currentImage_ > 0) {
      if (retireCount_ < kMaxRetiring) retiring_[retireCount_++] = currentImage_;
      // else: more replacements in one block than the queue holds; that add-on stays
      // loaded for the rest of the process (safe, only memory).
    }
    currentImage_ = h.image;
    property_text& now = (h.flags & kTerrainIsSample) ? sample_ : expression_;
    property_text& other = (h.flags & kTerrainIsSample) ? expression_ : sample_;
    now.known = known;
    if (known) CopyText(now.text, terrainText, h.terrainLength);
    other.known = true;
    other.text[0] = '\0';
  }
  if (h.changed & kDocumentBit) {
    document_.known = known;
    if (known) CopyText(document_.text, documentText, h.documentLength);
  }
  responseTexts_.Release(h.slot);
  if (h.flags & kNewNumbers) numberBits_ = ~uint64_t(0);
  if (h.flags & kHasBendRange) {
    synth_.SetBendRange(h.bendRange);  // a wait-free post
    bendRange_ = h.bendRange;
    bendRangeAsked_ = true;
  }
  notifyBits_ |= h.changed;
  return LV2_WORKER_SUCCESS;
}

// --- Worker and state threads ---------------------------------------------------

void KvoPlugin::LogAlerts(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle) {
  if (!sound_) return;
  std::string all;
  for (const std::string& alert : sound_->TakeAlerts()) {
    lv2_log_error(&logger_, "kvo: %s\n", alert.c_str());
    all += (all.empty() ? "" : "\n") + alert;
  }
  if (!all.empty()) SendMessage(all, respond, handle);
}

void KvoPlugin::SendMessage(const std::string& text, LV2_Worker_Respond_Function respond,
                            LV2_Worker_Respond_Handle handle) {
  const uint32_t length = uint32_t(std::min<size_t>(text.size(), kMaxValueBytes));
  if (!respond) {  // Run is not running
    message_.known = true;
    CopyText(message_.text, text.data(), length);
    notifyBits_ |= kMessageBit;
    return;
  }
  const message_response m{kMessageResponse, responseTexts_.Put(text.data(), length)};
  if (m.slot < 0) return;  // the audio thread has not taken the last ones: the log has it
  if (respond(handle, sizeof m, &m) != LV2_WORKER_SUCCESS) responseTexts_.Release(m.slot);
}

void KvoPlugin::RetireImage(image_id image) {
  // Unloaded once the synth has left every render, and ended every cross-fade, that
  // could still run it: at once when none could, else at a later collection.
  kvo::Retire([image] { unload_add_on(image); });
  kvo::CollectRetired();
}

void KvoPlugin::Respond(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, bool newNumbers,
                        uint32_t changed, const char* documentPath) {
  PluginSound::terrain terrain;
  const bool haveTerrain = sound_->TakeTerrain(&terrain);
  float range = 0;
  const bool haveRange = sound_->TakeBendRange(&range);
  int32_t factor;
  if (sound_->TakeOversample(&factor)) oversample_.store(factor);
  if (!haveTerrain && !newNumbers && !haveRange) return;
  response_header h{kSoundResponse, range, terrain.function, terrain.block, terrain.image, 0, changed, -1, 0, 0};
  if (haveRange) h.flags |= kHasBendRange;
  std::string terrainText, documentText;
  if (haveTerrain) {
    h.flags |= kHasTerrain;
    h.changed |= kExpressionBit | kSampleBit;
    if (sound_->IsSampleFunction()) h.flags |= kTerrainIsSample;
    terrainText = sound_->IsSampleFunction() ? sound_->SamplePath() : sound_->ExpressionText();
  }
  if (documentPath) documentText = documentPath;
  if (terrainText.size() <= kMaxValueBytes && documentText.size() <= kMaxValueBytes) {
    h.flags |= kTextsKnown;
  } else {
    terrainText.clear();
    documentText.clear();
  }
  if (newNumbers) h.flags |= kNewNumbers;
  h.terrainLength = uint32_t(terrainText.size());
  h.documentLength = uint32_t(documentText.size());
  const std::string texts = terrainText + '\0' + documentText;
  h.slot = responseTexts_.Put(texts.data(), uint32_t(texts.size()));
  if (h.slot < 0) h.flags &= ~kTextsKnown;
  if (respond(handle, sizeof h, &h) != LV2_WORKER_SUCCESS) {
    responseTexts_.Release(h.slot);
    lv2_log_error(&logger_, "kvo: the host's worker queue is full; the new terrain is dropped\n");
    if (haveRange) sound_->SetBendRange(range);                          // goes with the next response
    if (haveTerrain && terrain.image > 0) unload_add_on(terrain.image);  // never installed
    return;
  }
  if (haveTerrain) sound_->Installed();
  if (newNumbers) {
    RespondFields(respond, handle);
    if (displayAsked_.load()) RespondEnvelopes(respond, handle, 15);
  }
  if (haveTerrain || newNumbers) RespondPreview(respond, handle);
}

void KvoPlugin::RespondPreview(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle) {
  if (!displayAsked_.load()) return;
  // The worker (or a restore) is the sample's one writer: the record it reads stays.
  std::vector<float> floats;
  if (sound_->IsSampleFunction()) floats = SamplePreview(synth_.Sample().View());
  const int32_t slot =
      previewOut_.Put(reinterpret_cast<const char*>(floats.data()), uint32_t(floats.size() * sizeof(float)));
  if (slot < 0) return;  // the audio thread has not sent the last two yet
  if (!respond) {
    previewOut_.Release(pendingPreview_);
    pendingPreview_ = slot;
    return;
  }
  const preview_response r{kPreviewResponse, slot};
  if (respond(handle, sizeof r, &r) != LV2_WORKER_SUCCESS) previewOut_.Release(slot);
}

void KvoPlugin::RespondFields(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle) {
  fields_response f{kFieldsResponse, {}};
  for (uint32_t i = 0; i < kFieldCount; ++i) f.values[i] = ParseRealFieldText(sound_->FieldText(kFields[i]).c_str());
  if (!respond) {
    std::memcpy(fieldValues_, f.values, sizeof fieldValues_);
    fieldBits_ = (1u << kFieldCount) - 1;
    return;
  }
  respond(handle, sizeof f, &f);  // a full queue leaves only the display behind
}

void KvoPlugin::RespondEnvelopes(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t mask) {
  sound_param& params = synth_.Params();
  EnvData* const envelopes[kEnvelopeProperties] = {params.dcxdtenv, params.dcydtenv, params.axenv, params.ayenv};
  std::vector<float> floats;
  for (uint32_t e = 0; e < kEnvelopeProperties; ++e) {
    if (!(mask & (1u << e)) || !envelopes[e]) continue;
    floats.clear();
    for (const EnvPoint& p : EnvelopePoints(*envelopes[e]))
      floats.insert(floats.end(), {p.t, p.fku ? 1.0f : 0.0f, p.val});
    const envelope_response r{
        kEnvelopeResponse, e,
        envelopeOut_.Put(reinterpret_cast<const char*>(floats.data()), uint32_t(floats.size() * sizeof(float)))};
    if (r.slot < 0) continue;  // the audio thread has not reported the last ones yet
    if (!respond) {
      envelopeOut_.Release(pendingEnvelope_[e]);
      pendingEnvelope_[e] = r.slot;
    } else if (respond(handle, sizeof r, &r) != LV2_WORKER_SUCCESS) {
      envelopeOut_.Release(r.slot);
    }
  }
}

void KvoPlugin::RespondOrbits(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle) {
  // The worker writes the envelopes, so it may read them; the voices and controllers
  // are relaxed words any thread may read.
  voice_orbit orbits[kVoiceSlots];
  const int32_t n =
      PredictOrbits(synth_.Voices(), kVoiceSlots, synth_.Params(), synth_.Controllers(), orbits, kVoiceSlots);
  float floats[kOrbitBytes / sizeof(float)];
  uint32_t count = 0;
  for (int32_t v = 0; v < n; ++v) {
    floats[count++] = float(orbits[v].count);
    for (int32_t i = 0; i < orbits[v].count; ++i) {
      floats[count++] = orbits[v].points[i].x;
      floats[count++] = orbits[v].points[i].y;
    }
  }
  const orbits_response r{kOrbitsResponse,
                          orbitsOut_.Put(reinterpret_cast<const char*>(floats), count * uint32_t(sizeof(float)))};
  if (respond(handle, sizeof r, &r) != LV2_WORKER_SUCCESS) orbitsOut_.Release(r.slot);
}

bool KvoPlugin::ApplyEnvelope(uint32_t index, const float* values, uint32_t count, std::string* why) {
  sound_param& params = synth_.Params();
  EnvData* const envelopes[kEnvelopeProperties] = {params.dcxdtenv, params.dcydtenv, params.axenv, params.ayenv};
  static const char* const kLabels[kEnvelopeProperties] = {"dCx/dt", "dCy/dt", "Ax", "Ay"};
  const std::string name = std::string("The ") + kLabels[index] + " envelope";
  if (count == 0 || count % kFloatsPerPoint != 0) {
    *why = name + " needs three numbers a point (time, key-up, value); it was left as it was.";
    return false;
  }
  std::vector<EnvPoint> points;
  for (uint32_t i = 0; i < count; i += kFloatsPerPoint) {
    const float t = values[i], keyUp = values[i + 1], v = values[i + 2];
    if (!std::isfinite(t) || t < 0 || !std::isfinite(v) || (keyUp != 0.0f && keyUp != 1.0f)) {
      *why = name + " has a point that is no point (point " + std::to_string(i / kFloatsPerPoint + 1) +
             "); it was left as it was.";
      return false;
    }
    points.push_back({t, keyUp == 1.0f, v});
  }
  SetEnvelopePoints(*envelopes[index], points);
  sound_->SetSoundAuthor(kDefaultAuthor);  // an edit, as in the sheet
  return true;
}

bool KvoPlugin::InstallTuning(const std::string& scala, const std::string& keymap) {
  if (scala.empty()) {
    synth_.SetTuning(nullptr);
    tuningPath_.clear();
    keymapPath_ = keymap;
    return true;
  }
  tuning_table table;
  std::string error;
  if (!LoadTuningFiles(scala, keymap, &table, &error)) {
    tuningError_ = error + " (the tuning stays as it was)";
    lv2_log_error(&logger_, "kvo: %s\n", tuningError_.c_str());
    return false;
  }
  synth_.SetTuning(&table);
  tuningPath_ = scala;
  keymapPath_ = keymap;
  return true;
}

void KvoPlugin::RespondTuning(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle) {
  const bool known = tuningPath_.size() <= kMaxValueBytes && keymapPath_.size() <= kMaxValueBytes;
  tuning_response t{kTuningResponse, -1, 0, 0};
  if (known) {
    const std::string texts = tuningPath_ + '\0' + keymapPath_;
    t.slot = responseTexts_.Put(texts.data(), uint32_t(texts.size()));
    t.tuningLength = uint32_t(tuningPath_.size());
    t.keymapLength = uint32_t(keymapPath_.size());
  }
  // A full queue only leaves the host's display behind; the tuning plays.
  if (respond(handle, sizeof t, &t) != LV2_WORKER_SUCCESS) responseTexts_.Release(t.slot);
}

LV2_Worker_Status KvoPlugin::Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                                  const void* data) {
  request_header h;
  if (size < sizeof h) return LV2_WORKER_ERR_UNKNOWN;
  std::memcpy(&h, data, sizeof h);
  std::string text;
  if (h.slot >= 0 && h.kind != kSetEnvelope) {
    uint32_t length = 0;
    const char* slotText = requestTexts_.Text(h.slot, &length);
    if (!slotText) return LV2_WORKER_ERR_UNKNOWN;
    text.assign(slotText, length);
    requestTexts_.Release(h.slot);
  }
  if (h.kind == kRefused) {
    static const char* const kNames[] = {"terrain expression",
                                         "sample file",
                                         "sound document",
                                         "",
                                         "tuning",
                                         "tuning keyboard map",
                                         "",
                                         "",
                                         "field",
                                         "envelope",
                                         "",
                                         "sound to save",
                                         "",
                                         "bend range"};
    const char* name = h.target < sizeof kNames / sizeof *kNames ? kNames[h.target] : "property";
    const std::string why =
        h.number > 0 && h.target == kSetEnvelope
            ? "The envelope has " + std::to_string(h.number) + " points; at most " +
                  std::to_string(kMaxEnvelopePoints) + " are taken. It was refused."
        : h.number > 0 ? "The " + std::string(name) + " is " + std::to_string(h.number) + " characters long; at most " +
                             std::to_string(kMaxValueBytes) + " are taken. It was refused."
                       : "The " + std::string(name) + " came while too many changes were waiting. It was dropped.";
    lv2_log_error(&logger_, "kvo: %s\n", why.c_str());
    SendMessage(why, respond, handle);
    return LV2_WORKER_SUCCESS;
  }
  if (h.kind == kRetire) {
    if (h.image > 0) RetireImage(h.image);
    kvo::CollectRetired();
    return LV2_WORKER_SUCCESS;
  }
  std::lock_guard<std::mutex> lock(soundMutex_);
  if (!sound_) return LV2_WORKER_ERR_UNKNOWN;
  switch (h.kind) {
    case kSetExpression:
      if (sound_->CompileTerrain(text.c_str())) Respond(respond, handle, false, 0, nullptr);
      break;
    case kSetSample:
      if (sound_->LoadSampleFile(text.c_str())) {
        Respond(respond, handle, false, 0, nullptr);
        RespondFields(respond, handle);  // the frequency the sample plays at
      }
      break;
    case kLoadDocument:
      if (sound_->ApplyDocumentFile(text.c_str())) Respond(respond, handle, true, kDocumentBit, text.c_str());
      break;
    case kSetTuning:
      if (InstallTuning(text, keymapPath_))
        RespondTuning(respond, handle);
      else
        SendMessage(tuningError_, respond, handle);
      break;
    case kSetKeymap:
      // Without a scale the mapping waits for one (it is read with it).
      if (tuningPath_.empty()) keymapPath_ = text;
      if (tuningPath_.empty() || InstallTuning(tuningPath_, text))
        RespondTuning(respond, handle);
      else
        SendMessage(tuningError_, respond, handle);
      break;
    case kSetField: {
      if (h.number < 0 || uint32_t(h.number) >= kFieldCount) break;
      sound_->EditField(kFields[h.number], FormatFloat(h.value).c_str());
      RespondFields(respond, handle);
      if (kFields[h.number] == kSampleFrequencyField) RespondPreview(respond, handle);  // the spiral's turns
      break;
    }
    case kSetEnvelope: {
      uint32_t bytes = 0;
      const char* points = envelopeIn_.Text(h.slot, &bytes);
      if (!points || h.number < 0 || uint32_t(h.number) >= kEnvelopeProperties) {
        envelopeIn_.Release(h.slot);
        break;
      }
      std::vector<float> values(bytes / sizeof(float));
      std::memcpy(values.data(), points, values.size() * sizeof(float));
      envelopeIn_.Release(h.slot);
      std::string why;
      if (!ApplyEnvelope(uint32_t(h.number), values.data(), uint32_t(values.size()), &why)) {
        lv2_log_error(&logger_, "kvo: %s\n", why.c_str());
        SendMessage(why, respond, handle);
      }
      RespondEnvelopes(respond, handle, 1u << h.number);  // what plays now, either way
      break;
    }
    case kGetEnvelopes:
      RespondEnvelopes(respond, handle, uint32_t(h.number));
      break;
    case kGetPreview:
      RespondPreview(respond, handle);
      break;
    case kSetBendRange:
      sound_->SetBendRange(Clamp(h.value, kMinBendRange, kMaxBendRange));
      Respond(respond, handle, false, 0, nullptr);  // the range goes to the synth from the audio thread
      break;
    case kOrbits:
      RespondOrbits(respond, handle);
      return LV2_WORKER_SUCCESS;  // 30 times a second: nothing else to do
    case kSaveSound: {
      const std::string document = sound_->DocumentText();
      std::string said;
      if (WriteFileAtomic(text, document.data(), document.size()) == 0) {
        said = "The sound was saved as " + text + ".";
      } else {
        said = "The sound could not be saved as " + text + ".";
        lv2_log_error(&logger_, "kvo: %s\n", said.c_str());
      }
      SendMessage(said, respond, handle);
      break;
    }
    case kLoadProgram: {
      const std::vector<std::string> sounds = ProgramSounds(bundle_);
      if (h.number < 0 || size_t(h.number) >= sounds.size()) {
        lv2_log_warning(&logger_, "kvo: program %d has no sound (sounds/ holds %zu): ignored\n", int(h.number),
                        sounds.size());
        break;
      }
      const std::string& path = sounds[size_t(h.number)];
      if (sound_->ApplyDocumentFile(path.c_str())) Respond(respond, handle, true, kDocumentBit, path.c_str());
      break;
    }
    default:
      return LV2_WORKER_ERR_UNKNOWN;
  }
  LogAlerts(respond, handle);  // a refused expression, a sample that cannot be read, ...
  kvo::CollectRetired();       // envelope snapshots a document replaced
  return LV2_WORKER_SUCCESS;
}

namespace {
template <class T>
T* Feature(const LV2_Feature* const* features, const char* uri) {
  for (int i = 0; features && features[i]; ++i)
    if (!std::strcmp(features[i]->URI, uri)) return static_cast<T*>(features[i]->data);
  return nullptr;
}
}  // namespace

LV2_State_Status KvoPlugin::Save(LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                                 const LV2_Feature* const* features) {
  std::string text, samplePath, tuning, keymap;
  {
    std::lock_guard<std::mutex> lock(soundMutex_);
    if (!sound_) return LV2_STATE_ERR_UNKNOWN;
    sound_->SetPlayedOversample(oversample_.load());
    text = sound_->DocumentText();
    samplePath = sound_->SamplePath();
    tuning = tuningPath_;
    keymap = keymapPath_;
  }
  const uint32_t portable = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
  LV2_State_Status status = store(handle, uris_.stateSound, text.c_str(), text.size() + 1, uris_.atomString, portable);
  if (status != LV2_STATE_SUCCESS) return status;
  // Files by a path the host may map into its session (and copy there). No file is
  // an empty string (a host would take an empty path for its session folder).
  auto* mapPath = Feature<LV2_State_Map_Path>(features, LV2_STATE__mapPath);
  auto* freePath = Feature<LV2_State_Free_Path>(features, LV2_STATE__freePath);
  auto storePath = [&](LV2_URID key, const std::string& path) {
    if (path.empty()) return store(handle, key, "", 1, uris_.atomString, portable);
    char* abstract = mapPath ? mapPath->abstract_path(mapPath->handle, path.c_str()) : strdup(path.c_str());
    if (!abstract) return LV2_STATE_ERR_UNKNOWN;
    const LV2_State_Status stored = store(handle, key, abstract, std::strlen(abstract) + 1, uris_.atomPath, portable);
    if (freePath && mapPath)
      freePath->free_path(freePath->handle, abstract);
    else
      std::free(abstract);
    return stored;
  };
  if (!samplePath.empty() && (status = storePath(uris_.stateSample, samplePath)) != LV2_STATE_SUCCESS) return status;
  if ((status = storePath(uris_.stateTuning, tuning)) != LV2_STATE_SUCCESS) return status;
  return storePath(uris_.stateKeymap, keymap);
}

LV2_State_Status KvoPlugin::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                                    const LV2_Feature* const* features) {
  size_t size = 0;
  uint32_t type = 0, flags = 0;
  const void* value = retrieve(handle, uris_.stateSound, &size, &type, &flags);
  if (!value || type != uris_.atomString) return LV2_STATE_ERR_NO_PROPERTY;
  if (size > kMaxStateBytes) {
    lv2_log_error(&logger_, "kvo: the saved sound is %zu bytes, over the %zu MiB a sound may have: not restored\n",
                  size, kMaxStateBytes >> 20);
    std::lock_guard<std::mutex> lock(soundMutex_);
    SendMessage("The saved sound is larger than 16 MiB. It was not restored.", nullptr, nullptr);
    return LV2_STATE_ERR_UNKNOWN;
  }
  std::string text(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), size));
  auto* mapPath = Feature<LV2_State_Map_Path>(features, LV2_STATE__mapPath);
  auto* freePath = Feature<LV2_State_Free_Path>(features, LV2_STATE__freePath);
  // A stored path made absolute again (empty for the string that says "no file");
  // false when the state has no such key.
  auto retrievePath = [&](LV2_URID key, std::string* out) {
    const void* path = retrieve(handle, key, &size, &type, &flags);
    if (path && type == uris_.atomString) {
      out->clear();
      return true;
    }
    if (!path || type != uris_.atomPath) return false;
    const std::string abstract(static_cast<const char*>(path), strnlen(static_cast<const char*>(path), size));
    char* absolute = mapPath && !abstract.empty() ? mapPath->absolute_path(mapPath->handle, abstract.c_str()) : nullptr;
    *out = absolute ? std::string(absolute) : abstract;
    if (absolute) {
      if (freePath)
        freePath->free_path(freePath->handle, absolute);
      else
        std::free(absolute);
    }
    return true;
  };
  std::string samplePath, tuning, keymap;
  if (retrievePath(uris_.stateSample, &samplePath)) text = WithSampleFile(std::move(text), samplePath);
  const bool hasTuning = retrievePath(uris_.stateTuning, &tuning);
  if (!retrievePath(uris_.stateKeymap, &keymap)) keymap.clear();

  std::lock_guard<std::mutex> lock(soundMutex_);
  if (!sound_) return LV2_STATE_ERR_UNKNOWN;
  const bool applied = sound_->ApplyDocumentText(text);
  PluginSound::terrain terrain;
  // Run is not running (restore is not declared thread-safe): install at once.
  if (sound_->TakeTerrain(&terrain)) {
    synth_.SetFunction(terrain.function, terrain.block);
    const image_id old = currentImage_;
    currentImage_ = terrain.image;
    sound_->Installed();
    if (old > 0) RetireImage(old);
    const std::string expression = sound_->ExpressionText(), installedSample = sound_->SamplePath();
    if ((expression_.known = expression.size() <= kMaxValueBytes))
      CopyText(expression_.text, expression.c_str(), uint32_t(expression.size()));
    if ((sample_.known = installedSample.size() <= kMaxValueBytes))
      CopyText(sample_.text, installedSample.c_str(), uint32_t(installedSample.size()));
    notifyBits_ |= kExpressionBit | kSampleBit;
  }
  if (applied) {  // restore never runs beside Run
    numberBits_ = ~uint64_t(0);
    RespondFields(nullptr, nullptr);
    if (displayAsked_.load()) RespondEnvelopes(nullptr, nullptr, 15);
    RespondPreview(nullptr, nullptr);
  }
  float range;
  if (sound_->TakeBendRange(&range)) {
    synth_.SetBendRange(range);
    bendRange_ = range;
    bendRangeAsked_ = true;
  }
  int32_t factor;
  if (sound_->TakeOversample(&factor)) oversample_.store(factor);
  // A session's tuning (none, if it had none); a preset says nothing about it.
  if (hasTuning && InstallTuning(tuning, keymap)) {
    tuningText_.known = tuningPath_.size() <= kMaxValueBytes && keymapPath_.size() <= kMaxValueBytes;
    if (tuningText_.known) {
      CopyText(tuningText_.text, tuningPath_.c_str(), uint32_t(tuningPath_.size()));
      CopyText(keymapText_.text, keymapPath_.c_str(), uint32_t(keymapPath_.size()));
    }
    keymapText_.known = tuningText_.known;
    notifyBits_ |= kTuningBit | kKeymapBit;
  }
  LogAlerts();
  kvo::CollectRetired();
  return applied ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}
