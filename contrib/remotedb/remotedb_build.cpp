// SQL text that reproduces a local row elsewhere: INSERT and UPDATE built
// from a row found by key values, DELETE built from key values alone, and
// the list of a table's primary-key columns. Keys are column positions that
// skip dropped columns, with text values.
#include "remotedb.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/skey.h"
#include "access/tupdesc.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "executor/spi.h"
#include "executor/tuptable.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/lsyscache.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/ruleutils.h"
#include "utils/snapmgr.h"
#include "lib/stringinfo.h"
#include "utils/varlena.h"

#include <cstdio>

QX_FUNCTION_INFO_V1(remotedb_get_pkey);
QX_FUNCTION_INFO_V1(remotedb_build_sql_insert);
QX_FUNCTION_INFO_V1(remotedb_build_sql_delete);
QX_FUNCTION_INFO_V1(remotedb_build_sql_update);

namespace {

constexpr uint16 EqualStrategy = 3;

/* Opens the named table with an access-share lock after checking SELECT on it. */
Relation get_rel_from_relname(const text *relname_text)
{
    RangeVar *relvar = makeRangeVarFromNameList(textToQualifiedNameList(relname_text));
    Relation rel = heap_openrv(relvar, AccessShareLock);
    AclResult aclresult = qx_class_aclcheck(RelationGetRelid(rel), GetUserId(), ACL_SELECT);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_CLASS, RelationGetRelationName(rel));
    return rel;
}

/* The table's name as a statement writes it: qualified only when the search path does not find it. */
char *generate_relation_name(Relation rel)
{
    const char *nspname = RelationIsVisible(RelationGetRelid(rel))
                              ? nullptr
                              : get_namespace_name(rel->rd_rel->relnamespace);
    return quote_qualified_identifier(nspname, RelationGetRelationName(rel));
}

const char *quoted_column(TupleDesc desc, int index)
{
    return quote_identifier(NameStr(desc->attrs[index]->attname));
}

void append_value(StringInfo buf, const char *value)
{
    if (value != nullptr)
        appendStringInfoString(buf, quote_literal_cstr(value));
    else
        appendStringInfoString(buf, "NULL");
}

/* Logical key positions (1 = first column not dropped) as physical column indexes from 0. */
int *validate_pkattnums(Relation rel, const int2vector *pkattnums_arg, int32 pknumatts_arg, int *pknumatts)
{
    TupleDesc desc = RelationGetDescr(rel);
    int n = pknumatts_arg < pkattnums_arg->dim1 ? pknumatts_arg : pkattnums_arg->dim1;
    if (n <= 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("number of key attributes must be > 0")));
    int *pkattnums = static_cast<int *>(palloc(sizeof(int) * size_t(n)));
    for (int i = 0; i < n; i++) {
        int pkattnum = pkattnums_arg->values[i];
        pkattnums[i] = -1;
        if (pkattnum > 0 && pkattnum <= desc->natts) {
            int logical = 0;
            for (int j = 0; j < desc->natts; j++) {
                if (desc->attrs[j]->attisdropped)
                    continue;
                if (++logical == pkattnum) {
                    pkattnums[i] = j;
                    break;
                }
            }
        }
        if (pkattnums[i] < 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid attribute number %d", pkattnum)));
    }
    *pknumatts = n;
    return pkattnums;
}

/* The text of every element (null for a NULL element); their count in *count. */
char **get_text_array_contents(ArrayValue *array, int *count)
{
    Oid elemtype = ARR_ELEMTYPE(array);
    int16 typlen;
    bool typbyval;
    char typalign;
    get_typlenbyvalalign(elemtype, &typlen, &typbyval, &typalign);
    Datum *elems;
    bool *nulls;
    int n;
    deconstruct_array(array, elemtype, typlen, typbyval, typalign, &elems, &nulls, &n);
    char **values = static_cast<char **>(palloc(sizeof(char *) * size_t(n > 0 ? n : 1)));
    for (int i = 0; i < n; i++)
        values[i] = nulls[i] ? nullptr : text_to_cstring(DatumGetTextPP(elems[i]));
    *count = n;
    return values;
}

char **key_values(Datum array, int pknumatts, const char *which, const char *routine = __builtin_FUNCTION())
{
    int n;
    char **values = get_text_array_contents(DatumGetArrayTypeP(array), &n);
    if (n != pknumatts)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                    errmsg("%s key array length must match number of key attributes", which)));
    return values;
}

/* " AND "-joined tests of the key columns against the values ("IS NULL" for a null value). */
void append_key_condition(StringInfo buf, TupleDesc desc, const int *pkattnums, int pknumatts, char **values)
{
    for (int i = 0; i < pknumatts; i++) {
        if (i > 0)
            appendStringInfoString(buf, " AND ");
        appendStringInfoString(buf, quoted_column(desc, pkattnums[i]));
        if (values[i] != nullptr)
            appendStringInfo(buf, " = %s", quote_literal_cstr(values[i]));
        else
            appendStringInfoString(buf, " IS NULL");
    }
}

/* The key's place of physical column col in the key list, or -1. */
int key_index(const int *pkattnums, int pknumatts, int col)
{
    for (int i = 0; i < pknumatts; i++)
        if (pkattnums[i] == col)
            return i;
    return -1;
}

/* The one local row whose key columns hold the source values, or null. */
HeapTuple get_tuple_of_interest(Relation rel, const int *pkattnums, int pknumatts, char **src_pkattvals)
{
    int ret = SPI_connect();
    if (ret < 0)
        elog(ERROR, "SPI connect failure - returned %d", ret);
    TupleDesc desc = RelationGetDescr(rel);
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfoString(&buf, "SELECT ");
    for (int i = 0; i < desc->natts; i++) {
        if (i > 0)
            appendStringInfoString(&buf, ", ");
        /* A dropped column keeps its place, so that positions match the descriptor. */
        appendStringInfoString(&buf, desc->attrs[i]->attisdropped ? "NULL" : quoted_column(desc, i));
    }
    appendStringInfo(&buf, " FROM %s WHERE ", generate_relation_name(rel));
    append_key_condition(&buf, desc, pkattnums, pknumatts, src_pkattvals);
    ret = SPI_exec(buf.data, 0);
    HeapTuple tuple = nullptr;
    if (ret == SPI_OK_SELECT) {
        if (SPI_processed > 1)
            ereport(ERROR, (errcode(ERRCODE_CARDINALITY_VIOLATION),
                            errmsg("source criteria matched more than one record")));
        if (SPI_processed == 1)
            tuple = SPI_copytuple(SPI_tuptable->vals[0]);
    }
    SPI_finish();
    return tuple;
}

HeapTuple source_row(Relation rel, const int *pkattnums, int pknumatts, char **src_pkattvals,
                     const char *routine = __builtin_FUNCTION())
{
    HeapTuple tuple = get_tuple_of_interest(rel, pkattnums, pknumatts, src_pkattvals);
    if (tuple == nullptr)
        ereport_as(routine, ERROR, (errcode(ERRCODE_CARDINALITY_VIOLATION), errmsg("source row not found")));
    return tuple;
}

/* A non-dropped column's value for the statement: the target key value for key columns, else the row's. */
const char *column_value(TupleDesc desc, HeapTuple tuple, const int *pkattnums, int pknumatts, char **tgt_pkattvals,
                         int col)
{
    int key = key_index(pkattnums, pknumatts, col);
    if (key >= 0)
        return tgt_pkattvals[key];
    return SPI_getvalue(tuple, desc, col + 1);
}

char *get_sql_insert(Relation rel, const int *pkattnums, int pknumatts, char **src_pkattvals, char **tgt_pkattvals)
{
    HeapTuple tuple = source_row(rel, pkattnums, pknumatts, src_pkattvals);
    TupleDesc desc = RelationGetDescr(rel);
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "INSERT INTO %s(", generate_relation_name(rel));
    bool needComma = false;
    for (int i = 0; i < desc->natts; i++) {
        if (desc->attrs[i]->attisdropped)
            continue;
        if (needComma)
            appendStringInfoChar(&buf, ',');
        appendStringInfoString(&buf, quoted_column(desc, i));
        needComma = true;
    }
    appendStringInfoString(&buf, ") VALUES(");
    needComma = false;
    for (int i = 0; i < desc->natts; i++) {
        if (desc->attrs[i]->attisdropped)
            continue;
        if (needComma)
            appendStringInfoChar(&buf, ',');
        append_value(&buf, column_value(desc, tuple, pkattnums, pknumatts, tgt_pkattvals, i));
        needComma = true;
    }
    appendStringInfoChar(&buf, ')');
    return buf.data;
}

char *get_sql_delete(Relation rel, const int *pkattnums, int pknumatts, char **tgt_pkattvals)
{
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "DELETE FROM %s WHERE ", generate_relation_name(rel));
    append_key_condition(&buf, RelationGetDescr(rel), pkattnums, pknumatts, tgt_pkattvals);
    return buf.data;
}

char *get_sql_update(Relation rel, const int *pkattnums, int pknumatts, char **src_pkattvals, char **tgt_pkattvals)
{
    HeapTuple tuple = source_row(rel, pkattnums, pknumatts, src_pkattvals);
    TupleDesc desc = RelationGetDescr(rel);
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "UPDATE %s SET ", generate_relation_name(rel));
    bool needComma = false;
    for (int i = 0; i < desc->natts; i++) {
        if (desc->attrs[i]->attisdropped)
            continue;
        if (needComma)
            appendStringInfoString(&buf, ", ");
        appendStringInfo(&buf, "%s = ", quoted_column(desc, i));
        append_value(&buf, column_value(desc, tuple, pkattnums, pknumatts, tgt_pkattvals, i));
        needComma = true;
    }
    appendStringInfoString(&buf, " WHERE ");
    append_key_condition(&buf, desc, pkattnums, pknumatts, tgt_pkattvals);
    return buf.data;
}

/* The arguments the three builders share: the table, its key columns and the key value arrays. */
struct BuildArgs {
    Relation rel;
    int *pkattnums;
    int pknumatts;
};

BuildArgs build_args(FunctionCallFrame *fcinfo)
{
    BuildArgs a;
    a.rel = get_rel_from_relname(DatumGetTextPP(QX_GETARG_DATUM(0)));
    auto *pkattnums = reinterpret_cast<const int2vector *>(QX_GETARG_POINTER(1));
    a.pkattnums = validate_pkattnums(a.rel, pkattnums, QX_GETARG_INT32(2), &a.pknumatts);
    return a;
}

Datum finish_build(FunctionCallFrame *fcinfo, Relation rel, char *sql)
{
    (void) fcinfo;
    relation_close(rel, AccessShareLock);
    QX_RETURN_POINTER(cstring_to_text(sql));
}

/* The primary key's columns as (position, name) text pairs, computed on the first call. */
struct PkeyState {
    char **names;
    int count;
};

PkeyState *load_pkey(const text *relname)
{
    auto *state = static_cast<PkeyState *>(palloc0(sizeof(PkeyState)));
    Relation rel = get_rel_from_relname(relname);
    Relation indexRelation = heap_open(IndexRelationId, AccessShareLock);
    ScanKeyData skey;
    ScanKeyInit(&skey, Anum_qx_index_indrelid, EqualStrategy, F_OIDEQ, ObjectIdGetDatum(RelationGetRelid(rel)));
    SysScanDesc scan = systable_beginscan(indexRelation, IndexIndrelidIndexId, true, SnapshotNow, 1, &skey);
    while (HeapTuple tuple = systable_getnext(scan)) {
        bool isnull;
        if (!DatumGetBool(heap_getattr(tuple, Anum_qx_index_indisprimary, indexRelation->rd_att, &isnull)))
            continue;
        int natts = DatumGetInt16(heap_getattr(tuple, Anum_qx_index_indnatts, indexRelation->rd_att, &isnull));
        auto *indkey = reinterpret_cast<const int2vector *>(
            DatumGetPointer(heap_getattr(tuple, Anum_qx_index_indkey, indexRelation->rd_att, &isnull)));
        state->names = static_cast<char **>(palloc(sizeof(char *) * size_t(natts > 0 ? natts : 1)));
        for (int i = 0; i < natts; i++)
            state->names[i] = SPI_fname(RelationGetDescr(rel), indkey->values[i]);
        state->count = natts;
        break;
    }
    systable_endscan(scan);
    heap_close(indexRelation, AccessShareLock);
    relation_close(rel, AccessShareLock);
    return state;
}

} // namespace

Datum remotedb_get_pkey(QX_FUNCTION_ARGS)
{
    if (fcinfo->function->extra == nullptr) {
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        TupleDesc desc = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(desc, 1, "position", INT4OID, -1, 0);
        TupleDescInitEntry(desc, 2, "colname", TEXTOID, -1, 0);
        funcctx->tuple_desc = BlessTupleDesc(desc);
        auto *state = load_pkey(DatumGetTextPP(QX_GETARG_DATUM(0)));
        funcctx->user_state = state;
        funcctx->max_calls = uint32(state->count);
        MemoryContextSwitchTo(old);
    }
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    auto *state = static_cast<PkeyState *>(funcctx->user_state);
    if (funcctx->call_count >= funcctx->max_calls)
        return MultiFuncReturnDone(fcinfo, funcctx);
    uint32 i = funcctx->call_count;
    Datum values[2] = {Int32GetDatum(int32(i + 1)), PointerGetDatum(cstring_to_text(state->names[i]))};
    bool nulls[2] = {false, false};
    return MultiFuncReturnRow(fcinfo, funcctx, values, nulls);
}

Datum remotedb_build_sql_insert(QX_FUNCTION_ARGS)
{
    BuildArgs a = build_args(fcinfo);
    char **src = key_values(QX_GETARG_DATUM(3), a.pknumatts, "source");
    char **tgt = key_values(QX_GETARG_DATUM(4), a.pknumatts, "target");
    return finish_build(fcinfo, a.rel, get_sql_insert(a.rel, a.pkattnums, a.pknumatts, src, tgt));
}

Datum remotedb_build_sql_delete(QX_FUNCTION_ARGS)
{
    BuildArgs a = build_args(fcinfo);
    char **tgt = key_values(QX_GETARG_DATUM(3), a.pknumatts, "target");
    return finish_build(fcinfo, a.rel, get_sql_delete(a.rel, a.pkattnums, a.pknumatts, tgt));
}

Datum remotedb_build_sql_update(QX_FUNCTION_ARGS)
{
    BuildArgs a = build_args(fcinfo);
    char **src = key_values(QX_GETARG_DATUM(3), a.pknumatts, "source");
    char **tgt = key_values(QX_GETARG_DATUM(4), a.pknumatts, "target");
    return finish_build(fcinfo, a.rel, get_sql_update(a.rel, a.pkattnums, a.pknumatts, src, tgt));
}
