/*
 * Timeline history files: which timelines a timeline branched from.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"

/* Whether the history file of probeTLI exists (in qx_xlog, or in the archive during archive recovery). */
bool existsTimeLineHistory(TimeLineID probeTLI);
/* The newest timeline with a history file, starting the search at startTLI. */
TimeLineID findNewestTimeLine(TimeLineID startTLI);
