// The LV2 entry points: the descriptor and the worker and state interfaces, each a
// thin call into KvoPlugin (which says which thread may call what). No exception
// leaves a callback: instantiation failures give a null handle. Nothing here is kept
// per process: every instance owns all it plays, and takes what it retired with it.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <cstring>
#include <new>

#include "plugin/KvoPlugin.h"

namespace {

KvoPlugin* Self(LV2_Handle h) { return static_cast<KvoPlugin*>(h); }

LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features) {
  try {
    auto* plugin = new KvoPlugin(rate, bundle, features);
    if (plugin->Ok()) return plugin;
    delete plugin;
  } catch (...) {
  }
  return nullptr;
}

void Connect(LV2_Handle h, uint32_t port, void* data) { Self(h)->Connect(port, data); }
void Run(LV2_Handle h, uint32_t frames) { Self(h)->Run(frames); }
void Cleanup(LV2_Handle h) { delete Self(h); }

LV2_Worker_Status Work(LV2_Handle h, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                       uint32_t size, const void* data) {
  try {
    return Self(h)->Work(respond, handle, size, data);
  } catch (...) {
    return LV2_WORKER_ERR_UNKNOWN;
  }
}
LV2_Worker_Status WorkResponse(LV2_Handle h, uint32_t size, const void* data) {
  return Self(h)->WorkResponse(size, data);
}

LV2_State_Status Save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
                      const LV2_Feature* const* features) {
  try {
    return Self(h)->Save(store, handle, flags, features);
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}
LV2_State_Status Restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t flags,
                         const LV2_Feature* const* features) {
  try {
    return Self(h)->Restore(retrieve, handle, flags, features);
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

const LV2_Worker_Interface kWorker = {Work, WorkResponse, nullptr};
const LV2_State_Interface kState = {Save, Restore};

const void* ExtensionData(const char* uri) {
  if (!std::strcmp(uri, LV2_WORKER__interface)) return &kWorker;
  if (!std::strcmp(uri, LV2_STATE__interface)) return &kState;
  return nullptr;
}

const LV2_Descriptor kDescriptor = {kvo_lv2::kPluginURI, Instantiate, Connect, nullptr, Run, nullptr, Cleanup,
                                    ExtensionData};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
