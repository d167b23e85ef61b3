// BBufferConsumer: a node with inputs that receives buffers.
#pragma once

#include "Buffer.h"
#include "MediaNode.h"

class BBufferConsumer : public virtual BMediaNode {
 public:
  ~BBufferConsumer() override;

  virtual status_t AcceptFormat(const media_destination& destination, media_format* format) = 0;
  virtual status_t GetNextInput(int32* cookie, media_input* outInput) = 0;
  virtual void DisposeInputCookie(int32 cookie) = 0;
  // Runs on the sending producer's thread: real-time rules apply. The
  // consumer owns the buffer and recycles it.
  virtual void BufferReceived(BBuffer* buffer) = 0;
  virtual status_t GetLatencyFor(const media_destination& destination, bigtime_t* outLatency,
                                 media_node_id* outTimeSource) = 0;
  virtual status_t Connected(const media_source& producer, const media_destination& where,
                             const media_format& withFormat, media_input* outInput) = 0;
  virtual void Disconnected(const media_source& producer, const media_destination& where) = 0;

  // What SendBuffer calls: refuses a destination the consumer has no
  // connection from `source` for, else hands the buffer on.
  virtual status_t ReceiveBuffer(BBuffer* buffer, const media_source& source, const media_destination& destination);

 protected:
  explicit BBufferConsumer(media_type consumerType);
  // Tells the producer of `source` that its buffer came `howMuch` µs late.
  // On the thread that delivered the buffer.
  status_t NotifyLateProducer(const media_source& what, bigtime_t howMuch, bigtime_t performanceTime);

 private:
  media_type consumerType_;
};
