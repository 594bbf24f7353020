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
#include "miscadmin.h"
#include "nodes/list.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/guc_tables.h"
#include "utils/memutils.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <algorithm>
#include <cstddef>
#include <vector>

extern char *default_tablespace;
extern char *temp_tablespaces;

namespace {

/* What check_temp_tablespaces hands to assign_temp_tablespaces: a count, then the OIDs (0: the default). */
struct TempTablespaceList {
    int32 numSpaces;
    Oid tblSpcs[1];
};

/*
 * The tablespace OIDs of the names of list, in order, those that cannot be
 * used left out. With quiet nothing is reported; otherwise a missing name is
 * an ERROR for sources above GUC_SOURCE_TEST (a NOTICE at it) and a missing
 * privilege an ERROR from GUC_SOURCE_INTERACTIVE on.
 */
std::vector<Oid> usable_temp_tablespaces(List *namelist, bool quiet, GucSource source)
{
    std::vector<Oid> oids;
    for (ListItem *l = list_head(namelist); l != nullptr; l = lnext(l)) {
        auto *curname = static_cast<char *>(lfirst(l));
        /* The empty name stands for the database's default. */
        if (curname[0] == '\0') {
            oids.push_back(InvalidOid);
            continue;
        }
        Oid curoid = get_tablespace_oid(curname, source <= GUC_SOURCE_TEST || quiet);
        if (!OidIsValid(curoid)) {
            if (!quiet && source == GUC_SOURCE_TEST)
                ereport(NOTICE,
                        (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("tablespace \"%s\" does not exist", curname)));
            continue;
        }
        /* The database's default needs no privilege and is always named 0. */
        if (curoid == MyDatabaseTableSpace) {
            oids.push_back(InvalidOid);
            continue;
        }
        AclResult aclresult = qx_tablespace_aclcheck(curoid, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK) {
            if (!quiet && source >= GUC_SOURCE_INTERACTIVE)
                aclcheck_error(aclresult, ACL_KIND_TABLESPACE, curname);
            continue;
        }
        oids.push_back(curoid);
    }
    return oids;
}

} // namespace

bool check_default_tablespace(char **newval, void **, GucSource source)
{
    /* Outside a transaction the catalogs cannot be read: accepted unchecked. */
    if (IsTransactionState() && **newval != '\0' && !OidIsValid(get_tablespace_oid(*newval, true))) {
        /* A value stored by ALTER DATABASE/ROLE ... SET may name a tablespace made later. */
        if (source != GUC_SOURCE_TEST) {
            GUC_check_errdetail("Tablespace \"%s\" does not exist.", *newval);
            return false;
        }
        ereport(NOTICE, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("tablespace \"%s\" does not exist", *newval)));
    }
    return true;
}

bool check_temp_tablespaces(char **newval, void **extra, GucSource source)
{
    char *rawname = pstrdup(*newval);
    List *namelist;
    if (!SplitIdentifierString(rawname, ',', &namelist)) {
        GUC_check_errdetail("List syntax is invalid.");
        pfree(rawname);
        list_free(namelist);
        return false;
    }
    /* Outside a transaction no list is made; the first transaction that needs one builds it. */
    if (IsTransactionState()) {
        std::vector<Oid> oids = usable_temp_tablespaces(namelist, false, source);
        size_t size = offsetof(TempTablespaceList, tblSpcs) + std::max<size_t>(oids.size(), 1) * sizeof(Oid);
        auto *myextra = static_cast<TempTablespaceList *>(guc_malloc(LOG, size));
        if (myextra == nullptr) {
            pfree(rawname);
            list_free(namelist);
            return false;
        }
        myextra->numSpaces = static_cast<int32>(oids.size());
        std::copy(oids.begin(), oids.end(), myextra->tblSpcs);
        *extra = myextra;
    }
    pfree(rawname);
    list_free(namelist);
    return true;
}

void assign_temp_tablespaces(const char *, void *extra)
{
    auto *myextra = static_cast<TempTablespaceList *>(extra);
    /* Without a checked list an empty one makes the next PrepareTempTablespaces build it. */
    if (myextra != nullptr)
        SetTempTablespaces(myextra->tblSpcs, myextra->numSpaces);
    else
        SetTempTablespaces(nullptr, 0);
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
    if (TempTablespacesAreSet() || !IsTransactionState())
        return;
    char *rawname = pstrdup(temp_tablespaces != nullptr ? temp_tablespaces : "");
    List *namelist;
    if (!SplitIdentifierString(rawname, ',', &namelist)) {
        SetTempTablespaces(nullptr, 0);
    } else {
        /* The list lives as long as the transaction, so each transaction that needs it builds it anew. */
        std::vector<Oid> oids = usable_temp_tablespaces(namelist, true, GUC_SOURCE_DEFAULT);
        Oid *tblSpcs = static_cast<Oid *>(MemoryContextAlloc(TopTransactionContext,
                                                             std::max<size_t>(oids.size(), 1) * sizeof(Oid)));
        std::copy(oids.begin(), oids.end(), tblSpcs);
        SetTempTablespaces(tblSpcs, static_cast<int>(oids.size()));
    }
    pfree(rawname);
    list_free(namelist);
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

char *get_tablespace_name(Oid spc_oid)
{
    return name_by_oid(TABLESPACE_BY_OID, spc_oid, Anum_qx_tablespace_spcname);
}

Oid GetDefaultTablespace(char relpersistence)
{
    if (relpersistence == 't') {
        PrepareTempTablespaces();
        return GetNextTempTableSpace();
    }
    if (default_tablespace == nullptr || default_tablespace[0] == '\0')
        return InvalidOid;
    /* Looked up each time: a tablespace dropped since the setting was made is simply not used. */
    Oid result = get_tablespace_oid(default_tablespace, true);
    return result == MyDatabaseTableSpace ? InvalidOid : result;
}
