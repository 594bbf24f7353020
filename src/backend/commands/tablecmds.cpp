/*
 * Table commands.
 *
 * TODO(standin:tablecmds): the ON COMMIT action list; until temporary
 * tables can be created, it is empty.
 */
#include "corvex.h"

#include "commands/tablecmds.h"

#include "nodes/primnodes.h"
#include "utils/rel.h"

Oid DefineRelation(CreateStmt *, char, Oid)
{
    /* TODO(standin:tablecmds): the real body follows in this file. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("CREATE TABLE is not supported yet")));
}

void check_of_type(Oid)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("CREATE TABLE OF is not supported yet")));
}

void StoreCatalogInheritance1(Oid, Oid, int32, Relation)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("inheritance is not supported yet")));
}

void SetRelationHasSubclass(Oid, bool)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("inheritance is not supported yet")));
}

int findAttrByName(const char *attributeName, List *schema)
{
    int i = 0;
    ListItem *cell;
    foreach(cell, schema)
    {
        i++;
        if (strcmp(attributeName, static_cast<ColumnDef *>(lfirst(cell))->colname) == 0)
            return i;
    }
    return 0;
}

const char *storage_name(char c)
{
    switch (c) {
    case 'p':
        return "PLAIN";
    case 'm':
        return "MAIN";
    case 'x':
        return "EXTENDED";
    case 'e':
        return "EXTERNAL";
    default:
        return "???";
    }
}

void PreCommit_on_commit_actions() {}
void AtEOXact_on_commit_actions(bool) {}
void AtEOSubXact_on_commit_actions(bool, SubTransactionId, SubTransactionId) {}

void CheckTableNotInUse(Relation rel, const char *stmt)
{
    /* One reference is the caller's; an index keeps one more for its table's open scan, not counted here. */
    int expected_refcnt = rel->rd_isnailed ? 2 : 1;
    if (rel->rd_refcnt != expected_refcnt)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
                        errmsg("cannot %s \"%s\" because it is being used by active queries in this session", stmt,
                               RelationGetRelationName(rel))));
    /* TODO(standin:trigger): "it has pending trigger events" once after-trigger events are queued. */
}

void register_on_commit_action(Oid, int action)
{
    /* Only DELETE ROWS and DROP need anything at commit; the list of them comes with temporary tables. */
    if (action == COMMIT_ACTION_DELETE_ROWS || action == COMMIT_ACTION_DROP)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("ON COMMIT DELETE ROWS and ON COMMIT DROP are not supported yet")));
}

void remove_on_commit_action(Oid)
{
    /* No action is registered yet (see register_on_commit_action). */
}
