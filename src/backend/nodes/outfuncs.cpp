/*
 * The node text form, writer: nodeToString and the shapes that every
 * per-kind writer uses (tokens, lists, bitmap sets, values, datums), plus the
 * per-kind writers that depart from the field rules. The ordinary per-kind
 * writers are generated from the node descriptions (outfuncs.gen.cpp).
 *
 * The text is stored in catalog columns, so every detail here is a stored
 * format that later builds must keep reading.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "nodes/outfuncs.h"
#include "nodes/outfuncs_gen.h"
#include "utils/datum.h"

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

void _outToken(StringInfo str, const char *s)
{
    if (s == nullptr || *s == '\0') {
        appendStringInfoString(str, "<>");
        return;
    }
    /* Keep a token from reading back as a number, a String value or "<>". */
    if (*s == '<' || *s == '"' || is_digit(*s) ||
        ((*s == '+' || *s == '-') && (is_digit(s[1]) || s[1] == '.')))
        appendStringInfoChar(str, '\\');
    for (; *s != '\0'; s++) {
        char c = *s;
        if (c == ' ' || c == '\n' || c == '\t' || c == '(' || c == ')' || c == '{' || c == '}' ||
            c == '\\')
            appendStringInfoChar(str, '\\');
        appendStringInfoChar(str, c);
    }
}

void _outChar(StringInfo str, char c)
{
    /*
     * Written bare, a NUL would end the whole text and a blank, a bracket or
     * a backslash would split or join tokens; those are escaped (the NUL is
     * "<>") so that every character reads back. Any other character, the
     * usual letter among them, is the bare character.
     */
    switch (c) {
    case '\0':
        appendStringInfoString(str, "<>");
        return;
    case ' ':
    case '\t':
    case '\n':
    case '(':
    case ')':
    case '{':
    case '}':
    case '\\':
        appendStringInfoChar(str, '\\');
        break;
    default:
        break;
    }
    appendStringInfoChar(str, c);
}

void _outList(StringInfo str, const List *list)
{
    if (list == NIL) {
        appendStringInfoString(str, "<>");
        return;
    }
    appendStringInfoChar(str, '(');
    switch (list->type) {
    case T_List:
        for (const ListItem *cell = list->head; cell != nullptr; cell = cell->next) {
            _outNode(str, lfirst(cell));
            if (cell->next != nullptr)
                appendStringInfoChar(str, ' ');
        }
        break;
    case T_IntList:
        appendStringInfoChar(str, 'i');
        for (const ListItem *cell = list->head; cell != nullptr; cell = cell->next)
            appendStringInfo(str, " %d", (int) lfirst_int(cell));
        break;
    case T_OidList:
        appendStringInfoChar(str, 'o');
        for (const ListItem *cell = list->head; cell != nullptr; cell = cell->next)
            appendStringInfo(str, " %u", (unsigned int) lfirst_oid(cell));
        break;
    default:
        elog(ERROR, "unrecognized list node type: %d", (int) list->type);
    }
    appendStringInfoChar(str, ')');
}

void _outBitmapset(StringInfo str, const Bitmapset *bms)
{
    appendStringInfoString(str, "(b");
    Bitmapset *tmp = bms_copy(bms);
    int x;
    while ((x = bms_first_member(tmp)) >= 0)
        appendStringInfo(str, " %d", x);
    bms_free(tmp);
    appendStringInfoChar(str, ')');
}

void _outValue(StringInfo str, const Value *value)
{
    switch (value->type) {
    case T_Integer:
        appendStringInfo(str, INT64_FORMAT, value->val.ival);
        break;
    case T_Float:
    case T_BitString:
        /* The text exactly as the scanner kept it. */
        appendStringInfoString(str, value->val.str);
        break;
    case T_String:
        appendStringInfoChar(str, '"');
        _outToken(str, value->val.str);
        appendStringInfoChar(str, '"');
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", (int) value->type);
    }
}

void _outDatum(StringInfo str, Datum value, int typlen, bool typbyval)
{
    Size length = datumGetSize(value, typbyval, typlen);
    if (typbyval) {
        /* The word's value, most significant byte first, whatever the host's order. */
        appendStringInfo(str, "%u [ ", (unsigned int) length);
        for (int i = (int) sizeof(Datum) - 1; i >= 0; i--)
            appendStringInfo(str, "%d ", (int) (signed char) ((value >> (8 * i)) & 0xff));
        appendStringInfoChar(str, ']');
        return;
    }
    const char *s = (const char *) DatumGetPointer(value);
    if (s == nullptr) {
        appendStringInfoString(str, "0 [ ]");
        return;
    }
    appendStringInfo(str, "%u [ ", (unsigned int) length);
    for (Size i = 0; i < length; i++)
        appendStringInfo(str, "%d ", (int) (signed char) s[i]);
    appendStringInfoChar(str, ']');
}

void _outNode(StringInfo str, const void *obj)
{
    if (obj == nullptr) {
        appendStringInfoString(str, "<>");
        return;
    }
    /* A tree too deep for the stack fails cleanly here. */
    check_stack_depth();
    switch (nodeTag(obj)) {
    case T_List:
    case T_IntList:
    case T_OidList:
        _outList(str, (const List *) obj);
        return;
    case T_Integer:
    case T_Float:
    case T_String:
    case T_BitString:
        _outValue(str, (const Value *) obj);
        return;
    default:
        break;
    }
    appendStringInfoChar(str, '{');
    if (!_outNodeFields(str, obj))
        elog(WARNING, "could not dump unrecognized node type: %d", (int) nodeTag(obj));
    appendStringInfoChar(str, '}');
}

char *nodeToString(const void *obj)
{
    StringInfoData str;
    initStringInfo(&str);
    _outNode(&str, obj);
    return str.data;
}

/*
 * Const writes its value last, after the flags that say how to read it, and
 * "<>" in its place when the constant is NULL.
 */
void _outConst(StringInfo str, const Const *node)
{
    appendStringInfoString(str, "CONST");
    appendStringInfo(str, " :consttype %u", (unsigned int) node->consttype);
    appendStringInfo(str, " :consttypmod %d", (int) node->consttypmod);
    appendStringInfo(str, " :constcollid %u", (unsigned int) node->constcollid);
    appendStringInfo(str, " :constlen %d", (int) node->constlen);
    appendStringInfo(str, " :constbyval %s", node->constbyval ? "true" : "false");
    appendStringInfo(str, " :constisnull %s", node->constisnull ? "true" : "false");
    appendStringInfo(str, " :location %d", (int) node->location);
    appendStringInfoString(str, " :constvalue ");
    if (node->constisnull)
        appendStringInfoString(str, "<>");
    else
        _outDatum(str, node->constvalue, node->constlen, node->constbyval);
}

/* BoolExpr writes its operator as a word. */
void _outBoolExpr(StringInfo str, const BoolExpr *node)
{
    const char *opstr = nullptr;
    switch (node->boolop) {
    case BOOL_AND:
        opstr = "and";
        break;
    case BOOL_OR:
        opstr = "or";
        break;
    case BOOL_NOT:
        opstr = "not";
        break;
    }
    appendStringInfoString(str, "BOOLEXPR :boolop ");
    _outToken(str, opstr);
    appendStringInfoString(str, " :args ");
    _outNode(str, node->args);
    appendStringInfo(str, " :location %d", (int) node->location);
}

/* ---- entries of the hand-written writers below ---- */

static void out_int(StringInfo str, const char *name, int value)
{
    appendStringInfo(str, " :%s %d", name, value);
}

static void out_uint(StringInfo str, const char *name, unsigned int value)
{
    appendStringInfo(str, " :%s %u", name, value);
}

static void out_bool(StringInfo str, const char *name, bool value)
{
    appendStringInfo(str, " :%s %s", name, value ? "true" : "false");
}

static void out_char(StringInfo str, const char *name, char value)
{
    appendStringInfo(str, " :%s ", name);
    _outChar(str, value);
}

static void out_token(StringInfo str, const char *name, const char *value)
{
    appendStringInfo(str, " :%s ", name);
    _outToken(str, value);
}

static void out_node(StringInfo str, const char *name, const void *value)
{
    appendStringInfo(str, " :%s ", name);
    _outNode(str, value);
}

static void out_bitmapset(StringInfo str, const char *name, const Bitmapset *value)
{
    appendStringInfo(str, " :%s ", name);
    _outBitmapset(str, value);
}

/*
 * Query writes as a tree only the utility statements that a stored query may
 * carry or that are worth showing; any other is written "?", which the
 * reader refuses, so such a query can never be loaded back half-read.
 */
void _outQuery(StringInfo str, const Query *node)
{
    appendStringInfoString(str, "QUERY");
    out_int(str, "commandType", (int) node->commandType);
    out_int(str, "querySource", (int) node->querySource);
    out_bool(str, "canSetTag", node->canSetTag);
    appendStringInfoString(str, " :utilityStmt ");
    if (node->utilityStmt == nullptr)
        appendStringInfoString(str, "<>");
    else {
        switch (nodeTag(node->utilityStmt)) {
        case T_CreateStmt:
        case T_IndexStmt:
        case T_NotifyStmt:
        case T_DeclareCursorStmt:
            _outNode(str, node->utilityStmt);
            break;
        default:
            appendStringInfoChar(str, '?');
            break;
        }
    }
    out_int(str, "resultRelation", (int) node->resultRelation);
    out_bool(str, "hasAggs", node->hasAggs);
    out_bool(str, "hasWindowFuncs", node->hasWindowFuncs);
    out_bool(str, "hasSubLinks", node->hasSubLinks);
    out_bool(str, "hasDistinctOn", node->hasDistinctOn);
    out_bool(str, "hasRecursive", node->hasRecursive);
    out_bool(str, "hasModifyingCTE", node->hasModifyingCTE);
    out_bool(str, "hasForUpdate", node->hasForUpdate);
    out_node(str, "cteList", node->cteList);
    out_node(str, "rtable", node->rtable);
    out_node(str, "jointree", node->jointree);
    out_node(str, "targetList", node->targetList);
    out_node(str, "returningList", node->returningList);
    out_node(str, "groupClause", node->groupClause);
    out_node(str, "havingQual", node->havingQual);
    out_node(str, "windowClause", node->windowClause);
    out_node(str, "distinctClause", node->distinctClause);
    out_node(str, "sortClause", node->sortClause);
    out_node(str, "limitOffset", node->limitOffset);
    out_node(str, "limitCount", node->limitCount);
    out_node(str, "rowMarks", node->rowMarks);
    out_node(str, "setOperations", node->setOperations);
    out_node(str, "constraintDeps", node->constraintDeps);
}

/*
 * A range-table entry writes its names first, then its kind and only the
 * fields that kind uses, then the fields every kind has. _readRangeTblEntry
 * follows the same order.
 */
void _outRangeTblEntry(StringInfo str, const RangeTblEntry *node)
{
    appendStringInfoString(str, "RTE");
    out_node(str, "alias", node->alias);
    out_node(str, "eref", node->eref);
    out_int(str, "rtekind", (int) node->rtekind);
    switch (node->rtekind) {
    case RE_RELATION:
        out_uint(str, "relid", node->relid);
        out_char(str, "relkind", node->relkind);
        break;
    case RE_SUBQUERY:
        out_node(str, "subquery", node->subquery);
        out_bool(str, "security_barrier", node->security_barrier);
        break;
    case RE_JOIN:
        out_int(str, "jointype", (int) node->jointype);
        out_node(str, "joinaliasvars", node->joinaliasvars);
        break;
    case RE_FUNCTION:
        out_node(str, "funcexpr", node->funcexpr);
        out_node(str, "funccoltypes", node->funccoltypes);
        out_node(str, "funccoltypmods", node->funccoltypmods);
        out_node(str, "funccolcollations", node->funccolcollations);
        break;
    case RE_VALUES:
        out_node(str, "values_lists", node->values_lists);
        out_node(str, "values_collations", node->values_collations);
        break;
    case RE_CTE:
        out_token(str, "ctename", node->ctename);
        out_uint(str, "ctelevelsup", node->ctelevelsup);
        out_bool(str, "self_reference", node->self_reference);
        out_node(str, "ctecoltypes", node->ctecoltypes);
        out_node(str, "ctecoltypmods", node->ctecoltypmods);
        out_node(str, "ctecolcollations", node->ctecolcollations);
        break;
    default:
        elog(ERROR, "unrecognized RTE kind: %d", (int) node->rtekind);
    }
    out_bool(str, "inh", node->inh);
    out_bool(str, "inFromCl", node->inFromCl);
    out_uint(str, "requiredPerms", node->requiredPerms);
    out_uint(str, "checkAsUser", node->checkAsUser);
    out_bitmapset(str, "selectedCols", node->selectedCols);
    out_bitmapset(str, "modifiedCols", node->modifiedCols);
}

/*
 * A_Expr has no kind entry: the label is followed by the kind's words, and
 * only the operator kinds write their name.
 */
void _outAExpr(StringInfo str, const A_Expr *node)
{
    appendStringInfoString(str, "AEXPR");
    switch (node->kind) {
    case AX_OP:
        appendStringInfoChar(str, ' ');
        out_node(str, "name", node->name);
        break;
    case AX_AND:
        appendStringInfoString(str, " AND");
        break;
    case AX_OR:
        appendStringInfoString(str, " OR");
        break;
    case AX_NOT:
        appendStringInfoString(str, " NOT");
        break;
    case AX_OP_ANY:
        appendStringInfoChar(str, ' ');
        out_node(str, "name", node->name);
        appendStringInfoString(str, " ANY ");
        break;
    case AX_OP_ALL:
        appendStringInfoChar(str, ' ');
        out_node(str, "name", node->name);
        appendStringInfoString(str, " ALL ");
        break;
    case AX_DISTINCT:
        appendStringInfoString(str, " DISTINCT ");
        out_node(str, "name", node->name);
        break;
    case AX_NULLIF:
        appendStringInfoString(str, " NULLIF ");
        out_node(str, "name", node->name);
        break;
    case AX_OF:
        appendStringInfoString(str, " OF ");
        out_node(str, "name", node->name);
        break;
    case AX_IN:
        appendStringInfoString(str, " IN ");
        out_node(str, "name", node->name);
        break;
    default:
        appendStringInfoString(str, " ??");
        break;
    }
    out_node(str, "lexpr", node->lexpr);
    out_node(str, "rexpr", node->rexpr);
    out_int(str, "location", (int) node->location);
}

/*
 * Constraint writes its common fields first, then its kind as a word and
 * only the fields that kind uses; an unknown kind ends the entries.
 */
void _outConstraint(StringInfo str, const Constraint *node)
{
    appendStringInfoString(str, "CONSTRAINT");
    out_token(str, "conname", node->conname);
    out_bool(str, "deferrable", node->deferrable);
    out_bool(str, "initdeferred", node->initdeferred);
    out_int(str, "location", (int) node->location);
    appendStringInfoString(str, " :contype ");
    switch (node->contype) {
    case CK_NULL:
        appendStringInfoString(str, "NULL");
        break;
    case CK_NOT_NULL:
        appendStringInfoString(str, "NOT_NULL");
        break;
    case CK_DEFAULT:
        appendStringInfoString(str, "DEFAULT");
        out_node(str, "raw_expr", node->raw_expr);
        out_token(str, "cooked_expr", node->cooked_expr);
        break;
    case CK_CHECK:
        appendStringInfoString(str, "CHECK");
        out_bool(str, "is_no_inherit", node->is_no_inherit);
        out_node(str, "raw_expr", node->raw_expr);
        out_token(str, "cooked_expr", node->cooked_expr);
        break;
    case CK_PRIMARY_KEY:
    case CK_UNIQUE:
        appendStringInfoString(str, node->contype == CK_PRIMARY_KEY ? "PRIMARY_KEY" : "UNIQUE");
        out_node(str, "keys", node->keys);
        out_node(str, "options", node->options);
        out_token(str, "indexname", node->indexname);
        out_token(str, "indexspace", node->indexspace);
        break;
    case CK_EXCLUSION:
        appendStringInfoString(str, "EXCLUSION");
        out_node(str, "exclusions", node->exclusions);
        out_node(str, "options", node->options);
        out_token(str, "indexname", node->indexname);
        out_token(str, "indexspace", node->indexspace);
        out_token(str, "access_method", node->access_method);
        out_node(str, "where_clause", node->where_clause);
        break;
    case CK_FOREIGN_KEY:
        appendStringInfoString(str, "FOREIGN_KEY");
        out_node(str, "pktable", node->pktable);
        out_node(str, "fk_attrs", node->fk_attrs);
        out_node(str, "pk_attrs", node->pk_attrs);
        out_char(str, "fk_matchtype", node->fk_matchtype);
        out_char(str, "fk_upd_action", node->fk_upd_action);
        out_char(str, "fk_del_action", node->fk_del_action);
        out_node(str, "old_conpfeqop", node->old_conpfeqop);
        out_bool(str, "skip_validation", node->skip_validation);
        out_bool(str, "initially_valid", node->initially_valid);
        break;
    case CK_ATTR_DEFERRABLE:
        appendStringInfoString(str, "ATTR_DEFERRABLE");
        break;
    case CK_ATTR_NOT_DEFERRABLE:
        appendStringInfoString(str, "ATTR_NOT_DEFERRABLE");
        break;
    case CK_ATTR_DEFERRED:
        appendStringInfoString(str, "ATTR_DEFERRED");
        break;
    case CK_ATTR_IMMEDIATE:
        appendStringInfoString(str, "ATTR_IMMEDIATE");
        break;
    default:
        appendStringInfo(str, "<unrecognized_constraint %d>", (int) node->contype);
        break;
    }
}

/*
 * The path head names its relation by the relation's set of base relations
 * and its path_param_info by the outer relations it needs (an empty set
 * when unparameterized). Neither target is written itself: the relation
 * holds the path, so writing it would loop.
 */
void _outPathInfo(StringInfo str, const Path *node)
{
    out_int(str, "pathtype", (int) node->pathtype);
    out_bitmapset(str, "parent_relids", node->parent_rel ? node->parent_rel->relids : nullptr);
    out_bitmapset(str, "required_outer",
                  node->path_param_info ? node->path_param_info->ppi_req_outer : nullptr);
    appendStringInfo(str, " :rows %.0f", node->rows);
    appendStringInfo(str, " :startup_cost %.2f", node->startup_cost);
    appendStringInfo(str, " :total_cost %.2f", node->total_cost);
    out_node(str, "pathkeys", node->pathkeys);
}

void _outPath(StringInfo str, const Path *node)
{
    appendStringInfoString(str, "PATH");
    _outPathInfo(str, node);
}

/*
 * A class merged into another is no longer the class of its members: write
 * the class at the end of its merge chain in its place.
 */
void _outEquivalenceClass(StringInfo str, const EquivalenceClass *node)
{
    while (node->ec_merged_into != nullptr)
        node = node->ec_merged_into;
    appendStringInfoString(str, "EQUIVALENCECLASS");
    out_node(str, "ec_opfamilies", node->ec_opfamilies);
    out_uint(str, "ec_collation", (unsigned int) node->ec_collation);
    out_node(str, "ec_members", node->ec_members);
    out_node(str, "ec_sources", node->ec_sources);
    out_node(str, "ec_derives", node->ec_derives);
    out_bitmapset(str, "ec_relids", node->ec_relids);
    out_bool(str, "ec_has_const", node->ec_has_const);
    out_bool(str, "ec_has_volatile", node->ec_has_volatile);
    out_bool(str, "ec_below_outer_join", node->ec_below_outer_join);
    out_bool(str, "ec_broken", node->ec_broken);
    out_uint(str, "ec_sortref", (unsigned int) node->ec_sortref);
}
