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
#include "EnvData.h"
#include "JackClient.h"
#include "JackRecorder.h"
#include "JackServer.h"
#include "KvoMidiConsumer.h"
#include "KvoToneProducer.h"
#include "MediaRoster.h"
#include "ToneProducerSetup.h"

using namespace std::chrono_literals;

namespace {

// Radii held at 1 by their envelopes, no drift: the orbit is the unit circle
// and the voice's period is the note's.
struct Sound {
  Sound() : ax(0, 2, 5), ay(0, 2, 5), dcx(-1, 1, 5), dcy(-1, 1, 5) {
    for (EnvData* e : {&ax, &ay}) {
      e->DeleteAllPoints();
      e->AddPoint(new EnvPoint{0.0f, false, 1.0f});
      e->ProduceCalcPts();
    }
    params.axenv = &ax;
    params.ayenv = &ay;
    params.dcxdtenv = &dcx;
    params.dcydtenv = &dcy;
  }
  relaxed<float> controllers[kControllerCount];
  sound_param params;
  EnvData ax, ay, dcx, dcy;
};

double Rms(const float* x, size_t n) {
  double s = 0;
  for (size_t i = 0; i < n; i++) s += double(x[i]) * x[i];
  return std::sqrt(s / double(n));
}

// The period in samples, from the autocorrelation peak with parabolic refinement.
double Period(const float* x, size_t n, int minLag, int maxLag) {
  std::vector<double> r(size_t(maxLag + 2));
  for (int lag = minLag - 1; lag <= maxLag + 1; lag++) {
    double s = 0;
    for (size_t i = 0; i + size_t(lag) < n; i++) s += double(x[i]) * x[i + size_t(lag)];
    r[size_t(lag)] = s;
  }
  int best = minLag;
  for (int lag = minLag; lag <= maxLag; lag++)
    if (r[size_t(lag)] > r[size_t(best)]) best = lag;
  double a = r[size_t(best - 1)], b = r[size_t(best)], c = r[size_t(best + 1)];
  double d = a - 2 * b + c;
  return best + (d != 0 ? 0.5 * (a - c) / d : 0.0);
}

}  // namespace

TEST(AudioOutputE2E, HeldNoteOnJackHasItsPitchAndTheRenderersLevel) {
  if (!JackServer::Available()) GTEST_SKIP() << "jackd is not installed: end-to-end audio test skipped";
  JackServer server(64, 44100);
  ASSERT_TRUE(server.Ready()) << "jackd -d dummy did not start";
  ASSERT_EQ(SelectAudioDevice("jack"), B_OK);

  Sound sound;
  VoiceTable voices;
  KvoMidiConsumer consumer("Kvo midi in", sound.controllers, &sound.params, &voices);
  auto* node = new KvoToneProducer(sound.controllers, &sound.params, &voices);
  tone_producer_link link;
  ASSERT_TRUE(SetUpToneProducer(node, &link, StderrErrorAlert));

  JackRecorder rec("kvotestrec", 44100 * 2);
  ASSERT_TRUE(rec.Ok());
  ASSERT_TRUE(rec.ConnectFrom("Kvo:Kvo audio out"));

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

  const float* got = rec.Data().data();
  const size_t n = 32768;
  double expectedPeriod = 44100.0 / (440.0 * std::pow(2.0, (note - 69) / 12.0));
  double recordedPeriod = Period(got + 4096, n, 60, 200);
  double predictedPeriod = Period(&predicted[22050], n, 60, 200);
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
