/*
 * The parsed options of tablespaces (their page costs), cached per backend
 * and emptied whenever any qx_tablespace row changes.
 */
#pragma once

#include "corvex.h"

/*
 * The tablespace's random and sequential page costs (0: the database's
 * default tablespace); a cost it does not set is the configured one.
 * Either output may be null when not wanted.
 */
void get_tablespace_page_costs(Oid spcid, double *spc_random_page_cost, double *spc_seq_page_cost);
