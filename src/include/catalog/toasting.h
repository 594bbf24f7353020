/*
 * TOAST tables: deciding whether a table needs one and creating it with its
 * index. Called by table commands after creating or altering a table, and by
 * the bootstrap script for catalogs with fixed OIDs.
 */
#pragma once

#include "corvex.h"

struct RelationData;

/* Binary-upgrade mode: the row-type OID of the next TOAST table when not zero; reset once used. */
extern Oid binary_upgrade_next_toast_qx_type_oid;
/* Binary-upgrade mode: the OID of the next TOAST table when not zero; reset once used. */
extern Oid binary_upgrade_next_toast_qx_class_oid;

/* Locks the table access-exclusive (kept) and gives it a TOAST table when it needs one. */
void AlterTableCreateToastTable(Oid relOid, Datum reloptions);

/* The bootstrap form: the TOAST table and its index get the given OIDs. */
void BootstrapToastTable(const char *relName, Oid toastOid, Oid toastIndexOid);

/* True when the estimated largest row of the open table rel can need out-of-line storage. */
bool needs_toast_table(RelationData *rel);
