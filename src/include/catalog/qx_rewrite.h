/*
 * The rows of qx_rewrite: one per rewrite rule, read by the relation cache
 * and written by rule definition and removal.
 */
#pragma once

#include "corvex.h"

#include "catalog/qx_columns.h"

/* Its indexes: on the OID, and on (ev_class, rulename), which keeps a relation's rules in name order. */
constexpr Oid RewriteOidIndexId = 2692;
constexpr Oid RewriteRelRulenameIndexId = 2693;
