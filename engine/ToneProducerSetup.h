// Connecting the audio output node to the system mixer, and taking it down.
// The editor view runs these on the window thread, as they are: each failure
// is shown through `alert` with its text, and the set-up stops at the first.
#pragma once

#include "MediaDefs.h"

class KvoToneProducer;

// What the set-up keeps for the teardown. Window thread only.
struct tone_producer_link {
  media_node producerNode;
  media_node mixerNode;
  media_source source;
  media_destination destination;
  media_format format;
  bool connected = false;
  bool started = false;
};

typedef void (*error_alert)(const char* text);

// Prints the alert text on standard error (until there is a window).
void StderrErrorAlert(const char* text);

// Register, find the mixer, time source, free output and input, connect, run
// mode increase-latency, start at now + latency, then gain 0.25. True when the
// node runs; the view then gives its function view the shared records.
bool SetUpToneProducer(KvoToneProducer* producer, tone_producer_link* link, error_alert alert);

// Stop at once (if started), disconnect ("* Error disconnecting nodes" on
// failure), release both nodes. The MIDI consumer is the view's to unregister
// first. The node itself is deleted by its owner afterwards.
void TearDownToneProducer(KvoToneProducer* producer, tone_producer_link* link, error_alert alert);
