/*
 * The server programming interface: lets code running inside a backend
 * (languages, triggers, modules) run SQL text or prepared plans, open
 * cursors and read the rows, without touching parser, planner or portals.
 * A caller connects, runs statements, reads SPI_processed / SPI_tuptable,
 * and finishes; connections nest (push / pop around nested callers).
 */
#pragma once

#include "c.h"

#include "nodes/params.h"
#include "nodes/parsenodes.h"
#include "utils/palloc.h"
#include "utils/portal.h"
#include "utils/snapshot.h"

struct HeapTupleData;
struct HeapTupleHeaderData;
struct RelationData;
struct tupleDesc;
struct TupleTableSlot;
struct DestReceiver;
struct CachedPlanSource;

/* Result codes, returned by the calls or left in SPI_result. */
constexpr int SPI_ERROR_CONNECT = -1;
constexpr int SPI_ERROR_COPY = -2;
constexpr int SPI_ERROR_OPUNKNOWN = -3;
constexpr int SPI_ERROR_UNCONNECTED = -4;
constexpr int SPI_ERROR_ARGUMENT = -6;
constexpr int SPI_ERROR_PARAM = -7;
constexpr int SPI_ERROR_TRANSACTION = -8;
constexpr int SPI_ERROR_NOATTRIBUTE = -9;
constexpr int SPI_ERROR_NOOUTFUNC = -10;
constexpr int SPI_ERROR_TYPUNKNOWN = -11;

constexpr int SPI_OK_CONNECT = 1;
constexpr int SPI_OK_FINISH = 2;
constexpr int SPI_OK_FETCH = 3;
constexpr int SPI_OK_UTILITY = 4;
constexpr int SPI_OK_SELECT = 5;
constexpr int SPI_OK_SELINTO = 6;
constexpr int SPI_OK_INSERT = 7;
constexpr int SPI_OK_DELETE = 8;
constexpr int SPI_OK_UPDATE = 9;
constexpr int SPI_OK_CURSOR = 10;
constexpr int SPI_OK_INSERT_RETURNING = 11;
constexpr int SPI_OK_DELETE_RETURNING = 12;
constexpr int SPI_OK_UPDATE_RETURNING = 13;
constexpr int SPI_OK_REWRITTEN = 14;

/* The rows of one execution or fetch; everything lives in its own context. */
struct SpiRowSet {
    MemoryContext tuptabcxt; /* "SPI TupTable", child of the level's procedure context */
    uint32 alloced;          /* row slots allocated */
    uint32 free;             /* slots unused; rows = alloced - free */
    tupleDesc *tupdesc;      /* the rows' descriptor */
    HeapTupleData **vals;    /* the rows, filled from the front */
};

constexpr int32 SPI_PLAN_MAGIC = 569278163; /* 0x21EE7ED3 */

/* A prepared statement text: one cached plan source per statement. */
struct SpiPlan {
    int32 magic;
    bool saved;              /* lives under the cache context (kept or saved) */
    List *plancache_list;   /* CachedPlanSource, one per statement */
    MemoryContext plancxt;   /* "SPI Plan", or null for a temporary plan */
    int32 cursor_options;
    int32 nargs;
    Oid *argtypes;           /* null without arguments */
    ParserSetupHook parserSetup; /* resolves parameters when the types are not fixed */
    void *parserSetupArg;
};
using SpiPlanPtr = SpiPlan *;

/* Results of the last execution or fetch; read them before the next SPI call. */
extern uint64 SPI_processed;
extern Oid SPI_lastoid;
extern SpiRowSet *SPI_tuptable;
extern int SPI_result;

/* ---- connection ---- */
/* A new connection level: the procedure context becomes current. SPI_OK_CONNECT or SPI_ERROR_CONNECT. */
int SPI_connect();
/* Ends the level, freeing all it allocated; the connect-time context becomes current again. */
int SPI_finish();
/* Suspends the running level so that code called from here may connect anew; SPI_pop resumes it. */
void SPI_push();
void SPI_pop();
/* Pushes only while an SPI call of the innermost level is running; whether it did. */
bool SPI_push_conditional();
void SPI_pop_conditional(bool pushed);
/* After catching an error inside a procedure: the stack back at the procedure's level. */
void SPI_restore_connection();
/* For tests: the number of entries the connection stack holds (0 while there is none). */
int SPI_stack_capacity();

/* Transaction hooks: connections left open by the ending level. */
void AtEOXact_SPI(bool isCommit);
void AtEOSubXact_SPI(bool isCommit, SubTransactionId mySubid);

/* ---- execution (count is a row limit, 0 for all) ---- */
int SPI_execute(const char *src, bool read_only, long tcount);
int SPI_exec(const char *src, long tcount);
int SPI_execute_plan(SpiPlanPtr plan, Datum *Values, const char *Nulls, bool read_only, long tcount);
int SPI_execp(SpiPlanPtr plan, Datum *Values, const char *Nulls, long tcount);
int SPI_execute_plan_with_paramlist(SpiPlanPtr plan, ParamList params, bool read_only, long tcount);
int SPI_execute_snapshot(SpiPlanPtr plan, Datum *Values, const char *Nulls, Snapshot snapshot,
                         Snapshot crosscheck_snapshot, bool read_only, bool fire_triggers, long tcount);
int SPI_execute_with_args(const char *src, int nargs, Oid *argtypes, Datum *Values, const char *Nulls,
                          bool read_only, long tcount);

/* ---- plans: results live in the procedure context until kept or saved ---- */
SpiPlanPtr SPI_prepare(const char *src, int nargs, Oid *argtypes);
SpiPlanPtr SPI_prepare_cursor(const char *src, int nargs, Oid *argtypes, int cursorOptions);
SpiPlanPtr SPI_prepare_params(const char *src, ParserSetupHook parserSetup, void *parserSetupArg, int cursorOptions);
/* Moves the plan under the cache context, so it outlives SPI_finish and the transaction. */
int SPI_keepplan(SpiPlanPtr plan);
/* A copy of the plan under the cache context; the plan given is untouched. */
SpiPlanPtr SPI_saveplan(SpiPlanPtr plan);
int SPI_freeplan(SpiPlanPtr plan);
Oid SPI_getargtypeid(SpiPlanPtr plan, int argIndex);
int SPI_getargcount(SpiPlanPtr plan);
bool SPI_is_cursor_plan(SpiPlanPtr plan);
bool SPI_plan_is_valid(SpiPlanPtr plan);
/* The code's name; an unknown code is formatted into a static buffer the next such call overwrites. */
const char *SPI_result_code_string(int code);

/* ---- cursors ---- */
Portal SPI_cursor_open(const char *name, SpiPlanPtr plan, Datum *Values, const char *Nulls, bool read_only);
Portal SPI_cursor_open_with_args(const char *name, const char *src, int nargs, Oid *argtypes, Datum *Values,
                                 const char *Nulls, bool read_only, int cursorOptions);
Portal SPI_cursor_open_with_paramlist(const char *name, SpiPlanPtr plan, ParamList params, bool read_only);
Portal SPI_cursor_find(const char *name);
void SPI_cursor_fetch(Portal portal, bool forward, long count);
void SPI_cursor_move(Portal portal, bool forward, long count);
void SPI_scroll_cursor_fetch(Portal portal, FetchDirectionKind direction, long count);
void SPI_scroll_cursor_move(Portal portal, FetchDirectionKind direction, long count);
void SPI_cursor_close(Portal portal);

/* ---- the SPI destination (kind 4) and row sets ---- */
void spi_dest_startup(DestReceiver *self, CommandType operation, tupleDesc *typeinfo);
void spi_printtup(TupleTableSlot *slot, DestReceiver *self);
void SPI_freetuptable(SpiRowSet *tuptable);

/* ---- tuple helpers: copies go to the connect-time context when called from the procedure ---- */
HeapTupleData *SPI_copytuple(HeapTupleData *tuple);
HeapTupleHeaderData *SPI_returntuple(HeapTupleData *tuple, tupleDesc *tupdesc);
HeapTupleData *SPI_modifytuple(RelationData *rel, HeapTupleData *tuple, int natts, int *attnum, Datum *Values,
                               const char *Nulls);
int SPI_fnumber(tupleDesc *tupdesc, const char *fname);
char *SPI_fname(tupleDesc *tupdesc, int fnumber);
char *SPI_getvalue(HeapTupleData *tuple, tupleDesc *tupdesc, int fnumber);
Datum SPI_getbinval(HeapTupleData *tuple, tupleDesc *tupdesc, int fnumber, bool *isnull);
char *SPI_gettype(tupleDesc *tupdesc, int fnumber);
Oid SPI_gettypeid(tupleDesc *tupdesc, int fnumber);
char *SPI_getrelname(RelationData *rel);
char *SPI_getnspname(RelationData *rel);
void *SPI_palloc(Size size);
void *SPI_repalloc(void *pointer, Size size);
void SPI_pfree(void *pointer);
void SPI_freetuple(HeapTupleData *tuple);
