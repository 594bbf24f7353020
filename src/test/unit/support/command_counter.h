// Moving a running transaction's command counter forward, as the statements
// of the transaction would: each step marks the command used and advances.
#pragma once

#include "corvex.h"

#include "access/xact.h"

#include <gtest/gtest.h>

// The current command becomes cid; the counter never goes back.
inline void advance_command_counter_to(CommandId cid)
{
    EXPECT_LE(GetCurrentCommandId(false), cid) << "the command counter never goes back";
    while (GetCurrentCommandId(false) < cid) {
        (void) GetCurrentCommandId(true);
        CommandCounterIncrement();
    }
}
