/*
 * The fixed part of an index's row in qx_index, as the relation cache keeps
 * it in the index descriptor: what the index covers and how it behaves.
 */
#pragma once

#include "c.h"

struct FormData_qx_index {
    Oid indexrelid;      /* the index */
    Oid indrelid;        /* the table it indexes */
    int16 indnatts;      /* its columns */
    bool indisunique;
    bool indisprimary;
    bool indisexclusion;
    bool indimmediate;
    bool indisclustered;
    bool indisvalid;
    bool indcheckxmin;
    bool indisready;
    int2vector indkey;   /* heap column per index column, 0 for an expression; indnatts values */
};
using Form_qx_index = FormData_qx_index *;
