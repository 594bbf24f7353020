/*
 * COPY: the statement's entry, its option checks, and the entry points of
 * both directions (also used by the server-file foreign-data module). The
 * utility dispatcher calls DoCopy; the executor's destination factory calls
 * CreateCopyDestReceiver.
 */
#pragma once

#include "nodes/execnodes.h"
#include "nodes/parsenodes.h"
#include "tcop/dest.h"
#include "utils/rel.h"

struct CopyContextData;
using CopyContext = CopyContextData *;

/* Runs a COPY statement; the number of rows copied (for the "COPY %lu" tag). */
uint64 DoCopy(const CopyStmt *stmt, const char *queryString);

/*
 * Parses and checks the option list into ctx; with a null ctx a zeroed one
 * is made in the current memory context (the option validator's use).
 */
CopyContext ProcessCopyOptions(CopyContext ctx, bool is_from, List *options);

/* The column numbers named (all live columns when attnamelist is NIL); rel may be null. */
List *CopyGetAttnums(TupleDesc tupDesc, Relation rel, List *attnamelist);

/* ---- reading (COPY FROM, the server-file module) ---- */
/* Opens the source (file name, or the client / standard input when null) and reads a binary header. */
CopyContext BeginCopyFrom(Relation rel, const char *filename, List *attnamelist, List *options);
/*
 * The next row into values/nulls (one entry per column of rel's descriptor),
 * defaults computed in econtext; false at the end of the data. *tupleOid is
 * set only with the oids option and a non-null tupleOid.
 */
bool NextCopyFrom(CopyContext ctx, ExprContext *econtext, Datum *values, bool *nulls, Oid *tupleOid);
/* The next line's decoded fields (text and CSV); null entries for NULL; false at the end. */
bool NextCopyFromRawFields(CopyContext ctx, char ***fields, int *nfields);
void EndCopyFrom(CopyContext ctx);
/* Error-context callback: arg is the CopyContext. */
void CopyFromErrorCallback(void *arg);

/* The copy-out receiver (destination kind DestCopyOut); BeginCopy sets its context. */
DestReceiver *CreateCopyDestReceiver();

/*
 * Test support: when set, called with the number of rows of every batch the
 * loader writes with one multi-row insert.
 */
extern void (*CopyBatchHook)(int ntuples);
