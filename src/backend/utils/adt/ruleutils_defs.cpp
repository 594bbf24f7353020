/*
 * SQL-callable definition texts: rules and views, indexes, constraints,
 * triggers, functions, stored expressions and owned sequences, printed by
 * the deparser.
 */
#include "corvex.h"

#include "utils/ruleutils_internal.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/qx_columns.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/qx_constraint.h"
#include "catalog/qx_depend.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_rewrite.h"
#include "commands/defrem.h"
#include "commands/tablespace.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "parser/parsetree.h"
#include "rewrite/rewriteHandler.h"
#include "rewrite/rewriteManip.h"
#include "catalog/dependency.h"
#include "port/strcase.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <cmath>
#include <cstring>

namespace {


// These bits are tested against a trigger's tgtype. Two cases have no bit of their own: with
// neither BEFORE nor INSTEAD set the trigger is AFTER, and without ROW it fires per statement. For
// example 21 = 1 + 4 + 16 prints as AFTER INSERT OR UPDATE ... FOR EACH ROW.
constexpr int TRIGGER_TYPE_ROW = 1 << 0;
constexpr int TRIGGER_TYPE_BEFORE = 1 << 1;
constexpr int TRIGGER_TYPE_INSERT = 1 << 2;
constexpr int TRIGGER_TYPE_DELETE = 1 << 3;
constexpr int TRIGGER_TYPE_UPDATE = 1 << 4;
constexpr int TRIGGER_TYPE_TRUNCATE = 1 << 5;
constexpr int TRIGGER_TYPE_INSTEAD = 1 << 6;

// Plans saved for the life of the backend. They start null, are filled by prepare_kept on first
// use, and are reused by later calls of the rule and view workers.
SpiPlanPtr plan_getrulebyoid = nullptr;
SpiPlanPtr plan_getviewrule = nullptr;
const char *const query_getrulebyoid = "SELECT * FROM qx_catalog.qx_rewrite WHERE oid = $1";
const char *const query_getviewrule = "SELECT * FROM qx_catalog.qx_rewrite WHERE ev_class = $1 AND rulename = $2";

// Reads one column of a catalog row. A caller that passes no isnull gets the datum without
// learning whether it was null, so leave it out just for columns that cannot be null. Nullable
// ones, such as expressions, options and arrays, must pass it and test it before using the datum.
Datum cache_attr(int cacheId, HeapTuple tup, int attnum, bool *isnull = nullptr)
{
    // SysCacheGetAttr needs somewhere to store the null flag even when the caller does not want
    // it.
    bool nullflag;
    Datum d = SysCacheGetAttr(cacheId, tup, attnum, &nullflag);
    if (isnull != nullptr)
        *isnull = nullflag;
    return d;
}

// The SQL-callable entries return text, while the workers build C strings; this copies the string
// into a text value to bridge the two.
Datum text_result(const char *s) { return PointerGetDatum(cstring_to_text(s)); }

// The boolean SQL argument is all or nothing: true turns on both parenthesis trimming and
// indentation, false gives flags of 0. Trigger definitions do not go through here and choose their
// own flags.
int pretty_flags_of(bool pretty) { return pretty ? PRETTYFLAG_BOTH : 0; }

// Prepares a query once per backend and hands back the saved plan afterwards. It must run between
// SPI_connect and SPI_finish. The default for routine is evaluated at the call site, so an error
// is reported under the caller's name; the other helpers with such a parameter work the same way.
SpiPlanPtr prepare_kept(SpiPlanPtr *cached, const char *query, int nargs, Oid *argtypes,
                        const char *routine = __builtin_FUNCTION())
{
    if (*cached == nullptr) {
        SpiPlanPtr plan = SPI_prepare(query, nargs, argtypes);
        if (plan == nullptr)
            elog_as(routine, ERROR, "SPI_prepare failed for \"%s\"", query);
        // Without this the plan would be freed by SPI_finish and the static pointer would dangle
        // on the next call. The pointer is stored after the plan is kept, so a failed prepare
        // leaves it null and the next call tries again.
        SPI_keepplan(plan);
        *cached = plan;
    }
    return *cached;
}

/* The parts of a qx_rewrite row the printers read. */
struct RuleRow {
    // Points into the fetched tuple and is not a copy, so the row must not outlive the SPI result
    // it was read from.
    const char *rulename;
    // A digit character, not a number: '1' SELECT, '2' UPDATE, '3' INSERT, '4' DELETE.
    char ev_type;
    Oid ev_class;
    // A positive value names one column of the relation; other values mean the rule covers the
    // relation as a whole.
    int16 ev_attr;
    bool is_instead;
    // Node tree text of the condition. The text "<>" is how a null node is written out, so it
    // means no condition, just as a null or empty string does for make_ruledef.
    const char *ev_qual;
    // Query trees in order of execution, or NIL if the action column is null.
    List *actions;
};

// Columns are fetched by attribute number, which works because both callers select every column of
// qx_rewrite in catalog order. SPI must still be connected, since the tuple and its descriptor
// belong to the SPI result.
RuleRow read_rule_row(HeapTuple ruletup, TupleDesc rulettc)
{
    RuleRow r;
    bool isnull;
    r.rulename = NameStr(*DatumGetName(SPI_getbinval(ruletup, rulettc, Anum_qx_rewrite_rulename, &isnull)));
    r.ev_type = DatumGetChar(SPI_getbinval(ruletup, rulettc, Anum_qx_rewrite_ev_type, &isnull));
    r.ev_class = DatumGetObjectId(SPI_getbinval(ruletup, rulettc, Anum_qx_rewrite_ev_class, &isnull));
    r.ev_attr = DatumGetInt16(SPI_getbinval(ruletup, rulettc, Anum_qx_rewrite_ev_attr, &isnull));
    r.is_instead = DatumGetBool(SPI_getbinval(ruletup, rulettc, Anum_qx_rewrite_is_instead, &isnull));
    r.ev_qual = SPI_getvalue(ruletup, rulettc, Anum_qx_rewrite_ev_qual);
    char *ev_action = SPI_getvalue(ruletup, rulettc, Anum_qx_rewrite_ev_action);
    r.actions = ev_action != nullptr ? (List *) stringToNode(ev_action) : NIL;
    return r;
}

// Appends a whole CREATE RULE command to buf. The parts follow the order of the grammar: event,
// relation, optional condition, then the action list. An unknown event raises an error, so a
// partly built text is not returned.
void make_ruledef(StringInfo buf, HeapTuple ruletup, TupleDesc rulettc, int prettyFlags)
{
    RuleRow r = read_rule_row(ruletup, rulettc);
    appendStringInfo(buf, "CREATE RULE %s AS", quote_identifier(r.rulename));
    appendStringInfoString(buf, (prettyFlags & PRETTYFLAG_INDENT) ? "\n    ON " : " ON ");
    switch (r.ev_type) {
    case '1':
        appendStringInfoString(buf, "SELECT");
        break;
    case '2':
        appendStringInfoString(buf, "UPDATE");
        break;
    case '3':
        appendStringInfoString(buf, "INSERT");
        break;
    case '4':
        appendStringInfoString(buf, "DELETE");
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("rule \"%s\" has unsupported event type %d", r.rulename, r.ev_type)));
    }
    appendStringInfo(buf, " TO %s", generate_relation_name(r.ev_class, NIL));
    // An attribute number above zero means a rule on a single column, printed as relation.column.
    if (r.ev_attr > 0)
        appendStringInfo(buf, ".%s", quote_identifier(get_relid_attribute_name(r.ev_class, r.ev_attr)));

    // The three tests cover the ways a rule can have no condition: null, empty, and the written
    // form of a null node. Printing WHERE for any of them would give a command that cannot be
    // parsed.
    if (r.ev_qual != nullptr && r.ev_qual[0] != '\0' && strcmp(r.ev_qual, "<>") != 0) {
        if (prettyFlags & PRETTYFLAG_INDENT)
            appendStringInfoString(buf, "\n  ");
        appendStringInfoString(buf, " WHERE ");
        auto *qual = (Node *) stringToNode(r.ev_qual);
        /* The OLD and NEW entries live in the first action's range table. */
        auto *query = (Query *) linitial(r.actions);
        // For an INSERT ... SELECT action the OLD and NEW entries sit in the SELECT's range table,
        // not in the INSERT's. This steps down to that inner query, so the condition's variables
        // resolve against the right list.
        query = getInsertSelectQuery(query, nullptr);
        // Relations named in the stored query are locked before it is printed, so their
        // definitions cannot change while names are looked up.
        AcquireRewriteLocks(query, false);
        DeparseNamespace dpns;
        // The namespace has more fields than are set here; zeroing makes the rest read as null or
        // empty to the deparser.
        memset(&dpns, 0, sizeof(dpns));
        dpns.rtable = query->rtable;
        dpns.ctes = query->cteList;
        DeparseContext context;
        context.buf = buf;
        // The list holds the address of a local variable, so this context must not be used after
        // the enclosing block ends.
        context.namespaces = list_make1(&dpns);
        context.windowClause = NIL;
        context.windowTList = NIL;
        // With more than one range table entry a bare column name could be ambiguous, so columns
        // are qualified. With OLD and NEW both present, a condition prints as old.a <> new.a
        // instead of a <> a.
        context.varprefix = list_length(query->rtable) != 1;
        context.prettyFlags = prettyFlags;
        context.indentLevel = PRETTYINDENT_STD;
        get_rule_expr(qual, &context, false);
    }
    appendStringInfoString(buf, " DO ");
    if (r.is_instead)
        appendStringInfoString(buf, "INSTEAD ");
    // Several actions need parentheses. Each action gets its own semicolon, so two actions without
    // pretty flags print as (first; second; ); with the separator after the last one as well. A
    // single action is printed bare, and an empty list becomes NOTHING.
    if (list_length(r.actions) > 1) {
        appendStringInfoChar(buf, '(');
        ListItem *l;
        foreach (l, r.actions) {
            get_query_def((Query *) lfirst(l), buf, NIL, nullptr, prettyFlags, 0);
            appendStringInfoString(buf, prettyFlags != 0 ? ";\n" : "; ");
        }
        appendStringInfoString(buf, ");");
    } else if (list_length(r.actions) == 0) {
        appendStringInfoString(buf, "NOTHING;");
    } else {
        get_query_def((Query *) linitial(r.actions), buf, NIL, nullptr, prettyFlags, 0);
        appendStringInfoChar(buf, ';');
    }
}

// Prints the SELECT behind a view. Relations that are not views yield the text "Not a view"
// instead of an error, so a query that runs over many relations is not stopped by one of them.
void make_viewdef(StringInfo buf, HeapTuple ruletup, TupleDesc rulettc, int prettyFlags)
{
    RuleRow r = read_rule_row(ruletup, rulettc);
    // A view is stored as exactly one unconditional INSTEAD rule on SELECT that covers the whole
    // relation. A rule that differs in any of these points is not a view definition. Unlike in
    // make_ruledef, the condition must be precisely "<>"; a null one is refused.
    if (list_length(r.actions) != 1 || r.ev_type != '1' || r.ev_attr >= 0 || !r.is_instead || r.ev_qual == nullptr ||
        strcmp(r.ev_qual, "<>") != 0) {
        appendStringInfoString(buf, "Not a view");
        return;
    }
    auto *query = (Query *) linitial(r.actions);
    if (query->commandType != CommandType::Select) {
        appendStringInfoString(buf, "Not a view");
        return;
    }
    // The view is opened for its tuple descriptor, which gives the deparser the view's own column
    // names. These can differ from the names in the stored query, for instance after a column of
    // the view was renamed.
    Relation ev_relation = heap_open(r.ev_class, AccessShareLock);
    get_query_def(query, buf, NIL, RelationGetDescr(ev_relation), prettyFlags, 0);
    appendStringInfoChar(buf, ';');
    heap_close(ev_relation, AccessShareLock);
}

// Finds a rule by OID and returns its command text, or "-" if there is no such rule. A missing
// rule is therefore visible to SQL callers as a value and not as an error.
char *qx_get_ruledef_worker(Oid ruleoid, int prettyFlags)
{
    StringInfoData buf;
    // The buffer is created before SPI_connect so that its memory belongs to the caller's context.
    // Memory allocated after connecting goes away in SPI_finish, and buf.data is returned after
    // that.
    initStringInfo(&buf);
    if (SPI_connect() != SPI_OK_CONNECT)
        elog(ERROR, "SPI_connect failed");
    Oid argtypes[1] = {OIDOID};
    SpiPlanPtr plan = prepare_kept(&plan_getrulebyoid, query_getrulebyoid, 1, argtypes);
    Datum args[1] = {ObjectIdGetDatum(ruleoid)};
    char nulls[1] = {' '};
    // The true argument runs the plan read-only, and the limit of 1 is enough because the lookup
    // is by OID.
    if (SPI_execute_plan(plan, args, nulls, true, 1) != SPI_OK_SELECT)
        elog(ERROR, "failed to get qx_rewrite tuple for rule %u", ruleoid);
    if (SPI_processed != 1)
        appendStringInfoChar(&buf, '-');
    else
        make_ruledef(&buf, SPI_tuptable->vals[0], SPI_tuptable->tupdesc, prettyFlags);
    // The SPI result, including the rule name read from it, is gone after this point; what remains
    // is the text already copied into buf.
    if (SPI_finish() != SPI_OK_FINISH)
        elog(ERROR, "SPI_finish failed");
    return buf.data;
}

// Works like the rule worker but looks the rule up by relation and name. It returns "Not a view"
// both when no row matches and when make_viewdef rejects the row it finds.
char *qx_get_viewdef_worker(Oid viewoid, int prettyFlags)
{
    StringInfoData buf;
    initStringInfo(&buf);
    if (SPI_connect() != SPI_OK_CONNECT)
        elog(ERROR, "SPI_connect failed");
    Oid argtypes[2] = {OIDOID, NAMEOID};
    SpiPlanPtr plan = prepare_kept(&plan_getviewrule, query_getviewrule, 2, argtypes);
    // A view's SELECT rule has the fixed name _RETURN. The second parameter is of type name, so
    // the C string goes through namein to get the datum form the plan expects.
    Datum args[2] = {ObjectIdGetDatum(viewoid), DirectFunctionCall1(namein, CStringGetDatum("_RETURN"))};
    char nulls[2] = {' ', ' '};
    // The limit is 2, not 1, so that a second matching row would show up in SPI_processed and be
    // answered with "Not a view" instead of being ignored.
    if (SPI_execute_plan(plan, args, nulls, true, 2) != SPI_OK_SELECT)
        elog(ERROR, "failed to get qx_rewrite tuple for view %u", viewoid);
    if (SPI_processed != 1)
        appendStringInfoString(&buf, "Not a view");
    else
        make_viewdef(&buf, SPI_tuptable->vals[0], SPI_tuptable->tupdesc, prettyFlags);
    if (SPI_finish() != SPI_OK_FINISH)
        elog(ERROR, "SPI_finish failed");
    return buf.data;
}

// Resolves a possibly schema-qualified name such as myschema.myview to an OID. A name that does
// not exist raises an error, because the last argument refuses missing relations. No lock is
// taken, so the relation may still change or vanish before the OID is used.
Oid relation_of_name_text(text *name)
{
    RangeVar *rv = makeRangeVarFromNameList(textToQualifiedNameList(name));
    return RangeVarGetRelid(rv, NoLock, false);
}

/* ---- indexes ---- */

void get_opclass_name(Oid opclass, Oid actual_datatype, StringInfo buf)
{
    HeapTuple ht_opc = SearchSysCache1(OPCLASS_BY_OID, ObjectIdGetDatum(opclass));
    if (ht_opc == nullptr)
        elog(ERROR, "cache lookup failed for opclass %u", opclass);
    Oid opcmethod = DatumGetObjectId(cache_attr(OPCLASS_BY_OID, ht_opc, Anum_qx_opclass_opcmethod));
    // Copied because the name lives in the cached tuple, which is released before the name is
    // printed.
    char *opcname = pstrdup(NameStr(*DatumGetName(cache_attr(OPCLASS_BY_OID, ht_opc, Anum_qx_opclass_opcname))));
    Oid opcnamespace = DatumGetObjectId(cache_attr(OPCLASS_BY_OID, ht_opc, Anum_qx_opclass_opcnamespace));
    ReleaseSysCache(ht_opc);
    if (!OidIsValid(actual_datatype) || GetDefaultOpClass(actual_datatype, opcmethod) != opclass) {
        // A class found through the search path is named alone; otherwise the schema is added, so
        // that the text does not resolve to another class of the same name.
        if (OpclassIsVisible(opclass))
            appendStringInfo(buf, " %s", quote_identifier(opcname));
        else
            appendStringInfo(buf, " %s.%s", quote_identifier(get_namespace_name(opcnamespace)),
                             quote_identifier(opcname));
    }
}

// Turns the options array of a relation into one string, or returns null if the column is null so
// that callers can leave out the whole WITH clause. An array of fillfactor=70 and fastupdate=off
// becomes "fillfactor=70, fastupdate=off".
char *flatten_reloptions(Oid relid)
{
    HeapTuple tuple = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relid);
    bool isnull;
    Datum reloptions = cache_attr(RELATION_BY_OID, tuple, Anum_qx_class_reloptions, &isnull);
    char *result = nullptr;
    if (!isnull) {
        Datum sep = PointerGetDatum(cstring_to_text(", "));
        Datum txt = OidFunctionCall2(F_ARRAY_TO_TEXT, reloptions, sep);
        result = text_to_cstring((text *) DatumGetPointer(txt));
    }
    ReleaseSysCache(tuple);
    return result;
}

// An invalid tablespace OID in the relation's row means the database default. It is reported as
// null, and callers then print no TABLESPACE clause.
char *tablespace_name_of(Oid relid)
{
    Oid tblspc = get_rel_tablespace(relid);
    return OidIsValid(tblspc) ? get_tablespace_name(tblspc) : nullptr;
}

// One routine serves several shapes of output. colno 0 prints every key, while n prints the key
// with that 1-based position. attrsOnly drops the command, collations, operator classes and
// ordering. A non-null excludeOps, which must hold one operator per key, turns the text into an
// EXCLUDE constraint. A colno beyond the last key with attrsOnly gives an empty string.
char *qx_get_indexdef_worker(Oid indexrelid, int colno, const Oid *excludeOps, bool attrsOnly, bool showTblSpc,
                             int prettyFlags)
{
    /*
     * Callers that describe a key in an error detail may hold an index made
     * in their own command, whose rows the catalog cache does not see yet;
     * the relation cache's copy of the rows serves them.
     */
    HeapTuple ht_idx = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(indexrelid));
    // Remembers where the tuple came from, because the two sources are given back differently at
    // the end.
    bool idx_from_cache = ht_idx != nullptr;
    Relation idxrel = nullptr;
    if (ht_idx == nullptr) {
        idxrel = RelationIdGetRelation(indexrelid);
        // All three parts are needed below: the relation itself, its copy of the index row, and
        // its class row for the name and access method.
        if (idxrel == nullptr || idxrel->rd_indextuple == nullptr || idxrel->rd_rel == nullptr)
            elog(ERROR, "cache lookup failed for index %u", indexrelid);
        ht_idx = idxrel->rd_indextuple;
    }
    bool isnull;
    Oid indrelid = DatumGetObjectId(cache_attr(INDEX_BY_INDEX_OID, ht_idx, Anum_qx_index_indrelid));
    int indnatts = DatumGetInt16(cache_attr(INDEX_BY_INDEX_OID, ht_idx, Anum_qx_index_indnatts));
    bool indisunique = DatumGetBool(cache_attr(INDEX_BY_INDEX_OID, ht_idx, Anum_qx_index_indisunique));
    // The vectors and OID arrays read here point into the index tuple, so the tuple must be held
    // until the last key has been printed.
    auto *indkey = (int2vector *) DatumGetPointer(cache_attr(INDEX_BY_INDEX_OID, ht_idx, Anum_qx_index_indkey));
    auto *indcollation =
        (oidvector *) DatumGetPointer(cache_attr(INDEX_BY_INDEX_OID, ht_idx, Anum_qx_index_indcollation));
    auto *indclass = (oidvector *) DatumGetPointer(cache_attr(INDEX_BY_INDEX_OID, ht_idx, Anum_qx_index_indclass));
    auto *indoption = (int2vector *) DatumGetPointer(cache_attr(INDEX_BY_INDEX_OID, ht_idx, Anum_qx_index_indoption));
    // Holds one list of expressions for the whole index. It has entries just for the keys whose
    // indkey value is 0, in key order, and is null if there are none.
    Datum exprsDatum = cache_attr(INDEX_BY_INDEX_OID, ht_idx, Anum_qx_index_indexprs, &isnull);
    List *indexprs = NIL;
    if (!isnull)
        indexprs = (List *) stringToNode(text_to_cstring((text *) DatumGetPointer(exprsDatum)));
    Datum predDatum = cache_attr(INDEX_BY_INDEX_OID, ht_idx, Anum_qx_index_indpred, &isnull);
    Node *indpred = nullptr;
    if (!isnull)
        indpred = (Node *) stringToNode(text_to_cstring((text *) DatumGetPointer(predDatum)));

    char *idxname;
    Oid relam;
    // The class row has to come from the same source as the index row: if the catalog cache could
    // not see the index, it may not see its pg_class-style row either.
    if (idxrel != nullptr) {
        idxname = pstrdup(NameStr(idxrel->rd_rel->relname));
        relam = idxrel->rd_rel->relam;
    } else {
        HeapTuple ht_idxrel = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(indexrelid));
        if (ht_idxrel == nullptr)
            elog(ERROR, "cache lookup failed for relation %u", indexrelid);
        idxname = pstrdup(NameStr(*DatumGetName(cache_attr(RELATION_BY_OID, ht_idxrel, Anum_qx_class_relname))));
        relam = DatumGetObjectId(cache_attr(RELATION_BY_OID, ht_idxrel, Anum_qx_class_relam));
        ReleaseSysCache(ht_idxrel);
    }

    // The access method supplies its name for USING and tells whether key order options have a
    // meaning.
    HeapTuple ht_am = SearchSysCache1(ACCESS_METHOD_BY_OID, ObjectIdGetDatum(relam));
    if (ht_am == nullptr)
        elog(ERROR, "cache lookup failed for access method %u", relam);
    char *amname = pstrdup(NameStr(*DatumGetName(cache_attr(ACCESS_METHOD_BY_OID, ht_am, Anum_qx_am_amname))));
    bool amcanorder = DatumGetBool(cache_attr(ACCESS_METHOD_BY_OID, ht_am, Anum_qx_am_amcanorder));
    ReleaseSysCache(ht_am);

    // The context contains the table as the one relation in scope, so columns inside key
    // expressions and the predicate can be printed by name.
    List *context = deparse_context_for(get_relation_name(indrelid), indrelid);
    StringInfoData buf;
    initStringInfo(&buf);
    if (!attrsOnly) {
        if (excludeOps != nullptr)
            appendStringInfo(&buf, "EXCLUDE USING %s (", quote_identifier(amname));
        else
            appendStringInfo(&buf, "CREATE %sINDEX %s ON %s USING %s (", indisunique ? "UNIQUE " : "",
                             quote_identifier(idxname), generate_relation_name(indrelid, NIL),
                             quote_identifier(amname));
    }

    // This cursor moves through the expression list separately from keyno. For keys (a, lower(b),
    // c) indkey has 0 in the middle position, and the single list entry is used at keyno 1.
    ListItem *indexpr_item = list_head(indexprs);
    const char *sep = "";
    for (int keyno = 0; keyno < indnatts; keyno++) {
        int16 attnum = indkey->values[keyno];
        Oid keycoltype;
        Oid keycolcollation;
        // colno counts from 1 and keyno from 0, so colno 2 selects keyno 1.
        bool selected = colno == 0 || colno == keyno + 1;
        // The separator belongs to the full list; a single selected column must come out without a
        // comma.
        if (colno == 0) {
            appendStringInfoString(&buf, sep);
            sep = ", ";
        }
        if (attnum != 0) {
            int32 keycoltypmod;
            char *attname = get_relid_attribute_name(indrelid, attnum);
            if (selected)
                appendStringInfoString(&buf, quote_identifier(attname));
            // The column's type and collation are the defaults that the collation and operator
            // class of the key are compared with below.
            get_atttypetypmodcoll(indrelid, attnum, &keycoltype, &keycoltypmod, &keycolcollation);
        } else {
            if (indexpr_item == nullptr)
                elog(ERROR, "too few entries in indexprs list");
            auto *indexkey = (Node *) lfirst(indexpr_item);
            // The cursor must advance even if this key is not selected, or a later expression key
            // would be printed with the wrong expression.
            indexpr_item = lnext(indexpr_item);
            char *str = deparse_expression_pretty(indexkey, context, false, false, prettyFlags, 0);
            if (selected) {
                /* A plain function call needs no parentheses of its own. */
                if (indexkey != nullptr && IsA(indexkey, FuncExpr) &&
                    ((FuncExpr *) indexkey)->funcformat == COERCIONFORM_CALL)
                    appendStringInfoString(&buf, str);
                else
                    appendStringInfo(&buf, "(%s)", str);
            }
            keycoltype = exprType(indexkey);
            keycolcollation = exprCollation(indexkey);
        }
        if (!attrsOnly && selected) {
            Oid indcoll = indcollation->values[keyno];
            // A collation is written just when it differs from the one the key already has from
            // its column or expression, since leaving it out then gives the same index.
            if (OidIsValid(indcoll) && indcoll != keycolcollation)
                appendStringInfo(&buf, " COLLATE %s", generate_collation_name(indcoll));
            get_opclass_name(indclass->values[keyno], keycoltype, &buf);
            // Ordering is printed where it departs from the defaults: ascending puts nulls last
            // and descending puts them first. So DESC with nulls first prints " DESC", DESC
            // without it prints " DESC NULLS LAST", ascending with nulls first prints " NULLS
            // FIRST", and plain ascending prints nothing.
            if (amcanorder) {
                int16 opt = indoption->values[keyno];
                if (opt & INDOPTION_DESC) {
                    appendStringInfoString(&buf, " DESC");
                    if (!(opt & INDOPTION_NULLS_FIRST))
                        appendStringInfoString(&buf, " NULLS LAST");
                } else if (opt & INDOPTION_NULLS_FIRST) {
                    appendStringInfoString(&buf, " NULLS FIRST");
                }
            }
            // The same type is given for both sides because an exclusion operator compares two
            // values of the same key; it helps decide how the operator name must be written.
            if (excludeOps != nullptr)
                appendStringInfo(&buf, " WITH %s",
                                 generate_operator_name(excludeOps[keyno], keycoltype, keycoltype));
        }
    }

    // The clauses after the key list must keep this order: storage options, tablespace, then the
    // predicate.
    if (!attrsOnly) {
        appendStringInfoChar(&buf, ')');
        char *options = flatten_reloptions(indexrelid);
        if (options != nullptr)
            appendStringInfo(&buf, " WITH (%s)", options);
        if (showTblSpc) {
            char *spcname = tablespace_name_of(indexrelid);
            if (spcname != nullptr) {
                if (excludeOps != nullptr)
                    appendStringInfoString(&buf, " USING INDEX");
                appendStringInfo(&buf, " TABLESPACE %s", quote_identifier(spcname));
            }
        }
        if (indpred != nullptr) {
            char *str = deparse_expression_pretty(indpred, context, false, false, prettyFlags, 0);
            // The predicate of an exclusion constraint is required by the grammar to be in
            // parentheses, while CREATE INDEX accepts a bare expression.
            if (excludeOps != nullptr)
                appendStringInfo(&buf, " WHERE (%s)", str);
            else
                appendStringInfo(&buf, " WHERE %s", str);
        }
    }
    // Gives back whichever source was used. This comes last because the key vectors point into the
    // tuple until here.
    if (idx_from_cache)
        ReleaseSysCache(ht_idx);
    else
        RelationClose(idxrel);
    return buf.data;
}

/* ---- constraints ---- */

void decompile_column_index_array(Datum column_index_array, Oid relId, StringInfo buf)
{
    ArrayValue *arr = DatumGetArrayTypeP(column_index_array);
    Datum *keys;
    int nKeys;
    // The 2, true and 's' describe int2 elements: two bytes wide, passed by value, short
    // alignment. They must agree with the element type.
    deconstruct_array(arr, INT2OID, 2, true, 's', &keys, nullptr, &nKeys);
    for (int j = 0; j < nKeys; j++) {
        char *colName = get_relid_attribute_name(relId, DatumGetInt16(keys[j]));
        if (j > 0)
            appendStringInfoString(buf, ", ");
        appendStringInfoString(buf, quote_identifier(colName));
    }
}

// Maps an action code to its SQL words. 'a' stands for NO ACTION, which is the default, and
// returns null so that the caller omits the clause. The what argument names the column in the
// error for an unknown code.
const char *fk_action_text(char code, const char *what, const char *routine = __builtin_FUNCTION())
{
    switch (code) {
    case 'a':
        return nullptr;
    case 'r':
        return "RESTRICT";
    case 'c':
        return "CASCADE";
    case 'n':
        return "SET NULL";
    case 'd':
        return "SET DEFAULT";
    default:
        elog_as(routine, ERROR, "unrecognized %s: %d", what, code);
        return nullptr;
    }
}

// Builds the definition of a constraint from its catalog row. With fullCommand the text is an
// ALTER TABLE command that can be run as it is; without it, just the part after the constraint's
// name is returned, and index options and tablespace are left out for primary keys and unique
// constraints.
char *qx_get_constraintdef_worker(Oid constraintId, bool fullCommand, int prettyFlags)
{
    HeapTuple tup = SearchSysCache1(CONSTRAINT_BY_OID, ObjectIdGetDatum(constraintId));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for constraint %u", constraintId);
    bool isnull;
    // Points into the cached tuple, which is why the tuple is released at the very end.
    const char *conname = NameStr(*DatumGetName(cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_conname)));
    char contype = DatumGetChar(cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_contype));
    bool condeferrable = DatumGetBool(cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_condeferrable));
    bool condeferred = DatumGetBool(cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_condeferred));
    bool convalidated = DatumGetBool(cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_convalidated));
    Oid conrelid = DatumGetObjectId(cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_conrelid));
    Oid conindid = DatumGetObjectId(cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_conindid));

    StringInfoData buf;
    initStringInfo(&buf);
    // A constraint that belongs to no table cannot be written as ALTER TABLE, so it gets no prefix
    // even when the full command was asked for.
    if (fullCommand && OidIsValid(conrelid))
        appendStringInfo(&buf, "ALTER TABLE ONLY %s ADD CONSTRAINT %s ", generate_relation_name(conrelid, NIL),
                         quote_identifier(conname));

    switch (contype) {
    case 'f': {
        appendStringInfoString(&buf, "FOREIGN KEY (");
        Datum val = cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_conkey, &isnull);
        if (isnull)
            elog(ERROR, "null conkey for constraint %u", constraintId);
        // The two column lists are numbered against different tables: conkey against the
        // referencing table here, confkey against the referenced table further down.
        decompile_column_index_array(val, conrelid, &buf);
        Oid confrelid = DatumGetObjectId(cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_confrelid));
        appendStringInfo(&buf, ") REFERENCES %s(", generate_relation_name(confrelid, NIL));
        val = cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_confkey, &isnull);
        if (isnull)
            elog(ERROR, "null confkey for constraint %u", constraintId);
        decompile_column_index_array(val, confrelid, &buf);
        appendStringInfoChar(&buf, ')');
        char matchtype = DatumGetChar(cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_confmatchtype));
        switch (matchtype) {
        case 'f':
            appendStringInfoString(&buf, " MATCH FULL");
            break;
        case 'p':
            appendStringInfoString(&buf, " MATCH PARTIAL");
            break;
        // MATCH SIMPLE is the default and is left unwritten.
        case 'u':
            break;
        default:
            elog(ERROR, "unrecognized confmatchtype: %d", matchtype);
        }
        const char *upd = fk_action_text(
            DatumGetChar(cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_confupdtype)), "confupdtype");
        if (upd != nullptr)
            appendStringInfo(&buf, " ON UPDATE %s", upd);
        const char *del = fk_action_text(
            DatumGetChar(cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_confdeltype)), "confdeltype");
        if (del != nullptr)
            appendStringInfo(&buf, " ON DELETE %s", del);
        break;
    }
    case 'p':
    case 'u': {
        appendStringInfoString(&buf, contype == 'p' ? "PRIMARY KEY (" : "UNIQUE (");
        Datum val = cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_conkey, &isnull);
        if (isnull)
            elog(ERROR, "null conkey for constraint %u", constraintId);
        decompile_column_index_array(val, conrelid, &buf);
        appendStringInfoChar(&buf, ')');
        // The index's own properties are added for the full command, so that running it again
        // recreates the backing index with the same options and in the same tablespace.
        if (fullCommand && OidIsValid(conindid)) {
            char *options = flatten_reloptions(conindid);
            if (options != nullptr)
                appendStringInfo(&buf, " WITH (%s)", options);
            char *spcname = tablespace_name_of(conindid);
            if (spcname != nullptr)
                appendStringInfo(&buf, " USING INDEX TABLESPACE %s", quote_identifier(spcname));
        }
        break;
    }
    case 'c': {
        Datum val = cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_conbin, &isnull);
        if (isnull)
            elog(ERROR, "null conbin for constraint %u", constraintId);
        auto *expr = (Node *) stringToNode(text_to_cstring((text *) DatumGetPointer(val)));
        // Without a table there are no columns to name, so the expression is printed with an empty
        // context.
        List *context = OidIsValid(conrelid) ? deparse_context_for(get_relation_name(conrelid), conrelid) : NIL;
        char *consrc = deparse_expression_pretty(expr, context, false, false, prettyFlags, 0);
        bool noinherit = DatumGetBool(cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_connotinherited));
        appendStringInfo(&buf, "CHECK (%s)%s", consrc, noinherit ? " NO INHERIT" : "");
        break;
    }
    case 't':
        appendStringInfoString(&buf, "TRIGGER");
        break;
    // An exclusion constraint is described through its index. The operators are turned into a
    // plain array in key order and passed to the index worker, which prints one WITH operator
    // after each key.
    case 'x': {
        Datum val = cache_attr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_conexclop, &isnull);
        if (isnull)
            elog(ERROR, "null conexclop for constraint %u", constraintId);
        Datum *elems;
        int nElems;
        // OID elements are four bytes, passed by value, with int alignment.
        deconstruct_array(DatumGetArrayTypeP(val), OIDOID, sizeof(Oid), true, 'i', &elems, nullptr, &nElems);
        // The size is kept at one element or more, so that an empty array does not lead to a
        // request for zero bytes.
        Oid *operators = (Oid *) palloc(sizeof(Oid) * (nElems > 0 ? nElems : 1));
        for (int i = 0; i < nElems; i++)
            operators[i] = DatumGetObjectId(elems[i]);
        appendStringInfoString(&buf, qx_get_indexdef_worker(conindid, 0, operators, false, false, prettyFlags));
        break;
    }
    default:
        elog(ERROR, "invalid constraint type \"%c\"", contype);
    }
    // These attributes follow the body for all constraint types. Each is written just when it
    // departs from the default, so an ordinary validated constraint ends after its body.
    if (condeferrable)
        appendStringInfoString(&buf, " DEFERRABLE");
    if (condeferred)
        appendStringInfoString(&buf, " INITIALLY DEFERRED");
    if (!convalidated)
        appendStringInfoString(&buf, " NOT VALID");
    ReleaseSysCache(tup);
    return buf.data;
}

/* ---- triggers ---- */

char *qx_get_triggerdef_worker(Oid trigid, bool pretty)
{
    Relation tgrel = heap_open(TriggerRelationId, AccessShareLock);
    ScanKeyData skey[1];
    ScanKeyInit(&skey[0], ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(trigid));
    SysScanDesc tgscan = systable_beginscan(tgrel, TriggerOidIndexId, true, SnapshotNow, 1, skey);
    HeapTuple ht_trig = systable_getnext(tgscan);
    if (ht_trig == nullptr)
        elog(ERROR, "could not find tuple for trigger %u", trigid);
    TupleDesc desc = RelationGetDescr(tgrel);
    bool isnull;
    // Each call overwrites the shared isnull, so for a nullable column the flag must be tested
    // before col is called again.
    auto col = [&](int attnum) { return heap_getattr(ht_trig, attnum, desc, &isnull); };
    Oid tgrelid = DatumGetObjectId(col(Anum_qx_trigger_tgrelid));
    const char *tgname = NameStr(*DatumGetName(col(Anum_qx_trigger_tgname)));
    Oid tgfoid = DatumGetObjectId(col(Anum_qx_trigger_tgfoid));
    int16 tgtype = DatumGetInt16(col(Anum_qx_trigger_tgtype));
    Oid tgconstrrelid = DatumGetObjectId(col(Anum_qx_trigger_tgconstrrelid));
    Oid tgconstraint = DatumGetObjectId(col(Anum_qx_trigger_tgconstraint));
    bool tgdeferrable = DatumGetBool(col(Anum_qx_trigger_tgdeferrable));
    bool tginitdeferred = DatumGetBool(col(Anum_qx_trigger_tginitdeferred));
    int16 tgnargs = DatumGetInt16(col(Anum_qx_trigger_tgnargs));

    StringInfoData buf;
    initStringInfo(&buf);
    // A trigger that has a constraint entry must be written as a CONSTRAINT TRIGGER; the deferral
    // clauses printed further down are accepted just in that form.
    appendStringInfo(&buf, "CREATE %sTRIGGER %s ", OidIsValid(tgconstraint) ? "CONSTRAINT " : "",
                     quote_identifier(tgname));
    // Looks at the two timing bits together, so a value with both set matches no case and raises
    // an error.
    switch (tgtype & (TRIGGER_TYPE_BEFORE | TRIGGER_TYPE_INSTEAD)) {
    case TRIGGER_TYPE_BEFORE:
        appendStringInfoString(&buf, "BEFORE");
        break;
    case 0:
        appendStringInfoString(&buf, "AFTER");
        break;
    case TRIGGER_TYPE_INSTEAD:
        appendStringInfoString(&buf, "INSTEAD OF");
        break;
    default:
        elog(ERROR, "unexpected tgtype value: %d", tgtype);
    }
    // Set once an event has been written, so that the following ones are joined with OR. INSERT
    // and DELETE together give " INSERT OR DELETE".
    bool findx = false;
    if (tgtype & TRIGGER_TYPE_INSERT) {
        appendStringInfoString(&buf, " INSERT");
        findx = true;
    }
    if (tgtype & TRIGGER_TYPE_DELETE) {
        appendStringInfoString(&buf, findx ? " OR DELETE" : " DELETE");
        findx = true;
    }
    if (tgtype & TRIGGER_TYPE_UPDATE) {
        appendStringInfoString(&buf, findx ? " OR UPDATE" : " UPDATE");
        findx = true;
        // The column list is optional. A null or zero-length vector means that an update of any
        // column fires the trigger, and no OF clause is written.
        Datum cols = col(Anum_qx_trigger_tgcolumns);
        if (!isnull) {
            auto *columns = (int2vector *) DatumGetPointer(cols);
            if (columns->dim1 > 0) {
                appendStringInfoString(&buf, " OF ");
                for (int i = 0; i < columns->dim1; i++) {
                    if (i > 0)
                        appendStringInfoString(&buf, ", ");
                    appendStringInfoString(&buf,
                                           quote_identifier(get_relid_attribute_name(tgrelid, columns->values[i])));
                }
            }
        }
    }
    if (tgtype & TRIGGER_TYPE_TRUNCATE)
        appendStringInfoString(&buf, findx ? " OR TRUNCATE" : " TRUNCATE");
    appendStringInfo(&buf, " ON %s ", generate_relation_name(tgrelid, NIL));

    // Constraint triggers spell out their deferral state in full, including the defaults: a plain
    // one prints NOT DEFERRABLE INITIALLY IMMEDIATE. The FROM table appears when the trigger
    // refers to a second relation.
    if (OidIsValid(tgconstraint)) {
        if (OidIsValid(tgconstrrelid))
            appendStringInfo(&buf, "FROM %s ", generate_relation_name(tgconstrrelid, NIL));
        if (!tgdeferrable)
            appendStringInfoString(&buf, "NOT ");
        appendStringInfoString(&buf, "DEFERRABLE INITIALLY ");
        appendStringInfoString(&buf, tginitdeferred ? "DEFERRED " : "IMMEDIATE ");
    }
    appendStringInfoString(&buf, (tgtype & TRIGGER_TYPE_ROW) ? "FOR EACH ROW " : "FOR EACH STATEMENT ");

    Datum whenDatum = col(Anum_qx_trigger_tgwhen);
    if (!isnull) {
        auto *qual = (Node *) stringToNode(text_to_cstring((text *) DatumGetPointer(whenDatum)));
        char relkind = get_rel_relkind(tgrelid);
        // The WHEN condition refers to the row versions as range table entries, which have to be
        // made up here since there is no query. Both entries describe the trigger's own table and
        // differ just in the alias.
        RangeTblEntry *oldrte = makeNode(RangeTblEntry);
        oldrte->rtekind = RE_RELATION;
        oldrte->relid = tgrelid;
        oldrte->relkind = relkind;
        oldrte->eref = makeAlias("old", NIL);
        oldrte->inFromCl = true;
        RangeTblEntry *newrte = makeNode(RangeTblEntry);
        newrte->rtekind = RE_RELATION;
        newrte->relid = tgrelid;
        newrte->relkind = relkind;
        newrte->eref = makeAlias("new", NIL);
        newrte->inFromCl = true;
        DeparseNamespace dpns;
        memset(&dpns, 0, sizeof(dpns));
        // The order matters: stored variables refer to range table entries by 1-based position,
        // with old as 1 and new as 2. Swapping them would print each reference under the other
        // name.
        dpns.rtable = list_make2(oldrte, newrte);
        DeparseContext context;
        context.buf = &buf;
        context.namespaces = list_make1(&dpns);
        context.windowClause = NIL;
        context.windowTList = NIL;
        // Both entries have the same columns, so each reference needs its old or new prefix.
        context.varprefix = true;
        // Pretty printing of a trigger affects parentheses alone; the command stays on one line.
        context.prettyFlags = pretty ? PRETTYFLAG_PAREN : 0;
        context.indentLevel = PRETTYINDENT_STD;
        appendStringInfoString(&buf, "WHEN (");
        get_rule_expr(qual, &context, false);
        appendStringInfoString(&buf, ") ");
    }

    // The function is looked up with no arguments, because trigger functions declare none; the
    // values in parentheses reach them by another route.
    appendStringInfo(&buf, "EXECUTE PROCEDURE %s(", generate_function_name(tgfoid, 0, NIL, nullptr, nullptr));
    if (tgnargs > 0) {
        Datum argsDatum = col(Anum_qx_trigger_tgargs);
        if (isnull)
            elog(ERROR, "tgargs is null for trigger %u", trigid);
        // The value may be stored compressed or out of line, so it is expanded before its bytes
        // are walked.
        auto *args = (bytea *) qx_detoast_datum((varlena *) DatumGetPointer(argsDatum));
        // The arguments lie one after another, each ended by a zero byte. For the bytes a, 0, b,
        // c, 0 and a count of 2, the first step moves p by 2 and the second by 3. The count bounds
        // the loop, so it must match the stored strings.
        const char *p = VARDATA(args);
        for (int i = 0; i < tgnargs; i++) {
            if (i > 0)
                appendStringInfoString(&buf, ", ");
            // Arguments are printed as string literals, numbers included, since a trigger receives
            // them as text.
            simple_quote_literal(&buf, p);
            p += strlen(p) + 1;
        }
    }
    appendStringInfoChar(&buf, ')');
    systable_endscan(tgscan);
    heap_close(tgrel, AccessShareLock);
    return buf.data;
}

/* ---- functions ---- */

HeapTuple fetch_proc(Oid funcid, const char *routine = __builtin_FUNCTION())
{
    HeapTuple proctup = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
    if (proctup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for function %u", funcid);
    return proctup;
}

// Prints one of two disjoint groups of parameters and returns how many it printed. With
// print_table_args it prints the columns of a TABLE result; otherwise it prints everything else.
// The returned count lets print_function_rettype tell whether there are TABLE columns at all.
int print_function_arguments(StringInfo buf, Oid funcid, HeapTuple proctup, bool print_table_args,
                             bool print_defaults)
{
    const QxProcRow *row = SearchProcRow(funcid);
    if (row == nullptr)
        elog(ERROR, "cache lookup failed for function %u", funcid);
    Oid *argtypes;
    char **argnames;
    char *argmodes;
    int numargs = get_func_arg_info(row, &argtypes, &argnames, &argmodes);
    ReleaseProcRow(row);

    int pronargs = DatumGetInt16(cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_pronargs));
    int pronargdefaults = DatumGetInt16(cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_pronargdefaults));
    // Counts the leading input parameters that have no default. Starting at numargs means that no
    // parameter qualifies for a default unless the list is read below.
    int nlackdefaults = numargs;
    ListItem *nextargdefault = nullptr;
    if (print_defaults && pronargdefaults > 0) {
        bool isnull;
        Datum proargdefaults = cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_proargdefaults, &isnull);
        if (!isnull) {
            auto *argdefaults = (List *) stringToNode(text_to_cstring((text *) DatumGetPointer(proargdefaults)));
            nextargdefault = list_head(argdefaults);
            // Defaults belong to the last input parameters. For f(a int, OUT b int, c int DEFAULT
            // 5) there are 2 inputs and 1 default, so this is 1: a is input 1 and prints none, b
            // is not counted, and c is input 2 and prints DEFAULT 5.
            nlackdefaults = pronargs - list_length(argdefaults);
        }
    }

    int argsprinted = 0;
    int inputargno = 0;
    for (int i = 0; i < numargs; i++) {
        // With no mode array all parameters are plain inputs.
        char argmode = argmodes != nullptr ? argmodes[i] : 'i';
        const char *modename;
        bool isinput;
        switch (argmode) {
        case 'i':
            modename = "";
            isinput = true;
            break;
        case 'b':
            modename = "INOUT ";
            isinput = true;
            break;
        case 'o':
            modename = "OUT ";
            isinput = false;
            break;
        case 'v':
            modename = "VARIADIC ";
            isinput = true;
            break;
        case 't':
            // TABLE columns have no keyword of their own, since the surrounding TABLE( ) already
            // tells what they are.
            modename = "";
            isinput = false;
            break;
        default:
            elog(ERROR, "invalid parameter mode '%c'", argmode);
            modename = nullptr;
            isinput = false;
        }
        // Inputs are counted before the filter below, so the number reflects the position among
        // all inputs and not among those printed.
        if (isinput)
            inputargno++;
        // Skips the parameter if it belongs to the group that was not asked for.
        if (print_table_args != (argmode == 't'))
            continue;
        if (argsprinted > 0)
            appendStringInfoString(buf, ", ");
        appendStringInfoString(buf, modename);
        const char *argname = argnames != nullptr ? argnames[i] : nullptr;
        // Unnamed parameters may be stored with an empty name; these print just their type.
        if (argname != nullptr && argname[0] != '\0')
            appendStringInfo(buf, "%s ", quote_identifier(argname));
        appendStringInfoString(buf, format_type_be(argtypes[i]));
        if (print_defaults && isinput && inputargno > nlackdefaults && nextargdefault != nullptr) {
            auto *expr = (Node *) lfirst(nextargdefault);
            // The default list moves on just when a default is printed, which keeps it in step
            // with the input parameters.
            nextargdefault = lnext(nextargdefault);
            appendStringInfo(buf, " DEFAULT %s", deparse_expression(expr, NIL, false, false));
        }
        argsprinted++;
    }
    return argsprinted;
}

// Writes the part after RETURNS. A set-returning function with TABLE columns prints as TABLE(a
// integer, b text), one without them as SETOF and its type, and any other function as its type
// alone.
void print_function_rettype(StringInfo buf, Oid funcid, HeapTuple proctup)
{
    bool proretset = DatumGetBool(cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_proretset));
    // A separate buffer is used because the TABLE form is begun before it is known whether there
    // are columns for it; the start can then be thrown away without touching the text in buf.
    StringInfoData rbuf;
    initStringInfo(&rbuf);
    int ntabargs = 0;
    if (proretset) {
        appendStringInfoString(&rbuf, "TABLE(");
        ntabargs = print_function_arguments(&rbuf, funcid, proctup, true, false);
        if (ntabargs > 0)
            appendStringInfoChar(&rbuf, ')');
        else
            resetStringInfo(&rbuf);
    }
    if (ntabargs == 0) {
        if (proretset)
            appendStringInfoString(&rbuf, "SETOF ");
        appendStringInfoString(
            &rbuf, format_type_be(DatumGetObjectId(cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_prorettype))));
    }
    appendStringInfoString(buf, rbuf.data);
}

/*
 * A number that reads back as the same float4: the shortest of the fixed
 * precisions that does (six digits alone would turn 1234567 into 1.23457e+06).
 */
void append_float4_roundtrip(StringInfo buf, float4 value)
{
    char text[64];
    // Tries up to 9 significant digits, which are enough to identify any finite float4. For
    // 16777216 six digits give 1.67772e+07 and seven give 1.677722e+07, neither of which reads
    // back equal; eight digits give 16777216 and end the loop.
    for (int digits = 6; digits <= 9; digits++) {
        snprintf(text, sizeof(text), "%.*g", digits, (double) value);
        if (strtof(text, nullptr) == value)
            break;
    }
    appendStringInfoString(buf, text);
}

/* Appends a setting's list value (search_path) with each element quoted as an identifier. */
void append_identifier_list(StringInfo buf, const char *value)
{
    List *elems = NIL;
    // Splitting writes into its input, and the elements point into it, so it works on a copy. The
    // untouched value is still needed for the fallback.
    char *copy = pstrdup(value);
    if (!SplitIdentifierString(copy, ',', &elems)) {
        /* Not a list we can read: keep it as one literal. */
        simple_quote_literal(buf, value);
        return;
    }
    const char *sep = "";
    ListItem *l;
    foreach (l, elems) {
        appendStringInfoString(buf, sep);
        appendStringInfoString(buf, quote_identifier((const char *) lfirst(l)));
        sep = ", ";
    }
    // An empty list would leave nothing after TO, which is not valid syntax; an empty quoted
    // identifier stands in for it.
    if (elems == NIL)
        appendStringInfoString(buf, "\"\"");
}

// Prints a stored node tree as SQL text. An invalid relid means that the expression has no columns
// to resolve. If the relid is given but its relation no longer exists, a zero datum is returned,
// which both SQL entries turn into NULL, so that a table dropped during a catalog query does not
// raise an error.
Datum expr_worker(text *expr, Oid relid, int prettyFlags)
{
    char *exprstr = text_to_cstring(expr);
    auto *node = (Node *) stringToNode(exprstr);
    List *context = NIL;
    if (OidIsValid(relid)) {
        char *relname = get_rel_name(relid);
        if (relname == nullptr)
            return (Datum) 0;
        context = deparse_context_for(relname, relid);
    }
    return text_result(deparse_expression_pretty(node, context, false, false, prettyFlags, 0));
}

} // namespace

/* ---- SQL-callable entries ---- */

Datum qx_get_ruledef(QX_FUNCTION_ARGS) { return text_result(qx_get_ruledef_worker(QX_GETARG_OID(0), 0)); }

Datum qx_get_ruledef_ext(QX_FUNCTION_ARGS)
{
    return text_result(qx_get_ruledef_worker(QX_GETARG_OID(0), pretty_flags_of(QX_GETARG_BOOL(1))));
}

Datum qx_get_viewdef(QX_FUNCTION_ARGS) { return text_result(qx_get_viewdef_worker(QX_GETARG_OID(0), 0)); }

Datum qx_get_viewdef_ext(QX_FUNCTION_ARGS)
{
    return text_result(qx_get_viewdef_worker(QX_GETARG_OID(0), pretty_flags_of(QX_GETARG_BOOL(1))));
}

Datum qx_get_viewdef_wrap(QX_FUNCTION_ARGS)
{
    Oid viewoid = QX_GETARG_OID(0);
    // A named object, so that it lives until the function returns and covers the worker call
    // below. An unnamed temporary would be destroyed at the end of its own statement, before the
    // view is printed.
    PrettyWrapScope wrap(QX_GETARG_INT32(1));
    // Wrapping by column concerns the pretty layout, so both flags are always on here and there is
    // no argument for them.
    return text_result(qx_get_viewdef_worker(viewoid, PRETTYFLAG_BOTH));
}

Datum qx_get_viewdef_name(QX_FUNCTION_ARGS)
{
    Oid viewoid = relation_of_name_text(DatumGetTextPP(QX_GETARG_DATUM(0)));
    return text_result(qx_get_viewdef_worker(viewoid, 0));
}

Datum qx_get_viewdef_name_ext(QX_FUNCTION_ARGS)
{
    Oid viewoid = relation_of_name_text(DatumGetTextPP(QX_GETARG_DATUM(0)));
    return text_result(qx_get_viewdef_worker(viewoid, pretty_flags_of(QX_GETARG_BOOL(1))));
}

Datum qx_get_indexdef(QX_FUNCTION_ARGS)
{
    return text_result(qx_get_indexdef_worker(QX_GETARG_OID(0), 0, nullptr, false, false, 0));
}

Datum qx_get_indexdef_ext(QX_FUNCTION_ARGS)
{
    int32 colno = QX_GETARG_INT32(1);
    // Asking for one column also asks for the bare key: colno 2 gives just the column name or
    // expression, and 0 gives the whole CREATE INDEX command.
    return text_result(qx_get_indexdef_worker(QX_GETARG_OID(0), colno, nullptr, colno != 0, false,
                                              pretty_flags_of(QX_GETARG_BOOL(2))));
}

// For callers inside the server. It is the one entry that asks for the tablespace, so the command
// also recreates the index in its present location.
char *qx_get_indexdef_string(Oid indexrelid) { return qx_get_indexdef_worker(indexrelid, 0, nullptr, false, true, 0); }

/*
 * The key columns of an index from the relation cache alone: the table
 * columns' names, system columns (an index on oid) by their fixed names;
 * expression keys need the catalog rows.
 */
static char *index_columns_from_descriptor(Relation index, const char *routine = __builtin_FUNCTION())
{
    // Takes a reference on the table, which is dropped with RelationClose before returning.
    Relation heap = RelationIdGetRelation(index->rd_index->indrelid);
    if (heap == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for relation %u", index->rd_index->indrelid);
    TupleDesc desc = RelationGetDescr(heap);
    StringInfoData buf;
    initStringInfo(&buf);
    for (int i = 0; i < index->rd_index->indnatts; i++) {
        // The sign tells the kind of key: positive is a table column, negative a system column,
        // and 0 an expression, whose tree cannot be had from this descriptor.
        int16 attnum = index->rd_index->indkey.values[i];
        if (attnum == 0)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("expression columns of an index without catalog rows cannot be described")));
        if (attnum > desc->natts)
            elog_as(routine, ERROR, "invalid attribute number %d for relation %u", attnum, RelationGetRelid(heap));
        // User columns count from 1 while the array counts from 0, so column 3 is attrs[2]. System
        // columns are not in the array and come from a fixed table; whether the table has oids is
        // passed along because it decides if an oid column exists.
        const FormData_qx_attribute *att =
            attnum > 0 ? desc->attrs[attnum - 1] : SystemAttributeDefinition(attnum, RelationGetRelhasoids(heap));
        if (i > 0)
            appendStringInfoString(&buf, ", ");
        appendStringInfoString(&buf, quote_identifier(NameStr(att->attname)));
    }
    RelationClose(heap);
    return buf.data;
}

// A key number of 0 marks an expression. One such key is enough to send the index to the worker,
// if its catalog rows can be read.
static bool index_has_expression_keys(Relation index)
{
    for (int i = 0; i < index->rd_index->indnatts; i++)
        if (index->rd_index->indkey.values[i] == 0)
            return true;
    return false;
}

char *qx_get_indexdef_columns(Oid indexrelid, bool pretty)
{
    /*
     * Keys that are all columns, system ones too, are their quoted names
     * whatever the flags: the relation cache gives them without a deparse (a
     * unique violation's detail asks for them at each duplicate). Expression keys,
     * and an index the relation cache does not have, take the worker, which
     * also serves an index without catalog rows yet from its descriptor.
     */
    Relation index = RelationIdGetRelation(indexrelid);
    // The second half covers an expression index that has neither a row copy in the relation cache
    // nor a row visible in the catalog cache. The worker would fail on it with a lookup error; the
    // descriptor routine reports instead that expression columns cannot be described. The catalog
    // lookup is made just when the cheaper tests have not settled the matter.
    if (index != nullptr && index->rd_index != nullptr &&
        (!index_has_expression_keys(index) ||
         (index->rd_indextuple == nullptr && !SearchSysCacheExists1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(indexrelid))))) {
        char *result = index_columns_from_descriptor(index);
        RelationClose(index);
        return result;
    }
    // The relation may be open although its keys need the worker; the reference is dropped here,
    // and the worker looks the index up again by OID.
    if (index != nullptr)
        RelationClose(index);
    return qx_get_indexdef_worker(indexrelid, 0, nullptr, true, false, pretty_flags_of(pretty));
}

Datum qx_get_constraintdef(QX_FUNCTION_ARGS)
{
    return text_result(qx_get_constraintdef_worker(QX_GETARG_OID(0), false, 0));
}

Datum qx_get_constraintdef_ext(QX_FUNCTION_ARGS)
{
    return text_result(qx_get_constraintdef_worker(QX_GETARG_OID(0), false, pretty_flags_of(QX_GETARG_BOOL(1))));
}

// For callers inside the server that need a command to run again, hence the ALTER TABLE prefix and
// the index properties that the SQL entries leave out.
char *qx_get_constraintdef_string(Oid constraintId) { return qx_get_constraintdef_worker(constraintId, true, 0); }

Datum qx_get_triggerdef(QX_FUNCTION_ARGS) { return text_result(qx_get_triggerdef_worker(QX_GETARG_OID(0), false)); }

Datum qx_get_triggerdef_ext(QX_FUNCTION_ARGS)
{
    return text_result(qx_get_triggerdef_worker(QX_GETARG_OID(0), QX_GETARG_BOOL(1)));
}

// Prints a CREATE OR REPLACE FUNCTION command that can be run again. Attributes equal to their
// defaults are left out. Both the function and the language tuple stay pinned until the end,
// because the names used in the text point into them.
Datum qx_get_functiondef(QX_FUNCTION_ARGS)
{
    Oid funcid = QX_GETARG_OID(0);
    HeapTuple proctup = fetch_proc(funcid);
    const char *proname = NameStr(*DatumGetName(cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_proname)));
    // An aggregate has no body and cannot be created with CREATE FUNCTION, so it is refused before
    // any text is built.
    if (DatumGetBool(cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_proisagg)))
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is an aggregate function", proname)));
    Oid prolang = DatumGetObjectId(cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_prolang));
    HeapTuple langtup = SearchSysCache1(LANGUAGE_BY_OID, ObjectIdGetDatum(prolang));
    if (langtup == nullptr)
        elog(ERROR, "cache lookup failed for language %u", prolang);
    const char *lanname = NameStr(*DatumGetName(cache_attr(LANGUAGE_BY_OID, langtup, Anum_qx_language_lanname)));

    StringInfoData buf;
    initStringInfo(&buf);
    Oid pronamespace = DatumGetObjectId(cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_pronamespace));
    appendStringInfo(&buf, "CREATE OR REPLACE FUNCTION %s(",
                     quote_qualified_identifier(get_namespace_name(pronamespace), proname));
    (void) print_function_arguments(&buf, funcid, proctup, false, true);
    appendStringInfoString(&buf, ")\n RETURNS ");
    print_function_rettype(&buf, funcid, proctup);
    appendStringInfo(&buf, "\n LANGUAGE %s\n", quote_identifier(lanname));

    // The length before the optional attributes is remembered, so that their line is ended just
    // when at least one was written; otherwise an empty line would appear.
    int oldlen = buf.len;
    if (DatumGetBool(cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_proiswindow)))
        appendStringInfoString(&buf, " WINDOW");
    switch (DatumGetChar(cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_provolatile))) {
    case 'i':
        appendStringInfoString(&buf, " IMMUTABLE");
        break;
    case 's':
        appendStringInfoString(&buf, " STABLE");
        break;
    // VOLATILE is the default and is not written.
    default:
        break;
    }
    if (DatumGetBool(cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_proisstrict)))
        appendStringInfoString(&buf, " STRICT");
    if (DatumGetBool(cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_prosecdef)))
        appendStringInfoString(&buf, " SECURITY DEFINER");
    float4 procost = DatumGetFloat4(cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_procost));
    // The default cost depends on the language: 1 for internal and C functions, 100 for the rest.
    // A cost of 100 is therefore omitted for an SQL function but printed as COST 100 for a C
    // function.
    float4 default_cost = (prolang == INTERNALlanguageId || prolang == ClanguageId) ? 1 : 100;
    if (procost != default_cost) {
        appendStringInfoString(&buf, " COST ");
        append_float4_roundtrip(&buf, procost);
    }
    float4 prorows = DatumGetFloat4(cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_prorows));
    // Zero means that the function does not return a set, for which ROWS is not allowed; 1000 is
    // the default for those that do.
    if (prorows > 0 && prorows != 1000) {
        appendStringInfoString(&buf, " ROWS ");
        append_float4_roundtrip(&buf, prorows);
    }
    if (oldlen != buf.len)
        appendStringInfoChar(&buf, '\n');

    bool isnull;
    Datum proconfig = cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_proconfig, &isnull);
    if (!isnull) {
        ArrayValue *a = DatumGetArrayTypeP(proconfig);
        Datum *elems;
        bool *nulls;
        int nelems;
        // Text elements have variable length, so the length is -1 and they are passed by
        // reference; the null flags are requested as well because an array may hold null elements.
        deconstruct_array(a, TEXTOID, -1, false, 'i', &elems, &nulls, &nelems);
        for (int i = 0; i < nelems; i++) {
            if (nulls[i])
                continue;
            char *configitem = text_to_cstring((text *) DatumGetPointer(elems[i]));
            // Each element has the form name=value and is split at the first '=', so a value may
            // contain further ones. work_mem=64MB prints as SET work_mem TO '64MB'. Elements
            // without '=' are skipped.
            char *pos = strchr(configitem, '=');
            if (pos == nullptr)
                continue;
            *pos++ = '\0';
            appendStringInfo(&buf, " SET %s TO ", quote_identifier(configitem));
            /*
             * List-valued settings print as lists; each search_path element is
             * quoted as an identifier so that a schema name cannot end the
             * command and start another.
             */
            if (qx_strcasecmp(configitem, "search_path") == 0)
                append_identifier_list(&buf, pos);
            else if (qx_strcasecmp(configitem, "DateStyle") == 0)
                appendStringInfoString(&buf, pos);
            else
                simple_quote_literal(&buf, pos);
            appendStringInfoChar(&buf, '\n');
        }
    }

    appendStringInfoString(&buf, "AS ");
    Datum probin = cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_probin, &isnull);
    // A function in a loadable library has two strings after AS: the library file, then the symbol
    // name, which is taken from prosrc.
    if (!isnull) {
        simple_quote_literal(&buf, text_to_cstring((text *) DatumGetPointer(probin)));
        appendStringInfoString(&buf, ", ");
    }
    Datum prosrcdatum = cache_attr(FUNCTION_BY_OID, proctup, Anum_qx_proc_prosrc, &isnull);
    if (isnull)
        elog(ERROR, "null prosrc");
    char *prosrc = text_to_cstring((text *) DatumGetPointer(prosrcdatum));
    StringInfoData dq;
    initStringInfo(&dq);
    // The closing '$' is left off while searching, so the tag is lengthened if the body contains
    // even its beginning. A body with "$function" in it gets $functionx$ as its delimiter, and
    // more x's are added until there is no match. This way the body can be printed unchanged
    // without ending the quote early.
    appendStringInfoString(&dq, "$function");
    while (strstr(prosrc, dq.data) != nullptr)
        appendStringInfoChar(&dq, 'x');
    appendStringInfoChar(&dq, '$');
    appendStringInfoString(&buf, dq.data);
    appendStringInfoString(&buf, prosrc);
    appendStringInfoString(&buf, dq.data);
    appendStringInfoString(&buf, "\n");
    // Released after the last use of lanname and proname, which point into these tuples.
    ReleaseSysCache(langtup);
    ReleaseSysCache(proctup);
    return text_result(buf.data);
}

// The parameter list as it is written in CREATE FUNCTION, defaults included and TABLE columns left
// out.
Datum qx_get_function_arguments(QX_FUNCTION_ARGS)
{
    Oid funcid = QX_GETARG_OID(0);
    HeapTuple proctup = fetch_proc(funcid);
    StringInfoData buf;
    initStringInfo(&buf);
    (void) print_function_arguments(&buf, funcid, proctup, false, true);
    ReleaseSysCache(proctup);
    return text_result(buf.data);
}

// Same list without defaults. Defaults do not help to identify a function, and commands that name
// an existing one, such as ALTER FUNCTION, do not accept them.
Datum qx_get_function_identity_arguments(QX_FUNCTION_ARGS)
{
    Oid funcid = QX_GETARG_OID(0);
    HeapTuple proctup = fetch_proc(funcid);
    StringInfoData buf;
    initStringInfo(&buf);
    (void) print_function_arguments(&buf, funcid, proctup, false, false);
    ReleaseSysCache(proctup);
    return text_result(buf.data);
}

Datum qx_get_function_result(QX_FUNCTION_ARGS)
{
    Oid funcid = QX_GETARG_OID(0);
    HeapTuple proctup = fetch_proc(funcid);
    StringInfoData buf;
    initStringInfo(&buf);
    print_function_rettype(&buf, funcid, proctup);
    ReleaseSysCache(proctup);
    return text_result(buf.data);
}

Datum qx_get_expr(QX_FUNCTION_ARGS)
{
    Datum result = expr_worker(DatumGetTextPP(QX_GETARG_DATUM(0)), QX_GETARG_OID(1), 0);
    // A zero datum here means that the relation has gone, not an empty text, which would still be
    // a valid pointer.
    if (result == (Datum) 0)
        QX_RETURN_NULL();
    return result;
}

Datum qx_get_expr_ext(QX_FUNCTION_ARGS)
{
    Datum result =
        expr_worker(DatumGetTextPP(QX_GETARG_DATUM(0)), QX_GETARG_OID(1), pretty_flags_of(QX_GETARG_BOOL(2)));
    if (result == (Datum) 0)
        QX_RETURN_NULL();
    return result;
}

// Finds the sequence owned by a column by following the dependency records that point at the
// column. The result is a quoted, schema-qualified name that can be passed to nextval, or NULL if
// the column owns no sequence.
Datum qx_get_serial_sequence(QX_FUNCTION_ARGS)
{
    text *tablename = DatumGetTextPP(QX_GETARG_DATUM(0));
    char *column = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(1)));
    RangeVar *tablerv = makeRangeVarFromNameList(textToQualifiedNameList(tablename));
    Oid tableOid = RangeVarGetRelid(tablerv, NoLock, false);
    int16 attnum = get_attnum(tableOid, column);
    // Attribute number 0 means that there is no column of this name; system columns have negative
    // numbers and pass the test.
    if (attnum == 0)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("column \"%s\" of relation \"%s\" does not exist", column, tablerv->relname)));

    Oid sequenceId = InvalidOid;
    Relation depRel = heap_open(DependRelationId, AccessShareLock);
    // Searches by the referenced side: entries whose target is this very column of this table. The
    // objects found are those that depend on the column.
    SysScanDesc scan = begin_depend_scan(depRel, DependReferenceIndexId, RelationRelationId, tableOid, attnum, false);
    HeapTuple tup;
    while ((tup = systable_getnext(scan)) != nullptr) {
        TupleDesc desc = RelationGetDescr(depRel);
        bool isnull;
        Oid classid = DatumGetObjectId(heap_getattr(tup, Anum_qx_depend_classid, desc, &isnull));
        Oid objid = DatumGetObjectId(heap_getattr(tup, Anum_qx_depend_objid, desc, &isnull));
        int32 objsubid = DatumGetInt32(heap_getattr(tup, Anum_qx_depend_objsubid, desc, &isnull));
        char deptype = DatumGetChar(heap_getattr(tup, Anum_qx_depend_deptype, desc, &isnull));
        // Other things may depend on the column too, such as indexes and defaults. An owned
        // sequence is a whole relation (sub-id 0) with an automatic dependency and relation kind
        // 'S'. The kind is tested last, so its lookup is made just for entries that pass the other
        // tests. The first match ends the scan.
        if (classid == RelationRelationId && objsubid == 0 && deptype == DEPENDENCY_AUTO &&
            get_rel_relkind(objid) == 'S') {
            sequenceId = objid;
            break;
        }
    }
    systable_endscan(scan);
    heap_close(depRel, AccessShareLock);
    if (!OidIsValid(sequenceId))
        QX_RETURN_NULL();

    // The OID came from a dependency record, so the names are looked up afresh, and a relation or
    // schema that cannot be found is an error.
    char *seqname = get_rel_name(sequenceId);
    if (seqname == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", sequenceId);
    Oid nspid = get_rel_namespace(sequenceId);
    char *nspname = get_namespace_name(nspid);
    if (nspname == nullptr)
        elog(ERROR, "cache lookup failed for namespace %u", nspid);
    return text_result(quote_qualified_identifier(nspname, seqname));
}
