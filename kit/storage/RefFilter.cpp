/*
 * Reads the type through BNodeInfo; a failed read leaves buffer "".
 */
#include "RefFilter.h"

#include "NodeInfo.h"

void get_filter_type(BNode* node, char* buffer) {
  if (!buffer) return;
  buffer[0] = '\0';
  BNodeInfo info(node);
  if (info.InitCheck() != B_OK || info.GetType(buffer) != B_OK) buffer[0] = '\0';
}
