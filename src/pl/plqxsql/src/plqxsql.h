/*
 * PL/qxSQL: the block-structured procedural language. A function body is
 * scanned and parsed into a tree of statements (pl_scanner, pl_parser), the
 * tree and its variables (pl_vars) are built and cached per function and
 * actual argument types (pl_comp), and a call (pl_call) walks the tree
 * (pl_exec), running every expression and SQL statement as a prepared plan
 * of the server programming interface with the variables bound as
 * parameters (pl_eval, pl_bind) and storing values into the variables
 * (pl_value); pl_exec.h holds what those executor files share.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "nodes/list.h"
#include "utils/palloc.h"

struct ParseState;
struct Tuplestorestate;
struct SetResultInfo;
struct ExprEvalState;

/* ---- variables ("datums") ---- */

/* A value's type as a variable declares it: the type, its modifier (-1: none) and its collation. */
struct PlTypeSpec {
    Oid type;
    int32 typmod;
    Oid collation;
};

/* A type named alone: no modifier, and the type's own collation. */
inline PlTypeSpec plqx_plain_type(Oid type)
{
    return PlTypeSpec{type, -1, InvalidOid};
}

enum class PlDatumKind : uint8 {
    Var,      /* a scalar (or array, or composite-as-scalar) value */
    Row,      /* a list of variables treated as one row (SELECT INTO a, b; several OUT parameters) */
    Rec,      /* a composite value: a %ROWTYPE, a row type, or RECORD */
    RecField, /* a field of a Rec, by name */
};

struct PlExpr;

struct PlDatum {
    PlDatumKind kind;
    int dno;
    const char *refname;
    int lineno;
    /* declared type (Var, Rec; RecField: unused); a CASE's test variable takes its value's */
    PlTypeSpec declared;
    int16 typlen;
    bool typbyval;
    bool isconst;
    bool notnull;
    PlExpr *default_val;
    /* current value (per call: the executor works on copies) */
    Datum value;
    bool isnull;
    bool freeval;
    /* Row: the member variables */
    int nfields;
    int *varnos;
    /* RecField: the record and the field's name; its number in the row type last seen, while no relation changed */
    int recparent;
    const char *fieldname;
    Oid rf_typid;
    int32 rf_typmod;
    int rf_fno;
    uint64 rf_gen;
    /* a bound cursor (refcursor Var): its query, scroll options and argument variables */
    PlExpr *cursor_query;
    int cursor_options;
    int cursor_nargs;
    int *cursor_argvarnos;
};

/* ---- names visible at a point of the body ---- */

enum class PlNsKind : uint8 { Label, Var, Row, Rec };

struct PlNsItem {
    PlNsKind kind;
    int itemno; /* the datum number, or for a label -1 */
    const char *name;
    PlNsItem *prev;
};

/* ---- expressions ---- */

struct PlFunction;

struct PlExpr {
    const char *query;       /* "SELECT expr" or the statement's text */
    SpiPlanPtr plan;         /* prepared on first use, kept for the session */
    PlNsItem *ns;            /* names the text may use */
    PlFunction *func;
    int *paramnos;           /* datums the text refers to (filled while the plan is parsed) */
    Oid *paramtypes;         /* their types then: a record's may change, and its plans with it */
    int32 *paramtypmods;
    int nparams;
    int maxparams;
    int lineno;
    uint64 fits_gen;         /* the row-type generation its parameters were last found to fit, or 0 */
    /* the simple-expression fast path: a plan that is one target without tables */
    bool simple_checked;
    bool is_simple;
    bool simple_in_use;      /* being evaluated: a recursive call takes the SPI path, the state is not re-entrant */
    int simple_generation;
    ExprEvalState *simple_state;
    Expr *simple_expr;
    bool simple_mutable;     /* calls a function that is not immutable: sees the call's writes */
    bool simple_vars_only;   /* every parameter is a scalar variable: its value read straight */
    Oid simple_type;
    int32 simple_typmod;     /* the result's, taken once with the plan */
    int16 simple_typlen;     /* the result type's, looked up once */
    bool simple_typbyval;
    CachedPlanSource *simple_source;
    struct CachedPlan *simple_plan;
    Oid simple_user;         /* the user the executor's first calls checked the right to call for */
    /* the fast path's parameters, numbered by datum, kept with the plan and refilled for each evaluation */
    struct ParamListData *simple_params;
    /*
     * A call of one function over scalar variables and constants, made by
     * the language itself from the third evaluation on, the executor having
     * made the first ones (and checked the right to call it; an expression
     * evaluated once or twice is not worth the set-up), or null.
     */
    uint8 simple_runs;       /* evaluations by the executor since the plan was checked, up to 2 */
    struct PlDirectCall *direct;
    /* the output function of the type eval_text last turned into text (0: none yet), looked up once for it */
    Oid out_type;
    ResolvedFunction out_fn;
};

/* ---- statements ---- */

enum class PlStmtKind : uint8 {
    Block, Assign, If, Case, Loop, While, ForI, ForQuery, ForEach, Exit, Return, ReturnNext, ReturnQuery,
    Perform, ExecSql, GetDiag, Null, Raise, DynExecute, Open, Fetch, Close,
};

/* One condition of a handler: a code, a whole class, or OTHERS. */
struct PlCondition {
    int sqlerrstate;
    bool is_class;
    bool others;
};

struct PlHandler {
    List *conds;  /* PlCondition */
    List *stmts;
};

enum PlRaiseOptionKind { PLRAISE_ERRCODE = 1, PLRAISE_MESSAGE, PLRAISE_DETAIL, PLRAISE_HINT };

struct PlRaiseOption {
    int kind;
    PlExpr *expr;
};

struct PlStmt;

struct PlCaseWhen {
    PlExpr *expr;
    List *stmts;
};

/* What every statement has; the rest is in the struct of its kind below, which starts with this. */
struct PlStmt {
    PlStmtKind kind;
    int lineno;
    const char *label;      /* Block and loops: their own; Exit: the one it leaves, or null */
};

/* The SQL a statement runs: its text, or EXECUTE's text expression with USING, and its INTO target. */
struct PlSqlPart {
    PlExpr *query;
    PlExpr *dynquery;
    List *params;           /* USING (PlExpr) */
    int target;             /* a Row or Rec datum, -1 for none */
    bool into;
    bool strict;
};

/* A cursor a statement opens: the refcursor variable, a bound cursor's arguments (PlExpr), OPEN's scroll options. */
struct PlCursorPart {
    int curvar;
    List *curargs;
    int cursor_options;
};

struct PlStmtBlock : PlStmt {
    int n_initvars;
    int *initvarnos;
    List *handlers;         /* PlHandler: a block with them runs its body in a subtransaction */
    int sqlstate_varno;     /* SQLSTATE and SQLERRM of the handlers */
    int sqlerrm_varno;
    List *body;
};

/* target datum (Var, Rec, RecField) [subscripts] := expr */
struct PlStmtAssign : PlStmt {
    int varno;
    List *subscripts;       /* PlExpr, for a[i][j] := */
    PlExpr *expr;
};

struct PlStmtIf : PlStmt {
    PlExpr *expr;
    List *body;             /* the THEN part */
    List *elsifs;           /* PlCaseWhen */
    bool has_else;
    List *else_body;
};

struct PlStmtCase : PlStmt {
    PlExpr *expr;           /* the simple CASE's test, or null */
    int t_varno;            /* holds the test value */
    int case_no;            /* and its slot in the function's case_seen */
    List *whens;            /* PlCaseWhen */
    bool has_else;
    List *else_body;
};

/* Loop and While (expr: the condition) */
struct PlStmtLoop : PlStmt {
    PlExpr *expr;
    List *body;
};

struct PlStmtForI : PlStmt {
    int varno;
    PlExpr *lower, *upper, *step;
    bool reverse;
    List *body;
};

/* over a query, an EXECUTE, or a bound cursor (curvar >= 0) */
struct PlStmtForQuery : PlStmt, PlSqlPart, PlCursorPart {
    List *body;
};

struct PlStmtForEach : PlStmt {
    int target;             /* a Row or Rec, or one scalar Var */
    int slice;
    PlExpr *expr;           /* the array */
    List *body;
};

/* EXIT and CONTINUE */
struct PlStmtExit : PlStmt {
    bool is_exit;
    PlExpr *expr;           /* WHEN condition, or null */
};

/* Return and ReturnNext */
struct PlStmtReturn : PlStmt {
    PlExpr *expr;
};

/* ExecSql, DynExecute, Perform, ReturnQuery */
struct PlStmtSql : PlStmt, PlSqlPart {};

/* GET [STACKED] DIAGNOSTICS: pairs of (target dno, item) */
struct PlStmtGetDiag : PlStmt {
    int ndiag;
    int *diag_targets;
    int *diag_items;
    bool stacked;
};

/* level, code or condition, format with its arguments (PlExpr), USING options (PlRaiseOption) */
struct PlStmtRaise : PlStmt {
    int elog_level;
    const char *condname;   /* condition name or five-character code, or null */
    const char *message;    /* the format, or null */
    List *params;
    List *options;
};

/* OPEN of a bound cursor (the query is the cursor's), or FOR a query or EXECUTE */
struct PlStmtOpen : PlStmt, PlSqlPart, PlCursorPart {};

/* FETCH and MOVE */
struct PlStmtFetch : PlStmt {
    int curvar;
    int target;
    int fetch_direction;    /* FetchDirectionKind */
    PlExpr *fetch_count;    /* null: how_many below */
    long how_many;
    bool is_move;
};

struct PlStmtClose : PlStmt {
    int curvar;
};

enum PlDiagItem {
    PLDIAG_ROW_COUNT = 1,
    PLDIAG_RESULT_OID,
    PLDIAG_RETURNED_SQLSTATE,
    PLDIAG_MESSAGE_TEXT,
    PLDIAG_DETAIL_TEXT,
    PLDIAG_HINT_TEXT,
    PLDIAG_CONTEXT_TEXT,
};

/* ---- functions ---- */

constexpr int PLQX_MAX_KEY_ARGS = FUNC_MAX_ARGS;

struct PlFunctionKey {
    Oid fn_oid;
    Oid trigrelid;
    int nargs;
    Oid argtypes[PLQX_MAX_KEY_ARGS];
};

struct PlExecState;

/* A type and modifier a call has seen. */
struct PlTypeSeen {
    Oid typoid;
    int32 typmod;
};

/* A trigger function's variables, as tg_varnos holds them: NEW and OLD, then the scalars from PLTG_NAME on. */
enum PlTrigVar {
    PLTG_NEW,
    PLTG_OLD,
    PLTG_NAME,
    PLTG_WHEN,
    PLTG_LEVEL,
    PLTG_OP,
    PLTG_RELID,
    PLTG_RELNAME,
    PLTG_TABLE_NAME,
    PLTG_TABLE_SCHEMA,
    PLTG_NARGS,
    PLTG_ARGV,
    PLTG_COUNT,
};

struct PlFunction {
    char *fn_signature;      /* "f(integer)", or "inline_code_block" */
    char *fn_name;
    Oid fn_oid;
    TransactionId fn_xmin;
    ItemPointerData fn_tid;
    bool is_inline;
    MemoryContext fn_cxt;
    PlFunctionKey key;
    Oid fn_rettype;
    int16 fn_rettyplen;
    bool fn_retbyval;
    bool fn_retset;
    bool fn_retistuple;      /* the result is a row */
    bool fn_readonly;
    bool fn_retvoid;
    int fn_nargs;
    int fn_argvarnos[FUNC_MAX_ARGS];
    int out_param_varno;     /* the OUT parameters' variable (Var or Row), or -1 */
    bool fn_is_trigger;
    int tg_varnos[PLTG_COUNT]; /* a trigger function's variables, by PlTrigVar */
    uint32 tg_named;         /* bit k: the body names the trigger variable tg_varnos[k] (k >= PLTG_NAME) */
    int found_varno;
    int ndatums;
    int maxdatums;
    PlDatum **datums;
    PlStmtBlock *action;     /* the body: one block */
    List *fn_exprs;          /* every PlExpr, whose kept plans go with the function */
    /*
     * Learned by calls and kept for the next ones (a call writes no other
     * part of the compiled function): per simple CASE, the type its test
     * value last had, which the WHEN plans were made for.
     */
    int ncases;
    PlTypeSeen *case_seen;
    int use_count;           /* running calls: a stale function is freed only when 0 */
    bool stale;
    PlExecState *cur_estate; /* the innermost running call, for record fields at plan time */
};

/* ---- one call ---- */

struct PlExecState {
    PlFunction *func;
    FunctionCallFrame *fcinfo;
    Datum retval;
    bool retisnull;
    Oid rettype;
    bool readonly;
    /* set-returning */
    SetResultInfo *rsi;
    Tuplestorestate *tuple_store;
    TupleDesc tuple_desc;    /* the rows' shape for a set of rows, or the row result's */
    MemoryContext tuple_store_cxt;
    /* variables: copies of the function's, so that recursion keeps its own values */
    int ndatums;
    PlDatum **datums;
    /* results of the last SQL statement for GET DIAGNOSTICS */
    uint64 eval_processed;
    Oid eval_lastoid;
    /* EXIT/CONTINUE label being looked for, null for the innermost loop */
    const char *exitlabel;
    /* the statement running, for the error context */
    PlStmt *err_stmt;
    const char *err_text;
    int err_lineno;          /* the line to report instead of err_stmt's, or 0 */
    MemoryContext stmt_cxt;  /* reset between statements' expression evaluations */
    MemoryContext datum_cxt; /* the variables' values (the call's SPI procedure memory) */
    struct ErrorData *cur_error; /* the error the innermost running handler handles, or null */
    /* the recovery point of the block with handlers whose body runs, or null (see raise_report) */
    struct QXRecoveryPoint *catch_point;
};

/* ---- pl_scanner / pl_parser ---- */

/* A compilation in progress, as its error context reports it: the function and the body's line (0: none). */
struct PlCompileState {
    const char *fn_name;
    int lineno;
};

/* Parses src into the function's statement tree; errors are 42601, the line read kept in cs. */
void plqx_parse_body(PlFunction *func, const char *src, PlNsItem *ns_root, PlCompileState *cs);

/* ---- pl_comp ---- */

PlFunction *plqx_compile(FunctionCallFrame *fcinfo, bool forValidator);
PlFunction *plqx_compile_inline(const char *src);
void plqx_release(PlFunction *func);

/* ---- pl_vars ---- */

PlDatum *plqx_new_datum(PlFunction *func, PlDatumKind kind, const char *name, int lineno);
/* A Var or Rec of the type; the datum number. */
int plqx_build_variable(PlFunction *func, const char *name, int lineno, PlTypeSpec type);
PlNsItem *plqx_ns_add(PlNsItem *ns, PlNsKind kind, int itemno, const char *name);
/* The item of a name, or of label.name when name2 is given; *names_used tells how many parts named it. */
PlNsItem *plqx_ns_lookup(PlNsItem *ns, const char *name1, const char *name2, int *names_used);
/* The RecField datum for rec.field, made once per function. */
int plqx_recfield(PlFunction *func, int recno, const char *field);

/* ---- pl_bind ---- */

/* Prepares and keeps the expression's plan, its variables bound with the types they have in this call. */
void plqx_prepare_plan(PlExecState *estate, PlExpr *expr, int cursor_options);
/* The parser set-up hook of an expression's SQL (arg: the PlExpr), which binds the variables. */
void plqx_parser_setup(ParseState *pstate, void *arg);

/* ---- pl_call, pl_value ---- */

/* A function call: its result. Inlined into the call handler (the two compile as one unit). */
[[gnu::always_inline]] inline Datum plqx_exec_function(PlFunction *func, FunctionCallFrame *fcinfo);
/* A trigger call: the row to store (a copy in the caller's memory), or null. */
HeapTuple plqx_exec_trigger(PlFunction *func, FunctionCallFrame *fcinfo);
void plqx_exec_inline(PlFunction *func);
/* The type a datum has now (a record's its value's). */
PlTypeSpec plqx_datum_type(PlExecState *estate, int dno);

/*
 * The plug-in interface: a module that sets the rendezvous variable
 * "PLqxSQL_plugin" (find_rendezvous_variable) to a table of these is called
 * when a call's variables are set up, when its body begins and ends, and
 * before and after each statement (PlStmt's lineno, plqx_stmt_typename).
 * Any entry may be null.
 */
struct PLqxSQL_plugin {
    void (*func_setup)(PlExecState *estate, PlFunction *func);
    void (*func_beg)(PlExecState *estate, PlFunction *func);
    void (*func_end)(PlExecState *estate, PlFunction *func);
    void (*stmt_beg)(PlExecState *estate, PlStmt *stmt);
    void (*stmt_end)(PlExecState *estate, PlStmt *stmt);
};

/* The rendezvous variable, found once the module is loaded. */
extern PLqxSQL_plugin **plqx_plugin_ptr;

/*
 * Whether a condition already boolean and a FOR loop bound already integer
 * are taken as they are, without the cast look-up; tests turn it off (through
 * the test plug-in) to compare with every value cast. Always on in the server.
 */
extern bool plqx_typed_shortcuts;

/* The statement kind as error contexts and plug-ins name it. */
inline const char *plqx_stmt_typename(const PlStmt *stmt)
{
    switch (stmt->kind) {
    case PlStmtKind::Block:
        return "statement block";
    case PlStmtKind::Assign:
        return "assignment";
    case PlStmtKind::If:
        return "IF";
    case PlStmtKind::Case:
        return "CASE";
    case PlStmtKind::Loop:
        return "LOOP";
    case PlStmtKind::While:
        return "WHILE";
    case PlStmtKind::ForI:
        return "FOR with integer loop variable";
    case PlStmtKind::ForQuery:
    {
        const auto *f = static_cast<const PlStmtForQuery *>(stmt);
        return f->dynquery != nullptr ? "FOR over EXECUTE statement"
               : f->curvar >= 0       ? "FOR over cursor"
                                      : "FOR over SELECT rows";
    }
    case PlStmtKind::ForEach:
        return "FOREACH over array";
    case PlStmtKind::Exit:
        return static_cast<const PlStmtExit *>(stmt)->is_exit ? "EXIT" : "CONTINUE";
    case PlStmtKind::Return:
        return "RETURN";
    case PlStmtKind::ReturnNext:
        return "RETURN NEXT";
    case PlStmtKind::ReturnQuery:
        return "RETURN QUERY";
    case PlStmtKind::Perform:
        return "PERFORM";
    case PlStmtKind::ExecSql:
        return "SQL statement";
    case PlStmtKind::GetDiag:
        return "GET DIAGNOSTICS";
    case PlStmtKind::Null:
        return "NULL";
    case PlStmtKind::Raise:
        return "RAISE";
    case PlStmtKind::DynExecute:
        return "EXECUTE";
    case PlStmtKind::Open:
        return "OPEN";
    case PlStmtKind::Fetch:
        return static_cast<const PlStmtFetch *>(stmt)->is_move ? "MOVE" : "FETCH";
    case PlStmtKind::Close:
        return "CLOSE";
    }
    return "unknown";
}

/* The language's name as its messages print it. */
#define PLQX_NAME "PL/qxSQL"
