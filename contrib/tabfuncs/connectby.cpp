// connectby: walks a tree stored as (key, parent key) rows, depth first from a
// start key, one read-only query per level, producing key, parent, level and
// optionally the branch path and a serial number.
#include "corvex.h"

#include "tabfuncs.h"

#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "executor/spi.h"
#include "executor/tuptable.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "utils/format_type.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/regproc.h"
#include "utils/ruleutils.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"

#include <cstring>

namespace {

// Carries one tree walk from the SQL call to the rows it returns. connectby_common reads the
// arguments, checks the caller's column list and fills this state; build_tuplestore_recursively
// then queries the children of one key at a time, and store_row adds each row to the store. The
// state is shared by all levels of the recursion, which is how serial numbers run on across
// branches. The store and its row descriptor are made in per-query memory, because the caller
// reads them after the walk has ended.
struct WalkState {
    const char *key_fld;
    const char *parent_key_fld;
    const char *relname;
    const char *orderby_fld;
    const char *branch_delim;
    int max_depth;
    bool show_branch;
    bool show_serial;
    int serial;
    MemoryContext per_query_ctx;
    ColumnInputMetadata *attinmeta;
    Tuplestorestate *store;
};

char *text_arg(FunctionCallFrame *fcinfo, int n)
{
    return text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(n)));
}

// routine is handed down from the public function, so that the error names that function and not
// this helper.
void invalid_return_type(const char *detail, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid return type"), errdetail("%s", detail)));
}

void validate_connectby_tupdesc(TupleDesc td, bool show_branch, bool show_serial,
                                const char *routine = __builtin_FUNCTION())
{
    // Key, parent and level are always there; branch and serial add one column each, so the count
    // runs from 3 to 5.
    int expected = (show_branch ? 4 : 3) + (show_serial ? 1 : 0);
    if (td->natts != expected)
        invalid_return_type("Query-specified return tuple has wrong number of columns.", routine);
    // Both columns hold keys, so they must agree with each other, but their type is left open:
    // values travel as text and are converted when the row is built.
    if (td->attrs[0]->atttypid != td->attrs[1]->atttypid)
        invalid_return_type("First two columns must be the same type.", routine);
    if (td->attrs[2]->atttypid != INT4OID)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid return type"),
                    errdetail("Third column must be type %s.", format_type_be(INT4OID))));
    if (show_branch && td->attrs[3]->atttypid != TEXTOID)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid return type"),
                    errdetail("Fourth column must be type %s.", format_type_be(TEXTOID))));
    // The serial number comes last, so its index is 4 with a branch column and 3 without.
    if (show_branch && show_serial && td->attrs[4]->atttypid != INT4OID)
        elog_as(routine, ERROR, "query-specified return tuple not valid for Connectby: fifth column must be type %s",
                format_type_be(INT4OID));
    if (!show_branch && show_serial && td->attrs[3]->atttypid != INT4OID)
        elog_as(routine, ERROR, "query-specified return tuple not valid for Connectby: fourth column must be type %s",
                format_type_be(INT4OID));
}

// Fills values in the column order that validate_connectby_tupdesc has checked; the two must be
// changed together. Five entries are enough for the widest form.
void store_row(WalkState *ws, const char *key, const char *parent, int level, const char *branch)
{
    char level_buf[16];
    // Declared outside the block that fills it, because values still points at it when the tuple
    // is built.
    char serial_buf[16];
    char *values[5];
    int n = 0;
    snprintf(level_buf, sizeof(level_buf), "%d", level);
    values[n++] = (char *) key;
    values[n++] = (char *) parent;
    values[n++] = level_buf;
    if (ws->show_branch)
        values[n++] = (char *) branch;
    if (ws->show_serial) {
        // Numbers follow the order in which rows are stored, which is depth first.
        snprintf(serial_buf, sizeof(serial_buf), "%d", ws->serial++);
        values[n++] = serial_buf;
    }
    HeapTuple tuple = BuildTupleFromCStrings(ws->attinmeta, values);
    MemoryContext old = MemoryContextSwitchTo(ws->per_query_ctx);
    tuplestore_puttuple(ws->store, tuple);
    MemoryContextSwitchTo(old);
}

// Stores the whole subtree below start_with. branch is the path from the root down to and
// including start_with, and level is the depth its children get, except in the first call, where 0
// means that the start row itself is still to be stored.
void build_tuplestore_recursively(WalkState *ws, const char *start_with, const char *branch, int level)
{
    // Zero or a negative depth means no limit. With a limit of 1 the start row and its children
    // are stored, and the calls for level 2 return here.
    if (ws->max_depth > 0 && level > ws->max_depth)
        return;
    StringInfoData sql;
    initStringInfo(&sql);
    // The key is data, so it is quoted as a literal, unlike the names around it.
    const char *quoted_start = quote_literal_cstr(start_with);
    // The last condition leaves out a row that is its own parent. A root stored as (1, 1) would
    // otherwise come back as its own child and trip the recursion check.
    appendStringInfo(&sql, "SELECT %s, %s FROM %s WHERE %s = %s AND %s IS NOT NULL AND %s <> %s", ws->key_fld,
                     ws->parent_key_fld, ws->relname, ws->parent_key_fld, quoted_start, ws->key_fld, ws->key_fld,
                     ws->parent_key_fld);
    if (ws->show_serial)
        appendStringInfo(&sql, " ORDER BY %s", ws->orderby_fld);

    // The start row is made from the argument and not looked up, so it appears even when it has no
    // children. It has no parent.
    if (level == 0) {
        store_row(ws, start_with, nullptr, 0, branch);
        level++;
    }

    // Runs read-only and without a row limit.
    int ret = SPI_execute(sql.data, true, 0);
    // Copied because the recursive calls below run queries that set it anew.
    uint64 proc = SPI_processed;
    if (ret != SPI_OK_SELECT || proc == 0)
        return;
    /* The next level's queries replace SPI_tuptable: keep this level's rows. */
    SpiRowSet *tt = SPI_tuptable;
    StringInfoData chk_branch, chk_key, new_branch;
    initStringInfo(&chk_branch);
    initStringInfo(&chk_key);
    initStringInfo(&new_branch);
    for (uint32 i = 0; i < proc; i++) {
        char *key = SPI_getvalue(tt->vals[i], tt->tupdesc, 1);
        char *parent = SPI_getvalue(tt->vals[i], tt->tupdesc, 2);
        resetStringInfo(&chk_branch);
        resetStringInfo(&chk_key);
        resetStringInfo(&new_branch);
        // Delimiters on both ends make whole keys match: for the path 1~12 the text is ~1~12~,
        // which contains ~12~ but not ~2~. This relies on a delimiter that does not occur inside
        // the keys.
        appendStringInfo(&chk_branch, "%s%s%s", ws->branch_delim, branch, ws->branch_delim);
        appendStringInfo(&chk_key, "%s%s%s", ws->branch_delim, key ? key : "", ws->branch_delim);
        if (strstr(chk_branch.data, chk_key.data) != nullptr)
            elog(ERROR, "infinite recursion detected");
        appendStringInfo(&new_branch, "%s%s%s", branch, ws->branch_delim, key ? key : "");
        store_row(ws, key, parent, level, new_branch.data);
        // Descends before the next sibling is stored, so each subtree follows its parent directly
        // in the result.
        build_tuplestore_recursively(ws, key, new_branch.data, level + 1);
    }
}

Datum connectby_common(FunctionCallFrame *fcinfo, bool serial, const char *routine = __builtin_FUNCTION())
{
    // The serial form has an order-by argument after the parent key; the running index moves the
    // later arguments along by one.
    int arg = 0;
    char *relname = text_arg(fcinfo, arg++);
    char *key_fld = text_arg(fcinfo, arg++);
    char *parent_key_fld = text_arg(fcinfo, arg++);
    char *orderby_fld = serial ? text_arg(fcinfo, arg++) : nullptr;
    char *start_with = text_arg(fcinfo, arg++);
    int max_depth = QX_GETARG_INT32(arg++);
    // A delimiter argument after the depth is what asks for the branch column.
    bool show_branch = QX_NARGS() > arg;
    // The default matters even when no branch is shown, because the recursion check is built from
    // it.
    const char *branch_delim = show_branch ? text_arg(fcinfo, arg) : "~";

    SetResultInfo *rsinfo = tabfuncs_materialize_info(fcinfo, true, routine);
    MemoryContext per_query_ctx = rsinfo->econtext->perQueryMemory;
    // The descriptor is handed back in setDesc, so its copy must outlive this call.
    MemoryContext old = MemoryContextSwitchTo(per_query_ctx);
    TupleDesc tupdesc = CreateTupleDescCopy(rsinfo->expectedDesc);
    MemoryContextSwitchTo(old);
    validate_connectby_tupdesc(tupdesc, show_branch, serial, routine);

    WalkState ws;
    /*
     * The relation and the columns are pieces of the caller's SQL, inserted
     * as given: a qualified name, an expression or a sub-select all work.
     * The queries run with the caller's rights, read-only.
     */
    ws.key_fld = key_fld;
    ws.parent_key_fld = parent_key_fld;
    ws.relname = relname;
    ws.orderby_fld = orderby_fld;
    ws.branch_delim = branch_delim;
    ws.max_depth = max_depth;
    ws.show_branch = show_branch;
    ws.show_serial = serial;
    ws.serial = 1;
    ws.per_query_ctx = per_query_ctx;
    ws.attinmeta = TupleDescGetAttInMetadata(tupdesc);

    int ret = SPI_connect();
    if (ret < 0)
        elog_as(routine, ERROR, "connectby: SPI_connect returned %d", ret);
    // The store is read after SPI_finish, so it is created with the per-query context current.
    old = MemoryContextSwitchTo(per_query_ctx);
    ws.store = tabfuncs_result_store(rsinfo);
    MemoryContextSwitchTo(old);
    // The start key is passed twice: as the key to search for and as the first part of the path.
    build_tuplestore_recursively(&ws, start_with, start_with, 0);
    SPI_finish();

    // The rows go back through these fields, so the Datum returned carries nothing.
    rsinfo->returnMode = SFRM_Materialize;
    rsinfo->setResult = ws.store;
    rsinfo->setDesc = tupdesc;
    return (Datum) 0;
}

} // namespace

QX_FUNCTION_INFO_V1(connectby_text);
extern "C" Datum connectby_text(QX_FUNCTION_ARGS)
{
    return connectby_common(fcinfo, false);
}

QX_FUNCTION_INFO_V1(connectby_text_serial);
extern "C" Datum connectby_text_serial(QX_FUNCTION_ARGS)
{
    return connectby_common(fcinfo, true);
}
