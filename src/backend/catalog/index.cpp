/*
 * Creating, building and removing indexes: the catalog rows of a new index
 * (qx_class, qx_attribute, qx_index, its constraint and dependencies), its
 * build through the access method with the heap scan every method uses,
 * the statistics in qx_class, the second pass of a concurrent build, and
 * the removal of an index.
 */
#include "corvex.h"

#include "catalog/index.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/itup.h"
#include "access/visibilitymap.h"
#include "access/xact.h"
#include "bootstrap/bootstrap.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/qx_constraint.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "catalog/namespace.h"
#include "catalog/storage.h"
#include "commands/tablecmds.h"
#include "commands/trigger.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "parser/parser.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/predicate.h"
#include "storage/procarray.h"
#include "storage/smgr.h"
#include "utils/guc.h"
#include "utils/int.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/name.h"
#include "utils/oid.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/scope_restore.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/tqual.h"
#include "utils/varlena.h"

#include <algorithm>
#include <vector>

/* Preset by binary upgrade for the next index's OID; 0 when none. */
Oid binary_upgrade_next_index_qx_class_oid = InvalidOid;

namespace {

constexpr Oid kGlobalTablespace = 1664;
// index_create records no dependency for an index column with this collation; one with another
// valid collation gets a dependency row.
constexpr Oid kDefaultCollation = 100;
constexpr uint16 EqualStrategy = 3;

/* Runs a build step as the table's owner in a security-restricted operation, undoing settings it changed. */
class AsTableOwner {
  public:
    // The switch happens at construction, so index_build and validate_index create the object
    // before they call into the access method. There is no destructor to undo it: each normal exit
    // has to call restore() itself.
    explicit AsTableOwner(Relation heap)
    {
        GetUserIdAndSecContext(&save_userid_, &save_sec_context_);
        // The restriction bit is added to the saved context, so flags that were already set stay
        // in force during the build.
        SetUserIdAndSecContext(heap->rd_rel->relowner, save_sec_context_ | SECURITY_RESTRICTED_OPERATION);
        // The new nesting level marks where setting changes from here on begin, so that restore()
        // can roll back just those.
        save_nestlevel_ = NewGUCNestLevel();
    }
    /* Only on the normal path: an error's abort undoes both itself. */
    void restore()
    {
        // False means the changes are not to be kept: settings altered since the constructor go
        // back to their former values. This runs before the user is switched back, so still as the
        // table's owner.
        AtEOXact_GUC(false, save_nestlevel_);
        SetUserIdAndSecContext(save_userid_, save_sec_context_);
    }

  private:
    Oid save_userid_;
    int save_sec_context_;
    int save_nestlevel_;
};

/* Fills an index column's type fields from type typid. */
void set_column_type(Form_qx_attribute to, Oid typid, const char *routine = __builtin_FUNCTION())
{
    // The lookup serves the error alone; the tuple is released at once and the type's details come
    // from the helpers below. The default for routine is the name of the calling function, so the
    // error reports the caller rather than this helper.
    HeapTuple typtup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typid));
    if (typtup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for type %u", typid);
    ReleaseSysCache(typtup);
    to->atttypid = typid;
    get_typlenbyvalalign(typid, &to->attlen, &to->attbyval, &to->attalign);
    to->attstorage = get_typstorage(typid);
    // When ConstructTupleDescriptor replaces a column's type by a key type, this also overwrites
    // the modifier copied from the table column, which belonged to the other type.
    to->atttypmod = -1;
}

/* The column descriptors of a new index, built column by column. */
TupleDesc ConstructTupleDescriptor(Relation heapRelation, IndexInfo *indexInfo, List *indexColNames,
                                   Oid accessMethodObjectId, Oid *collationObjectId, Oid *classObjectId,
                                   const char *routine = __builtin_FUNCTION())
{
    // The inputs advance at different speeds: key numbers, collations and operator classes by
    // column index, names by one list item per column, and expressions just where a key number is
    // 0. With key numbers {2, 0, 5}, index columns 1 and 3 are copied from table columns 2 and 5,
    // and index column 2 takes the first expression.
    int numatts = indexInfo->ii_NumIndexAttrs;
    ListItem *colnames_item = list_head(indexColNames);
    ListItem *indexpr_item = list_head(indexInfo->ii_Expressions);
    TupleDesc heapTupDesc = RelationGetDescr(heapRelation);
    int natts = heapTupDesc->natts;

    HeapTuple amtuple = SearchSysCache1(ACCESS_METHOD_BY_OID, ObjectIdGetDatum(accessMethodObjectId));
    if (amtuple == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for access method %u", accessMethodObjectId);
    // Read once before the loop, as it is the fallback for each column whose operator class names
    // no key type of its own.
    Oid amkeytype = catalog_form<FormData_qx_am>(amtuple)->amkeytype;
    ReleaseSysCache(amtuple);

    TupleDesc indexTupDesc = CreateTemplateTupleDesc(numatts, false);

    for (int i = 0; i < numatts; i++) {
        int16 atnum = indexInfo->ii_KeyAttrNumbers[i];
        Form_qx_attribute to = indexTupDesc->attrs[i];

        if (atnum != 0) {
            const FormData_qx_attribute *from;
            if (atnum < 0) {
                // Negative numbers are system columns, which are not part of the table's
                // descriptor and so need their own source.
                from = SystemAttributeDefinition(atnum, heapRelation->rd_rel->relhasoids);
            } else {
                if (atnum > natts)
                    elog_as(routine, ERROR, "invalid column number %d", atnum);
                // Column numbers start at 1 and the array at 0, so table column 3 is attrs[2]. The
                // check above keeps the subscript inside the array.
                from = heapTupDesc->attrs[atnum - 1];
            }
            /* Copy the fixed part, then reset what differs in an index column. */
            memcpy(to, from, sizeof(FormData_qx_attribute));
            // The number is the position in the index, not in the table: table column 5 used as
            // the second key gets attnum 2. AppendAttributeTuples asserts this numbering.
            to->attnum = int16(i + 1);
            to->attstattarget = -1;
            // -1 means that no offset is cached. One copied from the table's row layout would be
            // wrong for index tuples, where other columns come before this one.
            to->attcacheoff = -1;
            to->attnotnull = false;
            to->atthasdef = false;
            to->attislocal = true;
            to->attinhcount = 0;
            to->attcollation = collationObjectId[i];
        } else {
            // With no table column to copy from, zeroing gives the fields not set below a defined
            // value; attnotnull, atthasdef and attinhcount thus end up as in the branch above.
            memset(to, 0, sizeof(FormData_qx_attribute));
            if (indexpr_item == nullptr)
                elog_as(routine, ERROR, "too few entries in indexprs list");
            Node *indexkey = static_cast<Node *>(lfirst(indexpr_item));
            indexpr_item = lnext(indexpr_item);
            set_column_type(to, exprType(indexkey), routine);
            to->attnum = int16(i + 1);
            to->attstattarget = -1;
            to->attcacheoff = -1;
            to->attislocal = true;
            to->attcollation = collationObjectId[i];
        }

        /* The index's OID is not known yet; set for all columns once it is. */
        to->attrelid = InvalidOid;

        if (colnames_item == nullptr)
            elog_as(routine, ERROR, "too few entries in colnames list");
        // For a table column this replaces the name copied from the table, so the index column can
        // be called something else.
        namestrcpy(&to->attname, static_cast<const char *>(lfirst(colnames_item)));
        colnames_item = lnext(colnames_item);

        /* An expression's type must be storable; checked with the column's name set. */
        if (atnum == 0)
            CheckAttributeType(NameStr(to->attname), to->atttypid, to->attcollation, NIL, false);

        /* The stored type: the operator class's key type, else the method's, when it differs. */
        HeapTuple opctup = SearchSysCache1(OPCLASS_BY_OID, ObjectIdGetDatum(classObjectId[i]));
        if (opctup == nullptr)
            elog_as(routine, ERROR, "cache lookup failed for opclass %u", classObjectId[i]);
        bool isnull;
        // The class may leave the key type null or store InvalidOid; both are taken to mean that
        // it names none.
        Oid keyType = DatumGetObjectId(SysCacheGetAttr(OPCLASS_BY_OID, opctup, Anum_qx_opclass_opckeytype, &isnull));
        ReleaseSysCache(opctup);
        if (isnull || !OidIsValid(keyType))
            keyType = amkeytype;
        // If neither the class nor the method names a key type, the column keeps its own.
        // Otherwise just the type fields change: a column of type A under a class that stores type
        // B gets B's length, alignment and storage, while its name, number and collation stay.
        if (OidIsValid(keyType) && keyType != to->atttypid)
            set_column_type(to, keyType, routine);
    }
    return indexTupDesc;
}

// Runs once the index's OID is known. It fills in attrelid, which ConstructTupleDescriptor left
// invalid, for all columns and then writes one qx_attribute row per column from that same
// descriptor, so the open relation and the catalog agree.
void AppendAttributeTuples(Relation indexRelation, int numatts, Oid indexoid)
{
    TupleDesc desc = RelationGetDescr(indexRelation);
    for (int i = 0; i < numatts; i++)
        desc->attrs[i]->attrelid = indexoid;

    Relation qx_attribute = heap_open(AttributeRelationId, RowExclusiveLock);
    // The catalog's own indexes are opened once for the whole loop rather than once per inserted
    // row.
    CatalogIndexingState indstate = CatalogOpenIndexes(qx_attribute);
    for (int i = 0; i < numatts; i++) {
        Assert(desc->attrs[i]->attnum == i + 1);
        InsertQxAttributeTuple(qx_attribute, desc->attrs[i], indstate);
    }
    CatalogCloseIndexes(indstate);
    heap_close(qx_attribute, RowExclusiveLock);
}

/* The qx_index row of a new index. */
void UpdateIndexRelation(Oid indexoid, Oid heapoid, IndexInfo *indexInfo, Oid *collationOids, Oid *classOids,
                         int16 *coloptions, bool primary, bool isexclusion, bool immediate, bool isvalid)
{
    // The caller's arrays become catalog vectors with one element per index column, so that
    // element i of each vector describes the same column.
    int natts = indexInfo->ii_NumIndexAttrs;
    int2vector *indkey = buildint2vector(indexInfo->ii_KeyAttrNumbers, natts);
    oidvector *indcollation = buildoidvector(collationOids, natts);
    oidvector *indclass = buildoidvector(classOids, natts);
    int2vector *indoption = buildint2vector(coloptions, natts);

    // A zero datum doubles as the mark for "no expressions": the nulls entry further down is
    // computed from it. The predicate is handled the same way.
    Datum exprsDatum = 0;
    if (indexInfo->ii_Expressions != NIL)
        exprsDatum = PointerGetDatum(cstring_to_text(nodeToString(indexInfo->ii_Expressions)));
    /* The predicate is stored as one explicit AND, so that it reads back as an ordinary expression. */
    Datum predDatum = 0;
    if (indexInfo->ii_Predicate != NIL)
        predDatum = PointerGetDatum(cstring_to_text(nodeToString(make_ands_explicit(indexInfo->ii_Predicate))));

    Relation qx_index = heap_open(IndexRelationId, RowExclusiveLock);
    Datum values[Natts_qx_index] = {};
    bool nulls[Natts_qx_index] = {};
    values[Anum_qx_index_indexrelid - 1] = ObjectIdGetDatum(indexoid);
    values[Anum_qx_index_indrelid - 1] = ObjectIdGetDatum(heapoid);
    values[Anum_qx_index_indnatts - 1] = Int16GetDatum(int16(natts));
    values[Anum_qx_index_indisunique - 1] = BoolGetDatum(indexInfo->ii_Unique);
    values[Anum_qx_index_indisprimary - 1] = BoolGetDatum(primary);
    values[Anum_qx_index_indisexclusion - 1] = BoolGetDatum(isexclusion);
    values[Anum_qx_index_indimmediate - 1] = BoolGetDatum(immediate);
    values[Anum_qx_index_indisclustered - 1] = BoolGetDatum(false);
    // This and indisready start out equal. index_create passes !concurrent, so an ordinary build
    // writes true for both, while a concurrent one starts with both false.
    values[Anum_qx_index_indisvalid - 1] = BoolGetDatum(isvalid);
    // Off at first; index_build turns it on through set_indcheckxmin when the heap scan has met a
    // broken HOT chain.
    values[Anum_qx_index_indcheckxmin - 1] = BoolGetDatum(false);
    values[Anum_qx_index_indisready - 1] = BoolGetDatum(isvalid);
    values[Anum_qx_index_indkey - 1] = PointerGetDatum(indkey);
    values[Anum_qx_index_indcollation - 1] = PointerGetDatum(indcollation);
    values[Anum_qx_index_indclass - 1] = PointerGetDatum(indclass);
    values[Anum_qx_index_indoption - 1] = PointerGetDatum(indoption);
    values[Anum_qx_index_indexprs - 1] = exprsDatum;
    nulls[Anum_qx_index_indexprs - 1] = exprsDatum == 0;
    values[Anum_qx_index_indpred - 1] = predDatum;
    nulls[Anum_qx_index_indpred - 1] = predDatum == 0;

    HeapTuple tuple = heap_form_tuple(RelationGetDescr(qx_index), values, nulls);
    simple_heap_insert(qx_index, tuple);
    // simple_heap_insert adds just the row. Without this separate call the indexes of qx_index
    // would lack an entry for it, and lookups through them would miss the new index.
    CatalogUpdateIndexes(qx_index, tuple);
    heap_close(qx_index, RowExclusiveLock);
    heap_freetuple(tuple);
}

/*
 * Keeps qx_class current for a relation: has-index, has-primary-key, the
 * TOAST index and, with reltuples >= 0, the page, row and all-visible
 * counts. Written in place: statistics are not transactional.
 */
void index_update_stats(Relation rel, bool hasindex, bool isprimary, Oid reltoastidxid, double reltuples,
                        const char *routine = __builtin_FUNCTION())
{
    // Called for the table and, after a build, for the index itself. A negative reltuples leaves
    // the counts alone, and an invalid reltoastidxid leaves the TOAST index alone. The dirty flag
    // gathers whether a field really changed, so that an unchanged row is not written.
    Oid relid = RelationGetRelid(rel);
    Relation qx_class = heap_open(RelationRelationId, RowExclusiveLock);

    HeapTuple tuple;
    HeapScanDesc scan = nullptr;
    if (IsBootstrapProcessingMode() || ReindexIsProcessingHeap(RelationRelationId)) {
        /* The cache cannot be used (or trusted) here: find the row itself. */
        ScanKeyData key;
        ScanKeyInit(&key, ObjectIdAttributeNumber, EqualStrategy, F_OIDEQ, ObjectIdGetDatum(relid));
        scan = heap_beginscan(qx_class, SnapshotNow, 1, &key);
        tuple = heap_getnext(scan, ScanDirectionKind::Forward);
    } else {
        // A copy is taken because the fields are changed below, and a tuple owned by the cache
        // must not be altered.
        tuple = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    }
    if (tuple == nullptr)
        elog_as(routine, ERROR, "could not find tuple for relation %u", relid);
    auto *rd_rel = catalog_form<FormData_qx_class>(tuple);

    bool dirty = false;
    // This flag follows the caller in both directions, whereas relhaspkey below can go from false
    // to true but not back.
    if (rd_rel->relhasindex != hasindex) {
        rd_rel->relhasindex = hasindex;
        dirty = true;
    }
    if (isprimary && !rd_rel->relhaspkey) {
        rd_rel->relhaspkey = true;
        dirty = true;
    }
    if (OidIsValid(reltoastidxid) && rd_rel->reltoastidxid != reltoastidxid) {
        rd_rel->reltoastidxid = reltoastidxid;
        dirty = true;
    }
    if (reltuples >= 0) {
        // The page count is read from storage as it is now, while the row count comes from the
        // caller's scan.
        auto relpages = int32(RelationGetNumberOfBlocks(rel));
        // An index ('i') has no visibility map, so its count is 0.
        int32 relallvisible = rd_rel->relkind != 'i' ? int32(visibilitymap_count(rel)) : 0;
        if (rd_rel->relpages != relpages) {
            rd_rel->relpages = relpages;
            dirty = true;
        }
        // Compared after narrowing to the stored width. A count of 16777217 is stored in a
        // four-byte float as 16777216; compared as a double it would differ on each call, and the
        // row would be written for nothing.
        if (rd_rel->reltuples != float4(reltuples)) {
            rd_rel->reltuples = float4(reltuples);
            dirty = true;
        }
        if (rd_rel->relallvisible != relallvisible) {
            rd_rel->relallvisible = relallvisible;
            dirty = true;
        }
    }

    // The in-place write changes the existing row version, so no catalog index needs a new entry.
    // When no field changed, the invalidation is sent explicitly: a second index on a table whose
    // relhasindex is already true changes nothing in the row, yet cached index lists have to be
    // rebuilt.
    if (dirty)
        heap_inplace_update(qx_class, tuple);
    else
        CacheInvalidateRelcacheByTuple(tuple);

    if (scan != nullptr)
        heap_endscan(scan);
    else
        heap_freetuple(tuple);
    heap_close(qx_class, RowExclusiveLock);
}

/* Marks the index's qx_index row indcheckxmin, as an ordinary catalog update. */
void set_indcheckxmin(Oid indexId, const char *routine = __builtin_FUNCTION())
{
    // Unlike index_update_stats, this adds a new row version that carries the current transaction
    // as its inserter, and so the indexes of qx_index have to be updated as well.
    Relation qx_index = heap_open(IndexRelationId, RowExclusiveLock);
    HeapTuple indexTuple = SearchSysCacheCopy1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(indexId));
    if (indexTuple == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for index %u", indexId);
    catalog_form<FormData_qx_index>(indexTuple)->indcheckxmin = true;
    simple_heap_update(qx_index, &indexTuple->t_self, indexTuple);
    CatalogUpdateIndexes(qx_index, indexTuple);
    heap_freetuple(indexTuple);
    heap_close(qx_index, RowExclusiveLock);
}

/*
 * What a build's heap scan evaluates against: an executor state whose
 * per-row context scans a slot for the table's rows, with the index's
 * predicate prepared in it. end() frees it and forgets the prepared states.
 */
struct RowScanState {
    // Holds the prepared expressions and the per-row memory; both go when end() frees it.
    ExecutorState *estate;
    TupleTableSlot *slot;
    // Belongs to the caller and is kept here so that end() can clear the prepared states in it.
    IndexInfo *indexInfo;

    RowScanState(Relation heapRelation, IndexInfo *info)
        : estate(CreateExecutorState()), slot(MakeSingleTupleTableSlot(RelationGetDescr(heapRelation))),
          indexInfo(info)
    {
        // Expressions read their columns through this context, so the slot is attached before
        // anything is evaluated. FormIndexDatum asserts that it is given this same slot.
        GetPerTupleExprContext(estate)->scanTuple = slot;
        ListItem *cell;
        foreach(cell, info->ii_Predicate)
        {
            // The predicate is prepared at once, because the scans test it before they compute
            // index values. The index expressions are left to the first FormIndexDatum call.
            info->ii_PredicateState =
                lappend(info->ii_PredicateState, ExecPrepareExpr(static_cast<Expr *>(lfirst(cell)), estate));
        }
    }
    void end()
    {
        ExecDropSingleTupleTableSlot(slot);
        FreeExecutorState(estate);
        // The IndexInfo outlives the scan and may serve another: index_build runs
        // IndexCheckExclusion with it after the access method's own scan. States left here would
        // point into freed memory, and FormIndexDatum would take the non-empty list as already
        // prepared.
        indexInfo->ii_ExpressionsState = NIL;
        indexInfo->ii_PredicateState = NIL;
    }
};

/* The line pointer of the HOT chain root of a heap-only row, from its page's root map. */
OffsetNumber chain_root(Relation heapRelation, HeapTuple heapTuple, const OffsetNumber *root_offsets,
                        const char *routine = __builtin_FUNCTION())
{
    // Offsets start at 1 and the map at 0, so the row at offset 7 looks up entry 6. An invalid
    // entry means that no chain on the page leads to this row, which is reported as corrupted
    // data.
    OffsetNumber offnum = ItemPointerGetOffsetNumber(&heapTuple->t_self);
    if (!OffsetNumberIsValid(root_offsets[offnum - 1]))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("failed to find parent tuple for heap-only tuple at (%u,%u) in table \"%s\"",
                           ItemPointerGetBlockNumber(&heapTuple->t_self), unsigned(offnum),
                           RelationGetRelationName(heapRelation))));
    return root_offsets[offnum - 1];
}

/*
 * The rows already in the table, each checked against the others as if it
 * had just been indexed: a violation is the error. REINDEX keeps no
 * "processing" state yet (ReindexIsProcessingIndex), so there is none to end
 * before the index is searched.
 */
void IndexCheckExclusion(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo)
{
    RowScanState rs(heapRelation, indexInfo);
    ExecutorState *estate = rs.estate;
    ExprContext *econtext = GetPerTupleExprContext(estate);
    TupleTableSlot *slot = rs.slot;

    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    HeapScanDesc scan = heap_beginscan_strat(heapRelation, SnapshotNow, 0, nullptr, true, true);
    while (HeapTuple heapTuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
        CHECK_FOR_INTERRUPTS();
        // Frees what the previous row's evaluation left behind, so that memory does not grow with
        // the number of rows.
        ResetExprContext(econtext);
        ExecStoreTuple(heapTuple, slot, InvalidBuffer, false);
        // A row outside a partial index's predicate has no entry and takes no part in the
        // constraint.
        if (indexInfo->ii_PredicateState != NIL && !ExecQual(indexInfo->ii_PredicateState, econtext, false))
            continue;
        FormIndexDatum(indexInfo, slot, estate, values, isnull);
        // The row's own position is passed along so that its own entry in the index can be told
        // from a conflicting one.
        check_exclusion_constraint(heapRelation, indexRelation, indexInfo, &heapTuple->t_self, values, isnull,
                                   estate, true, false);
    }
    heap_endscan(scan);
    rs.end();
}

} // namespace

// Works in a fixed order: checks, column descriptors, the relation itself, the rows of qx_class,
// qx_attribute and qx_index, then constraint and dependencies, and last the build. The command
// counter is advanced after the rows are written so that the build can find them. Returns the
// index's OID; the index is closed at the end, but its lock is kept.
Oid index_create(Relation heapRelation, const char *indexRelationName, Oid indexRelationId, Oid relFileNode,
                 IndexInfo *indexInfo, List *indexColNames, Oid accessMethodObjectId, Oid tableSpaceId,
                 Oid *collationObjectId, Oid *classObjectId, int16 *coloptions, Datum reloptions, bool isprimary,
                 bool isconstraint, bool deferrable, bool initdeferred, bool allow_system_table_mods,
                 bool skip_build, bool concurrent)
{
    Oid heapRelationId = RelationGetRelid(heapRelation);
    int numatts = indexInfo->ii_NumIndexAttrs;

    // Opened this early because GetNewRelFileNode needs it to pick an unused OID; the new row goes
    // into it later.
    Relation qx_class = heap_open(RelationRelationId, RowExclusiveLock);

    // Namespace, persistence and sharing come from the table and cannot be chosen separately for
    // the index.
    Oid namespaceId = heapRelation->rd_rel->relnamespace;
    char relpersistence = heapRelation->rd_rel->relpersistence;
    bool shared_relation = heapRelation->rd_rel->relisshared;
    /* A mapped table (no file node in its row) has a mapped index. */
    bool mapped_relation = heapRelation->rd_rel->relfilenode == InvalidOid;

    if (numatts < 1)
        elog(ERROR, "must index at least one column");

    // Either allow_system_table_mods or a processing mode other than normal lifts this ban, so
    // catalog indexes can still be created during bootstrap.
    if (!allow_system_table_mods && IsSystemRelation(heapRelation) && IsNormalProcessingMode())
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("user-defined indexes on system catalog tables are not supported")));

    if (concurrent && IsSystemRelation(heapRelation))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("concurrent index creation on system catalog tables is not supported")));
    if (concurrent && indexInfo->ii_ExclusionOps != nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("concurrent index creation for exclusion constraints is not supported")));

    if (shared_relation && !IsBootstrapProcessingMode())
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("shared indexes cannot be created after mkcluster")));
    // After the check above, this concerns bootstrap alone: an index on a shared table has to live
    // in the global tablespace, like other shared relations.
    if (shared_relation && tableSpaceId != kGlobalTablespace)
        elog(ERROR, "shared relations must be placed in qx_global tablespace");

    // Indexes share their names with tables and other relations of the namespace, so the check
    // covers them all. It comes before anything has been created.
    if (OidIsValid(get_relname_relid(indexRelationName, namespaceId)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE),
                        errmsg("relation \"%s\" already exists", indexRelationName)));

    TupleDesc indexTupDesc = ConstructTupleDescriptor(heapRelation, indexInfo, indexColNames, accessMethodObjectId,
                                                      collationObjectId, classObjectId);

    // An OID given by the caller is used as it is. Otherwise a binary upgrade's preset is taken
    // and cleared, so that it serves one index, and failing that a new OID is generated.
    if (!OidIsValid(indexRelationId)) {
        if (IsBinaryUpgrade && OidIsValid(binary_upgrade_next_index_qx_class_oid)) {
            indexRelationId = binary_upgrade_next_index_qx_class_oid;
            binary_upgrade_next_index_qx_class_oid = InvalidOid;
        } else {
            indexRelationId = GetNewRelFileNode(tableSpaceId, qx_class, relpersistence);
        }
    }

    Relation indexRelation = heap_create(indexRelationName, namespaceId, tableSpaceId, indexRelationId, relFileNode,
                                         indexTupDesc, 'i', relpersistence, shared_relation, mapped_relation,
                                         allow_system_table_mods);
    Assert(indexRelationId == RelationGetRelid(indexRelation));

    /* Nobody else can see it yet; the lock keeps it to this transaction until commit. */
    LockRelationOid(indexRelationId, AccessExclusiveLock);

    // Set in the relation's cached row before InsertQxClassTuple is given that relation to write.
    // The owner is the table's owner, whoever runs the command.
    indexRelation->rd_rel->relowner = heapRelation->rd_rel->relowner;
    indexRelation->rd_rel->relam = accessMethodObjectId;
    indexRelation->rd_rel->relkind = 'i';
    indexRelation->rd_rel->relhasoids = false;

    InsertQxClassTuple(qx_class, indexRelation, RelationGetRelid(indexRelation), Datum(0), reloptions);
    heap_close(qx_class, RowExclusiveLock);

    AppendAttributeTuples(indexRelation, numatts, indexRelationId);

    // The index is immediate unless deferrable, and valid and ready unless built concurrently. A
    // deferrable primary key from an ordinary build thus gets indimmediate false and indisvalid
    // true.
    UpdateIndexRelation(indexRelationId, heapRelationId, indexInfo, collationObjectId, classObjectId, coloptions,
                        isprimary, indexInfo->ii_ExclusionOps != nullptr, !deferrable, !concurrent);

    if (!IsBootstrapProcessingMode()) {
        ObjectAddress myself{RelationRelationId, indexRelationId, 0};
        ObjectAddress referenced;

        if (isconstraint) {
            char constraintType;
            // The order of the tests matters: a primary key is unique as well, so testing for
            // uniqueness first would record it as 'u'.
            if (isprimary)
                constraintType = 'p';
            else if (indexInfo->ii_Unique)
                constraintType = 'u';
            else if (indexInfo->ii_ExclusionOps != nullptr)
                constraintType = 'x';
            else
                elog(ERROR, "constraint must be PRIMARY, UNIQUE or EXCLUDE");
            // On this path the index depends on its constraint rather than on the key columns. The
            // three false flags skip work not needed for a new index: its qx_index row already
            // holds the right values, the statistics update below marks the primary key, and there
            // are no earlier dependencies to remove.
            index_constraint_create(heapRelation, indexRelationId, indexInfo, indexRelationName, constraintType,
                                    deferrable, initdeferred, false, false, false, allow_system_table_mods);
        } else {
            /* Dropping a key column drops the index; an index of expressions only goes with the table. */
            bool have_simple_col = false;
            // System columns have negative numbers and count as simple columns too. Keys {2, 0}
            // record one dependency, on table column 2; keys {0, 0} record none here, so the
            // fallback below ties the index to the whole table.
            for (int i = 0; i < numatts; i++) {
                if (indexInfo->ii_KeyAttrNumbers[i] != 0) {
                    referenced = {RelationRelationId, heapRelationId, indexInfo->ii_KeyAttrNumbers[i]};
                    recordDependencyOn(&myself, &referenced, DEPENDENCY_AUTO);
                    have_simple_col = true;
                }
            }
            if (!have_simple_col) {
                referenced = {RelationRelationId, heapRelationId, 0};
                recordDependencyOn(&myself, &referenced, DEPENDENCY_AUTO);
            }
        }

        for (int i = 0; i < numatts; i++) {
            // InvalidOid means that the column has no collation, and the default collation gets no
            // dependency row.
            if (OidIsValid(collationObjectId[i]) && collationObjectId[i] != kDefaultCollation) {
                referenced = {CollationRelationId, collationObjectId[i], 0};
                recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
            }
        }
        // A normal dependency, unlike the automatic ones on the table, blocks dropping the
        // operator class while the index exists, unless the drop cascades.
        for (int i = 0; i < numatts; i++) {
            referenced = {OperatorClassRelationId, classObjectId[i], 0};
            recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
        }

        // Two kinds are passed: objects such as functions used in the expressions get a normal
        // dependency, while references to the indexed table's own columns get an automatic one, so
        // the index goes when they go.
        if (indexInfo->ii_Expressions != NIL)
            recordDependencyOnSingleRelExpr(&myself, reinterpret_cast<Node *>(indexInfo->ii_Expressions),
                                            heapRelationId, DEPENDENCY_NORMAL, DEPENDENCY_AUTO);
        if (indexInfo->ii_Predicate != NIL)
            recordDependencyOnSingleRelExpr(&myself, reinterpret_cast<Node *>(indexInfo->ii_Predicate),
                                            heapRelationId, DEPENDENCY_NORMAL, DEPENDENCY_AUTO);
    }

    /* The index's cache entry is rebuilt from the new rows. */
    CommandCounterIncrement();

    // In bootstrap mode the index is registered together with its IndexInfo, and no build runs
    // here.
    if (IsBootstrapProcessingMode()) {
        RelationInitIndexAccessInfo(indexRelation);
        index_register(heapRelationId, indexRelationId, indexInfo);
    } else if (skip_build) {
        // Even without a build the table must be marked as having an index. The -1.0 leaves its
        // row and page counts as they are, since no scan has counted anything.
        index_update_stats(heapRelation, true, isprimary, InvalidOid, -1.0);
        CommandCounterIncrement();
    } else {
        index_build(heapRelation, indexRelation, indexInfo, isprimary, false);
    }

    index_close(indexRelation, NoLock);
    return indexRelationId;
}

// Serves a new index from index_create and, through mark_as_primary, update_qx_index and
// remove_old_dependencies, also an index whose catalog rows do not reflect the constraint yet. In
// both cases the constraint row comes first, because the dependency and the trigger refer to its
// OID.
void index_constraint_create(Relation heapRelation, Oid indexRelationId, IndexInfo *indexInfo,
                             const char *constraintName, char constraintType, bool deferrable, bool initdeferred,
                             bool mark_as_primary, bool update_qx_index, bool remove_old_dependencies,
                             bool allow_system_table_mods)
{
    if (!allow_system_table_mods && IsSystemRelation(heapRelation) && IsNormalProcessingMode())
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("user-defined indexes on system catalog tables are not supported")));

    if (indexInfo->ii_Expressions != NIL && constraintType != 'x')
        elog(ERROR, "constraints cannot have index expressions");

    // The automatic dependencies on table columns, recorded when an index is created without a
    // constraint, give way to the internal one on the constraint below.
    if (remove_old_dependencies)
        deleteDependencyRecordsForClass(RelationRelationId, indexRelationId, RelationRelationId, DEPENDENCY_AUTO);

    Oid conOid = CreateConstraintEntry(constraintName, heapRelation->rd_rel->relnamespace, constraintType, deferrable,
                                       initdeferred, true, RelationGetRelid(heapRelation),
                                       indexInfo->ii_KeyAttrNumbers, indexInfo->ii_NumIndexAttrs, InvalidOid,
                                       indexRelationId, InvalidOid, nullptr, nullptr, nullptr, nullptr, 0, ' ', ' ',
                                       ' ', indexInfo->ii_ExclusionOps, nullptr, nullptr, nullptr, true, 0, false);

    ObjectAddress myself{RelationRelationId, indexRelationId, 0};
    ObjectAddress referenced{ConstraintRelationId, conOid, 0};
    // An internal dependency makes the index part of its constraint: it goes when the constraint
    // is dropped and is not meant to be dropped by itself.
    recordDependencyOn(&myself, &referenced, DEPENDENCY_INTERNAL);

    if (deferrable) {
        /* The recheck at statement end or commit is an internal constraint trigger. */
        CreateTrigStmt *trigger = makeNode(CreateTrigStmt);
        // An exclusion constraint gets the second name too, as the test is for 'p' alone.
        trigger->trigname = pstrdup(constraintType == 'p' ? "PK_ConstraintTrigger"
                                                                         : "Unique_ConstraintTrigger");
        trigger->relation = makeRangeVar(get_namespace_name(heapRelation->rd_rel->relnamespace),
                                         pstrdup(RelationGetRelationName(heapRelation)), -1);
        trigger->funcname = SystemFuncName(pstrdup("unique_key_recheck"));
        trigger->args = NIL;
        trigger->row = true;
        trigger->timing = 0;
        trigger->events = TRIGGER_TYPE_INSERT | TRIGGER_TYPE_UPDATE;
        trigger->columns = NIL;
        trigger->when_clause = nullptr;
        trigger->isconstraint = true;
        trigger->deferrable = true;
        // Chooses the default time of the recheck: commit when true, the end of the statement when
        // false.
        trigger->initdeferred = initdeferred;
        trigger->constrrel = nullptr;
        (void) CreateTrigger(trigger, nullptr, conOid, indexRelationId, true);
    }

    if (mark_as_primary)
        index_update_stats(heapRelation, true, true, InvalidOid, -1.0);

    // With neither a new primary key nor a deferrable constraint no flag can change, so the row is
    // not even fetched. The changes go one way: indisprimary to true and indimmediate to false.
    if (update_qx_index && (mark_as_primary || deferrable)) {
        Relation qx_index = heap_open(IndexRelationId, RowExclusiveLock);
        HeapTuple indexTuple = SearchSysCacheCopy1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(indexRelationId));
        if (indexTuple == nullptr)
            elog(ERROR, "cache lookup failed for index %u", indexRelationId);
        auto *indexForm = catalog_form<FormData_qx_index>(indexTuple);
        bool dirty = false;
        if (mark_as_primary && !indexForm->indisprimary) {
            indexForm->indisprimary = true;
            dirty = true;
        }
        if (deferrable && indexForm->indimmediate) {
            indexForm->indimmediate = false;
            dirty = true;
        }
        if (dirty) {
            simple_heap_update(qx_index, &indexTuple->t_self, indexTuple);
            CatalogUpdateIndexes(qx_index, indexTuple);
        }
        heap_freetuple(indexTuple);
        heap_close(qx_index, RowExclusiveLock);
    }
}

// The search for an existing primary key needs both is_alter_table and a table marked as having
// indexes; the check of the key columns below runs in either case.
void index_check_primary_key(Relation heapRel, IndexInfo *indexInfo, bool is_alter_table)
{
    if (is_alter_table && heapRel->rd_rel->relhasindex) {
        List *indexoidlist = RelationGetIndexList(heapRel);
        ListItem *cell;
        foreach(cell, indexoidlist)
        {
            Oid indexoid = lfirst_oid(cell);
            HeapTuple indexTuple = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(indexoid));
            if (indexTuple == nullptr)
                elog(ERROR, "cache lookup failed for index %u", indexoid);
            // The flag is copied out first, because the tuple must not be read after its release.
            bool isprimary = catalog_form<FormData_qx_index>(indexTuple)->indisprimary;
            ReleaseSysCache(indexTuple);
            if (isprimary)
                ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                                errmsg("multiple primary keys for table \"%s\" are not allowed",
                                       RelationGetRelationName(heapRel))));
        }
        list_free(indexoidlist);
    }

    /* Key columns that allow nulls become NOT NULL, which checks the existing rows. */
    List *cmds = NIL;
    // The commands are gathered first and run together, so the table is altered once however many
    // columns allow nulls. With keys {1, 3} and column 1 already NOT NULL, the list holds one
    // command, for column 3.
    for (int i = 0; i < indexInfo->ii_NumIndexAttrs; i++) {
        int16 attnum = indexInfo->ii_KeyAttrNumbers[i];
        if (attnum == 0)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("primary keys cannot be expressions")));
        /* System columns are never null. */
        if (attnum < 0)
            continue;
        HeapTuple atttuple = SearchSysCache2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(RelationGetRelid(heapRel)),
                                             Int16GetDatum(attnum));
        if (atttuple == nullptr)
            elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, RelationGetRelid(heapRel));
        auto *attform = catalog_form<FormData_qx_attribute>(atttuple);
        if (!attform->attnotnull) {
            AlterTableCmd *cmd = makeNode(AlterTableCmd);
            cmd->subtype = AT_SetNotNull;
            // Copied because the cache tuple is released before the command list is used.
            cmd->name = pstrdup(NameStr(attform->attname));
            cmds = lappend(cmds, cmd);
        }
        ReleaseSysCache(atttuple);
    }

    /* Only the table itself: the primary key does not reach its children. */
    if (cmds != NIL)
        AlterTableInternal(RelationGetRelid(heapRel), cmds, false);
}

// Rebuilds from the cached qx_index row what index_create received from its caller. The prepared
// states start empty and are filled by the scan that uses the result.
IndexInfo *BuildIndexInfo(Relation index)
{
    Form_qx_index indexStruct = index->rd_index;
    int numKeys = indexStruct->indnatts;
    // The scans in this code pass arrays of INDEX_MAX_KEYS entries to FormIndexDatum, which a
    // larger count would overrun.
    if (numKeys < 1 || numKeys > INDEX_MAX_KEYS)
        elog(ERROR, "invalid indnatts %d for index %u", numKeys, RelationGetRelid(index));

    IndexInfo *ii = makeNode(IndexInfo);
    ii->ii_NumIndexAttrs = numKeys;
    ii->ii_KeyAttrNumbers = palloc_array<int16>(size_t(numKeys));
    for (int i = 0; i < numKeys; i++)
        ii->ii_KeyAttrNumbers[i] = indexStruct->indkey.values[i];

    /* Simplified as the planner simplifies queries: what the build evaluates is what the planner matched. */
    ii->ii_Expressions = RelationGetIndexExpressions(index);
    ii->ii_Predicate = RelationGetIndexPredicate(index);

    // For other indexes the three fields stay null, and a non-null ii_ExclusionOps is what the
    // rest of the code tests to recognise an exclusion constraint.
    if (indexStruct->indisexclusion)
        RelationGetExclusionInfo(index, &ii->ii_ExclusionOps, &ii->ii_ExclusionProcs, &ii->ii_ExclusionStrats);

    ii->ii_Unique = indexStruct->indisunique;
    ii->ii_ReadyForInserts = indexStruct->indisready;
    // These two describe a particular build rather than the index: validate_index sets the first
    // after this call, and IndexBuildHeapScan sets the second when it meets a broken chain.
    ii->ii_Concurrent = false;
    ii->ii_BrokenHotChain = false;
    return ii;
}

// Fills one entry of values and isnull per index column from the row already stored in the slot.
// With key numbers {0, 4}, values[0] is the first expression evaluated on the row and values[1] is
// table column 4. With expressions present, an executor state is required.
void FormIndexDatum(IndexInfo *indexInfo, TupleTableSlot *slot, ExecutorState *estate, Datum *values, bool *isnull)
{
    if (indexInfo->ii_Expressions != NIL && indexInfo->ii_ExpressionsState == NIL) {
        /* First use: prepare the expressions in the executor state's memory. */
        ListItem *cell;
        foreach(cell, indexInfo->ii_Expressions)
        {
            indexInfo->ii_ExpressionsState = lappend(
                indexInfo->ii_ExpressionsState, ExecPrepareExpr(static_cast<Expr *>(lfirst(cell)), estate));
        }
    }
    /* Catalog indexes have no expressions and come without an executor state. */
    ExprContext *econtext = nullptr;
    if (indexInfo->ii_Expressions != NIL) {
        econtext = GetPerTupleExprContext(estate);
        // Expressions read the row from the context, plain columns from the slot argument; if the
        // two differed, one index entry would mix values of two rows.
        Assert(econtext->scanTuple == slot);
    }
    ListItem *indexpr_item = list_head(indexInfo->ii_ExpressionsState);

    for (int i = 0; i < indexInfo->ii_NumIndexAttrs; i++) {
        int16 keycol = indexInfo->ii_KeyAttrNumbers[i];
        if (keycol != 0) {
            values[i] = slot_getattr(slot, keycol, &isnull[i]);
        } else {
            if (indexpr_item == nullptr)
                elog(ERROR, "wrong number of index expressions");
            auto *state = static_cast<ExprEvalState *>(lfirst(indexpr_item));
            // A result passed by reference lives in the per-row memory, so it lasts until the
            // caller resets that context for the next row.
            values[i] = ExecEvalExprSwitchContext(state, econtext, &isnull[i], nullptr);
            indexpr_item = lnext(indexpr_item);
        }
    }
    // Expressions left over here mean more expressions than zero key numbers; too few are caught
    // inside the loop.
    if (indexpr_item != nullptr)
        elog(ERROR, "wrong number of index expressions");
}

// Used by index_create for a new index and by reindex_index for one that has just been given new
// storage. The table's owner is the current user throughout, because index expressions and
// predicates may call user-defined functions. A false isprimary leaves the table's relhaspkey as
// it is.
void index_build(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo, bool isprimary,
                 bool isreindex)
{
    Assert(indexRelation->rd_am != nullptr);
    RegProcedure procedure = indexRelation->rd_am->ambuild;

    ereport(DEBUG1, (errmsg("building index \"%s\" on table \"%s\"", RelationGetRelationName(indexRelation),
                            RelationGetRelationName(heapRelation))));

    AsTableOwner owner(heapRelation);

    // The access method's build drives the work and calls IndexBuildHeapScan for the rows. That
    // scan may set ii_BrokenHotChain in this IndexInfo, so the flag can be tested only after the
    // call.
    auto *stats = reinterpret_cast<IndexBuildCounts *>(
        DatumGetPointer(OidFunctionCall3Coll(procedure, InvalidOid, PointerGetDatum(heapRelation), PointerGetDatum(indexRelation),
                                         PointerGetDatum(indexInfo))));
    Assert(stats != nullptr);

    /* An unlogged table's index needs an init fork, filled by the method's empty build. */
    if (heapRelation->rd_rel->relpersistence == 'u' && !smgrexists(RelationOpenSmgr(indexRelation), INIT_FORKNUM)) {
        // After a crash an unlogged relation is reset from its init fork, so the fork has to
        // contain a proper empty index.
        smgrcreate(RelationOpenSmgr(indexRelation), INIT_FORKNUM, false);
        OidFunctionCall1Coll(indexRelation->rd_am->ambuildempty, InvalidOid, PointerGetDatum(indexRelation));
    }

    /* Old snapshots may miss rows of broken chains through this index: the planner waits them out. */
    if (indexInfo->ii_BrokenHotChain && !isreindex)
        set_indcheckxmin(RelationGetRelid(indexRelation));

    // The table's row count comes from the rows scanned and the index's from the entries made,
    // which are fewer for a partial index. An index on a TOAST table ('t') is also recorded as
    // that table's TOAST index.
    index_update_stats(heapRelation, true, isprimary,
                       heapRelation->rd_rel->relkind == 't' ? RelationGetRelid(indexRelation) : InvalidOid,
                       stats->heap_tuples);
    index_update_stats(indexRelation, false, false, InvalidOid, stats->index_tuples);

    CommandCounterIncrement();

    // This check searches the index for each row, so it has to wait until the index is filled and
    // the catalog changes above are visible.
    if (indexInfo->ii_ExclusionOps != nullptr)
        IndexCheckExclusion(heapRelation, indexRelation, indexInfo);

    owner.restore();
}

// Passes each qualifying row to the access method through callback, with its index values. The
// result counts table rows, not index entries: for 100 live rows of which 10 satisfy a partial
// index's predicate, callback runs 10 times and 100 is returned.
double IndexBuildHeapScan(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo, bool allow_sync,
                          IndexBuildCallback callback, void *callback_state)
{
    bool is_system_catalog = IsSystemRelation(heapRelation);
    bool checking_uniqueness = indexInfo->ii_Unique || indexInfo->ii_ExclusionOps != nullptr;

    RowScanState rs(heapRelation, indexInfo);
    ExecutorState *estate = rs.estate;
    ExprContext *econtext = GetPerTupleExprContext(estate);
    TupleTableSlot *slot = rs.slot;

    // Bootstrap takes the rows as they are now. A concurrent build sees one fixed snapshot and
    // leaves what that misses to validate_index. An ordinary build looks at all row versions and
    // judges each one below.
    Snapshot snapshot;
    TransactionId OldestXmin = InvalidTransactionId;
    bool registered = false;
    if (IsBootstrapProcessingMode()) {
        snapshot = SnapshotNow;
    } else if (indexInfo->ii_Concurrent) {
        // Registering keeps the snapshot in force for the whole scan; it is given up after
        // heap_endscan.
        snapshot = RegisterSnapshot(GetTransactionSnapshot());
        registered = true;
    } else {
        // Recently dead rows must be seen too, since older snapshots may still need them.
        // OldestXmin draws the line: a row whose deleter committed before it is dead to everybody.
        snapshot = SnapshotAny;
        /* A shared catalog is seen by transactions of every database. */
        OldestXmin = GetOldestXmin(heapRelation->rd_rel->relisshared, true);
    }

    // With allow_sync the scan may begin in the middle of the table and wrap around, so an access
    // method that depends on physical row order has to pass false.
    HeapScanDesc scan = heap_beginscan_strat(heapRelation, snapshot, 0, nullptr, true, allow_sync);

    /*
     * Another transaction is inserting or deleting the row: warned of (system
     * catalogs release their locks early, so there it is normal); when the
     * answer matters, waits for it under no page lock and says so.
     */
    auto waited_for_other = [&](TransactionId xwait, const char *what, bool must_wait) {
        if (!is_system_catalog)
            elog(WARNING, "concurrent %s in progress within table \"%s\"", what,
                 RelationGetRelationName(heapRelation));
        if (!must_wait)
            return false;
        // The page lock has to go before the wait, as the other transaction may need the page in
        // order to finish. After true the caller must lock again and look at the row afresh; after
        // false it still holds the lock.
        LockBuffer(scan->rs_cbuf, CONTENT_UNLOCK);
        XactLockTableWait(xwait);
        return true;
    };

    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    OffsetNumber root_offsets[MaxHeapTuplesPerPage];
    // No real page has this number, so the first row forces the map to be filled.
    BlockNumber root_blkno = InvalidBlockNumber;
    double reltuples = 0;
    HeapTuple heapTuple;

    while ((heapTuple = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr) {
        CHECK_FOR_INTERRUPTS();

        /* One map of chain roots per page; it stays right across waits, for chain roots never move. */
        if (scan->rs_cblock != root_blkno) {
            // The scan's pin keeps the page in memory but does not stop others from changing it,
            // so the map is read under a share lock.
            LockBuffer(scan->rs_cbuf, CONTENT_SHARE);
            heap_get_root_tuples(BufferGetPage(scan->rs_cbuf), root_offsets);
            LockBuffer(scan->rs_cbuf, CONTENT_UNLOCK);
            root_blkno = scan->rs_cblock;
        }

        bool tupleIsAlive = true;
        if (snapshot == SnapshotAny) {
            bool indexIt = false;
            bool decided = false;
            // Repeats after a wait, because the row's state has changed by then: an insert that
            // was in progress and then aborted comes back as dead and is left out.
            while (!decided) {
                decided = true;
                LockBuffer(scan->rs_cbuf, CONTENT_SHARE);
                // Two answers are needed. indexIt says whether the row gets an entry, and
                // tupleIsAlive tells the callback whether it counts as live: a recently deleted
                // row can need an entry for old snapshots without being a live duplicate.
                switch (HeapTupleSatisfiesVacuum(heapTuple->t_data, OldestXmin, scan->rs_cbuf)) {
                case VacuumDead:
                    indexIt = false;
                    tupleIsAlive = false;
                    break;
                case VacuumLive:
                    indexIt = true;
                    tupleIsAlive = true;
                    break;
                case VacuumRecentlyDead:
                    /* Old snapshots may see it, but a HOT chain is indexed only through its live member. */
                    if (HeapTupleHeaderIsHotUpdated(heapTuple->t_data)) {
                        // The chain's members were linked while this index did not exist, so they
                        // may differ in its columns, and the single entry at the root cannot hold
                        // both values. The old version is left out and the gap noted for
                        // index_build.
                        indexIt = false;
                        indexInfo->ii_BrokenHotChain = true;
                    } else {
                        indexIt = true;
                    }
                    tupleIsAlive = false;
                    break;
                case VacuumInsertInProgress: {
                    TransactionId xwait = HeapTupleHeaderGetXmin(heapTuple->t_data);
                    /* Only its outcome can tell whether it breaks uniqueness. */
                    if (!TransactionIdIsCurrentTransactionId(xwait) &&
                        waited_for_other(xwait, "insert", checking_uniqueness)) {
                        decided = false;
                        continue;
                    }
                    // Reached for this transaction's own insert, and for another's when uniqueness
                    // is not at stake. If that insert aborts later, the entry points at a dead
                    // row.
                    indexIt = true;
                    tupleIsAlive = true;
                    break;
                }
                case VacuumDeleteInProgress: {
                    TransactionId xwait = HeapTupleHeaderGetXmax(heapTuple->t_data);
                    if (!TransactionIdIsCurrentTransactionId(xwait)) {
                        // A HOT-updated row makes the wait necessary even without a uniqueness
                        // check: the outcome decides whether this row or its successor is the
                        // chain's live member.
                        if (waited_for_other(xwait, "delete",
                                             checking_uniqueness || HeapTupleHeaderIsHotUpdated(heapTuple->t_data))) {
                            decided = false;
                            continue;
                        }
                        indexIt = true;
                    } else if (HeapTupleHeaderIsHotUpdated(heapTuple->t_data)) {
                        indexIt = false;
                        indexInfo->ii_BrokenHotChain = true;
                    } else {
                        indexIt = true;
                    }
                    // A row being deleted counts as not live, even where it still gets an entry.
                    tupleIsAlive = false;
                    break;
                }
                default:
                    LockBuffer(scan->rs_cbuf, CONTENT_UNLOCK);
                    elog(ERROR, "unexpected HeapTupleSatisfiesVacuum result");
                }
                LockBuffer(scan->rs_cbuf, CONTENT_UNLOCK);
            }
            if (!indexIt)
                continue;
        }

        reltuples += 1;

        ResetExprContext(econtext);
        // InvalidBuffer means that the slot takes no pin of its own; the scan's pin holds the row
        // in place until the next heap_getnext.
        ExecStoreTuple(heapTuple, slot, InvalidBuffer, false);

        if (indexInfo->ii_PredicateState != NIL && !ExecQual(indexInfo->ii_PredicateState, econtext, false))
            continue;

        FormIndexDatum(indexInfo, slot, estate, values, isnull);

        if (HeapTupleHeaderIsHeapOnly(heapTuple->t_data)) {
            /* A later member of a HOT chain: the index entry points at the chain's root. */
            HeapTupleData rootTuple = *heapTuple;
            // For a row at (12,7) whose chain starts at (12,3), the callback gets position (12,3)
            // with the values computed from offset 7. The position is changed in a copy, since the
            // scan still owns heapTuple.
            ItemPointerSet(&rootTuple.t_self, ItemPointerGetBlockNumber(&heapTuple->t_self),
                           chain_root(heapRelation, heapTuple, root_offsets));
            callback(indexRelation, &rootTuple, values, isnull, tupleIsAlive, callback_state);
        } else {
            callback(indexRelation, heapTuple, values, isnull, tupleIsAlive, callback_state);
        }
    }

    heap_endscan(scan);
    if (registered)
        UnregisterSnapshot(snapshot);
    rs.end();
    return reltuples;
}

namespace {

/* The row positions of every index entry, gathered by a bulk-delete pass that deletes nothing. */
struct ValidateIndexState {
    // One position per index entry, in whatever order the access method visits them until
    // validate_index sorts them.
    std::vector<ItemPointerData> tids;
    double itups = 0;
};

bool validate_index_callback(ItemPointer itemptr, void *opaque)
{
    auto *state = static_cast<ValidateIndexState *>(opaque);
    state->tids.push_back(*itemptr);
    state->itups += 1;
    // The result answers whether the entry is to be deleted, so it is false for each one.
    return false;
}

} // namespace

// Second pass of a concurrent build: adds entries for rows that are visible to the caller's
// snapshot but absent from the index. The lock on the table lets others go on reading and writing
// it, and both locks are kept on return.
void validate_index(Oid heapId, Oid indexId, Snapshot snapshot)
{
    Relation heapRelation = heap_open(heapId, ShareUpdateExclusiveLock);
    Relation indexRelation = index_open(indexId, RowExclusiveLock);
    IndexInfo *indexInfo = BuildIndexInfo(indexRelation);
    indexInfo->ii_Concurrent = true;

    AsTableOwner owner(heapRelation);

    IndexVacuumParams ivinfo{};
    ivinfo.index = indexRelation;
    ivinfo.analyze_only = false;
    // The row count passed below comes from qx_class and may be out of date, so it is declared an
    // estimate.
    ivinfo.estimated_count = true;
    ivinfo.message_level = DEBUG2;
    ivinfo.num_heap_tuples = heapRelation->rd_rel->reltuples;
    ivinfo.strategy = nullptr;
    ValidateIndexState state;
    index_bulk_delete(&ivinfo, nullptr, validate_index_callback, &state);

    /* Both streams in row-position order: one merge finds the rows the index lacks. */
    std::sort(state.tids.begin(), state.tids.end(),
              [](const ItemPointerData &a, const ItemPointerData &b) { return ItemPointerCompare(&a, &b) < 0; });

    RowScanState rs(heapRelation, indexInfo);
    ExecutorState *estate = rs.estate;
    ExprContext *econtext = GetPerTupleExprContext(estate);
    TupleTableSlot *slot = rs.slot;

    // The last argument rules out a synchronised scan, which could start in mid-table: the merge
    // needs the blocks in ascending order.
    HeapScanDesc scan = heap_beginscan_strat(heapRelation, snapshot, 0, nullptr, true, false);
    OffsetNumber root_offsets[MaxHeapTuplesPerPage];
    // Marks entries of the current page that the merge has already passed, because roots do not
    // come in order within a page. With index entries at offsets 2 and 4, a row at offset 5 with
    // root 4 moves the merge past 2 and marks it; a row at offset 6 with root 2 is then found
    // through the mark and not inserted again.
    bool in_index[MaxHeapTuplesPerPage];
    BlockNumber root_blkno = InvalidBlockNumber;
    size_t next = 0;
    double htups = 0, tups_inserted = 0;
    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];

    while (HeapTuple heapTuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
        CHECK_FOR_INTERRUPTS();
        htups += 1;

        BlockNumber blkno = ItemPointerGetBlockNumber(&heapTuple->t_self);
        if (blkno != root_blkno) {
            LockBuffer(scan->rs_cbuf, CONTENT_SHARE);
            heap_get_root_tuples(BufferGetPage(scan->rs_cbuf), root_offsets);
            LockBuffer(scan->rs_cbuf, CONTENT_UNLOCK);
            // The marks go by offset alone, so those of the previous page would be mistaken for
            // entries of this one.
            memset(in_index, 0, sizeof(in_index));
            root_blkno = blkno;
        }

        /* A heap-only row is indexed through its chain's root. */
        ItemPointerData rootTuple = heapTuple->t_self;
        OffsetNumber root_offnum = ItemPointerGetOffsetNumber(&heapTuple->t_self);
        if (HeapTupleHeaderIsHeapOnly(heapTuple->t_data)) {
            root_offnum = chain_root(heapRelation, heapTuple, root_offsets);
            ItemPointerSet(&rootTuple, blkno, root_offnum);
        }

        // Stops at the first index position not below the root. Entries of earlier pages are
        // passed without a mark: a HOT chain stays within one page, so no later row can have its
        // root there.
        while (next < state.tids.size() && ItemPointerCompare(&state.tids[next], &rootTuple) < 0) {
            if (ItemPointerGetBlockNumber(&state.tids[next]) == root_blkno)
                in_index[ItemPointerGetOffsetNumber(&state.tids[next]) - 1] = true;
            next++;
        }

        // The row lacks an entry when the next index position lies beyond its root, or none is
        // left, and the root was not passed earlier on this page. An equal position means that the
        // entry exists; it is not consumed here but by the loop above, once a higher root comes.
        if ((next >= state.tids.size() || ItemPointerCompare(&state.tids[next], &rootTuple) > 0) &&
            !in_index[root_offnum - 1]) {
            ResetExprContext(econtext);
            ExecStoreTuple(heapTuple, slot, InvalidBuffer, false);
            if (indexInfo->ii_PredicateState != NIL && !ExecQual(indexInfo->ii_PredicateState, econtext, false))
                continue;
            FormIndexDatum(indexInfo, slot, estate, values, isnull);
            // The entry points at the chain's root, while the values come from the visible row. In
            // a unique index the insertion also checks for duplicates.
            index_insert(indexRelation, values, isnull, &rootTuple, heapRelation,
                         indexInfo->ii_Unique ? UNIQUE_CHECK_YES : UNIQUE_CHECK_NO);
            tups_inserted += 1;
        }
    }

    heap_endscan(scan);
    rs.end();

    ereport(DEBUG2, (errmsg("validate_index found %.0f heap tuples, %.0f index tuples; inserted %.0f missing tuples",
                            htups, state.itups, tups_inserted)));

    owner.restore();
    index_close(indexRelation, NoLock);
    heap_close(heapRelation, NoLock);
}

/* Marks the index neither valid nor ready: the first step of a concurrent drop. */
static void index_set_dead(Oid indexId, const char *routine = __builtin_FUNCTION())
{
    Relation qx_index = heap_open(IndexRelationId, RowExclusiveLock);
    HeapTuple indexTuple = SearchSysCacheCopy1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(indexId));
    if (indexTuple == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for index %u", indexId);
    auto *indexForm = catalog_form<FormData_qx_index>(indexTuple);
    indexForm->indisvalid = false;
    indexForm->indisready = false;
    simple_heap_update(qx_index, &indexTuple->t_self, indexTuple);
    CatalogUpdateIndexes(qx_index, indexTuple);
    heap_freetuple(indexTuple);
    heap_close(qx_index, RowExclusiveLock);
}

// Removes the index's storage and then its rows in qx_index, qx_attribute and qx_class, with its
// statistics if it has expressions. The concurrent form commits the caller's transaction and
// continues in a new one, so nothing tied to the first transaction may be relied on afterwards.
void index_drop(Oid indexId, bool concurrent)
{
    Oid heapId = IndexGetRelation(indexId, false);
    LockMode lockmode = concurrent ? ShareUpdateExclusiveLock : AccessExclusiveLock;
    Relation userHeapRelation = heap_open(heapId, lockmode);
    Relation userIndexRelation = index_open(indexId, lockmode);
    // Locks do not conflict within one session, so this separate check is needed to refuse an
    // index that the session itself is still using, for instance through an open cursor.
    CheckTableNotInUse(userIndexRelation, "DROP INDEX");

    RelationLockId heaplockid{};
    RelationLockId indexlockid{};
    if (concurrent) {
        /* Queries stop using the index and writers stop maintaining it once they see this. */
        index_set_dead(indexId);
        CacheInvalidateRelcache(userHeapRelation);

        // The identifiers are copied because both relations are closed before the commit, and the
        // wait and the final unlocking still need them.
        heaplockid = {userHeapRelation->rd_lockInfo.lockRelId.relId, userHeapRelation->rd_lockInfo.lockRelId.dbId};
        indexlockid = {userIndexRelation->rd_lockInfo.lockRelId.relId,
                       userIndexRelation->rd_lockInfo.lockRelId.dbId};
        /* The session locks keep both from being changed by others across the commit below. */
        LockRelationIdForSession(&heaplockid, ShareUpdateExclusiveLock);
        LockRelationIdForSession(&indexlockid, ShareUpdateExclusiveLock);
        index_close(userIndexRelation, NoLock);
        heap_close(userHeapRelation, NoLock);

        PopActiveSnapshot();
        CommitTransactionCommand();
        StartTransactionCommand();

        /* Every transaction that might still use the index must end first. */
        LockTag heaplocktag;
        SetLockTag(heaplocktag, heaplockid.databaseOid, heaplockid.relationOid, 0, 0, LOCKTAG_RELATION);
        // AccessExclusiveLock conflicts with all lock modes, so this lists each transaction
        // holding a lock on the table, ended by an invalid entry. Waiting for them one by one
        // avoids queueing for that lock, which would hold up newcomers too.
        VirtualXactId *old_lockholders = GetLockConflicts(&heaplocktag, AccessExclusiveLock);
        while (VirtualTransactionIdIsValid(*old_lockholders)) {
            VirtualXactLock(*old_lockholders, true);
            old_lockholders++;
        }
        // The relations were closed before the commit and have to be opened again. The index is
        // now taken with the strongest lock, because its storage is about to go.
        userHeapRelation = heap_open(heapId, ShareUpdateExclusiveLock);
        userIndexRelation = index_open(indexId, AccessExclusiveLock);
    }

    // Predicate locks of serializable transactions on index pages are moved to the table, so that
    // conflicts can still be found once those pages are gone.
    TransferPredicateLocksToHeapRelation(userIndexRelation);

    RelationDropStorage(userIndexRelation);
    index_close(userIndexRelation, NoLock);
    RelationForgetRelation(indexId);

    Relation indexRelation = heap_open(IndexRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(indexId));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for index %u", indexId);
    // Read before the row is deleted and the tuple released, since the statistics step further
    // down depends on it.
    bool hasexprs = !heap_attisnull(tuple, Anum_qx_index_indexprs);
    simple_heap_delete(indexRelation, &tuple->t_self);
    ReleaseSysCache(tuple);
    heap_close(indexRelation, RowExclusiveLock);

    /* An index has statistics only on its expression columns. */
    if (hasexprs)
        RemoveStatistics(indexId, 0);

    DeleteAttributeTuples(indexId);
    DeleteRelationTuple(indexId);

    // Sessions that have cached the table's list of indexes have to rebuild it without this one.
    CacheInvalidateRelcache(userHeapRelation);
    heap_close(userHeapRelation, NoLock);
    if (concurrent) {
        // Session locks do not end with a transaction and have to be given up explicitly. The
        // second transaction's own locks still cover both relations until it commits.
        UnlockRelationIdForSession(&heaplockid, ShareUpdateExclusiveLock);
        UnlockRelationIdForSession(&indexlockid, ShareUpdateExclusiveLock);
    }
}

// Answers from the cached qx_index row without opening or locking the index. An unknown OID is an
// error unless missing_ok is set, when the result is InvalidOid.
Oid IndexGetRelation(Oid indexId, bool missing_ok)
{
    HeapTuple tuple = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(indexId));
    if (tuple == nullptr) {
        if (missing_ok)
            return InvalidOid;
        elog(ERROR, "cache lookup failed for index %u", indexId);
    }
    Oid result = catalog_form<FormData_qx_index>(tuple)->indrelid;
    ReleaseSysCache(tuple);
    return result;
}

/* ---- rebuilding indexes ---- */

namespace {

/* The rebuild in progress in this backend: catalog scans must not use these indexes meanwhile. */
Oid currentlyReindexedHeap = InvalidOid;
Oid currentlyReindexedIndex = InvalidOid;
// Indexes of the relation that await their turn; each leaves the list when its own rebuild starts.
List *pendingReindexedIndexes = NIL;

// One index at a time can be in process in a backend, so a second call before the reset is an
// error. The table's OID matters as well: while qx_class is being rebuilt, index_update_stats
// finds its row by scanning instead of through the cache.
void SetReindexProcessing(Oid heapOid, Oid indexOid)
{
    Assert(OidIsValid(heapOid) && OidIsValid(indexOid));
    if (OidIsValid(currentlyReindexedHeap))
        elog(ERROR, "cannot reindex while reindexing");
    currentlyReindexedHeap = heapOid;
    currentlyReindexedIndex = indexOid;
    /* The one being rebuilt now is no longer merely pending. */
    RemoveReindexPending(indexOid);
}

void ResetReindexProcessing()
{
    currentlyReindexedHeap = InvalidOid;
    currentlyReindexedIndex = InvalidOid;
}

void SetReindexPending(List *indexes)
{
    if (pendingReindexedIndexes != NIL)
        elog(ERROR, "cannot reindex while reindexing");
    /* The list outlives the commands of the rebuild. */
    MemoryContext old = MemoryContextSwitchTo(TopTransactionContext);
    pendingReindexedIndexes = list_copy(indexes);
    MemoryContextSwitchTo(old);
}

// The cells are not freed here; they go with the transaction's memory, in which SetReindexPending
// copied them.
void ResetReindexPending() { pendingReindexedIndexes = NIL; }

} // namespace

// Has no effect for an OID that is not listed, as when a single index is rebuilt and nothing is
// pending.
void RemoveReindexPending(Oid indexOid) { pendingReindexedIndexes = list_delete_oid(pendingReindexedIndexes, indexOid); }

bool ReindexIsProcessingHeap(Oid heapOid) { return heapOid == currentlyReindexedHeap; }

// True just for the index whose build is running. With index A being rebuilt and B waiting, this
// holds for A alone, while ReindexIsProcessingIndex holds for both.
bool ReindexIsCurrentlyProcessingIndex(Oid indexOid) { return indexOid == currentlyReindexedIndex; }

bool ReindexIsProcessingIndex(Oid indexOid)
{
    return indexOid == currentlyReindexedIndex || list_member_oid(pendingReindexedIndexes, indexOid);
}

// Rebuilds the index in new storage under its old OID, so what refers to it stays as it is. With
// skip_constraint_checks the uniqueness and exclusion fields are cleared in the local IndexInfo,
// not in the catalog.
void reindex_index(Oid indexId, bool skip_constraint_checks)
{
    Oid heapId = IndexGetRelation(indexId, false);
    // ShareLock keeps the table's rows from changing during the rebuild while still allowing
    // reads; the exclusive lock on the index keeps queries in other sessions away from it.
    Relation heapRelation = heap_open(heapId, ShareLock);
    Relation iRel = index_open(indexId, AccessExclusiveLock);

    /* Another session's temporary index lives in buffers this backend cannot see. */
    if (RelationUsesLocalBuffers(iRel) && isOtherTempNamespace(iRel->rd_rel->relnamespace))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot reindex temporary tables of other sessions")));
    CheckTableNotInUse(iRel, "REINDEX INDEX");
    TransferPredicateLocksToHeapRelation(iRel);

    IndexInfo *indexInfo = nullptr;
    bool skipped_constraint = false;
    {
        /* The rebuild is over however it ends, so that no later command skips the index. */
        OnExit done([] { ResetReindexProcessing(); });
        SetReindexProcessing(heapId, indexId);
        indexInfo = BuildIndexInfo(iRel);
        if (skip_constraint_checks) {
            if (indexInfo->ii_Unique || indexInfo->ii_ExclusionOps != nullptr)
                skipped_constraint = true;
            indexInfo->ii_Unique = false;
            // Null here also makes index_build leave out its pass over the rows for exclusion
            // conflicts.
            indexInfo->ii_ExclusionOps = nullptr;
            indexInfo->ii_ExclusionProcs = nullptr;
            indexInfo->ii_ExclusionStrats = nullptr;
        }
        // From here until the build ends the index has no usable contents, so SetReindexProcessing
        // has to come first to keep catalog scans away from it.
        RelationSetNewRelfilenode(iRel, InvalidTransactionId);
        // False leaves the table's relhaspkey alone. True stops index_build from setting
        // indcheckxmin, which is decided below, where the index's earlier state is known.
        index_build(heapRelation, iRel, indexInfo, false, true);
    }

    /* A skipped check proves nothing: the flags stay as they were. */
    if (!skipped_constraint) {
        Relation qx_index = heap_open(IndexRelationId, RowExclusiveLock);
        HeapTuple indexTuple = SearchSysCacheCopy1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(indexId));
        if (indexTuple == nullptr)
            elog(ERROR, "cache lookup failed for index %u", indexId);
        auto *indexForm = catalog_form<FormData_qx_index>(indexTuple);
        bool write = false;
        // An index that was not usable before takes indcheckxmin from this build. For one already
        // valid and ready the flag can be cleared, when the rebuild met no broken chain, but not
        // set; if it stays as it is, the row is not written.
        if (!indexForm->indisvalid || !indexForm->indisready) {
            indexForm->indcheckxmin = indexInfo->ii_BrokenHotChain;
            indexForm->indisvalid = true;
            indexForm->indisready = true;
            write = true;
        } else if (indexForm->indcheckxmin && !indexInfo->ii_BrokenHotChain) {
            indexForm->indcheckxmin = false;
            write = true;
        }
        if (write) {
            simple_heap_update(qx_index, &indexTuple->t_self, indexTuple);
            CatalogUpdateIndexes(qx_index, indexTuple);
        }
        heap_freetuple(indexTuple);
        heap_close(qx_index, RowExclusiveLock);
    }
    index_close(iRel, NoLock);
    heap_close(heapRelation, NoLock);
}

// Rebuilds the relation's indexes one after another and, with REINDEX_REL_PROCESS_TOAST, those of
// its TOAST table by a recursive call with the same flags. The result says whether either had an
// index.
bool reindex_relation(Oid relid, int flags)
{
    Relation rel = heap_open(relid, ShareLock);
    Oid toast_relid = rel->rd_rel->reltoastrelid;
    // Fetched once, before anything is rebuilt, because for qx_class the cached list is replaced
    // during the loop.
    List *indexIds = RelationGetIndexList(rel);
    bool is_qx_class = relid == RelationRelationId;
    /* qx_class's indexed columns are computed while its whole index list is still known. */
    if (is_qx_class)
        (void) RelationGetIndexAttrBitmap(rel);

    {
        /* No index stays pending once the relation's rebuild is over, however it ends. */
        OnExit done([] { ResetReindexPending(); });
        if (flags & REINDEX_REL_SUPPRESS_INDEX_USE) {
            // With all indexes pending from the start, catalog scans do not rely on one that has
            // not been rebuilt yet. Each becomes usable again when its own rebuild is over.
            SetReindexPending(indexIds);
            CommandCounterIncrement();
        }
        List *doneIndexes = NIL;
        for (ListItem *indexId = list_head(indexIds); indexId != nullptr; indexId = lnext(indexId)) {
            Oid indexOid = lfirst_oid(indexId);
            /* Rows qx_class gets meanwhile go only into the indexes already rebuilt. */
            if (is_qx_class)
                RelationSetIndexList(rel, doneIndexes, InvalidOid);
            reindex_index(indexOid, !(flags & REINDEX_REL_CHECK_CONSTRAINTS));
            // Makes the catalog changes of this rebuild visible before the next index is handled.
            CommandCounterIncrement();
            // Added after the rebuild, not before: the first index is rebuilt with an empty list,
            // and the third with the first two in it.
            if (is_qx_class)
                doneIndexes = lappend_oid(doneIndexes, indexOid);
        }
    }

    // Puts the full list back and names the OID index again, which the calls in the loop passed as
    // InvalidOid.
    if (is_qx_class)
        RelationSetIndexList(rel, indexIds, ClassOidIndexId);
    heap_close(rel, NoLock);

    bool result = indexIds != NIL;
    // The recursion comes after the block above has cleared the pending list, since
    // SetReindexPending raises an error while one is still set.
    if ((flags & REINDEX_REL_PROCESS_TOAST) && OidIsValid(toast_relid))
        result |= reindex_relation(toast_relid, flags);
    return result;
}
