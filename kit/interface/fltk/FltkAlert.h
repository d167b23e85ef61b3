// The alert presenter of the FLTK host: a modal dialog with the title, an icon for the
// alert type, the text and the buttons, answered in a nested event loop.
// Window thread only (the FLTK main thread).
#pragma once

#include "Alert.h"

int32 FltkPresentAlert(const BAlert& alert);
