// Fixtures that feed the stand-ins of subsystems not built yet. Each sets
// the state a stand-in answers from; when the real subsystem replaces the
// stand-in, its state disappears and the fixture here stops compiling, so
// the tests that lean on it are revisited.
#pragma once

#include "corvex.h"

#include "utils/resowner.h"

// Makes proc (0: none) the default conversion procedure for the pair.
void standin_set_default_conversion(int32 for_encoding, int32 to_encoding, Oid proc);


