/*
 * The tablespace settings of a session: where new objects and temporary
 * files go.
 */
#include "corvex.h"

#include "catalog/catalog.h"
#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "commands/tablespace.h"
#include "storage/fd.h"
#include "utils/guc.h"

bool check_default_tablespace(char **newval, void **, GucSource)
{
    if (IsTransactionState() && **newval != '\0') {
        /*
         * TODO(standin:catalog): the tablespace must exist ("Tablespace \"%s\" does
         * not exist."; only a NOTICE at the test source).
         */
    }
    return true;
}

bool check_temp_tablespaces(char **newval, void **, GucSource)
{
    if (!check_identifier_list_syntax(*newval))
        return false;
    if (IsTransactionState()) {
        /* TODO(standin:catalog): resolve each tablespace to its Oid and keep the list in the extra. */
    }
    return true;
}

void assign_temp_tablespaces(const char *, void *)
{
    /* TODO(standin:catalog): install the list of the extra as the temporary tablespaces. */
}

/*
 * TODO(standin:tablespace): replay and description of Tablespace records, built
 * with the records themselves; until then replay refuses every record and
 * descriptions are empty.
 */
void tblspc_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "tblspc_redo: replay of Tablespace records is not implemented");
}

void tblspc_desc(StringInfo, uint8, char *)
{
}

void PrepareTempTablespaces()
{
    if (TempTablespacesAreSet())
        return;
    /*
     * TODO(standin:catalog): resolve temp_tablespaces to the tablespaces the
     * user may create in; until tablespaces are looked up, temporary files go
     * to the database's default tablespace.
     */
    SetTempTablespaces(nullptr, 0);
}

namespace {
constexpr Oid TablespaceNameIndexId = 2698;
constexpr int Anum_qx_tablespace_spcname = 1;
} // namespace

Oid get_tablespace_oid(const char *tablespacename, bool missing_ok)
{
    Oid oid = GetCatalogOidByName(TableSpaceRelationId, TablespaceNameIndexId, Anum_qx_tablespace_spcname, tablespacename);
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("tablespace \"%s\" does not exist", tablespacename)));
    return oid;
}

/*
 * TODO(standin:tablespace): default_tablespace and temp_tablespaces choose
 * once CREATE TABLESPACE exists; until then only the default and global
 * tablespaces are there and new relations go to the database's default.
 */
Oid GetDefaultTablespace(char)
{
    return InvalidOid;
}
