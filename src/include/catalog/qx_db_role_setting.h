/*
 * Settings stored per database and role (ALTER DATABASE/ROLE ... SET),
 * applied when a session starts.
 */
#pragma once

#include "c.h"

#include "nodes/parsenodes.h"
#include "utils/guc.h"
#include "utils/rel.h"

/* Stores the statement's change of the (database, role) pair's settings (0: any). */
void AlterSetting(Oid databaseid, Oid roleid, VariableSetStmt *setstmt);
/* Drops every row of the database (0: all) and role (0: all). */
void DropSetting(Oid databaseid, Oid roleid);
/* Applies the pair's stored settings (exact match: 0 only matches 0) at the source level given. */
void ApplySetting(Oid databaseid, Oid roleid, Relation relsetting, GucSource source);
