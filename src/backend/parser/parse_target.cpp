/*
 * Target lists: output column names of expressions.
 */
#include "parser/parse_target.h"

#include "nodes/primnodes.h"
#include "utils/elog.h"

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

/* TODO(standin:parser): target-list analysis fills these in. */
char *FigureIndexColname(Node *node)
{
    const char *name = nullptr;
    FigureColnameInternal(node, &name);
    return const_cast<char *>(name);
}

TargetEntry *transformTargetEntry(ParseState *, Node *, Node *, char *, bool)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("target lists are not supported yet")));
}
List *transformTargetList(ParseState *, List *)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("target lists are not supported yet")));
}
List *transformExpressionList(ParseState *, List *)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("target lists are not supported yet")));
}
void markTargetListOrigins(ParseState *, List *) {}
Expr *transformAssignedExpr(ParseState *, Expr *, char *, int, List *, int)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("target lists are not supported yet")));
}
void updateTargetListEntry(ParseState *, TargetEntry *, char *, int, List *, int)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("target lists are not supported yet")));
}
List *checkInsertTargets(ParseState *, List *, List **)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("target lists are not supported yet")));
}
TupleDesc expandRecordVariable(ParseState *, Var *, int)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("target lists are not supported yet")));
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
