// BMediaRoster: the process's registry of media nodes, the calls that connect
// and run them, and the owner of the system mixer and the time sources.
// Registration, connection and transport calls: non-real-time threads (they
// run a node's hooks on that node's own thread). The lookups SendBuffer and
// late notices use (ConsumerAt, ProducerAt) are lock-free: any thread.
#pragma once

#include <atomic>
#include <mutex>

#include "MediaNode.h"

class AudioMixer;
class BBufferConsumer;
class BBufferProducer;
class BTimeSource;

class BMediaRoster {
 public:
  static BMediaRoster* Roster(status_t* outError = nullptr);

  status_t RegisterNode(BMediaNode* node);
  status_t UnregisterNode(BMediaNode* node);
  status_t GetNodeFor(media_node_id id, media_node* clone);
  // The system mixer, created with its device on first use. Fails (and keeps
  // failing until a device opens) when the device cannot be opened.
  status_t GetAudioMixer(media_node* outNode);
  // The mixer's time source where there is a mixer, else the system clock.
  status_t GetTimeSource(media_node* outNode);
  status_t SetTimeSourceFor(media_node_id node, media_node_id timeSource);
  status_t GetFreeOutputsFor(const media_node& node, media_output* outOutputs, int32 bufferSize,
                             int32* outTotalCount, media_type type = B_MEDIA_UNKNOWN_TYPE);
  status_t GetFreeInputsFor(const media_node& node, media_input* outInputs, int32 bufferSize,
                            int32* outTotalCount, media_type type = B_MEDIA_UNKNOWN_TYPE);
  // The format handshake: the producer's FormatProposal, the consumer's
  // AcceptFormat, the producer's PrepareToConnect, the consumer's Connected,
  // the producer's Connect (with the error, undoing its reservation, if any
  // step after PrepareToConnect failed).
  status_t Connect(const media_source& from, const media_destination& to, media_format* ioFormat,
                   media_output* outOutput, media_input* outInput);
  status_t Disconnect(media_node_id sourceNode, const media_source& source, media_node_id destinationNode,
                      const media_destination& destination);
  status_t SetRunModeNode(const media_node& node, BMediaNode::run_mode mode);
  // Acquired; the caller Releases it.
  BTimeSource* MakeTimeSourceFor(const media_node& node);
  status_t GetLatencyFor(const media_node& node, bigtime_t* outLatency);
  status_t StartNode(const media_node& node, bigtime_t atPerformanceTime);
  // immediate: handled at once and synchronously, whatever the time.
  status_t StopNode(const media_node& node, bigtime_t atPerformanceTime, bool immediate = false);
  status_t ReleaseNode(const media_node& node);

  // Our own additions.
  AudioMixer* Mixer() const { return mixer_.load(std::memory_order_acquire); }
  // Stops and deletes the mixer and its device (program end, tests). No
  // producer may still be connected to it.
  void ShutDownAudioMixer();
  // Node errors (ReportError) go here; the default prints to standard error.
  typedef void (*NodeErrorHook)(media_node_id node, int32 what, void* arg);
  void SetNodeErrorHook(NodeErrorHook hook, void* arg);
  void NodeError(media_node_id node, int32 what);

  BMediaNode* NodeAt(port_id port) const;
  BBufferConsumer* ConsumerAt(port_id port) const;
  BBufferProducer* ProducerAt(port_id port) const;
  BTimeSource* TimeSourceFor(media_node_id id) const;
  void Forget(BMediaNode* node);  // from ~BMediaNode

  static constexpr int32 kMaxNodes = 32;

 private:
  BMediaRoster();
  std::mutex mutex_;  // registration and mixer creation (never on the audio path)
  std::atomic<BMediaNode*> nodes_[kMaxNodes] = {};
  std::atomic<AudioMixer*> mixer_{nullptr};
  BTimeSource* systemTimeSource_;
  NodeErrorHook errorHook_ = nullptr;
  void* errorArg_ = nullptr;
};

constexpr media_node_id kSystemTimeSourceID = 1000;
constexpr media_node_id kMixerTimeSourceID = 1001;
