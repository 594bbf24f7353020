/*
 * Referential integrity: the trigger functions that enforce foreign keys, the
 * key-unchanged tests the after-trigger queue uses to skip update events, and
 * the one-query check of existing rows that ALTER TABLE runs.
 */
#pragma once

#include "c.h"

struct TriggerEntry;
struct RelationData;
struct HeapTupleData;

/* What RI_FKey_trigger_type says of a trigger function. */
constexpr int RI_TRIGGER_NONE = 0; /* not an RI trigger function */
constexpr int RI_TRIGGER_PK = 1;   /* fired on the referenced table */
constexpr int RI_TRIGGER_FK = 2;   /* fired on the referencing table */

int RI_FKey_trigger_type(Oid tgfoid);

/*
 * True when an update left the foreign key's columns of that side equal (no
 * null among them), so that the RI trigger need not run. The trigger must be
 * an RI trigger of rel; the rows belong to the caller.
 */
bool RI_FKey_keyequal_upd_pk(TriggerEntry *trigger, RelationData *pk_rel, HeapTupleData *old_row,
                             HeapTupleData *new_row);
bool RI_FKey_keyequal_upd_fk(TriggerEntry *trigger, RelationData *fk_rel, HeapTupleData *old_row,
                             HeapTupleData *new_row);

/*
 * Checks every row of fk_rel against the foreign key of trigger with one
 * query, raising the violation for the first bad row; false (and nothing
 * checked) when the current user may not read the key columns of both tables.
 */
bool RI_Initial_Check(TriggerEntry *trigger, RelationData *fk_rel, RelationData *pk_rel);
