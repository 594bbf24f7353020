// Fixtures of the portability tests: the shared scratch directory, change
// of directory, environment variable and report recorder (support/).
#pragma once

#include "support/scratch_dir.h"

#ifndef FRONTEND
#include "support/report_recorder.h"
#endif
