// The process's one JACK client "Kvo". JACK allows one process callback and one
// shutdown callback per client; the audio output and the MIDI input both need
// them, so this file opens the client once and multiplexes the callbacks.
#pragma once

#include <jack/jack.h>

#include "SupportDefs.h"

namespace kvo::jack {

// The client, opened on first use with JackNoStartServer (a server is never
// started from here) and activated once. Null when no server runs, with
// *status set (B_MEDIA_SYSTEM_FAILURE); after the server has gone away it stays
// null until Close(). The server name follows JACK_DEFAULT_SERVER as libjack
// reads it. Any non-real-time thread; thread-safe.
jack_client_t* Client(status_t* status = nullptr);

// True once the server has shut the client down (any thread).
bool ServerGone();

// Process callbacks, called in slot order on the JACK process thread. fn must be
// real-time safe. Returns a slot id >= 0, or -1 when every slot is taken.
// RemoveProcessCallback returns only once the process thread is no longer
// inside that callback, so arg may be freed afterwards. Any non-real-time
// thread; never from inside a callback.
typedef void (*ProcessFunction)(jack_nframes_t frames, void* arg);
int AddProcessCallback(ProcessFunction fn, void* arg);
void RemoveProcessCallback(int id);

// Called when the server went away (from jack_on_info_shutdown, on a JACK
// thread): set flags, do not call back into JACK. Same slot rules as above.
typedef void (*ShutdownFunction)(void* arg);
int AddShutdownCallback(ShutdownFunction fn, void* arg);
void RemoveShutdownCallback(int id);

// Deactivate and close, at program end; Client() may open anew afterwards.
// Registered callbacks stay registered. Any non-real-time thread.
void Close();

}  // namespace kvo::jack
