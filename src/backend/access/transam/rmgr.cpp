/*
 * The resource-manager table. Each row binds a manager's name to the
 * routines its own module declares; the replay loop dispatches on the
 * record header's id, so the row's index is that id.
 */
#include "corvex.h"

#include "access/rmgr.h"

#include "access/clog.h"
#include "access/gin.h"
#include "access/gist_private.h"
#include "access/hash.h"
#include "access/heapam.h"
#include "access/multixact.h"
#include "access/nbtree.h"
#include "access/spgist.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/storage.h"
#include "commands/dbcommands.h"
#include "commands/sequence.h"
#include "commands/tablespace.h"
#include "storage/standby.h"
#include "utils/relmapper.h"

const ResourceManagerTable RmgrTable = {{
    /* RM_XLOG_ID */ {"XLOG", xlog_redo, xlog_desc, nullptr, nullptr, nullptr},
    /* RM_XACT_ID */ {"Transaction", xact_redo, xact_desc, nullptr, nullptr, nullptr},
    /* RM_SMGR_ID */ {"Storage", smgr_redo, smgr_desc, nullptr, RemoveUncommittedCreations, nullptr},
    /* RM_CLOG_ID */ {"CLOG", clog_redo, clog_desc, nullptr, nullptr, nullptr},
    /* RM_DBASE_ID */ {"Database", dbase_redo, dbase_desc, nullptr, dbase_xlog_cleanup, nullptr},
    /* RM_TBLSPC_ID */ {"Tablespace", tblspc_redo, tblspc_desc, nullptr, nullptr, nullptr},
    /* RM_MULTIXACT_ID */ {"MultiXact", multixact_redo, multixact_desc, nullptr, nullptr, nullptr},
    /* RM_RELMAP_ID */ {"RelMap", relmap_redo, relmap_desc, nullptr, nullptr, nullptr},
    /* RM_STANDBY_ID */ {"Standby", standby_redo, standby_desc, nullptr, nullptr, nullptr},
    /* RM_HEAP2_ID */ {"Heap2", heap2_redo, heap2_desc, nullptr, nullptr, nullptr},
    /* RM_HEAP_ID */ {"Heap", heap_redo, heap_desc, nullptr, nullptr, nullptr},
    /* RM_BTREE_ID */
    {"Btree", btree_redo, btree_desc, btree_xlog_startup, btree_xlog_cleanup, btree_safe_restartpoint},
    /* RM_HASH_ID */ {"Hash", hash_redo, hash_desc, hash_xlog_startup, nullptr, nullptr},
    /* RM_GIN_ID */ {"Gin", gin_redo, gin_desc, gin_xlog_startup, gin_xlog_cleanup, gin_safe_restartpoint},
    /* RM_GIST_ID */ {"Gist", gist_redo, gist_desc, gist_xlog_startup, gist_xlog_cleanup, nullptr},
    /* RM_SEQ_ID */ {"Sequence", seq_redo, seq_desc, nullptr, nullptr, nullptr},
    /* RM_SPGIST_ID */ {"SPGist", spg_redo, spg_desc, spg_xlog_startup, spg_xlog_cleanup, nullptr},
}};

bool CheckRecordRmgrId(uint32 rmid, XLogRecPtr pos, int elevel)
{
    if (RmgrIdIsValid(rmid))
        return true;
    ereport(elevel, (errmsg("invalid resource manager ID %u at %X/%X", rmid, pos.xlogid, pos.xrecoff)));
    return false;
}
