// Statement analysis: entry points, dispatch and the per-statement
// transforms (see parser/analyze.h).
#include "corvex.h"

#include "parser/analyze.h"

#include "access/htup.h"
#include "catalog/qx_oids.h"
#include "parser/parsetree.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/var.h"
#include "parser/parse_agg.h"
#include "parser/parse_clause.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_cte.h"
#include "parser/parse_expr.h"
#include "parser/parse_oper.h"
#include "parser/parse_param.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "rewrite/rewriteManip.h"
#include "utils/acl.h"
#include "utils/rel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Turns the raw trees of the grammar into Query trees. The entry points set up a ParseState and
// hand the tree to transformStmt, which picks a transform by node tag; nested statements come back
// through transformStmt or parse_sub_analyze. Range table, join items, name scopes and the
// aggregate, window and sublink flags gather in the ParseState while clauses are analysed, and
// each transform copies them into its Query near the end. So order counts: WITH first, tables
// before the expressions that name them, checks after all expressions, collations last. Row
// locking works on a Query whose clauses are already filled in.
post_parse_analyze_hook_type post_parse_analyze_hook = nullptr;

namespace {

/* The leftmost simple SELECT under a set-operation tree. */
SelectStmt *leftmost_select(SelectStmt *stmt)
{
    // Only left arms are followed, so for (A UNION B) EXCEPT C the walk goes from EXCEPT to UNION
    // to A.
    while (stmt != nullptr && stmt->op != SO_NONE)
        stmt = stmt->larg;
    Assert(stmt != nullptr && stmt->larg == nullptr);
    return stmt;
}

/* The WITH clause, analysed before anything else so that its names are visible everywhere. */
void transform_with(ParseState *pstate, Query *qry, WithClause *withClause)
{
    // Without a WITH clause the Query keeps the values it was made with. Otherwise hasModifyingCTE
    // has to be copied after transformWithClause has run, since it is read from pstate and not
    // from the clause.
    if (withClause == nullptr)
        return;
    qry->hasRecursive = withClause->recursive;
    qry->cteList = transformWithClause(pstate, withClause);
    qry->hasModifyingCTE = pstate->hasModifyingCte;
}

// The routine argument carries the caller's name into the report, so the error is filed under the
// transform that found the INTO and not under this helper. Being noreturn, it lets callers go on
// without a branch for the refused case.
[[noreturn]] void raise_into_not_allowed(const char *routine, ParseState *pstate, IntoClause *into)
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_SYNTAX_ERROR), errmsg("SELECT ... INTO is not allowed here"),
                parser_errposition(pstate, exprLocation((Node *) into->rel))));
}

/* Errors for aggregates and window functions where a statement form admits none. */
void refuse_aggs_and_windows(const char *routine, ParseState *pstate, Query *qry, Node *where, const char *what)
{
    // The flags are set while expressions are analysed, so this must be called after the last of
    // them. The where argument only narrows the search for an error position; INSERT and UPDATE
    // pass null, and then the whole Query is searched, which is why they fill in its lists before
    // calling.
    if (pstate->hasAggregates)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_GROUPING_ERROR), errmsg("cannot use aggregate function in %s", what),
                    parser_errposition(pstate, locate_agg_of_level(where != nullptr ? where : (Node *) qry, 0))));
    if (pstate->hasWindowFunctions)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WINDOWING_ERROR), errmsg("cannot use window function in %s", what),
                    parser_errposition(pstate, locate_windowfunc(where != nullptr ? where : (Node *) qry))));
}

/* Steps that close SELECT-like levels: window and aggregate checks. */
void check_aggs_and_windows(ParseState *pstate, Query *qry)
{
    // Both flags are final only once every clause has been analysed, and both callers also set
    // rtable and jointree before coming here.
    qry->hasWindowFuncs = pstate->hasWindowFunctions;
    if (qry->hasWindowFuncs)
        parseCheckWindowFuncs(pstate, qry);
    qry->hasAggs = pstate->hasAggregates;
    // The aggregate check is also needed without any aggregate: in SELECT a FROM t GROUP BY b,
    // hasAggs is false, yet the ungrouped a still has to be looked at.
    if (qry->hasAggs || qry->groupClause != NIL || qry->havingQual != nullptr)
        parseCheckAggregates(pstate, qry);
}

/* Whether a set-operation node is a branch of its own (it carries clauses of its own). */
bool is_setop_leaf(SelectStmt *stmt)
{
    if (stmt->op == SO_NONE)
        return true;
    // In (SELECT a FROM t UNION SELECT b FROM u LIMIT 1) UNION SELECT c FROM v, the inner UNION
    // carries a limit, so it is analysed as a subquery of its own and the limit stays with it. The
    // top node must come here stripped of these clauses, as transformSetOperationStmt does;
    // otherwise it would count as a leaf and be handed back to that same transform without end.
    return stmt->sortClause != NIL || stmt->limitOffset != nullptr || stmt->limitCount != nullptr ||
           stmt->lockingClause != NIL || stmt->withClause != nullptr;
}

// A default argument is evaluated where the call is written, so routine holds the name of the
// calling function unless one is given.
const char *setop_name(SetOperationKind op, const char *routine = __builtin_FUNCTION())
{
    switch (op) {
    case SO_UNION:
        return "UNION";
    case SO_INTERSECT:
        return "INTERSECT";
    case SO_EXCEPT:
        return "EXCEPT";
    // SO_NONE is no set operation and shares the error below with values outside the enum.
    case SO_NONE:
        break;
    }
    elog_as(routine, ERROR, "unrecognized set op: %d", (int) op);
}

/* The leftmost RangeTblRef of a set-operation tree. */
RangeTblRef *leftmost_rtref(Node *node)
{
    // Set-operation trees hold only SetOperationStmt nodes and, at their leaves, RangeTblRef
    // nodes, so the descent ends at the entry of the first branch.
    while (node != nullptr && IsA(node, SetOperationStmt))
        node = ((SetOperationStmt *) node)->larg;
    Assert(node != nullptr && IsA(node, RangeTblRef));
    return (RangeTblRef *) node;
}

/* The position of the first Var of this level in the VALUES rows, or -1. */
int first_local_var(List *rows)
{
    return locate_var_of_level((Node *) rows, 0);
}

/* Refusals shared by a VALUES query and the multi-row VALUES of INSERT. */
void check_values_references(const char *routine, ParseState *pstate, List *rows, int expected_joinlist,
                             int expected_rtable)
{
    // The expected counts depend on when the caller asks. A VALUES query has already added its own
    // entry and passes 1 and 1; INSERT asks before adding its entry and passes 0 join items and 1
    // table, the target. Any join item beyond that came from a table named inside the rows.
    if (list_length(pstate->joinTreeItems) != expected_joinlist)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("VALUES must not contain table references"),
                    parser_errposition(pstate, first_local_var(rows))));
    // A longer range table is no error by itself, because a rule action starts with extra entries.
    // It is refused only when a row really holds a Var of this query level.
    if (list_length(pstate->rangeTable) > expected_rtable && contain_vars_of_level((Node *) rows, 0))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("VALUES must not contain OLD or NEW references"),
                    errhint("Use SELECT ... UNION ALL ... instead."),
                    parser_errposition(pstate, first_local_var(rows))));
}

/*
 * The target columns of a multi-row VALUES as rows of constants see them: a
 * row of literals and DEFAULTs only is transformed here with what each
 * column needs looked up once, to the same trees, errors and error
 * positions as transformOwnExpressionList, transformInsertRow and
 * assign_list_collations give, except that a length coercion that cannot
 * fail is applied at once, as the planner would fold it.
 */
class ValuesColumns {
  public:
    // The lists icolumns and attrnos are walked in step and must be equally long. When disabled,
    // columns_ stays null, which is harmless because transform_constant_row tests enabled_ before
    // it looks at any column.
    ValuesColumns(ParseState *pstate, List *stmtcols, List *icolumns, List *attrnos, bool enabled)
        : pstate_(pstate), stmtcols_(stmtcols), enabled_(enabled), ncolumns_(list_length(icolumns))
    {
        if (!enabled_)
            return;
        // Zeroed memory is relied on: it makes prepared false and coercion null for each column.
        // The max keeps the request above zero bytes when there are no columns.
        columns_ = static_cast<Column *>(palloc0(sizeof(Column) * (size_t) std::max(ncolumns_, 1)));
        ListItem *icols = list_head(icolumns);
        ListItem *attnos = list_head(attrnos);
        for (int i = 0; i < ncolumns_; i++) {
            columns_[i].target = (ResTarget *) lfirst(icols);
            columns_[i].attrno = lfirst_int(attnos);
            icols = lnext(icols);
            attnos = lnext(attnos);
        }
    }

    /*
     * Transforms row in place and returns true when it is a row of constants
     * of the expected length (expected < 0: any that fits the columns);
     * false leaves it untouched for the general way, which also reports a
     * length that does not fit.
     */
    bool transform_constant_row(List *row, int expected)
    {
        int length = list_length(row);
        // A short row is acceptable only when the statement names no columns: for a table of three
        // columns, VALUES (1, 2) passes here without a column list and is turned away with one.
        // Rows that are too long, or differ from the length already fixed, are left for the
        // general path to report.
        if (!enabled_ || length == 0 || length > ncolumns_ || (expected >= 0 && length != expected) ||
            (stmtcols_ != NIL && length < ncolumns_))
            return false;
        ListItem *lc;
        // The whole row is looked at before anything is written. Changing items as they are met
        // would break the promise that a false result leaves the row untouched.
        foreach (lc, row) {
            Node *item = (Node *) lfirst(lc);
            if (!IsA(item, A_Const) && !IsA(item, SetToDefault))
                return false;
        }
        /* The values first, then their assignment: the general way's order, so a bad literal fails first as there. */
        int i = 0;
        foreach (lc, row) {
            Node *item = (Node *) lfirst(lc);
            // For (1, 'x', DEFAULT) with prepared coercions, this pass turns 1 into a Const,
            // leaves 'x' as a raw A_Const for assign to read with the column's coercion, and does
            // not touch DEFAULT.
            if (IsA(item, A_Const)) {
                A_Const *con = (A_Const *) item;
                const ColumnLiteralCoercion *coercion = column_coercion(i);
                /* An untyped literal cannot fail until it is assigned: the column's coercion reads it raw then. */
                if (coercion == nullptr || !is_untyped_literal(con)) {
                    Const *value = nullptr;
                    // The two column-specific readers are tried in turn, and each may decline by
                    // returning null; make_const then builds the constant as it would without a
                    // known column.
                    if (coercion != nullptr) {
                        value = numeral_for_column(pstate_, coercion, &con->val, con->location);
                        if (value == nullptr)
                            value = integer_for_column(coercion, &con->val, con->location);
                    }
                    lfirst(lc) = value != nullptr ? value : make_const(pstate_, &con->val, con->location);
                }
            }
            i++;
        }
        // Stays true only while each assigned value is still a Const or a DEFAULT. One value that
        // ends up wrapped in some other expression, such as a run-time cast, is enough to need the
        // collation pass for the row.
        bool constants_only = true;
        i = 0;
        foreach (lc, row) {
            Node *value = assign(i, (Node *) lfirst(lc));
            constants_only = constants_only && (IsA(value, Const) || IsA(value, SetToDefault));
            lfirst(lc) = value;
            i++;
        }
        /* A constant or DEFAULT keeps the collation it was made with: the pass would change nothing. */
        if (!constants_only)
            assign_list_collations(pstate_, row);
        return true;
    }

  private:
    // The fields typeId and typmod are meaningful only when coercion is not null; for a column
    // that is left to the general path they stay zero.
    struct Column {
        ResTarget *target;
        int attrno;
        // Kept apart from coercion because null is a valid answer there. Without this flag, a
        // column that has no coercion would be looked up again for every row.
        bool prepared;
        Oid typeId;
        int32 typmod;
        const ColumnLiteralCoercion *coercion;
    };

    /* What column i's literals need, looked up at its first literal. */
    const ColumnLiteralCoercion *column_coercion(int i)
    {
        Column &col = columns_[i];
        if (!col.prepared) {
            /* Subscripts, fields and system columns are the general way's to handle and refuse. */
            if (col.target->indirection == NIL && col.attrno > 0) {
                // The descriptor's array starts at zero while column numbers start at 1, hence
                // attrs[attrno - 1]: column 3 is found in attrs[2]. The attrno > 0 test above
                // keeps system columns from indexing before the array.
                RelationData *rd = pstate_->targetRelation;
                col.typeId = attnumTypeId(rd, col.attrno);
                col.typmod = RelationGetDescr(rd)->attrs[col.attrno - 1]->atttypmod;
                col.coercion = prepare_column_literal_coercion(pstate_, col.typeId, col.typmod);
            }
            col.prepared = true;
        }
        return col.coercion;
    }

    static bool is_untyped_literal(const A_Const *con)
    {
        // Only strings and NULL count as untyped. Numbers take a type from their own form, so the
        // first pass of transform_constant_row deals with them.
        return nodeTag(&con->val) == T_String || nodeTag(&con->val) == T_Null;
    }

    /* Value i (a raw untyped literal or a transformed value) assigned to its column: transformAssignedExpr's result. */
    Node *assign(int i, Node *value)
    {
        // This call has to come before the fields of the column are used, because it fills them in
        // when needed. It also runs for a DEFAULT, so a column can be prepared before its first
        // literal turns up.
        const ColumnLiteralCoercion *coercion = column_coercion(i);
        const Column &col = columns_[i];
        // A raw literal gets this far only if the column has a coercion, since the first pass
        // converts it otherwise; so coercion is not null in this branch. A null text stands for
        // SQL NULL, as opposed to an empty string.
        if (IsA(value, A_Const)) {
            A_Const *con = (A_Const *) value;
            const char *text = nodeTag(&con->val) == T_Null ? nullptr : strVal(&con->val);
            Const *result = coerce_literal_for_column(pstate_, coercion, text, con->location);
            if (result != nullptr)
                return (Node *) result;
            // The column's coercion declined the literal, so it becomes an ordinary constant and
            // goes through transformAssignedExpr like any other expression.
            value = (Node *) make_const(pstate_, &con->val, con->location);
        } else if (coercion != nullptr && IsA(value, Const)) {
            /* Of the column's type already, with its modifier or none needed: the coercion keeps it. */
            Const *con = (Const *) value;
            // A negative modifier on the column means that it asks for none, so any constant of
            // the right type will do. Otherwise the modifiers must be equal; a constant with
            // another modifier falls through to the full assignment.
            if (con->consttype == col.typeId && (col.typmod < 0 || con->consttypmod == col.typmod))
                return (Node *) con;
        }
        return (Node *) transformAssignedExpr(pstate_, (Expr *) value, col.target->name, col.attrno,
                                              col.target->indirection, col.target->location);
    }

    ParseState *pstate_;
    List *stmtcols_;
    bool enabled_;
    int ncolumns_;
    Column *columns_ = nullptr;
};

/* The column numbers list element as the member of modifiedCols. */
void mark_column_modified(RangeTblEntry *rte, int attrno)
{
    // A bitmap set cannot hold negative members, yet system columns have negative numbers.
    // Subtracting the lower bound, itself negative, shifts every number above zero: with a bound
    // of -8, column 1 would be stored as 9. Whoever reads modifiedCols must undo the same shift.
    rte->modifiedCols = bms_add_member(rte->modifiedCols, attrno - FirstLowInvalidHeapAttributeNumber);
}

} // namespace

/* ---- entry points ---- */

Query *parse_analyze(Node *parseTree, const char *sourceText, Oid *paramTypes, int numParams)
{
    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = sourceText;
    // With no parameters, the state gets no parameter handling at all from here.
    if (numParams > 0)
        parse_fixed_parameters(pstate, paramTypes, numParams);
    Query *query = transformTopLevelStmt(pstate, parseTree);
    // The hook runs before free_parsestate, so it can still look at the live state together with
    // the finished Query. parse_sub_analyze has no such call, so the hook sees whole statements
    // only.
    if (post_parse_analyze_hook != nullptr)
        (*post_parse_analyze_hook)(pstate, query);
    free_parsestate(pstate);
    return query;
}

// The type array and its count are passed by address, so types worked out during the analysis can
// reach the caller. That also means both must stay valid for the whole call.
Query *parse_analyze_varparams(Node *parseTree, const char *sourceText, Oid **paramTypes, int *numParams)
{
    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = sourceText;
    parse_variable_parameters(pstate, paramTypes, numParams);
    Query *query = transformTopLevelStmt(pstate, parseTree);
    // Done only when the whole tree exists, because a parameter's type may be settled by a later
    // use than its first one.
    check_variable_parameters(pstate, query);
    if (post_parse_analyze_hook != nullptr)
        (*post_parse_analyze_hook)(pstate, query);
    free_parsestate(pstate);
    return query;
}

// The child state is linked to its parent, through which outer names can be found. It goes to
// transformStmt and not to transformTopLevelStmt, so an INTO inside a nested SELECT is refused and
// never turned into a table creation. The parentCTE argument matters later, when
// transformSetOperationTree looks for a recursive WITH query.
Query *parse_sub_analyze(Node *parseTree, ParseState *parentParseState, CommonTableExpr *parentCTE,
                         bool locked_from_parent)
{
    ParseState *pstate = make_parsestate(parentParseState);
    pstate->parentCte = parentCTE;
    pstate->lockedFromParent = locked_from_parent;
    Query *query = transformStmt(pstate, parseTree);
    free_parsestate(pstate);
    return query;
}

// SELECT ... INTO is rewritten as CREATE TABLE AS before dispatch. In SELECT a INTO t FROM x UNION
// SELECT b FROM y the INTO hangs on the first SELECT, while the new node wraps the whole UNION as
// its query.
Query *transformTopLevelStmt(ParseState *pstate, Node *parseTree)
{
    if (parseTree != nullptr && IsA(parseTree, SelectStmt)) {
        SelectStmt *leftmost = leftmost_select((SelectStmt *) parseTree);
        if (leftmost->intoClause != nullptr) {
            CreateTableAsStmt *ctas = makeNode(CreateTableAsStmt);
            ctas->query = parseTree;
            ctas->into = leftmost->intoClause;
            ctas->is_select_into = true;
            // The raw tree is changed in place. If the clause stayed on the SELECT, the transforms
            // reached through transformCreateTableAsStmt would find it and raise their INTO error.
            leftmost->intoClause = nullptr;
            parseTree = (Node *) ctas;
        }
    }
    return transformStmt(pstate, parseTree);
}

// Besides choosing the transform, this gives every result its querySource and canSetTag, so
// callers that need other values must set them afterwards.
Query *transformStmt(ParseState *pstate, Node *parseTree)
{
    Query *result;
    switch (nodeTag(parseTree)) {
    case T_InsertStmt:
        result = transformInsertStmt(pstate, (InsertStmt *) parseTree);
        break;
    case T_DeleteStmt:
        result = transformDeleteStmt(pstate, (DeleteStmt *) parseTree);
        break;
    case T_UpdateStmt:
        result = transformUpdateStmt(pstate, (UpdateStmt *) parseTree);
        break;
    case T_SelectStmt: {
        SelectStmt *n = (SelectStmt *) parseTree;
        // Tested before op, because a VALUES node also has SO_NONE and would otherwise be taken
        // for a plain SELECT.
        if (n->valuesLists != NIL)
            result = transformValuesClause(pstate, n);
        else if (n->op == SO_NONE)
            result = transformSelectStmt(pstate, n);
        else
            result = transformSetOperationStmt(pstate, n);
        break;
    }
    case T_DeclareCursorStmt:
        result = transformDeclareCursorStmt(pstate, (DeclareCursorStmt *) parseTree);
        break;
    case T_ExplainStmt:
        result = transformExplainStmt(pstate, (ExplainStmt *) parseTree);
        break;
    case T_CreateTableAsStmt:
        result = transformCreateTableAsStmt(pstate, (CreateTableAsStmt *) parseTree);
        break;
    default:
        // Any other statement is wrapped untouched: its raw tree becomes the utilityStmt and no
        // names in it are looked up here.
        result = makeNode(Query);
        result->commandType = CommandType::Utility;
        result->utilityStmt = parseTree;
        break;
    }
    result->querySource = QO_ORIGINAL;
    result->canSetTag = true;
    return result;
}

// The tags listed here are the ones that transformStmt sends to a transform of its own; the rest
// are merely wrapped. A statement kind that gains a transform there needs an entry here as well if
// its analysis reads the catalogs.
bool analyze_requires_snapshot(Node *parseTree)
{
    if (parseTree == nullptr)
        return false;
    switch (nodeTag(parseTree)) {
    case T_InsertStmt:
    case T_DeleteStmt:
    case T_UpdateStmt:
    case T_SelectStmt:
    case T_ExplainStmt:
    case T_CreateTableAsStmt:
    case T_DeclareCursorStmt:
        return true;
    default:
        return false;
    }
}

/* ---- SELECT, VALUES, set operations ---- */

Query *transformSelectStmt(ParseState *pstate, SelectStmt *stmt)
{
    Query *qry = makeNode(Query);
    qry->commandType = CommandType::Select;
    transform_with(pstate, qry, stmt->withClause);

    // An INTO on the first SELECT of a statement was removed by transformTopLevelStmt, so one that
    // is still here belongs to a SELECT in a place where no table can be created.
    if (stmt->intoClause != nullptr)
        raise_into_not_allowed(QX_FUNCNAME_MACRO, pstate, stmt->intoClause);

    // Locking and window clauses are put into pstate before FROM and the expressions are analysed,
    // so that code which has only the state at hand can consult them.
    pstate->lockingClauses = stmt->lockingClause;
    pstate->windowDefs = stmt->windowClause;

    transformFromClause(pstate, stmt->fromClause);

    // The FROM clause has filled the name scopes by now, which column references in this list
    // depend on. The list must in turn exist before ORDER BY, GROUP BY and DISTINCT, which are
    // matched against it and get its address so that they can add entries.
    qry->targetList = transformTargetList(pstate, stmt->targetList);
    markTargetListOrigins(pstate, qry->targetList);

    Node *qual = transformWhereClause(pstate, stmt->whereClause, "WHERE");
    qry->havingQual = transformWhereClause(pstate, stmt->havingClause, "HAVING");

    // ORDER BY goes first because GROUP BY and DISTINCT are given its result and can line up with
    // the same ordering. Swapping the calls would hand them an empty sortClause.
    qry->sortClause = transformSortClause(pstate, stmt->sortClause, &qry->targetList, true, false);
    qry->groupClause = transformGroupClause(pstate, stmt->groupClause, &qry->targetList, qry->sortClause, false);

    // Three cases share one list: NIL means no DISTINCT, a list whose first element is null means
    // plain DISTINCT, and anything else holds the expressions of DISTINCT ON.
    if (stmt->distinctClause == NIL) {
        qry->distinctClause = NIL;
        qry->hasDistinctOn = false;
    } else if (linitial(stmt->distinctClause) == nullptr) {
        qry->distinctClause = transformDistinctClause(pstate, &qry->targetList, qry->sortClause, false);
        qry->hasDistinctOn = false;
    } else {
        qry->distinctClause =
            transformDistinctOnClause(pstate, stmt->distinctClause, &qry->targetList, qry->sortClause);
        qry->hasDistinctOn = true;
    }

    qry->limitOffset = transformLimitClause(pstate, stmt->limitOffset, "OFFSET");
    qry->limitCount = transformLimitClause(pstate, stmt->limitCount, "LIMIT");

    // Reads pstate->windowDefs and not the statement's list, and does so after the other clauses,
    // so that definitions added to the state while expressions were analysed are included.
    qry->windowClause = transformWindowDefinitions(pstate, pstate->windowDefs, &qry->targetList);

    qry->rtable = pstate->rangeTable;
    qry->jointree = makeFromExpr(pstate->joinTreeItems, qual);
    qry->hasSubLinks = pstate->hasSubLinks;
    check_aggs_and_windows(pstate, qry);

    ListItem *l;
    // Comes after the grouping, DISTINCT, aggregate and window fields are set, since
    // CheckSelectLocking judges the Query by them, and after rtable is set, since the entries to
    // lock are found there.
    foreach (l, stmt->lockingClause)
        transformLockingClause(pstate, qry, (LockingClause *) lfirst(l), false);

    assign_query_collations(pstate, qry);
    return qry;
}

Query *transformValuesClause(ParseState *pstate, SelectStmt *stmt)
{
    Query *qry = makeNode(Query);
    qry->commandType = CommandType::Select;
    /* The grammar gives a VALUES node none of the SELECT-only clauses. */
    Assert(stmt->distinctClause == NIL && stmt->intoClause == nullptr && stmt->targetList == NIL &&
           stmt->fromClause == NIL && stmt->whereClause == nullptr && stmt->groupClause == NIL &&
           stmt->havingClause == nullptr && stmt->windowClause == NIL && stmt->op == SO_NONE);
    transform_with(pstate, qry, stmt->withClause);

    /* Rows are analysed, then taken apart into columns so each column gets one type. */
    List **colexprs = nullptr;
    // The value -1 means that no row has been seen yet. The first row fixes the length and with it
    // the size of colexprs; later rows must match before they may index that array.
    int sublist_length = -1;
    int rowcount = 0;
    ListItem *lc;
    foreach (lc, stmt->valuesLists) {
        List *sublist = (List *) lfirst(lc);
        sublist = transformExpressionList(pstate, sublist);
        if (sublist_length < 0) {
            sublist_length = list_length(sublist);
            colexprs = (List **) palloc0(sizeof(List *) * (size_t) (sublist_length > 0 ? sublist_length : 1));
        } else if (sublist_length != list_length(sublist)) {
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("VALUES lists must all be the same length"),
                            parser_errposition(pstate, exprLocation((Node *) sublist))));
        }
        int i = 0;
        ListItem *lc2;
        // VALUES (1, 'a'), (2, 'b') is gathered as colexprs[0] = {1, 2} and colexprs[1] = {'a',
        // 'b'}, so a type can be chosen over a whole column at once.
        foreach (lc2, sublist) {
            Node *col = (Node *) lfirst(lc2);
            if (IsA(col, SetToDefault))
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("DEFAULT can only appear in a VALUES list within INSERT"),
                                parser_errposition(pstate, exprLocation(col))));
            colexprs[i] = lappend(colexprs[i], col);
            i++;
        }
        rowcount++;
    }

    List *collations = NIL;
    for (int i = 0; i < sublist_length; i++) {
        // The type is chosen from all values of the column first and only then is each value
        // coerced to it. The collation is taken from the coerced list, because a coercion can
        // change what collation an expression has.
        Oid coltype = select_common_type(pstate, colexprs[i], "VALUES", nullptr);
        List *coerced = NIL;
        foreach (lc, colexprs[i])
            coerced = lappend(coerced, coerce_to_common_type(pstate, (Node *) lfirst(lc), coltype, "VALUES"));
        colexprs[i] = coerced;
        collations = lappend_oid(collations, select_common_collation(pstate, coerced, true));
    }

    List *exprsLists = NIL;
    // Turns the columns back into rows: row r takes element r of each column. This works because
    // every column list received exactly one element per row.
    for (int row = 0; row < rowcount; row++) {
        List *sublist = NIL;
        for (int i = 0; i < sublist_length; i++)
            sublist = lappend(sublist, list_nth(colexprs[i], row));
        exprsLists = lappend(exprsLists, sublist);
    }

    RangeTblEntry *rte = addRangeTableEntryForValues(pstate, exprsLists, collations, nullptr, true);
    addRTEtoQuery(pstate, rte, true, true, true);
    // The entry was appended last, so its index, counted from 1, equals the length of the list.
    // Another entry added in between would make this number wrong.
    int rtindex = list_length(pstate->rangeTable);
    // The query's output columns become references to the VALUES entry, which is what ORDER BY
    // below is resolved against.
    qry->targetList = expandRelAttrs(pstate, rte, rtindex, 0, -1);

    qry->sortClause = transformSortClause(pstate, stmt->sortClause, &qry->targetList, true, false);
    qry->limitOffset = transformLimitClause(pstate, stmt->limitOffset, "OFFSET");
    qry->limitCount = transformLimitClause(pstate, stmt->limitCount, "LIMIT");

    if (stmt->lockingClause != NIL)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("SELECT FOR UPDATE/SHARE cannot be applied to VALUES")));

    check_values_references(QX_FUNCNAME_MACRO, pstate, exprsLists, 1, 1);

    qry->rtable = pstate->rangeTable;
    qry->jointree = makeFromExpr(pstate->joinTreeItems, nullptr);
    qry->hasSubLinks = pstate->hasSubLinks;
    refuse_aggs_and_windows(QX_FUNCNAME_MACRO, pstate, qry, (Node *) exprsLists, "VALUES");

    assign_query_collations(pstate, qry);
    return qry;
}

// Analyses the tree of branches first and then builds an outer query over it, whose columns refer
// to the leftmost branch and whose ORDER BY and LIMIT apply to the combined result.
Query *transformSetOperationStmt(ParseState *pstate, SelectStmt *stmt)
{
    Query *qry = makeNode(Query);
    qry->commandType = CommandType::Select;

    SelectStmt *leftmostSelect = leftmost_select(stmt->larg);
    // At the top of a statement the INTO has been lifted out already; one found here means that
    // the set operation is nested somewhere.
    if (leftmostSelect->intoClause != nullptr)
        raise_into_not_allowed(QX_FUNCNAME_MACRO, pstate, leftmostSelect->intoClause);

    /* These apply to the result of the whole tree, not to a branch. */
    List *sortClause = stmt->sortClause;
    Node *limitOffset = stmt->limitOffset;
    Node *limitCount = stmt->limitCount;
    List *lockingClause = stmt->lockingClause;
    WithClause *withClause = stmt->withClause;
    // Clearing the fields is essential and not mere tidiness: with any of them left, is_setop_leaf
    // would take this node for a branch and send it back into this function. Their values live on
    // in the local variables.
    stmt->sortClause = NIL;
    stmt->limitOffset = nullptr;
    stmt->limitCount = nullptr;
    stmt->lockingClause = NIL;
    stmt->withClause = nullptr;

    if (lockingClause != NIL)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("SELECT FOR UPDATE/SHARE is not allowed with UNION/INTERSECT/EXCEPT")));

    transform_with(pstate, qry, withClause);

    // The top call passes a null target list, since no set operation above it needs the column
    // descriptions.
    qry->setOperations = transformSetOperationTree(pstate, stmt, true, nullptr);
    SetOperationStmt *sostmt = (SetOperationStmt *) qry->setOperations;
    Assert(sostmt != nullptr && IsA(sostmt, SetOperationStmt));

    RangeTblRef *leftmostRef = leftmost_rtref((Node *) sostmt);
    int leftmostRTI = leftmostRef->rtindex;
    Query *leftmostQuery = rt_fetch(leftmostRTI, pstate->rangeTable)->subquery;
    Assert(leftmostQuery != nullptr);

    /* The result columns are Vars of the leftmost branch with the set operation's types. */
    List *targetvars = NIL;
    List *targetnames = NIL;
    ListItem *lct = list_head(sostmt->colTypes);
    ListItem *lcm = list_head(sostmt->colTypmods);
    ListItem *lcc = list_head(sostmt->colCollations);
    ListItem *left_tlist;
    foreach (left_tlist, leftmostQuery->targetList) {
        TargetEntry *lefttle = (TargetEntry *) lfirst(left_tlist);
        // The type, modifier and collation lists have one element per visible column, so a junk
        // entry, such as a sort column of a branch with its own ORDER BY, is skipped without
        // moving them forward.
        if (lefttle->resjunk)
            continue;
        Assert(lct != nullptr && lcm != nullptr && lcc != nullptr);
        char *colName = pstrdup(lefttle->resname);
        // Number and name come from the left branch, but type, modifier and collation come from
        // the set operation. If the first branch yields a narrower type than the common one, the
        // Var already shows the common type.
        Var *var = makeVar(leftmostRTI, lefttle->resno, lfirst_oid(lct), lfirst_int(lcm), lfirst_oid(lcc), 0);
        var->location = exprLocation((Node *) lefttle->expr);
        TargetEntry *tle = makeTargetEntry((Expr *) var, (int16) pstate->nextResultNumber++, colName, false);
        qry->targetList = lappend(qry->targetList, tle);
        targetvars = lappend(targetvars, var);
        targetnames = lappend(targetnames, makeString(colName));
        lct = lnext(lct);
        lcm = lnext(lcm);
        lcc = lnext(lcc);
    }

    /*
     * ORDER BY sees only the result columns, through a join entry that
     * exists while it is analysed; anything else it adds to the target list
     * is an expression, which a set operation cannot sort by.
     */
    int sv_rtable_length = list_length(pstate->rangeTable);
    RangeTblEntry *jrte =
        addRangeTableEntryForJoin(pstate, targetnames, JoinKind::Inner, targetvars, nullptr, false);
    // With relationScope empty and only the join entry in columnScope, a sort name can match a
    // result column but no table of a branch. Both scopes are put back right after ORDER BY.
    List *sv_relationScope = pstate->relationScope;
    List *sv_columnScope = pstate->columnScope;
    pstate->relationScope = NIL;
    pstate->columnScope = list_make1(jrte);

    int tllen = list_length(qry->targetList);
    qry->sortClause = transformSortClause(pstate, sortClause, &qry->targetList, false, false);

    // The join entry has to go before rtable is copied into the Query. It was only a way to look
    // up names and no join tree item refers to it.
    pstate->rangeTable = list_truncate(pstate->rangeTable, sv_rtable_length);
    pstate->relationScope = sv_relationScope;
    pstate->columnScope = sv_columnScope;

    // Entries are added at the end, so the first offender sits at index tllen. With two result
    // columns, ORDER BY a + b makes the list three long and list_nth(..., 2) supplies the error
    // position.
    if (tllen != list_length(qry->targetList))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("invalid UNION/INTERSECT/EXCEPT ORDER BY clause"),
                        errdetail("Only result column names can be used, not expressions or functions."),
                        errhint("Add the expression/function to every SELECT, or move the UNION into a FROM clause."),
                        parser_errposition(pstate, exprLocation((Node *) list_nth(qry->targetList, tllen)))));

    qry->limitOffset = transformLimitClause(pstate, limitOffset, "OFFSET");
    qry->limitCount = transformLimitClause(pstate, limitCount, "LIMIT");

    qry->rtable = pstate->rangeTable;
    qry->jointree = makeFromExpr(pstate->joinTreeItems, nullptr);
    qry->hasSubLinks = pstate->hasSubLinks;
    check_aggs_and_windows(pstate, qry);

    assign_query_collations(pstate, qry);
    return qry;
}

Node *transformSetOperationTree(ParseState *pstate, SelectStmt *stmt, bool isTopLevel, List **targetlist)
{
    Assert(stmt != nullptr && IsA(stmt, SelectStmt));

    // The callers have already removed or refused an INTO on the leftmost SELECT, so one met here
    // belongs to a later branch.
    if (stmt->intoClause != nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("INTO is only allowed on first SELECT of UNION/INTERSECT/EXCEPT"),
                        parser_errposition(pstate, exprLocation((Node *) stmt->intoClause->rel))));
    if (stmt->lockingClause != NIL)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("SELECT FOR UPDATE/SHARE is not allowed with UNION/INTERSECT/EXCEPT")));

    if (is_setop_leaf(stmt)) {
        // Each branch becomes a subquery one level down, with the current state as its parent. A
        // nested set operation with clauses of its own takes this way too and passes through
        // transformSetOperationStmt again.
        Query *selectQuery = parse_sub_analyze((Node *) stmt, pstate, nullptr, false);

        /* Inside a rule action the branch could see OLD and NEW, which a branch must not use. */
        if (pstate->relationScope != NIL || pstate->columnScope != NIL) {
            // Level 1 as seen from inside the branch is the level of the set operation itself, so
            // this finds references to tables that stand beside the branch.
            if (contain_vars_of_level((Node *) selectQuery, 1))
                ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                                errmsg("UNION/INTERSECT/EXCEPT member statement cannot refer to other relations of "
                                       "same query level"),
                                parser_errposition(pstate, locate_var_of_level((Node *) selectQuery, 1))));
        }

        if (targetlist != nullptr) {
            *targetlist = NIL;
            ListItem *tl;
            // The entries are shared with the branch's Query and not copied. The caller depends on
            // that when it replaces an untyped literal through ltle or rtle, as the change then
            // shows up in the branch itself.
            foreach (tl, selectQuery->targetList) {
                TargetEntry *tle = (TargetEntry *) lfirst(tl);
                if (!tle->resjunk)
                    *targetlist = lappend(*targetlist, tle);
            }
        }

        char selectName[32];
        // The number is the index the new entry is about to get: with an empty range table the
        // first branch is named "*SELECT* 1".
        snprintf(selectName, sizeof(selectName), "*SELECT* %d", list_length(pstate->rangeTable) + 1);
        addRangeTableEntryForSubquery(pstate, selectQuery, makeAlias(selectName, NIL), false);
        RangeTblRef *rtr = makeNode(RangeTblRef);
        rtr->rtindex = list_length(pstate->rangeTable);
        return (Node *) rtr;
    }

    SetOperationStmt *op = makeNode(SetOperationStmt);
    op->op = stmt->op;
    op->all = stmt->all;
    const char *context = setop_name(stmt->op);

    List *ltargetlist = NIL;
    op->larg = transformSetOperationTree(pstate, stmt->larg, false, &ltargetlist);

    /* The recursive term's self-reference needs the non-recursive term's column types. */
    if (isTopLevel && pstate->parentCte != nullptr && pstate->parentCte->cterecursive)
        determineRecursiveColTypes(pstate, op->larg, ltargetlist);

    // The right side is analysed only after the recursive column types have been set above. For a
    // recursive WITH query this is the side that refers to the query by name and needs those
    // types.
    List *rtargetlist = NIL;
    op->rarg = transformSetOperationTree(pstate, stmt->rarg, false, &rtargetlist);

    // The loop below moves through both lists but tests only the left one, so equal lengths must
    // be established before it starts.
    if (list_length(ltargetlist) != list_length(rtargetlist))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("each %s query must have the same number of columns", context),
                        parser_errposition(pstate, exprLocation((Node *) rtargetlist))));

    if (targetlist != nullptr)
        *targetlist = NIL;
    ListItem *rtl = list_head(rtargetlist);
    ListItem *ltl;
    for (ltl = list_head(ltargetlist); ltl != nullptr; ltl = lnext(ltl), rtl = lnext(rtl)) {
        TargetEntry *ltle = (TargetEntry *) lfirst(ltl);
        TargetEntry *rtle = (TargetEntry *) lfirst(rtl);
        Node *lcolnode = (Node *) ltle->expr;
        Node *rcolnode = (Node *) rtle->expr;
        Oid lcoltype = exprType(lcolnode);
        Oid rcoltype = exprType(rcolnode);
        int32 lcoltypmod = exprTypmod(lcolnode);
        int32 rcoltypmod = exprTypmod(rcolnode);

        Node *bestexpr = nullptr;
        // Besides the type, this yields the expression that decided it, whose location is then
        // used for errors about the column's type.
        Oid rescoltype = select_common_type(pstate, list_make2(lcolnode, rcolnode), context, &bestexpr);
        int bestlocation = exprLocation(bestexpr);
        // A modifier survives only if both sides agree on type and modifier. Two columns of one
        // type with lengths 10 and 20 give -1, meaning no particular length, so neither side's
        // limit is claimed for the result.
        int32 rescoltypmod = (lcoltype == rcoltype && lcoltypmod == rcoltypmod) ? lcoltypmod : -1;

        /*
         * An untyped literal or parameter takes the column type in its branch;
         * other sides are only checked, since their branch already fixed them.
         */
        if (lcoltype != UNKNOWNOID) {
            lcolnode = coerce_to_common_type(pstate, lcolnode, rescoltype, context);
        } else if (IsA(lcolnode, Const) || IsA(lcolnode, Param)) {
            lcolnode = coerce_to_common_type(pstate, lcolnode, rescoltype, context);
            // Written back into the shared entry, so the branch itself now yields the common type.
            // An expression of unknown type that is neither a constant nor a parameter is left as
            // it is.
            ltle->expr = (Expr *) lcolnode;
        }
        if (rcoltype != UNKNOWNOID) {
            rcolnode = coerce_to_common_type(pstate, rcolnode, rescoltype, context);
        } else if (IsA(rcolnode, Const) || IsA(rcolnode, Param)) {
            rcolnode = coerce_to_common_type(pstate, rcolnode, rescoltype, context);
            rtle->expr = (Expr *) rcolnode;
        }

        // The last argument is true only for UNION ALL, which joins the rows without comparing
        // them and so can do without a settled collation.
        Oid rescolcoll = select_common_collation(pstate, list_make2(lcolnode, rcolnode),
                                                 op->op == SO_UNION && op->all);

        op->colTypes = lappend_oid(op->colTypes, rescoltype);
        op->colTypmods = lappend_int(op->colTypmods, rescoltypmod);
        op->colCollations = lappend_oid(op->colCollations, rescolcoll);

        // Only UNION ALL skips this. INTERSECT ALL and EXCEPT ALL keep duplicates but still have
        // to match rows, so they need an equality operator for each column.
        if (op->op != SO_UNION || !op->all) {
            SortGroupClause *grpcl = makeNode(SortGroupClause);
            ParserErrorPositionFrame pcbstate;
            // While the callback is set, an error raised in the operator lookup can point at the
            // column. Setup and cancel must stay paired around that one call, because the frame is
            // a local variable of this block.
            setup_parser_errposition_callback(&pcbstate, pstate, bestlocation);
            Oid sortop = InvalidOid;
            Oid eqop = InvalidOid;
            bool hashable = false;
            get_sort_group_operators(rescoltype, false, true, false, &sortop, &eqop, nullptr, &hashable);
            cancel_parser_errposition_callback(&pcbstate);
            // Zero, because there is no target list entry for the clause to refer to; clauses and
            // columns correspond by their order.
            grpcl->tleSortGroupRef = 0;
            grpcl->eqop = eqop;
            grpcl->sortop = sortop;
            grpcl->nulls_first = false;
            grpcl->hashable = hashable;
            op->groupClauses = lappend(op->groupClauses, grpcl);
        }

        if (targetlist != nullptr) {
            // Serves purely as a carrier of type, modifier, collation and position: the level
            // above asks the entry for these, just as it asks a real expression from a leaf. No
            // such node is put into a branch's query.
            SetToDefault *rescolnode = makeNode(SetToDefault);
            rescolnode->typeId = rescoltype;
            rescolnode->typeMod = rescoltypmod;
            rescolnode->collation = rescolcoll;
            rescolnode->location = bestlocation;
            *targetlist = lappend(*targetlist, makeTargetEntry((Expr *) rescolnode, 0, nullptr, false));
        }
    }
    return (Node *) op;
}

// Combines two sources: column names from the first SELECT of the non-recursive term, types from
// that term's resolved list. They can differ when the term is itself a set operation, whose list
// holds common types and no names.
void determineRecursiveColTypes(ParseState *pstate, Node *larg, List *nrtargetlist)
{
    RangeTblRef *rtr = leftmost_rtref(larg);
    Query *leftmostQuery = rt_fetch(rtr->rtindex, pstate->rangeTable)->subquery;
    Assert(leftmostQuery != nullptr);

    List *targetList = NIL;
    ListItem *left_tlist = list_head(leftmostQuery->targetList);
    int next_resno = 1;
    ListItem *nrtl;
    foreach (nrtl, nrtargetlist) {
        TargetEntry *nrtle = (TargetEntry *) lfirst(nrtl);
        /* Non-junk entries come first, in the same order. */
        TargetEntry *lefttle = (TargetEntry *) lfirst(left_tlist);
        // The list from the set operation has no junk entries, so walking both in step works only
        // as long as the visible entries of the SELECT come first.
        Assert(!lefttle->resjunk);
        char *colName = pstrdup(lefttle->resname);
        targetList = lappend(targetList, makeTargetEntry(nrtle->expr, (int16) next_resno++, colName, false));
        left_tlist = lnext(left_tlist);
    }
    analyzeCTETargetList(pstate, pstate->parentCte, targetList);
}

/* ---- INSERT, UPDATE, DELETE ---- */

Query *transformDeleteStmt(ParseState *pstate, DeleteStmt *stmt)
{
    Query *qry = makeNode(Query);
    qry->commandType = CommandType::Delete;
    transform_with(pstate, qry, stmt->withClause);

    // Set up before USING, WHERE and RETURNING are analysed, as all three may refer to the
    // target's columns.
    qry->resultRelation =
        setTargetTable(pstate, stmt->relation, interpretInhOption(stmt->relation->inhOpt), true, ACL_DELETE);

    qry->distinctClause = NIL;
    transformFromClause(pstate, stmt->usingList);

    Node *qual = transformWhereClause(pstate, stmt->whereClause, "WHERE");
    qry->returningList = transformReturningList(pstate, stmt->returningList);

    qry->rtable = pstate->rangeTable;
    qry->jointree = makeFromExpr(pstate->joinTreeItems, qual);
    qry->hasSubLinks = pstate->hasSubLinks;
    // UPDATE and INSERT refuse window functions and aggregates outright by way of
    // refuse_aggs_and_windows; here the general parse checks decide.
    qry->hasWindowFuncs = pstate->hasWindowFunctions;
    if (qry->hasWindowFuncs)
        parseCheckWindowFuncs(pstate, qry);
    qry->hasAggs = pstate->hasAggregates;
    if (qry->hasAggs)
        parseCheckAggregates(pstate, qry);

    assign_query_collations(pstate, qry);
    return qry;
}

// The source takes one of four forms: none for DEFAULT VALUES, a general SELECT as a subquery,
// several VALUES rows as a VALUES entry, or a single row placed directly in the target list. All
// four end in exprList, which is then paired with the target columns.
Query *transformInsertStmt(ParseState *pstate, InsertStmt *stmt)
{
    Query *qry = makeNode(Query);
    qry->commandType = CommandType::Insert;
    pstate->isInsert = true;
    transform_with(pstate, qry, stmt->withClause);

    SelectStmt *selectStmt = (SelectStmt *) stmt->sourceSelect;
    bool isGeneralSelect;
    if (selectStmt == nullptr) {
        isGeneralSelect = false;
    } else {
        Assert(IsA(selectStmt, SelectStmt));
        // A bare VALUES list is handled in this function, but VALUES (1), (2) ORDER BY 1 LIMIT 1
        // carries clauses that only a query of its own can apply, so it counts as a general
        // SELECT.
        isGeneralSelect = selectStmt->valuesLists == NIL || selectStmt->sortClause != NIL ||
                          selectStmt->limitOffset != nullptr || selectStmt->limitCount != nullptr ||
                          selectStmt->lockingClause != NIL || selectStmt->withClause != nullptr;
    }

    /* A rule action's OLD and NEW become part of the SELECT's own range table. */
    List *sub_rtable = NIL;
    List *sub_relationScope = NIL;
    List *sub_columnScope = NIL;
    if (isGeneralSelect) {
        // The lists are moved and not shared: pstate must be empty before setTargetTable adds the
        // target, and the sub-state below takes over what was there.
        sub_rtable = pstate->rangeTable;
        pstate->rangeTable = NIL;
        sub_relationScope = pstate->relationScope;
        pstate->relationScope = NIL;
        sub_columnScope = pstate->columnScope;
        pstate->columnScope = NIL;
    }

    /* The target is locked before the source, which may read it with a weaker lock. */
    qry->resultRelation = setTargetTable(pstate, stmt->relation, false, false, ACL_INSERT);

    List *attrnos = NIL;
    List *icolumns = checkInsertTargets(pstate, stmt->columnList, &attrnos);
    Assert(list_length(icolumns) == list_length(attrnos));

    List *exprList = NIL;
    if (selectStmt == nullptr) {
        /* DEFAULT VALUES: every column gets its default later. */
    } else if (isGeneralSelect) {
        // Built by hand instead of through parse_sub_analyze, because the range table and scopes
        // that were set aside have to be in place before the analysis starts.
        ParseState *sub_pstate = make_parsestate(pstate);
        sub_pstate->rangeTable = sub_rtable;
        sub_pstate->joinExprByIndex = NIL;
        sub_pstate->relationScope = sub_relationScope;
        sub_pstate->columnScope = sub_columnScope;
        Query *selectQuery = transformStmt(sub_pstate, (Node *) selectStmt);
        free_parsestate(sub_pstate);

        if (!IsA(selectQuery, Query) || selectQuery->commandType != CommandType::Select ||
            selectQuery->utilityStmt != nullptr)
            elog(ERROR, "unexpected non-SELECT command in INSERT ... SELECT");

        RangeTblEntry *rte QX_USED_FOR_ASSERTS_ONLY =
            addRangeTableEntryForSubquery(pstate, selectQuery, makeAlias("*SELECT*", NIL), false);
        RangeTblRef *rtr = makeNode(RangeTblRef);
        rtr->rtindex = list_length(pstate->rangeTable);
        Assert(rte == rt_fetch(rtr->rtindex, pstate->rangeTable));
        // Joining the entry to the join tree is what makes the INSERT read from the subquery; the
        // range table entry alone would not do so.
        pstate->joinTreeItems = lappend(pstate->joinTreeItems, rtr);

        ListItem *lc;
        foreach (lc, selectQuery->targetList) {
            TargetEntry *tle = (TargetEntry *) lfirst(lc);
            // Sort columns that the SELECT carries only for its ORDER BY are not values to insert.
            if (tle->resjunk)
                continue;
            Expr *expr;
            /* An untyped literal stays itself so the column's type can still read it. */
            if (tle->expr != nullptr && (IsA(tle->expr, Const) || IsA(tle->expr, Param)) &&
                exprType((Node *) tle->expr) == UNKNOWNOID) {
                // In INSERT INTO t (n) SELECT '5', the literal is copied up in place of a Var, so
                // transformInsertRow can convert the text straight to the type of n. A Var would
                // merely refer to a column of unknown type.
                expr = tle->expr;
            } else {
                Var *var = makeVar((uint32) rtr->rtindex, tle->resno, exprType((Node *) tle->expr),
                                   exprTypmod((Node *) tle->expr), exprCollation((Node *) tle->expr), 0);
                var->location = exprLocation((Node *) tle->expr);
                expr = (Expr *) var;
            }
            exprList = lappend(exprList, expr);
        }
        exprList = transformInsertRow(pstate, exprList, stmt->columnList, icolumns, attrnos);
    } else if (list_length(selectStmt->valuesLists) > 1) {
        List *exprsLists = NIL;
        int sublist_length = -1;
        ListItem *lc;
        /*
         * Rows of constants get each column's literal handling looked up once;
         * not in a rule's action, which is stored as analysed and so keeps the
         * coercions it was written with.
         */
        ValuesColumns columns(pstate, stmt->columnList, icolumns, attrnos,
                              pstate->parentState == nullptr && list_length(pstate->rangeTable) == 1);
        foreach (lc, selectStmt->valuesLists) {
            List *sublist = (List *) lfirst(lc);
            // Until a row has fixed the length, -1 lets any fitting length through. The row is
            // changed in place, so on success sublist itself goes into the result; on false it is
            // still raw and safe to analyse below.
            if (columns.transform_constant_row(sublist, sublist_length)) {
                if (sublist_length < 0)
                    sublist_length = list_length(sublist);
                exprsLists = lappend(exprsLists, sublist);
                continue;
            }
            sublist = transformOwnExpressionList(pstate, sublist);
            // The length is compared before transformInsertRow runs, so uneven rows get the VALUES
            // message and not one about too many or too few target columns.
            if (sublist_length < 0)
                sublist_length = list_length(sublist);
            else if (sublist_length != list_length(sublist))
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("VALUES lists must all be the same length"),
                                parser_errposition(pstate, exprLocation((Node *) sublist))));
            sublist = transformInsertRow(pstate, sublist, stmt->columnList, icolumns, attrnos);
            /* Collations are chosen per row: the rows are not columns of one type. */
            assign_list_collations(pstate, sublist);
            exprsLists = lappend(exprsLists, sublist);
        }

        check_values_references(QX_FUNCNAME_MACRO, pstate, exprsLists, 0, 1);

        List *collations = NIL;
        // InvalidOid is entered for every column because collations were already assigned inside
        // each row, so the entry has no single collation per column to report.
        for (int i = 0; i < sublist_length; i++)
            collations = lappend_oid(collations, InvalidOid);
        RangeTblEntry *rte = addRangeTableEntryForValues(pstate, exprsLists, collations, nullptr, true);
        RangeTblRef *rtr = makeNode(RangeTblRef);
        rtr->rtindex = list_length(pstate->rangeTable);
        Assert(rte == rt_fetch(rtr->rtindex, pstate->rangeTable));
        pstate->joinTreeItems = lappend(pstate->joinTreeItems, rtr);

        /* The rows were assigned to the columns already; the values are the entry's columns. */
        expandRTE(rte, rtr->rtindex, 0, -1, false, nullptr, &exprList);
    } else {
        /* One row: no VALUES entry, so the row may refer to other tables as a FROM-less SELECT can. */
        List *valuesLists = (List *) linitial(selectStmt->valuesLists);
        exprList = transformExpressionList(pstate, valuesLists);
        exprList = transformInsertRow(pstate, exprList, stmt->columnList, icolumns, attrnos);
    }

    RangeTblEntry *target = pstate->targetRangeEntry;
    ListItem *icols = list_head(icolumns);
    ListItem *attnos = list_head(attrnos);
    ListItem *lc;
    // The list may be shorter than the column list when the statement named no columns. For a
    // table of three columns, VALUES (1, 2) produces entries for columns 1 and 2, and the third
    // gets no entry here.
    foreach (lc, exprList) {
        Expr *expr = (Expr *) lfirst(lc);
        Assert(icols != nullptr && attnos != nullptr);
        ResTarget *col = (ResTarget *) lfirst(icols);
        int attrno = lfirst_int(attnos);
        TargetEntry *tle = makeTargetEntry(expr, (int16) attrno, col->name, false);
        qry->targetList = lappend(qry->targetList, tle);
        // Recorded per assigned column, so modifiedCols on the target entry matches the entries
        // made in this loop.
        mark_column_modified(target, attrno);
        icols = lnext(icols);
        attnos = lnext(attnos);
    }

    if (stmt->returningList != NIL) {
        /* RETURNING sees the target alone, not what the source added. */
        pstate->relationScope = NIL;
        // Both scopes are emptied before the target is added back. The order matters, as clearing
        // them afterwards would hide the target as well.
        pstate->columnScope = NIL;
        addRTEtoQuery(pstate, target, false, true, true);
        qry->returningList = transformReturningList(pstate, stmt->returningList);
    }

    qry->rtable = pstate->rangeTable;
    qry->jointree = makeFromExpr(pstate->joinTreeItems, nullptr);
    qry->hasSubLinks = pstate->hasSubLinks;
    refuse_aggs_and_windows(QX_FUNCNAME_MACRO, pstate, qry, nullptr, "VALUES");

    assign_query_collations(pstate, qry);
    return qry;
}

// Matches one row of values to the target columns and converts each value for its column. Both the
// SELECT form and the VALUES forms go through here. icolumns may be longer than the row, but only
// if stmtcols is NIL.
List *transformInsertRow(ParseState *pstate, List *exprlist, List *stmtcols, List *icolumns, List *attrnos)
{
    // The index list_length(icolumns) picks the first surplus value: with two columns and three
    // expressions, the error points at expression 2, counted from zero.
    if (list_length(exprlist) > list_length(icolumns))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("INSERT has more expressions than target columns"),
                        parser_errposition(pstate, exprLocation((Node *) list_nth(exprlist, list_length(icolumns))))));
    if (stmtcols != NIL && list_length(exprlist) < list_length(icolumns)) {
        /* A row in extra parentheses is one value; say so when the counts fit that reading. */
        bool row_hint = list_length(exprlist) == 1 &&
                        count_rowexpr_columns(pstate, (Node *) linitial(exprlist)) == list_length(icolumns);
        // For INSERT INTO t (a, b) SELECT (x, y) FROM s there is one expression, and
        // count_rowexpr_columns finds two fields in it, equal to the two columns, so the hint is
        // added. The position is that of the first column left without a value.
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("INSERT has more target columns than expressions"),
                        row_hint ? errhint("The insertion source is a row expression containing the same number of "
                                           "columns expected by the INSERT. Did you accidentally use extra "
                                           "parentheses?")
                                 : 0,
                        parser_errposition(pstate,
                                           exprLocation((Node *) list_nth(icolumns, list_length(exprlist))))));
    }

    /* The list is the caller's own, made for this row: each value takes the place of its input. */
    ListItem *lc;
    ListItem *icols = list_head(icolumns);
    ListItem *attnos = list_head(attrnos);
    // The loop is driven by the values. The checks above guarantee that icols and attnos do not
    // run out before them.
    foreach (lc, exprlist) {
        Expr *expr = (Expr *) lfirst(lc);
        ResTarget *col = (ResTarget *) lfirst(icols);
        lfirst(lc) = transformAssignedExpr(pstate, expr, col->name, lfirst_int(attnos), col->indirection,
                                          col->location);
        icols = lnext(icols);
        attnos = lnext(attnos);
    }
    return exprlist;
}

// Serves only the hint in transformInsertRow. The result -1 means the width is not known, and it
// can never equal the length of a list.
int count_rowexpr_columns(ParseState *pstate, Node *expr)
{
    if (expr == nullptr)
        return -1;
    if (IsA(expr, RowExpr))
        return list_length(((RowExpr *) expr)->args);
    if (IsA(expr, Var)) {
        Var *var = (Var *) expr;
        int attnum = var->varattno;
        // Only ordinary columns of the generic record type are followed; numbers of zero or below
        // do not name an entry in a subquery's target list.
        if (attnum > 0 && var->vartype == RECORDOID) {
            RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, (int) var->varno, (int) var->varlevelsup);
            // INSERT ... SELECT has replaced the row by a Var on the "*SELECT*" entry, so the
            // expression is looked up in that subquery. Only one level is followed; a further Var
            // found there yields -1.
            if (rte->rtekind == RE_SUBQUERY) {
                TargetEntry *ste = get_tle_by_resno(rte->subquery->targetList, attnum);
                if (ste == nullptr || ste->resjunk)
                    return -1;
                expr = (Node *) ste->expr;
                if (IsA(expr, RowExpr))
                    return list_length(((RowExpr *) expr)->args);
            }
        }
    }
    return -1;
}

Query *transformUpdateStmt(ParseState *pstate, UpdateStmt *stmt)
{
    Query *qry = makeNode(Query);
    qry->commandType = CommandType::Update;
    pstate->isUpdate = true;
    transform_with(pstate, qry, stmt->withClause);

    qry->resultRelation =
        setTargetTable(pstate, stmt->relation, interpretInhOption(stmt->relation->inhOpt), true, ACL_UPDATE);

    transformFromClause(pstate, stmt->fromClause);

    qry->targetList = transformTargetList(pstate, stmt->targetList);

    Node *qual = transformWhereClause(pstate, stmt->whereClause, "WHERE");
    qry->returningList = transformReturningList(pstate, stmt->returningList);

    qry->rtable = pstate->rangeTable;
    qry->jointree = makeFromExpr(pstate->joinTreeItems, qual);
    qry->hasSubLinks = pstate->hasSubLinks;
    // Runs before the target list entries are renumbered and after all lists are stored in the
    // Query, which is searched for the position of the offending call.
    refuse_aggs_and_windows(QX_FUNCNAME_MACRO, pstate, qry, nullptr, "UPDATE");

    /* Junk entries must not collide with column numbers. */
    Relation target = pstate->targetRelation;
    int natts = RelationGetDescr(target)->natts;
    // With five columns and a counter at 3, numbering goes on from 6, so a junk entry cannot be
    // mistaken for an assignment to column 4 or 5. A counter that is already beyond the last
    // column is kept.
    if (pstate->nextResultNumber <= natts)
        pstate->nextResultNumber = natts + 1;

    RangeTblEntry *target_rte = pstate->targetRangeEntry;
    ListItem *origTargetList = list_head(stmt->targetList);
    ListItem *tl;
    foreach (tl, qry->targetList) {
        TargetEntry *tle = (TargetEntry *) lfirst(tl);
        // Junk entries have no counterpart in the SET list, so the pointer into the raw list does
        // not move for them.
        if (tle->resjunk) {
            tle->resno = (int16) pstate->nextResultNumber++;
            tle->resname = nullptr;
            continue;
        }
        if (origTargetList == nullptr)
            elog(ERROR, "UPDATE target count mismatch --- internal error");
        ResTarget *origTarget = (ResTarget *) lfirst(origTargetList);
        Assert(IsA(origTarget, ResTarget));

        int attrno = attnameAttNum(target, origTarget->name, false);
        if (attrno == 0)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" of relation \"%s\" does not exist", origTarget->name,
                                   RelationGetRelationName(target)),
                            parser_errposition(pstate, origTarget->location)));

        // Until here the entry was numbered by its place in the list; this ties it to the column
        // named in SET. For UPDATE t SET c = 1, where c is column 3, attrno is 3 although the
        // entry came first.
        updateTargetListEntry(pstate, tle, origTarget->name, attrno, origTarget->indirection, origTarget->location);
        mark_column_modified(target_rte, attrno);
        origTargetList = lnext(origTargetList);
    }
    // Raw assignments left over mean the two lists were not walked one to one, so some value may
    // have been tied to the wrong column.
    if (origTargetList != nullptr)
        elog(ERROR, "UPDATE target count mismatch --- internal error");

    assign_query_collations(pstate, qry);
    return qry;
}

// Borrows pstate for a second, separate target list: counter and flags are saved, reset and
// restored around it. An error leaves without restoring them, as ereport at ERROR level does not
// return.
List *transformReturningList(ParseState *pstate, List *returningList)
{
    if (returningList == NIL)
        return NIL;

    /* The RETURNING list is a target list of its own, numbered from 1. */
    int save_next_resno = pstate->nextResultNumber;
    // The flags start out false so that the tests below react only to RETURNING itself and not to
    // something found earlier in the statement.
    bool save_hasAggs = pstate->hasAggregates;
    bool save_hasWindowFuncs = pstate->hasWindowFunctions;
    pstate->nextResultNumber = 1;
    pstate->hasAggregates = false;
    pstate->hasWindowFunctions = false;
    int length_rtable = list_length(pstate->rangeTable);

    List *rlist = transformTargetList(pstate, returningList);

    if (pstate->hasAggregates)
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR), errmsg("cannot use aggregate function in RETURNING"),
                        parser_errposition(pstate, locate_agg_of_level((Node *) rlist, 0))));
    if (pstate->hasWindowFunctions)
        ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR), errmsg("cannot use window function in RETURNING"),
                        parser_errposition(pstate, locate_windowfunc((Node *) rlist))));

    /* A name that is not in the statement was added as an implicit entry: refuse it. */
    if (list_length(pstate->rangeTable) != length_rtable) {
        int vlocation = -1;
        // Goes through the entries added since the start until one is found in the list: with two
        // tables before and three now, only relid 3 is tried. If no Var refers to them, the
        // position stays -1.
        for (int relid = length_rtable + 1; relid <= list_length(pstate->rangeTable) && vlocation < 0; relid++)
            vlocation = locate_var_of_relation((Node *) rlist, relid, 0);
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("RETURNING cannot contain references to other relations"),
                        parser_errposition(pstate, vlocation)));
    }

    // Needs the range table to have kept its length, so it comes after the refusal above.
    markTargetListOrigins(pstate, rlist);

    pstate->nextResultNumber = save_next_resno;
    pstate->hasAggregates = save_hasAggs;
    pstate->hasWindowFunctions = save_hasWindowFuncs;
    return rlist;
}

/* ---- DECLARE CURSOR, EXPLAIN, CREATE TABLE AS ---- */

Query *transformDeclareCursorStmt(ParseState *pstate, DeclareCursorStmt *stmt)
{
    if ((stmt->options & CURSOR_OPT_SCROLL) && (stmt->options & CURSOR_OPT_NO_SCROLL))
        ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_DEFINITION),
                        errmsg("cannot specify both SCROLL and NO SCROLL")));

    // Goes to transformStmt directly, so an INTO in the cursor's query is not lifted out and is
    // refused there.
    Query *result = transformStmt(pstate, stmt->query);
    // The utilityStmt test is needed beside the command type, because the result of this very
    // function is also marked Select while carrying a declaration.
    if (!IsA(result, Query) || result->commandType != CommandType::Select || result->utilityStmt != nullptr)
        elog(ERROR, "unexpected non-SELECT command in DECLARE CURSOR");

    if (result->hasModifyingCTE)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("DECLARE CURSOR must not contain data-modifying statements in WITH")));

    // Row marks also include those pushed down from an outer clause into this query's subquery
    // entries, so the three options are judged by what is really locked and not by the wording of
    // the statement.
    if (result->rowMarks != NIL) {
        if (stmt->options & CURSOR_OPT_HOLD)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("DECLARE CURSOR WITH HOLD ... FOR UPDATE/SHARE is not supported"),
                            errdetail("Holdable cursors must be READ ONLY.")));
        if (stmt->options & CURSOR_OPT_SCROLL)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("DECLARE SCROLL CURSOR ... FOR UPDATE/SHARE is not supported"),
                            errdetail("Scrollable cursors must be READ ONLY.")));
        if (stmt->options & CURSOR_OPT_INSENSITIVE)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("DECLARE INSENSITIVE CURSOR ... FOR UPDATE/SHARE is not supported"),
                            errdetail("Insensitive cursors must be READ ONLY.")));
    }

    /* The analysed query carries the declaration; its raw form is no longer needed. */
    stmt->query = nullptr;
    // The result stays a Select command with the declaration attached, unlike EXPLAIN and CREATE
    // TABLE AS, which wrap their query inside a Utility command.
    result->utilityStmt = (Node *) stmt;
    return result;
}

// The statement node is changed in place: its raw query is replaced by the analysed Query, and the
// statement itself is then wrapped as a utility command.
Query *transformExplainStmt(ParseState *pstate, ExplainStmt *stmt)
{
    /* At top level, so that EXPLAIN SELECT ... INTO explains a CREATE TABLE AS. */
    stmt->query = (Node *) transformTopLevelStmt(pstate, stmt->query);
    Query *result = makeNode(Query);
    result->commandType = CommandType::Utility;
    result->utilityStmt = (Node *) stmt;
    return result;
}

// Uses transformStmt and not the top-level form: for SELECT ... INTO the clause has been moved
// into this node, and any INTO still in the query is an error there.
Query *transformCreateTableAsStmt(ParseState *pstate, CreateTableAsStmt *stmt)
{
    stmt->query = (Node *) transformStmt(pstate, stmt->query);
    Query *result = makeNode(Query);
    result->commandType = CommandType::Utility;
    result->utilityStmt = (Node *) stmt;
    return result;
}

/* ---- FOR UPDATE / FOR SHARE ---- */

void CheckSelectLocking(Query *qry)
{
    // What these cases have in common is that a result row no longer stands for one particular row
    // of each table, so there is nothing definite to lock. Only the first match is reported.
    // Subqueries are tested as well, since transformLockingClause calls this again for each one it
    // enters.
    const char *what = nullptr;
    if (qry->setOperations != nullptr)
        what = "UNION/INTERSECT/EXCEPT";
    else if (qry->distinctClause != NIL)
        what = "DISTINCT clause";
    else if (qry->groupClause != NIL)
        what = "GROUP BY clause";
    else if (qry->havingQual != nullptr)
        what = "HAVING clause";
    else if (qry->hasAggs)
        what = "aggregate functions";
    else if (qry->hasWindowFuncs)
        what = "window functions";
    else if (expression_returns_set((Node *) qry->targetList))
        what = "set-returning functions in the target list";
    if (what != nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("SELECT FOR UPDATE/SHARE is not allowed with %s", what)));
}

namespace {

/* Marks a plain table entry for locking (foreign tables are the caller's decision). */
void lock_relation_entry(Query *qry, RangeTblEntry *rte, Index i, LockingClause *lc, bool pushedDown)
{
    applyLockingClause(qry, i, lc->forUpdate, lc->noWait, pushedDown);
    // Locking rows this way asks for the UPDATE permission on the table, for FOR SHARE as much as
    // for FOR UPDATE; it is added to whatever the entry already requires.
    rte->requiredPerms |= ACL_UPDATE;
}

/* Marks a subquery entry and locks everything inside it, as pushed down. */
void lock_subquery_entry(ParseState *pstate, Query *qry, RangeTblEntry *rte, Index i, LockingClause *lc,
                         LockingClause *allrels, bool pushedDown)
{
    applyLockingClause(qry, i, lc->forUpdate, lc->noWait, pushedDown);
    // Passes allrels and not the original clause, since the names in FOR UPDATE OF belong to the
    // outer query and would not be found inside the subquery.
    transformLockingClause(pstate, rte->subquery, allrels, true);
}

} // namespace

void transformLockingClause(ParseState *pstate, Query *qry, LockingClause *lc, bool pushedDown)
{
    CheckSelectLocking(qry);

    // A copy of the request with the same strength and wait mode but without names. An empty
    // lockedRels means every table, which is how the request is applied inside subqueries.
    LockingClause *allrels = makeNode(LockingClause);
    allrels->lockedRels = NIL;
    allrels->forUpdate = lc->forUpdate;
    allrels->noWait = lc->noWait;

    if (lc->lockedRels == NIL) {
        /*
         * Every table of the query's FROM clause. A foreign table cannot lock
         * rows and is passed over here without a word, unlike when it is
         * named. A rule action's OLD and NEW are no tables of its FROM clause.
         */
        Index i = 0;
        ListItem *rt;
        foreach (rt, qry->rtable) {
            RangeTblEntry *rte = (RangeTblEntry *) lfirst(rt);
            // Counted before anything is skipped, because i is the entry's place in the range
            // table, starting from 1. Moving it below the continue would put marks on the wrong
            // tables.
            ++i;
            if (!rte->inFromCl)
                continue;
            switch (rte->rtekind) {
            case RE_RELATION:
                if (rte->relkind == 'f')
                    break;
                lock_relation_entry(qry, rte, i, lc, pushedDown);
                break;
            case RE_SUBQUERY:
                lock_subquery_entry(pstate, qry, rte, i, lc, allrels, pushedDown);
                break;
            default:
                /* Joins, functions, VALUES and WITH queries hold no table rows of their own. */
                break;
            }
        }
        return;
    }

    ListItem *l;
    foreach (l, lc->lockedRels) {
        RangeVar *thisrel = (RangeVar *) lfirst(l);
        // Tables are matched by the name they go by in this query, and a schema or database name
        // has no place in that comparison.
        if (thisrel->databasename != nullptr || thisrel->schemaname != nullptr)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("SELECT FOR UPDATE/SHARE must specify unqualified relation names"),
                            parser_errposition(pstate, thisrel->location)));

        Index i = 0;
        bool found = false;
        ListItem *rt;
        foreach (rt, qry->rtable) {
            RangeTblEntry *rte = (RangeTblEntry *) lfirst(rt);
            ++i;
            // Compared with the alias: for FROM t AS x, FOR UPDATE OF x matches, while FOR UPDATE
            // OF t is reported as not found.
            if (!rte->inFromCl || strcmp(rte->eref->aliasname, thisrel->relname) != 0)
                continue;
            const char *refused = nullptr;
            switch (rte->rtekind) {
            case RE_RELATION:
                if (rte->relkind == 'f')
                    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                    errmsg("SELECT FOR UPDATE/SHARE cannot be used with foreign table \"%s\"",
                                           rte->eref->aliasname),
                                    parser_errposition(pstate, thisrel->location)));
                lock_relation_entry(qry, rte, i, lc, pushedDown);
                break;
            case RE_SUBQUERY:
                lock_subquery_entry(pstate, qry, rte, i, lc, allrels, pushedDown);
                break;
            case RE_JOIN:
                refused = "a join";
                break;
            case RE_FUNCTION:
                refused = "a function";
                break;
            case RE_VALUES:
                refused = "VALUES";
                break;
            case RE_CTE:
                refused = "a WITH query";
                break;
            default:
                elog(ERROR, "unrecognized RTE type: %d", (int) rte->rtekind);
            }
            if (refused != nullptr)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("SELECT FOR UPDATE/SHARE cannot be applied to %s", refused),
                                parser_errposition(pstate, thisrel->location)));
            found = true;
            // Stops at the first entry in FROM with that name. A name given twice in the OF list
            // is searched again, and applyLockingClause merges the two requests.
            break;
        }
        if (!found)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                            errmsg("relation \"%s\" in FOR UPDATE/SHARE clause not found in FROM clause",
                                   thisrel->relname),
                            parser_errposition(pstate, thisrel->location)));
    }
}

// Keeps at most one RowMarkClause per range table index. hasForUpdate is set only for a clause
// written on this query itself, so a lock that was merely pushed down leaves it alone.
void applyLockingClause(Query *qry, Index rtindex, bool forUpdate, bool noWait, bool pushedDown)
{
    if (!pushedDown)
        qry->hasForUpdate = true;

    RowMarkClause *rc = get_parse_rowmark(qry, rtindex);
    if (rc != nullptr) {
        /* The stronger of the two requests wins; pushed down only if both are. */
        rc->forUpdate |= forUpdate;
        // If FOR SHARE is followed by FOR UPDATE NOWAIT on the same table, the merged mark has
        // forUpdate and noWait both true, whichever order they come in. For pushedDown, true and
        // false combine to false, so one direct request is enough to make the mark count as
        // direct.
        rc->noWait |= noWait;
        rc->pushedDown &= pushedDown;
        return;
    }
    rc = makeNode(RowMarkClause);
    rc->rti = rtindex;
    rc->forUpdate = forUpdate;
    rc->noWait = noWait;
    rc->pushedDown = pushedDown;
    qry->rowMarks = lappend(qry->rowMarks, rc);
}
