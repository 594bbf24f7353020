/*
 * The debug destination: rows printed on standard output, one line per
 * column, for the stand-alone backend and the node printer.
 */
#pragma once

#include "corvex.h"

#include "access/tupdesc.h"

struct TupleTableSlot;
struct DestReceiver;

/*
 * Prints one column: number, name, and when has_value the value text, then
 * its type facts. Writes to standard output.
 */
void printatt(unsigned attributeId, Form_qx_attribute attributeP, const char *value);
/* Prints every non-null column of the slot's row, then "\t----\n". */
void debugtup(TupleTableSlot *slot, DestReceiver *self);
