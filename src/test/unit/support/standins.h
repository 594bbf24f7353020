// Fixtures that feed the stand-ins of subsystems not built yet. Each sets
// the state a stand-in answers from; when the real subsystem replaces the
// stand-in, its state disappears and the fixture here stops compiling, so
// the tests that lean on it are revisited.
#pragma once

#include "corvex.h"

#include "utils/resowner.h"

// What IsTransactionState answers (false until set).
void standin_set_transaction_state(bool in_transaction);

// Makes proc (0: none) the default conversion procedure for the pair.
void standin_set_default_conversion(int32 for_encoding, int32 to_encoding, Oid proc);


// What GetCurrentCommandId answers (FirstCommandId until set).
void standin_set_command_id(CommandId cid);
// What GetCurrentTransactionNestLevel answers (1 until set).
void standin_set_nest_level(int level);
