/*
 * Utility statements: their command tags and log levels (two
 * classifications that never fail and look through a Query or PlannedStmt
 * of the utility kind into its statement), the refusals they meet and their
 * dispatch, all read from one table with a row per statement kind.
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
#include <iterator>
#include <type_traits>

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

// Shared fallback of query_tag and planned_tag. It warns and still returns a printable string, so
// that asking for a tag doesn't abort the statement.
const char *unknown_command_type(CommandType type)
{
    elog(WARNING, "unrecognized commandType: %d", (int) type);
    return "???";
}

// The log level counterpart of unknown_command_type. It falls back to LOGSTMT_ALL, the same level
// GetCommandLogLevel gives a node without a row.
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
    // The loop runs to the end without a break, so a later option overrides an earlier one: with
    // analyze true followed by analyze false the result is false. With no such option it stays
    // false.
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
    // The false argument asks for null instead of an error when the name is unknown.
    // Classification can then go on, and EXECUTE itself is left to report the missing statement.
    PreparedStatement *entry = FetchPreparedStatement(name, false);
    return entry != nullptr ? entry->plansource->raw_parse_tree : nullptr;
}

} // namespace

// Names the object whose ALTER command covers the kind, not always the kind itself. A RenameStmt
// for a column arrives here through rename_command_tag as OBJECT_COLUMN and is tagged "ALTER
// TABLE"; an attribute of a composite type becomes "ALTER TYPE". The rename, schema change, owner
// change and ALTER TABLE rows all use this one mapping.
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

// Raises an error when the transaction is read-only and otherwise returns without effect. The name
// goes into the message as it stands, so callers pass a command tag such as "DROP TABLE".
void PreventCommandIfReadOnly(const char *cmdname)
{
    if (XactReadOnly)
        ereport(ERROR, (errcode(ERRCODE_READ_ONLY_SQL_TRANSACTION),
                        errmsg("cannot execute %s in a read-only transaction", cmdname)));
}

// While this is null, ProcessUtility goes straight to standard_ProcessUtility. A hook that is set
// takes the place of the standard routine, so it has to call that routine itself if the statement
// is still to run.
ProcessUtility_hook_type ProcessUtility_hook = nullptr;

// The entry point for utility statements, also for those that ProcessCreateTable and
// ProcessAlterTable generate. These come back through here and not through
// standard_ProcessUtility, so that an installed hook gets them too. The query string must not be
// null; the assertion checks this in builds with assertions on.
void ProcessUtility(Node *parsetree, const char *queryString, ParamListData *params, bool isTopLevel,
                    DestReceiver *dest, char *completionTag)
{
    Assert(queryString != nullptr);
    if (ProcessUtility_hook != nullptr)
        ProcessUtility_hook(parsetree, queryString, params, isTopLevel, dest, completionTag);
    else
        standard_ProcessUtility(parsetree, queryString, params, isTopLevel, dest, completionTag);
}

// Reports the same error code as the read-only check, so a client that handles refusals by code
// sees both as a read-only transaction and tells them apart by the message.
void PreventCommandDuringRecovery(const char *cmdname)
{
    if (RecoveryInProgress())
        ereport(ERROR, (errcode(ERRCODE_READ_ONLY_SQL_TRANSACTION),
                        errmsg("cannot execute %s during recovery", cmdname)));
}

// Unlike the read-only and recovery checks, this reports insufficient privilege, since the refusal
// comes from the security context the command runs in and not from the state of the transaction.
static void CheckRestrictedOperation(const char *cmdname)
{
    if (InSecurityRestrictedOperation())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("cannot execute %s within security-restricted operation", cmdname)));
}

// Answers for planned statements; a node of another type, utility statements included, counts as
// not read-only. Unknown command types are also answered with false after a warning, so doubt
// falls on the side of treating the statement as a write.
bool CommandIsReadOnly(Node *parsetree)
{
    if (!IsA(parsetree, PlannedStmt))
        return false;
    PlannedStmt *stmt = (PlannedStmt *) parsetree;
    switch (stmt->commandType) {
    case CommandType::Select:
        if (stmt->rowMarks != NIL)
            return false; /* SELECT FOR UPDATE/SHARE */
        // A SELECT can still write through its WITH list: WITH x AS (DELETE ... RETURNING ...)
        // SELECT ... has command type Select but changes data, so the command type alone doesn't
        // settle the question.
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

// Runs BEGIN, COMMIT, savepoints and two-phase commit. The chain checks sit here and not in the
// table's refusals because they differ by kind within one statement type: savepoint commands need
// a surrounding block, while COMMIT PREPARED and ROLLBACK PREPARED must not have one.
static void ProcessTransactionStmt(TransactionStmt *stmt, bool isTopLevel, char *completionTag)
{
    ListItem *lc;
    switch (stmt->kind) {
    case TRANS_STMT_BEGIN:
    case TRANS_STMT_START:
        // The block is opened before the options are applied, so that isolation level, read-only
        // and deferrable are set for the transaction being started. Options with other names are
        // passed over without an error.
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
        // A false result means the transaction ended in a rollback although COMMIT was asked for.
        // The tag is then overwritten with "ROLLBACK" so the client learns the real outcome; on
        // success it stays as it was. PREPARE TRANSACTION below does the same.
        if (!EndTransactionBlock() && completionTag != nullptr)
            strcpy(completionTag, "ROLLBACK");
        break;
    case TRANS_STMT_ROLLBACK:
        UserAbortTransactionBlock();
        break;
    case TRANS_STMT_SAVEPOINT: {
        RequireTransactionChain(isTopLevel, "SAVEPOINT");
        const char *name = nullptr;
        // The name travels in the option list and not in a field of its own. If the list held it
        // twice the last one would count, and the assertion catches a list without it.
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
        // Both kinds share this branch and differ in the flag and the name used in messages. The
        // checks for a surrounding block and for recovery come first, so a refused command never
        // reaches FinishPreparedTransaction.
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
    // With false as the last argument a missing relation is an error here, so the lookup below
    // works with a valid oid. No lock is taken, so this check by itself doesn't keep the relation
    // from changing afterwards.
    Oid relOid = RangeVarGetRelid(rel, NoLock, false);
    HeapTuple tuple = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relOid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relOid);
    if (!qx_class_ownercheck(relOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, rel->relname);
    // The form points into the cached tuple, so the tuple may be released only after the last use
    // of classform. The ownership test comes before the catalog test, so a user who owns neither
    // gets the ownership error.
    auto *classform = catalog_form<FormData_qx_class>(tuple);
    // System catalogs are refused even to their owner unless allowSystemTableMods is set. A caller
    // that passes false for noCatalogs skips this part and gets the ownership check alone.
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
    // Ownership is settled before transformIndexStmt, so a user without rights on the table is
    // turned away before any analysis of the index expressions. From the next line on, stmt is the
    // analysed statement and no longer the one passed in.
    CheckRelationOwnership(stmt->relation, true);
    stmt = transformIndexStmt(stmt, queryString);
    DefineIndex(stmt, InvalidOid, false, true, false, false);
}

// Index and table go to routines that take a relation, a database to one that takes a name and two
// flags for which tables to cover. Just the database form has to run outside a transaction block,
// which is why the check sits in its branch and not in the table's refusals.
static void ProcessReindexStmt(ReindexStmt *stmt, bool isTopLevel)
{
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
        elog_as("standard_ProcessUtility", ERROR, "unrecognized object type: %d", (int) stmt->objkind);
    }
}

/* Runs the statements transformCreateStmt makes of a CREATE TABLE, in order. */
static void ProcessCreateTable(CreateStmt *parsetree, const char *queryString, ParamListData *params)
{
    // One CREATE TABLE can turn into several statements, for instance the table followed by the
    // indexes behind its primary key and unique constraints. The order of the list matters, since
    // later statements refer to the table made by an earlier one.
    List *stmts = transformCreateStmt(parsetree, queryString);
    ListItem *l;
    foreach(l, stmts)
    {
        Node *stmt = static_cast<Node *>(lfirst(l));
        if (IsA(stmt, CreateForeignTableStmt)) {
            // The foreign table is first made as a relation of kind 'f', and its oid is then
            // handed on to record the foreign part. The cast relies on the foreign statement
            // beginning with its CreateStmt part.
            Oid relOid = DefineRelation((CreateStmt *) stmt, 'f', InvalidOid);
            CreateForeignTable((CreateForeignTableStmt *) stmt, relOid);
        } else if (IsA(stmt, CreateStmt)) {
            auto *cstmt = (CreateStmt *) stmt;
            Oid relOid = DefineRelation(cstmt, 'r', InvalidOid);
            /* The new columns must be visible to the TOAST decision. */
            CommandCounterIncrement();
            static const char *const validnsps[] = {"toast", nullptr};
            // Picks the options written with the "toast." prefix out of the table's WITH list. The
            // heap_reloptions call that follows is made for its validation and its result is
            // dropped, so a bad option raises an error before the TOAST table is created.
            Datum toast_options = transformRelOptions(Datum(0), cstmt->options, "toast", validnsps, true, false);
            (void) heap_reloptions('t', toast_options, true);
            AlterTableCreateToastTable(relOid, toast_options);
        } else {
            /* The index statements too: CREATE INDEX's checks and analysis apply, and a hook sees them. */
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
    // The lock level is worked out from the subcommands first, because the lookup takes the lock
    // while it resolves the name. The same level is later passed to AlterTable, so the lock held
    // and the lock the commands expect agree.
    LockMode lockmode = AlterTableGetLockLevel(atstmt->cmds);
    Oid relid = AlterTableLookupRelation(atstmt, lockmode);
    // An invalid oid stands for a missing relation that the statement allows to be missing, so
    // this ends with a notice and not an error. Nothing has been transformed or changed at this
    // point.
    if (!OidIsValid(relid)) {
        ereport(NOTICE, (errmsg("relation \"%s\" does not exist, skipping", atstmt->relation->relname)));
        return;
    }
    List *stmts = transformAlterTableStmt(atstmt, queryString);
    ListItem *l;
    foreach(l, stmts)
    {
        Node *stmt = static_cast<Node *>(lfirst(l));
        // The ALTER TABLE parts run directly on the oid found above, without resolving the name
        // again. The other generated statements go back through ProcessUtility with isTopLevel
        // false, since they are pieces of a larger command, and with None_Receiver and a null tag,
        // so they report nothing to the client.
        if (IsA(stmt, AlterTableStmt))
            AlterTable(relid, lockmode, (AlterTableStmt *) stmt);
        else
            ProcessUtility(stmt, queryString, params, false, None_Receiver, nullptr);
        /* Each statement sees what the one before it made. */
        if (lnext(l) != nullptr)
            CommandCounterIncrement();
    }
}

namespace {

/* ---- What the rows compute from a statement's fields ---- */

const char *query_tag(Node *parsetree)
{
    // Tags an analysed statement by its command type. A Query that wraps a utility statement
    // passes the question back to CreateCommandTag, so its tag is the one the bare statement would
    // get.
    auto *stmt = (Query *) parsetree;
    switch (stmt->commandType) {
    case CommandType::Select:
        /* A DECLARE CURSOR is analysed into a SELECT that carries the declaration. */
        if (stmt->utilityStmt != nullptr)
            return "DECLARE CURSOR";
        // The first row mark decides for the whole statement: with FOR UPDATE OF a followed by FOR
        // SHARE OF b in the list, the tag is "SELECT FOR UPDATE".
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

// The planned counterpart of query_tag. It follows the same order, cursor declaration before row
// marks before plain SELECT, so that a statement keeps its tag across planning; the row marks have
// another node type here, hence the separate cast.
const char *planned_tag(Node *parsetree)
{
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

// INSERT, UPDATE and DELETE are logged as modifications and a SELECT at the widest level. A
// wrapped utility statement gets its own level through GetCommandLogLevel, which may bring the
// call back here if that statement contains a Query.
LogStmtLevel query_level(Node *parsetree)
{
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

LogStmtLevel planned_level(Node *parsetree)
{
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

// Groups the kinds by what the user typed: the four setting forms share "SET" and the two
// resetting forms "RESET", whatever the number of variables touched.
const char *set_tag(Node *parsetree)
{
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
}

const char *discard_tag(Node *parsetree)
{
    switch (((DiscardStmt *) parsetree)->target) {
    case DISCARD_ALL:
        return "DISCARD ALL";
    case DISCARD_PLANS:
        return "DISCARD PLANS";
    case DISCARD_TEMP:
        return "DISCARD TEMP";
    }
    return "???";
}

/* Only an EXPLAIN that runs its statement is logged as that statement. */
LogStmtLevel explain_level(Node *parsetree)
{
    auto *stmt = (ExplainStmt *) parsetree;
    // Plain EXPLAIN of a DELETE is LOGSTMT_ALL, because nothing is deleted. With analyze on, the
    // DELETE really runs, and the level becomes that of the DELETE, LOGSTMT_MOD.
    return explain_analyzes(stmt) ? GetCommandLogLevel(stmt->query) : LOGSTMT_ALL;
}

LogStmtLevel execute_level(Node *parsetree)
{
    // EXECUTE is classified by the statement behind the name, so executing a prepared INSERT is
    // logged like an INSERT. An unknown name, or an entry without a raw statement, gives
    // LOGSTMT_ALL and no error.
    Node *prepared = prepared_statement_tree(((ExecuteStmt *) parsetree)->name);
    return prepared != nullptr ? GetCommandLogLevel(prepared) : LOGSTMT_ALL;
}

bool always_returns_tuples(Node *)
{
    return true;
}

// MOVE shifts the cursor without returning rows, so it answers false before the portal is looked
// at. This has to agree with fetch_tuple_descriptor, which returns a descriptor in exactly the
// cases where this returns true.
bool fetch_returns_tuples(Node *parsetree)
{
    FetchStmt *stmt = (FetchStmt *) parsetree;
    if (stmt->is_move)
        return false;
    /* A missing portal is reported by the FETCH itself. */
    Portal portal = GetPortalByName(stmt->portalname);
    return portal != nullptr && portal->resultDesc != nullptr;
}

tupleDesc *fetch_tuple_descriptor(Node *parsetree)
{
    FetchStmt *stmt = (FetchStmt *) parsetree;
    if (stmt->is_move)
        return nullptr;
    Portal portal = GetPortalByName(stmt->portalname);
    // The caller gets a copy, so the descriptor it holds doesn't depend on how long the portal
    // lives. A missing portal, or one without a result, gives null.
    return portal != nullptr && portal->resultDesc != nullptr ? CreateTupleDescCopy(portal->resultDesc) : nullptr;
}

// A prepared statement without a result descriptor, such as an INSERT without RETURNING, returns
// no rows. An unknown name answers false here and is left for EXECUTE to report.
bool execute_returns_tuples(Node *parsetree)
{
    PreparedStatement *entry = FetchPreparedStatement(((ExecuteStmt *) parsetree)->name, false);
    return entry != nullptr && entry->plansource->resultDesc != nullptr;
}

tupleDesc *execute_tuple_descriptor(Node *parsetree)
{
    PreparedStatement *entry = FetchPreparedStatement(((ExecuteStmt *) parsetree)->name, false);
    return entry != nullptr ? FetchPreparedStatementResultDesc(entry) : nullptr;
}

// Digs out the query that EXPLAIN will plan. If that query is itself a wrapper around a utility
// statement, the search goes on through UtilityContainsQuery, so EXPLAIN of CREATE TABLE AS SELECT
// ends at the SELECT. A statement that hasn't been analysed yet is no Query and gives null.
Query *explain_contained_query(Node *parsetree)
{
    Query *query = (Query *) ((ExplainStmt *) parsetree)->query;
    if (query == nullptr || !IsA(query, Query))
        return nullptr;
    if (query->commandType == CommandType::Utility)
        return UtilityContainsQuery(query->utilityStmt);
    return query;
}

Query *create_table_as_contained_query(Node *parsetree)
{
    Node *query = ((CreateTableAsStmt *) parsetree)->query;
    return IsA(query, Query) ? (Query *) query : nullptr;
}

/* ---- Handlers of the kinds whose execution needs more than one call ---- */

/* The statement type of a handler's only argument. */
template <typename R, typename S> S *statement_argument(R (*)(S *));

/* A handler that passes the statement, and nothing else, to fn. */
template <auto fn> void run_with_statement(const UtilityCall &call)
{
    using Stmt = std::remove_pointer_t<decltype(statement_argument(fn))>;
    (void) fn(reinterpret_cast<Stmt *>(call.parsetree));
}

void run_declare_cursor(const UtilityCall &call)
{
    // A PlannedStmt reaches the utility path when it carries a DECLARE CURSOR. Any other planned
    // statement belongs to the executor, so it is refused before the portal code could take it for
    // a cursor.
    auto *stmt = (PlannedStmt *) call.parsetree;
    if (stmt->utilityStmt == nullptr || !IsA(stmt->utilityStmt, DeclareCursorStmt))
        elog_as("standard_ProcessUtility", ERROR, "non-DECLARE CURSOR PlannedStmt passed to ProcessUtility");
    PerformCursorOpen(stmt, call.params, call.queryString, call.isTopLevel);
}

void run_unlisten(const UtilityCall &call)
{
    auto *stmt = (UnlistenStmt *) call.parsetree;
    if (stmt->conditionname != nullptr)
        Async_Unlisten(stmt->conditionname);
    else
        Async_UnlistenAll();
}

void run_checkpoint(const UtilityCall &)
{
    // The privilege test comes before the request, so a refused user triggers no work.
    if (!superuser())
        ereport_as("standard_ProcessUtility", ERROR,
                   (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to do CHECKPOINT")));
    // Asks for a checkpoint that runs at full speed and waits for it to finish. CKPT_FORCE is left
    // out during recovery, when no new checkpoint of its own can be forced and the request works
    // from what has been replayed.
    RequestCheckpoint(CKPT_IMMEDIATE | CKPT_WAIT | (RecoveryInProgress() ? 0 : CKPT_FORCE));
}

void run_drop(const UtilityCall &call)
{
    auto *stmt = (DropStmt *) call.parsetree;
    if (drop_goes_to_relation_removal(stmt, call.isTopLevel))
        RemoveRelations(stmt);
    else
        RemoveObjects(stmt);
}

void run_copy(const UtilityCall &call)
{
    // The row count goes into the tag, so copying 42 rows reports "COPY 42". The buffer must hold
    // COMPLETION_TAG_BUFSIZE bytes; a caller that wants no tag passes null.
    uint64 processed = DoCopy((CopyStmt *) call.parsetree, call.queryString);
    if (call.completionTag != nullptr)
        snprintf(call.completionTag, COMPLETION_TAG_BUFSIZE, "COPY " UINT64_FORMAT, processed);
}

// Sends each kind to its own routine. Aggregates pass their arguments and the flag for the old
// syntax along; the other kinds are expected to have no arguments, and most branches assert it, so
// an argument list isn't dropped unnoticed in builds with assertions.
void run_define(const UtilityCall &call)
{
    auto *stmt = (DefineStmt *) call.parsetree;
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
        elog_as("standard_ProcessUtility", ERROR, "unrecognized define stmt type: %d", (int) stmt->objkind);
    }
}

// The one-letter subtype picks the action. 'N' and 'O' call the same routine and differ in its
// flag: 'N' takes NOT NULL away and 'O' sets it. An unknown letter is reported as a number, so 'Z'
// would appear as 90.
void run_alter_domain(const UtilityCall &call)
{
    auto *stmt = (AlterDomainStmt *) call.parsetree;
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
        elog_as("standard_ProcessUtility", ERROR, "unrecognized alter domain type: %d", (int) stmt->subtype);
    }
}

/* ---- The routines statements.def names beside the ones above ---- */

LogStmtLevel select_log_level(Node *n)
{
    // SELECT INTO creates a table, so it is logged as a definition; a SELECT without a target is
    // logged at the widest level.
    return ((SelectStmt *) n)->intoClause != nullptr ? LOGSTMT_DDL : LOGSTMT_ALL;
}

const char *alter_table_command_tag(Node *n)
{
    return AlterObjectTypeCommandTag(((AlterTableStmt *) n)->relkind);
}

void run_alter_table(const UtilityCall &c)
{
    ProcessAlterTable((AlterTableStmt *) c.parsetree, c.queryString, c.params);
}

const char *grant_command_tag(Node *n)
{
    return ((GrantStmt *) n)->is_grant ? "GRANT" : "REVOKE";
}

const char *grant_role_command_tag(Node *n)
{
    return ((GrantRoleStmt *) n)->is_grant ? "GRANT ROLE" : "REVOKE ROLE";
}

const char *close_portal_command_tag(Node *n)
{
    // A null name stands for all cursors. run_close_portal hands the null on unchanged, so the tag
    // and the action rest on the same convention.
    return ((ClosePortalStmt *) n)->portalname == nullptr ? "CLOSE CURSOR ALL" : "CLOSE CURSOR";
}

void run_close_portal(const UtilityCall &c)
{
    PerformPortalClose(((ClosePortalStmt *) c.parsetree)->portalname);
}

void run_cluster(const UtilityCall &c)
{
    cluster((ClusterStmt *) c.parsetree, c.isTopLevel);
}

LogStmtLevel copy_log_level(Node *n)
{
    // COPY FROM loads rows into a table and counts as a modification; COPY TO reads and doesn't.
    return ((CopyStmt *) n)->is_from ? LOGSTMT_MOD : LOGSTMT_ALL;
}

void run_create_table(const UtilityCall &c)
{
    ProcessCreateTable((CreateStmt *) c.parsetree, c.queryString, c.params);
}

const char *define_command_tag(Node *n)
{
    return define_tag(((DefineStmt *) n)->objkind);
}

const char *drop_command_tag(Node *n)
{
    return drop_tag(((DropStmt *) n)->objkind);
}

const char *fetch_command_tag(Node *n)
{
    return ((FetchStmt *) n)->is_move ? "MOVE" : "FETCH";
}

void run_fetch(const UtilityCall &c)
{
    PerformPortalFetch((FetchStmt *) c.parsetree, c.dest, c.completionTag);
}

void run_create_index(const UtilityCall &c)
{
    ProcessIndexStmt((IndexStmt *) c.parsetree, c.queryString, c.isTopLevel);
}

void run_create_function(const UtilityCall &c)
{
    CreateFunction((CreateFunctionStmt *) c.parsetree, c.queryString);
}

const char *rename_command_tag(Node *n)
{
    return AlterObjectTypeCommandTag(((RenameStmt *) n)->objkind);
}

void run_create_rule(const UtilityCall &c)
{
    DefineRule((RuleStmt *) c.parsetree, c.queryString);
}

void run_notify(const UtilityCall &c)
{
    auto *stmt = (NotifyStmt *) c.parsetree;
    Async_Notify(stmt->conditionname, stmt->payload);
}

void run_listen(const UtilityCall &c)
{
    Async_Listen(((ListenStmt *) c.parsetree)->conditionname);
}

const char *transaction_command_tag(Node *n)
{
    return transaction_tag(((TransactionStmt *) n)->kind);
}

void run_transaction(const UtilityCall &c)
{
    ProcessTransactionStmt((TransactionStmt *) c.parsetree, c.isTopLevel, c.completionTag);
}

void run_create_view(const UtilityCall &c)
{
    DefineView((ViewStmt *) c.parsetree, c.queryString);
}

void run_load(const UtilityCall &c)
{
    /* Loading may open files of its own. */
    closeAllVfds();
    // The second argument is true for users who aren't superusers, which makes load_file restrict
    // which files it accepts. The file descriptors are released first so the loader finds some
    // free.
    load_file(((LoadStmt *) c.parsetree)->filename, !superuser());
}

void run_drop_database(const UtilityCall &c)
{
    auto *stmt = (DbdropStmt *) c.parsetree;
    dbdrop(stmt->dbname, stmt->if_exists);
}

const char *vacuum_command_tag(Node *n)
{
    // The vacuum bit wins over the others: VACUUM ANALYZE has both bits set and is tagged
    // "VACUUM". Without that bit the statement is a plain ANALYZE, which uses the same node type.
    return (((VacuumStmt *) n)->options & VACOPT_VACUUM) ? "VACUUM" : "ANALYZE";
}

void run_vacuum(const UtilityCall &c)
{
    vacuum((VacuumStmt *) c.parsetree, InvalidOid, true, nullptr, false, c.isTopLevel);
}

tupleDesc *explain_tuple_descriptor(Node *n)
{
    return ExplainResultDesc((ExplainStmt *) n);
}

void run_explain(const UtilityCall &c)
{
    ExplainQuery((ExplainStmt *) c.parsetree, c.queryString, c.params, c.dest);
}

const char *create_table_as_command_tag(Node *n)
{
    return ((CreateTableAsStmt *) n)->is_select_into ? "SELECT INTO" : "CREATE TABLE AS";
}

void run_create_table_as(const UtilityCall &c)
{
    ExecCreateTableAs((CreateTableAsStmt *) c.parsetree, c.queryString, c.params, c.completionTag);
}

tupleDesc *variable_show_tuple_descriptor(Node *n)
{
    return GetQXVariableResultDesc(((VariableShowStmt *) n)->name);
}

void run_variable_show(const UtilityCall &c)
{
    GetQXVariable(((VariableShowStmt *) c.parsetree)->name, c.dest);
}

void run_discard(const UtilityCall &c)
{
    DiscardCommand((DiscardStmt *) c.parsetree, c.isTopLevel);
}

void run_create_trigger(const UtilityCall &c)
{
    (void) CreateTrigger((CreateTrigStmt *) c.parsetree, c.queryString, InvalidOid, InvalidOid, false);
}

void run_reindex(const UtilityCall &c)
{
    ProcessReindexStmt((ReindexStmt *) c.parsetree, c.isTopLevel);
}

void run_create_schema(const UtilityCall &c)
{
    CreateSchemaCommand((CreateSchemaStmt *) c.parsetree, c.queryString);
}

void run_alter_database(const UtilityCall &c)
{
    AlterDatabase((AlterDatabaseStmt *) c.parsetree, c.isTopLevel);
}

LogStmtLevel prepare_log_level(Node *n)
{
    // PREPARE takes the level of the statement it prepares, although that statement doesn't run
    // yet. Preparing a DELETE is therefore logged like the DELETE.
    return GetCommandLogLevel(((PrepareStmt *) n)->query);
}

void run_prepare(const UtilityCall &c)
{
    PrepareQuery((PrepareStmt *) c.parsetree, c.queryString);
}

void run_execute(const UtilityCall &c)
{
    ExecuteQuery((ExecuteStmt *) c.parsetree, nullptr, c.queryString, c.params, c.dest, c.completionTag);
}

// As with CLOSE, a null name means all of them, here all prepared statements.
const char *deallocate_command_tag(Node *n)
{
    return ((DeallocateStmt *) n)->name == nullptr ? "DEALLOCATE ALL" : "DEALLOCATE";
}

const char *alter_object_schema_command_tag(Node *n)
{
    return AlterObjectTypeCommandTag(((AlterObjectSchemaStmt *) n)->objkind);
}

const char *alter_owner_command_tag(Node *n)
{
    return AlterObjectTypeCommandTag(((AlterOwnerStmt *) n)->objkind);
}

void run_composite_type(const UtilityCall &c)
{
    auto *stmt = (CompositeTypeStmt *) c.parsetree;
    DefineCompositeType(stmt->typevar, stmt->coldeflist);
}

/* ---- The table ---- */

/*
 * One row per statement kind, in node-tag order, generated from
 * statements.def (with kFirstStmtTag and kLastStmtTag, its first and last
 * tags): the classification, the refusals and the dispatch all read it, and
 * the index below refuses a kind given twice.
 */
#include "tcop/stmt_kinds_gen.h"

// Both ends count, hence the 1: a run from tag 10 to tag 14 would span 5 slots. A tag inside the
// run may still have no row, and its slot is then null.
constexpr int kStmtTagSpan = kLastStmtTag - kFirstStmtTag + 1;

/* The row of each tag of the run, null for a tag without one; built at compile time. */
struct StmtKindIndex {
    const UtilityStmtKind *row[kStmtTagSpan];
    bool duplicate;    /* a tag with two rows */
    bool out_of_range; /* a row outside the run */
    bool incomplete;   /* a row without its command tag (or routine), log level (or routine) or check name */
};

// Runs in the compiler. It can't raise a readable error from inside the loop, so it notes each
// kind of defect in a flag and lets the assertions below stop the build with a message.
constexpr StmtKindIndex build_stmt_kind_index()
{
    StmtKindIndex index{};
    for (size_t i = 0; i < std::size(kStmtKinds); i++) {
        const UtilityStmtKind &k = kStmtKinds[i];
        // The two tests are equal when both fields are null or both are set, so this demands
        // exactly one of the fixed tag and the routine. The log level below is checked the same
        // way, with LOGSTMT_NONE in the part of null.
        if ((k.command_tag == nullptr) == (k.command_tag_of == nullptr))
            index.incomplete = true;
        /* No statement is of class none: a row left at it has forgotten its level. */
        if ((k.log_level == LOGSTMT_NONE) == (k.log_level_of == nullptr))
            index.incomplete = true;
        // Refusals other than the read-only one print check_name, so a row with such a refusal
        // must have it. The read-only refusal takes its name from CreateCommandTag and needs none.
        if ((k.refusals & ~UTILITY_REFUSE_READ_ONLY) != 0 && k.check_name == nullptr)
            index.incomplete = true;
        int offset = k.tag - kFirstStmtTag;
        // Has to come before the row is stored, because the offset is used as an array index. The
        // continue skips the bad row and lets the rest be checked.
        if (offset < 0 || offset >= kStmtTagSpan) {
            index.out_of_range = true;
            continue;
        }
        if (index.row[offset] != nullptr)
            index.duplicate = true;
        // Stores the address of the row and not a copy, so the index stays small and relies on
        // kStmtKinds living as long as the program.
        index.row[offset] = &k;
    }
    return index;
}

constexpr StmtKindIndex kStmtKindIndex = build_stmt_kind_index();
static_assert(!kStmtKindIndex.duplicate, "a statement kind has two rows");
static_assert(!kStmtKindIndex.out_of_range, "a statement kind's tag lies outside the statement tags");
static_assert(!kStmtKindIndex.incomplete, "a statement kind's row lacks its command tag, log level or check name");

/* The lookup every question about a statement starts with: one bounds check and one load. */
inline const UtilityStmtKind *stmt_kind_of(NodeTag tag)
{
    // The subtraction is unsigned, so one comparison covers both ends. A tag one below the first
    // gives 0 - 1, which wraps to 4294967295 with 32-bit integers and fails the test against the
    // span just as a tag past the end does.
    unsigned offset = static_cast<unsigned>(tag) - static_cast<unsigned>(kFirstStmtTag);
    return offset < static_cast<unsigned>(kStmtTagSpan) ? kStmtKindIndex.row[offset] : nullptr;
}

/* The refusals after the read-only one, in the order the table's comment gives. */
void check_refusals(const UtilityStmtKind *kind, bool isTopLevel)
{
    // The order decides which error a user sees when several refusals apply: recovery first, then
    // the restricted operation, then the transaction block. Each check either raises an error or
    // returns, so reaching the end means the statement may run.
    if ((kind->refusals & UTILITY_REFUSE_IN_RECOVERY) != 0)
        PreventCommandDuringRecovery(kind->check_name);
    if ((kind->refusals & UTILITY_REFUSE_RESTRICTED) != 0)
        CheckRestrictedOperation(kind->check_name);
    if ((kind->refusals & UTILITY_REFUSE_IN_BLOCK) != 0)
        PreventTransactionChain(isTopLevel, kind->check_name);
    if ((kind->refusals & UTILITY_REFUSE_OUTSIDE_BLOCK) != 0)
        RequireTransactionChain(isTopLevel, kind->check_name);
}


} // namespace

// Gives other modules the row of a tag, or null if the tag has none. The row is part of a constant
// table, so the caller must not free it.
const UtilityStmtKind *GetUtilityStmtKind(NodeTag tag)
{
    return stmt_kind_of(tag);
}

std::span<const UtilityStmtKind> UtilityStmtKinds()
{
    return kStmtKinds;
}

const char *CreateCommandTag(Node *parsetree)
{
    const UtilityStmtKind *kind = stmt_kind_of(nodeTag(parsetree));
    if (kind == nullptr) {
        elog(WARNING, "unrecognized node type: %d", (int) nodeTag(parsetree));
        return "???";
    }
    return kind->command_tag != nullptr ? kind->command_tag : kind->command_tag_of(parsetree);
}

LogStmtLevel GetCommandLogLevel(Node *parsetree)
{
    const UtilityStmtKind *kind = stmt_kind_of(nodeTag(parsetree));
    if (kind == nullptr) {
        elog(WARNING, "unrecognized node type: %d", (int) nodeTag(parsetree));
        return LOGSTMT_ALL;
    }
    // Where a row has a routine its fixed level is LOGSTMT_NONE, a placeholder that must not be
    // returned, so the routine is looked at first.
    return kind->log_level_of != nullptr ? kind->log_level_of(parsetree) : kind->log_level;
}

// A node without a row, or a row without this routine, returns no tuples. Unlike the tag and log
// level questions, this one gives no warning.
bool UtilityReturnsTuples(Node *parsetree)
{
    const UtilityStmtKind *kind = stmt_kind_of(nodeTag(parsetree));
    return kind != nullptr && kind->returns_tuples != nullptr && kind->returns_tuples(parsetree);
}

tupleDesc *UtilityTupleDescriptor(Node *parsetree)
{
    const UtilityStmtKind *kind = stmt_kind_of(nodeTag(parsetree));
    // Null stands for no result. Callers should ask UtilityReturnsTuples and this with the same
    // statement, since the answers come from separate routines in the row.
    return kind != nullptr && kind->tuple_descriptor != nullptr ? kind->tuple_descriptor(parsetree) : nullptr;
}

Query *UtilityContainsQuery(Node *parsetree)
{
    // Null is accepted because explain_contained_query passes on the utilityStmt of its query
    // without testing it.
    if (parsetree == nullptr)
        return nullptr;
    const UtilityStmtKind *kind = stmt_kind_of(nodeTag(parsetree));
    return kind != nullptr && kind->contained_query != nullptr ? kind->contained_query(parsetree) : nullptr;
}

/* Statements refused in a read-only transaction. */
static void check_xact_readonly(Node *parsetree)
{
    // Leaves early in a read-write transaction, the usual case, without looking up the row. The
    // tag is computed just when the refusal applies, as it may take a routine call.
    if (!XactReadOnly)
        return;
    const UtilityStmtKind *kind = stmt_kind_of(nodeTag(parsetree));
    if (kind != nullptr && (kind->refusals & UTILITY_REFUSE_READ_ONLY) != 0)
        PreventCommandIfReadOnly(CreateCommandTag(parsetree));
}

void standard_ProcessUtility(Node *parsetree, const char *queryString, ParamListData *params, bool isTopLevel,
                             DestReceiver *dest, char *completionTag)
{
    // The read-only refusal comes ahead of everything else, so in a read-only transaction it is
    // reported before a recovery or transaction block error.
    check_xact_readonly(parsetree);
    // The tag starts out empty so that a handler which leaves it alone doesn't pass on old buffer
    // contents. Handlers that have something to report, such as run_copy or a COMMIT that turned
    // into a rollback, fill it in later.
    if (completionTag != nullptr)
        completionTag[0] = '\0';

    const UtilityStmtKind *kind = stmt_kind_of(nodeTag(parsetree));
    /* Among them the planned kinds and an unplanned DECLARE CURSOR. */
    if (kind == nullptr || kind->run == nullptr)
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(parsetree));
    // The mask drops the read-only bit, which has been dealt with above, so a statement without
    // further refusals skips the call.
    if ((kind->refusals & ~UTILITY_REFUSE_READ_ONLY) != 0)
        check_refusals(kind, isTopLevel);
    // Reached with a row that has a handler, since the error above doesn't return. The call data
    // is a temporary that lives until the handler returns, so a handler must not keep a reference
    // to it.
    kind->run(UtilityCall{parsetree, queryString, params, isTopLevel, dest, completionTag});
}
