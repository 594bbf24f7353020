/*
 * CREATE [OR REPLACE] VIEW: a relation of kind 'v' without storage whose rows
 * come from its ON SELECT rule "_RETURN". Called by the utility dispatcher.
 */
#pragma once

#include "c.h"

struct ViewStmt;

/* Analyses the query, creates or adapts the view and stores its rule; the view's OID. */
Oid DefineView(ViewStmt *stmt, const char *queryString);
