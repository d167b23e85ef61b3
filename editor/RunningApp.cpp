/*
 * Copies out the running application's entry_ref, leaving *ref untouched on failure.
 */
#include "RunningApp.h"

#include "Application.h"

bool GetRunningAppRef(entry_ref* ref) {
  if (!be_app || !ref) return false;
  app_info info;
  if (be_app->GetAppInfo(&info) != B_OK) return false;
  *ref = info.ref;
  return true;
}
