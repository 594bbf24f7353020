/*
 * The row of an index access method in qx_am, as the relation cache keeps it
 * for every index descriptor: the method's capabilities and the function
 * identifiers of its entry points (0 where the method has none).
 */
#pragma once

#include "c.h"

struct FormData_qx_am {
    NameData amname;
    int16 amstrategies;  /* strategy numbers of its operator classes, 0 when not fixed */
    int16 amsupport;     /* support procedures per index column */
    bool amcanorder;
    bool amcanorderbyop;
    bool amcanbackward;
    bool amcanunique;
    bool amcanmulti;
    bool amoptionalkey;
    bool amsearcharray;
    bool amsearchnulls;
    bool amstorage;
    bool amclusterable;
    bool ampredlocks;    /* takes its own predicate locks for serializable isolation */
    Oid amkeytype;       /* type of the stored keys, 0 when the column types */
    RegProcedure aminsert;
    RegProcedure ambeginscan;
    RegProcedure amgettuple;
    RegProcedure amgetbitmap;
    RegProcedure amrescan;
    RegProcedure amendscan;
    RegProcedure ammarkpos;
    RegProcedure amrestrpos;
    RegProcedure ambuild;
    RegProcedure ambuildempty;
    RegProcedure ambulkdelete;
    RegProcedure amvacuumcleanup;
    RegProcedure amcanreturn;
    RegProcedure amcostestimate;
    RegProcedure amoptions;
};
using Form_qx_am = FormData_qx_am *;
