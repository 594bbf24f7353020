/*
 * The deparser: identifier and literal quoting, name qualification, deparse
 * contexts, column-reference and parameter resolution, and the expression
 * and query printers that turn stored and planned trees back into SQL.
 */
#include "corvex.h"

#include "utils/ruleutils_internal.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/namespace.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "funcapi.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "nodes/value.h"
#include "optimizer/clauses.h"
#include "optimizer/tlist.h"
#include "parser/keywords.h"
#include "parser/parse_func.h"
#include "parser/parse_oper.h"
#include "parser/parse_target.h"
#include "parser/parsetree.h"
#include "rewrite/rewriteHandler.h"
#include "utils/fmgrprotos.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/syscache.h"
#include "utils/typcache.h"
#include "utils/xml.h"

#include <cstring>

// Turns parse trees and plan expressions into SQL text by recursive descent: get_rule_expr
// dispatches on expression nodes and get_query_def_ns on statement kinds. Both write into the
// buffer of a DeparseContext, which also carries the stack of namespaces (innermost query first),
// the window clauses in force and the layout state. Column references count levels along that
// stack; for plan trees a namespace is moved for a time to a child or ancestor plan and then put
// back. Code that swaps the buffer, the namespaces or the prefix flag must restore it before its
// caller goes on printing.
int pretty_wrap = WRAP_COLUMN_DEFAULT;

/* The function-argument limit that name resolution arrays follow. */
constexpr int DEPARSE_MAX_ARGS = 100;

// Selects between two ways to place parentheses. With the flag off, operators wrap themselves
// through open_wrap and close_wrap; with it on, get_rule_expr_paren asks isSimpleNode whether the
// operand may stand bare below its parent. The two tests are exact opposites, so an operand is not
// wrapped by both.
#define PRETTY_PAREN(context) (((context)->prettyFlags & PRETTYFLAG_PAREN) != 0)
// Layout flag, separate from the parenthesis flag. It decides whether appendContextKeyword starts
// new lines, so callers that need a space before a keyword in the one-line form test it
// themselves.
#define PRETTY_INDENT(context) (((context)->prettyFlags & PRETTYFLAG_INDENT) != 0)

/* ---- quoting ---- */

const char *quote_identifier(const char *ident)
{
    int nquotes = 0;
    // The first character is tested apart from the rest because a digit may follow but not lead:
    // a1 can stay bare, 1a cannot. Upper case, blanks and bytes outside ASCII fail the loop below
    // and force quotes, since unquoted text would be folded or split when read back.
    bool safe = (ident[0] >= 'a' && ident[0] <= 'z') || ident[0] == '_';
    const char *ptr;
    for (ptr = ident; *ptr; ptr++) {
        char ch = *ptr;
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')
            continue;
        safe = false;
        if (ch == '"')
            nquotes++;
    }
    // Checked after the scan and not before it, because the scan also counts the embedded quotes
    // that size the buffer and leaves ptr at the terminator for the length.
    if (quote_all_identifiers)
        safe = false;

    if (safe) {
        /* A keyword must be quoted unless an identifier may be that word unquoted. */
        const ScanKeyword *keyword = ScanKeywordLookup(ident, ScanKeywords, NumScanKeywords);
        if (keyword != nullptr && keyword->category != UNRESERVED_KEYWORD)
            safe = false;
    }
    // An identifier that needs no quotes comes back as the argument itself, not as a copy. The
    // caller must therefore neither free nor modify the result, and it lives only as long as the
    // input does.
    if (safe)
        return ident;

    size_t len = (size_t) (ptr - ident);
    // Room for two outer quotes and the terminator, plus one byte for each embedded quote that
    // gets doubled. For a"b that is 3 + 1 + 3 = 7 bytes: the six characters of "a""b" and the zero
    // byte.
    char *result = (char *) palloc(len + nquotes + 3);
    char *out = result;
    *out++ = '"';
    for (ptr = ident; *ptr; ptr++) {
        if (*ptr == '"')
            *out++ = '"';
        *out++ = *ptr;
    }
    *out++ = '"';
    *out = '\0';
    return result;
}

// Quotes the two parts separately and joins them with a dot; a null qualifier means the bare name.
// The generate_*_name functions pass null when the search path already finds the object.
char *quote_qualified_identifier(const char *qualifier, const char *ident)
{
    // The copy makes both branches return freshly allocated memory, although quote_identifier may
    // hand back its own argument.
    if (qualifier == nullptr)
        return pstrdup(quote_identifier(ident));
    return psprintf("%s.%s", quote_identifier(qualifier), quote_identifier(ident));
}

/*
 * A literal without the E prefix reads a backslash differently under the two
 * settings of standard_conforming_strings, so a stored definition would
 * change meaning when read back under the other one. The E form with
 * doubled backslashes means the same under both.
 */
void simple_quote_literal(StringInfo buf, const char *val)
{
    // The E must come before the opening quote, so the whole string is searched for a backslash
    // before the first character goes out. For example a\b gives E'a\\b', while it's gives 'it''s'
    // with no prefix.
    if (strchr(val, '\\') != nullptr)
        appendStringInfoChar(buf, 'E');
    appendStringInfoChar(buf, '\'');
    for (const char *p = val; *p; p++) {
        if (*p == '\'' || *p == '\\')
            appendStringInfoChar(buf, *p);
        appendStringInfoChar(buf, *p);
    }
    appendStringInfoChar(buf, '\'');
}

/* ---- names ---- */

namespace {

// Fetches a catalog column that may not be null. The null flag is checked by assertion only, so
// this is for columns that are filled in each row of their catalog, not for optional ones.
Datum cache_attr(int cacheId, HeapTuple tup, int attnum)
{
    bool isnull;
    Datum d = SysCacheGetAttr(cacheId, tup, attnum, &isnull);
    Assert(!isnull);
    return d;
}

// Copies the name out of the cached tuple. The callers release the tuple right after and go on
// using the name, which would otherwise point into a cache entry they no longer hold.
char *cache_name(int cacheId, HeapTuple tup, int attnum)
{
    return pstrdup(NameStr(*DatumGetName(cache_attr(cacheId, tup, attnum))));
}
} // namespace

// Unlike get_rel_name, which reports a missing relation as null, this raises an error, so callers
// can use the result without a test.
char *get_relation_name(Oid relid)
{
    char *relname = get_rel_name(relid);
    if (relname == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relid);
    return relname;
}

// Returns the relation's name, with its schema only where the bare name would lead elsewhere: a
// WITH item in one of the given namespaces has the same name, or the search path does not find
// this relation first. Callers that pass NIL skip the WITH check and leave the decision to
// visibility alone.
char *generate_relation_name(Oid relid, List *namespaces)
{
    HeapTuple tp = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    if (tp == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relid);
    char *relname = cache_name(RELATION_BY_OID, tp, Anum_qx_class_relname);
    Oid nspid = DatumGetObjectId(cache_attr(RELATION_BY_OID, tp, Anum_qx_class_relnamespace));
    ReleaseSysCache(tp);

    /* A WITH item of the same name would capture the bare name. */
    bool need_qual = false;
    ListItem *nslist;
    foreach (nslist, namespaces) {
        auto *dpns = (DeparseNamespace *) lfirst(nslist);
        ListItem *ctlist;
        foreach (ctlist, dpns->ctes) {
            auto *cte = (CommonTableExpr *) lfirst(ctlist);
            if (strcmp(cte->ctename, relname) == 0) {
                need_qual = true;
                break;
            }
        }
        // The inner break leaves only the loop over one level's WITH items; this one ends the walk
        // over the levels as well.
        if (need_qual)
            break;
    }
    if (!need_qual)
        need_qual = !RelationIsVisible(relid);
    const char *nspname = need_qual ? get_namespace_name(nspid) : nullptr;
    return quote_qualified_identifier(nspname, relname);
}

// Finds out whether a bare call would resolve to this same function by running the parser's own
// lookup on the name and the actual argument types. The schema is added unless that lookup yields
// a normal, aggregate or window function with the same OID, so an overload that wins for these
// argument types also forces a qualified name.
char *generate_function_name(Oid funcid, int nargs, List *argnames, const Oid *argtypes, bool *use_variadic_p)
{
    HeapTuple proctup = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
    if (proctup == nullptr)
        elog(ERROR, "cache lookup failed for function %u", funcid);
    char *proname = cache_name(FUNCTION_BY_OID, proctup, Anum_qx_proc_proname);
    Oid pronamespace = DatumGetObjectId(cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_pronamespace));
    Oid provariadic = DatumGetObjectId(cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_provariadic));
    ReleaseSysCache(proctup);

    // Outputs of the lookup. Apart from p_funcid, which is compared below, they are there because
    // the call needs somewhere to put them.
    Oid p_funcid;
    Oid p_rettype;
    bool p_retset;
    int p_nvargs;
    Oid *p_true_typeids;
    FuncDetailCode p_result =
        func_get_detail(list_make1(makeString(proname)), NIL, argnames, nargs, argtypes, !OidIsValid(provariadic),
                        true, &p_funcid, &p_rettype, &p_retset, &p_nvargs, &p_true_typeids, nullptr);
    const char *nspname = nullptr;
    if (!((p_result == FUNCDETAIL_NORMAL || p_result == FUNCDETAIL_AGGREGATE ||
           p_result == FUNCDETAIL_WINDOWFUNC) &&
          p_funcid == funcid))
        nspname = get_namespace_name(pronamespace);
    // A function with a typed variadic parameter is stored with its trailing arguments already
    // gathered in one array, so the call has to be printed with VARIADIC before the last argument.
    // A variadic parameter of type ANY has no such array and is left out. Callers that cannot
    // print the word pass null.
    if (use_variadic_p != nullptr)
        *use_variadic_p = OidIsValid(provariadic) && provariadic != ANYOID;
    return quote_qualified_identifier(nspname, proname);
}

// Prints the operator bare if the parser, given the name and operand types, would pick this very
// operator; otherwise as OPERATOR(schema.name). A prefix operator takes its operand type from arg2
// and a postfix one from arg1, so callers pass InvalidOid for the side that is absent.
char *generate_operator_name(Oid operid, Oid arg1, Oid arg2)
{
    HeapTuple opertup = SearchSysCache1(OPERATOR_BY_OID, ObjectIdGetDatum(operid));
    if (opertup == nullptr)
        elog(ERROR, "cache lookup failed for operator %u", operid);
    char *oprname = cache_name(OPERATOR_BY_OID, opertup, Anum_qx_operator_oprname);
    Oid oprnamespace = DatumGetObjectId(cache_attr(OPERATOR_BY_OID, opertup, Anum_qx_operator_oprnamespace));
    char oprkind = DatumGetChar(cache_attr(OPERATOR_BY_OID, opertup, Anum_qx_operator_oprkind));
    ReleaseSysCache(opertup);

    List *opname = list_make1(makeString(oprname));
    Operator p_result;
    switch (oprkind) {
    case 'b':
        p_result = oper(nullptr, opname, arg1, arg2, true, -1);
        break;
    case 'l':
        p_result = left_oper(nullptr, opname, arg2, true, -1);
        break;
    case 'r':
        p_result = right_oper(nullptr, opname, arg1, true, -1);
        break;
    default:
        elog(ERROR, "unrecognized oprkind: %d", oprkind);
        p_result = nullptr;
    }
    // The OID has to be read before the tuple is released. A null result means that no operator
    // was found for the bare name, which leads to the qualified form just as a different operator
    // does.
    bool bare = p_result != nullptr && HeapTupleGetOid(p_result) == operid;
    if (p_result != nullptr)
        ReleaseSysCache(p_result);

    StringInfoData buf;
    initStringInfo(&buf);
    if (bare) {
        // The operator name goes out as it is: operator symbols are not identifiers, and double
        // quotes around them would not parse. Only the schema is quoted.
        appendStringInfoString(&buf, oprname);
    } else {
        appendStringInfo(&buf, "OPERATOR(%s.", quote_identifier(get_namespace_name(oprnamespace)));
        appendStringInfoString(&buf, oprname);
        appendStringInfoChar(&buf, ')');
    }
    return buf.data;
}

char *generate_collation_name(Oid collid)
{
    HeapTuple tp = SearchSysCache1(COLLATION_BY_OID, ObjectIdGetDatum(collid));
    if (tp == nullptr)
        elog(ERROR, "cache lookup failed for collation %u", collid);
    char *collname = cache_name(COLLATION_BY_OID, tp, Anum_qx_collation_collname);
    Oid nspid = DatumGetObjectId(cache_attr(COLLATION_BY_OID, tp, Anum_qx_collation_collnamespace));
    ReleaseSysCache(tp);
    // Visibility decides on its own here, because a collation name has no argument types that
    // could select among several.
    const char *nspname = CollationIsVisible(collid) ? nullptr : get_namespace_name(nspid);
    return quote_qualified_identifier(nspname, collname);
}

/* ---- contexts ---- */

List *deparse_context_for(const char *aliasname, Oid relid)
{
    // The zeroed namespace leaves the plan fields null, which marks it as describing a plain table
    // and not a plan. That is what get_variable tests before it uses any plan-only rule.
    auto *dpns = (DeparseNamespace *) palloc0(sizeof(DeparseNamespace));
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RE_RELATION;
    rte->relid = relid;
    rte->relkind = 'r';
    rte->eref = makeAlias(aliasname, NIL);
    rte->inh = false;
    rte->inFromCl = true;
    // The single entry sits at position 1, so expressions deparsed in this context must use varno
    // 1 and varlevelsup 0. Another varno falls through to the error in get_variable.
    dpns->rtable = list_make1(rte);
    dpns->ctes = NIL;
    return list_make1(dpns);
}

// Builds a one-level context for expressions of a running plan node. The ancestors list runs from
// the nearest parent outwards, the order in which find_param_referent walks it.
List *deparse_context_for_planstate(PlanNodeState *planstate, List *ancestors, List *rtable)
{
    auto *dpns = (DeparseNamespace *) palloc0(sizeof(DeparseNamespace));
    dpns->rtable = rtable;
    dpns->ctes = NIL;
    set_deparse_planstate(dpns, planstate);
    dpns->ancestors = ancestors;
    return list_make1(dpns);
}

// Points the namespace at one plan node and derives from it the target lists that OUTER_VAR,
// INNER_VAR and INDEX_VAR refer to. It overwrites the planstate, outer, inner and index fields
// together, since a reference resolved with fields from two different nodes would print the wrong
// column. The ancestors are not touched; the push functions take care of those.
void set_deparse_planstate(DeparseNamespace *dpns, PlanNodeState *ps)
{
    dpns->planstate = ps;
    Plan *plan = ps->plan;

    // These node types keep their children in an array and not in outerChild. The first child
    // stands for all of them, so column references print with the names of that child. The array
    // is read at index 0 without a count, so at least one child must exist.
    if (IsA(plan, Append))
        dpns->outer_planstate = ((AppendNodeState *) ps)->childStates[0];
    else if (IsA(plan, MergeAppend))
        dpns->outer_planstate = ((MergeAppendNodeState *) ps)->childStates[0];
    else if (IsA(plan, ModifyTable))
        dpns->outer_planstate = ((ModifyTableNodeState *) ps)->plans[0];
    else
        dpns->outer_planstate = ps->outerChild;
    dpns->outer_tlist = dpns->outer_planstate != nullptr ? dpns->outer_planstate->plan->targetlist : NIL;

    // A subquery or CTE scan has no inner child in the join sense, so the slot is used for the
    // plan that produces its rows. get_variable and get_name_for_var_field depend on this when the
    // range table entry alone cannot name a column.
    if (IsA(plan, SubqueryScan))
        dpns->inner_planstate = ((SubqueryScanNodeState *) ps)->subplanState;
    else if (IsA(plan, CteScan))
        dpns->inner_planstate = ((CteScanNodeState *) ps)->ctePlanState;
    else
        dpns->inner_planstate = ps->innerChild;
    dpns->inner_tlist = dpns->inner_planstate != nullptr ? dpns->inner_planstate->plan->targetlist : NIL;

    dpns->index_tlist = IsA(plan, IndexOnlyScan) ? ((IndexOnlyScan *) plan)->indextlist : NIL;
}

// Moves the namespace down to a child plan and keeps the old state in the caller's save area. The
// move happens in place, so the namespace stack in the context sees it without being rebuilt. Each
// push must be matched by a pop on the same save area before the caller prints further text.
void push_child_plan(DeparseNamespace *dpns, PlanNodeState *ps, DeparseNamespace *save)
{
    *save = *dpns;
    set_deparse_planstate(dpns, ps);
}

void pop_child_plan(DeparseNamespace *dpns, DeparseNamespace *save)
{
    // Everything except the ancestors goes back to the saved state; the list in force at this
    // moment is carried across the restore.
    List *ancestors = dpns->ancestors;
    *dpns = *save;
    dpns->ancestors = ancestors;
}

// Moves the namespace up to the plan node held in ancestor_cell, so that an expression belonging
// to that node resolves against its own children. The cell must belong to the namespace's current
// ancestors list, since the cells behind it become the new ancestors. With ancestors A, B, C and
// the cell of B, the node becomes B and the list becomes just C.
void push_ancestor_plan(DeparseNamespace *dpns, ListItem *ancestor_cell, DeparseNamespace *save)
{
    auto *ps = (PlanNodeState *) lfirst(ancestor_cell);
    *save = *dpns;
    /* The ancestors of the ancestor are those after it. */
    List *ancestors = NIL;
    for (ListItem *lc = lnext(ancestor_cell); lc != nullptr; lc = lnext(lc))
        ancestors = lappend(ancestors, lfirst(lc));
    dpns->ancestors = ancestors;
    set_deparse_planstate(dpns, ps);
}

void pop_ancestor_plan(DeparseNamespace *dpns, DeparseNamespace *save)
{
    // The list built by the push is freed before the saved state comes back. In the other order
    // the original ancestors list would be the one freed.
    list_free(dpns->ancestors);
    *dpns = *save;
}

// One-line form: no pretty flags and no indentation. With forceprefix the columns are printed with
// their table name even if only one table is in scope.
char *deparse_expression(Node *expr, List *dpcontext, bool forceprefix, bool showimplicit)
{
    return deparse_expression_pretty(expr, dpcontext, forceprefix, showimplicit, 0, 0);
}

char *deparse_expression_pretty(Node *expr, List *dpcontext, bool forceprefix, bool showimplicit, int prettyFlags,
                                int startIndent)
{
    StringInfoData buf;
    // The buffer's data is handed back as the result, so the caller owns it. The window fields
    // stay NIL because a lone expression has no query around it; a window function in it then
    // prints its OVER part as a placeholder.
    initStringInfo(&buf);
    DeparseContext context;
    context.buf = &buf;
    context.namespaces = dpcontext;
    context.windowClause = NIL;
    context.windowTList = NIL;
    context.varprefix = forceprefix;
    context.prettyFlags = prettyFlags;
    context.indentLevel = startIndent;
    get_rule_expr(expr, &context, showimplicit);
    return buf.data;
}

// Writes a keyword, on a new line of its own when indenting is on. indentBefore shifts the level
// for this line, indentAfter shifts it for the lines that follow, and indentPlus adds spaces to
// this line only. At level 8 with -8, 8 and 1, the keyword starts one space in and the level is 8
// again afterwards. With indenting off only the text is written and the level stays as it is.
void appendContextKeyword(DeparseContext *context, const char *str, int indentBefore, int indentAfter,
                          int indentPlus)
{
    StringInfo buf = context->buf;
    if (PRETTY_INDENT(context)) {
        context->indentLevel += indentBefore;
        appendStringInfoChar(buf, '\n');
        // A negative level counts as zero for the spaces but is kept as it is until indentAfter
        // has been added. From level 0 with -8 and 8 the level goes to -8 and back to 0; clamping
        // it early would leave it at 8.
        int spaces = (context->indentLevel < 0 ? 0 : context->indentLevel) + indentPlus;
        for (int i = 0; i < spaces; i++)
            appendStringInfoChar(buf, ' ');
        appendStringInfoString(buf, str);
        context->indentLevel += indentAfter;
        if (context->indentLevel < 0)
            context->indentLevel = 0;
    } else {
        appendStringInfoString(buf, str);
    }
}

/* ---- column references and parameters ---- */

static Node *find_param_referent(Param *param, DeparseContext *context, DeparseNamespace **dpns_p,
                                 ListItem **ancestor_cell_p);
static void get_rule_expr_paren(Node *node, DeparseContext *context, bool showimplicit, Node *parentNode);
static void get_const_expr(Const *constval, DeparseContext *context, int showtype);
static void get_query_def_ns(Query *query, StringInfo buf, List *parentnamespace, TupleDesc resultDesc,
                             int prettyFlags, int startIndent);

/* The entry that a bare reference by this name would find, or null when none or ambiguous. */
static RangeTblEntry *find_rte_by_refname(const char *refname, DeparseContext *context)
{
    RangeTblEntry *result = nullptr;
    ListItem *nslist;
    foreach (nslist, context->namespaces) {
        auto *dpns = (DeparseNamespace *) lfirst(nslist);
        ListItem *rtlist;
        foreach (rtlist, dpns->rtable) {
            // The comparison uses eref, which carries a name for entries with and without a
            // written alias, so an alias and a plain table name can clash with each other.
            auto *rte = (RangeTblEntry *) lfirst(rtlist);
            if (strcmp(rte->eref->aliasname, refname) == 0) {
                if (result != nullptr)
                    return nullptr; /* ambiguous */
                result = rte;
            }
        }
        // The search stops at the innermost level with a match, as name lookup in SQL does: an
        // outer entry of the same name is hidden and does not count as ambiguous.
        if (result != nullptr)
            break;
    }
    return result;
}

/* Prints a child plan's output expression that a plan Var stands for. */
static void print_plan_tle(TargetEntry *tle, DeparseContext *context)
{
    // A column reference can stand alone, but an expression put in place of a column needs
    // parentheses, or an operator around the reference could regroup it. A child column computed
    // as a + b and used in x * column prints as x * (a + b).
    if (!IsA(tle->expr, Var))
        appendStringInfoChar(context->buf, '(');
    get_rule_expr((Node *) tle->expr, context, true);
    if (!IsA(tle->expr, Var))
        appendStringInfoChar(context->buf, ')');
}

// Prints a column reference and returns the bare column name, or null where there is none: for a
// whole-row reference and for a reference replaced by a child plan's expression. get_target_list
// uses the returned name to decide whether a label is needed. levelsup is added to the Var's own
// level, for Vars found inside structures that belong to an outer query.
static char *get_variable(Var *var, int levelsup, bool showstar, DeparseContext *context)
{
    StringInfo buf = context->buf;
    int netlevelsup = (int) var->varlevelsup + levelsup;
    // The level indexes the namespace stack, so it must lie below its length. An expression
    // deparsed with too few parent namespaces ends here and not in a read past the list.
    if (netlevelsup >= list_length(context->namespaces))
        elog(ERROR, "bogus varlevelsup: %d offset %d", var->varlevelsup, levelsup);
    auto *dpns = (DeparseNamespace *) list_nth(context->namespaces, netlevelsup);

    RangeTblEntry *rte;
    int attnum;
    // Ordinary range table indexes are tried first. OUTER_VAR, INNER_VAR and INDEX_VAR are marker
    // values outside that range, and each also needs a target list in the current namespace to
    // refer to.
    if (var->varno >= 1 && var->varno <= (uint32) list_length(dpns->rtable)) {
        rte = rt_fetch(var->varno, dpns->rtable);
        attnum = var->varattno;
    } else if (var->varno == OUTER_VAR && dpns->outer_tlist != NIL) {
        TargetEntry *tle = get_tle_by_resno(dpns->outer_tlist, var->varattno);
        if (tle == nullptr)
            elog(ERROR, "bogus varattno for OUTER_VAR var: %d", var->varattno);
        DeparseNamespace save;
        // The child's expression is written in terms of the child's own inputs, so the namespace
        // has to move down first. Without this, an OUTER_VAR in that expression would be looked up
        // in the same target list again.
        push_child_plan(dpns, dpns->outer_planstate, &save);
        print_plan_tle(tle, context);
        pop_child_plan(dpns, &save);
        return nullptr;
    } else if (var->varno == INNER_VAR && dpns->inner_tlist != NIL) {
        TargetEntry *tle = get_tle_by_resno(dpns->inner_tlist, var->varattno);
        if (tle == nullptr)
            elog(ERROR, "bogus varattno for INNER_VAR var: %d", var->varattno);
        DeparseNamespace save;
        push_child_plan(dpns, dpns->inner_planstate, &save);
        print_plan_tle(tle, context);
        pop_child_plan(dpns, &save);
        return nullptr;
    } else if (var->varno == INDEX_VAR && dpns->index_tlist != NIL) {
        TargetEntry *tle = get_tle_by_resno(dpns->index_tlist, var->varattno);
        if (tle == nullptr)
            elog(ERROR, "bogus varattno for INDEX_VAR var: %d", var->varattno);
        // No push is needed for an index reference: the index target list belongs to the scan node
        // itself, and its expressions resolve in the same namespace.
        print_plan_tle(tle, context);
        return nullptr;
    } else {
        elog(ERROR, "bogus varno: %d", var->varno);
        return nullptr;
    }

    /* A plan-time reference to a junk column of a sub-query or CTE scan. */
    if ((rte->rtekind == RE_SUBQUERY || rte->rtekind == RE_CTE) && attnum > list_length(rte->eref->colnames) &&
        dpns->inner_planstate != nullptr) {
        // The entry's column names do not cover this attribute number, so no name can be given.
        // The expression that computes it in the underlying plan is printed instead. If eref lists
        // 3 columns and attribute 4 is asked for, entry 4 of the inner target list is used.
        TargetEntry *tle = get_tle_by_resno(dpns->inner_tlist, var->varattno);
        if (tle == nullptr)
            elog(ERROR, "bogus varattno for subquery var: %d", var->varattno);
        DeparseNamespace save;
        push_child_plan(dpns, dpns->inner_planstate, &save);
        print_plan_tle(tle, context);
        pop_child_plan(dpns, &save);
        return nullptr;
    }

    const char *schemaname = nullptr;
    const char *refname = rte->eref->aliasname;
    /*
     * A plan's range table holds the entries of every query level, so an
     * alias there can be the name of another entry (a subquery's "t1 t1"
     * beside the outer t1): such an entry is qualified as well, or a
     * condition between the two would name one side with its schema and
     * the other without.
     */
    bool ambiguous_alias = rte->alias != nullptr && rte->rtekind == RE_RELATION && dpns->planstate != nullptr &&
                           find_rte_by_refname(rte->eref->aliasname, context) != rte;
    // The schema is looked up only after a clash has been found. find_rte_by_refname returns null
    // both for no match and for two matches, so a comparison with rte catches an ambiguous name as
    // well as one that finds another entry.
    if (ambiguous_alias) {
        schemaname = get_namespace_name(get_rel_namespace(rte->relid));
    } else if (rte->alias == nullptr) {
        if (rte->rtekind == RE_RELATION) {
            /* Qualify when a bare name would find another entry. */
            if (find_rte_by_refname(rte->eref->aliasname, context) != rte)
                schemaname = get_namespace_name(get_rel_namespace(rte->relid));
        } else if (rte->rtekind == RE_JOIN) {
            if (rte->joinaliasvars == NIL)
                elog(ERROR, "cannot decompile join alias var in plan tree");
            if (attnum > 0) {
                auto *aliasvar = (Var *) list_nth(rte->joinaliasvars, attnum - 1);
                // A column of an unnamed join is traced to the table column it stands for. The Var
                // in joinaliasvars counts its levels from the query that owns the join, so the
                // level of the outer reference is passed on: a reference one level up recurses
                // with levelsup 1. An entry that is not a Var, such as a merged column, is printed
                // by its bare column name.
                if (IsA(aliasvar, Var))
                    return get_variable(aliasvar, (int) var->varlevelsup + levelsup, showstar, context);
            }
            /* An unnamed join has no name to print. */
            refname = nullptr;
        }
    }

    // Attribute number 0 means the whole row, which has no column name; from here on a null
    // attname marks that case.
    char *attname = attnum == 0 ? nullptr : get_rte_attribute_name(rte, attnum);
    // A whole-row reference gets its table name even if prefixes are off, because a lone star
    // would mean the columns of all tables in scope. The schema is written only together with the
    // table name.
    if (refname != nullptr && (context->varprefix || attname == nullptr)) {
        if (schemaname != nullptr)
            appendStringInfo(buf, "%s.", quote_identifier(schemaname));
        appendStringInfoString(buf, quote_identifier(refname));
        appendStringInfoChar(buf, '.');
    }
    if (attname != nullptr) {
        appendStringInfoString(buf, quote_identifier(attname));
    } else {
        appendStringInfoChar(buf, '*');
        // At the top of a select list, t.* would be read back as the separate columns of t. The
        // cast to the row type, as in t.*::t, keeps it one composite value. Inside larger
        // expressions showstar is false and no cast is written.
        if (showstar)
            appendStringInfo(buf, "::%s", format_type_with_typemod(var->vartype, var->vartypmod));
    }
    return attname;
}

static const char *get_name_for_var_field(Var *var, int fieldno, int levelsup, DeparseContext *context);

/* The name of field fieldno of a composite expression that is not a record Var. */
static const char *field_name_of_expr(Node *expr, int fieldno)
{
    TupleDesc tupleDesc = nullptr;
    // The declared result type is tried first, since it can describe functions whose columns are
    // known only from their definition. The fallback takes a copy of the row type, so the name
    // returned below points into memory that does not depend on a reference count.
    if (get_expr_result_type(expr, nullptr, &tupleDesc) != RESULT_COMPOSITE || tupleDesc == nullptr)
        tupleDesc = lookup_rowtype_tupdesc_copy(exprType(expr), exprTypmod(expr));
    Assert(fieldno >= 1 && fieldno <= tupleDesc->natts);
    return NameStr(tupleDesc->attrs[fieldno - 1]->attname);
}

// Finds the name of one field of a composite value. Anonymous records have no type to ask, so the
// function follows the expression to where the record was built: a row constructor's own column
// names, the expression behind a parameter, or the source of a record Var. Anything else is
// answered by its type.
static const char *get_name_for_expr_field(Node *expr, int fieldno, int levelsup, DeparseContext *context)
{
    if (IsA(expr, RowExpr)) {
        auto *r = (RowExpr *) expr;
        // The names cover only rows that were given them, so a field number past the end falls
        // through to the type lookup.
        if (fieldno > 0 && fieldno <= list_length(r->colnames))
            return strVal(list_nth(r->colnames, fieldno - 1));
    }
    if (IsA(expr, Param)) {
        DeparseNamespace *dpns;
        ListItem *ancestor_cell;
        Node *referent = find_param_referent((Param *) expr, context, &dpns, &ancestor_cell);
        if (referent != nullptr) {
            DeparseNamespace save;
            push_ancestor_plan(dpns, ancestor_cell, &save);
            // The referent belongs to an ancestor plan, so the namespace is moved there first.
            // levelsup starts again at 0 because the expression is now read in its own node's
            // terms.
            const char *result = get_name_for_expr_field(referent, fieldno, 0, context);
            pop_ancestor_plan(dpns, &save);
            return result;
        }
    }
    if (IsA(expr, Var) && ((Var *) expr)->vartype == RECORDOID)
        return get_name_for_var_field((Var *) expr, fieldno, levelsup, context);
    return field_name_of_expr(expr, fieldno);
}

// Traces a record column back through range table entries, child plans, joins and WITH queries
// until something with named fields turns up. It takes the same steps as get_variable to pick the
// namespace and entry, but recurses to look for a name and prints nothing. Between them, this
// function and get_name_for_expr_field handle chains of any depth.
static const char *get_name_for_var_field(Var *var, int fieldno, int levelsup, DeparseContext *context)
{
    int netlevelsup = (int) var->varlevelsup + levelsup;
    if (netlevelsup >= list_length(context->namespaces))
        elog(ERROR, "bogus varlevelsup: %d offset %d", var->varlevelsup, levelsup);
    auto *dpns = (DeparseNamespace *) list_nth(context->namespaces, netlevelsup);

    RangeTblEntry *rte;
    int attnum;
    if (var->varno >= 1 && var->varno <= (uint32) list_length(dpns->rtable)) {
        rte = rt_fetch(var->varno, dpns->rtable);
        attnum = var->varattno;
    } else if (var->varno == OUTER_VAR && dpns->outer_tlist != NIL) {
        TargetEntry *tle = get_tle_by_resno(dpns->outer_tlist, var->varattno);
        if (tle == nullptr)
            elog(ERROR, "bogus varattno for OUTER_VAR var: %d", var->varattno);
        DeparseNamespace save;
        push_child_plan(dpns, dpns->outer_planstate, &save);
        const char *result = get_name_for_expr_field((Node *) tle->expr, fieldno, levelsup, context);
        pop_child_plan(dpns, &save);
        return result;
    } else if (var->varno == INNER_VAR && dpns->inner_tlist != NIL) {
        TargetEntry *tle = get_tle_by_resno(dpns->inner_tlist, var->varattno);
        if (tle == nullptr)
            elog(ERROR, "bogus varattno for INNER_VAR var: %d", var->varattno);
        DeparseNamespace save;
        push_child_plan(dpns, dpns->inner_planstate, &save);
        const char *result = get_name_for_expr_field((Node *) tle->expr, fieldno, levelsup, context);
        pop_child_plan(dpns, &save);
        return result;
    } else if (var->varno == INDEX_VAR && dpns->index_tlist != NIL) {
        TargetEntry *tle = get_tle_by_resno(dpns->index_tlist, var->varattno);
        if (tle == nullptr)
            elog(ERROR, "bogus varattno for INDEX_VAR var: %d", var->varattno);
        return get_name_for_expr_field((Node *) tle->expr, fieldno, levelsup, context);
    } else {
        elog(ERROR, "bogus varno: %d", var->varno);
        return nullptr;
    }

    // For a whole-row reference the fields of the record are the columns of the entry itself, so
    // the field number serves directly as an attribute number.
    if (attnum == 0)
        return get_rte_attribute_name(rte, fieldno);

    // The default for the lookup at the end is the Var itself. The branches below replace it when
    // they reach the expression that produces the column.
    Node *expr = (Node *) var;
    switch (rte->rtekind) {
    // These sources hold no further expression that could be followed to a name, so the type of
    // the Var has to supply it.
    case RE_RELATION:
    case RE_VALUES:
    case RE_FUNCTION:
        break;
    case RE_SUBQUERY:
        if (rte->subquery != nullptr) {
            TargetEntry *ste = get_tle_by_resno(rte->subquery->targetList, attnum);
            if (ste == nullptr || ste->resjunk)
                elog(ERROR, "subquery %s does not have attribute %d", rte->eref->aliasname, attnum);
            expr = (Node *) ste->expr;
            if (IsA(expr, Var)) {
                // The subquery's Vars index its own range table, so that table becomes the
                // innermost namespace during the recursion. The namespace is a local variable: the
                // context must be back on the old list before this function returns.
                DeparseNamespace mydpns;
                memset(&mydpns, 0, sizeof(mydpns));
                mydpns.rtable = rte->subquery->rtable;
                mydpns.ctes = rte->subquery->cteList;
                List *saved = context->namespaces;
                context->namespaces = lcons(&mydpns, context->namespaces);
                const char *result = get_name_for_var_field((Var *) expr, fieldno, 0, context);
                context->namespaces = list_delete_first(context->namespaces);
                context->namespaces = saved;
                return result;
            }
        } else {
            // With no subquery tree left in the entry, this is a plan-time reference. The scan's
            // underlying plan, kept in the inner slot, supplies the expression instead.
            if (dpns->inner_planstate == nullptr)
                elog(ERROR, "failed to find plan for subquery %s", rte->eref->aliasname);
            TargetEntry *tle = get_tle_by_resno(dpns->inner_tlist, attnum);
            if (tle == nullptr)
                elog(ERROR, "bogus varattno for subquery var: %d", attnum);
            DeparseNamespace save;
            push_child_plan(dpns, dpns->inner_planstate, &save);
            const char *result = get_name_for_expr_field((Node *) tle->expr, fieldno, levelsup, context);
            pop_child_plan(dpns, &save);
            return result;
        }
        break;
    case RE_JOIN:
        if (rte->joinaliasvars == NIL)
            elog(ERROR, "cannot decompile join alias var in plan tree");
        expr = (Node *) list_nth(rte->joinaliasvars, attnum - 1);
        // The level rule is the one used for unnamed joins in get_variable: the alias Var counts
        // from the join's query, so the level of the outer reference is added.
        if (IsA(expr, Var))
            return get_name_for_var_field((Var *) expr, fieldno, (int) var->varlevelsup + levelsup, context);
        break;
    case RE_CTE: {
        CommonTableExpr *cte = nullptr;
        // The entry's ctelevelsup counts from the query that holds the entry, which itself lies
        // netlevelsup levels out, so the sum indexes the stack. An entry in the current query that
        // names a WITH item one level out gives 1 + 0 = 1.
        int ctelevelsup = (int) rte->ctelevelsup + netlevelsup;
        if (ctelevelsup < list_length(context->namespaces)) {
            auto *ctedpns = (DeparseNamespace *) list_nth(context->namespaces, ctelevelsup);
            ListItem *lc;
            foreach (lc, ctedpns->ctes) {
                cte = (CommonTableExpr *) lfirst(lc);
                if (strcmp(cte->ctename, rte->ctename) == 0)
                    break;
                // Cleared after a mismatch so that running off the end of the list leaves null.
                // Otherwise the last WITH item would pass for a match.
                cte = nullptr;
            }
        }
        if (cte != nullptr) {
            auto *ctequery = (Query *) cte->ctequery;
            // A data-modifying WITH query delivers its RETURNING list; its target list describes
            // the columns being written, which have other numbers.
            List *tlist = ctequery->commandType == CommandType::Select ? ctequery->targetList
                                                                        : ctequery->returningList;
            TargetEntry *ste = get_tle_by_resno(tlist, attnum);
            if (ste == nullptr || ste->resjunk)
                elog(ERROR, "subquery %s does not have attribute %d", rte->eref->aliasname, attnum);
            expr = (Node *) ste->expr;
            if (IsA(expr, Var)) {
                DeparseNamespace mydpns;
                memset(&mydpns, 0, sizeof(mydpns));
                mydpns.rtable = ctequery->rtable;
                mydpns.ctes = ctequery->cteList;
                List *saved = context->namespaces;
                // Levels nearer than the defining query are dropped, because the WITH query was
                // written in that query's scope. With ctelevelsup 1 the stack loses its first
                // entry, and then the WITH query sits at 0 and its parent at 1, as the levels in
                // its Vars expect.
                context->namespaces = lcons(&mydpns, list_copy_tail(context->namespaces, ctelevelsup));
                const char *result = get_name_for_var_field((Var *) expr, fieldno, 0, context);
                context->namespaces = saved;
                return result;
            }
        } else {
            if (dpns->inner_planstate == nullptr)
                elog(ERROR, "failed to find plan for CTE %s", rte->eref->aliasname);
            TargetEntry *tle = get_tle_by_resno(dpns->inner_tlist, attnum);
            if (tle == nullptr)
                elog(ERROR, "bogus varattno for subquery var: %d", attnum);
            DeparseNamespace save;
            push_child_plan(dpns, dpns->inner_planstate, &save);
            const char *result = get_name_for_expr_field((Node *) tle->expr, fieldno, levelsup, context);
            pop_child_plan(dpns, &save);
            return result;
        }
        break;
    }
    }
    return field_name_of_expr(expr, fieldno);
}

// Finds the expression whose value an executor parameter carries, by climbing from the current
// plan node through its ancestors. Two places can supply it: a nested loop that passes values to
// its inner side, and the argument list of a subplan call. On success the outputs name the
// namespace and the ancestor to push before the expression is printed; on failure both stay null.
// Only the innermost namespace is searched.
static Node *find_param_referent(Param *param, DeparseContext *context, DeparseNamespace **dpns_p,
                                 ListItem **ancestor_cell_p)
{
    *dpns_p = nullptr;
    *ancestor_cell_p = nullptr;
    if (param->paramkind != PARAM_EXECUTOR || context->namespaces == NIL)
        return nullptr;
    auto *dpns = (DeparseNamespace *) linitial(context->namespaces);
    // child_ps trails one step behind the loop: it is the node from which the current ancestor was
    // reached. Comparing it with innerChild or a subplan's root tells by which edge the climb
    // arrived.
    PlanNodeState *child_ps = dpns->planstate;
    bool in_same_plan_level = true;
    ListItem *lc;
    foreach (lc, dpns->ancestors) {
        auto *ps = (PlanNodeState *) lfirst(lc);
        // A nested loop hands its parameters only to its inner side and only within one plan tree.
        // Arriving from the outer side, or after leaving a subplan, a parameter of equal number
        // here is not the one wanted.
        if (IsA(ps->plan, NestLoop) && child_ps == ps->innerChild && in_same_plan_level) {
            auto *nl = (NestLoop *) ps->plan;
            ListItem *lc2;
            foreach (lc2, nl->nestParams) {
                auto *nlp = (NestLoopParam *) lfirst(lc2);
                if (nlp->paramno == param->paramid) {
                    *dpns_p = dpns;
                    *ancestor_cell_p = lc;
                    return (Node *) nlp->paramval;
                }
            }
        }
        ListItem *lc2;
        foreach (lc2, ps->subPlans) {
            auto *sstate = (SubPlanEvalState *) lfirst(lc2);
            if (child_ps != sstate->childPlan)
                continue;
            auto *subplan = (SubPlan *) sstate->xprstate.exprNode;
            ListItem *lc3;
            ListItem *lc4;
            // The parameter numbers and the argument expressions run in step. With parParam (3, 5)
            // and args (a.x, a.y), parameter 5 stands for a.y.
            for (lc3 = list_head(subplan->parParam), lc4 = list_head(subplan->args); lc3 != nullptr && lc4 != nullptr;
                 lc3 = lnext(lc3), lc4 = lnext(lc4)) {
                if (lfirst_int(lc3) == param->paramid) {
                    *dpns_p = dpns;
                    *ancestor_cell_p = lc;
                    return (Node *) lfirst(lc4);
                }
            }
            // The climb has just left a subplan, so from here up no nested loop can be the source.
            // The break is enough because the child has been matched to its subplan.
            in_same_plan_level = false;
            break;
        }
        foreach (lc2, ps->initPlans) {
            auto *sstate = (SubPlanEvalState *) lfirst(lc2);
            // An init plan gets no arguments from its parent, so there is nothing to look up.
            // Leaving it still crosses into another plan tree and rules out nested loop parameters
            // above.
            if (child_ps == sstate->childPlan)
                in_same_plan_level = false;
        }
        child_ps = ps;
    }
    return nullptr;
}

// Prints the expression behind a parameter if it can be found, and the $n form otherwise.
static void get_parameter(Param *param, DeparseContext *context)
{
    DeparseNamespace *dpns;
    ListItem *ancestor_cell;
    Node *expr = find_param_referent(param, context, &dpns, &ancestor_cell);
    if (expr != nullptr) {
        DeparseNamespace save;
        push_ancestor_plan(dpns, ancestor_cell, &save);
        bool save_varprefix = context->varprefix;
        // The expression comes from another plan node, where a bare column name could be taken for
        // a column of the current one, so prefixes are forced while it is printed. The old setting
        // is restored before returning.
        context->varprefix = true;
        // A column, an aggregate call or another parameter reads as one unit; other expressions
        // are wrapped so that the operators around the parameter cannot regroup them.
        bool need_paren = !(IsA(expr, Var) || IsA(expr, Aggref) || IsA(expr, Param));
        if (need_paren)
            appendStringInfoChar(context->buf, '(');
        get_rule_expr(expr, context, false);
        if (need_paren)
            appendStringInfoChar(context->buf, ')');
        context->varprefix = save_varprefix;
        pop_ancestor_plan(dpns, &save);
        return;
    }
    appendStringInfo(context->buf, "$%d", param->paramid);
}

/* ---- expressions ---- */

/* The one-character name of a binary operator, or null. */
static const char *get_simple_binary_op_name(OpExpr *expr)
{
    if (list_length(expr->args) == 2) {
        Node *arg1 = (Node *) linitial(expr->args);
        Node *arg2 = (Node *) lsecond(expr->args);
        // The name is built by the full lookup and not read from the catalog, so an operator that
        // needs OPERATOR(schema.+) is longer than one character and does not count as simple. Its
        // precedence when read back is not that of the bare symbol.
        const char *op = generate_operator_name(expr->opno, exprType(arg1), exprType(arg2));
        if (strlen(op) == 1)
            return op;
    }
    return nullptr;
}

// Tells a function node that prints as a :: cast from one that prints as a call. A call encloses
// its argument in parentheses, but a cast leaves it open to the :: operator, which binds tightly.
static bool is_cast_parent(Node *parentNode)
{
    if (!IsA(parentNode, FuncExpr))
        return false;
    CallDisplayForm type = ((FuncExpr *) parentNode)->funcformat;
    return type == COERCIONFORM_EXPLICIT_CAST || type == COERCIONFORM_IMPLICIT_CAST;
}

/* The parents whose own syntax delimits an operand. */
static bool is_delimiting_parent(Node *parentNode)
{
    switch (nodeTag(parentNode)) {
    case T_ArrayRef:
    case T_ArrayExpr:
    case T_RowExpr:
    case T_CoalesceExpr:
    case T_MinMaxExpr:
    case T_XmlExpr:
    case T_NullIfExpr:
    case T_Aggref:
    case T_WindowFunc:
    case T_CaseExpr:
        return true;
    default:
        return false;
    }
}

// Decides whether a node can stand without parentheses below the given parent; used only when
// PRETTYFLAG_PAREN is on. Unknown node types are reported as not simple, so a new type costs
// superfluous parentheses and not a changed meaning.
static bool isSimpleNode(Node *node, Node *parentNode, int prettyFlags)
{
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    case T_Var:
    case T_Const:
    case T_Param:
    case T_CoerceToDomainValue:
    case T_SetToDefault:
    case T_CurrentOfExpr:
    case T_ArrayRef:
    case T_ArrayExpr:
    case T_RowExpr:
    case T_CoalesceExpr:
    case T_MinMaxExpr:
    case T_XmlExpr:
    case T_NullIfExpr:
    case T_Aggref:
    case T_WindowFunc:
    case T_FuncExpr:
    case T_CaseExpr:
        return true;
    case T_FieldSelect:
        // Only a field selection directly inside another counts as not simple; below other parents
        // the dotted form holds together by itself.
        return !IsA(parentNode, FieldSelect);
    case T_FieldStore:
        return !IsA(parentNode, FieldStore);
    case T_CoerceToDomain:
        // For the cast nodes the question is passed on to the argument, with the cast as its new
        // parent. A cast around a column is simple, a cast around a + b is not.
        return isSimpleNode((Node *) ((CoerceToDomain *) node)->arg, node, prettyFlags);
    case T_RelabelType:
        return isSimpleNode((Node *) ((RelabelType *) node)->arg, node, prettyFlags);
    case T_CoerceViaIO:
        return isSimpleNode((Node *) ((CoerceViaIO *) node)->arg, node, prettyFlags);
    case T_ArrayCoerceExpr:
        return isSimpleNode((Node *) ((ArrayCoerceExpr *) node)->arg, node, prettyFlags);
    case T_ConvertRowtypeExpr:
        return isSimpleNode((Node *) ((ConvertRowtypeExpr *) node)->arg, node, prettyFlags);
    case T_OpExpr:
        // Arithmetic gets a finer test so that well-known precedence can replace parentheses. It
        // applies only if both the operand and the parent are binary operators with a
        // one-character name from +, -, *, / and %; if either is not, the operand is wrapped.
        if ((prettyFlags & PRETTYFLAG_PAREN) && IsA(parentNode, OpExpr)) {
            const char *op = get_simple_binary_op_name((OpExpr *) node);
            if (op == nullptr)
                return false;
            bool is_lopriop = strchr("+-", *op) != nullptr;
            bool is_hipriop = strchr("*/%", *op) != nullptr;
            if (!(is_lopriop || is_hipriop))
                return false;
            const char *parentOp = get_simple_binary_op_name((OpExpr *) parentNode);
            if (parentOp == nullptr)
                return false;
            bool is_lopriparent = strchr("+-", *parentOp) != nullptr;
            bool is_hipriparent = strchr("*/%", *parentOp) != nullptr;
            if (!(is_lopriparent || is_hipriparent))
                return false;
            // A tighter operator below a looser one needs nothing: a + b * c stays as it is. The
            // reverse, tested next, must keep its parentheses, as in (a + b) * c.
            if (is_hipriop && is_lopriparent)
                return true;
            if (is_lopriop && is_hipriparent)
                return false;
            /* Equal rank: only the left operand may go bare. */
            return node == (Node *) linitial(((OpExpr *) parentNode)->args);
        }
        [[fallthrough]];
    case T_SubLink:
    case T_NullTest:
    case T_BooleanTest:
    case T_DistinctExpr:
        // A real function call delimits its arguments, so the operand may go bare there. Below a
        // cast it may not: a = b::text would cast b alone.
        if (IsA(parentNode, FuncExpr))
            return !is_cast_parent(parentNode);
        return IsA(parentNode, BoolExpr) || is_delimiting_parent(parentNode);
    case T_BoolExpr:
        if (IsA(parentNode, BoolExpr)) {
            if (prettyFlags & PRETTYFLAG_PAREN) {
                BoolOperator type = ((BoolExpr *) node)->boolop;
                BoolOperator parentType = ((BoolExpr *) parentNode)->boolop;
                switch (type) {
                // AND binds tighter than OR, and NOT tighter than both, so an AND or NOT may stand
                // bare below AND or OR, and an OR only below another OR. Below a NOT nothing goes
                // bare, because NOT a AND b would negate a alone.
                case BOOL_NOT:
                case BOOL_AND:
                    return parentType == BOOL_AND || parentType == BOOL_OR;
                case BOOL_OR:
                    return parentType == BOOL_OR;
                }
            }
            return false;
        }
        if (IsA(parentNode, FuncExpr))
            return !is_cast_parent(parentNode);
        return is_delimiting_parent(parentNode);
    default:
        return false;
    }
}

// Prints an operand and wraps it if the parent's syntax could tear it apart. Without
// PRETTYFLAG_PAREN it adds nothing, since composite operands then bring their own parentheses from
// open_wrap. Parent code should call this for operands in place of get_rule_expr, or the pretty
// form loses needed parentheses.
static void get_rule_expr_paren(Node *node, DeparseContext *context, bool showimplicit, Node *parentNode)
{
    bool need_paren = PRETTY_PAREN(context) && !isSimpleNode(node, parentNode, context->prettyFlags);
    if (need_paren)
        appendStringInfoChar(context->buf, '(');
    get_rule_expr(node, context, showimplicit);
    if (need_paren)
        appendStringInfoChar(context->buf, ')');
}

// Opens the parentheses that an operator puts around itself in the plain form. Each call needs a
// close_wrap on every path that returns normally, and the flag must not change in between.
static void open_wrap(DeparseContext *context)
{
    if (!PRETTY_PAREN(context))
        appendStringInfoChar(context->buf, '(');
}

static void close_wrap(DeparseContext *context)
{
    if (!PRETTY_PAREN(context))
        appendStringInfoChar(context->buf, ')');
}

static void get_expr_list(List *list, DeparseContext *context, bool showimplicit, const char *sep = ", ")
{
    const char *s = "";
    ListItem *l;
    foreach (l, list) {
        appendStringInfoString(context->buf, s);
        get_rule_expr((Node *) lfirst(l), context, showimplicit);
        s = sep;
    }
}

// Prints a binary, prefix or postfix operator. For two operands the node itself is enough; with
// one operand the catalog has to say on which side the operator stands.
static void get_oper_expr(OpExpr *expr, DeparseContext *context)
{
    StringInfo buf = context->buf;
    Oid opno = expr->opno;
    List *args = expr->args;
    open_wrap(context);
    if (list_length(args) == 2) {
        Node *arg1 = (Node *) linitial(args);
        Node *arg2 = (Node *) lsecond(args);
        get_rule_expr_paren(arg1, context, true, (Node *) expr);
        appendStringInfo(buf, " %s ", generate_operator_name(opno, exprType(arg1), exprType(arg2)));
        get_rule_expr_paren(arg2, context, true, (Node *) expr);
    } else {
        Node *arg = (Node *) linitial(args);
        HeapTuple tp = SearchSysCache1(OPERATOR_BY_OID, ObjectIdGetDatum(opno));
        if (tp == nullptr)
            elog(ERROR, "cache lookup failed for operator %u", opno);
        char oprkind = DatumGetChar(cache_attr(OPERATOR_BY_OID, tp, Anum_qx_operator_oprkind));
        ReleaseSysCache(tp);
        switch (oprkind) {
        case 'l':
            // The absent side is passed as InvalidOid: the left one for a prefix operator, the
            // right one for a postfix operator, as generate_operator_name expects.
            appendStringInfo(buf, "%s ", generate_operator_name(opno, InvalidOid, exprType(arg)));
            get_rule_expr_paren(arg, context, true, (Node *) expr);
            break;
        case 'r':
            get_rule_expr_paren(arg, context, true, (Node *) expr);
            appendStringInfo(buf, " %s", generate_operator_name(opno, exprType(arg), InvalidOid));
            break;
        default:
            elog(ERROR, "bogus oprkind: %d", oprkind);
        }
    }
    close_wrap(context);
}

// Prints an argument followed by one :: cast. The argument is printed with implicit casts hidden,
// since the explicit cast written here already states the target type.
static void get_coercion_expr(Node *arg, DeparseContext *context, Oid resulttype, int32 resulttypmod,
                              Node *parentNode)
{
    StringInfo buf = context->buf;
    // A constant of the target type would bring a label of its own and give two casts in a row.
    // Showtype -1 suppresses that label. The shortcut needs a modifier of -1 on the constant, or a
    // modifier of its own would be lost.
    if (arg != nullptr && IsA(arg, Const) && ((Const *) arg)->consttype == resulttype &&
        ((Const *) arg)->consttypmod == -1) {
        /* The one cast below carries the modifier. */
        get_const_expr((Const *) arg, context, -1);
    } else {
        open_wrap(context);
        get_rule_expr_paren(arg, context, false, parentNode);
        close_wrap(context);
    }
    appendStringInfo(buf, "::%s", format_type_with_typemod(resulttype, resulttypmod));
}

static void get_func_expr(FuncExpr *expr, DeparseContext *context, bool showimplicit)
{
    StringInfo buf = context->buf;
    Oid funcoid = expr->funcid;
    // An implicit cast that need not be shown vanishes from the output, but its argument is still
    // tested against this node as the parent.
    if (expr->funcformat == COERCIONFORM_IMPLICIT_CAST && !showimplicit) {
        get_rule_expr_paren((Node *) linitial(expr->args), context, false, (Node *) expr);
        return;
    }
    if (expr->funcformat == COERCIONFORM_EXPLICIT_CAST || expr->funcformat == COERCIONFORM_IMPLICIT_CAST) {
        Node *arg = (Node *) linitial(expr->args);
        int32 coercedTypmod;
        // A length-coercion function carries the type modifier as an argument. It has to be
        // recovered for the cast, so that a cast to varchar(10) keeps its 10; for other casts -1
        // means no modifier.
        if (!exprIsLengthCoercion((Node *) expr, &coercedTypmod))
            coercedTypmod = -1;
        get_coercion_expr(arg, context, expr->funcresulttype, coercedTypmod, (Node *) expr);
        return;
    }
    // Tested before the array below is filled, because the loop stores one type for each argument
    // without a check of its own.
    if (list_length(expr->args) > DEPARSE_MAX_ARGS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS), errmsg("too many arguments")));
    Oid argtypes[DEPARSE_MAX_ARGS];
    int nargs = 0;
    List *argnames = NIL;
    ListItem *l;
    foreach (l, expr->args) {
        auto *arg = (Node *) lfirst(l);
        // Names of named arguments are collected for the lookup in generate_function_name, which
        // needs them to pick the same function. Their types go into the array like those of
        // positional arguments.
        if (IsA(arg, NamedArgExpr))
            argnames = lappend(argnames, ((NamedArgExpr *) arg)->name);
        argtypes[nargs++] = exprType(arg);
    }
    bool use_variadic;
    appendStringInfo(buf, "%s(", generate_function_name(funcoid, nargs, argnames, argtypes, &use_variadic));
    nargs = 0;
    foreach (l, expr->args) {
        if (nargs++ > 0)
            appendStringInfoString(buf, ", ");
        // VARIADIC is written before the last argument only; that is the one holding the array of
        // gathered values.
        if (use_variadic && lnext(l) == nullptr)
            appendStringInfoString(buf, "VARIADIC ");
        // Implicit casts are shown inside a call, since the printed argument types must lead the
        // parser to the same overload.
        get_rule_expr((Node *) lfirst(l), context, true);
    }
    appendStringInfoChar(buf, ')');
}

static void get_rule_orderby(List *orderList, List *targetList, bool force_colno, DeparseContext *context);
static void get_rule_windowspec(WindowClause *wc, List *targetList, DeparseContext *context);

// Prints an aggregate call with its DISTINCT and ORDER BY parts. The arguments are target entries,
// because the ordering refers to them by number.
static void get_agg_expr(Aggref *aggref, DeparseContext *context)
{
    StringInfo buf = context->buf;
    Oid argtypes[DEPARSE_MAX_ARGS];
    List *arglist = NIL;
    int nargs = 0;
    ListItem *l;
    foreach (l, aggref->args) {
        auto *tle = (TargetEntry *) lfirst(l);
        // Junk entries exist only for the ORDER BY inside the call. In agg(x ORDER BY y), y is
        // junk: it is kept out of the argument types, so the lookup sees one argument, and
        // get_rule_orderby still finds it in aggref->args.
        if (tle->resjunk)
            continue;
        // The limit is tested inside the loop because only the entries that are not junk use up
        // array slots.
        if (nargs >= DEPARSE_MAX_ARGS)
            ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS), errmsg("too many arguments")));
        argtypes[nargs++] = exprType((Node *) tle->expr);
        arglist = lappend(arglist, tle->expr);
    }
    appendStringInfo(buf, "%s(%s", generate_function_name(aggref->aggfnoid, nargs, NIL, argtypes, nullptr),
                     aggref->aggdistinct != NIL ? "DISTINCT " : "");
    if (aggref->aggstar)
        appendStringInfoChar(buf, '*');
    else
        get_expr_list(arglist, context, true);
    if (aggref->aggorder != NIL) {
        appendStringInfoString(buf, " ORDER BY ");
        get_rule_orderby(aggref->aggorder, aggref->args, false, context);
    }
    appendStringInfoChar(buf, ')');
}

// Prints a window function call. The window it runs over is known only by number, so its
// definition comes from the window clauses that get_select_query_def placed in the context.
static void get_windowfunc_expr(WindowFunc *wfunc, DeparseContext *context)
{
    StringInfo buf = context->buf;
    Oid argtypes[DEPARSE_MAX_ARGS];
    if (list_length(wfunc->args) > DEPARSE_MAX_ARGS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS), errmsg("too many arguments")));
    int nargs = 0;
    ListItem *l;
    foreach (l, wfunc->args)
        argtypes[nargs++] = exprType((Node *) lfirst(l));
    appendStringInfo(buf, "%s(", generate_function_name(wfunc->winfnoid, nargs, NIL, argtypes, nullptr));
    if (wfunc->winstar)
        appendStringInfoChar(buf, '*');
    else
        get_expr_list(wfunc->args, context, true);
    appendStringInfoString(buf, ") OVER ");
    foreach (l, context->windowClause) {
        auto *wc = (WindowClause *) lfirst(l);
        // A named window is referred to by name, as its definition appears in the WINDOW clause.
        // An unnamed one was written inline and is spelled out here, with the select list stored
        // beside the clauses to resolve its columns.
        if (wc->winref == wfunc->winref) {
            if (wc->name != nullptr)
                appendStringInfoString(buf, quote_identifier(wc->name));
            else
                get_rule_windowspec(wc, context->windowTList, context);
            return;
        }
    }
    // With clauses present, a missing number means a damaged tree. With none at all the expression
    // comes from a plan, and the placeholder below is printed instead of an error.
    if (context->windowClause != NIL)
        elog(ERROR, "could not find window clause for winref %u", wfunc->winref);
    /* Plan expressions have no window clauses to name. */
    appendStringInfoString(buf, "(?)");
}

// The collation is printed only where it differs from the type's default; the default would be
// chosen again when the text is read.
static void get_const_collation(Const *constval, DeparseContext *context)
{
    if (OidIsValid(constval->constcollid) && constval->constcollid != get_typcollation(constval->consttype))
        appendStringInfo(context->buf, " COLLATE %s", generate_collation_name(constval->constcollid));
}

// Prints a literal so that it is read back with the same type. A negative showtype suppresses the
// type label and the collation, zero adds a label only where the bare literal would get another
// type, and a positive value forces it.
static void get_const_expr(Const *constval, DeparseContext *context, int showtype)
{
    StringInfo buf = context->buf;
    if (constval->constisnull) {
        appendStringInfoString(buf, "NULL");
        // A bare NULL has no type, so it is labelled even with showtype zero.
        if (showtype >= 0) {
            appendStringInfo(buf, "::%s", format_type_with_typemod(constval->consttype, constval->consttypmod));
            get_const_collation(constval, context);
        }
        return;
    }
    Oid typoutput;
    bool typIsVarlena;
    getTypeOutputInfo(constval->consttype, &typoutput, &typIsVarlena);
    char *extval = OidOutputFunctionCall(typoutput, constval->constvalue);

    bool isfloat = false;
    bool needlabel;
    switch (constval->consttype) {
    case BOOLOID:
        appendStringInfoString(buf, strcmp(extval, "t") == 0 ? "true" : "false");
        break;
    case INT2OID:
    case INT4OID:
    case INT8OID:
    case OIDOID:
    case FLOAT4OID:
    case FLOAT8OID:
    case NUMERICOID:
        // Values such as NaN or Infinity contain other letters and must be quoted, as they are no
        // number tokens. The test covers the printed text and not the type, so each numeric type
        // goes through it.
        if (strspn(extval, "0123456789+-eE.") == strlen(extval)) {
            // A signed number is wrapped because :: binds tighter than the sign: -5::smallint
            // would cast 5 and then negate it, while (-5)::smallint casts the signed value.
            if (extval[0] == '+' || extval[0] == '-')
                appendStringInfo(buf, "(%s)", extval);
            else
                appendStringInfoString(buf, extval);
            // A point or exponent makes the literal read as numeric, and the label decision below
            // uses that.
            if (strcspn(extval, "eE.") != strlen(extval))
                isfloat = true;
        } else {
            appendStringInfo(buf, "'%s'", extval);
        }
        break;
    case BITOID:
    case VARBITOID:
        appendStringInfo(buf, "B'%s'", extval);
        break;
    default:
        simple_quote_literal(buf, extval);
        break;
    }
    pfree(extval);
    if (showtype < 0)
        return;

    // A literal needs no label if its bare form already gets this type. An int4 such as 12 stays
    // bare, but an int8 with the same digits gets one, since 12 alone would be read as int4.
    switch (constval->consttype) {
    case BOOLOID:
    case INT4OID:
    case UNKNOWNOID:
        needlabel = false;
        break;
    case NUMERICOID:
        // 1.5 is read as numeric and stays bare, while 5 would be read as an integer and becomes
        // 5::numeric. A constant with a precision gets its label in either case, or the precision
        // would be lost.
        needlabel = !isfloat || constval->consttypmod >= 0;
        break;
    default:
        needlabel = true;
        break;
    }
    if (needlabel || showtype > 0)
        appendStringInfo(buf, "::%s", format_type_with_typemod(constval->consttype, constval->consttypmod));
    get_const_collation(constval, context);
}

/* Strips field and subscript assignments, printing their decorations when asked. */
static Node *processIndirection(Node *node, DeparseContext *context, bool printit);

// Prints one bracket for each dimension. Lower bounds exist only for slices and run in step with
// the upper ones: lower (1, 3) and upper (2, 4) give [1:2][3:4]. Without them the bracket holds a
// single index.
static void printSubscripts(ArrayRef *aref, DeparseContext *context)
{
    StringInfo buf = context->buf;
    ListItem *lowlist_item = list_head(aref->reflowerindexpr);
    ListItem *uplist_item;
    foreach (uplist_item, aref->refupperindexpr) {
        appendStringInfoChar(buf, '[');
        if (lowlist_item != nullptr) {
            get_rule_expr((Node *) lfirst(lowlist_item), context, false);
            appendStringInfoChar(buf, ':');
            lowlist_item = lnext(lowlist_item);
        }
        get_rule_expr((Node *) lfirst(uplist_item), context, false);
        appendStringInfoChar(buf, ']');
    }
}

// The target of an assignment such as a[1].f = 5 is stored as nodes wrapped around the value. The
// loop goes from the outside in, prints [1] and then .f when printit is set, and returns the 5.
// Callers print the column name before the call and the returned value after it.
static Node *processIndirection(Node *node, DeparseContext *context, bool printit)
{
    StringInfo buf = context->buf;
    for (;;) {
        if (node == nullptr)
            break;
        if (IsA(node, FieldStore)) {
            auto *fstore = (FieldStore *) node;
            Oid typrelid = get_typ_typrelid(fstore->resulttype);
            if (!OidIsValid(typrelid))
                elog(ERROR, "argument type %s of FieldStore is not a tuple type",
                     format_type_be(fstore->resulttype));
            char *fieldname = get_relid_attribute_name(typrelid, (int16) linitial_int(fstore->fieldnums));
            if (printit)
                appendStringInfo(buf, ".%s", quote_identifier(fieldname));
            // The walk follows the first new value only, matching the one field name printed
            // above.
            node = (Node *) linitial(fstore->newvals);
        } else if (IsA(node, ArrayRef)) {
            auto *aref = (ArrayRef *) node;
            // An array reference without an assigned value is an ordinary read and belongs to the
            // value, so the walk ends there.
            if (aref->refassgnexpr == nullptr)
                break;
            if (printit)
                printSubscripts(aref, context);
            node = (Node *) aref->refassgnexpr;
        } else {
            break;
        }
    }
    return node;
}

// Prints a sub-select together with its left operand and operator. For ANY, ALL and row comparison
// the operator name comes from the test expression, so these kinds need one; the other kinds do
// not use opname.
static void get_sublink_expr(SubLink *sublink, DeparseContext *context)
{
    StringInfo buf = context->buf;
    auto *query = (Query *) sublink->subselect;
    const char *opname = nullptr;

    appendStringInfoString(buf, sublink->subLinkType == SUBLINK_ARRAY ? "ARRAY(" : "(");

    if (sublink->testexpr != nullptr) {
        if (IsA(sublink->testexpr, OpExpr)) {
            auto *opexpr = (OpExpr *) sublink->testexpr;
            get_rule_expr((Node *) linitial(opexpr->args), context, true);
            opname = generate_operator_name(opexpr->opno, exprType((Node *) linitial(opexpr->args)),
                                            exprType((Node *) lsecond(opexpr->args)));
        } else if (IsA(sublink->testexpr, BoolExpr)) {
            const char *sep = "";
            appendStringInfoChar(buf, '(');
            ListItem *l;
            foreach (l, ((BoolExpr *) sublink->testexpr)->args) {
                auto *opexpr = (OpExpr *) lfirst(l);
                Assert(IsA(opexpr, OpExpr));
                appendStringInfoString(buf, sep);
                get_rule_expr((Node *) linitial(opexpr->args), context, true);
                // A row comparison is stored as one operator call for each column pair, but it is
                // written with a single operator. The first pair supplies it, and the left
                // operands are collected in parentheses.
                if (opname == nullptr)
                    opname = generate_operator_name(opexpr->opno, exprType((Node *) linitial(opexpr->args)),
                                                    exprType((Node *) lsecond(opexpr->args)));
                sep = ", ";
            }
            appendStringInfoChar(buf, ')');
        } else if (IsA(sublink->testexpr, RowCompareExpr)) {
            auto *rcexpr = (RowCompareExpr *) sublink->testexpr;
            appendStringInfoChar(buf, '(');
            get_expr_list(rcexpr->largs, context, true);
            opname = generate_operator_name(linitial_oid(rcexpr->opnos), exprType((Node *) linitial(rcexpr->largs)),
                                            exprType((Node *) linitial(rcexpr->rargs)));
            appendStringInfoChar(buf, ')');
        } else {
            elog(ERROR, "unrecognized testexpr type: %d", (int) nodeTag(sublink->testexpr));
        }
    }

    bool need_paren = true;
    switch (sublink->subLinkType) {
    case SUBLINK_EXISTS:
        appendStringInfoString(buf, "EXISTS ");
        break;
    case SUBLINK_ANY:
        // Only the bare = can be written as IN. If the operator needs its schema the name is not
        // just "=", and the ANY form, which can carry a qualified operator, is used.
        if (strcmp(opname, "=") == 0)
            appendStringInfoString(buf, " IN ");
        else
            appendStringInfo(buf, " %s ANY ", opname);
        break;
    case SUBLINK_ALL:
        appendStringInfo(buf, " %s ALL ", opname);
        break;
    case SUBLINK_ROWCOMPARE:
        appendStringInfo(buf, " %s ", opname);
        break;
    case SUBLINK_EXPR:
    case SUBLINK_ARRAY:
        // For these two kinds the parenthesis opened at the start already encloses the query. The
        // others open a second one after the operator, giving for example (EXISTS (SELECT ...)),
        // and close both at the end.
        need_paren = false;
        break;
    default:
        elog(ERROR, "unrecognized sublink type: %d", (int) sublink->subLinkType);
    }
    if (need_paren)
        appendStringInfoChar(buf, '(');
    // The current namespaces are passed as the parents, so that references to outer columns inside
    // the sub-select can count their levels up the stack.
    get_query_def_ns(query, buf, context->namespaces, nullptr, context->prettyFlags, context->indentLevel);
    appendStringInfoString(buf, need_paren ? "))" : ")");
}

// Prints CASE with WHEN, ELSE and END on lines of their own when indenting is on. The level raised
// at CASE is lowered again at END, so nested expressions must leave it unchanged.
static void get_case_expr(CaseExpr *caseexpr, DeparseContext *context)
{
    StringInfo buf = context->buf;
    appendContextKeyword(context, "CASE", 0, PRETTYINDENT_VAR, 0);
    if (caseexpr->arg != nullptr) {
        appendStringInfoChar(buf, ' ');
        get_rule_expr((Node *) caseexpr->arg, context, true);
    }
    ListItem *temp;
    foreach (temp, caseexpr->args) {
        auto *when = (CaseWhen *) lfirst(temp);
        auto *w = (Node *) when->expr;
        // CASE x WHEN 1 is stored with the condition placeholder = 1, where a CaseTestExpr stands
        // for x. Only the 1 may be printed, or x would be compared with a boolean when the text is
        // read back. Implicit casts around the placeholder are removed before the test.
        if (caseexpr->arg != nullptr && IsA(w, OpExpr) && list_length(((OpExpr *) w)->args) == 2) {
            /* The test value is implied; print only the compared value. */
            Node *lhs = strip_implicit_coercions((Node *) linitial(((OpExpr *) w)->args));
            if (lhs != nullptr && IsA(lhs, CaseTestExpr))
                w = (Node *) lsecond(((OpExpr *) w)->args);
        }
        // In the one-line form the keyword has nothing in front to separate it; in the indented
        // form appendContextKeyword starts a new line, which does the same job.
        if (!PRETTY_INDENT(context))
            appendStringInfoChar(buf, ' ');
        appendContextKeyword(context, "WHEN ", 0, 0, 0);
        get_rule_expr(w, context, false);
        appendStringInfoString(buf, " THEN ");
        get_rule_expr((Node *) when->result, context, true);
    }
    if (!PRETTY_INDENT(context))
        appendStringInfoChar(buf, ' ');
    appendContextKeyword(context, "ELSE ", 0, 0, 0);
    get_rule_expr((Node *) caseexpr->defresult, context, true);
    if (!PRETTY_INDENT(context))
        appendStringInfoChar(buf, ' ');
    appendContextKeyword(context, "END", -PRETTYINDENT_VAR, 0, 0);
}

static void get_row_expr(RowExpr *rowexpr, DeparseContext *context)
{
    StringInfo buf = context->buf;
    TupleDesc tupdesc = nullptr;
    // Only a row of a named type has a descriptor to compare with. The lookup takes a reference,
    // which is given back after the loop.
    if (rowexpr->row_typeid != RECORDOID)
        tupdesc = lookup_rowtype_tupdesc(rowexpr->row_typeid, -1);
    appendStringInfoString(buf, "ROW(");
    const char *sep = "";
    int i = 0;
    ListItem *arg;
    foreach (arg, rowexpr->args) {
        // An argument for a dropped column is left out, but the counter still advances, since
        // arguments and columns are matched by position. With columns a, b (dropped) and c, the
        // arguments printed are the first and the third.
        bool dropped = tupdesc != nullptr && i < tupdesc->natts && tupdesc->attrs[i]->attisdropped;
        if (!dropped) {
            appendStringInfoString(buf, sep);
            get_rule_expr((Node *) lfirst(arg), context, true);
            sep = ", ";
        }
        i++;
    }
    if (tupdesc != nullptr) {
        /* Columns the type gained after the expression was stored. */
        for (; i < tupdesc->natts; i++) {
            if (!tupdesc->attrs[i]->attisdropped) {
                appendStringInfoString(buf, sep);
                appendStringInfoString(buf, "NULL");
                sep = ", ";
            }
        }
        DecrTupleDescRefCount(tupdesc);
    }
    appendStringInfoChar(buf, ')');
    if (rowexpr->row_format == COERCIONFORM_EXPLICIT_CAST)
        appendStringInfo(buf, "::%s", format_type_with_typemod(rowexpr->row_typeid, -1));
}

// Prints the XML functions, which have keywords of their own between the arguments. needcomma
// tracks whether something has been written inside the current parenthesis.
static void get_xml_expr(XmlExpr *xexpr, DeparseContext *context)
{
    StringInfo buf = context->buf;
    bool needcomma = false;
    static const char *const names[] = {"XMLCONCAT(", "XMLELEMENT(", "XMLFOREST(", "XMLPARSE(",
                                        "XMLPI(",     "XMLROOT(",    "XMLSERIALIZE("};
    // The table is indexed by the operation, so its order must follow that of the enum. IS
    // DOCUMENT has no entry and is written after its operand, which is why it is excluded here and
    // at the closing parenthesis.
    if (xexpr->op != XMLOP_IS_DOCUMENT)
        appendStringInfoString(buf, names[xexpr->op]);
    if (xexpr->op == XMLOP_PARSE || xexpr->op == XMLOP_SERIALIZE)
        appendStringInfoString(buf, xexpr->xmloption == XMLOPTION_DOCUMENT ? "DOCUMENT " : "CONTENT ");
    if (xexpr->name != nullptr) {
        appendStringInfo(buf, "NAME %s", quote_identifier(map_xml_name_to_sql_identifier(xexpr->name)));
        needcomma = true;
    }
    if (xexpr->named_args != NIL) {
        // In XMLFOREST the named values are the arguments themselves; elsewhere they are
        // attributes and need their own XMLATTRIBUTES list. The comma state starts afresh inside
        // that list and is set again after it.
        if (xexpr->op != XMLOP_FOREST) {
            if (needcomma)
                appendStringInfoString(buf, ", ");
            appendStringInfoString(buf, "XMLATTRIBUTES(");
            needcomma = false;
        }
        ListItem *arg;
        ListItem *narg;
        for (arg = list_head(xexpr->named_args), narg = list_head(xexpr->arg_names); arg != nullptr && narg != nullptr;
             arg = lnext(arg), narg = lnext(narg)) {
            if (needcomma)
                appendStringInfoString(buf, ", ");
            get_rule_expr((Node *) lfirst(arg), context, true);
            appendStringInfo(buf, " AS %s", quote_identifier(map_xml_name_to_sql_identifier(strVal(lfirst(narg)))));
            needcomma = true;
        }
        if (xexpr->op != XMLOP_FOREST)
            appendStringInfoChar(buf, ')');
        needcomma = true;
    }
    if (xexpr->args != NIL) {
        if (needcomma)
            appendStringInfoString(buf, ", ");
        switch (xexpr->op) {
        case XMLOP_PARSE: {
            get_rule_expr((Node *) linitial(xexpr->args), context, true);
            auto *con = (Const *) lsecond(xexpr->args);
            bool preserve = IsA(con, Const) && !con->constisnull && DatumGetBool(con->constvalue);
            appendStringInfoString(buf, preserve ? " PRESERVE WHITESPACE" : " STRIP WHITESPACE");
            break;
        }
        case XMLOP_ROOT: {
            get_rule_expr((Node *) linitial(xexpr->args), context, true);
            appendStringInfoString(buf, ", VERSION ");
            auto *con = (Const *) lsecond(xexpr->args);
            // A null version constant is how NO VALUE is stored, so it must not be printed as
            // NULL. The third argument works the other way: if it is null, no STANDALONE part is
            // written.
            if (IsA(con, Const) && con->constisnull)
                appendStringInfoString(buf, "NO VALUE");
            else
                get_rule_expr((Node *) con, context, false);
            con = (Const *) list_nth(xexpr->args, 2);
            if (IsA(con, Const) && !con->constisnull) {
                switch (DatumGetInt32(con->constvalue)) {
                case 0:
                    appendStringInfoString(buf, ", STANDALONE YES");
                    break;
                case 1:
                    appendStringInfoString(buf, ", STANDALONE NO");
                    break;
                case 2:
                    appendStringInfoString(buf, ", STANDALONE NO VALUE");
                    break;
                default:
                    break;
                }
            }
            break;
        }
        case XMLOP_IS_DOCUMENT:
            get_rule_expr_paren((Node *) xexpr->args, context, false, (Node *) xexpr);
            break;
        default:
            get_expr_list(xexpr->args, context, true);
            break;
        }
    }
    if (xexpr->op == XMLOP_SERIALIZE)
        appendStringInfo(buf, " AS %s", format_type_with_typemod(xexpr->type, xexpr->typmod));
    if (xexpr->op == XMLOP_IS_DOCUMENT)
        appendStringInfoString(buf, " IS DOCUMENT");
    else
        appendStringInfoChar(buf, ')');
}

/* Casts shown only when asked for or explicit: RelabelType, CoerceViaIO, ArrayCoerceExpr, ConvertRowtypeExpr. */
static void get_cast_node(Node *node, Node *arg, CallDisplayForm form, Oid resulttype, int32 resulttypmod,
                          DeparseContext *context, bool showimplicit)
{
    if (form == COERCIONFORM_IMPLICIT_CAST && !showimplicit)
        get_rule_expr_paren(arg, context, false, node);
    else
        get_coercion_expr(arg, context, resulttype, resulttypmod, node);
}

// Central dispatcher: appends the text of one expression node to the buffer and recurses through
// the helpers. showimplicit says whether an implicit cast at the top of this node is to be
// printed; a parent passes true where the operand's type decides which operator or function is
// found. A null node prints nothing, and an unknown type is an error, so a new node type needs a
// case here and a look at isSimpleNode.
void get_rule_expr(Node *node, DeparseContext *context, bool showimplicit)
{
    StringInfo buf = context->buf;
    if (node == nullptr)
        return;
    switch (nodeTag(node)) {
    case T_Var:
        (void) get_variable((Var *) node, 0, false, context);
        break;
    case T_Const:
        get_const_expr((Const *) node, context, 0);
        break;
    case T_Param:
        get_parameter((Param *) node, context);
        break;
    case T_Aggref:
        get_agg_expr((Aggref *) node, context);
        break;
    case T_WindowFunc:
        get_windowfunc_expr((WindowFunc *) node, context);
        break;
    case T_ArrayRef: {
        auto *aref = (ArrayRef *) node;
        // In a nested assignment the array being changed is only a placeholder without a text
        // form. The value assigned to it is printed alone.
        if (aref->refexpr != nullptr && IsA(aref->refexpr, CaseTestExpr)) {
            get_rule_expr((Node *) aref->refassgnexpr, context, showimplicit);
            break;
        }
        // A subscript can follow a column or a field selection directly; after anything else, such
        // as a function call, the base needs parentheses.
        bool need_parens = !IsA(aref->refexpr, Var) && !IsA(aref->refexpr, FieldSelect);
        if (need_parens)
            appendStringInfoChar(buf, '(');
        get_rule_expr((Node *) aref->refexpr, context, showimplicit);
        if (need_parens)
            appendStringInfoChar(buf, ')');
        if (aref->refassgnexpr != nullptr) {
            // Starting from the node itself, the call prints its subscripts and those of nested
            // assignments, then yields the value for the right side.
            Node *refassgnexpr = processIndirection(node, context, true);
            appendStringInfoString(buf, " := ");
            get_rule_expr(refassgnexpr, context, showimplicit);
        } else {
            printSubscripts(aref, context);
        }
        break;
    }
    case T_FuncExpr:
        get_func_expr((FuncExpr *) node, context, showimplicit);
        break;
    case T_NamedArgExpr: {
        auto *na = (NamedArgExpr *) node;
        appendStringInfo(buf, "%s := ", quote_identifier(na->name));
        get_rule_expr((Node *) na->arg, context, showimplicit);
        break;
    }
    case T_OpExpr:
        get_oper_expr((OpExpr *) node, context);
        break;
    case T_DistinctExpr: {
        auto *expr = (DistinctExpr *) node;
        open_wrap(context);
        get_rule_expr_paren((Node *) linitial(expr->args), context, true, node);
        appendStringInfoString(buf, " IS DISTINCT FROM ");
        get_rule_expr_paren((Node *) lsecond(expr->args), context, true, node);
        close_wrap(context);
        break;
    }
    case T_NullIfExpr:
        appendStringInfoString(buf, "NULLIF(");
        get_expr_list(((NullIfExpr *) node)->args, context, true);
        appendStringInfoChar(buf, ')');
        break;
    case T_ScalarArrayOpExpr: {
        auto *expr = (ScalarArrayOpExpr *) node;
        Node *arg1 = (Node *) linitial(expr->args);
        Node *arg2 = (Node *) lsecond(expr->args);
        open_wrap(context);
        get_rule_expr_paren(arg1, context, true, node);
        appendStringInfo(buf, " %s %s (",
                         generate_operator_name(expr->opno, exprType(arg1), get_base_element_type(exprType(arg2))),
                         expr->useOr ? "ANY" : "ALL");
        get_rule_expr_paren(arg2, context, true, node);
        appendStringInfoChar(buf, ')');
        close_wrap(context);
        break;
    }
    case T_BoolExpr: {
        auto *expr = (BoolExpr *) node;
        switch (expr->boolop) {
        case BOOL_AND:
        case BOOL_OR: {
            const char *sep = expr->boolop == BOOL_AND ? " AND " : " OR ";
            open_wrap(context);
            ListItem *arg = list_head(expr->args);
            // The first operand is printed outside the loop and so gets no separator in front; the
            // list must hold at least one. AND and OR lists are flat, so the plain form gives (a
            // AND b AND c) with one pair of parentheses.
            get_rule_expr_paren((Node *) lfirst(arg), context, false, node);
            for (arg = lnext(arg); arg != nullptr; arg = lnext(arg)) {
                appendStringInfoString(buf, sep);
                get_rule_expr_paren((Node *) lfirst(arg), context, false, node);
            }
            close_wrap(context);
            break;
        }
        case BOOL_NOT:
            open_wrap(context);
            appendStringInfoString(buf, "NOT ");
            get_rule_expr_paren((Node *) linitial(expr->args), context, false, node);
            close_wrap(context);
            break;
        default:
            elog(ERROR, "unrecognized boolop: %d", (int) expr->boolop);
        }
        break;
    }
    case T_SubLink:
        get_sublink_expr((SubLink *) node, context);
        break;
    case T_SubPlan: {
        auto *subplan = (SubPlan *) node;
        // A planned subquery has no SQL text any more, so it is shown by its plan name, with a
        // mark if its result is hashed.
        appendStringInfo(buf, subplan->useHashTable ? "(hashed %s)" : "(%s)", subplan->plan_name);
        break;
    }
    case T_AlternativeSubPlan: {
        appendStringInfoString(buf, "(alternatives: ");
        ListItem *lc;
        foreach (lc, ((AlternativeSubPlan *) node)->subplans) {
            auto *splan = (SubPlan *) lfirst(lc);
            appendStringInfo(buf, splan->useHashTable ? "hashed %s" : "%s", splan->plan_name);
            if (lnext(lc) != nullptr)
                appendStringInfoString(buf, " or ");
        }
        appendStringInfoChar(buf, ')');
        break;
    }
    case T_FieldSelect: {
        auto *fselect = (FieldSelect *) node;
        Node *arg = (Node *) fselect->arg;
        // A dot after a plain name would read as table.column, so a composite column c is printed
        // as (c).f. A subscript or another field selection is already unmistakable.
        bool need_parens = !IsA(arg, ArrayRef) && !IsA(arg, FieldSelect);
        if (need_parens)
            appendStringInfoChar(buf, '(');
        get_rule_expr(arg, context, true);
        if (need_parens)
            appendStringInfoChar(buf, ')');
        // The name is looked up and not stored in the node, which holds only a number. For
        // anonymous records this starts the search in get_name_for_expr_field.
        const char *fieldname = get_name_for_expr_field(arg, fselect->fieldnum, 0, context);
        appendStringInfo(buf, ".%s", quote_identifier(fieldname));
        break;
    }
    case T_FieldStore: {
        auto *fstore = (FieldStore *) node;
        if (list_length(fstore->newvals) == 1) {
            get_rule_expr((Node *) linitial(fstore->newvals), context, showimplicit);
        } else {
            appendStringInfoString(buf, "ROW(");
            get_expr_list(fstore->newvals, context, showimplicit);
            appendStringInfoChar(buf, ')');
        }
        break;
    }
    case T_RelabelType: {
        auto *r = (RelabelType *) node;
        get_cast_node(node, (Node *) r->arg, r->relabelformat, r->resulttype, r->resulttypmod, context,
                      showimplicit);
        break;
    }
    case T_CoerceViaIO: {
        auto *c = (CoerceViaIO *) node;
        get_cast_node(node, (Node *) c->arg, c->coerceformat, c->resulttype, -1, context, showimplicit);
        break;
    }
    case T_ArrayCoerceExpr: {
        auto *a = (ArrayCoerceExpr *) node;
        get_cast_node(node, (Node *) a->arg, a->coerceformat, a->resulttype, a->resulttypmod, context,
                      showimplicit);
        break;
    }
    case T_ConvertRowtypeExpr: {
        auto *c = (ConvertRowtypeExpr *) node;
        get_cast_node(node, (Node *) c->arg, c->convertformat, c->resulttype, -1, context, showimplicit);
        break;
    }
    case T_CollateExpr: {
        auto *collate = (CollateExpr *) node;
        open_wrap(context);
        // The operand inherits showimplicit. In the plain form the whole is wrapped, so that
        // COLLATE cannot attach to only a part of a surrounding expression.
        get_rule_expr_paren((Node *) collate->arg, context, showimplicit, node);
        appendStringInfo(buf, " COLLATE %s", generate_collation_name(collate->collOid));
        close_wrap(context);
        break;
    }
    case T_CaseExpr:
        get_case_expr((CaseExpr *) node, context);
        break;
    case T_CaseTestExpr:
        appendStringInfoString(buf, "CASE_TEST_EXPR");
        break;
    case T_ArrayExpr: {
        auto *arrayexpr = (ArrayExpr *) node;
        appendStringInfoString(buf, "ARRAY[");
        get_expr_list(arrayexpr->elements, context, true);
        appendStringInfoChar(buf, ']');
        /* An empty constructor has no element to tell its type. */
        if (arrayexpr->elements == NIL)
            appendStringInfo(buf, "::%s", format_type_with_typemod(arrayexpr->array_typeid, -1));
        break;
    }
    case T_RowExpr:
        get_row_expr((RowExpr *) node, context);
        break;
    case T_RowCompareExpr: {
        auto *rcexpr = (RowCompareExpr *) node;
        appendStringInfoString(buf, "(ROW(");
        get_expr_list(rcexpr->largs, context, true);
        appendStringInfo(buf, ") %s ROW(",
                         generate_operator_name(linitial_oid(rcexpr->opnos), exprType((Node *) linitial(rcexpr->largs)),
                                                exprType((Node *) linitial(rcexpr->rargs))));
        get_expr_list(rcexpr->rargs, context, true);
        appendStringInfoString(buf, "))");
        break;
    }
    case T_CoalesceExpr:
        appendStringInfoString(buf, "COALESCE(");
        get_expr_list(((CoalesceExpr *) node)->args, context, true);
        appendStringInfoChar(buf, ')');
        break;
    case T_MinMaxExpr: {
        auto *minmaxexpr = (MinMaxExpr *) node;
        appendStringInfoString(buf, minmaxexpr->op == MINMAX_GREATEST ? "GREATEST(" : "LEAST(");
        get_expr_list(minmaxexpr->args, context, true);
        appendStringInfoChar(buf, ')');
        break;
    }
    case T_XmlExpr:
        get_xml_expr((XmlExpr *) node, context);
        break;
    case T_NullTest: {
        auto *ntest = (NullTest *) node;
        open_wrap(context);
        get_rule_expr_paren((Node *) ntest->arg, context, true, node);
        switch (ntest->nulltesttype) {
        case NULLTEST_IS_NULL:
            appendStringInfoString(buf, " IS NULL");
            break;
        case NULLTEST_IS_NOT_NULL:
            appendStringInfoString(buf, " IS NOT NULL");
            break;
        default:
            elog(ERROR, "unrecognized nulltesttype: %d", (int) ntest->nulltesttype);
        }
        close_wrap(context);
        break;
    }
    case T_BooleanTest: {
        auto *btest = (BooleanTest *) node;
        static const char *const tests[] = {" IS TRUE",  " IS NOT TRUE",    " IS FALSE",
                                            " IS NOT FALSE", " IS UNKNOWN", " IS NOT UNKNOWN"};
        open_wrap(context);
        get_rule_expr_paren((Node *) btest->arg, context, false, node);
        // The enum value indexes the table of six texts, so the range 0 to 5 is checked first. The
        // table has to stay in the order of the enum.
        if ((int) btest->booltesttype < 0 || (int) btest->booltesttype > 5)
            elog(ERROR, "unrecognized booltesttype: %d", (int) btest->booltesttype);
        appendStringInfoString(buf, tests[btest->booltesttype]);
        close_wrap(context);
        break;
    }
    case T_CoerceToDomain: {
        auto *ctest = (CoerceToDomain *) node;
        if (ctest->coercionformat == COERCIONFORM_IMPLICIT_CAST && !showimplicit)
            get_rule_expr((Node *) ctest->arg, context, false);
        else
            get_coercion_expr((Node *) ctest->arg, context, ctest->resulttype, ctest->resulttypmod, node);
        break;
    }
    case T_CoerceToDomainValue:
        appendStringInfoString(buf, "VALUE");
        break;
    case T_SetToDefault:
        appendStringInfoString(buf, "DEFAULT");
        break;
    case T_CurrentOfExpr: {
        auto *cexpr = (CurrentOfExpr *) node;
        // The cursor is given either by name or by a parameter number; a null name means the
        // number is the one to print.
        if (cexpr->cursor_name != nullptr)
            appendStringInfo(buf, "CURRENT OF %s", quote_identifier(cexpr->cursor_name));
        else
            appendStringInfo(buf, "CURRENT OF $%d", cexpr->cursor_param);
        break;
    }
    case T_List:
        get_expr_list((List *) node, context, showimplicit);
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
    }
}

/* ---- queries ---- */

static void get_select_query_def(Query *query, DeparseContext *context, TupleDesc resultDesc);
static void get_insert_query_def(Query *query, DeparseContext *context);
static void get_update_query_def(Query *query, DeparseContext *context);
static void get_delete_query_def(Query *query, DeparseContext *context);
static void get_utility_query_def(Query *query, DeparseContext *context);
static void get_from_clause(Query *query, const char *prefix, DeparseContext *context);
static void get_from_clause_item(Node *jtnode, Query *query, DeparseContext *context);
static void get_values_def(List *values_lists, DeparseContext *context);

void get_query_def(Query *query, StringInfo buf, List *parentnamespace, TupleDesc resultDesc, int prettyFlags,
                   int startIndent)
{
    get_query_def_ns(query, buf, parentnamespace, resultDesc, prettyFlags, startIndent);
}

// Deparses one statement into an existing buffer. It is entered again for each subquery and WITH
// query, with the caller's namespaces as parents, and each entry gets a context of its own, so
// changes to indentation or windows stay inside this statement.
static void get_query_def_ns(Query *query, StringInfo buf, List *parentnamespace, TupleDesc resultDesc,
                             int prettyFlags, int startIndent)
{
    // The locks come before the printing, so the relations named in the tree are already held
    // while their names and columns are looked up.
    AcquireRewriteLocks(query, false);

    DeparseContext context;
    DeparseNamespace dpns;
    memset(&dpns, 0, sizeof(dpns));
    dpns.rtable = query->rtable;
    dpns.ctes = query->cteList;
    context.buf = buf;
    // This query's entry goes in front of a copy of the parent list. The entry is a local
    // variable, so the caller's list must not come to contain it. Level 0 now means this query and
    // level 1 its parent.
    context.namespaces = lcons(&dpns, list_copy(parentnamespace));
    context.windowClause = NIL;
    context.windowTList = NIL;
    // Columns may stay bare only in a top-level query with exactly one range table entry: SELECT a
    // FROM t. In a subquery, or with two entries, a bare name could be taken for another table's
    // column.
    context.varprefix = parentnamespace != NIL || list_length(query->rtable) != 1;
    context.prettyFlags = prettyFlags;
    context.indentLevel = startIndent;

    switch (query->commandType) {
    case CommandType::Select:
        get_select_query_def(query, &context, resultDesc);
        break;
    case CommandType::Update:
        get_update_query_def(query, &context);
        break;
    case CommandType::Insert:
        get_insert_query_def(query, &context);
        break;
    case CommandType::Delete:
        get_delete_query_def(query, &context);
        break;
    case CommandType::Nothing:
        appendStringInfoString(buf, "NOTHING");
        break;
    case CommandType::Utility:
        get_utility_query_def(query, &context);
        break;
    default:
        elog(ERROR, "unrecognized query command type: %d", (int) query->commandType);
    }
}

// Prints the WITH list, or nothing if there is none. The items are deparsed inside the current
// namespaces, so they can refer to outer queries and to each other.
static void get_with_clause(Query *query, DeparseContext *context)
{
    StringInfo buf = context->buf;
    if (query->cteList == NIL)
        return;
    if (PRETTY_INDENT(context)) {
        context->indentLevel += PRETTYINDENT_STD;
        appendStringInfoChar(buf, ' ');
    }
    // RECURSIVE belongs to the whole list and is written once, even if only one item is recursive.
    // After the first item the separator turns into a comma.
    const char *sep = query->hasRecursive ? "WITH RECURSIVE " : "WITH ";
    ListItem *l;
    foreach (l, query->cteList) {
        auto *cte = (CommonTableExpr *) lfirst(l);
        appendStringInfoString(buf, sep);
        appendStringInfoString(buf, quote_identifier(cte->ctename));
        if (cte->aliascolnames != NIL) {
            appendStringInfoChar(buf, '(');
            bool first = true;
            ListItem *col;
            foreach (col, cte->aliascolnames) {
                if (!first)
                    appendStringInfoString(buf, ", ");
                first = false;
                appendStringInfoString(buf, quote_identifier(strVal(lfirst(col))));
            }
            appendStringInfoChar(buf, ')');
        }
        appendStringInfoString(buf, " AS (");
        if (PRETTY_INDENT(context))
            appendContextKeyword(context, "", 0, 0, 0);
        get_query_def_ns((Query *) cte->ctequery, buf, context->namespaces, nullptr, context->prettyFlags,
                         context->indentLevel);
        if (PRETTY_INDENT(context))
            appendContextKeyword(context, "", 0, 0, 0);
        appendStringInfoChar(buf, ')');
        sep = ", ";
    }
    if (PRETTY_INDENT(context)) {
        context->indentLevel -= PRETTYINDENT_STD;
        appendContextKeyword(context, "", 0, 0, 0);
    } else {
        appendStringInfoChar(buf, ' ');
    }
}

// Prints one ORDER BY, GROUP BY, DISTINCT ON or PARTITION BY item by finding the target entry it
// refers to. The expression is returned because get_rule_orderby needs its type.
static Node *get_rule_sortgroupclause(SortGroupClause *srt, List *tlist, bool force_colno, DeparseContext *context)
{
    StringInfo buf = context->buf;
    TargetEntry *tle = get_sortgroupclause_tle(srt, tlist);
    auto *expr = (Node *) tle->expr;
    // After a set operation only the output columns can be named, and the target list refers to
    // the first branch, so the position is printed. Such an entry must be a visible column, which
    // the assertion checks.
    if (force_colno) {
        Assert(!tle->resjunk);
        appendStringInfo(buf, "%d", tle->resno);
    } else if (expr != nullptr && IsA(expr, Const)) {
        /* A bare integer would be read back as a column number. */
        get_const_expr((Const *) expr, context, 1);
    } else {
        get_rule_expr(expr, context, true);
    }
    return expr;
}

static void get_rule_orderby(List *orderList, List *targetList, bool force_colno, DeparseContext *context)
{
    StringInfo buf = context->buf;
    const char *sep = "";
    ListItem *l;
    foreach (l, orderList) {
        auto *srt = (SortGroupClause *) lfirst(l);
        appendStringInfoString(buf, sep);
        Node *sortexpr = get_rule_sortgroupclause(srt, targetList, force_colno, context);
        Oid sortcoltype = exprType(sortexpr);
        TypeCacheItem *typentry = lookup_type_cache(sortcoltype, TYPECACHE_LT_OPR | TYPECACHE_GT_OPR);
        // The direction is derived from the operator: the type's default less-than means ascending
        // and its greater-than descending. Null placement is written only if it departs from the
        // default, which is last for ascending and first for descending order. So a descending
        // item with nulls_first false gives DESC NULLS LAST.
        if (srt->sortop == typentry->lt_opr) {
            if (srt->nulls_first)
                appendStringInfoString(buf, " NULLS FIRST");
        } else if (srt->sortop == typentry->gt_opr) {
            appendStringInfoString(buf, " DESC");
            if (!srt->nulls_first)
                appendStringInfoString(buf, " NULLS LAST");
        } else {
            // Another operator has no short form. Both null placements are then written out, so
            // the result does not depend on a default.
            appendStringInfo(buf, " USING %s", generate_operator_name(srt->sortop, sortcoltype, sortcoltype));
            appendStringInfoString(buf, srt->nulls_first ? " NULLS FIRST" : " NULLS LAST");
        }
        sep = ", ";
    }
}

// Prints the parenthesized window definition. If it builds on another window, parts taken from
// that window must not be repeated, since SQL does not allow them to be given again.
static void get_rule_windowspec(WindowClause *wc, List *targetList, DeparseContext *context)
{
    StringInfo buf = context->buf;
    bool needspace = false;
    appendStringInfoChar(buf, '(');
    if (wc->refname != nullptr) {
        appendStringInfoString(buf, quote_identifier(wc->refname));
        needspace = true;
    }
    if (wc->partitionClause != NIL && wc->refname == nullptr) {
        if (needspace)
            appendStringInfoChar(buf, ' ');
        appendStringInfoString(buf, "PARTITION BY ");
        const char *sep = "";
        ListItem *l;
        foreach (l, wc->partitionClause) {
            appendStringInfoString(buf, sep);
            get_rule_sortgroupclause((SortGroupClause *) lfirst(l), targetList, false, context);
            sep = ", ";
        }
        needspace = true;
    }
    // copiedOrder marks an ordering that came from the referenced window; only an ordering given
    // here is printed.
    if (wc->orderClause != NIL && !wc->copiedOrder) {
        if (needspace)
            appendStringInfoChar(buf, ' ');
        appendStringInfoString(buf, "ORDER BY ");
        get_rule_orderby(wc->orderClause, targetList, false, context);
        needspace = true;
    }
    // The default frame is also stored in the options, but it is printed only if the user wrote
    // one. Each piece below ends with a blank, and the last blank is cut off after the whole frame
    // has been written.
    if (wc->frameOptions & FO_SPECIFIED) {
        if (needspace)
            appendStringInfoChar(buf, ' ');
        if (wc->frameOptions & FO_RANGE)
            appendStringInfoString(buf, "RANGE ");
        else if (wc->frameOptions & FO_ROWS)
            appendStringInfoString(buf, "ROWS ");
        if (wc->frameOptions & FO_BETWEEN)
            appendStringInfoString(buf, "BETWEEN ");
        if (wc->frameOptions & FO_START_UNBOUNDED_PRECEDING) {
            appendStringInfoString(buf, "UNBOUNDED PRECEDING ");
        } else if (wc->frameOptions & FO_START_CURRENT_ROW) {
            appendStringInfoString(buf, "CURRENT ROW ");
        } else if (wc->frameOptions & (FO_START_VALUE_PRECEDING | FO_START_VALUE_FOLLOWING)) {
            // The offset is an expression kept beside the option bits. The start and end bounds
            // have separate ones, so mixing them up would swap the limits of the frame.
            get_rule_expr(wc->startOffset, context, false);
            appendStringInfoString(buf, (wc->frameOptions & FO_START_VALUE_PRECEDING) ? " PRECEDING "
                                                                                                 : " FOLLOWING ");
        }
        if (wc->frameOptions & FO_BETWEEN) {
            appendStringInfoString(buf, "AND ");
            if (wc->frameOptions & FO_END_UNBOUNDED_FOLLOWING) {
                appendStringInfoString(buf, "UNBOUNDED FOLLOWING ");
            } else if (wc->frameOptions & FO_END_CURRENT_ROW) {
                appendStringInfoString(buf, "CURRENT ROW ");
            } else if (wc->frameOptions & (FO_END_VALUE_PRECEDING | FO_END_VALUE_FOLLOWING)) {
                get_rule_expr(wc->endOffset, context, false);
                appendStringInfoString(buf, (wc->frameOptions & FO_END_VALUE_PRECEDING) ? " PRECEDING "
                                                                                                   : " FOLLOWING ");
            }
        }
        /* The trailing space before the closing parenthesis. */
        buf->data[--buf->len] = '\0';
    }
    appendStringInfoChar(buf, ')');
}

static void get_rule_windowclause(Query *query, DeparseContext *context)
{
    StringInfo buf = context->buf;
    const char *sep = nullptr;
    ListItem *l;
    foreach (l, query->windowClause) {
        auto *wc = (WindowClause *) lfirst(l);
        // Unnamed windows are printed at the function that uses them. If none has a name, sep
        // stays null and the keyword WINDOW is not written at all.
        if (wc->name == nullptr)
            continue;
        if (sep == nullptr)
            appendContextKeyword(context, " WINDOW ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 1);
        else
            appendStringInfoString(buf, sep);
        appendStringInfo(buf, "%s AS ", quote_identifier(wc->name));
        get_rule_windowspec(wc, query->targetList, context);
        sep = ", ";
    }
}

/* The length of the text after the last newline of buf. */
static int current_line_length(StringInfo buf)
{
    const char *nl = strrchr(buf->data, '\n');
    return nl != nullptr ? (int) strlen(nl + 1) : buf->len;
}

// Prints the visible output columns, for SELECT as well as for RETURNING. Each column is first
// written to a scratch buffer, because its length has to be known before a line break can be put
// in front of it.
static void get_target_list(List *targetList, DeparseContext *context, TupleDesc resultDesc)
{
    StringInfo buf = context->buf;
    StringInfoData targetbuf;
    bool last_was_multiline = false;
    initStringInfo(&targetbuf);
    const char *sep = " ";
    int colno = 0;
    ListItem *l;
    foreach (l, targetList) {
        auto *tle = (TargetEntry *) lfirst(l);
        if (tle->resjunk)
            continue;
        appendStringInfoString(buf, sep);
        sep = ", ";
        // Counts visible columns only, so that it matches the positions in resultDesc, which has
        // no slots for junk entries.
        colno++;

        resetStringInfo(&targetbuf);
        // While the context points to the scratch buffer, all nested printing lands there. The
        // real buffer is put back before any line break is written, as appendContextKeyword writes
        // to whatever the context holds.
        context->buf = &targetbuf;
        const char *attname;
        if (tle->expr != nullptr && IsA(tle->expr, Var)) {
            attname = get_variable((Var *) tle->expr, 0, true, context);
        } else {
            get_rule_expr((Node *) tle->expr, context, true);
            // The name a column gets if nothing better is known. Comparing with it means that an
            // expression is labelled unless its wanted name is that very default.
            attname = "?column?";
        }
        // The result descriptor wins over the stored name, because the view's columns may have
        // been renamed since. Past its end, or without one, the name in the target entry is used.
        const char *colname = resultDesc != nullptr && colno <= resultDesc->natts
                                  ? NameStr(resultDesc->attrs[colno - 1]->attname)
                                  : tle->resname;
        // A label is needed if the column's own name differs from the wanted one or is unknown.
        // Column a wanted as a prints a; wanted as b it prints a AS b. A whole-row reference
        // returns null and so gets its label even if the names agree.
        if (colname != nullptr && (attname == nullptr || strcmp(attname, colname) != 0))
            appendStringInfo(&targetbuf, " AS %s", quote_identifier(colname));
        context->buf = buf;

        // A negative width turns wrapping off; with zero each column after the first starts a new
        // line. The break also needs the indent flag, because appendContextKeyword with an empty
        // text writes nothing in the one-line form.
        if (pretty_wrap >= 0) {
            int leading_nl_pos = -1;
            for (const char *trailing = targetbuf.data; *trailing; trailing++) {
                // Looks for a newline before the first visible character. Such an item, for
                // example an indented CASE, starts on a new line by itself, and a break added here
                // would leave an empty one.
                if (*trailing == '\n') {
                    leading_nl_pos = (int) (trailing - targetbuf.data);
                    break;
                }
                if (*trailing > ' ')
                    break;
            }
            // With a width of 60, 50 characters on the current line and an item of 15, the sum 65
            // exceeds 60 and the item moves down. An item after one that spans lines also starts a
            // new line, whatever its length.
            if (colno > 1 && leading_nl_pos < 0 &&
                (current_line_length(buf) + targetbuf.len > pretty_wrap || last_was_multiline))
                appendContextKeyword(context, "", -PRETTYINDENT_STD, PRETTYINDENT_STD, PRETTYINDENT_VAR);
            // A leading newline is skipped, so an item counts as multi-line only if it breaks
            // again after its first visible text.
            const char *from = targetbuf.data + (leading_nl_pos >= 0 ? leading_nl_pos + 1 : 0);
            last_was_multiline = strchr(from, '\n') != nullptr;
        }
        appendStringInfoString(buf, targetbuf.data);
    }
    pfree(targetbuf.data);
}

// Prints a SELECT without set operation up to its window clause. ORDER BY, LIMIT and locking are
// left to get_select_query_def, because they can also follow a set operation.
static void get_basic_select_query(Query *query, DeparseContext *context, TupleDesc resultDesc)
{
    StringInfo buf = context->buf;
    if (PRETTY_INDENT(context)) {
        context->indentLevel += PRETTYINDENT_STD;
        appendStringInfoChar(buf, ' ');
    }
    /* A bare VALUES list. */
    if (list_length(query->jointree->fromlist) == 1) {
        auto *rtr = (RangeTblRef *) linitial(query->jointree->fromlist);
        if (IsA(rtr, RangeTblRef)) {
            RangeTblEntry *rte = rt_fetch(rtr->rtindex, query->rtable);
            if (rte->rtekind == RE_VALUES) {
                get_values_def(rte->values_lists, context);
                // The early return keeps SELECT and FROM from being written around the list. The
                // raised indent level needs no undoing, since the context belongs to this query
                // alone.
                return;
            }
        }
    }
    appendStringInfoString(buf, "SELECT");
    if (query->distinctClause != NIL) {
        if (query->hasDistinctOn) {
            appendStringInfoString(buf, " DISTINCT ON (");
            const char *sep = "";
            ListItem *l;
            foreach (l, query->distinctClause) {
                appendStringInfoString(buf, sep);
                get_rule_sortgroupclause((SortGroupClause *) lfirst(l), query->targetList, false, context);
                sep = ", ";
            }
            appendStringInfoChar(buf, ')');
        } else {
            appendStringInfoString(buf, " DISTINCT");
        }
    }
    get_target_list(query->targetList, context, resultDesc);
    // The clauses are written in the order the grammar demands; a missing one leaves no trace in
    // the output.
    get_from_clause(query, " FROM ", context);
    if (query->jointree->quals != nullptr) {
        appendContextKeyword(context, " WHERE ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 1);
        get_rule_expr(query->jointree->quals, context, false);
    }
    if (query->groupClause != NIL) {
        appendContextKeyword(context, " GROUP BY ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 1);
        const char *sep = "";
        ListItem *l;
        foreach (l, query->groupClause) {
            appendStringInfoString(buf, sep);
            get_rule_sortgroupclause((SortGroupClause *) lfirst(l), query->targetList, false, context);
            sep = ", ";
        }
    }
    if (query->havingQual != nullptr) {
        appendContextKeyword(context, " HAVING ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 0);
        get_rule_expr(query->havingQual, context, false);
    }
    if (query->windowClause != NIL)
        get_rule_windowclause(query, context);
}

// Walks the tree of set operations. Leaves are range table entries whose subqueries are printed
// with the current namespaces as parents; inner nodes print left side, operator and right side.
// resultDesc is passed to all leaves, so their columns get the same labels.
static void get_setop_query(Node *setOp, Query *query, DeparseContext *context, TupleDesc resultDesc)
{
    StringInfo buf = context->buf;
    if (IsA(setOp, RangeTblRef)) {
        auto *rtr = (RangeTblRef *) setOp;
        RangeTblEntry *rte = rt_fetch(rtr->rtindex, query->rtable);
        Query *subquery = rte->subquery;
        // These clauses would apply to the whole set operation if they stood open at the end of a
        // branch, or be a syntax error in the first one. The parentheses tie them to the branch.
        bool need_paren = subquery->cteList != NIL || subquery->sortClause != NIL || subquery->rowMarks != NIL ||
                          subquery->limitOffset != nullptr || subquery->limitCount != nullptr;
        if (need_paren)
            appendStringInfoChar(buf, '(');
        get_query_def_ns(subquery, buf, context->namespaces, resultDesc, context->prettyFlags, context->indentLevel);
        if (need_paren)
            appendStringInfoChar(buf, ')');
    } else if (IsA(setOp, SetOperationStmt)) {
        auto *op = (SetOperationStmt *) setOp;
        if (PRETTY_INDENT(context)) {
            context->indentLevel += PRETTYINDENT_STD;
            appendStringInfoSpaces(buf, PRETTYINDENT_STD);
        }
        // A nested operation is wrapped on either side, so the tree's grouping survives: (A UNION
        // B) EXCEPT C. No use is made of the rule that INTERSECT binds tighter.
        bool need_paren = !IsA(op->larg, RangeTblRef);
        if (need_paren)
            appendStringInfoChar(buf, '(');
        get_setop_query(op->larg, query, context, resultDesc);
        if (need_paren)
            appendStringInfoChar(buf, ')');
        if (!PRETTY_INDENT(context))
            appendStringInfoChar(buf, ' ');
        switch (op->op) {
        case SO_UNION:
            appendContextKeyword(context, "UNION ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 0);
            break;
        case SO_INTERSECT:
            appendContextKeyword(context, "INTERSECT ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 0);
            break;
        case SO_EXCEPT:
            appendContextKeyword(context, "EXCEPT ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 0);
            break;
        default:
            elog(ERROR, "unrecognized set op: %d", (int) op->op);
        }
        // ALL changes the result, as duplicates are then kept, so it is taken from this node and
        // not from the top of the tree.
        if (op->all)
            appendStringInfoString(buf, "ALL ");
        if (PRETTY_INDENT(context))
            appendContextKeyword(context, "", 0, 0, 0);
        need_paren = !IsA(op->rarg, RangeTblRef);
        if (need_paren)
            appendStringInfoChar(buf, '(');
        get_setop_query(op->rarg, query, context, resultDesc);
        if (need_paren)
            appendStringInfoChar(buf, ')');
        if (PRETTY_INDENT(context))
            context->indentLevel -= PRETTYINDENT_STD;
    } else {
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(setOp));
    }
}

// Prints a whole SELECT and makes its window clauses available to the window functions inside. The
// clauses shared by plain queries and set operations are written here, after the body.
static void get_select_query_def(Query *query, DeparseContext *context, TupleDesc resultDesc)
{
    StringInfo buf = context->buf;
    get_with_clause(query, context);
    List *save_windowclause = context->windowClause;
    List *save_windowtlist = context->windowTList;
    // Set before the body and ORDER BY are printed, as both may contain window functions. The old
    // values are restored at the end.
    context->windowClause = query->windowClause;
    context->windowTList = query->targetList;

    bool force_colno = false;
    if (query->setOperations != nullptr) {
        get_setop_query(query->setOperations, query, context, resultDesc);
        // The ORDER BY of a set operation can refer only to the combined result, so
        // get_rule_sortgroupclause is told to print column numbers.
        force_colno = true;
    } else {
        get_basic_select_query(query, context, resultDesc);
    }
    if (query->sortClause != NIL) {
        appendContextKeyword(context, " ORDER BY ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 1);
        get_rule_orderby(query->sortClause, query->targetList, force_colno, context);
    }
    if (query->limitOffset != nullptr) {
        appendContextKeyword(context, " OFFSET ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 0);
        get_rule_expr(query->limitOffset, context, false);
    }
    if (query->limitCount != nullptr) {
        appendContextKeyword(context, " LIMIT ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 0);
        // LIMIT ALL is stored as a null constant. Printed through the normal path it would carry a
        // type label after NULL, so it gets its keyword back here.
        if (IsA(query->limitCount, Const) && ((Const *) query->limitCount)->constisnull)
            appendStringInfoString(buf, "ALL");
        else
            get_rule_expr(query->limitCount, context, false);
    }
    if (query->hasForUpdate) {
        ListItem *l;
        foreach (l, query->rowMarks) {
            auto *rc = (RowMarkClause *) lfirst(l);
            // A mark that was pushed down was not written by the user at this level but derived
            // from one further out. Printing it would add a locking clause that the query did not
            // have.
            if (rc->pushedDown)
                continue;
            RangeTblEntry *rte = rt_fetch(rc->rti, query->rtable);
            appendContextKeyword(context, rc->forUpdate ? " FOR UPDATE" : " FOR SHARE", -PRETTYINDENT_STD,
                                 PRETTYINDENT_STD, 0);
            appendStringInfo(buf, " OF %s", quote_identifier(rte->eref->aliasname));
            if (rc->noWait)
                appendStringInfoString(buf, " NOWAIT");
        }
    }
    context->windowClause = save_windowclause;
    context->windowTList = save_windowtlist;
}

static void get_values_def(List *values_lists, DeparseContext *context)
{
    StringInfo buf = context->buf;
    bool first_list = true;
    appendStringInfoString(buf, "VALUES ");
    ListItem *vtl;
    foreach (vtl, values_lists) {
        if (!first_list)
            appendStringInfoString(buf, ", ");
        // The flag is cleared on each row, so the separator depends on the position alone, also
        // for rows without columns.
        first_list = false;
        appendStringInfoChar(buf, '(');
        bool first_col = true;
        ListItem *lc;
        foreach (lc, (List *) lfirst(vtl)) {
            if (!first_col)
                appendStringInfoChar(buf, ',');
            first_col = false;
            // INSERT prints field and subscript targets beside the column names, so only the bare
            // values may appear here. The call is made with printing off for that reason.
            get_rule_expr(processIndirection((Node *) lfirst(lc), context, false), context, false);
        }
        appendStringInfoChar(buf, ')');
    }
}

// Writes the column aliases after the table alias. The parenthesis is opened with the first name
// printed, so if there are no names, or only names of dropped columns, none is written.
static void get_from_clause_alias(Alias *alias, RangeTblEntry *rte, DeparseContext *context)
{
    StringInfo buf = context->buf;
    if (alias == nullptr)
        return;
    bool first = true;
    int attnum = 0;
    ListItem *col;
    foreach (col, alias->colnames) {
        // Counted up before the dropped test, since aliases and columns are paired by position.
        // Skipping a dropped column keeps the later names aligned when the text is read back.
        attnum++;
        if (get_rte_attribute_is_dropped(rte, attnum))
            continue;
        appendStringInfoString(buf, first ? "(" : ", ");
        first = false;
        appendStringInfoString(buf, quote_identifier(strVal(lfirst(col))));
    }
    if (!first)
        appendStringInfoChar(buf, ')');
}

// Writes the column definitions of a function that returns anonymous records; without them its
// columns could not be resolved. Names, types and modifiers run in step and the shortest list ends
// the loop, while the collation list may be shorter or absent.
static void get_from_clause_coldeflist(List *names, List *types, List *typmods, List *collations,
                                       DeparseContext *context)
{
    StringInfo buf = context->buf;
    appendStringInfoChar(buf, '(');
    ListItem *l1 = list_head(names);
    ListItem *l2 = list_head(types);
    ListItem *l3 = list_head(typmods);
    ListItem *l4 = list_head(collations);
    int i = 0;
    for (; l1 != nullptr && l2 != nullptr && l3 != nullptr; l1 = lnext(l1), l2 = lnext(l2), l3 = lnext(l3)) {
        Oid atttypid = lfirst_oid(l2);
        Oid attcollation = l4 != nullptr ? lfirst_oid(l4) : InvalidOid;
        if (i++ > 0)
            appendStringInfoString(buf, ", ");
        appendStringInfo(buf, "%s %s", quote_identifier(strVal(lfirst(l1))),
                         format_type_with_typemod(atttypid, lfirst_int(l3)));
        if (OidIsValid(attcollation) && attcollation != get_typcollation(atttypid))
            appendStringInfo(buf, " COLLATE %s", generate_collation_name(attcollation));
        if (l4 != nullptr)
            l4 = lnext(l4);
    }
    appendStringInfoChar(buf, ')');
}

// Prints the FROM list, or USING for DELETE, as the prefix says. The keyword goes out with the
// first entry that qualifies, so a query with none gets no clause at all.
static void get_from_clause(Query *query, const char *prefix, DeparseContext *context)
{
    StringInfo buf = context->buf;
    bool first = true;
    ListItem *l;
    foreach (l, query->jointree->fromlist) {
        auto *jtnode = (Node *) lfirst(l);
        if (IsA(jtnode, RangeTblRef)) {
            RangeTblEntry *rte = rt_fetch(((RangeTblRef *) jtnode)->rtindex, query->rtable);
            // Entries added by the system and not written by the user, such as the target table of
            // an UPDATE, are not part of the clause and would appear twice if printed here.
            if (!rte->inFromCl)
                continue;
        }
        if (first) {
            appendContextKeyword(context, prefix, -PRETTYINDENT_STD, PRETTYINDENT_STD, 2);
            first = false;
            get_from_clause_item(jtnode, query, context);
        } else {
            appendStringInfoString(buf, ", ");
            StringInfoData itembuf;
            initStringInfo(&itembuf);
            // Later items are printed to a scratch buffer to measure them, in the same way as the
            // select list. The buffer is switched back before the line break is written.
            context->buf = &itembuf;
            get_from_clause_item(jtnode, query, context);
            context->buf = buf;
            if (pretty_wrap >= 0 && current_line_length(buf) + itembuf.len > pretty_wrap)
                appendContextKeyword(context, "", -PRETTYINDENT_STD, PRETTYINDENT_STD, PRETTYINDENT_VAR);
            appendStringInfoString(buf, itembuf.data);
            pfree(itembuf.data);
        }
    }
}

// Prints one FROM item, calling itself for the two sides of a join. A range table entry is
// followed by its alias and column names; a join by its condition and then its own alias.
static void get_from_clause_item(Node *jtnode, Query *query, DeparseContext *context)
{
    StringInfo buf = context->buf;
    if (IsA(jtnode, RangeTblRef)) {
        int varno = ((RangeTblRef *) jtnode)->rtindex;
        RangeTblEntry *rte = rt_fetch(varno, query->rtable);
        bool gavealias = false;
        switch (rte->rtekind) {
        case RE_RELATION:
            // The namespaces are passed so that a table sharing its name with a WITH item gets its
            // schema; otherwise the text would refer to the WITH item. ONLY appears if child
            // tables are excluded.
            appendStringInfo(buf, "%s%s", rte->inh ? "" : "ONLY ",
                             generate_relation_name(rte->relid, context->namespaces));
            break;
        case RE_SUBQUERY:
            appendStringInfoChar(buf, '(');
            get_query_def_ns(rte->subquery, buf, context->namespaces, nullptr, context->prettyFlags,
                             context->indentLevel);
            appendStringInfoChar(buf, ')');
            break;
        case RE_FUNCTION:
            get_rule_expr(rte->funcexpr, context, true);
            break;
        case RE_VALUES:
            appendStringInfoChar(buf, '(');
            get_values_def(rte->values_lists, context);
            appendStringInfoChar(buf, ')');
            break;
        case RE_CTE:
            appendStringInfoString(buf, quote_identifier(rte->ctename));
            break;
        default:
            elog(ERROR, "unrecognized RTE kind: %d", (int) rte->rtekind);
        }
        if (rte->alias != nullptr) {
            appendStringInfo(buf, " %s", quote_identifier(rte->alias->aliasname));
            gavealias = true;
        } else if (rte->rtekind == RE_RELATION && strcmp(rte->eref->aliasname, get_relation_name(rte->relid)) != 0) {
            /* The table was renamed since the tree was stored: the old name becomes an alias. */
            appendStringInfo(buf, " %s", quote_identifier(rte->eref->aliasname));
            gavealias = true;
        } else if (rte->rtekind == RE_FUNCTION) {
            appendStringInfo(buf, " %s", quote_identifier(rte->eref->aliasname));
            gavealias = true;
        }
        if (rte->rtekind == RE_FUNCTION) {
            // For functions the names come from eref, the full list, and not from the written
            // alias. With a column definition list the names and types are printed together;
            // otherwise the names alone.
            if (rte->funccoltypes != NIL)
                get_from_clause_coldeflist(rte->eref->colnames, rte->funccoltypes, rte->funccoltypmods,
                                           rte->funccolcollations, context);
            else
                get_from_clause_alias(rte->eref, rte, context);
        } else if (gavealias || rte->alias != nullptr) {
            get_from_clause_alias(rte->alias, rte, context);
        }
    } else if (IsA(jtnode, JoinExpr)) {
        auto *j = (JoinExpr *) jtnode;
        // In the plain form each join wraps itself, so the right side needs nothing. In the pretty
        // form joins go bare and group to the left: a JOIN (b JOIN c) must keep its parentheses on
        // the right. A right-hand join with an alias already brings its own.
        bool need_paren_on_right =
            PRETTY_PAREN(context) && !IsA(j->rarg, RangeTblRef) &&
            !(IsA(j->rarg, JoinExpr) && ((JoinExpr *) j->rarg)->alias != nullptr);
        // An alias on a join can only follow a parenthesized one, so the parentheses stay even in
        // the pretty form.
        if (!PRETTY_PAREN(context) || j->alias != nullptr)
            appendStringInfoChar(buf, '(');
        get_from_clause_item(j->larg, query, context);
        if (j->isNatural) {
            if (!PRETTY_INDENT(context))
                appendStringInfoChar(buf, ' ');
            switch (j->jointype) {
            case JoinKind::Inner:
                appendContextKeyword(context, "NATURAL JOIN ", -PRETTYINDENT_JOIN, PRETTYINDENT_JOIN, 0);
                break;
            case JoinKind::Left:
                appendContextKeyword(context, "NATURAL LEFT JOIN ", -PRETTYINDENT_JOIN, PRETTYINDENT_JOIN, 0);
                break;
            case JoinKind::Full:
                appendContextKeyword(context, "NATURAL FULL JOIN ", -PRETTYINDENT_JOIN, PRETTYINDENT_JOIN, 0);
                break;
            case JoinKind::Right:
                appendContextKeyword(context, "NATURAL RIGHT JOIN ", -PRETTYINDENT_JOIN, PRETTYINDENT_JOIN, 0);
                break;
            default:
                elog(ERROR, "unrecognized join type: %d", (int) j->jointype);
            }
        } else {
            switch (j->jointype) {
            case JoinKind::Inner:
                // An inner join without a condition has to be written as CROSS JOIN, since JOIN
                // alone demands ON or USING. A USING join also has its condition in quals and so
                // takes the JOIN branch.
                if (j->quals != nullptr)
                    appendContextKeyword(context, " JOIN ", -PRETTYINDENT_JOIN, PRETTYINDENT_JOIN, 2);
                else
                    appendContextKeyword(context, " CROSS JOIN ", -PRETTYINDENT_JOIN, PRETTYINDENT_JOIN, 1);
                break;
            case JoinKind::Left:
                appendContextKeyword(context, " LEFT JOIN ", -PRETTYINDENT_JOIN, PRETTYINDENT_JOIN, 2);
                break;
            case JoinKind::Full:
                appendContextKeyword(context, " FULL JOIN ", -PRETTYINDENT_JOIN, PRETTYINDENT_JOIN, 2);
                break;
            case JoinKind::Right:
                appendContextKeyword(context, " RIGHT JOIN ", -PRETTYINDENT_JOIN, PRETTYINDENT_JOIN, 2);
                break;
            default:
                elog(ERROR, "unrecognized join type: %d", (int) j->jointype);
            }
        }
        if (need_paren_on_right)
            appendStringInfoChar(buf, '(');
        get_from_clause_item(j->rarg, query, context);
        if (need_paren_on_right)
            appendStringInfoChar(buf, ')');
        context->indentLevel -= PRETTYINDENT_JOIN_ON;
        if (!j->isNatural) {
            // USING is tried before the condition, because quals holds the equalities derived from
            // it. Written as ON, the query would lose the merged columns.
            if (j->usingClause != NIL) {
                appendStringInfoString(buf, " USING (");
                const char *sep = "";
                ListItem *col;
                foreach (col, j->usingClause) {
                    appendStringInfoString(buf, sep);
                    appendStringInfoString(buf, quote_identifier(strVal(lfirst(col))));
                    sep = ", ";
                }
                appendStringInfoChar(buf, ')');
            } else if (j->quals != nullptr) {
                appendStringInfoString(buf, " ON ");
                if (!PRETTY_PAREN(context))
                    appendStringInfoChar(buf, '(');
                get_rule_expr(j->quals, context, false);
                if (!PRETTY_PAREN(context))
                    appendStringInfoChar(buf, ')');
            }
        }
        if (!PRETTY_PAREN(context) || j->alias != nullptr)
            appendStringInfoChar(buf, ')');
        if (j->alias != nullptr) {
            appendStringInfo(buf, " %s", quote_identifier(j->alias->aliasname));
            get_from_clause_alias(j->alias, rt_fetch(j->rtindex, query->rtable), context);
        }
    } else {
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    }
}

// Prints the RETURNING list with the select list printer, which supplies the leading space. No
// result descriptor is passed, so labels come from the stored names.
static void get_returning(Query *query, DeparseContext *context)
{
    if (query->returningList != NIL) {
        appendContextKeyword(context, " RETURNING", -PRETTYINDENT_STD, PRETTYINDENT_STD, 1);
        get_target_list(query->returningList, context, nullptr);
    }
}

// Prints an INSERT in one of three forms: from a SELECT, from several VALUES rows, or from a
// single row whose values sit in the target list itself. The range table tells them apart: a
// subquery entry means the first, a values entry the second, neither the third.
static void get_insert_query_def(Query *query, DeparseContext *context)
{
    StringInfo buf = context->buf;
    get_with_clause(query, context);

    RangeTblEntry *select_rte = nullptr;
    RangeTblEntry *values_rte = nullptr;
    ListItem *l;
    foreach (l, query->rtable) {
        auto *rte = (RangeTblEntry *) lfirst(l);
        if (rte->rtekind == RE_SUBQUERY) {
            if (select_rte != nullptr)
                elog(ERROR, "too many subquery RTEs in INSERT");
            select_rte = rte;
        }
        if (rte->rtekind == RE_VALUES) {
            if (values_rte != nullptr)
                elog(ERROR, "too many values RTEs in INSERT");
            values_rte = rte;
        }
    }
    if (select_rte != nullptr && values_rte != nullptr)
        elog(ERROR, "both subquery and values RTEs in INSERT");

    RangeTblEntry *rte = rt_fetch(query->resultRelation, query->rtable);
    if (PRETTY_INDENT(context)) {
        context->indentLevel += PRETTYINDENT_STD;
        appendStringInfoChar(buf, ' ');
    }
    // With NIL no WITH item is compared; the schema is added only if the search path does not find
    // the target.
    appendStringInfo(buf, "INSERT INTO %s (", generate_relation_name(rte->relid, NIL));

    // Field and subscript targets in a multi-row INSERT are stored around the values, and the
    // first row stands for all of them. Its cells are walked in step with the visible target
    // columns.
    ListItem *values_cell = values_rte != nullptr ? list_head((List *) linitial(values_rte->values_lists)) : nullptr;
    List *strippedexprs = NIL;
    const char *sep = "";
    foreach (l, query->targetList) {
        auto *tle = (TargetEntry *) lfirst(l);
        if (tle->resjunk)
            continue;
        appendStringInfoString(buf, sep);
        sep = ", ";
        // The column name is looked up by number in the catalog and not taken from the entry, so a
        // column renamed since is written with its present name.
        appendStringInfoString(buf, quote_identifier(get_relid_attribute_name(rte->relid, tle->resno)));
        if (values_cell != nullptr) {
            (void) processIndirection((Node *) lfirst(values_cell), context, true);
            values_cell = lnext(values_cell);
        } else {
            // For a single row the walk has a double use: it prints the decoration beside the
            // column name and gives the bare value, which is kept for the VALUES list written
            // later.
            strippedexprs = lappend(strippedexprs, processIndirection((Node *) tle->expr, context, true));
        }
    }
    appendStringInfoString(buf, ") ");

    if (select_rte != nullptr) {
        // The source query gets no parent namespaces, so it is printed as a top-level query, and a
        // SELECT from a single table keeps bare column names.
        get_query_def_ns(select_rte->subquery, buf, NIL, nullptr, context->prettyFlags, context->indentLevel);
    } else if (values_rte != nullptr) {
        get_values_def(values_rte->values_lists, context);
    } else {
        appendContextKeyword(context, "VALUES (", -PRETTYINDENT_STD, PRETTYINDENT_STD, 2);
        get_expr_list(strippedexprs, context, false);
        appendStringInfoChar(buf, ')');
    }
    get_returning(query, context);
}

// Prints UPDATE with its SET list, then FROM, WHERE and RETURNING. The target table is written
// here from resultRelation, while the FROM clause skips entries not marked as written there.
static void get_update_query_def(Query *query, DeparseContext *context)
{
    StringInfo buf = context->buf;
    get_with_clause(query, context);
    RangeTblEntry *rte = rt_fetch(query->resultRelation, query->rtable);
    if (PRETTY_INDENT(context)) {
        appendStringInfoChar(buf, ' ');
        context->indentLevel += PRETTYINDENT_STD;
    }
    appendStringInfo(buf, "UPDATE %s%s", rte->inh ? "" : "ONLY ", generate_relation_name(rte->relid, NIL));
    if (rte->alias != nullptr)
        appendStringInfo(buf, " %s", quote_identifier(rte->alias->aliasname));
    appendStringInfoString(buf, " SET ");
    const char *sep = "";
    ListItem *l;
    foreach (l, query->targetList) {
        auto *tle = (TargetEntry *) lfirst(l);
        if (tle->resjunk)
            continue;
        appendStringInfoString(buf, sep);
        sep = ", ";
        appendStringInfoString(buf, quote_identifier(get_relid_attribute_name(rte->relid, tle->resno)));
        // Called between the column name and the equals sign, so that a[1] = 5 comes out in that
        // order: the call prints the subscript and returns the value for the right side.
        Node *expr = processIndirection((Node *) tle->expr, context, true);
        appendStringInfoString(buf, " = ");
        get_rule_expr(expr, context, false);
    }
    get_from_clause(query, " FROM ", context);
    if (query->jointree->quals != nullptr) {
        appendContextKeyword(context, " WHERE ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 1);
        get_rule_expr(query->jointree->quals, context, false);
    }
    get_returning(query, context);
}

// Built like the UPDATE printer, but further tables follow USING, so get_from_clause gets another
// prefix.
static void get_delete_query_def(Query *query, DeparseContext *context)
{
    StringInfo buf = context->buf;
    get_with_clause(query, context);
    RangeTblEntry *rte = rt_fetch(query->resultRelation, query->rtable);
    if (PRETTY_INDENT(context)) {
        appendStringInfoChar(buf, ' ');
        context->indentLevel += PRETTYINDENT_STD;
    }
    appendStringInfo(buf, "DELETE FROM %s%s", rte->inh ? "" : "ONLY ", generate_relation_name(rte->relid, NIL));
    if (rte->alias != nullptr)
        appendStringInfo(buf, " %s", quote_identifier(rte->alias->aliasname));
    get_from_clause(query, " USING ", context);
    if (query->jointree->quals != nullptr) {
        appendContextKeyword(context, " WHERE ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 1);
        get_rule_expr(query->jointree->quals, context, false);
    }
    get_returning(query, context);
}

// NOTIFY is the only utility statement with a text form here; any other, or a missing one, is an
// error. The name is quoted as an identifier and the payload, which is free text, as a string
// literal.
static void get_utility_query_def(Query *query, DeparseContext *context)
{
    StringInfo buf = context->buf;
    if (query->utilityStmt != nullptr && IsA(query->utilityStmt, NotifyStmt)) {
        auto *stmt = (NotifyStmt *) query->utilityStmt;
        appendContextKeyword(context, "", 0, PRETTYINDENT_STD, 1);
        appendStringInfo(buf, "NOTIFY %s", quote_identifier(stmt->conditionname));
        if (stmt->payload != nullptr) {
            appendStringInfoString(buf, ", ");
            simple_quote_literal(buf, stmt->payload);
        }
    } else {
        elog(ERROR, "unexpected utility statement type");
    }
}
