// The module's one export: the descriptor of kvo's LV2 UI (an X11 UI with the idle and
// resize interfaces). UI thread only, as the host calls it.
#include <lv2/ui/ui.h>

#include <cstdio>
#include <cstring>

#include "plugin-ui/KvoUI.h"
#include "plugin/Protocol.h"

namespace {

// Builds the KvoUI and returns its pointer as the handle, which the other callbacks cast back. A
// null return means there is no UI and leaves widget unwritten.
LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char* pluginURI, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
  if (std::strcmp(pluginURI, kvo_lv2::kPluginURI) != 0) return nullptr;
  auto* ui = new KvoUI(bundlePath, write, controller, features);
  // A constructor has no return value, so failure is read through Ok(). The object is deleted here
  // because the host gets no handle to give to Cleanup.
  if (!ui->Ok()) {
    std::fprintf(stderr, "kvo: the UI cannot start: %s\n", ui->why().c_str());
    delete ui;
    return nullptr;
  }
  *widget = ui->Widget();
  return ui;
}

void Cleanup(LV2UI_Handle handle) { delete static_cast<KvoUI*>(handle); }

void PortEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  static_cast<KvoUI*>(handle)->PortEvent(port, size, format, buffer);
}

int Idle(LV2UI_Handle handle) { return static_cast<KvoUI*>(handle)->Idle(); }

// The cast needs the handle that Instantiate returned; the null one stored in the resize struct
// would not do.
int Resize(LV2UI_Feature_Handle handle, int width, int height) {
  return static_cast<KvoUI*>(handle)->Resize(width, height);
}

const void* ExtensionData(const char* uri) {
  // Static, because the host keeps using the returned pointer after this call ends.
  static const LV2UI_Idle_Interface idle = {Idle};
  static const LV2UI_Resize resize = {nullptr, Resize};
  if (!std::strcmp(uri, LV2_UI__idleInterface)) return &idle;
  if (!std::strcmp(uri, LV2_UI__resize)) return &resize;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor = {kvo_lv2::kUiURI, Instantiate, Cleanup, PortEvent, ExtensionData};

}  // namespace

// Hosts count up from 0 until they get null, so index 1 ends the listing.
extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
