// The PL/qxSQL compiler: turns a function's catalog row into its variables
// and statement tree, keeps the result per function and actual argument
// types for the session (rebuilt when the row changes).
#include "corvex.h"

#include "plqxsql.h"

#include "catalog/qx_oids.h"
#include "catalog/qx_proc_fn.h"
#include "commands/trigger.h"
#include "funcapi.h"
#include "nodes/makefuncs.h"
#include "parser/parse_node.h"
#include "utils/builtins_info.h"
#include "utils/elog.h"
#include "utils/format_type.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/plancache.h"
#include "utils/regproc.h"
#include "utils/scope_restore.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>

namespace {

std::string key_bytes(const PlFunctionKey &key)
{
    return std::string(reinterpret_cast<const char *>(&key),
                       offsetof(PlFunctionKey, argtypes) + sizeof(Oid) * size_t(key.nargs));
}

/*
 * The functions called last, by function and trigger table, for calls
 * without polymorphic types: taken without looking at the catalog row
 * again while no function row was invalidated and no compiled function
 * freed since (a trigger's call for every row is mostly that look).
 */
struct RecentCall {
    PlFunction *func;
    Oid fn_oid;
    Oid trigrelid;
    uint64 proc_gen;
    uint64 freed_gen;
};
constexpr int kRecentCalls = 16;

/*
 * The session's compiled functions. A server process serves one session and
 * its compiled functions live in that process's TopMemoryContext, so this is
 * per process: nothing here is shared with another process or outlives it.
 */
struct CompiledFunctions {
    /* by key_bytes of the function's key; made at the first compile */
    std::unordered_map<std::string, PlFunction *> *by_key = nullptr;
    RecentCall recent[kRecentCalls] = {};
    /* counts of function rows invalidated and of compiled functions freed: a recent call of older counts is void */
    uint64 proc_inval_gen = 1;
    uint64 functions_freed = 0;
    bool inval_callback_registered = false;
};
CompiledFunctions compiled;

void proc_inval_callback(Datum, int, uint32)
{
    compiled.proc_inval_gen++;
}

void compile_error_callback(void *arg)
{
    const auto *cs = static_cast<const PlCompileState *>(arg);
    if (cs->lineno > 0)
        errcontext("compilation of " PLQX_NAME " function \"%s\" near line %d", cs->fn_name, cs->lineno);
    else
        errcontext("compilation of " PLQX_NAME " function \"%s\"", cs->fn_name);
}

void free_function(PlFunction *func)
{
    compiled.functions_freed++;
    /*
     * The plans were kept under the plan cache's context. The newest are
     * first in its lists of saved plans and of child contexts, which are
     * searched for the one to unlink: freed newest first, each is found at
     * once (oldest first, a block of n statements took n * n steps). The
     * list's cells are reversed in place rather than copied: this can run
     * from the step that gives a call's use back as the recovery point
     * catching an error is entered (when more functions wait to be freed
     * than the call handler parks), where nothing may raise, and the list
     * goes with fn_cxt below anyway.
     */
    ListItem *newest = nullptr;
    for (ListItem *lc = func->fn_exprs != NIL ? func->fn_exprs->head : nullptr; lc != nullptr;) {
        ListItem *next = lc->next;
        lc->next = newest;
        newest = lc;
        lc = next;
    }
    func->fn_exprs = NIL;
    for (ListItem *lc = newest; lc != nullptr; lc = lc->next) {
        auto *expr = static_cast<PlExpr *>(lfirst(lc));
        if (expr->simple_plan != nullptr)
            ReleaseCachedPlan(expr->simple_plan, false);
        if (expr->plan != nullptr)
            SPI_freeplan(expr->plan);
    }
    MemoryContextDelete(func->fn_cxt);
}

/* The namespace root shared by a function's body: its name as a label, then its parameters and FOUND. */
PlFunction *new_function(const char *name, bool is_inline)
{
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "PL/qxSQL function", ALLOCSET_SMALL_MINSIZE,
                                              ALLOCSET_SMALL_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContext old = MemoryContextSwitchTo(cxt);
    auto *func = static_cast<PlFunction *>(palloc0(sizeof(PlFunction)));
    func->fn_cxt = cxt;
    func->fn_name = pstrdup(name);
    func->is_inline = is_inline;
    func->out_param_varno = -1;
    func->found_varno = -1;
    func->maxdatums = 16;
    func->datums = static_cast<PlDatum **>(palloc(sizeof(PlDatum *) * size_t(func->maxdatums)));
    MemoryContextSwitchTo(old);
    return func;
}

/* Parses the body and finishes the function; runs in the function's context. */
void finish_compile(PlFunction *func, const char *src, PlNsItem *ns, PlCompileState *cs)
{
    func->found_varno = plqx_build_variable(func, "found", 0, plqx_plain_type(BOOLOID));
    ns = plqx_ns_add(ns, PlNsKind::Var, func->found_varno, "found");
    plqx_parse_body(func, src, ns, cs);
}

/*
 * Runs build in the function's context under the compile error context,
 * which reads the line from the state build is given; a failed build frees
 * the function. The context and the error context come back on every exit;
 * the freeing is a recovery point of its own, on the error path only, where
 * a failure of it is an ordinary error rather than one raised in an unwind.
 */
template <typename Build>
void compile_guarded(PlFunction *func, Build build)
{
    PlCompileState cs{func->fn_name, 0};
    QX_TRY();
    {
        MemoryContextScope in_function(func->fn_cxt);
        ErrorContextScope context(compile_error_callback, &cs);
        build(&cs);
    }
    QX_CATCH();
    {
        free_function(func);
        QX_RE_THROW();
    }
    QX_END_TRY();
}

/* The name kind of a variable: a record's fields are looked up through it. */
PlNsKind ns_kind_of(const PlFunction *func, int dno)
{
    return func->datums[dno]->kind == PlDatumKind::Rec ? PlNsKind::Rec : PlNsKind::Var;
}

/* A variable declared by the compiler: its datum and its name in the function's outermost names. */
int declare_variable(PlFunction *func, PlNsItem **ns, const char *name, Oid typoid)
{
    int dno = plqx_build_variable(func, name, 0, plqx_plain_type(typoid));
    *ns = plqx_ns_add(*ns, ns_kind_of(func, dno), dno, name);
    return dno;
}

/* Where the function's row is, how it is called and what identifies it in messages. */
void set_identity(PlFunction *func, const QxProcRow *procrow, const PlFunctionKey &key)
{
    func->key = key;
    func->fn_oid = procrow->oid;
    func->fn_xmin = procrow->row_xmin;
    func->fn_tid = procrow->row_tid;
    func->fn_signature = format_procedure(procrow->oid);
    func->fn_readonly = func_volatile(procrow->oid) != 'v';
    func->fn_retset = procrow->proretset;
}

/* What the parameters declared: the count of them all, of every mode, and of the OUT ones. */
struct DeclaredParams {
    int numargs;
    int nout;
};

/*
 * The parameters: each a variable named $n, and by its name too when it has
 * one; the IN ones are the arguments, the OUT ones the result (one variable,
 * or a row of them).
 */
DeclaredParams declare_parameters(PlFunction *func, const QxProcRow *procrow, FunctionCallFrame *fcinfo,
                                  bool forValidator, PlNsItem **ns)
{
    Oid *argtypes;
    char **argnames;
    char *argmodes;
    int numargs = get_func_arg_info(procrow, &argtypes, &argnames, &argmodes);
    if (!forValidator && fcinfo != nullptr && fcinfo->function != nullptr)
        (void) resolve_polymorphic_argtypes(numargs, argtypes, argmodes, fcinfo->function->call_expr);

    int outvarnos[FUNC_MAX_ARGS];
    int nout = 0;
    for (int i = 0; i < numargs; i++) {
        char mode = argmodes != nullptr ? argmodes[i] : 'i';
        Oid argtype = argtypes[i];
        if (IsPolymorphicType(argtype) && !forValidator)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("could not determine actual argument type for polymorphic function \"%s\"",
                                   func->fn_name)));
        if (get_typtype(argtype) == TYPTYPE_PSEUDO && !IsPolymorphicType(argtype) && argtype != RECORDOID)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg(PLQX_NAME " functions cannot accept type %s", format_type_be(argtype))));
        char buf[16];
        snprintf(buf, sizeof(buf), "$%d", i + 1);
        const char *name = argnames != nullptr && argnames[i] != nullptr && argnames[i][0] != '\0' ? argnames[i]
                                                                                                    : nullptr;
        /* a polymorphic argument while validating: any type will do for the syntax check */
        Oid vartype = IsPolymorphicType(argtype) ? (argtype == ANYARRAYOID ? INT4ARRAYOID : INT4OID) : argtype;
        int dno = plqx_build_variable(func, name != nullptr ? name : buf, 0, plqx_plain_type(vartype));
        PlNsKind kind = ns_kind_of(func, dno);
        if (mode == 'i' || mode == 'b' || mode == 'v')
            func->fn_argvarnos[func->fn_nargs++] = dno;
        if (mode == 'o' || mode == 'b' || mode == 't')
            outvarnos[nout++] = dno;
        *ns = plqx_ns_add(*ns, kind, dno, pstrdup(buf));
        if (name != nullptr)
            *ns = plqx_ns_add(*ns, kind, dno, name);
    }
    if (nout == 1) {
        func->out_param_varno = outvarnos[0];
    } else if (nout > 1) {
        PlDatum *row = plqx_new_datum(func, PlDatumKind::Row, "*out*", 0);
        row->nfields = nout;
        row->varnos = palloc_array<int>(size_t(nout));
        memcpy(row->varnos, outvarnos, sizeof(int) * size_t(nout));
        func->out_param_varno = row->dno;
    }
    return DeclaredParams{numargs, nout};
}

/* The declared result type, or for a polymorphic one the call's actual type (any while validating). */
Oid actual_return_type(const PlFunction *func, const QxProcRow *procrow, FunctionCallFrame *fcinfo, bool forValidator)
{
    Oid rettype = procrow->prorettype;
    if (!IsPolymorphicType(rettype))
        return rettype;
    if (forValidator || fcinfo == nullptr || fcinfo->function == nullptr)
        return rettype == ANYARRAYOID ? INT4ARRAYOID : INT4OID;
    rettype = get_fn_expr_rettype(fcinfo->function);
    if (!OidIsValid(rettype) || IsPolymorphicType(rettype))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("could not determine actual return type for polymorphic function \"%s\"",
                               func->fn_name)));
    return rettype;
}

/* A trigger function's variables, NEW and OLD of the table's row type and the TG_ ones, in PlTrigVar's order. */
void declare_trigger_variables(PlFunction *func, FunctionCallFrame *fcinfo, int numargs, bool forValidator,
                               PlNsItem **ns)
{
    if (numargs > 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("trigger functions cannot have declared arguments"),
                        errhint("The arguments of the trigger can be accessed through TG_NARGS and TG_ARGV instead.")));
    if (!forValidator && !CALLED_AS_TRIGGER(fcinfo))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("trigger functions can only be called as triggers")));
    /* NEW and OLD have the table's row type; while validating there is no table */
    Oid rowtype = RECORDOID;
    if (!forValidator)
        rowtype = reinterpret_cast<TriggerCallData *>(fcinfo->call_context)->tg_relation->rd_rel->reltype;
    static const struct {
        const char *name;
        Oid type;
    } tgvars[] = {{"new", InvalidOid},          {"old", InvalidOid},        {"tg_name", NAMEOID},
                  {"tg_when", TEXTOID},         {"tg_level", TEXTOID},      {"tg_op", TEXTOID},
                  {"tg_relid", OIDOID},         {"tg_relname", NAMEOID},    {"tg_table_name", NAMEOID},
                  {"tg_table_schema", NAMEOID}, {"tg_nargs", INT4OID},      {"tg_argv", TEXTARRAYOID}};
    static_assert(std::size(tgvars) == PLTG_COUNT, "one name per trigger variable, in PlTrigVar's order");
    int k = 0;
    for (const auto &v : tgvars)
        func->tg_varnos[k++] = declare_variable(func, ns, v.name, OidIsValid(v.type) ? v.type : rowtype);
    func->fn_is_trigger = true;
}

/* The result's type and how its values are kept. */
void set_return_type(PlFunction *func, Oid rettype)
{
    func->fn_rettype = rettype;
    func->fn_retvoid = rettype == VOIDOID;
    func->fn_retistuple = rettype == TRIGGEROID || type_is_rowtype(rettype);
    get_typlenbyval(rettype, &func->fn_rettyplen, &func->fn_retbyval);
}

PlFunction *do_compile(FunctionCallFrame *fcinfo, const QxProcRow *procrow, const PlFunctionKey &key,
                       bool forValidator)
{
    PlFunction *func = new_function(NameStr(procrow->proname), false);
    compile_guarded(func, [&](PlCompileState *cs) {
        set_identity(func, procrow, key);
        PlNsItem *ns = plqx_ns_add(nullptr, PlNsKind::Label, -1, func->fn_name);
        DeclaredParams params = declare_parameters(func, procrow, fcinfo, forValidator, &ns);
        Oid rettype = actual_return_type(func, procrow, fcinfo, forValidator);
        if (rettype == TRIGGEROID)
            declare_trigger_variables(func, fcinfo, params.numargs, forValidator, &ns);
        else if (get_typtype(rettype) == TYPTYPE_PSEUDO && rettype != VOIDOID && rettype != RECORDOID)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg(PLQX_NAME " functions cannot return type %s", format_type_be(rettype))));
        /* $0: a variable of the actual result type, for building the result in */
        if (IsPolymorphicType(procrow->prorettype) && params.nout == 0)
            declare_variable(func, &ns, "$0", rettype);
        set_return_type(func, rettype);
        if (procrow->prosrc == nullptr)
            elog(ERROR, "null prosrc for function %u", procrow->oid);
        finish_compile(func, procrow->prosrc, ns, cs);
    });
    return func;
}

/* The trigger's table of a trigger call, else InvalidOid. */
Oid trigger_relid(const FunctionCallFrame *fcinfo)
{
    if (!CALLED_AS_TRIGGER(fcinfo))
        return InvalidOid;
    return RelationGetRelid(reinterpret_cast<TriggerCallData *>(fcinfo->call_context)->tg_relation);
}

/* The function this call compiled last, when nothing can have changed it since; else null. */
PlFunction *recent_call(const FunctionCallFrame *fcinfo, Oid fn_oid)
{
    const RecentCall &r = compiled.recent[fn_oid % kRecentCalls];
    if (r.func != nullptr && r.fn_oid == fn_oid && r.trigrelid == trigger_relid(fcinfo) &&
        r.proc_gen == compiled.proc_inval_gen && r.freed_gen == compiled.functions_freed && !r.func->stale)
        return r.func;
    return nullptr;
}

/* The key of a call: the function, the trigger's table and the actual types of the polymorphic arguments. */
PlFunctionKey call_key(FunctionCallFrame *fcinfo, const QxProcRow *procrow, bool forValidator)
{
    PlFunctionKey key;
    memset(&key, 0, sizeof(key));
    key.fn_oid = procrow->oid;
    key.trigrelid = trigger_relid(fcinfo);
    /* one compiled form for each set of actual types */
    key.nargs = procrow->pronargs;
    for (int i = 0; i < key.nargs && i < PLQX_MAX_KEY_ARGS; i++) {
        Oid t = procrow->proargtypes[i];
        if (IsPolymorphicType(t) && !forValidator)
            t = get_fn_expr_argtype(fcinfo->function, i);
        key.argtypes[i] = t;
    }
    if (IsPolymorphicType(procrow->prorettype) && !forValidator && key.nargs < PLQX_MAX_KEY_ARGS)
        key.argtypes[key.nargs++] = get_fn_expr_rettype(fcinfo->function);
    return key;
}

/*
 * The function compiled for the key, while the catalog row is the one it
 * was compiled from; one of an older row is dropped (a running call keeps
 * it until it ends) and null returned.
 */
PlFunction *cached_function(const std::string &kb, const QxProcRow *procrow)
{
    if (compiled.by_key == nullptr)
        compiled.by_key = new std::unordered_map<std::string, PlFunction *>();
    auto found = compiled.by_key->find(kb);
    if (found == compiled.by_key->end())
        return nullptr;
    PlFunction *old = found->second;
    if (old->fn_xmin == procrow->row_xmin && ItemPointerEquals(&old->fn_tid, &procrow->row_tid))
        return old;
    /* replaced by CREATE OR REPLACE or ALTER: compiled again */
    compiled.by_key->erase(found);
    old->stale = true;
    if (old->use_count == 0)
        free_function(old);
    return nullptr;
}

bool has_polymorphic_types(const QxProcRow *procrow)
{
    bool polymorphic = IsPolymorphicType(procrow->prorettype);
    for (int i = 0; i < procrow->pronargs; i++)
        polymorphic = polymorphic || IsPolymorphicType(procrow->proargtypes[i]);
    return polymorphic;
}

} // namespace

PlFunction *plqx_compile(FunctionCallFrame *fcinfo, bool forValidator)
{
    Oid fn_oid = fcinfo->function->function_oid;
    if (!compiled.inval_callback_registered) {
        CacheRegisterSyscacheCallback(FUNCTION_BY_OID, proc_inval_callback, 0);
        compiled.inval_callback_registered = true;
    }
    if (!forValidator) {
        if (PlFunction *recent = recent_call(fcinfo, fn_oid))
            return recent;
    }
    const QxProcRow *procrow = SearchProcRow(fn_oid);
    if (procrow == nullptr)
        elog(ERROR, "cache lookup failed for function %u", fn_oid);
    OnExit release_row([procrow] { ReleaseProcRow(procrow); });

    PlFunctionKey key = call_key(fcinfo, procrow, forValidator);
    std::string kb = key_bytes(key);
    PlFunction *func = forValidator ? nullptr : cached_function(kb, procrow);
    if (func == nullptr) {
        func = do_compile(fcinfo, procrow, key, forValidator);
        if (!forValidator)
            (*compiled.by_key)[kb] = func;
    }
    if (forValidator)
        func->stale = true; /* freed by plqx_release */
    else if (!has_polymorphic_types(procrow))
        compiled.recent[fn_oid % kRecentCalls] =
            RecentCall{func, fn_oid, key.trigrelid, compiled.proc_inval_gen, compiled.functions_freed};
    return func;
}

PlFunction *plqx_compile_inline(const char *src)
{
    PlFunction *func = new_function("inline_code_block", true);
    compile_guarded(func, [&](PlCompileState *cs) {
        func->fn_signature = pstrdup("inline_code_block");
        func->fn_rettype = VOIDOID;
        func->fn_retvoid = true;
        func->fn_rettyplen = 4;
        func->fn_retbyval = true;
        PlNsItem *ns = plqx_ns_add(nullptr, PlNsKind::Label, -1, func->fn_name);
        finish_compile(func, src, ns, cs);
    });
    func->stale = true;
    return func;
}

void plqx_release(PlFunction *func)
{
    func->use_count--;
    if (func->use_count == 0 && func->stale) {
        free_function(func);
    }
}
