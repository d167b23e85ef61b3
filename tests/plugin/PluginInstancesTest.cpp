// Many instances in one process, as a threaded host runs them: 64 instances, four audio
// threads running sixteen each, a worker thread per instance (as jalv and Ardour give
// one), documents, samples and expressions loaded while notes play. No instance may
// touch another's sound: afterwards each plays exactly what a lone instance given the
// same sounds plays. Run under AddressSanitizer (make test SAN=address), a read of
// a freed sample or envelope is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "tests/plugin/Lv2TestHost.h"

using namespace lv2test;

namespace {

const std::string kBuild = KVO_BINARY_DIR;

// A host's worker for one instance: jobs scheduled from its audio thread run on a
// thread of their own; responses wait for the start of the next cycle. The host's
// queues lock (they are the host's, not the plugin's audio path).
class ThreadedInstance {
 public:
  static constexpr uint32_t kBlock = 256;

  ThreadedInstance() : w_(World::Get()) {
    LV2_URID_Map* map = w_.urids.map();
    schedule_ = {this, &ThreadedInstance::Schedule};
    features_[0] = {LV2_URID__map, map};
    features_[1] = {LV2_WORKER__schedule, &schedule_};
    for (int i = 0; i < 2; ++i) featureList_[i] = &features_[i];
    featureList_[2] = nullptr;
    instance_ = lilv_plugin_instantiate(w_.plugin, 44100.0, featureList_);
    if (!instance_) return;
    worker_ =
        static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
    const uint32_t n = lilv_plugin_get_num_ports(w_.plugin);
    controls_.assign(n, 0.0f);
    lilv_plugin_get_port_ranges_float(w_.plugin, nullptr, nullptr, controls_.data());
    for (uint32_t i = 3; i < n; ++i) lilv_instance_connect_port(instance_, i, &controls_[i]);
    in_.resize(1 << 13);
    notify_.resize(1 << 13);
    lilv_instance_connect_port(instance_, 0, in_.data());
    lilv_instance_connect_port(instance_, 1, out_);
    lilv_instance_connect_port(instance_, 2, notify_.data());
    lv2_atom_forge_init(&forge_, map);
    lilv_instance_activate(instance_);
    thread_ = std::thread([this] { WorkLoop(); });
  }
  ~ThreadedInstance() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    if (instance_) {
      lilv_instance_deactivate(instance_);
      lilv_instance_free(instance_);
    }
  }
  bool Ok() const { return instance_ && worker_; }

  // One cycle on the calling (audio) thread: the responses, then run with events.
  void Cycle(const std::vector<timed_event>& events) {
    Forge(events);
    std::deque<std::vector<char>> responses;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      responses.swap(responses_);
    }
    for (const auto& r : responses)
      worker_->work_response(lilv_instance_get_handle(instance_), uint32_t(r.size()), r.data());
    lilv_instance_run(instance_, kBlock);
    for (float v : out_) finite_ = finite_ && std::isfinite(v) && v >= -1.0f && v <= 1.0f;
  }
  // Until every job scheduled so far has run and its responses are handed over.
  void Drain() {
    for (int i = 0; i < 200; ++i) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
      }
      Cycle({});
      std::lock_guard<std::mutex> lock(mutex_);
      if (jobs_.empty() && responses_.empty() && !busy_) return;
    }
  }
  std::vector<float> Render(const std::vector<timed_event>& events, uint32_t blocks) {
    std::vector<float> out;
    for (uint32_t b = 0; b < blocks; ++b) {
      std::vector<timed_event> due;
      for (const timed_event& e : events)
        if (e.frame / kBlock == b) due.push_back(e), due.back().frame %= kBlock;
      Cycle(due);
      out.insert(out.end(), out_, out_ + kBlock);
    }
    return out;
  }
  bool AlwaysInRange() const { return finite_; }

 private:
  void Forge(const std::vector<timed_event>& events) {
    LV2_URID_Map* map = w_.urids.map();
    auto id = [&](const char* uri) { return map->map(map->handle, uri); };
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(in_.data()), in_.size() * 8);
    LV2_Atom_Forge_Frame seq;
    lv2_atom_forge_sequence_head(&forge_, &seq, 0);
    for (const timed_event& e : events) {
      lv2_atom_forge_frame_time(&forge_, e.frame);
      if (!e.midi.empty()) {
        lv2_atom_forge_atom(&forge_, uint32_t(e.midi.size()), id(LV2_MIDI__MidiEvent));
        lv2_atom_forge_write(&forge_, e.midi.data(), uint32_t(e.midi.size()));
        continue;
      }
      LV2_Atom_Forge_Frame obj;
      if (e.property == "get") {  // of one property: a window opening
        lv2_atom_forge_object(&forge_, &obj, 0, id(LV2_PATCH__Get));
        lv2_atom_forge_key(&forge_, id(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge_, id(e.value.c_str()));
        lv2_atom_forge_pop(&forge_, &obj);
        continue;
      }
      lv2_atom_forge_object(&forge_, &obj, 0, id(LV2_PATCH__Set));
      lv2_atom_forge_key(&forge_, id(LV2_PATCH__property));
      lv2_atom_forge_urid(&forge_, id(e.property.c_str()));
      lv2_atom_forge_key(&forge_, id(LV2_PATCH__value));
      if (e.isVector)
        lv2_atom_forge_vector(&forge_, sizeof(float), id(LV2_ATOM__Float), uint32_t(e.floats.size()), e.floats.data());
      else if (e.path)
        lv2_atom_forge_path(&forge_, e.value.c_str(), uint32_t(e.value.size()));
      else
        lv2_atom_forge_string(&forge_, e.value.c_str(), uint32_t(e.value.size()));
      lv2_atom_forge_pop(&forge_, &obj);
    }
    lv2_atom_forge_pop(&forge_, &seq);
    auto* n = reinterpret_cast<LV2_Atom_Sequence*>(notify_.data());
    n->atom.size = uint32_t(notify_.size() * 8 - sizeof(LV2_Atom));
    n->atom.type = 0;
  }
  void WorkLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      std::vector<char> job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
      lock.unlock();
      worker_->work(lilv_instance_get_handle(instance_), &ThreadedInstance::Respond, this, uint32_t(job.size()),
                    job.data());
      lock.lock();
      busy_ = false;
      idle_.notify_all();
    }
  }
  static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
    auto* self = static_cast<ThreadedInstance*>(h);
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->jobs_.emplace_back(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    }
    self->wake_.notify_one();
    return LV2_WORKER_SUCCESS;
  }
  static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
    auto* self = static_cast<ThreadedInstance*>(h);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->responses_.emplace_back(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    return LV2_WORKER_SUCCESS;
  }

  World& w_;
  LV2_Worker_Schedule schedule_;
  LV2_Feature features_[2];
  const LV2_Feature* featureList_[3];
  LilvInstance* instance_ = nullptr;
  const LV2_Worker_Interface* worker_ = nullptr;
  std::vector<float> controls_;
  std::vector<uint64_t> in_, notify_;
  float out_[kBlock] = {};
  LV2_Atom_Forge forge_;
  bool finite_ = true;  // audio thread only
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::vector<char>> jobs_, responses_;
  bool busy_ = false, stop_ = false;
  std::thread thread_;
};

// The sounds the instances change between, as (property, value) pairs.
struct change {
  const char* property;
  std::string value;
  bool path;
};
std::vector<change> Changes() {
  return {{kSample, kBuild + "/samples/vowel.wav", true},
          {kSoundDocument, kBuild + "/sounds/round-bass.xml", true},
          {kSample, kBuild + "/samples/pluck.wav", true},
          {kExpression, "0.6*sin(2*x)*cos(3*y)", false},
          {kSoundDocument, kBuild + "/sounds/vowel-choir.xml", true},
          {kSoundDocument, kBuild + "/sounds/glass-bell.xml", true}};
}

std::vector<timed_event> Phrase() {
  return {NoteOn(3, 60, 100), NoteOn(700, 64, 90), NoteOff(6000, 60), NoteOff(9000, 64)};
}

TEST(PluginInstances, SixtyFourInstancesOnFourThreadsEachPlayTheirOwnSound) {
  ASSERT_NE(World::Get().plugin, nullptr);
  constexpr int kInstances = 64, kThreads = 4, kCycles = 120;
  const std::vector<change> changes = Changes();
  std::vector<std::unique_ptr<ThreadedInstance>> instances;
  for (int i = 0; i < kInstances; ++i) {
    instances.push_back(std::make_unique<ThreadedInstance>());
    ASSERT_TRUE(instances.back()->Ok()) << i;
  }
  // Instance i loads changes i, i+1, i+2 (mod 6) while it plays: its last is (i+2) % 6.
  auto load = [&](int i, int cycle) -> std::vector<timed_event> {
    std::vector<timed_event> events;
    if (cycle % 8 == 0) events = {NoteOn(5, uint8_t(48 + (i + cycle) % 24), 100)};
    if (cycle % 8 == 6) events = {NoteOff(5, uint8_t(48 + (i + cycle - 6) % 24))};
    // Half of them have a window open: the worker predicts their orbits while they
    // play, and one envelope is drawn.
    if (i % 2 == 1 && cycle == 1) events.push_back(Get(7, NumberURI("orbits")));
    if (i % 2 == 1 && cycle == 20) events.push_back(SetVector(8, "dcxdtEnvelope", {0, 0, 0, 0.2f, 0, 0.5f}));
    if (cycle == 10 || cycle == 40 || cycle == 70) {
      const change& c = changes[size_t(i + (cycle - 10) / 30) % changes.size()];
      events.push_back(SetProperty(9, c.property, c.value, c.path));
    }
    return events;
  };
  std::vector<std::thread> audio;
  for (int t = 0; t < kThreads; ++t)
    audio.emplace_back([&, t] {
      for (int cycle = 0; cycle < kCycles; ++cycle)
        for (int i = t; i < kInstances; i += kThreads) instances[size_t(i)]->Cycle(load(i, cycle));
    });
  for (std::thread& a : audio) a.join();

  // What a lone instance given the same three sounds in the same order plays...
  std::vector<std::vector<float>> expected(kInstances);
  for (int i = 0; i < kInstances; ++i) {
    ThreadedInstance lone;
    ASSERT_TRUE(lone.Ok());
    for (int k = 0; k < 3; ++k) {
      const change& c = changes[size_t(i + k) % changes.size()];
      lone.Cycle({SetProperty(0, c.property, c.value, c.path)});
      lone.Drain();
      // The envelope came between the first and the second sound; a document replaces it.
      if (k == 0 && i % 2 == 1) lone.Cycle({SetVector(0, "dcxdtEnvelope", {0, 0, 0, 0.2f, 0, 0.5f})}), lone.Drain();
    }
    expected[size_t(i)] = lone.Render(Phrase(), 48);
    double energy = 0;
    for (float v : expected[size_t(i)]) energy += double(v) * v;
    EXPECT_GT(energy, 1e-3) << i;
  }
  // ...is what each plays, all of them at once again.
  for (int i = 0; i < kInstances; ++i) {
    EXPECT_TRUE(instances[size_t(i)]->AlwaysInRange()) << i;
    instances[size_t(i)]->Drain();
    instances[size_t(i)]->Render({Control(0, 120, 0)}, 40);  // every voice gone
  }
  std::vector<std::vector<float>> out(kInstances);
  audio.clear();
  for (int t = 0; t < kThreads; ++t)
    audio.emplace_back([&, t] {
      for (int i = t; i < kInstances; i += kThreads) out[size_t(i)] = instances[size_t(i)]->Render(Phrase(), 48);
    });
  for (std::thread& a : audio) a.join();
  for (int i = 0; i < kInstances; ++i)
    EXPECT_TRUE(expected[size_t(i)] == out[size_t(i)])
        << "instance " << i << " does not play its own sound, last " << changes[size_t(i + 2) % changes.size()].value;
}

}  // namespace
