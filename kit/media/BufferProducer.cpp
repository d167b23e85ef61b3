/*
 * Carries buffers and latency queries from a producer to the consumer that the roster finds at the
 * destination's port. SendBuffer calls that consumer directly, so its work is done on the sending
 * thread before the call returns. The remaining methods are defaults for optional hooks.
 */
#include "BufferProducer.h"

#include "BufferConsumer.h"
#include "MediaRoster.h"

BBufferProducer::BBufferProducer(media_type producerType) : BMediaNode(nullptr), producerType_(producerType) {
  AddNodeKind(B_BUFFER_PRODUCER);
}

BBufferProducer::~BBufferProducer() = default;

status_t BBufferProducer::GetLatency(bigtime_t* outLatency) {
  if (outLatency) *outLatency = 0;
  return B_OK;
}

// Refuses a rate change unless a subclass overrides it.
status_t BBufferProducer::SetPlayRate(int32, int32) { return B_ERROR; }

void BBufferProducer::AdditionalBufferRequested(const media_source&, media_buffer_id, bigtime_t,
                                                const media_seek_tag*) {}

void BBufferProducer::LatencyChanged(const media_source&, const media_destination&, bigtime_t, uint32) {}

status_t BBufferProducer::SendBuffer(BBuffer* buffer, const media_source& source,
                                     const media_destination& destination) {
  if (!buffer) return B_BAD_VALUE;
  BBufferConsumer* consumer = BMediaRoster::Roster()->ConsumerAt(destination.port);
  if (!consumer) return B_MEDIA_BAD_DESTINATION;
  return consumer->ReceiveBuffer(buffer, source, destination);
}

status_t BBufferProducer::FindLatencyFor(const media_destination& destination, bigtime_t* outLatency,
                                         media_node_id* outTimeSource) {
  BBufferConsumer* consumer = BMediaRoster::Roster()->ConsumerAt(destination.port);
  if (!consumer) return B_MEDIA_BAD_DESTINATION;
  // These defaults reach the caller if the consumer sets nothing, even when it fails; if there is
  // no consumer, the caller's variables are left untouched.
  bigtime_t latency = 0;
  media_node_id ts = -1;
  status_t st = consumer->GetLatencyFor(destination, &latency, &ts);
  if (outLatency) *outLatency = latency;
  if (outTimeSource) *outTimeSource = ts;
  return st;
}
