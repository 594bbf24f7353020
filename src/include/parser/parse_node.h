/*
 * Parse state of one query level under analysis, and the small node builders
 * every analysis unit shares: column references, literal constants, array
 * subscripts and the error cursor position.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "utils/elog.h"

struct ParseState;
struct RelationData;

/*
 * Caller-installed hooks (each may be absent). A child state inherits them
 * from its parent together with sourceText and hookState.
 */
/* Called before normal lookup of a column reference; a non-null result is the value. */
using ParsePreColumnRefHook = Node *(*) (ParseState *pstate, ColumnRef *cref);
/* Called after normal lookup with what it found (or null); see transformColumnRef. */
using ParsePostColumnRefHook = Node *(*) (ParseState *pstate, ColumnRef *cref, Node *var);
/* Resolves $n; null means no such parameter. */
using ParseParamRefHook = Node *(*) (ParseState *pstate, ParamRef *pref);
/* Coerces a Param to a target type; null lets normal coercion proceed. */
using ParseCoerceParamHook = Node *(*) (ParseState *pstate, Param *param, Oid targetTypeId,
                                        int32 targetTypeMod, int location);

/*
 * One query level under analysis. All fields are zero or empty when made
 * (make_parsestate); locations throughout are byte offsets into sourceText.
 */
struct ParseState {
    ParseState *parentState;       /* enclosing query level, or null */
    const char *sourceText;        /* statement text, for cursor positions only; may be null */
    List *rangeTable;              /* RangeTblEntry; index = 1-based position */
    List *joinExprByIndex;         /* JoinExpr of join entry i+1 at element i, else null */
    List *joinTreeItems;           /* FROM items (RangeTblRef, JoinExpr) of this level */
    List *relationScope;           /* entries visible by reference name */
    List *columnScope;             /* entries whose columns are visible unqualified */
    List *cteScope;                /* visible CommonTableExpr */
    List *pendingCtes;             /* CTEs of this WITH not visible yet */
    CommonTableExpr *parentCte;    /* the CTE whose query this is, or null */
    List *windowDefs;              /* raw WindowDef */
    int32 nextResultNumber;        /* resno of the next target entry, from 1 */
    List *lockingClauses;          /* raw LockingClause */
    Node *valueSubstitute;         /* what an unqualified "value" stands for, or null */
    bool hasAggregates;
    bool hasWindowFunctions;
    bool hasSubLinks;
    bool hasModifyingCte;
    bool isInsert;
    bool isUpdate;
    bool lockedFromParent;         /* an enclosing FOR UPDATE/SHARE covers this level */
    RelationData *targetRelation;  /* open target of INSERT/UPDATE/DELETE, or null */
    RangeTblEntry *targetRangeEntry;
    ParsePreColumnRefHook preColumnRefHook;
    ParsePostColumnRefHook postColumnRefHook;
    ParseParamRefHook paramRefHook;
    ParseCoerceParamHook coerceParamHook;
    void *hookState;               /* handed to the hooks through the state */
    void *literalInputCache;       /* parse_coerce's input functions of untyped literals' targets */
    MemoryContext stateContext;    /* where make_parsestate made the state; null for one made elsewhere */
};

/*
 * Error-context frame that gives errors raised between setup and cancel the
 * cursor position of location. Caller-owned, usually a local.
 */
struct ParserErrorPositionFrame {
    ParseState *pstate;
    int location;
    ErrorContextCallback errcallback;
};

/* Longest target list a query level may have. */
#define MaxTargetListEntries 1664

/*
 * A new zero-filled state in the current context; with a parent, it links to
 * it and inherits sourceText, the four hooks and hookState.
 */
ParseState *make_parsestate(ParseState *parentState);

/*
 * Checks the target-list limit (ERROR 54000), closes an open target relation
 * keeping its lock, and frees the record (nothing it points to).
 */
void free_parsestate(ParseState *pstate);

/*
 * Records in the error report being built the 1-based character position of
 * byte offset location of the state's sourceText; nothing when either is
 * unknown. Returns 0 so it can stand in an ereport argument list.
 */
int parser_errposition(ParseState *pstate, int location);

/* Pushes (and cancel pops) the frame's error-context entry; see ParserErrorPositionFrame. */
void setup_parser_errposition_callback(ParserErrorPositionFrame *pcbstate, ParseState *pstate,
                                       int location);
void cancel_parser_errposition_callback(ParserErrorPositionFrame *pcbstate);

/*
 * A Var for column attrno of rte, with its levels up from pstate and the
 * column's type, modifier and collation.
 */
Var *make_var(ParseState *pstate, RangeTblEntry *rte, int attrno, int location);

/*
 * The element type of an array type (a domain over an array is reduced to
 * the array first, updating both in/outs); ERROR 42804 when not an array.
 */
Oid transformArrayType(Oid *arrayType, int32 *arrayTypmod);

/*
 * An ArrayRef subscripting arrayBase by indirection (A_Indices); with
 * assignFrom, the store of that value. elementType 0 means look it up.
 */
ArrayRef *transformArraySubscripts(ParseState *pstate, Node *arrayBase, Oid arrayType,
                                   Oid elementType, int32 arrayTypMod, List *indirection,
                                   Node *assignFrom);

/* A Const for a literal Value (Integer, Float, String, BitString, Null). */
Const *make_const(ParseState *pstate, Value *value, int location);
