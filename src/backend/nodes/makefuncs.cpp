/*
 * Node constructors.
 */
#include "corvex.h"

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/value.h"
#include "utils/lsyscache.h"

// Allocates expression and parse-tree nodes with makeNode and fills them from the arguments, so a
// caller gets a usable node in one call. Lists and sub-trees passed in are stored by pointer, so
// the new node shares them with its caller. Several builders only work out arguments for another
// one: whole-row and target-entry Vars go through makeVar, null and boolean constants through
// makeConst. Location -1 stands for an unknown source position, and a field that a builder does
// not assign stays as makeNode delivers it.
Var *makeVar(uint32 varno, int16 varattno, Oid vartype, int32 vartypmod, Oid varcollid,
             uint32 varlevelsup)
{
    Var *var = makeNode(Var);
    var->varno = varno;
    var->varattno = varattno;
    var->vartype = vartype;
    var->vartypmod = vartypmod;
    var->varcollid = varcollid;
    var->varlevelsup = varlevelsup;
    /* The original position, kept when the planner renumbers varno/varattno. */
    var->varnoold = varno;
    var->varoattno = varattno;
    var->location = -1;
    return var;
}

// The entry's resno becomes the attribute number, and the final 0 puts the Var at the current
// query level. An entry with resno 3 and varno 2 gives a Var for column 3 of relation 2.
Var *makeVarFromTargetEntry(uint32 varno, const TargetEntry *tle)
{
    const Node *expr = (const Node *) tle->expr;
    return makeVar(varno, tle->resno, exprType(expr), exprTypmod(expr), exprCollation(expr), 0);
}

TargetEntry *makeTargetEntry(Expr *expr, int16 resno, char *resname, bool resjunk)
{
    TargetEntry *tle = makeNode(TargetEntry);
    tle->expr = expr;
    tle->resno = resno;
    tle->resname = resname;
    tle->resjunk = resjunk;
    return tle;
}

TargetEntry *flatCopyTargetEntry(const TargetEntry *src_tle)
{
    Assert(IsA(src_tle, TargetEntry));
    TargetEntry *tle = makeNode(TargetEntry);
    // A flat copy: resno or resjunk can be changed in the copy alone, but expr and resname still
    // point at the source's data.
    memcpy(tle, src_tle, sizeof(TargetEntry));
    return tle;
}

FromExpr *makeFromExpr(List *fromlist, Node *quals)
{
    FromExpr *f = makeNode(FromExpr);
    f->fromlist = fromlist;
    f->quals = quals;
    return f;
}

// Nothing is looked up or checked here, so constlen and constbyval must already fit consttype. A
// by-reference constvalue is a pointer and is not copied.
Const *makeConst(Oid consttype, int32 consttypmod, Oid constcollid, int32 constlen, Datum constvalue,
                 bool constisnull, bool constbyval)
{
    Const *cnst = makeNode(Const);
    cnst->consttype = consttype;
    cnst->consttypmod = consttypmod;
    cnst->constcollid = constcollid;
    cnst->constlen = constlen;
    cnst->constvalue = constvalue;
    cnst->constisnull = constisnull;
    cnst->constbyval = constbyval;
    cnst->location = -1;
    return cnst;
}

Const *makeNullConst(Oid consttype, int32 consttypmod, Oid constcollid)
{
    int16 typLen;
    bool typByVal;
    // Length and by-value flag come from the type itself, so that even a null constant describes
    // its type correctly. The zero datum is only a filler, as constisnull is true.
    get_typlenbyval(consttype, &typLen, &typByVal);
    return makeConst(consttype, consttypmod, constcollid, (int32) typLen, (Datum) 0, true, typByVal);
}

Node *makeBoolConst(bool value, bool isnull)
{
    return (Node *) makeConst(BOOLOID, -1, InvalidOid, 1, BoolGetDatum(value), isnull, true);
}

Expr *makeBoolExpr(BoolOperator boolop, List *args, int location)
{
    BoolExpr *b = makeNode(BoolExpr);
    b->boolop = boolop;
    b->args = args;
    b->location = location;
    return (Expr *) b;
}

Alias *makeAlias(const char *aliasname, List *colnames)
{
    Alias *a = makeNode(Alias);
    // The name is duplicated, so the caller may release or reuse its string; colnames stays
    // shared.
    a->aliasname = pstrdup(aliasname);
    a->colnames = colnames;
    return a;
}

RelabelType *makeRelabelType(Expr *arg, Oid rtype, int32 rtypmod, Oid rcollid, CallDisplayForm rformat)
{
    RelabelType *r = makeNode(RelabelType);
    r->arg = arg;
    r->resulttype = rtype;
    r->resulttypmod = rtypmod;
    r->resultcollid = rcollid;
    r->relabelformat = rformat;
    r->location = -1;
    return r;
}

RangeVar *makeRangeVar(char *schemaname, char *relname, int location)
{
    RangeVar *r = makeNode(RangeVar);
    r->schemaname = schemaname;
    r->relname = relname;
    r->inhOpt = INHERIT_BY_SETTING;
    r->relpersistence = 'p'; /* permanent */
    r->location = location;
    return r;
}

FuncExpr *makeFuncExpr(Oid funcid, Oid rettype, List *args, Oid funccollid, Oid inputcollid,
                       CallDisplayForm fformat)
{
    FuncExpr *f = makeNode(FuncExpr);
    f->funcid = funcid;
    f->funcresulttype = rettype;
    // A caller that builds a call to a set-returning function must set this flag afterwards,
    // because expression_returns_set relies on it.
    f->funcretset = false;
    f->funcformat = fformat;
    f->funccollid = funccollid;
    f->inputcollid = inputcollid;
    f->args = args;
    f->location = -1;
    return f;
}


A_Expr *makeA_Expr(RawExprKind kind, List *name, Node *lexpr, Node *rexpr, int location)
{
    A_Expr *a = makeNode(A_Expr);
    a->kind = kind;
    a->name = name;
    a->lexpr = lexpr;
    a->rexpr = rexpr;
    a->location = location;
    return a;
}

A_Expr *makeSimpleA_Expr(RawExprKind kind, char *name, Node *lexpr, Node *rexpr, int location)
{
    return makeA_Expr(kind, list_make1(makeString(name)), lexpr, rexpr, location);
}

// Attribute number 0 means the whole row. A function returning int4 gives attribute 1 of type int4
// when allowScalar is true, and attribute 0 of type RECORD when it is false.
Var *makeWholeRowVar(RangeTblEntry *rte, uint32 varno, uint32 varlevelsup, bool allowScalar)
{
    switch (rte->rtekind) {
    case RE_RELATION: {
        Oid toid = get_rel_type_id(rte->relid);
        if (!OidIsValid(toid))
            elog(ERROR, "could not find type OID for relation %u", rte->relid);
        return makeVar(varno, 0, toid, -1, InvalidOid, varlevelsup);
    }
    case RE_FUNCTION: {
        Oid toid = exprType(rte->funcexpr);
        if (type_is_rowtype(toid))
            return makeVar(varno, 0, toid, -1, InvalidOid, varlevelsup);
        /* A scalar function's single output column stands for its row. */
        if (allowScalar)
            return makeVar(varno, 1, toid, -1, exprCollation(rte->funcexpr), varlevelsup);
        break;
    }
    // The other kinds of entry have no named row type to look up, so they share the RECORD result
    // below.
    default:
        break;
    }
    return makeVar(varno, 0, RECORDOID, -1, InvalidOid, varlevelsup);
}

TypeName *makeTypeName(char *typnam)
{
    return makeTypeNameFromNameList(list_make1(makeString(typnam)));
}

// Identifies the type by name only; makeTypeNameFromOid is the counterpart that starts from a
// known OID and leaves names unset.
TypeName *makeTypeNameFromNameList(List *names)
{
    TypeName *n = makeNode(TypeName);
    n->names = names;
    n->typmods = NIL;
    n->typemod = -1;
    n->location = -1;
    return n;
}

TypeName *makeTypeNameFromOid(Oid typeOid, int32 typmod)
{
    TypeName *n = makeNode(TypeName);
    n->typeOid = typeOid;
    n->typemod = typmod;
    n->location = -1;
    return n;
}

DefElem *makeDefElem(char *name, Node *arg)
{
    return makeDefElemExtended(nullptr, name, arg, OA_UNSPECIFIED);
}

DefElem *makeDefElemExtended(char *nameSpace, char *name, Node *arg, OptionAction defaction)
{
    DefElem *res = makeNode(DefElem);
    res->defnamespace = nameSpace;
    res->defname = name;
    res->arg = arg;
    res->defaction = defaction;
    return res;
}
