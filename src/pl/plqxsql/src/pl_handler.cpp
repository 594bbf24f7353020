// The PL/qxSQL handlers the server calls: the call handler of functions in
// the language, the inline handler of DO and the validator of CREATE
// FUNCTION. Each runs inside a connection of the server programming
// interface of its own.
#include "corvex.h"

#include "pl_call.h"

#include "catalog/qx_oids.h"
#include "catalog/qx_proc_fn.h"
#include "commands/trigger.h"
#include "nodes/parsenodes.h"
#include "miscadmin.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

#include <cstring>

QX_MODULE_MAGIC;

extern bool check_function_bodies;

namespace {

void connect_spi()
{
    if (SPI_connect() != SPI_OK_CONNECT)
        elog(ERROR, "could not connect to SPI manager");
}

void finish_spi()
{
    if (SPI_finish() != SPI_OK_FINISH)
        elog(ERROR, "SPI_finish failed");
}

/*
 * Functions whose last use ended in an error's unwind, waiting to be freed:
 * freeing allocates and may raise, which a destructor must not do, so the
 * next call into the language frees them. Each keeps its one use till then.
 * Per process, like the function cache the functions belong to.
 */
constexpr int kParkedMax = 16;
PlFunction *parked[kParkedMax];
int n_parked = 0;

void free_parked()
{
    while (n_parked > 0)
        plqx_release(parked[--n_parked]);
}

/*
 * The use an error took out of its call: given back at the recovery point
 * that catches the error (see QXRecoveryStep), so that the unwind crosses
 * the call handler without stopping. Freeing allocates and may raise, which
 * that step must not do: a stale function's last use parks it instead.
 */
void give_back_use(void *target, uintptr_t)
{
    auto *func = static_cast<PlFunction *>(target);
    if (func->use_count > 1 || !func->stale)
        func->use_count--;
    else if (n_parked < kParkedMax)
        parked[n_parked++] = func;
    else
        plqx_release(func); /* only with that many unwound at once */
}

/* Runs fn with the function marked in use. */
template <typename Fn> Datum with_function(PlFunction *func, Fn fn)
{
    /* in use for the call, so that a recompilation meanwhile does not free it */
    qx_push_recovery_step(give_back_use, func, 0);
    func->use_count++;
    Datum result = fn();
    qx_pop_recovery_step();
    /* the call returned: the use ends now, freeing the function if it is stale */
    plqx_release(func);
    return result;
}

} // namespace

/*
 * Per process: the rendezvous variable is the process's own, found once when
 * the module is loaded, and a plug-in loaded into the process sets it for
 * every call there.
 */
PLqxSQL_plugin **plqx_plugin_ptr = nullptr;

extern "C" void _QX_init()
{
    /* (the module is loaded once per process, but may be asked to initialise again) */
    static bool inited = false;
    if (inited)
        return;
    qx_bindtextdomain("plqxsql-9.2");
    plqx_plugin_ptr = reinterpret_cast<PLqxSQL_plugin **>(find_rendezvous_variable("PLqxSQL_plugin"));
    inited = true;
}

extern "C" Datum plqxsql_call_handler(QX_FUNCTION_ARGS);
extern "C" Datum plqxsql_inline_handler(QX_FUNCTION_ARGS);
extern "C" Datum plqxsql_validator(QX_FUNCTION_ARGS);

QX_FUNCTION_INFO_V1(plqxsql_call_handler);
Datum plqxsql_call_handler(QX_FUNCTION_ARGS)
{
    free_parked();
    connect_spi();
    PlFunction *func = plqx_compile(fcinfo, false);
    Datum result = with_function(func, [&] {
        if (CALLED_AS_TRIGGER(fcinfo))
            return PointerGetDatum(plqx_exec_trigger(func, fcinfo));
        return plqx_exec_function(func, fcinfo);
    });
    finish_spi();
    return result;
}

QX_FUNCTION_INFO_V1(plqxsql_inline_handler);
Datum plqxsql_inline_handler(QX_FUNCTION_ARGS)
{
    auto *codeblock = reinterpret_cast<AnonymousCodeBlock *>(QX_GETARG_POINTER(0));
    free_parked();
    connect_spi();
    PlFunction *func = plqx_compile_inline(codeblock->source_text);
    (void) with_function(func, [&] {
        plqx_exec_inline(func);
        return Datum(0);
    });
    finish_spi();
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(plqxsql_validator);
Datum plqxsql_validator(QX_FUNCTION_ARGS)
{
    Oid funcoid = QX_GETARG_OID(0);
    const QxProcRow *procrow = SearchProcRow(funcoid);
    if (procrow == nullptr)
        elog(ERROR, "cache lookup failed for function %u", funcoid);
    Oid rettype = procrow->prorettype;
    bool is_trigger = rettype == TRIGGEROID;
    if (get_typtype(rettype) == TYPTYPE_PSEUDO && rettype != RECORDOID && rettype != VOIDOID &&
        !IsPolymorphicType(rettype) && !is_trigger) {
        ReleaseProcRow(procrow);
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg(PLQX_NAME " functions cannot return type %s", format_type_be(rettype))));
    }
    for (int i = 0; i < procrow->pronargs; i++) {
        Oid argtype = procrow->proargtypes[i];
        if (get_typtype(argtype) == TYPTYPE_PSEUDO && !IsPolymorphicType(argtype) && argtype != RECORDOID) {
            ReleaseProcRow(procrow);
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg(PLQX_NAME " functions cannot accept type %s", format_type_be(argtype))));
        }
    }
    ReleaseProcRow(procrow);
    if (!check_function_bodies)
        QX_RETURN_VOID();

    ResolvedFunction flinfo;
    memset(&flinfo, 0, sizeof(flinfo));
    flinfo.function_oid = funcoid;
    FunctionCallFrame frame;
    memset(&frame, 0, sizeof(frame));
    InitFunctionCallFrame(frame, &flinfo, 0, InvalidOid, nullptr, nullptr);
    connect_spi();
    PlFunction *func = plqx_compile(&frame, true);
    func->use_count++;
    plqx_release(func);
    finish_spi();
    QX_RETURN_VOID();
}
