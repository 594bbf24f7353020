/*
 * Table rebuild into new storage: a transient table receives the rows, then
 * the two tables exchange their files so that the rebuilt table keeps its
 * OID, catalog rows and dependencies. Called by ALTER TABLE's rewrite (and
 * CLUSTER / VACUUM FULL); the caller holds the table AccessExclusiveLock.
 */
#pragma once

#include "corvex.h"

#include "storage/lock.h"

struct RelationData;

/*
 * Creates the empty transient table "qx_temp_<OIDOldHeap>" like the table
 * (columns, kind, persistence, options, a TOAST table when it has one) in
 * NewTableSpace and returns its OID; the table stays locked.
 */
Oid make_new_heap(Oid OIDOldHeap, Oid NewTableSpace);

/*
 * Exchanges the storage of relations r1 (being rebuilt) and r2 (transient):
 * file nodes, tablespaces, size counters and, unless swap_toast_by_content,
 * the TOAST links. mapped_tables collects r2 (and its TOAST relations) when
 * they were swapped through the relation map; it has room for 4 OIDs and
 * is ended by a 0.
 */
void swap_relation_files(Oid r1, Oid r2, bool target_is_qx_class, bool swap_toast_by_content,
                         TransactionId frozenXid, Oid *mapped_tables);

/*
 * Gives the table the transient table's new storage, rebuilds its indexes
 * (checking uniqueness when check_constraints) and drops the transient
 * table, which now owns the old files; all within the current transaction.
 */
void finish_heap_swap(Oid OIDOldHeap, Oid OIDNewHeap, bool is_system_catalog, bool swap_toast_by_content,
                      bool check_constraints, TransactionId frozenXid);

struct ClusterStmt;

/* CLUSTER [VERBOSE] [table [USING index]]; the form without a table commits once per table. */
void cluster(ClusterStmt *stmt, bool isTopLevel);
/*
 * Rebuilds the table in the order of indexOid (CLUSTER) or in physical
 * order (0: VACUUM FULL). With recheck a table that changed since it was
 * listed (owner, mark, index gone) is skipped silently. The ages are
 * vacuum_set_xid_limits's (-1: the settings).
 */
void cluster_rel(Oid tableOid, Oid indexOid, bool recheck, bool verbose, int freeze_min_age, int freeze_table_age);
/* Errors when indexOid cannot order OldHeap (not its index, method, partial, invalid); leaves it locked. */
void check_index_is_clusterable(RelationData *OldHeap, Oid indexOid, bool recheck, LockMode lockmode);
/* Marks indexOid as the table's clustering index and clears every other mark (0 clears them all). */
void mark_index_clustered(RelationData *rel, Oid indexOid);
/* Marks the index, makes the transient table, copies the rows and swaps the files; closes OldHeap, keeping its lock. */
void rebuild_relation(RelationData *OldHeap, Oid indexOid, int freeze_min_age, int freeze_table_age, bool verbose);
/*
 * Copies the rows still needed by anyone from the table into the transient
 * table, in index order when indexOid is given; returns whether TOAST goes
 * by content and the frozen horizon the table gets.
 */
void copy_heap_data(Oid OIDNewHeap, Oid OIDOldHeap, Oid OIDOldIndex, int freeze_min_age, int freeze_table_age,
                    bool verbose, bool *pSwapToastByContent, TransactionId *pFreezeXid);
