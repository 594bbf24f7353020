// Normally distributed random numbers and the pivot functions crosstab and
// crosstab_hash, which turn (row name, category, value) rows of a query into
// one row per row name with one column per category.
#include "corvex.h"

#include "tabfuncs.h"

#include "access/htup.h"
#include "executor/spi.h"
#include "executor/tuptable.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "utils/dfmgr.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Produces sets of rows in two ways. normal_rand hands out one value per call and keeps its state
// between calls, while the pivot functions run the caller's query, collect finished rows in a
// tuplestore and return them at once. crosstab fills value columns in the order rows arrive;
// crosstab_hash first loads the category list into a hash table, then uses it to place each value.
// Both compare a row name with the one before, so the source query must deliver the rows of one
// name next to each other.
QX_MODULE_MAGIC;

// Checks, before any query runs, that the caller can take a whole set at once. need_expected is
// for functions that learn their row type from the caller's column list; crosstab asks for its
// result type in another way and passes false.
SetResultInfo *tabfuncs_materialize_info(FunctionCallFrame *fcinfo, bool need_expected, const char *routine)
{
    auto *rsinfo = (SetResultInfo *) fcinfo->result_info;
    if (rsinfo == nullptr || !IsA(rsinfo, SetResultInfo))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("set-valued function called in context that cannot accept a set")));
    if ((rsinfo->allowedModes & SFRM_Materialize) == 0 || (need_expected && rsinfo->expectedDesc == nullptr))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("materialize mode required, but it is not allowed in this context")));
    return rsinfo;
}

// Callers switch to the per-query context first, since the store has to outlast the function that
// fills it. Random access is asked for only when the caller's modes include it.
Tuplestorestate *tabfuncs_result_store(const SetResultInfo *rsinfo)
{
    return tuplestore_begin_heap((rsinfo->allowedModes & SFRM_Materialize_Random) != 0, false, work_mem);
}

namespace {

// Lives across the calls of one normal_rand set. Numbers are made in pairs, so the second of a
// pair waits in carry_val, which counts only while use_carry is true.
struct NormalRandState {
    float8 mean;
    float8 stddev;
    float8 carry_val;
    bool use_carry;
};

/* A pair of standard normal numbers by the polar method. */
void get_normal_pair(float8 *x1, float8 *x2)
{
    float8 v1, v2, s;
    // Draws points in the square from -1 to 1 until one falls inside the unit circle; the formula
    // below holds for such points.
    do {
        float8 u1 = (float8) random() / (float8) 2147483647;
        float8 u2 = (float8) random() / (float8) 2147483647;
        v1 = (2.0 * u1) - 1.0;
        v2 = (2.0 * u2) - 1.0;
        s = v1 * v1 + v2 * v2;
    } while (s >= 1.0);
    // The logarithm of zero is not finite, so the centre point is answered with zeros.
    if (s == 0) {
        *x1 = 0;
        *x2 = 0;
    } else {
        // For v1 = v2 = 0.5, s is 0.5 and f about 1.665, so both numbers come out near 0.83.
        float8 f = sqrt((-2.0 * log(s)) / s);
        *x1 = v1 * f;
        *x2 = v2 * f;
    }
}

Datum return_next_value(FunctionCallFrame *fcinfo, MultiCallState *funcctx, Datum value)
{
    // Counts each value handed out, including the carried ones; normal_rand ends the set by this
    // count.
    funcctx->call_count++;
    ((SetResultInfo *) fcinfo->result_info)->isDone = ExprMultipleResult;
    fcinfo->is_null = false;
    return value;
}

/* The text of column fnumber of a result row, or null. */
char *column_text(SpiRowSet *tt, uint32 row, int fnumber)
{
    // Rows count from 0, but columns from 1.
    return SPI_getvalue(tt->vals[row], tt->tupdesc, fnumber);
}

// Two nulls count as equal, so adjacent rows with a null name form one group instead of one group
// each.
bool names_equal(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return a == nullptr && b == nullptr;
    return strcmp(a, b) == 0;
}

/* Row names must agree in type, and every value column must have the source value's type. */
bool compatible_crosstab_tupdescs(TupleDesc ret_tupdesc, TupleDesc sql_tupdesc,
                                  const char *routine = __builtin_FUNCTION())
{
    // A false result leads to the caller's general message; a mismatch of the row name type has an
    // error of its own.
    if (ret_tupdesc->natts < 2 || sql_tupdesc->natts < 3)
        return false;
    if (ret_tupdesc->attrs[0]->atttypid != sql_tupdesc->attrs[0]->atttypid)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid return type"),
                    errdetail("SQL rowid datatype does not match return rowid datatype.")));
    // The value is the third source column. The type of the category column is not checked.
    Oid sql_valtype = sql_tupdesc->attrs[2]->atttypid;
    for (int i = 1; i < ret_tupdesc->natts; i++)
        if (ret_tupdesc->attrs[i]->atttypid != sql_valtype)
            return false;
    return true;
}

constexpr int MAX_CATNAME_LEN = 64;

// attidx is the place of the category in the output of the categories query, counted from 0.
struct CategoryDesc {
    char *catname;
    int attidx;
};

// The key has to be the first member, because the hash table keeps it at the start of each entry.
struct CategoryHashEntry {
    char internal_catname[MAX_CATNAME_LEN];
    CategoryDesc *catdesc;
};

/* The key: the name cut to 62 bytes and NUL-padded. */
void category_key(char *key, const char *name)
{
    // Clearing the whole buffer makes the bytes after the name the same for equal names. Two names
    // that agree in their first 62 bytes share a key: as categories they are reported as
    // duplicates.
    memset(key, 0, MAX_CATNAME_LEN);
    snprintf(key, MAX_CATNAME_LEN - 1, "%s", name);
}

// Runs the categories query and returns a table from name to position. The table lives in
// per-query memory because it is used after this SPI connection is closed.
DynaHashTable *load_categories_hash(const char *cats_sql, MemoryContext per_query_ctx,
                                    const char *routine = __builtin_FUNCTION())
{
    DynaHashControl ctl;
    memset(&ctl, 0, sizeof(ctl));
    ctl.key_size = MAX_CATNAME_LEN;
    ctl.entry_size = sizeof(CategoryHashEntry);
    ctl.context = per_query_ctx;
    DynaHashTable *hash = hash_create("crosstab hash", 64, &ctl, HT_SIZES | HT_CONTEXT);

    int ret = SPI_connect();
    if (ret < 0)
        elog_as(routine, ERROR, "load_categories_hash: SPI_connect returned %d", ret);
    ret = SPI_execute(cats_sql, true, 0);
    uint64 proc = SPI_processed;
    // No rows is not an error here. The empty table is reported later, and only if the source
    // query returns rows.
    if (ret == SPI_OK_SELECT && proc > 0) {
        SpiRowSet *tt = SPI_tuptable;
        if (tt->tupdesc->natts != 1)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("provided \"categories\" SQL must return 1 column of at least one row")));
        for (uint32 i = 0; i < proc; i++) {
            char *catname = column_text(tt, i, 1);
            /* A null cannot name an output column; its key would be made from nothing. */
            if (catname == nullptr)
                ereport_as(routine, ERROR,
                           (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                            errmsg("provided \"categories\" SQL must not return a null category")));
            // The description outlives this SPI connection, so it and the copy of the name go into
            // per-query memory.
            MemoryContext old = MemoryContextSwitchTo(per_query_ctx);
            auto *desc = (CategoryDesc *) palloc(sizeof(CategoryDesc));
            desc->catname = pstrdup(catname);
            // The order of the query fixes the order of the columns: names a, b, c get 0, 1, 2.
            desc->attidx = (int) i;
            MemoryContextSwitchTo(old);
            char key[MAX_CATNAME_LEN];
            category_key(key, desc->catname);
            // A second entry under the same key would replace the first and leave its column
            // without values.
            bool found;
            auto *entry = (CategoryHashEntry *) hash_search(hash, key, HT_INSERT, &found);
            if (found)
                ereport_as(routine, ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("duplicate category name")));
            entry->catdesc = desc;
        }
    }
    if (SPI_finish() != SPI_OK_FINISH)
        elog_as(routine, ERROR, "load_categories_hash: SPI_finish() failed");
    return hash;
}

// Source rows hold the row name, any extra columns, the category and the value, in that order. The
// result has the name and the extras, then one column per category.
Tuplestorestate *get_crosstab_tuplestore(const char *sql, DynaHashTable *hash, TupleDesc tupdesc,
                                         const SetResultInfo *rsinfo, MemoryContext per_query_ctx,
                                         const char *routine = __builtin_FUNCTION())
{
    long num_categories = hash_get_num_entries(hash);
    MemoryContext old = MemoryContextSwitchTo(per_query_ctx);
    Tuplestorestate *store = tabfuncs_result_store(rsinfo);
    MemoryContextSwitchTo(old);

    int ret = SPI_connect();
    if (ret < 0)
        elog_as(routine, ERROR, "get_crosstab_tuplestore: SPI_connect returned %d", ret);
    ret = SPI_execute(sql, true, 0);
    uint64 proc = SPI_processed;
    if (ret == SPI_OK_SELECT && proc > 0) {
        SpiRowSet *tt = SPI_tuptable;
        int ncols = tt->tupdesc->natts;
        if (num_categories == 0)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("provided \"categories\" SQL must return 1 column of at least one row")));
        if (ncols < 3)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid source data SQL statement"),
                        errdetail("The provided SQL must return 3  columns; rowid, category, and values.")));
        // Four source columns and three categories give 2 + 3 = 5 result columns: the name, one
        // extra and three values.
        int result_ncols = (ncols - 2) + (int) num_categories;
        if (tupdesc->natts != result_ncols)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid return type"),
                        errdetail("Query-specified return tuple has %d columns but crosstab returns %d.",
                                  tupdesc->natts, result_ncols)));
        ColumnInputMetadata *attinmeta = TupleDescGetAttInMetadata(tupdesc);
        // Starts out null, so a category without a source row stays null in the result.
        char **values = (char **) palloc0(result_ncols * sizeof(char *));
        char *lastrowid = nullptr;
        bool pending = false;
        for (uint32 i = 0; i < proc; i++) {
            char *rowid = column_text(tt, i, 1);
            // The test for the first row is needed because a null name would equal the initial
            // null in lastrowid, and no group would be opened. Only neighbours are compared: a
            // name that returns later starts another result row.
            if (i == 0 || !names_equal(rowid, lastrowid)) {
                if (pending) {
                    HeapTuple tuple = BuildTupleFromCStrings(attinmeta, values);
                    MemoryContext o = MemoryContextSwitchTo(per_query_ctx);
                    tuplestore_puttuple(store, tuple);
                    MemoryContextSwitchTo(o);
                    // Without this, a category missing from the new group would show the value of
                    // the group before.
                    memset(values, 0, result_ncols * sizeof(char *));
                }
                values[0] = rowid;
                // The extras are taken from the first row of a group; later rows of that group do
                // not change them.
                for (int j = 1; j < ncols - 2; j++)
                    values[j] = column_text(tt, i, j + 1);
                pending = true;
            }
            char *catname = column_text(tt, i, ncols - 1);
            // Rows whose category is null or not in the list add no value, but they still open a
            // group for their row name.
            if (catname != nullptr) {
                char key[MAX_CATNAME_LEN];
                category_key(key, catname);
                auto *entry = (CategoryHashEntry *) hash_search(hash, key, HT_LOOKUP, nullptr);
                // With four source columns, the category at position 1 lands in values[1 + 4 - 2]
                // = values[3]. If a category occurs twice in one group, the later row wins.
                if (entry != nullptr)
                    values[entry->catdesc->attidx + ncols - 2] = column_text(tt, i, ncols);
            }
            lastrowid = rowid;
        }
        // A group is written when the next one begins, so the last one is still waiting here.
        if (pending) {
            HeapTuple tuple = BuildTupleFromCStrings(attinmeta, values);
            MemoryContext o = MemoryContextSwitchTo(per_query_ctx);
            tuplestore_puttuple(store, tuple);
            MemoryContextSwitchTo(o);
        }
    }
    if (SPI_finish() != SPI_OK_FINISH)
        elog_as(routine, ERROR, "get_crosstab_tuplestore: SPI_finish() failed");
    return store;
}

} // namespace

QX_FUNCTION_INFO_V1(normal_rand);
extern "C" Datum normal_rand(QX_FUNCTION_ARGS)
{
    MultiCallState *funcctx;
    // True on the first call of a set; the arguments are read here and kept for the later calls.
    if (fcinfo->function->extra == nullptr) {
        funcctx = init_MultiFuncCall(fcinfo);
        funcctx->max_calls = (uint32) QX_GETARG_INT32(0);
        // Zeroed memory makes use_carry start as false. The context is the one that lasts over all
        // calls of the set.
        auto *st = (NormalRandState *) MemoryContextAllocZero(funcctx->multi_call_context, sizeof(NormalRandState));
        st->mean = QX_GETARG_FLOAT8(1);
        st->stddev = QX_GETARG_FLOAT8(2);
        funcctx->user_state = st;
    }
    funcctx = per_MultiFuncCall(fcinfo);
    auto *st = (NormalRandState *) funcctx->user_state;
    /* Compared as signed numbers, so that a negative count returns nothing. */
    if ((int32) funcctx->call_count >= (int32) funcctx->max_calls)
        return MultiFuncReturnDone(fcinfo, funcctx);
    // Every second call is answered from the carry: for a count of 3, the first and third calls
    // draw a pair and the second uses what was left.
    if (st->use_carry) {
        st->use_carry = false;
        return return_next_value(fcinfo, funcctx, Float8GetDatum(st->carry_val));
    }
    float8 a, b;
    get_normal_pair(&a, &b);
    st->carry_val = st->mean + st->stddev * b;
    // Set together with carry_val, so the next call returns that number before drawing again.
    st->use_carry = true;
    return return_next_value(fcinfo, funcctx, Float8GetDatum(st->mean + st->stddev * a));
}

QX_FUNCTION_INFO_V1(crosstab);
extern "C" Datum crosstab(QX_FUNCTION_ARGS)
{
    char *sql = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(0)));
    SetResultInfo *rsinfo = tabfuncs_materialize_info(fcinfo, false);
    MemoryContext per_query_ctx = rsinfo->econtext->perQueryMemory;

    int ret = SPI_connect();
    if (ret < 0)
        elog(ERROR, "crosstab: SPI_connect returned %d", ret);
    ret = SPI_execute(sql, true, 0);
    uint64 proc = SPI_processed;
    // Nothing to pivot: the connection is closed and an ended, empty set is reported, with no
    // store made.
    if (ret != SPI_OK_SELECT || proc == 0) {
        SPI_finish();
        rsinfo->isDone = ExprEndResult;
        QX_RETURN_NULL();
    }
    SpiRowSet *spi_tuptable = SPI_tuptable;
    TupleDesc spi_tupdesc = spi_tuptable->tupdesc;
    if (spi_tupdesc->natts != 3)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid source data SQL statement"),
                        errdetail("The provided SQL must return 3 columns: rowid, category, and values.")));

    TupleDesc tupdesc;
    // The value columns come from the declared result type, so a named row type is required.
    switch (get_call_result_type(fcinfo, nullptr, &tupdesc)) {
    case RESULT_COMPOSITE:
        break;
    case RESULT_RECORD:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("function returning record called in context that cannot accept type record")));
        break;
    default:
        elog(ERROR, "return type must be a row type");
        break;
    }
    if (!compatible_crosstab_tupdescs(tupdesc, spi_tupdesc))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("return and sql tuple descriptions are incompatible")));

    // The descriptor and the store are handed to the caller, so both are made in per-query memory.
    MemoryContext old = MemoryContextSwitchTo(per_query_ctx);
    tupdesc = CreateTupleDescCopy(tupdesc);
    Tuplestorestate *store = tabfuncs_result_store(rsinfo);
    MemoryContextSwitchTo(old);
    ColumnInputMetadata *attinmeta = TupleDescGetAttInMetadata(tupdesc);

    // The first result column is the row name; each other column is a slot for a value.
    int num_categories = tupdesc->natts - 1;
    char **values = (char **) palloc((1 + num_categories) * sizeof(char *));
    char *lastrowid = nullptr;
    bool first_row = true;
    // The inner loop moves call_cntr as well. With three slots and rows r1, r1, r2, the first pass
    // fills two slots, meets r2 and steps back to row 1, so the outer increment starts the next
    // pass at row 2.
    for (uint32 call_cntr = 0; call_cntr < proc; call_cntr++) {
        memset(values, 0, (1 + num_categories) * sizeof(char *));
        bool skip_tuple = false;
        for (int i = 0; i < num_categories; i++) {
            /* Each row of one row name fills the next slot; the category is not read. */
            char *rowid = column_text(spi_tuptable, call_cntr, 1);
            if (i == 0) {
                values[0] = rowid;
                // Reached when a name has more rows than there are slots; the surplus rows are
                // passed over. first_row keeps a null first name from matching the initial null.
                if (!first_row && names_equal(rowid, lastrowid)) {
                    skip_tuple = true;
                    break;
                }
            }
            if (names_equal(rowid, values[0])) {
                // Slots fill by arrival: if a name has rows for the first and third categories
                // only, the third one's value lands in the second slot. crosstab_hash places
                // values by category instead.
                values[1 + i] = column_text(spi_tuptable, call_cntr, 3);
                // In the last slot the step is left to the outer loop, which would otherwise miss
                // a row.
                if (i < num_categories - 1)
                    call_cntr++;
                // Ends the pass before the next turn would read a row past the end of the result.
                if (call_cntr >= proc)
                    break;
            } else {
                /* This row begins the next row name. */
                call_cntr--;
                break;
            }
        }
        if (!skip_tuple) {
            HeapTuple tuple = BuildTupleFromCStrings(attinmeta, values);
            MemoryContext o = MemoryContextSwitchTo(per_query_ctx);
            tuplestore_puttuple(store, tuple);
            MemoryContextSwitchTo(o);
        }
        lastrowid = values[0];
        first_row = false;
    }

    rsinfo->returnMode = SFRM_Materialize;
    rsinfo->setResult = store;
    rsinfo->setDesc = tupdesc;
    // Comes after the last tuple is built, because the values are read from the query result of
    // this connection.
    SPI_finish();
    return (Datum) 0;
}

QX_FUNCTION_INFO_V1(crosstab_hash);
extern "C" Datum crosstab_hash(QX_FUNCTION_ARGS)
{
    char *sql = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(0)));
    char *cats_sql = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(1)));
    SetResultInfo *rsinfo = tabfuncs_materialize_info(fcinfo, true);
    MemoryContext per_query_ctx = rsinfo->econtext->perQueryMemory;

    MemoryContext old = MemoryContextSwitchTo(per_query_ctx);
    // The column list given by the caller defines the result here; it is copied because it is
    // returned in setDesc.
    TupleDesc tupdesc = CreateTupleDescCopy(rsinfo->expectedDesc);
    MemoryContextSwitchTo(old);
    if (tupdesc->natts < 2)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("query-specified return tuple and crosstab function are not compatible")));

    // The categories must be complete before the source query runs: their number fixes the
    // expected row width and their positions the columns.
    DynaHashTable *hash = load_categories_hash(cats_sql, per_query_ctx);
    rsinfo->returnMode = SFRM_Materialize;
    rsinfo->setResult = get_crosstab_tuplestore(sql, hash, tupdesc, rsinfo, per_query_ctx);
    rsinfo->setDesc = tupdesc;
    return (Datum) 0;
}
