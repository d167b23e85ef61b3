#include "plugin-ui/PluginHost.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <utility>

#include "compiler/BackgroundCompiler.h"
#include "engine/SampleTerrain.h"
#include "plugin/PluginPorts.h"
#include "presets/FieldText.h"
#include "presets/SoundFields.h"

using namespace kvo_lv2;

namespace {
// Room for the longest message: an expression or a path of the 4,096 bytes the plugin
// takes, or an envelope of as many points as a document holds, with the object around.
constexpr size_t kBufferBytes = 65536;

// The property of a view field (display width, links, sample frequency), or -1.
int32_t FieldProperty(preset_field field) {
  for (uint32_t i = 0; i < kFieldCount; ++i)
    if (kFields[i] == field) return int32_t(i);
  return -1;
}
}  // namespace

PluginHost::PluginHost(LV2_URID_Map* map, port_writer write, std::string appDirectory)
    : map_(map), write_(std::move(write)), appDirectory_(std::move(appDirectory)), buffer_(kBufferBytes) {
  uris_.Map(map_);
  eventTransfer_ = map_->map(map_->handle, LV2_ATOM__eventTransfer);
  lv2_atom_forge_init(&forge_, map_);
}

PluginHost::~PluginHost() {
  // The compile thread ends before the wake-up it calls goes.
  compiler_.reset();
}

std::string PluginHost::NumberText(float value, bool integer) {
  if (integer) return std::to_string(long(std::lrint(value)));
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

bool PluginHost::Send(const std::function<bool(LV2_Atom_Forge*)>& build) {
  if (quiet_ || !write_) return false;
  lv2_atom_forge_set_buffer(&forge_, buffer_.data(), buffer_.size());
  if (!build(&forge_)) return false;
  const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer_.data());
  write_(kEventsPort, uint32_t(lv2_atom_total_size(atom)), eventTransfer_, atom);
  return true;
}

bool PluginHost::SendMidi(uint8_t status, uint8_t data1, uint8_t data2) {
  const uint8_t bytes[3] = {status, data1, data2};
  return Send([&](LV2_Atom_Forge* forge) {
    return lv2_atom_forge_atom(forge, 3, uris_.midiEvent) && lv2_atom_forge_write(forge, bytes, 3);
  });
}

void PluginHost::WriteControl(uint32_t port, float value) {
  if (!quiet_ && write_) write_(port, sizeof value, 0, &value);
}

void PluginHost::AskAll() {
  // The plugin sends the envelopes and orbits only to a display that has named them:
  // the orbits first, so that asking for everything then brings them all.
  Send([&](LV2_Atom_Forge* forge) { return WriteGet(forge, uris_, uris_.orbits); });
  Send([&](LV2_Atom_Forge* forge) { return WriteGet(forge, uris_, 0); });
}

// --- what the sheet asks

field_outcome PluginHost::SetField(preset_field field, const char* text) {
  // The function view's fields are the sheet's to apply; the plugin keeps them for the
  // state. The sample frequency goes with SetSampleFrequency.
  if (const int32_t property = FieldProperty(field); property >= 0 && field != kSampleFrequencyField) {
    const float value = ParseRealFieldText(text);
    Send([&](LV2_Atom_Forge* forge) { return WriteSetNumber(forge, uris_, uris_.fields[property], value, false); });
  }
  if (field < 0 || uint32_t(field) >= kNumberCount) return kNotParameterField;
  // Read as the window reads it: a NaN keeps the value, a controller beyond 0..127 is
  // refused, and only a stored value goes to the plugin.
  const field_outcome outcome = ApplyParameterField(numbers_, field, text);
  if (outcome != kFieldStored) return outcome;
  float value = 0;
  if (relaxed<float>* m = RealMember(numbers_, field)) value = m->load();
  if (relaxed<int32>* n = ControllerMember(numbers_, field)) value = float(n->load());
  const bool integer = IsControllerNumber(field);
  Send([&](LV2_Atom_Forge* forge) { return WriteSetNumber(forge, uris_, uris_.numbers[field], value, integer); });
  return outcome;
}

void PluginHost::SetSampleFrequency(float hz) {
  Send([&](LV2_Atom_Forge* forge) {
    return WriteSetNumber(forge, uris_, uris_.fields[FieldProperty(kSampleFrequencyField)], hz, false);
  });
}

void PluginHost::SetBendRange(float semitones) {
  if (!(semitones >= kMinBendRange && semitones <= kMaxBendRange)) return;  // a document refuses these itself
  bendRange_ = semitones;
  Send([&](LV2_Atom_Forge* forge) { return WriteSetNumber(forge, uris_, uris_.bendRange, semitones, false); });
}

void PluginHost::SetEnvelope(int32_t index, const std::vector<envelope_point>& points) {
  if (index < 0 || index >= 4) return;
  envelopes_[index] = points;
  if (quiet_) return;
  envelopeWaits_[index] = true;
  SendEnvelopes();
}

void PluginHost::Tick() { SendEnvelopes(); }

void PluginHost::SendEnvelopes() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastEnvelopeSent_ < kEnvelopeGap) return;
  for (int32_t index = 0; index < 4; ++index) {
    if (!envelopeWaits_[index]) continue;
    envelopeWaits_[index] = false;
    lastEnvelopeSent_ = now;
    std::vector<float> values;
    for (const envelope_point& p : envelopes_[index]) values.insert(values.end(), {p.t, p.keyUp ? 1.0f : 0.0f, p.val});
    Send([&](LV2_Atom_Forge* forge) {
      return WriteSetVector(forge, uris_, uris_.envelopes[index], values.data(), uint32_t(values.size()));
    });
    return;
  }
}

std::vector<envelope_point> PluginHost::Envelope(int32_t index) const {
  return index >= 0 && index < 4 ? envelopes_[index] : std::vector<envelope_point>();
}

void PluginHost::InstallExpression(const std::string& expression) {
  Send([&](LV2_Atom_Forge* forge) {
    return WriteSetText(forge, uris_, uris_.expression, expression.data(), uint32_t(expression.size()), false);
  });
  CompileForImage(expression);
}

void PluginHost::CompileForImage(const std::string& expression) {
  imageExpression_ = expression;
  if (!compiler_) compiler_ = std::make_unique<BackgroundCompiler>(appDirectory_, [this] { Wake(); });
  compiler_->Request(expression);
}

void PluginHost::Wake() {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> hold(wakeGuard_);
    wake = wake_;
  }
  if (wake) wake();
}

void PluginHost::SetCompileDone(std::function<void(const compile_result&)> done, std::function<void()> wake) {
  done_ = std::move(done);
  std::lock_guard<std::mutex> hold(wakeGuard_);
  wake_ = std::move(wake);
}

bool PluginHost::DeliverCompile() {
  AddonBuild build;
  if (!compiler_ || !compiler_->Deliver(&build)) return false;
  compile_result result;
  result.ok = build.status == B_OK && build.image > 0;
  if (result.ok) {
    result.text = build.text;
    result.function = build.function;
    result.installed = true;
    imageExpression_ = build.text;
  } else {
    result.alerts = build.alerts;
  }
  // The view draws with the new function before the add-on it replaces is unloaded;
  // nothing else in this process runs terrain code.
  if (done_) done_(result);
  compiler_->Compiler().Adopt(build, nullptr);
  return true;
}

bool PluginHost::CompileBusy() const { return compiler_ && compiler_->Busy(); }

sample_result PluginHost::LoadSample(const std::string& path) {
  sample_result result;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    result.error = "No such file";
    return result;
  }
  // Whether it decodes the plugin says: its refusal comes back as its message.
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  Send([&](LV2_Atom_Forge* forge) {
    return WriteSetText(forge, uris_, uris_.sample, absolute.data(), uint32_t(absolute.size()), true);
  });
  imageExpression_.clear();
  result.loaded = true;
  result.name = absolute;
  result.function = sampler2rfun;
  return result;
}

bool PluginHost::SetTuning(const std::string& scalaPath, const std::string& keymapPath, std::string*) {
  // The mapping first, so that the scale is read with it; a file the plugin cannot use
  // comes back as its message, and its tuning stays.
  auto sendPath = [&](LV2_URID key, const std::string& path) {
    Send([&](LV2_Atom_Forge* forge) {
      return WriteSetText(forge, uris_, key, path.data(), uint32_t(path.size()), true);
    });
  };
  sendPath(uris_.keymap, keymapPath);
  sendPath(uris_.tuning, scalaPath);
  // The answer shows the tuning in force at once (the old one until the new one is
  // read), so a refused file leaves the menu showing what plays.
  Send([&](LV2_Atom_Forge* forge) { return WriteGet(forge, uris_, uris_.tuning); });
  return true;
}

void PluginHost::SetChannel(int32_t channel) {
  WriteControl(kChannelPort, channel < 0 || channel > 15 ? float(kOmni) : float(channel + 1));
}

void PluginHost::SetVoiceLimit(int32_t voices) { WriteControl(kVoicesPort, float(voices)); }

void PluginHost::SetOversample(int32_t factor) {
  oversample_ = IsOversampleFactor(factor) ? factor : 1;
  WriteControl(kQualityPort, float(oversample_));
}

void PluginHost::Panic() {
  for (uint8_t channel = 0; channel < 16; ++channel) SendMidi(uint8_t(0xB0 | channel), 123, 0);
}

bool PluginHost::KeyboardNote(bool on, int32_t channel, int32_t note, int32_t velocity) {
  if (channel < 0 || channel > 15 || note < 0 || note > 127 || velocity < 0 || velocity > 127) return false;
  return SendMidi(uint8_t((on ? 0x90 : 0x80) | channel), uint8_t(note), uint8_t(on ? velocity : 0));
}

void PluginHost::SetEnvelopeData(int32_t index, EnvData* data) {
  relaxed<EnvData*>* const refs[4] = {&numbers_.dcxdtenv, &numbers_.dcydtenv, &numbers_.axenv, &numbers_.ayenv};
  if (index >= 0 && index < 4) refs[index]->store(data);
}

int32_t PluginHost::Orbits(voice_orbit* out, int32_t capacity) {
  const int32_t n = std::min(capacity, int32_t(orbits_.size()));
  for (int32_t i = 0; i < n; ++i) out[i] = orbits_[size_t(i)];
  return n;
}

int32_t PluginHost::CountVoices() const { return int32_t(orbits_.size()); }

// --- what the plugin reports

void PluginHost::ReadOrbits(const float* values, uint32_t count) {
  orbits_.clear();
  for (uint32_t i = 0; i < count && orbits_.size() < size_t(kVoiceSlots);) {
    const float n = values[i++];
    if (!(n >= 0 && n <= float(voice_orbit::kCapacity)) || i + 2 * uint32_t(n) > count) break;
    voice_orbit orbit;
    orbit.count = int32_t(n);
    for (int32_t k = 0; k < orbit.count; ++k, i += 2) orbit.points[k] = {values[i], values[i + 1]};
    orbits_.push_back(orbit);
  }
}

void PluginHost::ReadPreview(const float* values, uint32_t count) {
  std::unique_ptr<sample_record> record;
  if (count > 2 && values[0] > 0.0f && values[1] > 0.0f && std::isfinite(values[0]) && std::isfinite(values[1]) &&
      (record = sample_record::Create(int32_t(count - 2)))) {
    std::copy(values + 2, values + count, record->frames.get());
    preview_.SetShape(values[0], values[1]);
  }
  preview_.Publish(std::move(record));  // none: the view draws "no sample"
  if (heard.preview) heard.preview();
}

void PluginHost::ReceiveControl(uint32_t port, float value) {
  if (!std::isfinite(value)) return;
  if (port == kVoicesPort && heard.voiceLimit) heard.voiceLimit(int32_t(std::lrint(value)));
  if (port == kChannelPort && heard.channel) {
    const long c = std::lrint(value);
    heard.channel(c < 1 || c > 16 ? -1 : int32_t(c - 1));
  }
  if (port == kQualityPort) {
    oversample_ = QualityFactor(value);
    if (heard.quality) heard.quality(oversample_);
  }
}

bool PluginHost::TakeControlChange(int32_t* controller, uint64_t* seen) const {
  if (controllersHeard_ == *seen) return false;
  *seen = controllersHeard_;
  *controller = latestController_;
  return true;
}

void PluginHost::Receive(const LV2_Atom* atom) {
  if (atom->type != uris_.atomObject && atom->type != uris_.atomBlank) return;
  LV2_URID key = 0;
  const LV2_Atom* value = nullptr;
  if (!ReadPatch(uris_, reinterpret_cast<const LV2_Atom_Object*>(atom), &key, &value) || !value) return;
  const bool text = value->type == uris_.atomString || value->type == uris_.atomPath;
  const std::string string =
      text ? std::string(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)),
                         strnlen(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)), value->size))
           : std::string();
  const preset_field field = uris_.Number(key);
  float number = 0;
  if (field != kNoField) {
    if (!ReadNumber(uris_, value, &number) || !std::isfinite(number)) return;
    const bool integer = IsControllerNumber(field);
    const std::string shown = NumberText(number, integer);
    ApplyParameterField(numbers_, field, shown.c_str());
    if (heard.number) heard.number(field, shown);
    return;
  }
  const float* values = nullptr;
  uint32_t count = 0;
  if (const int32_t e = uris::Find(uris_.envelopes, kEnvelopeProperties, key); e >= 0) {
    // A newer edit of this envelope is on its way: the report of an older one waits.
    if (envelopeWaits_[e] || !ReadFloats(uris_, value, &values, &count) || count % kFloatsPerPoint != 0) return;
    std::vector<envelope_point> points;
    for (uint32_t i = 0; i < count; i += kFloatsPerPoint)
      points.push_back({values[i], values[i + 2], values[i + 1] != 0});
    envelopes_[e] = std::move(points);
    if (heard.envelope) heard.envelope(e);
  } else if (const int32_t f = uris::Find(uris_.fields, kFieldCount, key); f >= 0) {
    if (ReadNumber(uris_, value, &number) && std::isfinite(number) && heard.field)
      heard.field(kFields[f], NumberText(number, false));
  } else if (key == uris_.bendRange) {
    if (ReadNumber(uris_, value, &number) && number >= kMinBendRange && number <= kMaxBendRange) bendRange_ = number;
  } else if (key == uris_.orbits) {
    if (ReadFloats(uris_, value, &values, &count)) ReadOrbits(values, count);
  } else if (key == uris_.samplePreview) {
    if (ReadFloats(uris_, value, &values, &count)) ReadPreview(values, count);
  } else if (key == uris_.latestController) {
    if (!ReadNumber(uris_, value, &number) || !(number >= 0 && number <= 127)) return;
    latestController_ = int32_t(number);
    ++controllersHeard_;
  } else if (!text) {
    return;
  } else if (key == uris_.expression) {
    // The terrain the plugin plays; its image is built here unless it is the one
    // shown or on its way.
    if (!string.empty() && string != imageExpression_) CompileForImage(string);
    if (heard.expression) heard.expression(string);
  } else if (key == uris_.sample) {
    if (!string.empty()) imageExpression_.clear();
    if (heard.sample) heard.sample(string);
  } else if (key == uris_.tuning || key == uris_.keymap) {
    (key == uris_.tuning ? tuning_ : keymap_) = string;
    if (heard.tuning) heard.tuning(tuning_, keymap_);
  } else if (key == uris_.message) {
    if (heard.message) heard.message(string);
  }
}
