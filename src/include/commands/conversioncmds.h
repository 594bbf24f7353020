/*
 * CREATE [DEFAULT] CONVERSION: the command that makes a qx_conversion row
 * after checking its encodings and its conversion procedure.
 */
#pragma once

#include "nodes/parsenodes.h"

/*
 * Makes the conversion stmt describes, in its creation schema, owned by the
 * current user; the procedure is called once on empty input first, so that
 * one that refuses the pair fails the command. Needs an open transaction.
 */
void CreateConversionCommand(CreateConversionStmt *stmt);
