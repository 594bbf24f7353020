/*
 * CREATE TABLE AS and SELECT INTO: the statement's driver and the
 * into-relation receiver, which makes the table when the executor starts so
 * that its columns carry exactly the query's output types and collations.
 */
#include "corvex.h"

#include "commands/createas.h"

#include "access/heapam.h"
#include "access/reloptions.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/toasting.h"
#include "commands/prepare.h"
#include "commands/tablecmds.h"
#include "executor/execdesc.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "parser/parse_relation.h"
#include "rewrite/rewriteHandler.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

#include <cstdio>

namespace {

struct IntoRelReceiver {
    DestReceiver pub;       /* the generic operations; kind DestIntoRel */
    IntoClause *into;       /* the target's definition */
    Relation rel;           /* the open target, between start-up and shut-down */
    CommandId output_cid;   /* command id of the inserts */
    int hi_options;         /* heap_insert options */
    BulkInsertState bistate;
};

ColumnDef *into_column_def(const char *routine, const char *colname, Form_qx_attribute attribute)
{
    ColumnDef *col = makeNode(ColumnDef);
    col->colname = pstrdup(colname);
    /* The type by OID with the column's modifier: no name to resolve again. */
    TypeName *tn = makeNode(TypeName);
    tn->typeOid = attribute->atttypid;
    tn->typemod = attribute->atttypmod;
    tn->location = -1;
    col->typeName = tn;
    col->inhcount = 0;
    col->is_local = true;
    col->collOid = attribute->attcollation;
    if (type_is_collatable(attribute->atttypid) && !OidIsValid(col->collOid))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INDETERMINATE_COLLATION),
                    errmsg("no collation was derived for column \"%s\" with collatable type %s", col->colname,
                           format_type_be(attribute->atttypid)),
                    errhint("Use the COLLATE clause to set the collation explicitly.")));
    return col;
}

void intorel_startup(DestReceiver *self, CommandType, TupleDesc typeinfo)
{
    auto *myState = reinterpret_cast<IntoRelReceiver *>(self);
    IntoClause *into = myState->into;
    Assert(into != nullptr);

    CreateStmt *create = makeNode(CreateStmt);
    create->relation = into->rel;
    create->options = into->options;
    create->oncommit = into->onCommit;
    create->tablespacename = into->tableSpaceName;

    ListItem *lc = list_head(into->colNames);
    for (int attnum = 0; attnum < typeinfo->natts; attnum++) {
        Form_qx_attribute attribute = typeinfo->attrs[attnum];
        const char *colname = NameStr(attribute->attname);
        if (lc != nullptr) {
            colname = strVal(lfirst(lc));
            lc = lnext(lc);
        }
        create->tableElts = lappend(create->tableElts, into_column_def(QX_FUNCNAME_MACRO, colname, attribute));
    }
    if (lc != nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("CREATE TABLE AS specifies too many column names")));

    Oid intoRelationId = DefineRelation(create, 'r', InvalidOid);
    /* The new columns must be visible to the TOAST decision. */
    CommandCounterIncrement();
    static const char *const validnsps[] = {"toast", nullptr};
    Datum toast_options = transformRelOptions(Datum(0), create->options, "toast", validnsps, true, false);
    (void) heap_reloptions('t', toast_options, true);
    AlterTableCreateToastTable(intoRelationId, toast_options);

    Relation intoRelationDesc = heap_open(intoRelationId, AccessExclusiveLock);

    /* The creator needs INSERT on the new table, as an INSERT would: default privileges may withhold it. */
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RE_RELATION;
    rte->relid = intoRelationId;
    rte->relkind = 'r';
    rte->requiredPerms = ACL_INSERT;
    for (int attnum = 1; attnum <= intoRelationDesc->rd_att->natts; attnum++)
        rte->modifiedCols = bms_add_member(rte->modifiedCols, attnum - FirstLowInvalidHeapAttributeNumber);
    ExecCheckRTPerms(list_make1(rte), true);

    myState->rel = intoRelationDesc;
    myState->output_cid = GetCurrentCommandId(true);
    myState->hi_options = HEAP_INSERT_SKIP_FSM;
    /* The table is new in this transaction: with minimal logging one sync at the end replaces the records. */
    if (wal_level == WAL_LEVEL_MINIMAL)
        myState->hi_options |= HEAP_INSERT_SKIP_WAL;
    myState->bistate = GetBulkInsertState();
}

void intorel_receive(TupleTableSlot *slot, DestReceiver *self)
{
    auto *myState = reinterpret_cast<IntoRelReceiver *>(self);
    HeapTuple tuple = ExecMaterializeSlot(slot);
    /* A fresh OID for each row, not the one the query read. */
    if (myState->rel->rd_rel->relhasoids)
        HeapTupleSetOid(tuple, InvalidOid);
    heap_insert(myState->rel, tuple, myState->output_cid, myState->hi_options, myState->bistate);
}

void intorel_shutdown(DestReceiver *self)
{
    auto *myState = reinterpret_cast<IntoRelReceiver *>(self);
    FreeBulkInsertState(myState->bistate);
    myState->bistate = nullptr;
    if (myState->hi_options & HEAP_INSERT_SKIP_WAL)
        heap_sync(myState->rel);
    heap_close(myState->rel, NoLock);
    myState->rel = nullptr;
}

void intorel_destroy(DestReceiver *self)
{
    pfree(self);
}

} // namespace

DestReceiver *CreateIntoRelDestReceiver(IntoClause *intoClause)
{
    auto *self = palloc0_object<IntoRelReceiver>();
    self->pub.receiveSlot = intorel_receive;
    self->pub.rStartup = intorel_startup;
    self->pub.rShutdown = intorel_shutdown;
    self->pub.rDestroy = intorel_destroy;
    self->pub.mydest = DestIntoRel;
    self->into = intoClause;
    return reinterpret_cast<DestReceiver *>(self);
}

int GetIntoRelEFlags(IntoClause *intoClause)
{
    return interpretOidsOption(intoClause->options) ? ExecFlagWithOids : ExecFlagWithoutOids;
}

void ExecCreateTableAs(CreateTableAsStmt *stmt, const char *queryString, ParamListData *params, char *completionTag)
{
    Query *query = (Query *) stmt->query;
    IntoClause *into = stmt->into;
    DestReceiver *dest = CreateIntoRelDestReceiver(into);

    if (query->commandType == CommandType::Utility && query->utilityStmt != nullptr &&
        IsA(query->utilityStmt, ExecuteStmt)) {
        ExecuteQuery((ExecuteStmt *) query->utilityStmt, into, queryString, params, dest, completionTag);
        return;
    }
    Assert(query->commandType == CommandType::Select);

    /* Rewrite a copy: the statement may run again from a portal or a function. */
    List *rewritten = QueryRewrite((Query *) copyObject(query));
    if (list_length(rewritten) != 1)
        elog(ERROR, "unexpected rewrite result for CREATE TABLE AS SELECT");
    query = static_cast<Query *>(linitial(rewritten));
    Assert(query->commandType == CommandType::Select);

    PlannedStmt *plan = qx_plan_query(query, 0, params);

    /* The query sees what earlier commands of the transaction did. */
    PushCopiedSnapshot(GetActiveSnapshot());
    UpdateActiveSnapshotCommandId();

    QueryDesc *queryDesc = CreateQueryDesc(plan, queryString, GetActiveSnapshot(), nullptr, dest, params, 0);
    ExecutorStart(queryDesc, GetIntoRelEFlags(into));
    /* With NO DATA only the receiver's start-up and shut-down run: an empty table. */
    ExecutorRun(queryDesc, into->skipData ? ScanDirectionKind::NoMovement : ScanDirectionKind::Forward, 0L);

    if (completionTag != nullptr)
        snprintf(completionTag, COMPLETION_TAG_BUFSIZE, "SELECT " UINT64_FORMAT, queryDesc->executorState->processed);

    ExecutorFinish(queryDesc);
    ExecutorEnd(queryDesc);
    FreeQueryDesc(queryDesc);
    PopActiveSnapshot();
}
