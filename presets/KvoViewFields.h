// The editor view's text field for each field a document knows (null when the view
// was built without it). Window thread only.
#pragma once

#include "PresetTarget.h"

class BTextControl;
class KvoView;

BTextControl* KvoViewField(const KvoView& view, preset_field field);
