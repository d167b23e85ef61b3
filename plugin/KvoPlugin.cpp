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
#include "presets/Playing.h"

using namespace kvo_lv2;

namespace {

// Worker requests, each a header followed by the text (NUL-terminated).
enum request_kind : uint32_t {
  kSetExpression,
  kSetSample,
  kLoadDocument,
  kRetire,
  kSetTuning,
  kSetKeymap,
  kLoadProgram
};
struct request_header {
  uint32_t kind;
  uint32_t length;  // text bytes without the NUL
  image_id image;   // kRetire: the add-on to unload
  int32_t number;   // kLoadProgram: the program, 0..127
};

// Worker responses, by their first word. A sound: a terrain to install (or none),
// whether the ports are to be taken as they are, the sound's bend range when it
// changed, and the texts of the properties that changed. A tuning: the texts of the
// tuning properties (the tuning itself is installed already).
enum response_kind : uint32_t { kSoundResponse, kTuningResponse };
enum response_flag : uint32_t {
  kHasTerrain = 1,
  kAdoptPorts = 2,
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
  uint32_t terrainLength;   // the expression or the sample path, then
  uint32_t documentLength;  // the document path, each followed by a NUL
};
struct tuning_response {
  uint32_t kind;                        // kTuningResponse
  uint32_t known;                       // 0: a path too long to report
  uint32_t tuningLength, keymapLength;  // then the two paths, each followed by a NUL
};

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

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

}  // namespace

KvoPlugin::KvoPlugin(double rate, const char* bundlePath, const LV2_Feature* const* features)
    : bundle_(bundlePath ? bundlePath : "."), synth_(float(rate)) {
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
  auto map = [&](const char* uri) { return map_->map(map_->handle, uri); };
  uris_ = {map(LV2_ATOM__Sequence), map(LV2_ATOM__Object),    map(LV2_ATOM__Blank),     map(LV2_ATOM__String),
           map(LV2_ATOM__Path),     map(LV2_ATOM__URID),      map(LV2_MIDI__MidiEvent), map(LV2_PATCH__Set),
           map(LV2_PATCH__Get),     map(LV2_PATCH__property), map(LV2_PATCH__value),    map(kExpressionURI),
           map(kSampleURI),         map(kSoundDocumentURI),   map(kTuningURI),          map(kKeymapURI),
           map(kStateSoundURI),     map(kStateSampleURI),     map(kStateTuningURI),     map(kStateKeymapURI)};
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
  if (sound_->TakeBendRange(&range)) synth_.SetBendRange(range);  // before the first Run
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

  // The values the synth now plays are what the ports are compared with: ports still
  // at their defaults (the default sound's numbers) change nothing.
  sound_param& params = synth_.Params();
  for (uint32_t f = 0; f < kSoundControlCount; ++f) {
    const preset_field field = preset_field(f);
    if (relaxed<float>* m = RealMember(params, field)) last_[kFirstControlPort + f] = m->load();
    if (relaxed<int32>* n = ControllerMember(params, field)) last_[kFirstControlPort + f] = float(n->load());
  }
  last_[kVoicesPort] = float(kDefaultVoices);
  last_[kChannelPort] = float(kOmni);
  last_[kGainPort] = kDefaultGain;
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
  kvo::CollectRetired();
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
    default:
      if (port < kPortCount) controls_[port] = static_cast<const float*>(data);
  }
}

// --- Audio thread ---------------------------------------------------------------

void KvoPlugin::ApplyControls() {
  sound_param& params = synth_.Params();
  for (uint32_t port = kFirstControlPort; port < kPortCount; ++port) {
    if (!controls_[port]) continue;
    const float v = *controls_[port];
    const bool soundPort = port < kFirstControlPort + kSoundControlCount;
    // After a document or a restored state the sound is the document's; ports the
    // host has not moved since say nothing about it.
    if (adoptPorts_ && soundPort) {
      last_[port] = v;
      continue;
    }
    if (v == last_[port] || std::isnan(v)) continue;
    last_[port] = v;
    if (soundPort) {
      const preset_field field = preset_field(port - kFirstControlPort);
      if (relaxed<float>* m = RealMember(params, field)) m->store(v);
      if (relaxed<int32>* n = ControllerMember(params, field)) n->store(int32(std::lrint(Clamp(v, 0.0f, 127.0f))));
    } else if (port == kVoicesPort) {
      const int32_t n = int32_t(std::lrint(Clamp(v, 1.0f, float(kMaxVoices))));
      if (n != synth_.VoiceLimit()) synth_.SetVoiceLimit(n);
    } else if (port == kChannelPort) {
      const int32_t c = int32_t(std::lrint(Clamp(v, 0.0f, 16.0f)));
      synth_.SetChannel(c == kOmni ? -1 : c - 1);
    } else if (port == kGainPort) {
      synth_.SetGain(Clamp(v, 0.0f, 1.0f));
    }
  }
  adoptPorts_ = false;
}

bool KvoPlugin::Schedule(uint32_t kind, const char* text, uint32_t length, image_id image, int32_t number) {
  if (length > kMaxValueBytes) return false;
  request_header h{kind, length, image, number};
  std::memcpy(request_, &h, sizeof h);
  if (length) std::memcpy(request_ + sizeof h, text, length);
  request_[sizeof h + length] = 0;
  return schedule_->schedule_work(schedule_->handle, uint32_t(sizeof h + length + 1), request_) == LV2_WORKER_SUCCESS;
}

void KvoPlugin::HandleMessage(const LV2_Atom_Object* object) {
  if (object->body.otype == uris_.patchGet) {
    const LV2_Atom* property = nullptr;
    lv2_atom_object_get(object, uris_.patchProperty, &property, 0);
    const LV2_URID key =
        property && property->type == uris_.atomURID ? reinterpret_cast<const LV2_Atom_URID*>(property)->body : 0;
    if (key == 0) notifyBits_ |= kAllBits;
    if (key == uris_.expression) notifyBits_ |= kExpressionBit;
    if (key == uris_.sample) notifyBits_ |= kSampleBit;
    if (key == uris_.soundDocument) notifyBits_ |= kDocumentBit;
    if (key == uris_.tuning) notifyBits_ |= kTuningBit;
    if (key == uris_.keymap) notifyBits_ |= kKeymapBit;
    return;
  }
  if (object->body.otype != uris_.patchSet) return;
  const LV2_Atom* property = nullptr;
  const LV2_Atom* value = nullptr;
  lv2_atom_object_get(object, uris_.patchProperty, &property, uris_.patchValue, &value, 0);
  if (!property || property->type != uris_.atomURID || !value) return;
  if (value->type != uris_.atomString && value->type != uris_.atomPath) return;
  const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
  const char* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
  const uint32_t length = uint32_t(strnlen(text, value->size));
  // Too long a value (or a full worker queue) is dropped: nothing changes, and the
  // host's next patch:Get shows the property as it is.
  if (key == uris_.expression)
    Schedule(kSetExpression, text, length);
  else if (key == uris_.sample)
    Schedule(kSetSample, text, length);
  else if (key == uris_.soundDocument)
    Schedule(kLoadDocument, text, length);
  else if (key == uris_.tuning)
    Schedule(kSetTuning, text, length);
  else if (key == uris_.keymap)
    Schedule(kSetKeymap, text, length);
}

void KvoPlugin::Notify() {
  if (!notify_) return;
  const uint32_t capacity = notify_->atom.size;
  lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(notify_), capacity);
  LV2_Atom_Forge_Frame sequence;
  if (!lv2_atom_forge_sequence_head(&forge_, &sequence, 0)) return;
  const struct {
    uint32_t bit;
    LV2_URID key;
    const property_text* value;
    bool path;
  } properties[5] = {{kExpressionBit, uris_.expression, &expression_, false},
                     {kSampleBit, uris_.sample, &sample_, true},
                     {kDocumentBit, uris_.soundDocument, &document_, true},
                     {kTuningBit, uris_.tuning, &tuningText_, true},
                     {kKeymapBit, uris_.keymap, &keymapText_, true}};
  for (const auto& p : properties) {
    if (!(notifyBits_ & p.bit)) continue;
    if (p.value->known) {
      LV2_Atom_Forge_Frame frame;
      const uint32_t length = uint32_t(std::strlen(p.value->text));
      if (!lv2_atom_forge_frame_time(&forge_, 0) || !lv2_atom_forge_object(&forge_, &frame, 0, uris_.patchSet) ||
          !lv2_atom_forge_key(&forge_, uris_.patchProperty) || !lv2_atom_forge_urid(&forge_, p.key) ||
          !lv2_atom_forge_key(&forge_, uris_.patchValue) ||
          !(p.path ? lv2_atom_forge_path(&forge_, p.value->text, length)
                   : lv2_atom_forge_string(&forge_, p.value->text, length)))
        break;  // the port is full: the rest waits for the next block
      lv2_atom_forge_pop(&forge_, &frame);
    }
    notifyBits_ &= ~p.bit;
  }
  lv2_atom_forge_pop(&forge_, &sequence);
}

void KvoPlugin::Run(uint32_t frames) {
  const NoDenormals flush;  // the host's mode is back on return
  // Add-ons replaced in earlier blocks: every render that may have run them is over.
  while (retireCount_ > 0 && Schedule(kRetire, nullptr, 0, retiring_[retireCount_ - 1])) --retireCount_;
  if (pendingProgram_ >= 0 && Schedule(kLoadProgram, nullptr, 0, -1, pendingProgram_)) pendingProgram_ = -1;
  ApplyControls();
  uint32_t count = 0, done = 0;
  if (events_) {
    LV2_ATOM_SEQUENCE_FOREACH(events_, ev) {
      // Events act at their own frame; a host's stray frame past the block acts at its end.
      const int64_t frame = ev->time.frames;
      const uint32_t at = frame < int64_t(done) ? done : (frame > int64_t(frames) ? frames : uint32_t(frame));
      if (ev->body.type == uris_.midiEvent) {
        const uint8_t* bytes = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&ev->body));
        midi_event e;
        // A program change (0xC0) has one data byte; every other message the synth
        // plays has two.
        const uint32_t needed = (bytes[0] & 0xF0) == 0xC0 ? 2 : 3;
        if (ev->body.size < needed || !DecodeMidi(bytes[0], bytes[1], needed == 3 ? bytes[2] : 0, &e)) continue;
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
  if (out_) synth_.Render(out_ + done, frames - done, pending_, count);
  // A program change the synth acted in this block: its sound is loaded on the worker
  // and plays from the block after the response (the latest of several wins).
  int32_t program;
  if (synth_.TakeProgramChange(&program, &programsSeen_)) {
    pendingProgram_ = program;
    if (Schedule(kLoadProgram, nullptr, 0, -1, program)) pendingProgram_ = -1;
  }
  Notify();
}

LV2_Worker_Status KvoPlugin::WorkResponse(uint32_t size, const void* data) {
  uint32_t kind;
  if (size < sizeof kind) return LV2_WORKER_ERR_UNKNOWN;
  std::memcpy(&kind, data, sizeof kind);
  if (kind == kTuningResponse) {
    tuning_response t;
    if (size < sizeof t) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&t, data, sizeof t);
    if (size < sizeof t + t.tuningLength + t.keymapLength + 2 || t.tuningLength > kMaxValueBytes ||
        t.keymapLength > kMaxValueBytes)
      return LV2_WORKER_ERR_UNKNOWN;
    const char* tuningText = static_cast<const char*>(data) + sizeof t;
    tuningText_.known = keymapText_.known = t.known != 0;
    if (t.known) {
      CopyText(tuningText_.text, tuningText, t.tuningLength);
      CopyText(keymapText_.text, tuningText + t.tuningLength + 1, t.keymapLength);
    }
    notifyBits_ |= kTuningBit | kKeymapBit;
    return LV2_WORKER_SUCCESS;
  }
  response_header h;
  if (size < sizeof h) return LV2_WORKER_ERR_UNKNOWN;
  std::memcpy(&h, data, sizeof h);
  const char* terrainText = static_cast<const char*>(data) + sizeof h;
  const char* documentText = terrainText + h.terrainLength + 1;
  if (size < sizeof h + h.terrainLength + h.documentLength + 2) return LV2_WORKER_ERR_UNKNOWN;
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
    const bool known = (h.flags & kTextsKnown) != 0;
    property_text& now = (h.flags & kTerrainIsSample) ? sample_ : expression_;
    property_text& other = (h.flags & kTerrainIsSample) ? expression_ : sample_;
    now.known = known;
    if (known) CopyText(now.text, terrainText, h.terrainLength);
    other.known = true;
    other.text[0] = '\0';
  }
  if (h.changed & kDocumentBit) {
    document_.known = (h.flags & kTextsKnown) != 0;
    if (document_.known) CopyText(document_.text, documentText, h.documentLength);
  }
  if (h.flags & kAdoptPorts) adoptPorts_ = true;
  if (h.flags & kHasBendRange) synth_.SetBendRange(h.bendRange);  // a wait-free post
  notifyBits_ |= h.changed;
  return LV2_WORKER_SUCCESS;
}

// --- Worker and state threads ---------------------------------------------------

void KvoPlugin::LogAlerts() {
  if (!sound_) return;
  for (const std::string& alert : sound_->TakeAlerts()) lv2_log_error(&logger_, "kvo: %s\n", alert.c_str());
}

void KvoPlugin::RetireImage(image_id image) {
  kvo::Retire([image] { unload_add_on(image); });
  kvo::WaitForReaders();
}

void KvoPlugin::Respond(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, bool adoptPorts,
                        uint32_t changed, const char* documentPath) {
  PluginSound::terrain terrain;
  const bool haveTerrain = sound_->TakeTerrain(&terrain);
  float range = 0;
  const bool haveRange = sound_->TakeBendRange(&range);
  if (!haveTerrain && !adoptPorts && !haveRange) return;
  response_header h{kSoundResponse, range, terrain.function, terrain.block, terrain.image, 0, changed, 0, 0};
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
  if (adoptPorts) h.flags |= kAdoptPorts;
  h.terrainLength = uint32_t(terrainText.size());
  h.documentLength = uint32_t(documentText.size());
  std::vector<char> message(sizeof h + terrainText.size() + documentText.size() + 2, '\0');
  std::memcpy(message.data(), &h, sizeof h);
  std::memcpy(message.data() + sizeof h, terrainText.data(), terrainText.size());
  std::memcpy(message.data() + sizeof h + terrainText.size() + 1, documentText.data(), documentText.size());
  if (respond(handle, uint32_t(message.size()), message.data()) != LV2_WORKER_SUCCESS) {
    lv2_log_error(&logger_, "kvo: the host's worker queue is full; the new terrain is dropped\n");
    if (haveRange) sound_->SetBendRange(range);                          // goes with the next response
    if (haveTerrain && terrain.image > 0) unload_add_on(terrain.image);  // never installed
    return;
  }
  if (haveTerrain) sound_->Installed();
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
    lv2_log_error(&logger_, "kvo: %s (the tuning stays as it was)\n", error.c_str());
    return false;
  }
  synth_.SetTuning(&table);
  tuningPath_ = scala;
  keymapPath_ = keymap;
  return true;
}

void KvoPlugin::RespondTuning(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle) {
  const bool known = tuningPath_.size() <= kMaxValueBytes && keymapPath_.size() <= kMaxValueBytes;
  tuning_response t{kTuningResponse, known, known ? uint32_t(tuningPath_.size()) : 0,
                    known ? uint32_t(keymapPath_.size()) : 0};
  std::vector<char> message(sizeof t + t.tuningLength + t.keymapLength + 2, '\0');
  std::memcpy(message.data(), &t, sizeof t);
  std::memcpy(message.data() + sizeof t, tuningPath_.data(), t.tuningLength);
  std::memcpy(message.data() + sizeof t + t.tuningLength + 1, keymapPath_.data(), t.keymapLength);
  // A full queue only leaves the host's display behind; the tuning plays.
  respond(handle, uint32_t(message.size()), message.data());
}

LV2_Worker_Status KvoPlugin::Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                                  const void* data) {
  request_header h;
  if (size < sizeof h + 1) return LV2_WORKER_ERR_UNKNOWN;
  std::memcpy(&h, data, sizeof h);
  if (size < sizeof h + h.length + 1) return LV2_WORKER_ERR_UNKNOWN;
  const std::string text(static_cast<const char*>(data) + sizeof h, h.length);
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
      if (sound_->LoadSampleFile(text.c_str())) Respond(respond, handle, false, 0, nullptr);
      break;
    case kLoadDocument:
      if (sound_->ApplyDocumentFile(text.c_str())) Respond(respond, handle, true, kDocumentBit, text.c_str());
      break;
    case kSetTuning:
      if (InstallTuning(text, keymapPath_)) RespondTuning(respond, handle);
      break;
    case kSetKeymap:
      // Without a scale the mapping waits for one (it is read with it).
      if (tuningPath_.empty()) keymapPath_ = text;
      if (tuningPath_.empty() || InstallTuning(tuningPath_, text)) RespondTuning(respond, handle);
      break;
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
  LogAlerts();            // a refused expression, a sample that cannot be read, ...
  kvo::CollectRetired();  // envelope snapshots a document replaced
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
  if (applied) adoptPorts_ = true;
  float range;
  if (sound_->TakeBendRange(&range)) synth_.SetBendRange(range);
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
