/*
 * The snapshot manager: registered snapshots, which a resource owner holds
 * until it unregisters them.
 */
#pragma once

#include "c.h"

struct SnapshotData;
using Snapshot = SnapshotData *;

/* Ends one registration of snapshot; the current owner records it. */
void UnregisterSnapshot(Snapshot snapshot);
