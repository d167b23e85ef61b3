// The audio output end to end: a private JACK server on its dummy driver, the
// node set up as the editor view does, a note held through the MIDI consumer,
// the port "Kvo audio out" recorded by a JACK client of ours.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "AudioDevices.h"
#include "AudioMixer.h"
#include "JackClient.h"
#include "JackRecorder.h"
#include "JackServer.h"
#include "KvoMidiConsumer.h"
#include "KvoToneProducer.h"
#include "MediaRoster.h"
#include "ToneProducerSetup.h"
#include "UnitCircleSound.h"

using namespace std::chrono_literals;

TEST(AudioOutputE2E, HeldNoteOnJackHasItsPitchAndTheRenderersLevel) {
  if (!JackServer::Available()) GTEST_SKIP() << "jackd is not installed: end-to-end audio test skipped";
  JackServer server(64, 44100);
  ASSERT_TRUE(server.Ready()) << "jackd -d dummy did not start";
  ASSERT_EQ(SelectAudioDevice("jack"), B_OK);

  UnitCircleSound sound;
  VoiceTable voices;
  KvoMidiConsumer consumer("Kvo midi in", sound.controllers, &sound.params, &voices);
  auto* node = new KvoToneProducer(sound.controllers, &sound.params, &voices);
  tone_producer_link link;
  ASSERT_TRUE(SetUpToneProducer(node, &link, StderrErrorAlert));

  FrameRecorder rec("kvotestrec", 44100 * 2);
  ASSERT_TRUE(rec.Ok());
  ASSERT_TRUE(rec.Connect("Kvo:Kvo audio out", true));

  const uchar note = 69;
  consumer.NoteOn(0, note, 100, 0);
  std::this_thread::sleep_for(300ms);  // past the high-pass filter's settling
  rec.Record();
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (rec.Recorded() < 44100 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  consumer.NoteOff(0, note, 0, 0);
  uint64 late = BMediaRoster::Roster()->Mixer()->LateBuffers();

  TearDownToneProducer(node, &link, StderrErrorAlert);
  delete node;
  BMediaRoster::Roster()->ShutDownAudioMixer();
  kvo::jack::Close();
  SetAudioDeviceOpener(nullptr);
  ASSERT_GE(rec.Recorded(), 44100u) << "the recording did not fill";

  // What the renderer gives for the same held note, rendered offline in the
  // node's 16-sample buffers.
  VoiceTable offlineVoices;
  KvoToneProducer offline(sound.controllers, &sound.params, &offlineVoices);
  offline.SetLoadGuard(false);
  offline.SetGain(0.25f);
  offlineVoices.PostNoteOn(note, 100);
  std::vector<float> predicted(44100 * 2 / 16 * 16);  // whole buffers only
  for (size_t i = 0; i < predicted.size(); i += 16) offline.FillSineBuffer(&predicted[i], 16);

  const float* got = rec.Audio().data();
  const size_t n = 32768;
  double expectedPeriod = 44100.0 / (440.0 * std::pow(2.0, (note - 69) / 12.0));
  double recordedPeriod = PeriodOf(got + 4096, n, 60, 200);
  double predictedPeriod = PeriodOf(&predicted[22050], n, 60, 200);
  EXPECT_NEAR(predictedPeriod, expectedPeriod, 0.5);
  EXPECT_NEAR(recordedPeriod, expectedPeriod, 0.5) << "late buffers: " << late;

  double predictedRms = Rms(&predicted[22050], n);
  double recordedRms = Rms(got + 4096, n);
  std::printf("period: expected %.3f, predicted %.3f, recorded %.3f samples; RMS predicted %.5f, recorded %.5f; "
              "late buffers %llu\n", expectedPeriod, predictedPeriod, recordedPeriod, predictedRms, recordedRms,
              (unsigned long long)late);
  ASSERT_GT(predictedRms, 0.01);
  // Tolerant of a few buffers lost on a loaded machine; a wrong gain, a
  // wrong voice or silence are far outside.
  EXPECT_NEAR(recordedRms / predictedRms, 1.0, 0.1) << "late buffers: " << late;
}
