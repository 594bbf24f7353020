/*
 * The rows of qx_rewrite: one per rewrite rule, read by the relation cache
 * and written by rule definition and removal.
 */
#pragma once

#include "corvex.h"

#include "catalog/qx_oids.h"

/* Column numbers of qx_rewrite (OID 2618; rows have OIDs). */
enum RewriteColumn : int {
    Anum_qx_rewrite_rulename = 1,
    Anum_qx_rewrite_ev_class,
    Anum_qx_rewrite_ev_attr,
    Anum_qx_rewrite_ev_type,
    Anum_qx_rewrite_ev_enabled,
    Anum_qx_rewrite_is_instead,
    Anum_qx_rewrite_ev_qual,
    Anum_qx_rewrite_ev_action,
};
constexpr int Natts_qx_rewrite = 8;
