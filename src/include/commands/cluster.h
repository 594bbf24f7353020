/*
 * Table rebuild into new storage: a transient table receives the rows, then
 * the two tables exchange their files so that the rebuilt table keeps its
 * OID, catalog rows and dependencies. Called by ALTER TABLE's rewrite (and
 * CLUSTER / VACUUM FULL); the caller holds the table AccessExclusiveLock.
 */
#pragma once

#include "corvex.h"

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
