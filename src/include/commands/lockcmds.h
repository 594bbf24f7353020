/*
 * LOCK TABLE: heavyweight locks on named tables and their descendants, held
 * to the end of the transaction. Called by the utility dispatcher inside a
 * transaction block.
 */
#pragma once

#include "c.h"

struct LockStmt;

void LockTableCommand(LockStmt *lockstmt);
