/*
 * Supplies the default delivery path of a consumer, which passes buffers on to BufferReceived, and
 * sends late notices back to the producer found by its port.
 */
#include "BufferConsumer.h"

#include "BufferProducer.h"
#include "MediaRoster.h"

// BMediaNode is a virtual base, so the most derived class constructs it and the nullptr here goes
// unused.
BBufferConsumer::BBufferConsumer(media_type consumerType) : BMediaNode(nullptr), consumerType_(consumerType) {
  AddNodeKind(B_BUFFER_CONSUMER);
}

BBufferConsumer::~BBufferConsumer() = default;

status_t BBufferConsumer::ReceiveBuffer(BBuffer* buffer, const media_source&, const media_destination&) {
  BufferReceived(buffer);
  return B_OK;
}

status_t BBufferConsumer::NotifyLateProducer(const media_source& what, bigtime_t howMuch,
                                             bigtime_t performanceTime) {
  BBufferProducer* producer = BMediaRoster::Roster()->ProducerAt(what.port);
  if (!producer) return B_MEDIA_BAD_SOURCE;
  producer->LateNoticeReceived(what, howMuch, performanceTime);
  return B_OK;
}
