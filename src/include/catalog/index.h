/*
 * Creating, building and removing indexes: the catalog rows of a new index,
 * its build through the access method, the statistics kept in qx_class,
 * the second pass of a concurrent build, and what other code asks of a
 * reindex in progress. Callers hold the locks each routine names.
 */
#pragma once

#include "corvex.h"

#include "nodes/list.h"

struct RelationData;
struct IndexInfo;
struct HeapTupleData;
struct TupleTableSlot;
struct ExecutorState;
struct SnapshotData;

/* Binary-upgrade mode: the OID of the next index when not zero; reset once used. */
extern Oid binary_upgrade_next_index_qx_class_oid;

/* True while the current reindex is rebuilding, or has still to rebuild, the index. */
bool ReindexIsProcessingIndex(Oid indexOid);
/* True while the current reindex is rebuilding the indexes of table heapOid. */
bool ReindexIsProcessingHeap(Oid heapOid);
/* True while the current reindex is rebuilding exactly this index. */
bool ReindexIsCurrentlyProcessingIndex(Oid indexOid);
/* The index was rebuilt out of turn: catalog scans may use it again. */
void RemoveReindexPending(Oid indexOid);

/* Flags of reindex_relation. */
constexpr int REINDEX_REL_PROCESS_TOAST = 0x01;      /* the TOAST table's indexes too */
constexpr int REINDEX_REL_SUPPRESS_INDEX_USE = 0x02; /* contents just replaced: no index is usable until rebuilt */
constexpr int REINDEX_REL_CHECK_CONSTRAINTS = 0x04;  /* check uniqueness and exclusion while rebuilding */

/* Rebuilds the index into new storage; a valid rebuild (no check skipped) leaves it valid and ready. */
void reindex_index(Oid indexId, bool skip_constraint_checks);
/* Rebuilds every index of the table (and its TOAST table with the flag); whether there was any. */
bool reindex_relation(Oid relid, int flags);

/* What an index build is told of each row: its tuple, the index columns' values and whether the row is alive. */
using IndexBuildCallback = void (*)(RelationData *index, HeapTupleData *htup, Datum *values, bool *isnull,
                                    bool tupleIsAlive, void *state);

/*
 * Creates the catalog rows and the storage of a new index on heapRelation
 * and, unless skip_build (or in bootstrap mode, where the script's build
 * command does it), fills it. The caller holds at least a share lock on the
 * table (share-update-exclusive for a concurrent build); the new index stays
 * locked AccessExclusiveLock until transaction end. Returns its OID.
 */
Oid index_create(RelationData *heapRelation, const char *indexRelationName, Oid indexRelationId, Oid relFileNode,
                 IndexInfo *indexInfo, List *indexColNames, Oid accessMethodObjectId, Oid tableSpaceId,
                 Oid *collationObjectId, Oid *classObjectId, int16 *coloptions, Datum reloptions, bool isprimary,
                 bool isconstraint, bool deferrable, bool initdeferred, bool allow_system_table_mods,
                 bool skip_build, bool concurrent);

/*
 * Makes the existing index indexRelationId the implementation of a new
 * primary-key ('p'), unique ('u') or exclusion ('x') constraint named
 * constraintName. The caller holds the table's lock.
 */
void index_constraint_create(RelationData *heapRelation, Oid indexRelationId, IndexInfo *indexInfo,
                             const char *constraintName, char constraintType, bool deferrable, bool initdeferred,
                             bool mark_as_primary, bool update_qx_index, bool remove_old_dependencies,
                             bool allow_system_table_mods);

/* Checks that a primary key may be added and makes its columns NOT NULL. */
void index_check_primary_key(RelationData *heapRel, IndexInfo *indexInfo, bool is_alter_table);

/* A new IndexInfo (current memory context) for an open index. */
IndexInfo *BuildIndexInfo(RelationData *index);

/*
 * The index column values of the row in slot: table columns from the slot,
 * expressions evaluated in estate's per-row context (prepared on first use).
 */
void FormIndexDatum(IndexInfo *indexInfo, TupleTableSlot *slot, ExecutorState *estate, Datum *values, bool *isnull);

/*
 * Fills an index through its access method and updates the statistics of
 * both relations. The caller holds locks that keep writers out of the
 * table (or a concurrent build's lock) and AccessExclusiveLock on the index.
 */
void index_build(RelationData *heapRelation, RelationData *indexRelation, IndexInfo *indexInfo, bool isprimary,
                 bool isreindex);

/*
 * Calls callback for every row of heap the index must hold; returns the
 * number of heap rows. The caller holds a lock on both relations that
 * keeps out writers.
 */
double IndexBuildHeapScan(RelationData *heapRelation, RelationData *indexRelation, IndexInfo *indexInfo,
                          bool allow_sync, IndexBuildCallback callback, void *callback_state);

/* Second pass of a concurrent build: inserts the rows snapshot sees and the index lacks. */
void validate_index(Oid heapId, Oid indexId, SnapshotData *snapshot);

/* Removes an index (the deletion machinery's call; the caller has checked what depends on it). */
void index_drop(Oid indexId, bool concurrent);

/* The table of an index from qx_index; 0 when missing and missing_ok. */
Oid IndexGetRelation(Oid indexId, bool missing_ok);
