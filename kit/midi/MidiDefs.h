// MIDI kit constants: the roster's notification message and endpoint property names.
#pragma once

#include "SupportDefs.h"

// what code of every roster notification (BMidiRoster::StartWatching).
constexpr uint32 B_MIDI_EVENT = FourCC("MIDI");

// Values of the int32 field "be:op" of a notification.
enum : int32 {
  B_MIDI_REGISTERED = 1,     // "be:id", "be:type", "be:name", "be:remote"
  B_MIDI_UNREGISTERED,       // same fields
  B_MIDI_CONNECTED,          // "be:producer", "be:consumer"
  B_MIDI_DISCONNECTED,       // same fields
  B_MIDI_CHANGED_NAME,       // "be:id", "be:type", "be:name"
  B_MIDI_CHANGED_PROPERTIES, // "be:id", "be:type", "be:properties" (message)
};

// Property fields of an endpoint that carry its icons (raw bitmap bits, B_CMAP8).
#define LARGE_ICON_NAME "be:large_icon"
#define MINI_ICON_NAME "be:mini_icon"
constexpr type_code LARGE_ICON_TYPE = FourCC("ICON");
constexpr type_code MINI_ICON_TYPE = FourCC("MICN");
