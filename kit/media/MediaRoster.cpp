/*
 * Keeps a fixed table of atomic node pointers and drives nodes through it. Ids and ports are slot
 * numbers plus one, so a lookup is a bounds check and one atomic load, while the table is changed
 * under mutex_. Connection, disconnection and latency calls resolve a port, then hand lambdas to
 * CallOnNodeThread and wait, which is why the lambdas can capture locals by reference. The table
 * holds plain pointers without reference counts, so a node must outlive the calls that use it.
 */
#include "MediaRoster.h"

#include <cstdio>
#include <cstring>

#include "AudioMixer.h"
#include "BufferConsumer.h"
#include "BufferProducer.h"
#include "MediaEventLooper.h"
#include "NullAudioDevice.h"
#include "OS.h"
#include "TimeSource.h"

namespace {
// Port p is slot p - 1; node ids are the same numbers.
int32 SlotOf(port_id port) { return port - 1; }
}  // namespace

BMediaRoster::BMediaRoster() : systemTimeSource_(new BTimeSource(kSystemTimeSourceID)) {}

BMediaRoster* BMediaRoster::Roster(status_t* outError) {
  // A local static is initialised once even when several threads arrive together. As it is never
  // deleted, nodes destroyed at program end can still call Forget.
  static BMediaRoster* roster = new BMediaRoster();  // lives as long as the process
  if (outError) *outError = B_OK;
  return roster;
}

BMediaNode* BMediaRoster::NodeAt(port_id port) const {
  int32 s = SlotOf(port);
  // Port 0 gives slot -1 and port 33 gives slot 32, both outside the table. The time source ids
  // 1000 and 1001 fall outside too, so they never name a node.
  if (s < 0 || s >= kMaxNodes) return nullptr;
  return nodes_[s].load(std::memory_order_acquire);
}

BBufferConsumer* BMediaRoster::ConsumerAt(port_id port) const {
  // A null pointer passes through the cast as null, so callers can't tell an empty slot from a
  // node that is not a consumer.
  return dynamic_cast<BBufferConsumer*>(NodeAt(port));
}

BBufferProducer* BMediaRoster::ProducerAt(port_id port) const {
  return dynamic_cast<BBufferProducer*>(NodeAt(port));
}

BTimeSource* BMediaRoster::TimeSourceFor(media_node_id id) const {
  if (id == kSystemTimeSourceID) return systemTimeSource_;
  AudioMixer* m = Mixer();
  if (m && id == kMixerTimeSourceID) return m->MixerTimeSource();
  return nullptr;
}

status_t BMediaRoster::RegisterNode(BMediaNode* node) {
  if (!node) return B_BAD_VALUE;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A positive id marks a registered node. UnregisterNode sets it back to -1, so the same object
    // can register again.
    if (node->node_.node > 0) return B_MEDIA_NODE_ALREADY_EXISTS;
    int32 slot = -1;
    // Takes the lowest free slot: with slots 0 and 1 in use, the node gets slot 2 and therefore id
    // and port 3. Freed slots are reused, so an old id may later name another node.
    for (int32 i = 0; i < kMaxNodes && slot < 0; i++)
      if (!nodes_[i].load()) slot = i;
    if (slot < 0) return B_MEDIA_TOO_MANY_NODES;
    node->node_.node = slot + 1;
    node->node_.port = slot + 1;
    if (!node->TimeSource()) node->timeSource_.store(systemTimeSource_, std::memory_order_release);
    // Stored last: the release pairs with the acquire in NodeAt, so a thread that finds the node
    // also sees its id, port and time source.
    nodes_[slot].store(node, std::memory_order_release);
  }
  // Called after the lock is dropped, since a hook that came back into a locking roster call would
  // otherwise deadlock.
  node->NodeRegistered();
  return B_OK;
}

status_t BMediaRoster::UnregisterNode(BMediaNode* node) {
  if (!node) return B_BAD_VALUE;
  std::lock_guard<std::mutex> lock(mutex_);
  int32 s = SlotOf(node->node_.port);
  // The pointer comparison keeps a node from clearing a slot that belongs to another one.
  if (s < 0 || s >= kMaxNodes || nodes_[s].load() != node) return B_MEDIA_BAD_NODE;
  nodes_[s].store(nullptr, std::memory_order_release);
  node->node_.node = -1;
  node->node_.port = -1;
  return B_OK;
}

// Searches by pointer and not by port, so it finds nothing and changes nothing for a node that was
// already unregistered. It runs from the base destructor, when the derived parts are gone, and so
// only compares the address.
void BMediaRoster::Forget(BMediaNode* node) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& n : nodes_)
    if (n.load() == node) n.store(nullptr, std::memory_order_release);
}

status_t BMediaRoster::GetNodeFor(media_node_id id, media_node* clone) {
  if (!clone) return B_BAD_VALUE;
  BMediaNode* n = NodeAt(id);
  if (!n) return B_MEDIA_BAD_NODE;
  *clone = n->Node();
  return B_OK;
}

status_t BMediaRoster::GetAudioMixer(media_node* outNode) {
  if (!outNode) return B_BAD_VALUE;
  AudioMixer* m = Mixer();
  if (!m) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked up again under the lock, because another thread may have made the mixer while this
    // one waited.
    m = mixer_.load();
    if (!m) {
      status_t st = B_OK;
      AudioDeviceOpener opener = CurrentAudioDeviceOpener();
      AudioDevice* device = opener ? opener(&st) : new NullAudioDevice();
      // A null device is an error even if the opener left st at B_OK. Nothing has been stored yet,
      // so the next call tries to open a device again.
      if (!device) return st != B_OK ? st : B_MEDIA_SYSTEM_FAILURE;
      m = new AudioMixer(device, kMixerTimeSourceID);
      // Repeats RegisterNode's slot search because mutex_ is already held here. Unlike other
      // nodes, the mixer starts on its own time source and not on the system one.
      int32 slot = -1;
      for (int32 i = 0; i < kMaxNodes && slot < 0; i++)
        if (!nodes_[i].load()) slot = i;
      if (slot < 0) {
        delete m;
        return B_MEDIA_TOO_MANY_NODES;
      }
      m->node_.node = m->node_.port = slot + 1;
      m->BMediaNode::timeSource_.store(m->MixerTimeSource());
      nodes_[slot].store(m, std::memory_order_release);
      mixer_.store(m, std::memory_order_release);
      st = m->Start();
      if (st != B_OK) {
        nodes_[slot].store(nullptr);
        mixer_.store(nullptr);
        delete m;
        return st;
      }
    }
  }
  *outNode = m->Node();
  return B_OK;
}

void BMediaRoster::ShutDownAudioMixer() {
  AudioMixer* m;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clearing the pointer first hides the mixer from Mixer() before it is destroyed. A second
    // caller gets null, and deleting null does nothing.
    m = mixer_.exchange(nullptr);
  }
  // Must stay outside the lock, because Forget takes mutex_ itself.
  delete m;  // stops the device; ~BMediaNode forgets the slot
}

status_t BMediaRoster::GetTimeSource(media_node* outNode) {
  if (!outNode) return B_BAD_VALUE;
  AudioMixer* m = Mixer();
  // Never creates a mixer, so the answer changes from 1000 to 1001 once GetAudioMixer has
  // succeeded.
  outNode->node = m ? kMixerTimeSourceID : kSystemTimeSourceID;
  outNode->port = outNode->node;
  outNode->kind = B_TIME_SOURCE;
  return B_OK;
}

status_t BMediaRoster::SetTimeSourceFor(media_node_id node, media_node_id timeSource) {
  BMediaNode* n = NodeAt(node);
  BTimeSource* ts = TimeSourceFor(timeSource);
  if (!n) return B_MEDIA_BAD_NODE;
  if (!ts) return B_BAD_VALUE;
  n->timeSource_.store(ts, std::memory_order_release);
  return B_OK;
}

status_t BMediaRoster::GetFreeOutputsFor(const media_node& node, media_output* outOutputs, int32 bufferSize,
                                         int32* outTotalCount, media_type type) {
  if (!outOutputs || !outTotalCount || bufferSize < 0) return B_BAD_VALUE;
  BBufferProducer* p = ProducerAt(node.port);
  if (!p) return B_MEDIA_BAD_NODE;
  *outTotalCount = 0;
  return p->CallOnNodeThread([&] {
    int32 cookie = 0;
    media_output o;
    // The count is of outputs stored, not of those that exist: with room for 2 and 3 free outputs
    // it ends at 2. An output that has a destination is already connected and is skipped.
    while (*outTotalCount < bufferSize && p->GetNextOutput(&cookie, &o) == B_OK) {
      if (o.destination != media_destination::null) continue;
      if (type != B_MEDIA_UNKNOWN_TYPE && o.format.type != type) continue;
      outOutputs[(*outTotalCount)++] = o;
    }
    p->DisposeOutputCookie(cookie);
    return B_OK;
  });
}

status_t BMediaRoster::GetFreeInputsFor(const media_node& node, media_input* outInputs, int32 bufferSize,
                                        int32* outTotalCount, media_type type) {
  if (!outInputs || !outTotalCount || bufferSize < 0) return B_BAD_VALUE;
  BBufferConsumer* c = ConsumerAt(node.port);
  if (!c) return B_MEDIA_BAD_NODE;
  *outTotalCount = 0;
  return c->CallOnNodeThread([&] {
    int32 cookie = 0;
    media_input i;
    while (*outTotalCount < bufferSize && c->GetNextInput(&cookie, &i) == B_OK) {
      // For an input, a null source is what marks it as free.
      if (i.source != media_source::null) continue;
      if (type != B_MEDIA_UNKNOWN_TYPE && i.format.type != type) continue;
      outInputs[(*outTotalCount)++] = i;
    }
    c->DisposeInputCookie(cookie);
    return B_OK;
  });
}

status_t BMediaRoster::Connect(const media_source& from, const media_destination& to, media_format* ioFormat,
                               media_output* outOutput, media_input* outInput) {
  if (!ioFormat || !outOutput || !outInput) return B_BAD_VALUE;
  BBufferProducer* p = ProducerAt(from.port);
  BBufferConsumer* c = ConsumerAt(to.port);
  if (!p) return B_MEDIA_BAD_SOURCE;
  if (!c) return B_MEDIA_BAD_DESTINATION;
  // Negotiation works on a copy, so the caller's format stays as it was if a step fails.
  media_format format = *ioFormat;
  status_t st = p->CallOnNodeThread([&] { return p->FormatProposal(from, &format); });
  if (st != B_OK) return st;
  st = c->CallOnNodeThread([&] { return c->AcceptFormat(to, &format); });
  if (st != B_OK) return st;
  media_source source;
  char name[B_MEDIA_NAME_LENGTH] = {};
  // The producer fills in source here, and the later steps use that value in place of from.
  st = p->CallOnNodeThread([&] { return p->PrepareToConnect(from, to, &format, &source, name); });
  if (st != B_OK) return st;
  media_input input;
  status_t connected = c->CallOnNodeThread([&] { return c->Connected(source, to, format, &input); });
  // Runs whether or not the consumer agreed, because a producer that has prepared must learn the
  // outcome.
  p->CallOnNodeThread([&] {
    p->Connect(connected, source, to, format, name);
    return B_OK;
  });
  if (connected != B_OK) return connected;
  outOutput->node = p->Node();
  outOutput->source = source;
  outOutput->destination = to;
  outOutput->format = format;
  std::snprintf(outOutput->name, sizeof outOutput->name, "%s", name);
  *outInput = input;
  *ioFormat = format;
  return B_OK;
}

status_t BMediaRoster::Disconnect(media_node_id sourceNode, const media_source& source,
                                  media_node_id destinationNode, const media_destination& destination) {
  BBufferProducer* p = ProducerAt(source.port);
  BBufferConsumer* c = ConsumerAt(destination.port);
  if (!p || p->ID() != sourceNode) return B_MEDIA_BAD_SOURCE;
  if (!c || c->ID() != destinationNode) return B_MEDIA_BAD_DESTINATION;
  // Only a connection the consumer knows of can be undone.
  bool known = false;
  c->CallOnNodeThread([&] {
    int32 cookie = 0;
    media_input i;
    while (c->GetNextInput(&cookie, &i) == B_OK)
      if (i.destination == destination && i.source == source) known = true;
    c->DisposeInputCookie(cookie);
    return B_OK;
  });
  if (!known) return B_MEDIA_NOT_CONNECTED;
  // The producer lets go first, so it has finished with the destination before the consumer drops
  // its input.
  p->CallOnNodeThread([&] {
    p->Disconnect(source, destination);
    return B_OK;
  });
  c->CallOnNodeThread([&] {
    c->Disconnected(source, destination);
    return B_OK;
  });
  return B_OK;
}

status_t BMediaRoster::SetRunModeNode(const media_node& node, BMediaNode::run_mode mode) {
  BMediaNode* n = NodeAt(node.port);
  if (!n) return B_MEDIA_BAD_NODE;
  if (mode < BMediaNode::B_OFFLINE || mode > BMediaNode::B_RECORDING) return B_BAD_VALUE;
  return n->CallOnNodeThread([&] {
    n->SetRunMode(mode);
    return B_OK;
  });
}

BTimeSource* BMediaRoster::MakeTimeSourceFor(const media_node& node) {
  BMediaNode* n = NodeAt(node.port);
  // A port in the table yields that node's current time source. Otherwise the id is tried as a
  // time source itself, which makes the result of GetTimeSource usable here.
  BTimeSource* ts = n ? n->TimeSource() : TimeSourceFor(node.node);
  return ts ? ts->Acquire() : nullptr;
}

status_t BMediaRoster::GetLatencyFor(const media_node& node, bigtime_t* outLatency) {
  if (!outLatency) return B_BAD_VALUE;
  BBufferProducer* p = ProducerAt(node.port);
  if (!p) {
    *outLatency = 0;
    // A node that is no producer counts as zero latency; only an empty slot is an error.
    return NodeAt(node.port) ? B_OK : B_MEDIA_BAD_NODE;
  }
  return p->CallOnNodeThread([&] { return p->GetLatency(outLatency); });
}

status_t BMediaRoster::StartNode(const media_node& node, bigtime_t atPerformanceTime) {
  auto* l = dynamic_cast<BMediaEventLooper*>(NodeAt(node.port));
  if (!l) return NodeAt(node.port) ? B_OK : B_MEDIA_BAD_NODE;
  // B_OK means the event was queued, not that the node has started. Nodes without an event loop
  // have nothing to queue and succeed above.
  return l->PostEvent(media_timed_event(atPerformanceTime, BTimedEventQueue::B_START));
}

status_t BMediaRoster::StopNode(const media_node& node, bigtime_t atPerformanceTime, bool immediate) {
  auto* l = dynamic_cast<BMediaEventLooper*>(NodeAt(node.port));
  if (!l) return NodeAt(node.port) ? B_OK : B_MEDIA_BAD_NODE;
  if (!immediate) return l->PostEvent(media_timed_event(atPerformanceTime, BTimedEventQueue::B_STOP));
  return l->StopNow();
}

status_t BMediaRoster::ReleaseNode(const media_node& node) {
  BMediaNode* n = NodeAt(node.port);
  if (!n) return B_MEDIA_BAD_NODE;
  if (n == Mixer()) return B_OK;  // the system mixer stays for the process
  // Only takes the node out of the table; the object is not deleted and stays with its owner.
  return UnregisterNode(n);
}

void BMediaRoster::SetNodeErrorHook(NodeErrorHook hook, void* arg) {
  std::lock_guard<std::mutex> lock(mutex_);
  errorHook_ = hook;
  errorArg_ = arg;
}

void BMediaRoster::NodeError(media_node_id node, int32 what) {
  NodeErrorHook hook;
  void* arg;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Hook and argument are copied as a pair under the lock, then used outside it so the hook may
    // call the roster. A replaced hook can therefore still be running for a moment, and its
    // argument must stay valid.
    hook = errorHook_;
    arg = errorArg_;
  }
  if (hook) {
    hook(node, what, arg);
    return;
  }
  // The id serves as a port because both are the same number. An unregistered node has -1 and
  // prints as "?".
  BMediaNode* n = NodeAt(node);
  std::fprintf(stderr, "kvo: media node %d (%s) reports error 0x%x\n", int(node), n ? n->Name() : "?",
               unsigned(what));
}
