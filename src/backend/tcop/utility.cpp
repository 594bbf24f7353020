/*
 * Command tags and statement log levels: two classifications over
 * statements that never fail. Both look through a Query or PlannedStmt of
 * the utility kind into its statement.
 */
#include "corvex.h"

#include "access/xact.h"
#include "access/twophase.h"
#include "commands/dbcommands.h"
#include "commands/cluster.h"
#include "commands/extension.h"
#include "commands/foreigncmds.h"
#include "commands/tablespace.h"
#include "access/reloptions.h"
#include "catalog/toasting.h"
#include "commands/alter.h"
#include "commands/async.h"
#include "commands/copy.h"
#include "commands/discard.h"
#include "commands/collationcmds.h"
#include "commands/conversioncmds.h"
#include "commands/explain.h"
#include "commands/lockcmds.h"
#include "commands/portalcmds.h"
#include "commands/prepare.h"
#include "commands/schemacmds.h"
#include "catalog/catalog.h"
#include "catalog/namespace.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "commands/proclang.h"
#include "commands/defrem.h"
#include "commands/tablecmds.h"
#include "commands/view.h"
#include "commands/createas.h"
#include "commands/vacuum.h"
#include "commands/tsearchcmds.h"
#include "commands/typecmds.h"
#include "commands/comment.h"
#include "commands/seclabel.h"
#include "commands/user.h"
#include "commands/sequence.h"
#include "commands/trigger.h"
#include "parser/parse_utilcmd.h"
#include "nodes/plannodes.h"
#include "access/xlog.h"
#include "access/tupdesc.h"
#include "miscadmin.h"
#include "qxmaster/bgwriter.h"
#include "rewrite/rewriteDefine.h"
#include "storage/fd.h"
#include "tcop/dest.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/dfmgr.h"
#include "utils/plancache.h"
#include "utils/portal.h"
#include "utils/guc.h"

#include <cstring>

namespace {

const char *transaction_tag(TransactionKind kind)
{
    switch (kind) {
    case TRANS_STMT_BEGIN:
        return "BEGIN";
    case TRANS_STMT_START:
        return "START TRANSACTION";
    case TRANS_STMT_COMMIT:
        return "COMMIT";
    case TRANS_STMT_ROLLBACK:
    case TRANS_STMT_ROLLBACK_TO:
        return "ROLLBACK";
    case TRANS_STMT_SAVEPOINT:
        return "SAVEPOINT";
    case TRANS_STMT_RELEASE:
        return "RELEASE";
    case TRANS_STMT_PREPARE:
        return "PREPARE TRANSACTION";
    case TRANS_STMT_COMMIT_PREPARED:
        return "COMMIT PREPARED";
    case TRANS_STMT_ROLLBACK_PREPARED:
        return "ROLLBACK PREPARED";
    }
    return "???";
}

const char *define_tag(ObjectKind kind)
{
    switch (kind) {
    case OBJECT_AGGREGATE:
        return "CREATE AGGREGATE";
    case OBJECT_COLLATION:
        return "CREATE COLLATION";
    case OBJECT_OPERATOR:
        return "CREATE OPERATOR";
    case OBJECT_TSCONFIGURATION:
        return "CREATE TEXT SEARCH CONFIGURATION";
    case OBJECT_TSDICTIONARY:
        return "CREATE TEXT SEARCH DICTIONARY";
    case OBJECT_TSPARSER:
        return "CREATE TEXT SEARCH PARSER";
    case OBJECT_TSTEMPLATE:
        return "CREATE TEXT SEARCH TEMPLATE";
    case OBJECT_TYPE:
        return "CREATE TYPE";
    default:
        return "???";
    }
}

const char *drop_tag(ObjectKind kind)
{
    switch (kind) {
    case OBJECT_AGGREGATE:
        return "DROP AGGREGATE";
    case OBJECT_CAST:
        return "DROP CAST";
    case OBJECT_COLLATION:
        return "DROP COLLATION";
    case OBJECT_CONVERSION:
        return "DROP CONVERSION";
    case OBJECT_DOMAIN:
        return "DROP DOMAIN";
    case OBJECT_EXTENSION:
        return "DROP EXTENSION";
    case OBJECT_FDW:
        return "DROP FOREIGN DATA WRAPPER";
    case OBJECT_FOREIGN_SERVER:
        return "DROP SERVER";
    case OBJECT_FOREIGN_TABLE:
        return "DROP FOREIGN TABLE";
    case OBJECT_FUNCTION:
        return "DROP FUNCTION";
    case OBJECT_INDEX:
        return "DROP INDEX";
    case OBJECT_LANGUAGE:
        return "DROP LANGUAGE";
    case OBJECT_OPCLASS:
        return "DROP OPERATOR CLASS";
    case OBJECT_OPERATOR:
        return "DROP OPERATOR";
    case OBJECT_OPFAMILY:
        return "DROP OPERATOR FAMILY";
    case OBJECT_RULE:
        return "DROP RULE";
    case OBJECT_SCHEMA:
        return "DROP SCHEMA";
    case OBJECT_SEQUENCE:
        return "DROP SEQUENCE";
    case OBJECT_TABLE:
        return "DROP TABLE";
    case OBJECT_TRIGGER:
        return "DROP TRIGGER";
    case OBJECT_TSCONFIGURATION:
        return "DROP TEXT SEARCH CONFIGURATION";
    case OBJECT_TSDICTIONARY:
        return "DROP TEXT SEARCH DICTIONARY";
    case OBJECT_TSPARSER:
        return "DROP TEXT SEARCH PARSER";
    case OBJECT_TSTEMPLATE:
        return "DROP TEXT SEARCH TEMPLATE";
    case OBJECT_TYPE:
        return "DROP TYPE";
    case OBJECT_VIEW:
        return "DROP VIEW";
    default:
        /* Roles, columns, constraints ... are not dropped through DropStmt. */
        return "???";
    }
}

const char *unknown_command_type(CommandType type)
{
    elog(WARNING, "unrecognized commandType: %d", (int) type);
    return "???";
}

LogStmtLevel unknown_command_type_level(CommandType type)
{
    elog(WARNING, "unrecognized commandType: %d", (int) type);
    return LOGSTMT_ALL;
}

/* Whether the EXPLAIN runs its statement: the last "analyze" option decides. */
bool explain_analyzes(const ExplainStmt *stmt)
{
    bool analyze = false;
    const ListItem *lc;
    foreach (lc, stmt->options) {
        auto *opt = (DefElem *) lfirst(lc);
        if (strcmp(opt->defname, "analyze") == 0)
            analyze = defGetBoolean(opt);
    }
    return analyze;
}

/* The raw statement of a prepared statement of that name, or null. */
Node *prepared_statement_tree(const char *name)
{
    PreparedStatement *entry = FetchPreparedStatement(name, false);
    return entry != nullptr ? entry->plansource->raw_parse_tree : nullptr;
}

} // namespace

const char *AlterObjectTypeCommandTag(ObjectKind objtype)
{
    switch (objtype) {
    case OBJECT_AGGREGATE:
        return "ALTER AGGREGATE";
    case OBJECT_ATTRIBUTE:
    case OBJECT_TYPE:
        return "ALTER TYPE";
    case OBJECT_CAST:
        return "ALTER CAST";
    case OBJECT_COLUMN:
    case OBJECT_CONSTRAINT:
    case OBJECT_TABLE:
        return "ALTER TABLE";
    case OBJECT_COLLATION:
        return "ALTER COLLATION";
    case OBJECT_CONVERSION:
        return "ALTER CONVERSION";
    case OBJECT_DATABASE:
        return "ALTER DATABASE";
    case OBJECT_DOMAIN:
        return "ALTER DOMAIN";
    case OBJECT_EXTENSION:
        return "ALTER EXTENSION";
    case OBJECT_FDW:
        return "ALTER FOREIGN DATA WRAPPER";
    case OBJECT_FOREIGN_SERVER:
        return "ALTER SERVER";
    case OBJECT_FOREIGN_TABLE:
        return "ALTER FOREIGN TABLE";
    case OBJECT_FUNCTION:
        return "ALTER FUNCTION";
    case OBJECT_INDEX:
        return "ALTER INDEX";
    case OBJECT_LANGUAGE:
        return "ALTER LANGUAGE";
    case OBJECT_LARGEOBJECT:
        return "ALTER LARGE OBJECT";
    case OBJECT_OPCLASS:
        return "ALTER OPERATOR CLASS";
    case OBJECT_OPERATOR:
        return "ALTER OPERATOR";
    case OBJECT_OPFAMILY:
        return "ALTER OPERATOR FAMILY";
    case OBJECT_ROLE:
        return "ALTER ROLE";
    case OBJECT_RULE:
        return "ALTER RULE";
    case OBJECT_SCHEMA:
        return "ALTER SCHEMA";
    case OBJECT_SEQUENCE:
        return "ALTER SEQUENCE";
    case OBJECT_TABLESPACE:
        return "ALTER TABLESPACE";
    case OBJECT_TRIGGER:
        return "ALTER TRIGGER";
    case OBJECT_TSCONFIGURATION:
        return "ALTER TEXT SEARCH CONFIGURATION";
    case OBJECT_TSDICTIONARY:
        return "ALTER TEXT SEARCH DICTIONARY";
    case OBJECT_TSPARSER:
        return "ALTER TEXT SEARCH PARSER";
    case OBJECT_TSTEMPLATE:
        return "ALTER TEXT SEARCH TEMPLATE";
    case OBJECT_VIEW:
        return "ALTER VIEW";
    }
    return "???";
}

const char *CreateCommandTag(Node *parsetree)
{
    switch (nodeTag(parsetree)) {
    case T_InsertStmt:
        return "INSERT";
    case T_DeleteStmt:
        return "DELETE";
    case T_UpdateStmt:
        return "UPDATE";
    case T_SelectStmt:
        return "SELECT";
    case T_TransactionStmt:
        return transaction_tag(((TransactionStmt *) parsetree)->kind);
    case T_DeclareCursorStmt:
        return "DECLARE CURSOR";
    case T_ClosePortalStmt:
        return ((ClosePortalStmt *) parsetree)->portalname == nullptr ? "CLOSE CURSOR ALL" : "CLOSE CURSOR";
    case T_FetchStmt:
        return ((FetchStmt *) parsetree)->is_move ? "MOVE" : "FETCH";
    case T_AlterDomainStmt:
        return "ALTER DOMAIN";
    case T_CreateTableSpaceStmt:
        return "CREATE TABLESPACE";
    case T_DropTableSpaceStmt:
        return "DROP TABLESPACE";
    case T_AlterTableSpaceOptionsStmt:
        return "ALTER TABLESPACE";
    case T_CreateExtensionStmt:
        return "CREATE EXTENSION";
    case T_AlterExtensionStmt:
    case T_AlterExtensionContentsStmt:
        return "ALTER EXTENSION";
    case T_CreateFdwStmt:
        return "CREATE FOREIGN DATA WRAPPER";
    case T_AlterFdwStmt:
        return "ALTER FOREIGN DATA WRAPPER";
    case T_CreateForeignServerStmt:
        return "CREATE SERVER";
    case T_AlterForeignServerStmt:
        return "ALTER SERVER";
    case T_RoleaddMappingStmt:
        return "CREATE USER MAPPING";
    case T_AlterUserMappingStmt:
        return "ALTER USER MAPPING";
    case T_RoledropMappingStmt:
        return "DROP USER MAPPING";
    case T_CreateForeignTableStmt:
        return "CREATE FOREIGN TABLE";
    case T_DropStmt:
        return drop_tag(((DropStmt *) parsetree)->objkind);
    case T_TruncateStmt:
        return "TRUNCATE TABLE";
    case T_CommentStmt:
        return "COMMENT";
    case T_SecLabelStmt:
        return "SECURITY LABEL";
    case T_CopyStmt:
        return "COPY";
    case T_RenameStmt:
        return AlterObjectTypeCommandTag(((RenameStmt *) parsetree)->objkind);
    case T_AlterObjectSchemaStmt:
        return AlterObjectTypeCommandTag(((AlterObjectSchemaStmt *) parsetree)->objkind);
    case T_AlterOwnerStmt:
        return AlterObjectTypeCommandTag(((AlterOwnerStmt *) parsetree)->objkind);
    case T_AlterTableStmt:
        return AlterObjectTypeCommandTag(((AlterTableStmt *) parsetree)->relkind);
    case T_AlterDefaultPrivilegesStmt:
        return "ALTER DEFAULT PRIVILEGES";
    case T_GrantStmt:
        return ((GrantStmt *) parsetree)->is_grant ? "GRANT" : "REVOKE";
    case T_GrantRoleStmt:
        return ((GrantRoleStmt *) parsetree)->is_grant ? "GRANT ROLE" : "REVOKE ROLE";
    case T_DefineStmt:
        return define_tag(((DefineStmt *) parsetree)->objkind);
    case T_CompositeTypeStmt:
    case T_CreateEnumStmt:
    case T_CreateRangeStmt:
        return "CREATE TYPE";
    case T_AlterEnumStmt:
        return "ALTER TYPE";
    case T_ViewStmt:
        return "CREATE VIEW";
    case T_CreateFunctionStmt:
        return "CREATE FUNCTION";
    case T_IndexStmt:
        return "CREATE INDEX";
    case T_RuleStmt:
        return "CREATE RULE";
    case T_CreateSeqStmt:
        return "CREATE SEQUENCE";
    case T_AlterSeqStmt:
        return "ALTER SEQUENCE";
    case T_DoStmt:
        return "DO";
    case T_DbaddStmt:
        return "CREATE DATABASE";
    case T_AlterDatabaseStmt:
    case T_AlterDatabaseSetStmt:
        return "ALTER DATABASE";
    case T_DbdropStmt:
        return "DROP DATABASE";
    case T_NotifyStmt:
        return "NOTIFY";
    case T_ListenStmt:
        return "LISTEN";
    case T_UnlistenStmt:
        return "UNLISTEN";
    case T_LoadStmt:
        return "LOAD";
    case T_ClusterStmt:
        return "CLUSTER";
    case T_VacuumStmt:
        return (((VacuumStmt *) parsetree)->options & VACOPT_VACUUM) ? "VACUUM" : "ANALYZE";
    case T_ExplainStmt:
        return "EXPLAIN";
    case T_CreateTableAsStmt:
        return ((CreateTableAsStmt *) parsetree)->is_select_into ? "SELECT INTO" : "CREATE TABLE AS";
    case T_VariableSetStmt:
        switch (((VariableSetStmt *) parsetree)->kind) {
        case VAR_SET_VALUE:
        case VAR_SET_DEFAULT:
        case VAR_SET_CURRENT:
        case VAR_SET_MULTI:
            return "SET";
        case VAR_RESET:
        case VAR_RESET_ALL:
            return "RESET";
        }
        return "???";
    case T_VariableShowStmt:
        return "SHOW";
    case T_DiscardStmt:
        switch (((DiscardStmt *) parsetree)->target) {
        case DISCARD_ALL:
            return "DISCARD ALL";
        case DISCARD_PLANS:
            return "DISCARD PLANS";
        case DISCARD_TEMP:
            return "DISCARD TEMP";
        }
        return "???";
    case T_CreateTrigStmt:
        return "CREATE TRIGGER";
    case T_CreatePLangStmt:
        return "CREATE LANGUAGE";
    case T_CreateRoleStmt:
        return "CREATE ROLE";
    case T_AlterRoleStmt:
    case T_AlterRoleSetStmt:
        return "ALTER ROLE";
    case T_DropRoleStmt:
        return "DROP ROLE";
    case T_DropOwnedStmt:
        return "DROP OWNED";
    case T_ReassignOwnedStmt:
        return "REASSIGN OWNED";
    case T_LockStmt:
        return "LOCK TABLE";
    case T_ConstraintsSetStmt:
        return "SET CONSTRAINTS";
    case T_CheckpointStmt:
        return "CHECKPOINT";
    case T_ReindexStmt:
        return "REINDEX";
    case T_CreateConversionStmt:
        return "CREATE CONVERSION";
    case T_CreateCastStmt:
        return "CREATE CAST";
    case T_CreateOpClassStmt:
        return "CREATE OPERATOR CLASS";
    case T_CreateOpFamilyStmt:
        return "CREATE OPERATOR FAMILY";
    case T_AlterOpFamilyStmt:
        return "ALTER OPERATOR FAMILY";
    case T_AlterTSDictionaryStmt:
        return "ALTER TEXT SEARCH DICTIONARY";
    case T_AlterTSConfigurationStmt:
        return "ALTER TEXT SEARCH CONFIGURATION";
    case T_PrepareStmt:
        return "PREPARE";
    case T_ExecuteStmt:
        return "EXECUTE";
    case T_DeallocateStmt:
        return ((DeallocateStmt *) parsetree)->name == nullptr ? "DEALLOCATE ALL" : "DEALLOCATE";
    case T_CreateStmt:
        return "CREATE TABLE";
    case T_CreateDomainStmt:
        return "CREATE DOMAIN";
    case T_CreateSchemaStmt:
        return "CREATE SCHEMA";
    case T_AlterFunctionStmt:
        return "ALTER FUNCTION";

    case T_Query: {
        auto *stmt = (Query *) parsetree;
        switch (stmt->commandType) {
        case CommandType::Select:
            /* A DECLARE CURSOR is analysed into a SELECT that carries the declaration. */
            if (stmt->utilityStmt != nullptr)
                return "DECLARE CURSOR";
            if (stmt->rowMarks != NIL)
                return ((RowMarkClause *) linitial(stmt->rowMarks))->forUpdate ? "SELECT FOR UPDATE"
                                                                                 : "SELECT FOR SHARE";
            return "SELECT";
        case CommandType::Update:
            return "UPDATE";
        case CommandType::Insert:
            return "INSERT";
        case CommandType::Delete:
            return "DELETE";
        case CommandType::Utility:
            return CreateCommandTag(stmt->utilityStmt);
        default:
            return unknown_command_type(stmt->commandType);
        }
    }
    case T_PlannedStmt: {
        auto *stmt = (PlannedStmt *) parsetree;
        switch (stmt->commandType) {
        case CommandType::Select:
            if (stmt->utilityStmt != nullptr)
                return "DECLARE CURSOR";
            if (stmt->rowMarks != NIL)
                return ((PlanRowMark *) linitial(stmt->rowMarks))->markType == RowMarkKind::Exclusive
                           ? "SELECT FOR UPDATE"
                           : "SELECT FOR SHARE";
            return "SELECT";
        case CommandType::Update:
            return "UPDATE";
        case CommandType::Insert:
            return "INSERT";
        case CommandType::Delete:
            return "DELETE";
        default:
            return unknown_command_type(stmt->commandType);
        }
    }
    default:
        elog(WARNING, "unrecognized node type: %d", (int) nodeTag(parsetree));
        return "???";
    }
}

LogStmtLevel GetCommandLogLevel(Node *parsetree)
{
    switch (nodeTag(parsetree)) {
    case T_InsertStmt:
    case T_DeleteStmt:
    case T_UpdateStmt:
    case T_TruncateStmt:
        return LOGSTMT_MOD;
    case T_SelectStmt:
        return ((SelectStmt *) parsetree)->intoClause != nullptr ? LOGSTMT_DDL : LOGSTMT_ALL;
    case T_CopyStmt:
        return ((CopyStmt *) parsetree)->is_from ? LOGSTMT_MOD : LOGSTMT_ALL;
    case T_ClosePortalStmt:
    case T_FetchStmt:
    case T_DoStmt:
    case T_NotifyStmt:
    case T_ListenStmt:
    case T_UnlistenStmt:
    case T_TransactionStmt:
    case T_LoadStmt:
    case T_VacuumStmt:
    case T_VariableSetStmt:
    case T_VariableShowStmt:
    case T_DiscardStmt:
    case T_LockStmt:
    case T_ConstraintsSetStmt:
    case T_ReindexStmt:
    case T_CheckpointStmt:
    case T_DeallocateStmt:
    case T_DeclareCursorStmt:
        return LOGSTMT_ALL;
    case T_ExplainStmt: {
        auto *stmt = (ExplainStmt *) parsetree;
        /* Only an EXPLAIN that runs its statement is logged as that statement. */
        return explain_analyzes(stmt) ? GetCommandLogLevel(stmt->query) : LOGSTMT_ALL;
    }
    case T_PrepareStmt:
        return GetCommandLogLevel(((PrepareStmt *) parsetree)->query);
    case T_ExecuteStmt: {
        Node *prepared = prepared_statement_tree(((ExecuteStmt *) parsetree)->name);
        return prepared != nullptr ? GetCommandLogLevel(prepared) : LOGSTMT_ALL;
    }
    case T_Query: {
        auto *stmt = (Query *) parsetree;
        switch (stmt->commandType) {
        case CommandType::Select:
            return LOGSTMT_ALL;
        case CommandType::Update:
        case CommandType::Insert:
        case CommandType::Delete:
            return LOGSTMT_MOD;
        case CommandType::Utility:
            return GetCommandLogLevel(stmt->utilityStmt);
        default:
            return unknown_command_type_level(stmt->commandType);
        }
    }
    case T_PlannedStmt: {
        auto *stmt = (PlannedStmt *) parsetree;
        switch (stmt->commandType) {
        case CommandType::Select:
            return LOGSTMT_ALL;
        case CommandType::Update:
        case CommandType::Insert:
        case CommandType::Delete:
            return LOGSTMT_MOD;
        default:
            return unknown_command_type_level(stmt->commandType);
        }
    }
    /* Definitions, ALTER, DROP, GRANT and REVOKE, COMMENT, SECURITY LABEL, roles, databases, tablespaces. */
    case T_CreateTableAsStmt:
    case T_ClusterStmt:
    case T_AlterTableStmt:
    case T_AlterDomainStmt:
    case T_GrantStmt:
    case T_GrantRoleStmt:
    case T_AlterDefaultPrivilegesStmt:
    case T_CreateStmt:
    case T_CreateForeignTableStmt:
    case T_CreateTableSpaceStmt:
    case T_DropTableSpaceStmt:
    case T_AlterTableSpaceOptionsStmt:
    case T_CreateExtensionStmt:
    case T_AlterExtensionStmt:
    case T_AlterExtensionContentsStmt:
    case T_CreateFdwStmt:
    case T_AlterFdwStmt:
    case T_CreateForeignServerStmt:
    case T_AlterForeignServerStmt:
    case T_RoleaddMappingStmt:
    case T_AlterUserMappingStmt:
    case T_RoledropMappingStmt:
    case T_DropStmt:
    case T_CommentStmt:
    case T_SecLabelStmt:
    case T_RenameStmt:
    case T_AlterObjectSchemaStmt:
    case T_AlterOwnerStmt:
    case T_DefineStmt:
    case T_CompositeTypeStmt:
    case T_CreateEnumStmt:
    case T_CreateRangeStmt:
    case T_AlterEnumStmt:
    case T_ViewStmt:
    case T_CreateFunctionStmt:
    case T_AlterFunctionStmt:
    case T_IndexStmt:
    case T_RuleStmt:
    case T_CreateSeqStmt:
    case T_AlterSeqStmt:
    case T_DbaddStmt:
    case T_AlterDatabaseStmt:
    case T_AlterDatabaseSetStmt:
    case T_DbdropStmt:
    case T_CreateTrigStmt:
    case T_CreatePLangStmt:
    case T_CreateRoleStmt:
    case T_AlterRoleStmt:
    case T_AlterRoleSetStmt:
    case T_DropRoleStmt:
    case T_DropOwnedStmt:
    case T_ReassignOwnedStmt:
    case T_CreateConversionStmt:
    case T_CreateCastStmt:
    case T_CreateOpClassStmt:
    case T_CreateOpFamilyStmt:
    case T_AlterOpFamilyStmt:
    case T_AlterTSDictionaryStmt:
    case T_AlterTSConfigurationStmt:
    case T_CreateDomainStmt:
    case T_CreateSchemaStmt:
        return LOGSTMT_DDL;
    default:
        elog(WARNING, "unrecognized node type: %d", (int) nodeTag(parsetree));
        return LOGSTMT_ALL;
    }
}

void PreventCommandIfReadOnly(const char *cmdname)
{
    if (XactReadOnly)
        ereport(ERROR, (errcode(ERRCODE_READ_ONLY_SQL_TRANSACTION),
                        errmsg("cannot execute %s in a read-only transaction", cmdname)));
}

bool UtilityReturnsTuples(Node *parsetree)
{
    switch (nodeTag(parsetree)) {
    case T_FetchStmt: {
        FetchStmt *stmt = (FetchStmt *) parsetree;
        if (stmt->is_move)
            return false;
        /* A missing portal is reported by the FETCH itself. */
        Portal portal = GetPortalByName(stmt->portalname);
        return portal != nullptr && portal->resultDesc != nullptr;
    }
    case T_ExecuteStmt: {
        PreparedStatement *entry = FetchPreparedStatement(((ExecuteStmt *) parsetree)->name, false);
        return entry != nullptr && entry->plansource->resultDesc != nullptr;
    }
    case T_ExplainStmt:
    case T_VariableShowStmt:
        return true;
    default:
        return false;
    }
}

tupleDesc *UtilityTupleDescriptor(Node *parsetree)
{
    switch (nodeTag(parsetree)) {
    case T_FetchStmt: {
        FetchStmt *stmt = (FetchStmt *) parsetree;
        if (stmt->is_move)
            return nullptr;
        Portal portal = GetPortalByName(stmt->portalname);
        return portal != nullptr && portal->resultDesc != nullptr ? CreateTupleDescCopy(portal->resultDesc) : nullptr;
    }
    case T_VariableShowStmt:
        return GetQXVariableResultDesc(((VariableShowStmt *) parsetree)->name);
    case T_ExplainStmt:
        return ExplainResultDesc((ExplainStmt *) parsetree);
    case T_ExecuteStmt: {
        PreparedStatement *entry = FetchPreparedStatement(((ExecuteStmt *) parsetree)->name, false);
        return entry != nullptr ? FetchPreparedStatementResultDesc(entry) : nullptr;
    }
    default:
        return nullptr;
    }
}

Query *UtilityContainsQuery(Node *parsetree)
{
    if (parsetree == nullptr)
        return nullptr;
    switch (nodeTag(parsetree)) {
    case T_ExplainStmt: {
        Query *query = (Query *) ((ExplainStmt *) parsetree)->query;
        if (query == nullptr || !IsA(query, Query))
            return nullptr;
        if (query->commandType == CommandType::Utility)
            return UtilityContainsQuery(query->utilityStmt);
        return query;
    }
    case T_CreateTableAsStmt: {
        Node *query = ((CreateTableAsStmt *) parsetree)->query;
        return IsA(query, Query) ? (Query *) query : nullptr;
    }
    default:
        return nullptr;
    }
}

ProcessUtility_hook_type ProcessUtility_hook = nullptr;

void ProcessUtility(Node *parsetree, const char *queryString, ParamListData *params, bool isTopLevel,
                    DestReceiver *dest, char *completionTag)
{
    Assert(queryString != nullptr);
    if (ProcessUtility_hook != nullptr)
        ProcessUtility_hook(parsetree, queryString, params, isTopLevel, dest, completionTag);
    else
        standard_ProcessUtility(parsetree, queryString, params, isTopLevel, dest, completionTag);
}

void PreventCommandDuringRecovery(const char *cmdname)
{
    if (RecoveryInProgress())
        ereport(ERROR, (errcode(ERRCODE_READ_ONLY_SQL_TRANSACTION),
                        errmsg("cannot execute %s during recovery", cmdname)));
}

static void CheckRestrictedOperation(const char *cmdname)
{
    if (InSecurityRestrictedOperation())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("cannot execute %s within security-restricted operation", cmdname)));
}

bool CommandIsReadOnly(Node *parsetree)
{
    if (!IsA(parsetree, PlannedStmt))
        return false;
    PlannedStmt *stmt = (PlannedStmt *) parsetree;
    switch (stmt->commandType) {
    case CommandType::Select:
        if (stmt->rowMarks != NIL)
            return false; /* SELECT FOR UPDATE/SHARE */
        return !stmt->hasModifyingCTE;
    case CommandType::Update:
    case CommandType::Insert:
    case CommandType::Delete:
        return false;
    default:
        elog(WARNING, "unrecognized commandType: %d", (int) stmt->commandType);
        return false;
    }
}

/* Statements refused in a read-only transaction. */
static void check_xact_readonly(Node *parsetree)
{
    if (!XactReadOnly)
        return;
    switch (nodeTag(parsetree)) {
    case T_AlterTableStmt:
    case T_AlterDomainStmt:
    case T_GrantStmt:
    case T_GrantRoleStmt:
    case T_AlterDefaultPrivilegesStmt:
    case T_CreateStmt:
    case T_DefineStmt:
    case T_DropStmt:
    case T_TruncateStmt:
    case T_CommentStmt:
    case T_IndexStmt:
    case T_CreateFunctionStmt:
    case T_AlterFunctionStmt:
    case T_RenameStmt:
    case T_RuleStmt:
    case T_ViewStmt:
    case T_CreateDomainStmt:
    case T_DbaddStmt:
    case T_DbdropStmt:
    case T_CreateTableAsStmt:
    case T_CreateSeqStmt:
    case T_AlterSeqStmt:
    case T_CreateTrigStmt:
    case T_CreatePLangStmt:
    case T_CreateRoleStmt:
    case T_AlterRoleStmt:
    case T_DropRoleStmt:
    case T_CreateSchemaStmt:
    case T_AlterDatabaseStmt:
    case T_AlterDatabaseSetStmt:
    case T_AlterRoleSetStmt:
    case T_CreateConversionStmt:
    case T_CreateCastStmt:
    case T_CreateOpClassStmt:
    case T_CreateOpFamilyStmt:
    case T_AlterOpFamilyStmt:
    case T_CreateTableSpaceStmt:
    case T_DropTableSpaceStmt:
    case T_AlterObjectSchemaStmt:
    case T_AlterOwnerStmt:
    case T_DropOwnedStmt:
    case T_ReassignOwnedStmt:
    case T_CompositeTypeStmt:
    case T_CreateEnumStmt:
    case T_CreateRangeStmt:
    case T_AlterEnumStmt:
    case T_AlterTSDictionaryStmt:
    case T_AlterTSConfigurationStmt:
    case T_CreateFdwStmt:
    case T_AlterFdwStmt:
    case T_CreateForeignServerStmt:
    case T_AlterForeignServerStmt:
    case T_RoleaddMappingStmt:
    case T_AlterUserMappingStmt:
    case T_RoledropMappingStmt:
    case T_AlterTableSpaceOptionsStmt:
    case T_SecLabelStmt:
    case T_CreateForeignTableStmt:
    case T_CreateExtensionStmt:
    case T_AlterExtensionStmt:
    case T_AlterExtensionContentsStmt:
        PreventCommandIfReadOnly(CreateCommandTag(parsetree));
        break;
    default:
        break;
    }
}

static void ProcessTransactionStmt(TransactionStmt *stmt, bool isTopLevel, char *completionTag)
{
    ListItem *lc;
    switch (stmt->kind) {
    case TRANS_STMT_BEGIN:
    case TRANS_STMT_START:
        BeginTransactionBlock();
        foreach (lc, stmt->options) {
            DefElem *item = (DefElem *) lfirst(lc);
            if (strcmp(item->defname, "transaction_isolation") == 0 ||
                strcmp(item->defname, "transaction_read_only") == 0 ||
                strcmp(item->defname, "transaction_deferrable") == 0)
                SetQXVariable(item->defname, list_make1(item->arg), true);
        }
        break;
    case TRANS_STMT_COMMIT:
        if (!EndTransactionBlock() && completionTag != nullptr)
            strcpy(completionTag, "ROLLBACK");
        break;
    case TRANS_STMT_ROLLBACK:
        UserAbortTransactionBlock();
        break;
    case TRANS_STMT_SAVEPOINT: {
        RequireTransactionChain(isTopLevel, "SAVEPOINT");
        const char *name = nullptr;
        foreach (lc, stmt->options) {
            DefElem *elem = (DefElem *) lfirst(lc);
            if (strcmp(elem->defname, "savepoint_name") == 0)
                name = strVal(elem->arg);
        }
        Assert(name != nullptr);
        DefineSavepoint(name);
        break;
    }
    case TRANS_STMT_RELEASE:
        RequireTransactionChain(isTopLevel, "RELEASE SAVEPOINT");
        ReleaseSavepoint(stmt->options);
        break;
    case TRANS_STMT_ROLLBACK_TO:
        RequireTransactionChain(isTopLevel, "ROLLBACK TO SAVEPOINT");
        RollbackToSavepoint(stmt->options);
        break;
    case TRANS_STMT_PREPARE:
        PreventCommandDuringRecovery("PREPARE TRANSACTION");
        if (!PrepareTransactionBlock(stmt->gid) && completionTag != nullptr)
            strcpy(completionTag, "ROLLBACK");
        break;
    case TRANS_STMT_COMMIT_PREPARED:
    case TRANS_STMT_ROLLBACK_PREPARED: {
        bool commit = stmt->kind == TRANS_STMT_COMMIT_PREPARED;
        const char *what = commit ? "COMMIT PREPARED" : "ROLLBACK PREPARED";
        PreventTransactionChain(isTopLevel, what);
        PreventCommandDuringRecovery(what);
        FinishPreparedTransaction(stmt->gid, commit);
        break;
    }
    }
}

/* DROP of relations goes to their own removal command; CONCURRENTLY commits transactions of its own. */
static bool drop_goes_to_relation_removal(DropStmt *stmt, bool isTopLevel)
{
    switch (stmt->objkind) {
    case OBJECT_INDEX:
        if (stmt->concurrently)
            PreventTransactionChain(isTopLevel, "DROP INDEX CONCURRENTLY");
        return true;
    case OBJECT_TABLE:
    case OBJECT_SEQUENCE:
    case OBJECT_VIEW:
    case OBJECT_FOREIGN_TABLE:
        return true;
    default:
        return false;
    }
}

/* ERROR unless the current user owns the relation (and, with noCatalogs, it is no system catalog). */
static void CheckRelationOwnership(RangeVar *rel, bool noCatalogs)
{
    Oid relOid = RangeVarGetRelid(rel, NoLock, false);
    HeapTuple tuple = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relOid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relOid);
    if (!qx_class_ownercheck(relOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, rel->relname);
    auto *classform = reinterpret_cast<Form_qx_class>(reinterpret_cast<char *>(tuple->t_data) + tuple->t_data->t_hoff);
    if (noCatalogs && !allowSystemTableMods && IsSystemClass(relOid, classform))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog", rel->relname)));
    ReleaseSysCache(tuple);
}

/* CREATE INDEX: analysed first, then built; a concurrent build commits transactions of its own. */
static void ProcessIndexStmt(IndexStmt *stmt, const char *queryString, bool isTopLevel)
{
    if (stmt->concurrent)
        PreventTransactionChain(isTopLevel, "CREATE INDEX CONCURRENTLY");
    CheckRelationOwnership(stmt->relation, true);
    stmt = transformIndexStmt(stmt, queryString);
    DefineIndex(stmt, InvalidOid, false, true, false, false);
}

static void ProcessReindexStmt(ReindexStmt *stmt, bool isTopLevel)
{
    PreventCommandDuringRecovery("REINDEX");
    switch (stmt->objkind) {
    case OBJECT_INDEX:
        ReindexIndex(stmt->relation);
        break;
    case OBJECT_TABLE:
        ReindexTable(stmt->relation);
        break;
    case OBJECT_DATABASE:
        /* One transaction per table: a surrounding block would make that impossible. */
        PreventTransactionChain(isTopLevel, "REINDEX DATABASE");
        ReindexDatabase(stmt->name, stmt->system_catalogs, stmt->user_tables);
        break;
    default:
        elog(ERROR, "unrecognized object type: %d", (int) stmt->objkind);
    }
}

/* Runs the statements transformCreateStmt makes of a CREATE TABLE, in order. */
static void ProcessCreateTable(CreateStmt *parsetree, const char *queryString, ParamListData *params)
{
    List *stmts = transformCreateStmt(parsetree, queryString);
    ListItem *l;
    foreach(l, stmts)
    {
        Node *stmt = static_cast<Node *>(lfirst(l));
        if (IsA(stmt, CreateForeignTableStmt)) {
            Oid relOid = DefineRelation((CreateStmt *) stmt, 'f', InvalidOid);
            CreateForeignTable((CreateForeignTableStmt *) stmt, relOid);
        } else if (IsA(stmt, CreateStmt)) {
            auto *cstmt = (CreateStmt *) stmt;
            Oid relOid = DefineRelation(cstmt, 'r', InvalidOid);
            /* The new columns must be visible to the TOAST decision. */
            CommandCounterIncrement();
            static const char *const validnsps[] = {"toast", nullptr};
            Datum toast_options = transformRelOptions(Datum(0), cstmt->options, "toast", validnsps, true, false);
            (void) heap_reloptions('t', toast_options, true);
            AlterTableCreateToastTable(relOid, toast_options);
        } else if (IsA(stmt, IndexStmt)) {
            DefineIndex((IndexStmt *) stmt, InvalidOid, false, true, false, false);
        } else {
            ProcessUtility(stmt, queryString, params, false, None_Receiver, nullptr);
        }
        /* Each statement sees what the one before it made. */
        if (lnext(l) != nullptr)
            CommandCounterIncrement();
    }
}

/*
 * ALTER TABLE: lock the relation, transform the statement (which may add
 * statements to run before and after) and run each in order.
 */
static void ProcessAlterTable(AlterTableStmt *atstmt, const char *queryString, ParamListData *params)
{
    LockMode lockmode = AlterTableGetLockLevel(atstmt->cmds);
    Oid relid = AlterTableLookupRelation(atstmt, lockmode);
    if (!OidIsValid(relid)) {
        ereport(NOTICE, (errmsg("relation \"%s\" does not exist, skipping", atstmt->relation->relname)));
        return;
    }
    List *stmts = transformAlterTableStmt(atstmt, queryString);
    ListItem *l;
    foreach(l, stmts)
    {
        Node *stmt = static_cast<Node *>(lfirst(l));
        if (IsA(stmt, AlterTableStmt))
            AlterTable(relid, lockmode, (AlterTableStmt *) stmt);
        else
            ProcessUtility(stmt, queryString, params, false, None_Receiver, nullptr);
        /* Each statement sees what the one before it made. */
        if (lnext(l) != nullptr)
            CommandCounterIncrement();
    }
}

void standard_ProcessUtility(Node *parsetree, const char *queryString, ParamListData *params, bool isTopLevel,
                             DestReceiver *dest, char *completionTag)
{
    check_xact_readonly(parsetree);
    if (completionTag != nullptr)
        completionTag[0] = '\0';

    switch (nodeTag(parsetree)) {
    case T_TransactionStmt:
        ProcessTransactionStmt((TransactionStmt *) parsetree, isTopLevel, completionTag);
        break;
    case T_VariableSetStmt:
        ExecSetVariableStmt((VariableSetStmt *) parsetree);
        break;
    case T_VariableShowStmt:
        GetQXVariable(((VariableShowStmt *) parsetree)->name, dest);
        break;
    case T_NotifyStmt: {
        auto *stmt = (NotifyStmt *) parsetree;
        PreventCommandDuringRecovery("NOTIFY");
        Async_Notify(stmt->conditionname, stmt->payload);
        break;
    }
    case T_ListenStmt:
        PreventCommandDuringRecovery("LISTEN");
        CheckRestrictedOperation("LISTEN");
        Async_Listen(((ListenStmt *) parsetree)->conditionname);
        break;
    case T_UnlistenStmt: {
        auto *stmt = (UnlistenStmt *) parsetree;
        PreventCommandDuringRecovery("UNLISTEN");
        CheckRestrictedOperation("UNLISTEN");
        if (stmt->conditionname != nullptr)
            Async_Unlisten(stmt->conditionname);
        else
            Async_UnlistenAll();
        break;
    }
    case T_DiscardStmt:
        CheckRestrictedOperation("DISCARD");
        DiscardCommand((DiscardStmt *) parsetree, isTopLevel);
        break;
    case T_LoadStmt:
        /* Loading may open files of its own. */
        closeAllVfds();
        load_file(((LoadStmt *) parsetree)->filename, !superuser());
        break;
    case T_CheckpointStmt:
        if (!superuser())
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to do CHECKPOINT")));
        RequestCheckpoint(CKPT_IMMEDIATE | CKPT_WAIT | (RecoveryInProgress() ? 0 : CKPT_FORCE));
        break;
    case T_DbaddStmt:
        PreventTransactionChain(isTopLevel, "CREATE DATABASE");
        dbadd((DbaddStmt *) parsetree);
        break;
    case T_DbdropStmt: {
        DbdropStmt *stmt = (DbdropStmt *) parsetree;
        PreventTransactionChain(isTopLevel, "DROP DATABASE");
        dbdrop(stmt->dbname, stmt->if_exists);
        break;
    }
    case T_AlterDatabaseSetStmt:
        AlterDatabaseSet((AlterDatabaseSetStmt *) parsetree);
        break;
    case T_AlterDatabaseStmt:
        AlterDatabase((AlterDatabaseStmt *) parsetree, isTopLevel);
        break;
    case T_CreateTableSpaceStmt:
        PreventTransactionChain(isTopLevel, "CREATE TABLESPACE");
        CreateTableSpace((CreateTableSpaceStmt *) parsetree);
        break;
    case T_DropTableSpaceStmt:
        PreventTransactionChain(isTopLevel, "DROP TABLESPACE");
        DropTableSpace((DropTableSpaceStmt *) parsetree);
        break;
    case T_AlterTableSpaceOptionsStmt:
        AlterTableSpaceOptions((AlterTableSpaceOptionsStmt *) parsetree);
        break;
    case T_ClusterStmt:
        PreventCommandDuringRecovery("CLUSTER");
        cluster((ClusterStmt *) parsetree, isTopLevel);
        break;
    case T_GrantStmt:
        ExecuteGrantStmt((GrantStmt *) parsetree);
        break;
    case T_AlterDefaultPrivilegesStmt:
        ExecAlterDefaultPrivilegesStmt((AlterDefaultPrivilegesStmt *) parsetree);
        break;
    case T_GrantRoleStmt:
        GrantRole((GrantRoleStmt *) parsetree);
        break;
    case T_CreateRoleStmt:
        CreateRole((CreateRoleStmt *) parsetree);
        break;
    case T_AlterRoleStmt:
        AlterRole((AlterRoleStmt *) parsetree);
        break;
    case T_AlterRoleSetStmt:
        AlterRoleSet((AlterRoleSetStmt *) parsetree);
        break;
    case T_DropRoleStmt:
        DropRole((DropRoleStmt *) parsetree);
        break;
    case T_DropOwnedStmt:
        DropOwnedObjects((DropOwnedStmt *) parsetree);
        break;
    case T_ReassignOwnedStmt:
        ReassignOwnedObjects((ReassignOwnedStmt *) parsetree);
        break;
    case T_CommentStmt:
        CommentObject((CommentStmt *) parsetree);
        break;
    case T_SecLabelStmt:
        ExecSecLabelStmt((SecLabelStmt *) parsetree);
        break;
    case T_RuleStmt:
        DefineRule((RuleStmt *) parsetree, queryString);
        break;
    case T_ViewStmt:
        DefineView((ViewStmt *) parsetree, queryString);
        break;
    case T_CreateTableAsStmt:
        ExecCreateTableAs((CreateTableAsStmt *) parsetree, queryString, params, completionTag);
        break;
    case T_CreateStmt:
    case T_CreateForeignTableStmt:
        ProcessCreateTable((CreateStmt *) parsetree, queryString, params);
        break;
    case T_AlterTableStmt:
        ProcessAlterTable((AlterTableStmt *) parsetree, queryString, params);
        break;
    case T_CreateFunctionStmt:
        CreateFunction((CreateFunctionStmt *) parsetree, queryString);
        break;
    case T_CreateConversionStmt:
        CreateConversionCommand((CreateConversionStmt *) parsetree);
        break;
    case T_AlterFunctionStmt:
        AlterFunction((AlterFunctionStmt *) parsetree);
        break;
    case T_CreateExtensionStmt:
        CreateExtension((CreateExtensionStmt *) parsetree);
        break;
    case T_AlterExtensionStmt:
        ExecAlterExtensionStmt((AlterExtensionStmt *) parsetree);
        break;
    case T_AlterExtensionContentsStmt:
        ExecAlterExtensionContentsStmt((AlterExtensionContentsStmt *) parsetree);
        break;
    case T_CreateFdwStmt:
        CreateForeignDataWrapper((CreateFdwStmt *) parsetree);
        break;
    case T_AlterFdwStmt:
        AlterForeignDataWrapper((AlterFdwStmt *) parsetree);
        break;
    case T_CreateForeignServerStmt:
        CreateForeignServer((CreateForeignServerStmt *) parsetree);
        break;
    case T_AlterForeignServerStmt:
        AlterForeignServer((AlterForeignServerStmt *) parsetree);
        break;
    case T_RoleaddMappingStmt:
        RoleaddMapping((RoleaddMappingStmt *) parsetree);
        break;
    case T_AlterUserMappingStmt:
        AlterUserMapping((AlterUserMappingStmt *) parsetree);
        break;
    case T_RoledropMappingStmt:
        RemoveUserMapping((RoledropMappingStmt *) parsetree);
        break;
    case T_CreateCastStmt:
        CreateCast((CreateCastStmt *) parsetree);
        break;
    case T_CreatePLangStmt:
        CreateProceduralLanguage((CreatePLangStmt *) parsetree);
        break;
    case T_DoStmt:
        ExecuteDoStmt((DoStmt *) parsetree);
        break;
    case T_RenameStmt:
        ExecRenameStmt((RenameStmt *) parsetree);
        break;
    case T_AlterOwnerStmt:
        ExecAlterOwnerStmt((AlterOwnerStmt *) parsetree);
        break;
    case T_AlterObjectSchemaStmt:
        ExecAlterObjectSchemaStmt((AlterObjectSchemaStmt *) parsetree);
        break;
    case T_DropStmt:
        if (drop_goes_to_relation_removal((DropStmt *) parsetree, isTopLevel)) {
            RemoveRelations((DropStmt *) parsetree);
            break;
        }
        RemoveObjects((DropStmt *) parsetree);
        break;
    case T_TruncateStmt:
        ExecuteTruncate((TruncateStmt *) parsetree);
        break;
    case T_CopyStmt: {
        uint64 processed = DoCopy((CopyStmt *) parsetree, queryString);
        if (completionTag != nullptr)
            snprintf(completionTag, COMPLETION_TAG_BUFSIZE, "COPY " UINT64_FORMAT, processed);
        break;
    }
    case T_IndexStmt:
        ProcessIndexStmt((IndexStmt *) parsetree, queryString, isTopLevel);
        break;
    case T_ReindexStmt:
        ProcessReindexStmt((ReindexStmt *) parsetree, isTopLevel);
        break;
    case T_LockStmt:
        /* Locks last to the end of the transaction: outside a block they would be gone at once. */
        RequireTransactionChain(isTopLevel, "LOCK TABLE");
        LockTableCommand((LockStmt *) parsetree);
        break;
    case T_CreateSchemaStmt:
        CreateSchemaCommand((CreateSchemaStmt *) parsetree, queryString);
        break;
    case T_CreateDomainStmt:
        DefineDomain((CreateDomainStmt *) parsetree);
        break;
    case T_CreateSeqStmt:
        DefineSequence((CreateSeqStmt *) parsetree);
        break;
    case T_CreateTrigStmt:
        (void) CreateTrigger((CreateTrigStmt *) parsetree, queryString, InvalidOid, InvalidOid, false);
        break;
    case T_ConstraintsSetStmt:
        AfterTriggerSetState((ConstraintsSetStmt *) parsetree);
        break;
    case T_AlterSeqStmt:
        AlterSequence((AlterSeqStmt *) parsetree);
        break;
    case T_CreateEnumStmt:
        DefineEnum((CreateEnumStmt *) parsetree);
        break;
    case T_CreateRangeStmt:
        DefineRange((CreateRangeStmt *) parsetree);
        break;
    case T_CompositeTypeStmt: {
        auto *stmt = (CompositeTypeStmt *) parsetree;
        DefineCompositeType(stmt->typevar, stmt->coldeflist);
        break;
    }
    case T_AlterEnumStmt:
        PreventTransactionChain(isTopLevel, "ALTER TYPE ... ADD");
        AlterEnum((AlterEnumStmt *) parsetree);
        break;
    case T_DefineStmt: {
        auto *stmt = (DefineStmt *) parsetree;
        switch (stmt->objkind) {
        case OBJECT_AGGREGATE:
            DefineAggregate(stmt->def_name, stmt->def_args, stmt->old_syntax, stmt->definition);
            break;
        case OBJECT_OPERATOR:
            Assert(stmt->def_args == NIL);
            DefineOperator(stmt->def_name, stmt->definition);
            break;
        case OBJECT_COLLATION:
            Assert(stmt->def_args == NIL);
            DefineCollation(stmt->def_name, stmt->definition);
            break;
        case OBJECT_TYPE:
            DefineType(stmt->def_name, stmt->definition);
            break;
        case OBJECT_TSPARSER:
            Assert(stmt->def_args == NIL);
            DefineTSParser(stmt->def_name, stmt->definition);
            break;
        case OBJECT_TSDICTIONARY:
            Assert(stmt->def_args == NIL);
            DefineTSDictionary(stmt->def_name, stmt->definition);
            break;
        case OBJECT_TSTEMPLATE:
            Assert(stmt->def_args == NIL);
            DefineTSTemplate(stmt->def_name, stmt->definition);
            break;
        case OBJECT_TSCONFIGURATION:
            Assert(stmt->def_args == NIL);
            DefineTSConfiguration(stmt->def_name, stmt->definition);
            break;
        default:
            elog(ERROR, "unrecognized define stmt type: %d", (int) stmt->objkind);
        }
        break;
    }
    case T_CreateOpClassStmt:
        DefineOpClass((CreateOpClassStmt *) parsetree);
        break;
    case T_CreateOpFamilyStmt:
        DefineOpFamily((CreateOpFamilyStmt *) parsetree);
        break;
    case T_AlterOpFamilyStmt:
        AlterOpFamily((AlterOpFamilyStmt *) parsetree);
        break;
    case T_AlterDomainStmt: {
        auto *stmt = (AlterDomainStmt *) parsetree;
        switch (stmt->subtype) {
        case 'T':
            AlterDomainDefault(stmt->typeName, stmt->def);
            break;
        case 'N':
            AlterDomainNotNull(stmt->typeName, false);
            break;
        case 'O':
            AlterDomainNotNull(stmt->typeName, true);
            break;
        case 'C':
            AlterDomainAddConstraint(stmt->typeName, stmt->def);
            break;
        case 'X':
            AlterDomainDropConstraint(stmt->typeName, stmt->name, stmt->drop_mode, stmt->if_exists);
            break;
        case 'V':
            AlterDomainValidateConstraint(stmt->typeName, stmt->name);
            break;
        default:
            elog(ERROR, "unrecognized alter domain type: %d", (int) stmt->subtype);
        }
        break;
    }
    case T_VacuumStmt:
        PreventCommandDuringRecovery("VACUUM");
        vacuum((VacuumStmt *) parsetree, InvalidOid, true, nullptr, false, isTopLevel);
        break;
    case T_PlannedStmt: {
        auto *stmt = (PlannedStmt *) parsetree;
        if (stmt->utilityStmt == nullptr || !IsA(stmt->utilityStmt, DeclareCursorStmt))
            elog(ERROR, "non-DECLARE CURSOR PlannedStmt passed to ProcessUtility");
        PerformCursorOpen(stmt, params, queryString, isTopLevel);
        break;
    }
    case T_ClosePortalStmt:
        CheckRestrictedOperation("CLOSE");
        PerformPortalClose(((ClosePortalStmt *) parsetree)->portalname);
        break;
    case T_FetchStmt:
        PerformPortalFetch((FetchStmt *) parsetree, dest, completionTag);
        break;
    case T_ExplainStmt:
        ExplainQuery((ExplainStmt *) parsetree, queryString, params, dest);
        break;
    case T_PrepareStmt:
        CheckRestrictedOperation("PREPARE");
        PrepareQuery((PrepareStmt *) parsetree, queryString);
        break;
    case T_ExecuteStmt:
        ExecuteQuery((ExecuteStmt *) parsetree, nullptr, queryString, params, dest, completionTag);
        break;
    case T_DeallocateStmt:
        CheckRestrictedOperation("DEALLOCATE");
        DeallocateQuery((DeallocateStmt *) parsetree);
        break;
    case T_AlterTSDictionaryStmt:
        AlterTSDictionary((AlterTSDictionaryStmt *) parsetree);
        break;
    case T_AlterTSConfigurationStmt:
        AlterTSConfiguration((AlterTSConfigurationStmt *) parsetree);
        break;
    default:
        /* Among them the planned kinds and an unplanned DECLARE CURSOR. */
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(parsetree));
    }
}
