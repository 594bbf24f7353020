/*
 * Row messages for the client: the remote receiver's row descriptions and
 * data rows in the current and the older protocol, and the debug
 * destination of single-user mode, which prints rows on standard output,
 * one line per column.
 */
#pragma once

#include "corvex.h"

#include "access/tupdesc.h"
#include "tcop/dest.h"

struct TupleTableSlot;
struct List;
struct PortalData;

/* A new remote receiver (kind DestRemote or DestRemoteExecute) in the current context. */
DestReceiver *printtup_create_DR(CommandDest dest);
/*
 * Names the portal whose rows the receiver sends; below protocol 3 it also
 * chooses text or binary rows by the portal's first result format.
 */
void SetRemoteDestReceiverParams(DestReceiver *self, PortalData *portal);
/*
 * Sends RowDescription for typeinfo: targetlist (or null) gives each
 * column's origin, formats (or null: all text) its format code.
 */
void SendRowDescriptionMessage(TupleDesc typeinfo, List *targetlist, int16 *formats);

/* Debug receiver: the column header, then each row. */
void debugStartup(DestReceiver *self, CommandType operation, TupleDesc typeinfo);
/* Prints every non-null column of the slot's row, then "\t----\n". */
void debugtup(TupleTableSlot *slot, DestReceiver *self);
/*
 * Prints one column: number, name, and when value is given the value text,
 * then its type facts. Writes to standard output.
 */
void printatt(unsigned attributeId, Form_qx_attribute attributeP, const char *value);
