// A small LV2 host on lilv for the plugin's tests: it finds the bundle in the build's
// lv2 folder by the plugin's URI, gives the features the plugin asks for (URID map,
// a worker, a log, the block length options), feeds each run an atom sequence of MIDI
// events and patch messages stamped with their frames, and saves and restores state.
//
// The worker is driven by the test, deterministically: what run() schedules is kept
// in preallocated slots (scheduling allocates nothing, as a real host's ring), Work()
// runs the jobs as the worker thread would, and the next Run() first hands their
// responses to work_response, as a host does at the start of a cycle.
//
// One test thread acts as audio, worker and state thread in turn.
#pragma once

// lv2_atom_forge_pop resets the forge's frame stack; gcc cannot see that and warns
// about the address of the local frame kept in it.
#pragma GCC diagnostic ignored "-Wdangling-pointer"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2test {

constexpr const char kURI[] = "https://kvo-synth.example.org/lv2/kvo";
constexpr const char kExpression[] = "https://kvo-synth.example.org/lv2/kvo#expression";
constexpr const char kSample[] = "https://kvo-synth.example.org/lv2/kvo#sample";
constexpr const char kSoundDocument[] = "https://kvo-synth.example.org/lv2/kvo#soundDocument";
constexpr const char kTuning[] = "https://kvo-synth.example.org/lv2/kvo#tuning";
constexpr const char kKeymap[] = "https://kvo-synth.example.org/lv2/kvo#keymap";
constexpr const char kMessage[] = "https://kvo-synth.example.org/lv2/kvo#message";
constexpr const char kSaveSound[] = "https://kvo-synth.example.org/lv2/kvo#saveSound";

// URIDs for the whole process (the world outlives every instance).
class UridMap {
 public:
  UridMap() {
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->Map(uri); };
    unmap_.handle = this;
    unmap_.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*>(h)->Unmap(id); };
  }
  LV2_URID Map(const char* uri) {
    auto it = ids_.find(uri);
    if (it != ids_.end()) return it->second;
    uris_.push_back(uri);
    return ids_[uri] = LV2_URID(uris_.size());
  }
  const char* Unmap(LV2_URID id) const { return id >= 1 && id <= uris_.size() ? uris_[id - 1].c_str() : nullptr; }
  LV2_URID_Map* map() { return &map_; }
  LV2_URID_Unmap* unmap() { return &unmap_; }

 private:
  LV2_URID_Map map_;
  LV2_URID_Unmap unmap_;
  std::map<std::string, LV2_URID> ids_;
  std::vector<std::string> uris_;
};

// The world, loaded once from the build's lv2 folder (LV2_PATH names only it).
struct World {
  LilvWorld* world = nullptr;
  const LilvPlugin* plugin = nullptr;
  UridMap urids;

  static World& Get() {
    static World w;
    return w;
  }

 private:
  World() {
    setenv("LV2_PATH", KVO_LV2_DIR, 1);
    world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, kURI);
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
  }
};

// One event of a run: MIDI bytes, or a patch:Set of a property to a string or path.
struct timed_event {
  uint32_t frame;
  std::vector<uint8_t> midi;
  std::string property;  // patch:Set when not empty ("get" sends patch:Get)
  std::string value;
  bool path = false;
  bool emptyMidi = false;  // a MIDI event of no bytes at all
  bool isNumber = false;   // patch:Set of a number: an atom:Float
  float number = 0;
  std::vector<float> floats = {};  // patch:Set of an atom:Vector of floats when isVector
  bool isVector = false;
};

inline timed_event NoteOn(uint32_t frame, uint8_t note, uint8_t velocity, uint8_t channel = 0) {
  return {frame, {uint8_t(0x90 | channel), note, velocity}, "", "", false};
}
inline timed_event NoteOff(uint32_t frame, uint8_t note, uint8_t channel = 0) {
  return {frame, {uint8_t(0x80 | channel), note, 0}, "", "", false};
}
inline timed_event Control(uint32_t frame, uint8_t controller, uint8_t value, uint8_t channel = 0) {
  return {frame, {uint8_t(0xB0 | channel), controller, value}, "", "", false};
}
inline timed_event Program(uint32_t frame, uint8_t program, uint8_t channel = 0) {
  return {frame, {uint8_t(0xC0 | channel), program}, "", "", false};
}
// bend: -8192..8191, 0 the centre.
inline timed_event Bend(uint32_t frame, int32_t bend, uint8_t channel = 0) {
  const int32_t v = bend + 8192;
  return {frame, {uint8_t(0xE0 | channel), uint8_t(v & 127), uint8_t(v >> 7)}, "", "", false};
}
inline timed_event SetProperty(uint32_t frame, const char* property, std::string value, bool path) {
  return {frame, {}, property, std::move(value), path};
}
// One of the sound's numbers by its symbol ("ax_env", "fx").
inline std::string NumberURI(const std::string& symbol) { return std::string(kURI) + "#" + symbol; }
inline timed_event SetNumber(uint32_t frame, const std::string& symbol, float value) {
  return {frame, {}, NumberURI(symbol), "", false, false, true, value};
}
// patch:Get of one property (by URI).
inline timed_event Get(uint32_t frame, const std::string& uri) { return {frame, {}, "get", uri, false}; }
inline timed_event SetVector(uint32_t frame, const std::string& name, std::vector<float> values) {
  return {frame, {}, NumberURI(name), "", false, false, false, 0, std::move(values), true};
}

class Instance {
 public:
  static constexpr uint32_t kMaxBlock = 8192;
  static constexpr uint32_t kAtomCapacity = 1 << 16;
  static constexpr int kSlots = 16;
  static constexpr uint32_t kSlotBytes = 1 << 13;

  explicit Instance(double rate = 44100.0) : w_(World::Get()), rate_(rate) {
    LV2_URID_Map* map = w_.urids.map();
    maxBlock_ = int32_t(kMaxBlock);
    options_[0] = {LV2_OPTIONS_INSTANCE,
                   0,
                   map->map(map->handle, LV2_BUF_SIZE__maxBlockLength),
                   sizeof(int32_t),
                   map->map(map->handle, LV2_ATOM__Int),
                   &maxBlock_};
    options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    schedule_ = {this, &Instance::ScheduleWork};
    log_ = {this, &Instance::Printf, &Instance::VPrintf};
    features_store_ = {
        {LV2_URID__map, map},  {LV2_URID__unmap, w_.urids.unmap()}, {LV2_WORKER__schedule, &schedule_},
        {LV2_LOG__log, &log_}, {LV2_OPTIONS__options, options_},    {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
    for (auto& f : features_store_) features_.push_back(&f);
    features_.push_back(nullptr);
    errorType_ = map->map(map->handle, LV2_LOG__Error);
    warningType_ = map->map(map->handle, LV2_LOG__Warning);
    if (!w_.plugin) return;
    instance_ = lilv_plugin_instantiate(w_.plugin, rate, features_.data());
    if (!instance_) return;
    worker_ =
        static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
    const uint32_t n = lilv_plugin_get_num_ports(w_.plugin);
    controls_.assign(n, 0.0f);
    std::vector<float> defaults(n);
    lilv_plugin_get_port_ranges_float(w_.plugin, nullptr, nullptr, defaults.data());
    LilvNode* controlClass = lilv_new_uri(w_.world, LV2_CORE__ControlPort);
    for (uint32_t i = 0; i < n; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(w_.plugin, i);
      symbols_[lilv_node_as_string(lilv_port_get_symbol(w_.plugin, port))] = i;
      if (lilv_port_is_a(w_.plugin, port, controlClass)) {
        controls_[i] = defaults[i];
        lilv_instance_connect_port(instance_, i, &controls_[i]);
      }
    }
    lilv_node_free(controlClass);
    in_.resize(kAtomCapacity / 8);
    notify_.resize(kAtomCapacity / 8);
    out_.resize(kMaxBlock);
    lilv_instance_connect_port(instance_, 0, in_.data());
    lilv_instance_connect_port(instance_, 1, out_.data());
    lilv_instance_connect_port(instance_, 2, notify_.data());
    lv2_atom_forge_init(&forge_, map);
    for (auto& s : slots_) s.resize(kSlotBytes);
    lilv_instance_activate(instance_);
  }
  ~Instance() {
    if (instance_) {
      lilv_instance_deactivate(instance_);
      lilv_instance_free(instance_);
    }
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool Ok() const { return instance_ != nullptr && worker_ != nullptr; }
  LilvInstance* Raw() { return instance_; }

  float& Control(const std::string& symbol) { return controls_.at(symbols_.at(symbol)); }
  bool HasPort(const std::string& symbol) const { return symbols_.count(symbol) != 0; }

  // Writes the input sequence for one run. Not on the measured path in the heap test.
  void PrepareEvents(const std::vector<timed_event>& events) {
    LV2_URID_Map* map = w_.urids.map();
    auto id = [&](const char* uri) { return map->map(map->handle, uri); };
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(in_.data()), kAtomCapacity);
    LV2_Atom_Forge_Frame seq;
    lv2_atom_forge_sequence_head(&forge_, &seq, 0);
    for (const timed_event& e : events) {
      lv2_atom_forge_frame_time(&forge_, e.frame);
      if (!e.midi.empty() || e.emptyMidi) {
        lv2_atom_forge_atom(&forge_, uint32_t(e.midi.size()), id(LV2_MIDI__MidiEvent));
        if (!e.midi.empty()) lv2_atom_forge_write(&forge_, e.midi.data(), uint32_t(e.midi.size()));
      } else if (e.property == "get") {
        LV2_Atom_Forge_Frame obj;
        lv2_atom_forge_object(&forge_, &obj, 0, id(LV2_PATCH__Get));
        if (!e.value.empty()) {  // one property
          lv2_atom_forge_key(&forge_, id(LV2_PATCH__property));
          lv2_atom_forge_urid(&forge_, id(e.value.c_str()));
        }
        lv2_atom_forge_pop(&forge_, &obj);
      } else {
        LV2_Atom_Forge_Frame obj;
        lv2_atom_forge_object(&forge_, &obj, 0, id(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge_, id(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge_, id(e.property.c_str()));
        lv2_atom_forge_key(&forge_, id(LV2_PATCH__value));
        if (e.isVector)
          lv2_atom_forge_vector(&forge_, sizeof(float), id(LV2_ATOM__Float), uint32_t(e.floats.size()),
                                e.floats.data());
        else if (e.isNumber)
          lv2_atom_forge_float(&forge_, e.number);
        else if (e.path)
          lv2_atom_forge_path(&forge_, e.value.c_str(), uint32_t(e.value.size()));
        else
          lv2_atom_forge_string(&forge_, e.value.c_str(), uint32_t(e.value.size()));
        lv2_atom_forge_pop(&forge_, &obj);
      }
    }
    lv2_atom_forge_pop(&forge_, &seq);
    // The notify port: its whole capacity, as a host gives it.
    notify_[0] = 0;
    auto* n = reinterpret_cast<LV2_Atom_Sequence*>(notify_.data());
    n->atom.size = kAtomCapacity - sizeof(LV2_Atom);
    n->atom.type = 0;
  }

  // The audio thread's part of a cycle: the worker's responses, then run().
  void RunPrepared(uint32_t frames) {
    for (int i = 0; i < responseCount_; ++i)
      worker_->work_response(lilv_instance_get_handle(instance_), responseSizes_[i], responses_[i].data());
    responseCount_ = 0;
    lilv_instance_run(instance_, frames);
  }

  // One cycle: events, run, then the worker's jobs. The block's samples in Out().
  void Run(uint32_t frames, const std::vector<timed_event>& events = {}) {
    PrepareEvents(events);
    RunPrepared(frames);
    CollectNotifications();
    Work();
  }

  // Renders frames frames in blocks of `block` with the events at their absolute
  // frames (each given to the block it falls in); returns the samples.
  std::vector<float> Render(uint64_t frames, uint32_t block, const std::vector<timed_event>& events) {
    std::vector<float> result;
    result.reserve(frames);
    size_t next = 0;
    for (uint64_t pos = 0; pos < frames; pos += block) {
      const uint32_t n = uint32_t(std::min<uint64_t>(block, frames - pos));
      std::vector<timed_event> due;
      while (next < events.size() && events[next].frame < pos + n) {
        timed_event e = events[next++];
        e.frame -= uint32_t(pos);
        due.push_back(e);
      }
      Run(n, due);
      result.insert(result.end(), out_.begin(), out_.begin() + n);
    }
    return result;
  }

  // The worker thread's part: the jobs scheduled so far, in order.
  void Work() {
    for (int i = 0; i < requestCount_; ++i)
      worker_->work(lilv_instance_get_handle(instance_), &Instance::Respond, this, requestSizes_[i], slots_[i].data());
    requestCount_ = 0;
  }

  const float* Out() const { return out_.data(); }
  const std::vector<std::string>& Errors() const { return errors_; }
  const std::vector<std::string>& Warnings() const { return warnings_; }
  int DroppedRequests() const { return dropped_; }
  // The patch:Set notifications seen so far: property URI -> last value; numbers (float
  // and int atoms) by their symbol.
  const std::map<std::string, std::string>& Notified() const { return notified_; }
  const std::map<std::string, float>& Numbers() const { return numbers_; }
  // Vectors of floats (envelopes, voices) by their name, every one seen, in order.
  std::map<std::string, std::vector<std::vector<float>>>& Vectors() { return vectors_; }

  // State: saved into dir as a session would (lilv maps paths), restored from there.
  // The folders are a session host's: scratch files, copies and links of outside
  // files (a sample) all below dir. (Without a scratch folder lilv takes every outside
  // file for a scratch file and moves it into the session.)
  LilvState* Save(const std::string& dir) {
    const std::string scratch = dir + "/scratch", copies = dir + "/copies", links = dir + "/links";
    for (const std::string& d : {scratch, copies, links}) std::filesystem::create_directories(d);
    LilvState* state =
        lilv_state_new_from_instance(w_.plugin, instance_, w_.urids.map(), scratch.c_str(), copies.c_str(),
                                     links.c_str(), dir.c_str(), &Instance::GetValue, this, 0, features_.data());
    return state;
  }
  void Restore(const LilvState* state) {
    lilv_state_restore(state, instance_, &Instance::SetValue, this, 0, features_.data());
  }
  // What a host does with a copied instance: from's state saved in dir (which must
  // outlast this instance's use of it), restored here. False when from saved none.
  bool RestoreFrom(Instance& from, const std::string& dir) {
    LilvState* saved = from.Save(dir);
    if (!saved) return false;
    Restore(saved);
    lilv_state_free(saved);
    return true;
  }

  static std::vector<const LilvNode*> Presets(std::vector<std::string>* labels) {
    World& w = World::Get();
    LilvNode* presetClass = lilv_new_uri(w.world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri(w.world, LILV_NS_RDFS "label");
    LilvNodes* related = lilv_plugin_get_related(w.plugin, presetClass);
    std::vector<const LilvNode*> out;
    LILV_FOREACH(nodes, i, related) {
      const LilvNode* preset = lilv_nodes_get(related, i);
      lilv_world_load_resource(w.world, preset);
      LilvNodes* labelNodes = lilv_world_find_nodes(w.world, preset, label, nullptr);
      labels->push_back(
          labelNodes && lilv_nodes_size(labelNodes) ? lilv_node_as_string(lilv_nodes_get_first(labelNodes)) : "");
      lilv_nodes_free(labelNodes);
      out.push_back(lilv_node_duplicate(preset));
    }
    // related, presetClass and label are kept: the duplicates are the test's for good.
    (void)related;
    lilv_node_free(presetClass);
    lilv_node_free(label);
    return out;
  }

 private:
  static LV2_Worker_Status ScheduleWork(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
    auto* self = static_cast<Instance*>(h);
    if (self->requestCount_ == kSlots || size > kSlotBytes) {
      ++self->dropped_;
      return LV2_WORKER_ERR_NO_SPACE;
    }
    std::memcpy(self->slots_[self->requestCount_].data(), data, size);
    self->requestSizes_[self->requestCount_++] = size;
    return LV2_WORKER_SUCCESS;
  }
  static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
    auto* self = static_cast<Instance*>(h);
    if (self->responseCount_ == kSlots || size > kSlotBytes) return LV2_WORKER_ERR_NO_SPACE;
    self->responses_[self->responseCount_].assign(static_cast<const char*>(data),
                                                  static_cast<const char*>(data) + size);
    self->responses_[self->responseCount_].resize(kSlotBytes);
    self->responseSizes_[self->responseCount_++] = size;
    return LV2_WORKER_SUCCESS;
  }
  static int VPrintf(LV2_Log_Handle h, LV2_URID type, const char* fmt, va_list ap) {
    auto* self = static_cast<Instance*>(h);
    char text[4096];
    const int n = std::vsnprintf(text, sizeof text, fmt, ap);
    if (type == self->errorType_) self->errors_.push_back(text);
    if (type == self->warningType_) self->warnings_.push_back(text);
    return n;
  }
  static int Printf(LV2_Log_Handle h, LV2_URID type, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = VPrintf(h, type, fmt, ap);
    va_end(ap);
    return n;
  }
  static const void* GetValue(const char* symbol, void* data, uint32_t* size, uint32_t* type) {
    auto* self = static_cast<Instance*>(data);
    auto it = self->symbols_.find(symbol);
    if (it == self->symbols_.end()) return nullptr;
    *size = sizeof(float);
    *type = self->w_.urids.Map(LV2_ATOM__Float);
    return &self->controls_[it->second];
  }
  static void SetValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
    auto* self = static_cast<Instance*>(data);
    auto it = self->symbols_.find(symbol);
    if (it == self->symbols_.end() || size != sizeof(float) || type != self->w_.urids.Map(LV2_ATOM__Float)) return;
    std::memcpy(&self->controls_[it->second], value, sizeof(float));
  }

 public:
  // Reads what the last run wrote to the notification port (Run does it itself).
  void CollectNotifications() {
    const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(notify_.data());
    LV2_URID_Map* map = w_.urids.map();
    const LV2_URID set = map->map(map->handle, LV2_PATCH__Set);
    const LV2_URID property = map->map(map->handle, LV2_PATCH__property);
    const LV2_URID value = map->map(map->handle, LV2_PATCH__value);
    if (seq->atom.type != map->map(map->handle, LV2_ATOM__Sequence)) return;
    LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
      if (!lv2_atom_forge_is_object_type(&forge_, ev->body.type)) continue;
      const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
      if (obj->body.otype != set) continue;
      const LV2_Atom* p = nullptr;
      const LV2_Atom* v = nullptr;
      lv2_atom_object_get(obj, property, &p, value, &v, 0);
      if (!p || !v) continue;
      const char* key = w_.urids.Unmap(reinterpret_cast<const LV2_Atom_URID*>(p)->body);
      const std::string name = key ? key : "";
      const std::string prefix = std::string(kURI) + "#";
      if (v->type == map->map(map->handle, LV2_ATOM__Float))
        numbers_[name.substr(prefix.size())] = reinterpret_cast<const LV2_Atom_Float*>(v)->body;
      else if (v->type == map->map(map->handle, LV2_ATOM__Int))
        numbers_[name.substr(prefix.size())] = float(reinterpret_cast<const LV2_Atom_Int*>(v)->body);
      else if (v->type == map->map(map->handle, LV2_ATOM__Vector)) {
        const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(v);
        const auto* first = reinterpret_cast<const float*>(&vector->body + 1);
        const size_t count = (v->size - sizeof(LV2_Atom_Vector_Body)) / sizeof(float);
        std::vector<std::vector<float>>& seen = vectors_[name.substr(prefix.size())];
        seen.emplace_back(first, first + count);
      } else {
        notified_[name] = std::string(static_cast<const char*>(LV2_ATOM_BODY_CONST(v)));
      }
    }
  }

 private:
  World& w_;
  double rate_;
  int32_t maxBlock_;
  LV2_Options_Option options_[2];
  LV2_Worker_Schedule schedule_;
  LV2_Log_Log log_;
  std::vector<LV2_Feature> features_store_;
  std::vector<const LV2_Feature*> features_;
  LV2_URID errorType_ = 0, warningType_ = 0;
  LilvInstance* instance_ = nullptr;
  const LV2_Worker_Interface* worker_ = nullptr;
  std::vector<float> controls_;
  std::map<std::string, uint32_t> symbols_;
  std::vector<uint64_t> in_, notify_;
  std::vector<float> out_;
  LV2_Atom_Forge forge_;
  std::vector<char> slots_[kSlots];
  uint32_t requestSizes_[kSlots] = {};
  int requestCount_ = 0;
  std::vector<char> responses_[kSlots];
  uint32_t responseSizes_[kSlots] = {};
  int responseCount_ = 0;
  int dropped_ = 0;
  std::vector<std::string> errors_, warnings_;
  std::map<std::string, std::string> notified_;
  std::map<std::string, float> numbers_;
  std::map<std::string, std::vector<std::vector<float>>> vectors_;
};

}  // namespace lv2test
