/*
 * Target lists: select lists and their "*" expansion, output column names
 * and origins, INSERT column lists, and assignments into columns of the
 * target relation through subscripts and field names.
 */
#include "parser/parse_target.h"

#include "access/htup.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "commands/dbcommands.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/primnodes.h"
#include "parser/parse_coerce.h"
#include "parser/parse_expr.h"
#include "parser/parse_relation.h"
#include "parser/parse_type.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/typcache.h"

namespace {

/* How sure a name is: a cast's type name yields to a better name from its argument. */
enum NameStrength { NAME_NONE = 0, NAME_WEAK = 1, NAME_STRONG = 2 };

const char *last_field_name(List *names)
{
    const char *fname = nullptr;
    ListItem *lc;
    foreach (lc, names) {
        Node *n = (Node *) lfirst(lc);
        if (IsA(n, String))
            fname = strVal(n);
    }
    return fname;
}

int FigureColnameInternal(Node *node, const char **name)
{
    int strength = NAME_NONE;
    if (node == nullptr)
        return strength;

    switch (nodeTag(node)) {
    case T_ColumnRef: {
        const char *fname = last_field_name(((ColumnRef *) node)->fields);
        if (fname != nullptr) {
            *name = fname;
            return NAME_STRONG;
        }
        break;
    }
    case T_A_Indirection: {
        A_Indirection *ind = (A_Indirection *) node;
        const char *fname = last_field_name(ind->indirection);
        if (fname != nullptr) {
            *name = fname;
            return NAME_STRONG;
        }
        return FigureColnameInternal(ind->arg, name);
    }
    case T_FuncCall:
        *name = strVal(llast(((FuncCall *) node)->funcname));
        return NAME_STRONG;
    case T_A_Expr:
        if (((A_Expr *) node)->kind == AX_NULLIF) {
            *name = "nullif";
            return NAME_STRONG;
        }
        break;
    case T_TypeCast:
        strength = FigureColnameInternal(((TypeCast *) node)->arg, name);
        if (strength <= NAME_WEAK) {
            TypeName *tn = ((TypeCast *) node)->typeName;
            if (tn != nullptr) {
                *name = strVal(llast(tn->names));
                return NAME_WEAK;
            }
        }
        break;
    case T_CollateClause:
        return FigureColnameInternal(((CollateClause *) node)->arg, name);
    case T_SubLink:
        switch (((SubLink *) node)->subLinkType) {
        case SUBLINK_EXISTS:
            *name = "exists";
            return NAME_STRONG;
        case SUBLINK_ARRAY:
            *name = "array";
            return NAME_STRONG;
        case SUBLINK_EXPR: {
            Node *sub = ((SubLink *) node)->subselect;
            if (sub != nullptr && IsA(sub, Query)) {
                Query *query = (Query *) sub;
                if (query->targetList != NIL) {
                    TargetEntry *te = (TargetEntry *) linitial(query->targetList);
                    if (te->resname != nullptr) {
                        *name = te->resname;
                        return NAME_STRONG;
                    }
                }
            }
            break;
        }
        default:
            break;
        }
        break;
    case T_CaseExpr:
        strength = FigureColnameInternal((Node *) ((CaseExpr *) node)->defresult, name);
        if (strength <= NAME_WEAK) {
            *name = "case";
            return NAME_WEAK;
        }
        break;
    case T_A_ArrayExpr:
        *name = "array";
        return NAME_STRONG;
    case T_RowExpr:
        *name = "row";
        return NAME_STRONG;
    case T_CoalesceExpr:
        *name = "coalesce";
        return NAME_STRONG;
    case T_MinMaxExpr:
        *name = ((MinMaxExpr *) node)->op == MINMAX_GREATEST ? "greatest" : "least";
        return NAME_STRONG;
    case T_XmlExpr:
        switch (((XmlExpr *) node)->op) {
        case XMLOP_CONCAT:
            *name = "xmlconcat";
            return NAME_STRONG;
        case XMLOP_ELEMENT:
            *name = "xmlelement";
            return NAME_STRONG;
        case XMLOP_FOREST:
            *name = "xmlforest";
            return NAME_STRONG;
        case XMLOP_PARSE:
            *name = "xmlparse";
            return NAME_STRONG;
        case XMLOP_PI:
            *name = "xmlpi";
            return NAME_STRONG;
        case XMLOP_ROOT:
            *name = "xmlroot";
            return NAME_STRONG;
        case XMLOP_SERIALIZE:
            *name = "xmlserialize";
            return NAME_STRONG;
        case XMLOP_IS_DOCUMENT:
            break;
        }
        break;
    case T_XmlSerialize:
        *name = "xmlserialize";
        return NAME_STRONG;
    default:
        break;
    }
    return strength;
}

} // namespace

char *FigureColname(Node *node)
{
    const char *name = nullptr;
    FigureColnameInternal(node, &name);
    return const_cast<char *>(name != nullptr ? name : "?column?");
}


char *FigureIndexColname(Node *node)
{
    const char *name = nullptr;
    FigureColnameInternal(node, &name);
    return const_cast<char *>(name);
}

TargetEntry *get_tle_by_resno(List *tlist, int resno)
{
    ListItem *lc;
    foreach (lc, tlist) {
        TargetEntry *tle = (TargetEntry *) lfirst(lc);
        if (tle->resno == resno)
            return tle;
    }
    return nullptr;
}

namespace {

List *ExpandRowReference(ParseState *pstate, Node *expr, bool targetlist);

/* What a CTE's query returns: its target list, or the RETURNING list of a data change. */
List *cte_target_list(CommonTableExpr *cte)
{
    Query *query = (Query *) cte->ctequery;
    Assert(IsA(query, Query));
    return query->commandType == CommandType::Select ? query->targetList : query->returningList;
}

TargetEntry *subquery_output_column(List *tlist, RangeTblEntry *rte, int attnum,
                                    const char *routine = __builtin_FUNCTION())
{
    TargetEntry *ste = get_tle_by_resno(tlist, attnum);
    if (ste == nullptr || ste->resjunk)
        elog_as(routine, ERROR, "subquery %s does not have attribute %d", rte->eref->aliasname, attnum);
    return ste;
}

/* Without the flag the values come back plain, read through the entry's SELECT right. */
List *ExpandSingleTable(ParseState *pstate, RangeTblEntry *rte, int location, bool targetlist)
{
    int sublevels_up;
    int rtindex = RTERangeTablePosn(pstate, rte, &sublevels_up);
    if (targetlist)
        return expandRelAttrs(pstate, rte, rtindex, sublevels_up, location);

    List *vars;
    expandRTE(rte, rtindex, sublevels_up, location, false, nullptr, &vars);
    rte->requiredPerms |= ACL_SELECT;
    ListItem *lc;
    foreach (lc, vars)
        markVarForSelectPriv(pstate, (Var *) lfirst(lc), rte);
    return vars;
}

List *ExpandAllTables(ParseState *pstate, int location, bool targetlist)
{
    if (pstate->columnScope == NIL)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("SELECT * with no tables specified is not valid"),
                        parser_errposition(pstate, location)));
    List *target = NIL;
    ListItem *lc;
    foreach (lc, pstate->columnScope) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(lc);
        if (targetlist)
            target = list_concat(target, expandRelAttrs(pstate, rte, RTERangeTablePosn(pstate, rte, nullptr), 0,
                                                        location));
        else
            target = list_concat(target, ExpandSingleTable(pstate, rte, location, false));
    }
    return target;
}

enum class StarQualifier { Table, CrossDatabase, TooMany };

List *ExpandColumnRefStar(ParseState *pstate, ColumnRef *cref, bool targetlist)
{
    List *fields = cref->fields;
    int numnames = list_length(fields);

    /* A bare star is never offered to the hooks. */
    if (numnames == 1)
        return ExpandAllTables(pstate, cref->location, targetlist);

    if (pstate->preColumnRefHook != nullptr) {
        Node *node = pstate->preColumnRefHook(pstate, cref);
        if (node != nullptr)
            return ExpandRowReference(pstate, node, targetlist);
    }

    StarQualifier kind = StarQualifier::Table;
    const char *nspname = nullptr;
    const char *relname = nullptr;
    switch (numnames) {
    case 2:
        relname = strVal(linitial(fields));
        break;
    case 3:
        nspname = strVal(linitial(fields));
        relname = strVal(lsecond(fields));
        break;
    case 4: {
        const char *catname = strVal(linitial(fields));
        if (strcmp(catname, get_database_name(MyDatabaseId)) != 0) {
            kind = StarQualifier::CrossDatabase;
            break;
        }
        nspname = strVal(lsecond(fields));
        relname = strVal(list_nth(fields, 2));
        break;
    }
    default:
        kind = StarQualifier::TooMany;
        break;
    }

    RangeTblEntry *rte = nullptr;
    if (relname != nullptr) {
        int levels_up;
        rte = refnameRangeTblEntry(pstate, nspname, relname, cref->location, &levels_up);
    }

    if (pstate->postColumnRefHook != nullptr) {
        Node *node = pstate->postColumnRefHook(pstate, cref, (Node *) rte);
        if (node != nullptr) {
            if (rte != nullptr)
                ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_COLUMN),
                                errmsg("column reference \"%s\" is ambiguous", NameListToString(fields)),
                                parser_errposition(pstate, cref->location)));
            return ExpandRowReference(pstate, node, targetlist);
        }
    }

    if (rte == nullptr) {
        if (kind == StarQualifier::CrossDatabase)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cross-database references are not implemented: %s", NameListToString(fields)),
                            parser_errposition(pstate, cref->location)));
        if (kind == StarQualifier::TooMany)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("improper qualified name (too many dotted names): %s", NameListToString(fields)),
                            parser_errposition(pstate, cref->location)));
        errorMissingRTE(pstate, makeRangeVar(const_cast<char *>(nspname), const_cast<char *>(relname), cref->location));
    }
    return ExpandSingleTable(pstate, rte, cref->location, targetlist);
}

List *ExpandIndirectionStar(ParseState *pstate, A_Indirection *ind, bool targetlist)
{
    A_Indirection *base = (A_Indirection *) copyObject(ind);
    base->indirection = list_truncate(base->indirection, list_length(base->indirection) - 1);
    Node *expr = transformExpr(pstate, (Node *) base);
    return ExpandRowReference(pstate, expr, targetlist);
}

List *ExpandRowReference(ParseState *pstate, Node *expr, bool targetlist)
{
    if (IsA(expr, Var) && ((Var *) expr)->varattno == 0) {
        Var *var = (Var *) expr;
        RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, (int) var->varno, (int) var->varlevelsup);
        return ExpandSingleTable(pstate, rte, var->location, targetlist);
    }

    TupleDesc tupleDesc;
    if (IsA(expr, Var) && ((Var *) expr)->vartype == RECORDOID)
        tupleDesc = expandRecordVariable(pstate, (Var *) expr, 0);
    else if (get_expr_result_type(expr, nullptr, &tupleDesc) != RESULT_COMPOSITE)
        tupleDesc = lookup_rowtype_tupdesc_copy(exprType(expr), exprTypmod(expr));

    List *result = NIL;
    for (int i = 0; i < tupleDesc->natts; i++) {
        Form_qx_attribute att = tupleDesc->attrs[i];
        if (att->attisdropped)
            continue;
        FieldSelect *fselect = makeNode(FieldSelect);
        fselect->arg = (Expr *) copyObject(expr);
        fselect->fieldnum = (int16) (i + 1);
        fselect->resulttype = att->atttypid;
        fselect->resulttypmod = att->atttypmod;
        fselect->resultcollid = att->attcollation;
        if (targetlist)
            result = lappend(result, makeTargetEntry((Expr *) fselect, (int16) pstate->nextResultNumber++,
                                                     pstrdup(NameStr(att->attname)), false));
        else
            result = lappend(result, fselect);
    }
    return result;
}

bool is_star_column_ref(Node *node)
{
    return node != nullptr && IsA(node, ColumnRef) && IsA(llast(((ColumnRef *) node)->fields), A_Star);
}

bool is_star_indirection(Node *node)
{
    return node != nullptr && IsA(node, A_Indirection) && IsA(llast(((A_Indirection *) node)->indirection), A_Star);
}

/* The star forms of a select list or expression list, else null with *expanded false. */
List *expand_star_form(ParseState *pstate, Node *node, bool targetlist, bool *expanded)
{
    *expanded = true;
    if (is_star_column_ref(node))
        return ExpandColumnRefStar(pstate, (ColumnRef *) node, targetlist);
    if (is_star_indirection(node))
        return ExpandIndirectionStar(pstate, (A_Indirection *) node, targetlist);
    *expanded = false;
    return NIL;
}

void markTargetListOrigin(ParseState *pstate, TargetEntry *tle, Var *var, int levelsup)
{
    if (var == nullptr || !IsA(var, Var))
        return;
    int netlevelsup = (int) var->varlevelsup + levelsup;
    RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, (int) var->varno, netlevelsup);
    int attnum = var->varattno;

    switch (rte->rtekind) {
    case RE_RELATION:
        tle->resorigtbl = rte->relid;
        tle->resorigcol = (int16) attnum;
        break;
    case RE_SUBQUERY:
        if (attnum != 0) {
            TargetEntry *ste = subquery_output_column(rte->subquery->targetList, rte, attnum);
            tle->resorigtbl = ste->resorigtbl;
            tle->resorigcol = ste->resorigcol;
        }
        break;
    case RE_JOIN:
        if (attnum != 0) {
            Var *aliasvar = (Var *) list_nth(rte->joinaliasvars, attnum - 1);
            markTargetListOrigin(pstate, tle, aliasvar, netlevelsup);
        }
        break;
    case RE_FUNCTION:
    case RE_VALUES:
        break;
    case RE_CTE:
        if (attnum != 0 && !rte->self_reference) {
            CommonTableExpr *cte = GetCTEForRTE(pstate, rte, netlevelsup);
            TargetEntry *ste = subquery_output_column(cte_target_list(cte), rte, attnum);
            tle->resorigtbl = ste->resorigtbl;
            tle->resorigcol = ste->resorigcol;
        }
        break;
    }
}

/* Raised for its caller, the routine named. */
[[noreturn]] void assignment_type_mismatch(const char *routine, ParseState *pstate, const char *fmt, const char *name,
                                           Oid target, Oid actual, int location)
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg(fmt, name, format_type_be(target), format_type_be(actual)),
                errhint("You will need to rewrite or cast the expression."), parser_errposition(pstate, location)));
}

Node *transformAssignmentIndirection(ParseState *pstate, Node *basenode, const char *targetName, bool targetIsArray,
                                     Oid targetTypeId, int32 targetTypMod, Oid targetCollation,
                                     ListItem *indirection, Node *rhs, int location);

Node *transformAssignmentSubscripts(ParseState *pstate, Node *basenode, const char *targetName, Oid targetTypeId,
                                    int32 targetTypMod, Oid targetCollation, List *subscripts, bool isSlice,
                                    ListItem *next_indirection, Node *rhs, int location)
{
    Assert(subscripts != NIL);
    Oid arrayType = targetTypeId;
    int32 arrayTypMod = targetTypMod;
    Oid elementTypeId = transformArrayType(&arrayType, &arrayTypMod);

    Oid typeNeeded = isSlice ? arrayType : elementTypeId;
    /* Through a domain, the array's own collation applies. */
    Oid collationNeeded = arrayType == targetTypeId ? targetCollation : get_typcollation(arrayType);

    rhs = transformAssignmentIndirection(pstate, nullptr, targetName, true, typeNeeded, arrayTypMod,
                                         collationNeeded, next_indirection, rhs, location);
    Node *result = (Node *) transformArraySubscripts(pstate, basenode, arrayType, elementTypeId, arrayTypMod,
                                                     subscripts, rhs);

    /* Back to the domain, so that its checks run on the new array. */
    if (arrayType != targetTypeId) {
        Node *coerced = coerce_to_target_type(pstate, result, exprType(result), targetTypeId, targetTypMod,
                                              CAST_ASSIGNMENT, COERCIONFORM_IMPLICIT_CAST, -1);
        if (coerced == nullptr)
            ereport(ERROR, (errcode(ERRCODE_CANNOT_COERCE),
                            errmsg("cannot cast type %s to %s", format_type_be(exprType(result)),
                                   format_type_be(targetTypeId)),
                            parser_errposition(pstate, location)));
        result = coerced;
    }
    return result;
}

Node *transformAssignmentIndirection(ParseState *pstate, Node *basenode, const char *targetName, bool targetIsArray,
                                     Oid targetTypeId, int32 targetTypMod, Oid targetCollation,
                                     ListItem *indirection, Node *rhs, int location)
{
    if (indirection != nullptr && basenode == nullptr) {
        /* Stands for the current value of the field or element being replaced. */
        CaseTestExpr *ctest = makeNode(CaseTestExpr);
        ctest->typeId = targetTypeId;
        ctest->typeMod = targetTypMod;
        ctest->collation = targetCollation;
        basenode = (Node *) ctest;
    }

    List *subscripts = NIL;
    bool isSlice = false;
    for (ListItem *i = indirection; i != nullptr; i = lnext(i)) {
        Node *n = (Node *) lfirst(i);
        if (IsA(n, A_Indices)) {
            subscripts = lappend(subscripts, n);
            if (((A_Indices *) n)->lidx != nullptr)
                isSlice = true;
            continue;
        }
        if (IsA(n, A_Star))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("row expansion via \"*\" is not supported here"),
                            parser_errposition(pstate, location)));
        Assert(IsA(n, String));
        if (subscripts != NIL)
            return transformAssignmentSubscripts(pstate, basenode, targetName, targetTypeId, targetTypMod,
                                                 targetCollation, subscripts, isSlice, i, rhs, location);

        const char *field = strVal(n);
        Oid typrelid = typeidTypeRelid(targetTypeId);
        if (!OidIsValid(typrelid))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("cannot assign to field \"%s\" of column \"%s\" because its type %s is not a composite type",
                                   field, targetName, format_type_be(targetTypeId)),
                            parser_errposition(pstate, location)));
        int16 attnum = get_attnum(typrelid, field);
        if (attnum == 0)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("cannot assign to field \"%s\" of column \"%s\" because there is no such column in data type %s",
                                   field, targetName, format_type_be(targetTypeId)),
                            parser_errposition(pstate, location)));
        if (attnum < 0)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("cannot assign to system column \"%s\"", field),
                            parser_errposition(pstate, location)));

        Oid fieldTypeId;
        int32 fieldTypMod;
        Oid fieldCollation;
        get_atttypetypmodcoll(typrelid, attnum, &fieldTypeId, &fieldTypMod, &fieldCollation);
        rhs = transformAssignmentIndirection(pstate, nullptr, field, false, fieldTypeId, fieldTypMod, fieldCollation,
                                             lnext(i), rhs, location);

        FieldStore *fstore = makeNode(FieldStore);
        fstore->arg = (Expr *) basenode;
        fstore->newvals = list_make1(rhs);
        fstore->fieldnums = list_make1_int(attnum);
        fstore->resulttype = targetTypeId;
        return (Node *) fstore;
    }

    if (subscripts != NIL)
        return transformAssignmentSubscripts(pstate, basenode, targetName, targetTypeId, targetTypMod,
                                             targetCollation, subscripts, isSlice, nullptr, rhs, location);

    Node *result = coerce_to_target_type(pstate, rhs, exprType(rhs), targetTypeId, targetTypMod, CAST_ASSIGNMENT,
                                         COERCIONFORM_IMPLICIT_CAST, -1);
    if (result == nullptr)
        assignment_type_mismatch(QX_FUNCNAME_MACRO, pstate,
                                 targetIsArray
                                     ? "array assignment to \"%s\" requires type %s but expression is of type %s"
                                     : "subfield \"%s\" is of type %s but expression is of type %s",
                                 targetName, targetTypeId, exprType(rhs), location);
    return result;
}

} // namespace

TargetEntry *transformTargetEntry(ParseState *pstate, Node *node, Node *expr, char *colname, bool resjunk)
{
    if (expr == nullptr)
        expr = transformExpr(pstate, node);
    if (colname == nullptr && !resjunk)
        colname = FigureColname(node);
    return makeTargetEntry((Expr *) expr, (int16) pstate->nextResultNumber++, colname, resjunk);
}

List *transformTargetList(ParseState *pstate, List *targetlist)
{
    List *result = NIL;
    ListItem *lc;
    foreach (lc, targetlist) {
        ResTarget *res = (ResTarget *) lfirst(lc);
        Assert(IsA(res, ResTarget));
        bool expanded;
        List *stars = expand_star_form(pstate, res->val, true, &expanded);
        if (expanded)
            result = list_concat(result, stars);
        else
            result = lappend(result, transformTargetEntry(pstate, res->val, nullptr, res->name, false));
    }
    return result;
}

List *transformExpressionList(ParseState *pstate, List *exprlist)
{
    List *result = NIL;
    ListItem *lc;
    foreach (lc, exprlist) {
        Node *e = (Node *) lfirst(lc);
        bool expanded;
        List *stars = expand_star_form(pstate, e, false, &expanded);
        if (expanded)
            result = list_concat(result, stars);
        else
            result = lappend(result, transformExpr(pstate, e));
    }
    return result;
}

List *transformOwnExpressionList(ParseState *pstate, List *exprlist)
{
    for (ListItem *lc = list_head(exprlist); lc != nullptr; lc = lnext(lc))
        if (is_star_column_ref((Node *) lfirst(lc)) || is_star_indirection((Node *) lfirst(lc)))
            return transformExpressionList(pstate, exprlist);
    for (ListItem *lc = list_head(exprlist); lc != nullptr; lc = lnext(lc))
        lfirst(lc) = transformExpr(pstate, (Node *) lfirst(lc));
    return exprlist;
}

void markTargetListOrigins(ParseState *pstate, List *targetlist)
{
    ListItem *lc;
    foreach (lc, targetlist) {
        TargetEntry *tle = (TargetEntry *) lfirst(lc);
        markTargetListOrigin(pstate, tle, (Var *) tle->expr, 0);
    }
}

Expr *transformAssignedExpr(ParseState *pstate, Expr *expr, char *colname, int attrno, List *indirection,
                            int location)
{
    RelationData *rd = pstate->targetRelation;
    Assert(rd != nullptr);
    if (attrno <= 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot assign to system column \"%s\"", colname),
                        parser_errposition(pstate, location)));
    Oid attrtype = attnumTypeId(rd, attrno);
    int32 attrtypmod = RelationGetDescr(rd)->attrs[attrno - 1]->atttypmod;
    Oid attrcollation = attnumCollationId(rd, attrno);

    if (expr != nullptr && IsA(expr, SetToDefault)) {
        SetToDefault *def = (SetToDefault *) expr;
        def->typeId = attrtype;
        def->typeMod = attrtypmod;
        def->collation = attrcollation;
        if (indirection != NIL) {
            if (IsA(linitial(indirection), A_Indices))
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot set an array element to DEFAULT"),
                                parser_errposition(pstate, location)));
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot set a subfield to DEFAULT"),
                            parser_errposition(pstate, location)));
        }
    }

    Oid type_id = exprType((Node *) expr);
    if (indirection != NIL) {
        /* INSERT builds the new value from nothing; UPDATE from the column's current one. */
        Node *colVar = pstate->isInsert ? (Node *) makeNullConst(attrtype, attrtypmod, attrcollation)
                                        : (Node *) make_var(pstate, pstate->targetRangeEntry, attrno, location);
        return (Expr *) transformAssignmentIndirection(pstate, colVar, colname, false, attrtype, attrtypmod,
                                                       attrcollation, list_head(indirection), (Node *) expr, location);
    }

    Node *result = coerce_to_target_type(pstate, (Node *) expr, type_id, attrtype, attrtypmod, CAST_ASSIGNMENT,
                                         COERCIONFORM_IMPLICIT_CAST, -1);
    if (result == nullptr)
        assignment_type_mismatch(QX_FUNCNAME_MACRO, pstate, "column \"%s\" is of type %s but expression is of type %s",
                                 colname, attrtype, type_id, exprLocation((Node *) expr));
    return (Expr *) result;
}

void updateTargetListEntry(ParseState *pstate, TargetEntry *tle, char *colname, int attrno, List *indirection,
                           int location)
{
    tle->expr = transformAssignedExpr(pstate, tle->expr, colname, attrno, indirection, location);
    tle->resno = (int16) attrno;
    tle->resname = colname;
}

List *checkInsertTargets(ParseState *pstate, List *cols, List **attrnos)
{
    RelationData *rd = pstate->targetRelation;
    *attrnos = NIL;

    if (cols == NIL) {
        TupleDesc desc = RelationGetDescr(rd);
        for (int i = 0; i < desc->natts; i++) {
            Form_qx_attribute att = desc->attrs[i];
            if (att->attisdropped)
                continue;
            ResTarget *col = makeNode(ResTarget);
            col->name = pstrdup(NameStr(att->attname));
            col->indirection = NIL;
            col->val = nullptr;
            col->location = -1;
            cols = lappend(cols, col);
            *attrnos = lappend_int(*attrnos, i + 1);
        }
        return cols;
    }

    /* Several assignments into parts of one column may combine; a whole one may not. */
    Bitmapset *wholecols = nullptr;
    Bitmapset *partialcols = nullptr;
    ListItem *lc;
    foreach (lc, cols) {
        ResTarget *col = (ResTarget *) lfirst(lc);
        int attrno = attnameAttNum(rd, col->name, false);
        if (attrno == 0)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" of relation \"%s\" does not exist", col->name,
                                   RelationGetRelationName(rd)),
                            parser_errposition(pstate, col->location)));
        bool twice = col->indirection == NIL ? bms_is_member(attrno, wholecols) || bms_is_member(attrno, partialcols)
                                             : bms_is_member(attrno, wholecols);
        if (twice)
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN), errmsg("column \"%s\" specified more than once", col->name),
                            parser_errposition(pstate, col->location)));
        if (col->indirection == NIL)
            wholecols = bms_add_member(wholecols, attrno);
        else
            partialcols = bms_add_member(partialcols, attrno);
        *attrnos = lappend_int(*attrnos, attrno);
    }
    return cols;
}

TupleDesc expandRecordVariable(ParseState *pstate, Var *var, int levelsup)
{
    Assert(IsA(var, Var));
    Assert(var->vartype == RECORDOID);
    int netlevelsup = (int) var->varlevelsup + levelsup;
    RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, (int) var->varno, netlevelsup);
    int attnum = var->varattno;

    if (attnum == 0) {
        /* A whole row of an entry without a named row type: describe it from its columns. */
        List *names, *vars;
        expandRTE(rte, (int) var->varno, 0, var->location, false, &names, &vars);
        TupleDesc desc = CreateTemplateTupleDesc(list_length(vars), false);
        int i = 1;
        ListItem *ln = list_head(names);
        ListItem *lv;
        foreach (lv, vars) {
            Node *varnode = (Node *) lfirst(lv);
            TupleDescInitEntry(desc, (int16) i, strVal(lfirst(ln)), exprType(varnode), exprTypmod(varnode), 0);
            TupleDescInitEntryCollation(desc, (int16) i, exprCollation(varnode));
            i++;
            ln = lnext(ln);
        }
        return desc;
    }

    Node *expr = (Node *) var;
    switch (rte->rtekind) {
    case RE_RELATION:
    case RE_VALUES:
    case RE_FUNCTION:
        break;
    case RE_SUBQUERY: {
        TargetEntry *ste = subquery_output_column(rte->subquery->targetList, rte, attnum);
        expr = (Node *) ste->expr;
        if (IsA(expr, Var)) {
            /* Continue inside the sub-query, one level below this one. */
            ParseState mypstate{};
            mypstate.parentState = pstate;
            mypstate.rangeTable = rte->subquery->rtable;
            return expandRecordVariable(&mypstate, (Var *) expr, 0);
        }
        break;
    }
    case RE_JOIN:
        expr = (Node *) list_nth(rte->joinaliasvars, attnum - 1);
        if (IsA(expr, Var))
            return expandRecordVariable(pstate, (Var *) expr, netlevelsup);
        break;
    case RE_CTE:
        if (!rte->self_reference) {
            CommonTableExpr *cte = GetCTEForRTE(pstate, rte, netlevelsup);
            TargetEntry *ste = subquery_output_column(cte_target_list(cte), rte, attnum);
            expr = (Node *) ste->expr;
            if (IsA(expr, Var)) {
                /* The CTE's query sits below the level that holds the WITH list. */
                ParseState *owner = pstate;
                for (int up = 0; up < (int) rte->ctelevelsup + netlevelsup; up++)
                    owner = owner->parentState;
                ParseState mypstate{};
                mypstate.parentState = owner;
                mypstate.rangeTable = ((Query *) cte->ctequery)->rtable;
                return expandRecordVariable(&mypstate, (Var *) expr, 0);
            }
        }
        break;
    }

    TupleDesc tupleDesc;
    if (get_expr_result_type(expr, nullptr, &tupleDesc) != RESULT_COMPOSITE)
        tupleDesc = lookup_rowtype_tupdesc_copy(exprType(expr), exprTypmod(expr));
    return tupleDesc;
}
