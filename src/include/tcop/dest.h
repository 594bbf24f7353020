/*
 * Destination kinds of query results and reports, and the process-wide
 * destination of this process's output.
 */
#pragma once

enum CommandDest : int {
    DestNone = 0,          /* results are discarded */
    DestDebug = 1,         /* the stand-alone debug terminal */
    DestRemote = 2,        /* the client over the protocol */
    DestRemoteExecute = 3, /* the client, in the extended protocol */
    DestSPI = 4,           /* the server programming interface */
    DestTuplestore = 5,    /* a tuple store */
    DestIntoRel = 6,       /* a relation (SELECT INTO) */
    DestCopyOut = 7,       /* COPY TO STDOUT */
    DestSQLFunction = 8,   /* an SQL-language function */
};

/* Where this process's reports and results go. */
extern CommandDest whereToSendOutput;

#include "nodes/nodes.h"

struct TupleTableSlot;
struct tupleDesc;

/*
 * A consumer of result rows: the first part of every receiver record. The
 * executor calls rStartup before the first row of a run, receiveSlot per
 * row and rShutdown after the last; rDestroy frees the receiver.
 */
struct DestReceiver {
    void (*receiveSlot)(TupleTableSlot *slot, DestReceiver *self);
    void (*rStartup)(DestReceiver *self, CommandType operation, tupleDesc *typeinfo);
    void (*rShutdown)(DestReceiver *self);
    void (*rDestroy)(DestReceiver *self);
    CommandDest mydest;
};

/* The receiver that discards everything (a static record, never freed). */
extern DestReceiver *None_Receiver;

/*
 * A receiver for the kind: the static none, debug and SPI records, or a new
 * receiver for the others (the creator destroys it). Unknown kinds give none.
 */
DestReceiver *CreateDestReceiver(CommandDest dest);

/* Framing of each command for the client; only the remote kinds send anything. */
void BeginCommand(const char *commandTag, CommandDest dest);
/* CommandComplete with the tag. */
void EndCommand(const char *commandTag, CommandDest dest);
/* EmptyQueryResponse. */
void NullCommand(CommandDest dest);
/* ReadyForQuery with the transaction block status, then flushes the output. */
void ReadyForQuery(CommandDest dest);
