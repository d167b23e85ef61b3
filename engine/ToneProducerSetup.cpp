/*
 * Joins a producer node to the system mixer through the media roster, starts it, and later takes
 * the connection down. The tone_producer_link carries the nodes, endpoints and format from set-up
 * to teardown. A failed set-up returns without undoing its earlier steps; the connected and
 * started flags tell the teardown whether there is a connection or a running node to undo.
 */
#include "ToneProducerSetup.h"

#include <cstdio>
#include <cstring>

#include "KvoToneProducer.h"
#include "MediaRoster.h"
#include "TimeSource.h"

void StderrErrorAlert(const char* text) {
  // Alert texts come with and without a line end, so one is added where it is missing. Testing
  // *text first keeps an empty text from being indexed at -1.
  std::fprintf(stderr, "kvo: Error: %s%s", text, (*text && text[std::strlen(text) - 1] == '\n') ? "" : "\n");
}

bool SetUpToneProducer(KvoToneProducer* producer, tone_producer_link* link, error_alert alert) {
  if (!alert) alert = StderrErrorAlert;
  BMediaRoster* roster = BMediaRoster::Roster();
  *link = tone_producer_link();

  if (roster->RegisterNode(producer) != B_OK) {
    alert("unable to register ToneProducer node!\n");
    return false;
  }
  if (roster->GetNodeFor(producer->ID(), &link->producerNode) != B_OK ||
      roster->GetAudioMixer(&link->mixerNode) != B_OK) {
    alert("unable to get the system mixer");
    return false;
  }

  media_node timeSource;
  if (roster->GetTimeSource(&timeSource) != B_OK ||
      roster->SetTimeSourceFor(link->producerNode.node, timeSource.node) != B_OK)
    return false;  // no text of its own: the steps before cover every real failure

  media_output output;
  int32 count = 0;
  if (roster->GetFreeOutputsFor(link->producerNode, &output, 1, &count, B_MEDIA_UNKNOWN_TYPE) != B_OK ||
      count < 1) {
    alert("unable to get a free output from the producer node");
    return false;
  }
  media_input input;
  count = 0;
  if (roster->GetFreeInputsFor(link->mixerNode, &input, 1, &count, B_MEDIA_UNKNOWN_TYPE) != B_OK || count < 1) {
    alert("unable to get a free input to the mixer");
    return false;
  }

  media_format format;
  format.type = B_MEDIA_RAW_AUDIO;
  // The wildcard leaves rate, channels and sample format open for the two nodes to settle while
  // connecting.
  format.u.raw_audio = media_raw_audio_format::wildcard;
  if (roster->Connect(output.source, input.destination, &format, &output, &input) != B_OK) {
    alert("unable to connect nodes");
    return false;
  }
  // Connect writes the endpoints and format actually agreed back into its arguments, so they are
  // saved after the call; Disconnect needs exactly these.
  link->source = output.source;
  link->destination = input.destination;
  link->format = format;
  link->connected = true;

  roster->SetRunModeNode(link->producerNode, BMediaNode::B_INCREASE_LATENCY);

  BTimeSource* ts = roster->MakeTimeSourceFor(link->producerNode);
  if (!ts) {
    alert("* ERROR - MakeTimeSourceFor(producer) returned NULL!\n");
    return false;
  }
  bigtime_t latency = 0;
  roster->GetLatencyFor(link->producerNode, &latency);
  // Starting one latency ahead gives the node time to have its first buffer ready when it is due.
  roster->StartNode(link->producerNode, ts->Now() + latency);
  ts->Release();
  link->started = true;

  producer->SetGain(0.25f);
  return true;
}

void TearDownToneProducer(KvoToneProducer* producer, tone_producer_link* link, error_alert alert) {
  if (!alert) alert = StderrErrorAlert;
  (void)producer;
  BMediaRoster* roster = BMediaRoster::Roster();
  if (link->started) {
    // The last argument makes the call wait until the node has stopped, so the connection below is
    // not cut while it is running.
    roster->StopNode(link->producerNode, 0, true);
    link->started = false;
  }
  // Only a connection the set-up made is undone; a set-up that failed
  // already said so.
  if (link->connected) {
    if (roster->Disconnect(link->producerNode.node, link->source, link->mixerNode.node, link->destination) != B_OK)
      alert("* Error disconnecting nodes");
    link->connected = false;
  }
  roster->ReleaseNode(link->producerNode);
  roster->ReleaseNode(link->mixerNode);
}
