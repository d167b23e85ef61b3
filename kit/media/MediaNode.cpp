/*
 * Gives the node hooks plain defaults and links a node to the roster: destruction clears its table
 * slot, and errors go there under its id.
 */
#include "MediaNode.h"

#include "MediaRoster.h"

BMediaNode::BMediaNode(const char* name) : name_(name ? name : "") {}

BMediaNode::~BMediaNode() { BMediaRoster::Roster()->Forget(this); }

void BMediaNode::SetRunMode(run_mode mode) { runMode_.store(mode, std::memory_order_relaxed); }

status_t BMediaNode::HandleMessage(int32, const void*, size_t) { return B_ERROR; }

void BMediaNode::NodeRegistered() {}

status_t BMediaNode::ReportError(node_error what, const BMessage*) {
  BMediaRoster::Roster()->NodeError(node_.node, what);
  return B_OK;
}
