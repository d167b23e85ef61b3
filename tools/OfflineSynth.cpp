/*
 * Joins producer and consumer through the same controllers, parameters and voice table, then
 * configures both.
 */
#include "OfflineSynth.h"

OfflineSynth::OfflineSynth(float frameRate, float gain, int32 voiceLimit, int32 channel)
    : producer(controllers, &params, &voices), consumer("Kvo midi in", controllers, &params, &voices) {
  params.dcxdtenv = &dcxdtEnv;
  params.dcydtenv = &dcydtEnv;
  params.axenv = &axEnv;
  params.ayenv = &ayEnv;
  producer.SetFrameRate(frameRate);
  producer.SetGain(gain);
  producer.SetLoadGuard(false);  // offline, no voice is ever removed for CPU time
  consumer.SetChannel(channel);
  consumer.ReduceToMaxVox(voiceLimit);
  // Fills zero frames, so posted commands take effect before the first render.
  ApplyPending();
}
