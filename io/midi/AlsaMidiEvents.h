// The ALSA sequencer logic that needs no sequencer: which ports are sources, which
// events change the port list, and sequencer events as MIDI bytes.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>
#include <string>

// A port of another client that we may read from: readable and subscribable, not
// marked private, and not one of the system client's (timer, announce).
bool IsAlsaSourcePort(unsigned int capability, int client, int selfClient);

// True for the announcements that add, remove or rename clients and ports.
bool IsAlsaTopologyEvent(snd_seq_event_type_t type);

// Writes the MIDI bytes of a channel event to out (room for 3); returns their
// count, 0 for anything that is not a channel message.
int AlsaEventToBytes(const snd_seq_event_t& event, uint8_t* out);

// Source keys are "client:port" in numbers, which stay valid while the port lives.
std::string AlsaPortKey(int client, int port);
bool ParseAlsaPortKey(const std::string& key, int* client, int* port);
