// The interface kit in one include.
//
// How it works, for those who build views, panels and windows on it:
//
// * Everything on the model side works without a display: windows, the view tree,
//   frames and resizing modes, colours, fonts, invalidation, mouse dispatch, pulses,
//   controls, menus and alerts. The FLTK host (kvo_ui, with BApplication) only mirrors
//   this model on screen; nothing a view does depends on whether it is there.
// * One window thread: every window, including its views and controls, lives on the
//   thread that runs the application loop (the FLTK main thread). Messages posted to a
//   window or a view (BLooper::PostMessage, BMessenger::SendMessage) from any thread
//   are delivered there, through MessageReceived, in order. BWindow::Lock() is
//   re-entrant; the host holds it while it hands events and drawing to the model, so
//   another thread that locks a window may touch its views safely.
//   Headless, call window->DispatchPending() to deliver what was posted.
// * Drawing happens only inside Draw: the window walks its visible views, fills each
//   with its view colour unless that is B_TRANSPARENT_COLOR, and calls Draw of views
//   with B_WILL_DRAW; the drawing calls go to a Painter (SoftwarePainter.h renders a
//   whole window into a B_RGB32 BBitmap with RenderWindowToBitmap, for pixel checks).
//   Invalidate adds to the window's update rectangle (BWindow::UpdateRect /
//   TakeUpdateRect) while the window is shown.
// * Mouse events go to the deepest visible view under the cursor: MouseDown, MouseUp,
//   and MouseMoved with B_ENTERED_VIEW / B_INSIDE_VIEW, and B_EXITED_VIEW to the view
//   the cursor left (also during a drag, and when it leaves the window). GetMouse
//   reports the last position and the buttons held. Tests drive this with
//   BWindow::DispatchMouseDown/Moved/Up/Exited in window coordinates.
// * Pulse: views with B_PULSE_NEEDED get Pulse at the window's pulse rate while the
//   window is shown (headless: BWindow::DispatchPulse).
// * BTextControl sends its message on commit only: Enter (always) or leaving the field
//   after a change, never per keystroke; SetText sends nothing. Headless:
//   TypeText(text) then CommitEdit(byEnter). A message goes to the control's target,
//   or to its window when it has none; controls and menu items add "when" and "source".
// * BMenuItem::Choose is what the user's pick does (radio marking, then Invoke). A
//   label-from-marked menu shows the marked item's label on its superitem.
// * BAlert::Go is synchronous and deletes the alert. Tests read alerts with
//   AlertCapture (AlertCapture.h), or install BAlert::SetPresenter themselves.
// * Window tests under X: drive real events with xdotool (see
//   tests/interface/WindowTest.cpp), or call BWindow::DispatchMouse* with the window
//   locked. A test that moves the display's pointer must not run beside another one:
//   give it the CTest property RUN_SERIAL.
// * Fonts: BFont measures through BFont::Metrics(); headless the approximation in
//   Font.h, on screen the display's real fonts (installed when BApplication starts),
//   so layout tests compute expected positions from measured metrics.
#pragma once

#include "Alert.h"
#include "Bitmap.h"
#include "Box.h"
#include "Button.h"
#include "Control.h"
#include "Font.h"
#include "GraphicsDefs.h"
#include "InterfaceDefs.h"
#include "Invoker.h"
#include "Menu.h"
#include "MenuBar.h"
#include "MenuField.h"
#include "MenuItem.h"
#include "Painter.h"
#include "Point.h"
#include "PopUpMenu.h"
#include "Rect.h"
#include "ScrollBar.h"
#include "SoftwarePainter.h"
#include "StringView.h"
#include "TextControl.h"
#include "View.h"
#include "Window.h"
