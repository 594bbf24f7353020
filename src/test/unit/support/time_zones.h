// The session and log time zones (GMT) and the default abbreviations, set
// once per test process, for tests whose code formats or reads times.
#pragma once

#include "corvex.h"

#include "qxtime.h"
#include "utils/sharedir.h"
#include "utils/tzparser.h"

#include <gtest/gtest.h>

inline void EnsureTimeZones()
{
    static bool done = false;
    if (done)
        return;
    qx_set_share_path(QX_BUILD_SHAREDIR);
    qx_timezone_initialize();
    TimeZoneAbbrevTable *table = load_tzoffsets("Default");
    ASSERT_NE(table, nullptr);
    InstallTimeZoneAbbrevs(table); /* kept for the process, as the parameter would */
    done = true;
}
