/*
 * Expression nodes read by the function manager: constants, parameters and
 * the call expressions whose argument types it reports.
 *
 * TODO(standin): the node generator's expression catalogue replaces these
 * (same names and fields, plus copy, equality and the text form).
 */
#pragma once

#include "nodes/qx_list.h"

using Expr = Node;

struct Const {
    NodeTag type;
    Oid consttype;
    int32 consttypmod;
    Oid constcollid;
    int32 constlen;
    Datum constvalue;
    bool constisnull;
    bool constbyval;
    int location;
};

enum ParameterKind { PARAM_EXTERN = 0, PARAM_EXEC = 1, PARAM_SUBLINK = 2 };
#define PARAM_EXTERNAL PARAM_EXTERN

struct Param {
    NodeTag type;
    ParameterKind paramkind;
    int32 paramid;
    Oid paramtype;
    int32 paramtypmod;
    Oid paramcollid;
    int location;
};

struct Aggref {
    NodeTag type;
    Oid aggfnoid;
    Oid aggtype;
    Oid aggcollid;
    Oid inputcollid;
    List *args;
    int location;
};

struct WindowFunc {
    NodeTag type;
    Oid winfnoid;
    Oid wintype;
    Oid wincollid;
    Oid inputcollid;
    List *args;
    int location;
};

struct FuncExpr {
    NodeTag type;
    Oid funcid;
    Oid funcresulttype;
    bool funcretset;
    int funcformat;
    Oid funccollid;
    Oid inputcollid;
    List *args;
    int location;
};

struct OpExpr {
    NodeTag type; /* also T_DistinctExpr, T_NullIfExpr */
    Oid opno;
    Oid opfuncid;
    Oid opresulttype;
    bool opretset;
    Oid opcollid;
    Oid inputcollid;
    List *args;
    int location;
};
using DistinctExpr = OpExpr;
using NullIfExpr = OpExpr;

struct ScalarArrayOpExpr {
    NodeTag type;
    Oid opno;
    Oid opfuncid;
    bool useOr;
    Oid inputcollid;
    List *args;
    int location;
};

struct ArrayCoerceExpr {
    NodeTag type;
    Expr *arg;
    Oid elemfuncid;
    Oid resulttype;
    int32 resulttypmod;
    Oid resultcollid;
    int location;
};
