// The running application's executable, as the application object reports it. Kept
// apart from the storage headers, which declare the same size constant differently.
#pragma once

#include "EntryRef.h"

// Window thread. False when there is no application object or it cannot tell.
bool GetRunningAppRef(entry_ref* ref);
