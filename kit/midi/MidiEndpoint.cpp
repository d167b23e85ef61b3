/*
 * Holds the state that producers and consumers share: name, properties and a reference count.
 * Construction enters the object in the roster and destruction takes it out, while registration is
 * handed to the roster. The setters change their field under mutex_, release it, and then notify
 * the watcher if the endpoint is registered.
 */
#include "MidiEndpoint.h"

#include "MidiRoster.h"

BMidiEndpoint::BMidiEndpoint(const char* name, bool producer, bool remote)
    : name_(name ? name : ""), producer_(producer), remote_(remote) {
  // Runs before the derived constructor; registered_ is still false, so Next passes over the
  // object.
  BMidiRoster::MidiRoster()->Add(this);
}

BMidiEndpoint::~BMidiEndpoint() { BMidiRoster::MidiRoster()->Remove(this); }

const char* BMidiEndpoint::Name() const {
  std::lock_guard<std::mutex> g(mutex_);
  return name_.c_str();
}

std::string BMidiEndpoint::NameString() const {
  std::lock_guard<std::mutex> g(mutex_);
  return name_;
}

void BMidiEndpoint::SetName(const char* name) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    name_ = name ? name : "";
  }
  // mutex_ must be free here: Describe locks it again through NameString.
  if (IsRegistered()) {
    BMessage m(B_MIDI_EVENT);
    BMidiRoster::Describe(&m, B_MIDI_CHANGED_NAME, this);
    BMidiRoster::MidiRoster()->Notify(m);
  }
}

status_t BMidiEndpoint::GetProperties(BMessage* properties) const {
  if (!properties) return B_BAD_VALUE;
  std::lock_guard<std::mutex> g(mutex_);
  *properties = properties_;
  return B_OK;
}

status_t BMidiEndpoint::SetProperties(const BMessage* properties) {
  if (!properties) return B_BAD_VALUE;
  if (IsRemote()) return B_NOT_ALLOWED;
  {
    std::lock_guard<std::mutex> g(mutex_);
    properties_ = *properties;
  }
  if (IsRegistered()) {
    BMessage m(B_MIDI_EVENT);
    BMidiRoster::Describe(&m, B_MIDI_CHANGED_PROPERTIES, this);
    m.AddMessage("be:properties", properties);
    BMidiRoster::MidiRoster()->Notify(m);
  }
  return B_OK;
}

status_t BMidiEndpoint::Register() { return BMidiRoster::MidiRoster()->Register(this); }

status_t BMidiEndpoint::Unregister() { return BMidiRoster::MidiRoster()->Unregister(this); }

status_t BMidiEndpoint::Acquire() {
  // Relaxed order is enough because the caller already holds a reference; roster lookups, which
  // hold none, use TryAcquire.
  refs_.fetch_add(1, std::memory_order_relaxed);
  return B_OK;
}

status_t BMidiEndpoint::Release() {
  int32 before = refs_.fetch_sub(1, std::memory_order_acq_rel);
  if (before <= 0) {  // released more often than acquired: undo, refuse
    refs_.fetch_add(1, std::memory_order_relaxed);
    return B_ERROR;
  }
  // The caller must not hold the roster's lock here, because the destructor takes it in Remove.
  if (before == 1) delete this;
  return B_OK;
}
