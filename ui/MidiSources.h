// What the sheet's "midi input" menu needs of the MIDI service: the other programs'
// MIDI outputs, and the connection of one of them to "Kvo midi in". The session
// opens the service and hands the sheet this view of it, so ui knows nothing of
// JACK or ALSA.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Another program's MIDI output as the service names it.
struct MidiSourceName {
  std::string key;   // what Connect takes
  std::string name;  // what a user reads in the menu
};

class MidiSourceList {
 public:
  virtual ~MidiSourceList() = default;

  // The sources right now. Window thread.
  virtual std::vector<MidiSourceName> Sources() = 0;
  // Connects a source to "Kvo midi in" / takes that connection away. Window thread.
  virtual bool Connect(const std::string& key) = 0;
  virtual bool Disconnect(const std::string& key) = 0;

  // Set on the window thread (null to stop). Called whenever sources come or go, on a
  // thread of the service that is never the audio thread: it only wakes the window
  // thread (Fl::awake).
  virtual void SetSourcesChanged(std::function<void()> changed) = 0;
};
