// Small builders of the expression nodes the function-manager tests pass as
// call sites.
#pragma once

#include "corvex.h"

#include "nodes/primnodes.h"

inline Const *test_const(Oid type, Oid collation = InvalidOid)
{
    Const *c = makeNode(Const);
    c->consttype = type;
    c->consttypmod = -1;
    c->constcollid = collation;
    c->constlen = -1;
    c->constisnull = true;
    c->location = -1;
    return c;
}

inline Param *test_param(ParameterKind kind, Oid type)
{
    Param *p = makeNode(Param);
    p->paramkind = kind;
    p->paramid = 1;
    p->paramtype = type;
    p->paramtypmod = -1;
    p->location = -1;
    return p;
}

inline FuncExpr *test_funcexpr(Oid funcid, Oid rettype, List *args, Oid inputcollid = InvalidOid)
{
    FuncExpr *f = makeNode(FuncExpr);
    f->funcid = funcid;
    f->funcresulttype = rettype;
    f->inputcollid = inputcollid;
    f->args = args;
    f->location = -1;
    return f;
}
