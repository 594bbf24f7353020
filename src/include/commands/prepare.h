/*
 * The session's named prepared statements (protocol Parse and SQL PREPARE):
 * plan-cache sources by name, living until dropped or the session ends.
 */
#pragma once

#include "c.h"

#include "utils/timestamp.h"

struct CachedPlanSource;

struct PreparedStatement {
    char stmt_name[NAMEDATALEN]; /* the table key */
    CachedPlanSource *plansource;
    bool from_sql;               /* made by PREPARE, not by a Parse message */
    TimestampMicros prepare_time;
};

/* Enters a saved source under name; 42P05 when the name is taken. */
void StorePreparedStatement(const char *stmt_name, CachedPlanSource *plansource, bool from_sql);
/* The statement of that name, or null (26000 when throwError). */
PreparedStatement *FetchPreparedStatement(const char *stmt_name, bool throwError);
/* Drops the statement and its source; a missing one is an error only when showError. */
void DropPreparedStatement(const char *stmt_name, bool showError);
/* Drops every statement of the session (DISCARD ALL). */
void DropAllPreparedStatements();
