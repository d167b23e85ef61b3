/*
 * Turns a backend name into an installed backend by walking one table, whose contents depend on
 * the build and whose order is the order of preference. Install opens an entry and gives the
 * result to the roster; SelectMidiBackend either tries entries until one succeeds or installs just
 * the named one. Where a named choice fails, the roster is given a null backend.
 */
#include "MidiBackends.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "MidiRoster.h"

#ifdef KVO_MIDI_HAVE_JACK
#include "JackMidiBackend.h"
#endif
#ifdef KVO_MIDI_HAVE_ALSA
#include "AlsaMidiBackend.h"
#endif

namespace {
struct BackendEntry {
  const char* name;
  std::unique_ptr<MidiBackend> (*open)(status_t* status, std::string* why);
};

// Success with a null pointer is a valid result here, which is why Install judges by the status
// and not by the pointer.
std::unique_ptr<MidiBackend> OpenNone(status_t* status, std::string*) {
  *status = B_OK;
  return nullptr;  // the roster's in-process delivery needs no backend
}

// Order of preference for "auto".
const BackendEntry kBackends[] = {
#ifdef KVO_MIDI_HAVE_JACK
    {"jack", &JackMidiBackend::Open},
#endif
#ifdef KVO_MIDI_HAVE_ALSA
    {"alsa", &AlsaMidiBackend::Open},
#endif
    {"none", &OpenNone},
};

std::string Names() {
  std::string s;
  for (const auto& b : kBackends) s += (s.empty() ? "" : ", ") + std::string(b.name);
  return s;
}

status_t Install(const BackendEntry& b, std::string* why) {
  // Starts as an error, so an open function that forgot to set the status would not count as a
  // success.
  status_t status = B_ERROR;
  std::unique_ptr<MidiBackend> backend = b.open(&status, why);
  if (status != B_OK) return status;
  status = BMidiRoster::MidiRoster()->InstallBackend(std::move(backend));
  // Fills in a reason only if opening left none, so a more specific text is kept.
  if (status != B_OK && why && why->empty()) *why = strerror_status(status);
  return status;
}
}  // namespace

std::vector<std::string> ListMidiBackends() {
  std::vector<std::string> names;
  for (const auto& b : kBackends) names.push_back(b.name);
  return names;
}

status_t SelectMidiBackend(const char* choice) {
  // An empty string counts as not given, both for the argument and for the environment variable.
  if (!choice || !*choice) choice = std::getenv("KVO_MIDI");
  if (!choice || !*choice) choice = "auto";

  if (std::strcmp(choice, "auto") == 0) {
    std::string skipped;  // why the preferred ones did not open
    for (const auto& b : kBackends) {
      std::string why;
      if (Install(b, &why) == B_OK) {
        if (skipped.empty())
          std::fprintf(stderr, "kvo: MIDI input through %s\n", b.name);
        else
          std::fprintf(stderr, "kvo: MIDI input through %s (%s)\n", b.name, skipped.c_str());
        return B_OK;
      }
      // Reasons gather in the order tried, for example "jack: no JACK server running", and are
      // printed in brackets behind the backend that finally opened.
      skipped += (skipped.empty() ? "" : "; ") + std::string(b.name) + ": " + why;
    }
    return B_ERROR;  // unreachable: "none" always opens
  }

  for (const auto& b : kBackends) {
    if (std::strcmp(choice, b.name) != 0) continue;
    std::string why;
    status_t status = Install(b, &why);
    if (status != B_OK) {
      std::fprintf(stderr, "kvo: MIDI backend %s failed: %s; in-process MIDI only\n", b.name,
                   why.c_str());
      // The error status is still returned after this, so the caller can tell the fallback from a
      // success.
      BMidiRoster::MidiRoster()->InstallBackend(nullptr);
    }
    return status;
  }
  std::fprintf(stderr, "kvo: unknown MIDI backend \"%s\" (this build has: %s); in-process MIDI only\n",
               choice, Names().c_str());
  BMidiRoster::MidiRoster()->InstallBackend(nullptr);
  return B_BAD_VALUE;
}

void CloseMidiBackend() { BMidiRoster::MidiRoster()->InstallBackend(nullptr); }
