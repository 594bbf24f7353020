/*
 * The global through which node creation passes each new node.
 */
#include "corvex.h"

#include "nodes/nodes.h"

Node *newNodeMacroHolder = nullptr;
