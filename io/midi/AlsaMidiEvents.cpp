/*
 * Holds the decisions the sequencer client needs, as plain functions without state or an open
 * handle. Two of them classify ports and events, one turns a channel event into raw MIDI bytes,
 * and a pair converts a port address to a text key and back. What AlsaPortKey builds from numbers
 * in 0..255, ParseAlsaPortKey accepts.
 */
#include "io/midi/AlsaMidiEvents.h"

#include <cstdio>

bool IsAlsaSourcePort(unsigned int cap, int client, int selfClient) {
  const unsigned int need = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
  // Both capability bits must be set; a port with only one of them is refused.
  if ((cap & need) != need || (cap & SND_SEQ_PORT_CAP_NO_EXPORT)) return false;
  return client != selfClient && client != SND_SEQ_CLIENT_SYSTEM;
}

bool IsAlsaTopologyEvent(snd_seq_event_type_t type) {
  switch (type) {
    case SND_SEQ_EVENT_CLIENT_START:
    case SND_SEQ_EVENT_CLIENT_EXIT:
    case SND_SEQ_EVENT_CLIENT_CHANGE:
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_EXIT:
    case SND_SEQ_EVENT_PORT_CHANGE:
      return true;
    default:
      return false;
  }
}

int AlsaEventToBytes(const snd_seq_event_t& ev, uint8_t* out) {
  const uint8_t ch = ev.data.note.channel & 0x0F;  // same place in note and control
  switch (ev.type) {
    case SND_SEQ_EVENT_NOTEON:
    case SND_SEQ_EVENT_NOTEOFF:
    case SND_SEQ_EVENT_KEYPRESS:
      out[0] = uint8_t((ev.type == SND_SEQ_EVENT_NOTEON ? 0x90 : ev.type == SND_SEQ_EVENT_NOTEOFF ? 0x80 : 0xA0) | ch);
      out[1] = ev.data.note.note & 0x7F;
      out[2] = ev.data.note.velocity & 0x7F;
      return 3;
    case SND_SEQ_EVENT_CONTROLLER:
      out[0] = uint8_t(0xB0 | (ev.data.control.channel & 0x0F));
      out[1] = uint8_t(ev.data.control.param & 0x7F);
      out[2] = uint8_t(ev.data.control.value & 0x7F);
      return 3;
    case SND_SEQ_EVENT_PGMCHANGE:
    case SND_SEQ_EVENT_CHANPRESS:
      out[0] = uint8_t((ev.type == SND_SEQ_EVENT_PGMCHANGE ? 0xC0 : 0xD0) | (ev.data.control.channel & 0x0F));
      out[1] = uint8_t(ev.data.control.value & 0x7F);
      return 2;
    case SND_SEQ_EVENT_PITCHBEND: {
      // The sequencer centres pitch bend on 0 (-8192..8191); MIDI on 0x2000.
      int v = ev.data.control.value + 8192;
      // Clamping keeps v within 14 bits, split into the low seven and then the high seven. A value
      // of 0 becomes 8192 and gives 0x00, 0x40; 8191 gives 0x7F, 0x7F.
      v = v < 0 ? 0 : v > 16383 ? 16383 : v;
      out[0] = uint8_t(0xE0 | (ev.data.control.channel & 0x0F));
      out[1] = uint8_t(v & 0x7F);
      out[2] = uint8_t(v >> 7);
      return 3;
    }
    default:
      return 0;
  }
}

std::string AlsaPortKey(int client, int port) { return std::to_string(client) + ":" + std::to_string(port); }

bool ParseAlsaPortKey(const std::string& key, int* client, int* port) {
  int c, p, used = 0;
  // The count from %n must equal the key's length, which refuses trailing text: "128:0x" matches
  // two numbers but uses 5 of 6 characters. On failure *client and *port are left untouched.
  if (std::sscanf(key.c_str(), "%d:%d%n", &c, &p, &used) != 2 || used != int(key.size())) return false;
  if (c < 0 || c > 255 || p < 0 || p > 255) return false;
  *client = c;
  *port = p;
  return true;
}
