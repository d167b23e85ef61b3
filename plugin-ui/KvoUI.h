// One instance of the plugin's UI: the formula sheet of the standalone window in a
// window of FLTK's that the host embeds (ui:parent), with a message line under it where
// the plugin's and the compiler's messages show. Its host is a PluginHost: everything
// it does reaches the plugin through ports and patch messages.
//
// UI thread only: the host calls instantiate, port_event, idle, resize and cleanup on
// its UI thread, and FLTK runs there, through idle.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <chrono>
#include <memory>
#include <string>

class Fl_Box;
class Fl_Double_Window;
class Fl_Window;
class KeyboardWindow;
class KvoView;
class PluginHost;

class KvoUI {
 public:
  // The message line's height, under the sheet (at scale 1).
  static constexpr int kMessageHeight = 22;

  KvoUI(const char* bundlePath, LV2UI_Write_Function write, LV2UI_Controller controller,
        const LV2_Feature* const* features);
  ~KvoUI();
  KvoUI(const KvoUI&) = delete;
  KvoUI& operator=(const KvoUI&) = delete;

  // False when the host gave no URID map or no parent window; why() says which.
  bool Ok() const { return ok_; }
  const std::string& why() const { return why_; }
  LV2UI_Widget Widget() const;

  void PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);
  // One round of FLTK's events and the orbit display's pulse every 0.1 s; 0 while the
  // UI is open.
  int Idle();
  // The host resized the embedded window; it is never made smaller than the sheet.
  int Resize(int width, int height);

  // The message line's text (what the plugin or the compiler said last).
  void ShowMessage(const std::string& text);
  const std::string& Message() const { return messageText_; }
  // The sheet, for tests.
  KvoView* View() const { return view_; }
  // The scale the host asked for with the ui:scaleFactor option (one the sheet can
  // take, else 1): the sheet and its message line are that many times as large.
  float Scale() const { return scale_; }

 private:
  void Listen();
  void ToggleKeyboard();
  // Every FLTK event passes here first: in a UI's window the sheet's shortcuts (those of
  // the standalone window, Ctrl+Q aside) are taken before a field sees the key.
  static int DispatchEvent(int event, Fl_Window* window);

  bool ok_ = false;
  std::string why_;
  std::unique_ptr<PluginHost> host_;
  Fl_Double_Window* window_ = nullptr;
  KvoView* view_ = nullptr;
  Fl_Box* message_ = nullptr;
  KeyboardWindow* keyboard_ = nullptr;  // made by the first F2
  int minWidth_ = 0;                    // what every control of the sheet needs
  int minHeight_ = 0;                   // the sheet and the message line
  float scale_ = 1.0f;
  std::string messageText_;
  std::string label_;  // the message as the box's label shows it
  LV2_URID eventTransfer_ = 0;
  std::chrono::steady_clock::time_point nextPulse_;
};
