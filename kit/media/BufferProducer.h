// BBufferProducer: a node with outputs that sends buffers downstream.
#pragma once

#include "Buffer.h"
#include "MediaNode.h"

class BBufferGroup;
struct media_seek_tag {
  char data[16];
};

class BBufferProducer : public virtual BMediaNode {
 public:
  ~BBufferProducer() override;

  // Hooks, called by the roster on the node's thread.
  virtual status_t FormatSuggestionRequested(media_type type, int32 quality, media_format* format) = 0;
  virtual status_t FormatProposal(const media_source& output, media_format* format) = 0;
  virtual status_t FormatChangeRequested(const media_source& source, const media_destination& destination,
                                         media_format* ioFormat, int32* deprecated) = 0;
  virtual status_t GetNextOutput(int32* cookie, media_output* outOutput) = 0;
  virtual status_t DisposeOutputCookie(int32 cookie) = 0;
  virtual status_t SetBufferGroup(const media_source& forSource, BBufferGroup* group) = 0;
  virtual status_t GetLatency(bigtime_t* outLatency);
  virtual status_t PrepareToConnect(const media_source& what, const media_destination& where,
                                    media_format* format, media_source* outSource, char* outName) = 0;
  virtual void Connect(status_t error, const media_source& source, const media_destination& destination,
                       const media_format& format, char* ioName) = 0;
  virtual void Disconnect(const media_source& what, const media_destination& where) = 0;
  // Called by the consumer, on the thread that sent the late buffer.
  virtual void LateNoticeReceived(const media_source& what, bigtime_t howMuch, bigtime_t performanceTime) = 0;
  virtual void EnableOutput(const media_source& what, bool enabled, int32* deprecated) = 0;
  virtual status_t SetPlayRate(int32 numerator, int32 denominator);
  virtual void AdditionalBufferRequested(const media_source& source, media_buffer_id previousBuffer,
                                         bigtime_t previousTime, const media_seek_tag* previousTag);
  virtual void LatencyChanged(const media_source& source, const media_destination& destination,
                              bigtime_t newLatency, uint32 flags);

 protected:
  explicit BBufferProducer(media_type producerType);

  // Hands the buffer to the consumer at `destination` (its BufferReceived runs
  // on this thread; no allocation, no lock). On failure the caller still owns
  // the buffer and should recycle it.
  status_t SendBuffer(BBuffer* buffer, const media_source& source, const media_destination& destination);
  // Asks the consumer its latency. Non-real-time threads.
  status_t FindLatencyFor(const media_destination& destination, bigtime_t* outLatency,
                          media_node_id* outTimeSource);

 private:
  media_type producerType_;
};
