// The system mixer: a consumer node of ours with a few mono float inputs. It
// places each buffer into a ring by the buffer's performance time, resamples
// an input whose rate differs from the device's (libsamplerate), tells a
// producer when a buffer came too late to be heard in full, and its device
// thread only copies frames already placed. Its time source follows the
// device's frame clock.
#pragma once

#include <atomic>
#include <memory>

#include "AudioDevice.h"
#include "BufferConsumer.h"
#include "TimeSource.h"

class AudioMixer : public BBufferConsumer, public AudioDeviceClient {
 public:
  static constexpr int32 kInputs = 4;
  static constexpr uint32 kRingFrames = 1u << 16;  // about 1.5 s at 44.1 kHz
  static constexpr uint32 kMaxBufferFrames = 8192;

  // Takes ownership of the device; the time source gets `timeSourceId`.
  AudioMixer(AudioDevice* device, media_node_id timeSourceId);
  ~AudioMixer() override;

  // Starts the device. Set-up thread.
  status_t Start();
  AudioDevice* Device() const { return device_.get(); }
  BTimeSource* MixerTimeSource() { return &clock_; }

  BMediaAddOn* AddOn(int32* internalId) const override;
  status_t AcceptFormat(const media_destination& destination, media_format* format) override;
  status_t GetNextInput(int32* cookie, media_input* outInput) override;
  void DisposeInputCookie(int32 cookie) override;
  void BufferReceived(BBuffer* buffer) override;
  status_t GetLatencyFor(const media_destination& destination, bigtime_t* outLatency,
                         media_node_id* outTimeSource) override;
  status_t Connected(const media_source& producer, const media_destination& where,
                     const media_format& withFormat, media_input* outInput) override;
  void Disconnected(const media_source& producer, const media_destination& where) override;
  status_t ReceiveBuffer(BBuffer* buffer, const media_source& source, const media_destination& destination) override;

  void Render(float* out, uint32 frames, bigtime_t heardAt) override;

  // Counters, any thread (atomic).
  uint64 LateBuffers() const { return late_.load(std::memory_order_relaxed); }
  uint64 DroppedBuffers() const { return dropped_.load(std::memory_order_relaxed); }
  uint64 FramesPlayed() const { return readPos_.load(std::memory_order_relaxed); }

 private:
  struct Input;
  void Mix(Input& in, BBuffer* buffer, const media_source& source);
  void Place(const float* frames, uint32 count, int64 firstFrame, const media_source& source,
             bigtime_t performanceTime);
  int64 FrameFor(bigtime_t performanceTime) const;

  std::unique_ptr<AudioDevice> device_;
  BTimeSource clock_;
  double rate_;
  bigtime_t perfBase_;                      // performance time of device frame 0
  std::unique_ptr<std::atomic<float>[]> ring_;
  std::atomic<int64> readPos_{0};           // written by the device thread
  std::atomic<int64> readLimit_{0};         // frames below this are taken or being taken
  std::unique_ptr<Input[]> inputs_;
  std::atomic<uint64> late_{0};
  std::atomic<uint64> dropped_{0};
  bool started_ = false;
  bool rendering_ = false;                  // device thread only
};
