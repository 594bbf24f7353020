/*
 * Node constructors: one call per frequently made node. Each makes its node
 * in the current memory context, fills the fields given and sets every
 * location to -1 (not from the source text); every field not named stays
 * zero, false or null. Arguments are stored as they are (not copied) unless
 * a constructor says otherwise, and are not checked.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"

/* A Var; varnoold and varoattno repeat varno and varattno. */
Var *makeVar(uint32 varno, int16 varattno, Oid vartype, int32 vartypmod, Oid varcollid,
             uint32 varlevelsup);
/* A level-0 Var for column tle->resno of varno, typed like the entry's expression. */
Var *makeVarFromTargetEntry(uint32 varno, const TargetEntry *tle);
TargetEntry *makeTargetEntry(Expr *expr, int16 resno, char *resname, bool resjunk);
/* A new TargetEntry sharing the source's expression and name. */
TargetEntry *flatCopyTargetEntry(const TargetEntry *src_tle);
FromExpr *makeFromExpr(List *fromlist, Node *quals);
/* A Const holding constvalue unchanged. */
Const *makeConst(Oid consttype, int32 consttypmod, Oid constcollid, int32 constlen, Datum constvalue,
                 bool constisnull, bool constbyval);
/* A null Const of the type; raises the type lookup's error for a missing type. */
Const *makeNullConst(Oid consttype, int32 consttypmod, Oid constcollid);
/* A boolean Const; any non-zero value is stored as 1. */
Node *makeBoolConst(bool value, bool isnull);
Expr *makeBoolExpr(BoolOperator boolop, List *args, int location);
/* An Alias; the name is copied, the column list is stored as given. */
Alias *makeAlias(const char *aliasname, List *colnames);
RelabelType *makeRelabelType(Expr *arg, Oid rtype, int32 rtypmod, Oid rcollid, CallDisplayForm rformat);
/* A RangeVar for schemaname.relname, inheriting as the setting says, permanent. */
RangeVar *makeRangeVar(char *schemaname, char *relname, int location);
FuncExpr *makeFuncExpr(Oid funcid, Oid rettype, List *args, Oid funccollid, Oid inputcollid,
                       CallDisplayForm fformat);

A_Expr *makeA_Expr(RawExprKind kind, List *name, Node *lexpr, Node *rexpr, int location);
/* An A_Expr whose operator name is the one-element list of name. */
A_Expr *makeSimpleA_Expr(RawExprKind kind, char *name, Node *lexpr, Node *rexpr, int location);
/*
 * A Var for the whole row of a range-table entry: of the relation's row
 * type, of a function's result type (a scalar function's column 1 when
 * allowScalar), else of the anonymous record type. ERROR "could not find
 * type OID for relation %u" for a relation without a row type.
 */
Var *makeWholeRowVar(RangeTblEntry *rte, uint32 varno, uint32 varlevelsup, bool allowScalar);
TypeName *makeTypeName(char *typnam);
TypeName *makeTypeNameFromNameList(List *names);
TypeName *makeTypeNameFromOid(Oid typeOid, int32 typmod);
DefElem *makeDefElem(char *name, Node *arg);
DefElem *makeDefElemExtended(char *nameSpace, char *name, Node *arg, OptionAction defaction);
