/*
 * Named prepared statements: the session's table (shared with the
 * protocol's Parse, Bind, Describe and Close), PREPARE, EXECUTE,
 * DEALLOCATE and the listing function behind the prepared-statements view.
 */
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "commands/createas.h"
#include "commands/prepare.h"
#include "executor/executor.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "parser/analyze.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "parser/parse_type.h"
#include "tcop/pquery.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/format_type.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/portal.h"
#include "utils/snapmgr.h"
#include "utils/timestamp.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"

#include <cstring>

// Keeps the session's prepared statements in one hash table keyed by name, made on the first store
// and null until then. PREPARE analyses and rewrites a query, completes a cached plan source and
// stores it; EXECUTE looks the entry up, evaluates its parameters, takes a plan from the source
// and runs it in a portal of its own. Lookup, removal and listing must all cope with a table that
// does not exist yet. An entry owns its plan source, so removal drops the source first and the
// entry after it.
static DynaHashTable *prepared_queries = nullptr;

/* The table key of a name: its first 63 bytes, zero-padded. */
static void statement_key(char (&key)[NAMEDATALEN], const char *stmt_name)
{
    // Clearing the whole buffer makes equal names give identical keys whatever the stack held. A
    // 70-byte name copies 63 bytes and keeps a final zero; "q1" copies two and leaves the rest
    // zero.
    memset(key, 0, NAMEDATALEN);
    memcpy(key, stmt_name, strnlen(stmt_name, NAMEDATALEN - 1));
}

static void InitQueryHashTable()
{
    // The entry size covers the whole PreparedStatement, whose stmt_name holds the key; the drop
    // functions pass that field back as the key to delete. The 32 is a starting size, not a limit.
    DynaHashControl ctl{};
    ctl.key_size = NAMEDATALEN;
    ctl.entry_size = sizeof(PreparedStatement);
    prepared_queries = hash_create("Prepared Queries", 32, &ctl, HT_SIZES);
}

void PrepareQuery(PrepareStmt *stmt, const char *queryString)
{
    if (stmt->name == nullptr || stmt->name[0] == '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_PSTATEMENT_DEFINITION),
                        errmsg("invalid statement name: must not be empty")));

    /* The plan source copies the raw tree; analysis below works on its own copy. */
    const char *commandTag = CreateCommandTag(stmt->query);
    // The source is created from the tree as parsed, before analysis can alter it, and stays
    // incomplete until CompleteCachedPlan below. It becomes permanent only at the end of
    // StorePreparedStatement, so an error on the way leaves no named statement.
    CachedPlanSource *plansource = CreateCachedPlan(stmt->query, queryString, commandTag);

    int nargs = list_length(stmt->argtypes);
    Oid *argtypes = nullptr;
    // The declared types are resolved in order, so argtypes[0] belongs to $1. With none declared
    // the array stays null and nargs zero, and analysis starts from there.
    if (nargs > 0) {
        ParseState *pstate = make_parsestate(nullptr);
        pstate->sourceText = queryString;
        argtypes = palloc_array<Oid>(nargs);
        int i = 0;
        ListItem *l;
        foreach (l, stmt->argtypes)
            argtypes[i++] = typenameTypeId(pstate, (TypeName *) lfirst(l));
        free_parsestate(pstate);
    }

    // Both the array and its count go in by address, since analysis may infer types that were not
    // declared and extend the list. Code below must use the updated values, not the length of
    // stmt->argtypes.
    Query *query = parse_analyze_varparams(copyObject(stmt->query), queryString, &argtypes, &nargs);

    // Every parameter needs a definite type before the plan source is completed, because
    // EvaluateParams coerces to exactly these. The message counts from one: entry 1 is reported as
    // $2.
    for (int i = 0; i < nargs; i++) {
        if (argtypes[i] == InvalidOid || argtypes[i] == UNKNOWNOID)
            ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_DATATYPE),
                            errmsg("could not determine data type of parameter $%d", i + 1)));
    }

    // Only these four kinds can be prepared; the check comes after analysis because commandType is
    // known only then.
    switch (query->commandType) {
    case CommandType::Select:
    case CommandType::Insert:
    case CommandType::Update:
    case CommandType::Delete:
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_INVALID_PSTATEMENT_DEFINITION),
                        errmsg("utility statements cannot be prepared")));
    }

    // Rewriting returns a list, which need not hold exactly one query; ExecuteQuery checks the
    // length again where it needs a single SELECT.
    List *query_list = qx_rewrite_query(query);
    // The last argument fixes the result shape. ExecuteQuery refuses a source without that, and
    // FetchPreparedStatementResultDesc relies on it.
    CompleteCachedPlan(plansource, query_list, nullptr, argtypes, nargs, nullptr, nullptr, 0, true);
    StorePreparedStatement(stmt->name, plansource, true);
}

// Turns the expressions of an EXECUTE into parameter values in two passes: the first analyses and
// coerces them all, the second evaluates them. A wrong type in the last expression is thus
// reported before the first is computed. The values are evaluated in estate's per-tuple context,
// so the caller must keep estate until the statement has finished with them.
ParamList EvaluateParams(PreparedStatement *pstmt, List *params, const char *queryString, ExecutorState *estate)
{
    Oid *param_types = pstmt->plansource->param_types;
    int num_params = pstmt->plansource->num_params;
    int nparams = list_length(params);
    if (nparams != num_params)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("wrong number of parameters for prepared statement \"%s\"", pstmt->stmt_name),
                        errdetail("Expected %d parameters but got %d.", num_params, nparams)));
    if (num_params == 0)
        return nullptr;

    /* Analysis may scribble on its input, and the statement may run again. */
    params = copyObject(params);
    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = queryString;

    // i follows the list and picks the declared type. The counts were found equal above, so it
    // stays within param_types.
    int i = 0;
    ListItem *l;
    foreach (l, params) {
        Node *expr = (Node *) lfirst(l);
        Oid expected_type_id = param_types[i];
        expr = transformExpr(pstate, expr);
        // The expressions are evaluated on their own, with no query around them to supply a
        // subplan, a group or a window, so these three constructs are refused as soon as analysis
        // sees one.
        if (pstate->hasSubLinks)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot use subquery in EXECUTE parameter")));
        if (pstate->hasAggregates)
            ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                            errmsg("cannot use aggregate function in EXECUTE parameter")));
        if (pstate->hasWindowFunctions)
            ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                            errmsg("cannot use window function in EXECUTE parameter")));
        Oid given_type_id = exprType(expr);
        // Assignment rules apply, as when storing into a column, so more conversions are accepted
        // than in an ordinary expression. A null result means there is no such conversion;
        // given_type_id was saved beforehand for the message.
        expr = coerce_to_target_type(pstate, expr, given_type_id, expected_type_id, -1, CAST_ASSIGNMENT,
                                     COERCIONFORM_IMPLICIT_CAST, -1);
        if (expr == nullptr)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("parameter $%d of type %s cannot be coerced to the expected type %s", i + 1,
                                   format_type_be(given_type_id), format_type_be(expected_type_id)),
                            errhint("You will need to rewrite or cast the expression.")));
        assign_expr_collations(pstate, expr);
        // The finished expression replaces the raw one in the copied list, which is the list the
        // second pass prepares.
        lfirst(l) = expr;
        i++;
    }
    free_parsestate(pstate);

    List *exprstates = NIL;
    foreach (l, params)
        exprstates = lappend(exprstates, ExecPrepareExpr((Expr *) lfirst(l), estate));

    // One allocation holds the header and all entries, sized by the count. Entry 0 carries $1.
    auto *paramLI = (ParamList) palloc0(ParamListSize(num_params));
    paramLI->count = num_params;
    ExprContext *econtext = GetPerTupleExprContext(estate);
    i = 0;
    foreach (l, exprstates) {
        auto *n = (ExprEvalState *) lfirst(l);
        ParamEntry *prm = &paramLI->entries[i];
        prm->type = param_types[i];
        // Marked constant, so the planner may use the actual value when it builds a plan for this
        // execution.
        prm->flags = PARAM_FLAG_CONST;
        prm->value = ExecEvalExprSwitchContext(n, econtext, &prm->isnull, nullptr);
        i++;
    }
    return paramLI;
}

// Runs a stored statement from start to end in a hidden portal, optionally as the source of CREATE
// TABLE AS. The order matters: parameters come first because choosing the plan takes them, and the
// executor state is freed last because it may own their values.
void ExecuteQuery(ExecuteStmt *stmt, IntoClause *intoClause, const char *, ParamList params, DestReceiver *dest,
                  char *completionTag)
{
    PreparedStatement *entry = FetchPreparedStatement(stmt->name, true);
    if (!entry->plansource->fixed_result)
        elog(ERROR, "EXECUTE does not support variable-result cached plans");

    ExecutorState *estate = nullptr;
    ParamList paramLI = nullptr;
    if (entry->plansource->num_params > 0) {
        estate = CreateExecutorState();
        // The expressions given to EXECUTE may themselves refer to the parameters of the
        // surrounding query, which are found here.
        estate->externParams = params;
        paramLI = EvaluateParams(entry, stmt->params, entry->plansource->query_string, estate);
    }

    Portal portal = CreateNewPortal();
    portal->visible = false;
    // The portal gets its own copy of the text, since the entry's copy belongs to the plan source.
    char *query_string = MemoryContextStrdup(portal->heapContext, entry->plansource->query_string);

    CachedPlan *cplan = GetCachedPlan(entry->plansource, paramLI, false);
    List *plan_list = cplan->stmt_list;

    int eflags = 0;
    long count = FETCH_ALL;
    if (intoClause != nullptr) {
        // Creating a table needs exactly one plan, and it must be a plain SELECT; a list of none
        // or of several leaves pstmt null and is refused together with the other cases.
        PlannedStmt *pstmt = list_length(plan_list) == 1 ? (PlannedStmt *) linitial(plan_list) : nullptr;
        if (pstmt == nullptr || !IsA(pstmt, PlannedStmt) || pstmt->commandType != CommandType::Select ||
            pstmt->utilityStmt != nullptr)
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("prepared statement is not a SELECT")));
        eflags = GetIntoRelEFlags(intoClause);
        // WITH NO DATA asks for zero rows, so the portal still starts and ends but the query
        // returns nothing.
        count = intoClause->skipData ? 0 : FETCH_ALL;
    }

    // The portal receives the cached plan along with the list taken from it, because plan_list
    // belongs to that plan and must stay valid while the portal runs.
    PortalDefineQuery(portal, nullptr, query_string, entry->plansource->commandTag, plan_list, cplan);
    PortalStart(portal, paramLI, eflags, true);
    (void) PortalRun(portal, count, false, dest, dest, completionTag);
    PortalDrop(portal, false);

    if (estate != nullptr)
        FreeExecutorState(estate);
}

void DeallocateQuery(DeallocateStmt *stmt)
{
    if (stmt->name != nullptr)
        DropPreparedStatement(stmt->name, true);
    else
        DropAllPreparedStatements();
}

// Adds an entry and then makes its plan source permanent. The caller must have completed the
// source; an existing name is an error and never replaces the old statement.
void StorePreparedStatement(const char *stmt_name, CachedPlanSource *plansource, bool from_sql)
{
    TimestampMicros cur_ts = GetCurrentStatementStartTimestamp();
    if (prepared_queries == nullptr)
        InitQueryHashTable();
    /* Keys compare on at most 63 bytes: a longer name is the statement of its first 63. */
    char key[NAMEDATALEN];
    statement_key(key, stmt_name);
    bool found;
    // The insertion returns either the old entry or a new one with only its key set. On a
    // duplicate the error is raised before any field is written, so the earlier statement stays
    // intact.
    PreparedStatement *entry = (PreparedStatement *) hash_search(prepared_queries, key, HT_INSERT, &found);
    if (found)
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_PSTATEMENT),
                        errmsg("prepared statement \"%s\" already exists", stmt_name)));
    entry->plansource = plansource;
    entry->from_sql = from_sql;
    entry->prepare_time = cur_ts;
    /* Saved only once it is in the table, so that a failed insertion leaves nothing behind. */
    SaveCachedPlan(plansource);
}

// Finds a statement by the same shortened key used to store it. Without throwError a missing name,
// or a table not made yet, gives null.
PreparedStatement *FetchPreparedStatement(const char *stmt_name, bool throwError)
{
    PreparedStatement *entry = nullptr;
    if (prepared_queries != nullptr) {
        char key[NAMEDATALEN];
        statement_key(key, stmt_name);
        entry = (PreparedStatement *) hash_search(prepared_queries, key, HT_LOOKUP, nullptr);
    }
    if (entry == nullptr && throwError)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_PSTATEMENT),
                        errmsg("prepared statement \"%s\" does not exist", stmt_name)));
    return entry;
}

tupleDesc *FetchPreparedStatementResultDesc(PreparedStatement *stmt)
{
    /* The result shape is fixed, so the stored description needs no revalidation. */
    Assert(stmt->plansource->fixed_result);
    return stmt->plansource->resultDesc != nullptr ? CreateTupleDescCopy(stmt->plansource->resultDesc) : nullptr;
}

List *FetchPreparedStatementTargetList(PreparedStatement *stmt)
{
    // A copy, so the caller may change the list without touching the one the plan source keeps.
    return copyObject(CachedPlanGetTargetList(stmt->plansource));
}

void DropPreparedStatement(const char *stmt_name, bool showError)
{
    PreparedStatement *entry = FetchPreparedStatement(stmt_name, showError);
    if (entry == nullptr)
        return;
    // The source goes while the entry still points to it. The entry is then removed by its own
    // stored key, which is already shortened and padded.
    DropCachedPlan(entry->plansource);
    hash_search(prepared_queries, entry->stmt_name, HT_DELETE, nullptr);
}

void DropAllPreparedStatements()
{
    if (prepared_queries == nullptr)
        return;
    DynaHashScan seq;
    hash_seq_init(&seq, prepared_queries);
    // Each pass removes only the entry the scan has just returned, which a dynahash scan permits.
    // The table itself stays, empty, for later statements.
    while (auto *entry = static_cast<PreparedStatement *>(hash_seq_search(&seq))) {
        DropCachedPlan(entry->plansource);
        hash_search(prepared_queries, entry->stmt_name, HT_DELETE, nullptr);
    }
}

/* The declared parameter types as a one-dimensional regtype array (empty for none). */
static Datum build_regtype_array(const Oid *param_types, int num_params)
{
    // At least one slot is allocated, so that a statement without parameters does not ask for an
    // empty block; construct_array still gets the true count of zero.
    Datum *tmp_ary = palloc_array<Datum>(num_params > 0 ? num_params : 1);
    for (int i = 0; i < num_params; i++)
        tmp_ary[i] = ObjectIdGetDatum(param_types[i]);
    ArrayValue *result = construct_array(tmp_ary, num_params, REGTYPEOID, 4, true, 'i');
    return PointerGetDatum(result);
}

Datum qx_prepared_statement(QX_FUNCTION_ARGS)
{
    SetResultInfo *rsinfo = reinterpret_cast<SetResultInfo *>(fcinfo->result_info);
    if (rsinfo == nullptr || !IsA(rsinfo, SetResultInfo))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("set-valued function called in context that cannot accept a set")));
    if (!(rsinfo->allowedModes & SFRM_Materialize))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("materialize mode required, but it is not allowed in this context")));

    // The store and its description are read after this function returns, so they are built in the
    // query's memory and not in that of a single call.
    MemoryContextScope scope(rsinfo->econtext->perQueryMemory);

    TupleDesc tupdesc = CreateTemplateTupleDesc(5, false);
    TupleDescInitEntry(tupdesc, 1, "name", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 2, "statement", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 3, "prepare_time", TIMESTAMPTZOID, -1, 0);
    TupleDescInitEntry(tupdesc, 4, "parameter_types", REGTYPEARRAYOID, -1, 0);
    TupleDescInitEntry(tupdesc, 5, "from_sql", BOOLOID, -1, 0);

    Tuplestorestate *tupstore = tuplestore_begin_heap((rsinfo->allowedModes & SFRM_Materialize_Random) != 0, false,
                                                      work_mem);
    // With no table yet the function still returns an empty set, not an error.
    if (prepared_queries != nullptr) {
        DynaHashScan hash_seq;
        hash_seq_init(&hash_seq, prepared_queries);
        while (auto *prep_stmt = static_cast<PreparedStatement *>(hash_seq_search(&hash_seq))) {
            Datum values[5];
            bool nulls[5] = {false, false, false, false, false};
            values[0] = PointerGetDatum(cstring_to_text(prep_stmt->stmt_name));
            values[1] = PointerGetDatum(cstring_to_text(prep_stmt->plansource->query_string));
            values[2] = Int64GetDatum(prep_stmt->prepare_time);
            values[3] = build_regtype_array(prep_stmt->plansource->param_types, prep_stmt->plansource->num_params);
            values[4] = BoolGetDatum(prep_stmt->from_sql);
            tuplestore_putvalues(tupstore, tupdesc, values, nulls);
        }
    }

    // The rows travel through rsinfo, and the returned datum carries nothing. Setting the mode
    // tells the caller to read setResult.
    rsinfo->returnMode = SFRM_Materialize;
    rsinfo->setResult = tupstore;
    rsinfo->setDesc = tupdesc;
    return (Datum) 0;
}
