// C functions for the regression files that drive the server programming
// interface: execution of texts, nested connections, kept plans, row-set
// growth, cursors and the tuple helpers. Each reports what it saw as text.
#include "corvex.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "storage/lock.h"
#include "utils/dfmgr.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/rel.h"
#include "utils/varlena.h"

#include <string>

// Drives SPI from C and turns its return codes, global results and memory contexts into values a
// test can compare. The usual path copies the arguments out, connects, runs the query, gathers the
// findings in a std::string, finishes, and only then builds the result datum. SPI_processed,
// SPI_tuptable and SPI_result are globals that a later SPI call may overwrite, so they are read
// soon after the call they belong to. Row sets and unkept plans die at SPI_finish, while the
// string lives on the C++ heap and survives it. One static plan links spi_keep_plan to
// spi_run_kept_plan across calls.
QX_MODULE_MAGIC;

namespace {

// Detoasts first, because a stored text may be compressed or out of line. The argument must not be
// null. Callers run this before connecting, so the copy lands in their own memory context and not
// in the one SPI_finish frees.
char *arg_text(FunctionCallFrame *fcinfo, int n)
{
    return text_to_cstring((const text *) qx_detoast_datum((varlena *) DatumGetPointer(QX_GETARG_DATUM(n))));
}

// Allocates in the current memory context, so it has to run after SPI_finish with the caller's
// context current; a datum built in the procedure's context would be gone before the caller read
// it.
Datum text_result(const std::string &s)
{
    return PointerGetDatum(cstring_to_text(s.c_str()));
}

void check_connect()
{
    if (SPI_connect() != SPI_OK_CONNECT)
        elog(ERROR, "regress_spi: SPI_connect failed");
}

/* The first column of each row of SPI_tuptable, "null" for a null value. */
std::string first_column_values(long limit)
{
    std::string out;
    if (SPI_tuptable == nullptr)
        return " (no row set)";
    // Stops at the smaller of SPI_processed and limit: with 25 rows and a limit of 10 it prints 10
    // values. Each value gets a leading space, so an empty row set gives an empty string.
    // SPI_getvalue counts columns from 1.
    for (uint32 i = 0; i < SPI_processed && (long) i < limit; i++) {
        char *v = SPI_getvalue(SPI_tuptable->vals[i], SPI_tuptable->tupdesc, 1);
        out += " ";
        out += v != nullptr ? v : "null";
    }
    return out;
}

} // namespace

/* spi_exec(query, read_only, count): "<code name> <processed>[: first column of up to 10 rows]". */
QX_FUNCTION_INFO_V1(spi_exec);
extern "C" Datum spi_exec(QX_FUNCTION_ARGS)
{
    char *query = arg_text(fcinfo, 0);
    bool read_only = QX_GETARG_BOOL(1);
    long count = (long) QX_GETARG_INT64(2);
    MemoryContext caller = CurrentMemoryContext;
    check_connect();
    int rc = SPI_execute(query, read_only, count);
    std::string out = std::string(SPI_result_code_string(rc)) + " " + std::to_string(SPI_processed);
    // A statement that returns no rows may leave no row set, and a row set may have no columns;
    // both must be ruled out before column 1 is read. "SELECT 1" yields "SPI_OK_SELECT 1: 1".
    if (SPI_tuptable != nullptr && SPI_tuptable->tupdesc->natts > 0 && SPI_processed > 0)
        out += ":" + first_column_values(10);
    SPI_finish();
    MemoryContextSwitchTo(caller);
    return text_result(out);
}

/* spi_rowset(query): the row count and slots of the row set a SELECT filled. */
QX_FUNCTION_INFO_V1(spi_rowset);
extern "C" Datum spi_rowset(QX_FUNCTION_ARGS)
{
    char *query = arg_text(fcinfo, 0);
    check_connect();
    SPI_execute(query, true, 0);
    // alloced counts the slots of the vals array and free those still unused, so the difference is
    // the rows stored. With 256 slots and 56 free it prints "rows 200 slots 256".
    std::string out = SPI_tuptable == nullptr ? "no row set"
                                              : "rows " + std::to_string(SPI_tuptable->alloced - SPI_tuptable->free) +
                                                    " slots " + std::to_string(SPI_tuptable->alloced);
    SPI_finish();
    return text_result(out);
}

/* spi_result_code(code): SPI_result_code_string. */
QX_FUNCTION_INFO_V1(spi_result_code);
extern "C" Datum spi_result_code(QX_FUNCTION_ARGS)
{
    return text_result(SPI_result_code_string(QX_GETARG_INT32(0)));
}

/* spi_connect_again(): connecting from the connected procedure, without and with SPI_push. */
QX_FUNCTION_INFO_V1(spi_connect_again);
extern "C" Datum spi_connect_again(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    check_connect();
    // Without SPI_push the procedure is still the current SPI level, so this connect is refused
    // and opens nothing; only its code is recorded.
    std::string out = SPI_result_code_string(SPI_connect());
    SPI_push();
    out += std::string(" ") + SPI_result_code_string(SPI_connect());
    /* The inner level runs a statement of its own before it ends. */
    int rc = SPI_execute("SELECT 1", true, 0);
    out += std::string(" ") + SPI_result_code_string(rc);
    out += std::string(" ") + SPI_result_code_string(SPI_finish());
    // Undoes the SPI_push once the inner level has finished; until then the outer connection is
    // not current and could not run the next statement.
    SPI_pop();
    rc = SPI_execute("SELECT 2", true, 0);
    out += std::string(" outer ") + SPI_result_code_string(rc);
    out += std::string(" ") + SPI_result_code_string(SPI_finish());
    // The outer connection was closed by the call before, so this one records what SPI_finish
    // returns when nothing is connected.
    out += std::string(" ") + SPI_result_code_string(SPI_finish());
    return text_result(out);
}

/* spi_nest(n): the stack's capacity with n nested connections open. */
QX_FUNCTION_INFO_V1(spi_nest);
extern "C" Datum spi_nest(QX_FUNCTION_ARGS)
{
    int n = QX_GETARG_INT32(0);
    for (int i = 0; i < n; i++) {
        // A push goes between two levels, not before the first. For n = 3 the order is connect,
        // push, connect, push, connect, and the second loop unwinds it as finish, pop, finish,
        // pop, finish. With n of 0 or less neither loop runs and the capacity is read with no
        // connection made here.
        if (i > 0)
            SPI_push();
        check_connect();
    }
    // Read while all n levels are open, before the unwinding starts.
    int capacity = SPI_stack_capacity();
    for (int i = 0; i < n; i++) {
        SPI_finish();
        if (i < n - 1)
            SPI_pop();
    }
    QX_RETURN_INT32(capacity);
}

/* spi_leave_open(): connects and returns without finishing. */
QX_FUNCTION_INFO_V1(spi_leave_open);
extern "C" Datum spi_leave_open(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    MemoryContext caller = CurrentMemoryContext;
    int rc = SPI_connect();
    // SPI_connect switched to the procedure's memory context, and no SPI_finish follows here to
    // switch back, so the caller's context is restored by hand.
    MemoryContextSwitchTo(caller);
    QX_RETURN_INT32(rc);
}

namespace {
// Shared by spi_keep_plan, which sets it, and spi_run_kept_plan, which runs it. Being static, it
// lasts as long as the backend process and is not visible to other sessions.
SpiPlanPtr kept_plan = nullptr;
}

/* spi_keep_plan(query): prepares and keeps query, twice; where the kept and an unkept plan live. */
QX_FUNCTION_INFO_V1(spi_keep_plan);
extern "C" Datum spi_keep_plan(QX_FUNCTION_ARGS)
{
    char *query = arg_text(fcinfo, 0);
    MemoryContext caller = CurrentMemoryContext;
    check_connect();
    if (kept_plan != nullptr)
        SPI_freeplan(kept_plan);
    kept_plan = SPI_prepare(query, 0, nullptr);
    SpiPlanPtr unkept = SPI_prepare(query, 0, nullptr);
    // SPI_keepplan moves the plan out of the procedure's memory so that it outlives SPI_finish.
    // The second call meets a plan that is already kept, and its code is reported by name.
    int first = SPI_keepplan(kept_plan);
    int second = SPI_keepplan(kept_plan);
    std::string out = std::to_string(first) + " " + SPI_result_code_string(second);
    out += std::string(" kept under ") + MemoryContextGetParent(kept_plan->plancxt)->name;
    // The unkept plan is freed by SPI_finish, so the name of its parent context has to be read
    // before that.
    out += std::string(", unkept under ") + MemoryContextGetParent(unkept->plancxt)->name;
    SPI_finish();
    MemoryContextSwitchTo(caller);
    return text_result(out);
}

/* spi_run_kept_plan(): runs the kept plan (in a later transaction, say). */
QX_FUNCTION_INFO_V1(spi_run_kept_plan);
extern "C" Datum spi_run_kept_plan(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    // Tested before connecting, so this early return leaves no SPI level open.
    if (kept_plan == nullptr)
        return text_result("no kept plan");
    MemoryContext caller = CurrentMemoryContext;
    check_connect();
    int rc = SPI_execute_plan(kept_plan, nullptr, nullptr, true, 0);
    std::string out = std::string(SPI_result_code_string(rc)) + " " + std::to_string(SPI_processed) + ":" +
                      first_column_values(10);
    SPI_finish();
    MemoryContextSwitchTo(caller);
    return text_result(out);
}

/* spi_cursor_options(query, options): the cursor options a cursor on query gets. */
QX_FUNCTION_INFO_V1(spi_cursor_options);
extern "C" Datum spi_cursor_options(QX_FUNCTION_ARGS)
{
    char *query = arg_text(fcinfo, 0);
    int options = QX_GETARG_INT32(1);
    MemoryContext caller = CurrentMemoryContext;
    check_connect();
    SpiPlanPtr plan = SPI_prepare_cursor(query, 0, nullptr, options);
    // A null name lets the portal get a generated one. The options are copied out before the
    // close, which destroys the portal.
    Portal portal = SPI_cursor_open(nullptr, plan, nullptr, nullptr, false);
    int got = portal->cursorOptions;
    SPI_cursor_close(portal);
    SPI_finish();
    MemoryContextSwitchTo(caller);
    // Reports the two scroll bits only; if neither is set the result is an empty string.
    std::string out = (got & CURSOR_OPT_SCROLL) != 0 ? "scroll" : "";
    if ((got & CURSOR_OPT_NO_SCROLL) != 0)
        out += "no scroll";
    return text_result(out);
}

/* spi_cursor_walk(query): forward 4, backward 2, move forward 3, then fetch 1 forward. */
QX_FUNCTION_INFO_V1(spi_cursor_walk);
extern "C" Datum spi_cursor_walk(QX_FUNCTION_ARGS)
{
    char *query = arg_text(fcinfo, 0);
    MemoryContext caller = CurrentMemoryContext;
    check_connect();
    SpiPlanPtr plan = SPI_prepare(query, 0, nullptr);
    Portal portal = SPI_cursor_open("regress_spi_walk", plan, nullptr, nullptr, true);
    std::string out = SPI_cursor_find("regress_spi_walk") == portal ? "found;" : "not found;";
    // On a query returning 1 to 10, forward 4 gives 1 2 3 4, backward 2 gives 3 2 and leaves the
    // cursor on 2, the move by 3 puts it on 5, and the last fetch gives 6. The plan has to support
    // backward scans.
    SPI_cursor_fetch(portal, true, 4);
    out += " forward" + first_column_values(10);
    // The values are already copied into out, so the row set can go before the next fetch makes
    // another.
    SPI_freetuptable(SPI_tuptable);
    SPI_cursor_fetch(portal, false, 2);
    out += "; backward" + first_column_values(10);
    SPI_freetuptable(SPI_tuptable);
    SPI_cursor_move(portal, true, 3);
    out += "; moved " + std::to_string(SPI_processed) + (SPI_tuptable == nullptr ? " no row set" : " row set");
    SPI_cursor_fetch(portal, true, 1);
    out += "; then" + first_column_values(10);
    SPI_cursor_close(portal);
    SPI_finish();
    MemoryContextSwitchTo(caller);
    return text_result(out);
}

/* spi_getvalue(query, column): the column's text of the first row, or the result code. */
QX_FUNCTION_INFO_V1(spi_getvalue);
extern "C" Datum spi_getvalue(QX_FUNCTION_ARGS)
{
    char *query = arg_text(fcinfo, 0);
    int column = QX_GETARG_INT32(1);
    MemoryContext caller = CurrentMemoryContext;
    check_connect();
    SPI_execute(query, true, 1);
    std::string out;
    if (SPI_processed == 0) {
        out = "no row";
    } else {
        // A marker value, so that a code left by an earlier SPI call cannot be mistaken for one
        // set by the two calls below. It matters in the null case, where the code tells a null
        // value from a missing column.
        SPI_result = 12345;
        char *v = SPI_getvalue(SPI_tuptable->vals[0], SPI_tuptable->tupdesc, column);
        char *type = SPI_gettype(SPI_tuptable->tupdesc, column);
        out = v != nullptr ? std::string(v) + " (" + (type != nullptr ? type : "?") + ")"
                           : std::string("null ") + SPI_result_code_string(SPI_result);
    }
    SPI_finish();
    MemoryContextSwitchTo(caller);
    return text_result(out);
}

/* spi_modify(table, column, count): SPI_modifytuple of the table's first row, setting the column to 99. */
QX_FUNCTION_INFO_V1(spi_modify);
extern "C" Datum spi_modify(QX_FUNCTION_ARGS)
{
    Oid relid = QX_GETARG_OID(0);
    int column = QX_GETARG_INT32(1);
    int count = QX_GETARG_INT32(2);
    MemoryContext caller = CurrentMemoryContext;
    // Opened before the connect and closed after the finish, so the relation's names and
    // descriptor stay valid for all the SPI work between.
    Relation rel = relation_open(relid, AccessShareLock);
    check_connect();
    std::string query = std::string("SELECT * FROM ") + SPI_getnspname(rel) + "." + SPI_getrelname(rel);
    SPI_execute(query.c_str(), true, 1);
    std::string out;
    if (SPI_processed == 0) {
        out = "no row";
    } else {
        HeapTuple old = SPI_tuptable->vals[0];
        int attnum[1] = {column};
        // The new value is an int4 datum, so the chosen column must be of that type. The null
        // array passed below is nullptr, meaning that no replacement is null.
        Datum values[1] = {Int32GetDatum(99)};
        HeapTuple mod = SPI_modifytuple(rel, old, count, attnum, values, nullptr);
        if (mod == nullptr) {
            out = std::string("null ") + SPI_result_code_string(SPI_result);
        } else {
            out = std::string(SPI_getvalue(mod, RelationGetDescr(rel), 1));
            // The modified row is a new tuple; these tests show whether it kept the old row's
            // position and table, and whether it was allocated in the caller's context, where it
            // would outlive SPI_finish.
            out += ItemPointerEquals(&mod->t_self, &old->t_self) ? " same position" : " other position";
            out += mod->t_tableOid == relid ? ", same table" : ", other table";
            out += MemoryContextContains(caller, mod) ? ", caller's memory" : ", other memory";
        }
    }
    SPI_finish();
    relation_close(rel, AccessShareLock);
    MemoryContextSwitchTo(caller);
    return text_result(out);
}

/* spi_copy_where(): where SPI_copytuple allocates, from the procedure and from inside a nested call. */
QX_FUNCTION_INFO_V1(spi_copy_where);
extern "C" Datum spi_copy_where(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    MemoryContext caller = CurrentMemoryContext;
    check_connect();
    SPI_execute("SELECT 1", true, 0);
    HeapTuple row = SPI_tuptable->vals[0];
    // At the procedure's own level SPI_copytuple allocates in the context that was current at
    // SPI_connect, so the copy survives SPI_finish.
    HeapTuple outer = SPI_copytuple(row);
    std::string out = MemoryContextContains(caller, outer) ? "procedure: caller's memory" : "procedure: other memory";
    SPI_push();
    // After SPI_push the procedure's level is no longer current, so the copy goes to whatever
    // context is current. That is still the procedure's, as SPI_push does not switch contexts.
    HeapTuple nested = SPI_copytuple(row);
    out += MemoryContextContains(CurrentMemoryContext, nested) ? "; nested: current memory" : "; nested: other memory";
    // Must come before SPI_finish, which closes only the current level's connection.
    SPI_pop();
    SPI_finish();
    MemoryContextSwitchTo(caller);
    return text_result(out);
}
