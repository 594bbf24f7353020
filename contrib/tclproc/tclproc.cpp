// Tcl as a procedural language. Functions and trigger functions written in
// Tcl become Tcl procedures in a child interpreter of one holding
// interpreter: a safe child per calling user for the trusted language, one
// full child shared by all untrusted code. The commands registered in each
// child let the code report messages, quote literals and run SQL.
//
// Tcl calls back into this file through its command procedures; a server
// error must never unwind through Tcl's frames, so every command runs its
// server work inside a recovery point and turns an error into a Tcl error.
#include "corvex.h"

#include "access/htup.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "commands/extension.h"
#include "commands/trigger.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "parser/parse_type.h"
#include "parser/scanner.h"
#include "access/heapam.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "utils/ruleutils.h"
#include "utils/scope_restore.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

QX_MODULE_MAGIC;

namespace {

// Sizes the per-argument arrays of TclProcDesc. They are stored inline, so each compiled function
// carries room for this many arguments whatever its real count.
constexpr int kMaxArgs = 100;

/* A child interpreter: one per trusted user, key 0 for the untrusted one. */
struct TclInterpDesc {
    Oid user_id;
    Tcl_Interp *interp;
    Tcl_HashTable query_hash; /* query id -> TclQueryDesc */
};

// Identifies one compiled form of a function. The same function gets separate entries for plain
// and trigger use, because the two have different Tcl parameter lists, and for each calling user
// of the trusted language, because the Tcl procedure lives in that user's own interpreter.
struct TclProcKey {
    Oid proc_id;
    // Holds 1 for a trigger call and 0 otherwise, never a table's identifier. One trigger
    // procedure serves every table, since names and columns reach it as arguments on each call.
    Oid is_trigger;
    Oid user_id;
    bool operator==(const TclProcKey &o) const
    {
        return proc_id == o.proc_id && is_trigger == o.is_trigger && user_id == o.user_id;
    }
};
static_assert(sizeof(TclProcKey) == 12, "the function key is three object identifiers");

struct TclProcKeyHash {
    size_t operator()(const TclProcKey &k) const
    {
        // Packs the key into 64 bits: the function identifier in the upper half, the user in the
        // lower half, and the trigger flag flipping bit 31. With function 5, a trigger and user 10
        // this gives 0x000000058000000A. Two keys that meet in one value are still told apart by
        // operator==.
        return std::hash<uint64>()((uint64(k.proc_id) << 32) ^ (uint64(k.is_trigger) << 31) ^ k.user_id);
    }
};

/* A compiled function, kept for the life of the process. */
struct TclProcDesc {
    // The name from the catalogue, used in error contexts. The internal name below is built from
    // the function's identifier, so functions with equal names in different schemas do not
    // overwrite each other's Tcl procedures.
    std::string user_proname;
    std::string internal_proname;
    // Together with fn_tid this records which version of the catalogue row was compiled. Replacing
    // the function writes a new row version, so a mismatch in either one makes
    // compile_tclproc_function build the procedure again.
    TransactionId fn_xmin;
    ItemPointerData fn_tid;
    // True for functions not declared volatile. spi_exec and spi_execp hand it to SPI, which then
    // runs their queries in read-only mode.
    bool fn_readonly;
    bool lanpltrusted;
    // The interpreter that holds the Tcl procedure. It also owns the table of prepared queries, so
    // the SPI commands reach that table through the current function's descriptor.
    TclInterpDesc *interp_desc;
    ResolvedFunction result_in_func;
    Oid result_typioparam;
    // Stays 0 for a trigger function, whose arguments come from the trigger data instead of the
    // call frame.
    int nargs;
    ResolvedFunction arg_out_func[kMaxArgs];
    // Where this is true the matching arg_out_func entry is left unset, because a row is turned
    // into a Tcl list column by column and not by one output function.
    bool arg_is_rowtype[kMaxArgs];
};

/* A prepared query of spi_prepare, kept for the life of the process. */
struct TclQueryDesc {
    // The query's identifier as the Tcl code sees it: the descriptor's own address printed as
    // text. On a 64-bit platform a form such as 0x7f0011223344 takes at most 18 characters and the
    // terminator, which fits in 20.
    char qname[20];
    SpiPlanPtr plan;
    int nargs;
    Oid *argtypes;
    // The input functions and the type parameters beside them are looked up once at prepare time,
    // so each spi_execp only converts its argument texts.
    ResolvedFunction *arginfuncs;
    Oid *argtypioparams;
};

// Set as the last step of _QX_init, so an initialisation that stops with an error is not taken for
// a finished one.
bool tclproc_initialised = false;
// The parent of all child interpreters. Function bodies are never evaluated in it.
Tcl_Interp *tclproc_hold_interp = nullptr;
std::unordered_map<Oid, TclInterpDesc *> *tclproc_interp_htab = nullptr;
std::unordered_map<TclProcKey, TclProcDesc *, TclProcKeyHash> *tclproc_proc_htab = nullptr;

// The call frame of the running plain function, or null while a trigger function runs. argisnull
// and return_null use the null to refuse to work in triggers.
FunctionCallFrame *tclproc_current_fcinfo = nullptr;
// The function whose Tcl code is running. The SPI commands take the read-only flag and the query
// table from it, so it must point to the inner function during a nested call and to the outer one
// again afterwards.
TclProcDesc *tclproc_current_prodesc = nullptr;

/* ---- a notifier that does nothing: Tcl never waits for events in a server process ---- */

void notifier_set_timer(const Tcl_Time *) {}
int notifier_wait(const Tcl_Time *)
{
    // Returns at once instead of blocking, so a Tcl command that enters the event loop cannot make
    // the server process sleep inside the notifier.
    return 0;
}
void notifier_create_file_handler(int, int, Tcl_FileProc *, ClientData) {}
void notifier_delete_file_handler(int) {}
int notifier_dummy;
ClientData notifier_init()
{
    // Tcl only keeps this value and hands it back to the other notifier procedures, which ignore
    // it. The address of a dummy variable serves as a valid non-null token.
    return &notifier_dummy;
}
void notifier_finalize(ClientData) {}
void notifier_alert(ClientData) {}
void notifier_service_mode(int) {}

/* ---- helpers ---- */

void set_result(Tcl_Interp *interp, const char *text)
{
    // The length -1 makes Tcl read up to the terminating zero and copy the text, so callers may
    // pass a local buffer or memory they free right afterwards.
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
}

/* The Tcl list of a row: name and text of each live, non-null column with an output function. */
void build_tuple_argument(HeapTuple tuple, TupleDesc tupdesc, Tcl_DString *list)
{
    for (int i = 0; i < tupdesc->natts; i++) {
        Form_qx_attribute att = tupdesc->attrs[i];
        if (att->attisdropped)
            continue;
        bool isnull;
        Datum value = heap_getattr(tuple, i + 1, tupdesc, &isnull);
        // A null column is left out altogether, since a Tcl value cannot express null. The code
        // sees it as a missing array element: for a = 5 and b null the list is "a 5", and info
        // exists NEW(b) gives 0.
        if (isnull)
            continue;
        Oid typoutput;
        bool varlena;
        getTypeOutputInfo(att->atttypid, &typoutput, &varlena);
        if (!OidIsValid(typoutput))
            continue;
        char *text = OidOutputFunctionCall(typoutput, value);
        // Appending as list elements adds braces or backslashes where needed, so a value with
        // spaces or brackets stays one element when the procedure later runs array set on the
        // list.
        Tcl_DStringAppendElement(list, NameStr(att->attname));
        Tcl_DStringAppendElement(list, text);
        pfree(text);
    }
}

/* The server ERROR for a failed evaluation: Tcl's message, and its error information as the context. */
qx_attribute_noreturn void throw_tcl_error(Tcl_Interp *interp, const char *proname)
{
    // The message and the trace are memory of the interpreter, which later Tcl activity may
    // replace. Both are copied into server memory before the error is raised. They are passed as
    // arguments to a "%s" format, so percent signs in them are plain text.
    char *emsg = pstrdup(Tcl_GetStringResult(interp));
    // errorInfo is Tcl's own global variable with the stack trace of the last error. It may be
    // unset, in which case the context holds just the function's name.
    const char *info = Tcl_GetVar(interp, "errorInfo", TCL_GLOBAL_ONLY);
    char *econtext = pstrdup(info != nullptr ? info : "");
    ereport(ERROR, (errmsg("%s", emsg), errcontext("%s\nin TclProc function \"%s\"", econtext, proname)));
}

/* ---- interpreters ---- */

int tcl_elog(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int tcl_quote(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int tcl_argisnull(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int tcl_returnnull(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int tcl_SPI_execute(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int tcl_SPI_prepare(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int tcl_SPI_execute_plan(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int tcl_SPI_lastoid(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);

/*
 * Runs the "unknown" rows of tclproc_modules in a new interpreter. The table
 * is looked up in the extension's own schema, never through the search path:
 * a table of that name that a user puts earlier in the path must not decide
 * what runs in other users' interpreters. It must belong to a superuser.
 */
void init_load_unknown(Tcl_Interp *interp, const char *routine = __builtin_FUNCTION())
{
    // Needs an open SPI connection, which both call handlers make before they compile anything.
    // Without the extension, its schema or the table, the function returns quietly, and the
    // interpreter simply has no "unknown" module.
    Oid extoid = get_extension_oid("tclproc", true);
    if (!OidIsValid(extoid))
        return;
    char *nspname = get_namespace_name(get_extension_schema(extoid));
    if (nspname == nullptr)
        return;
    RangeVar *rv = makeRangeVar(nspname, pstrdup("tclproc_modules"), -1);
    // Opened with the missing-is-allowed flag, so an absent table gives null and no error. The
    // lock is held until the module has been evaluated, so the table cannot be dropped or altered
    // between the owner check and the query.
    Relation rel = relation_openrv_extended(rv, AccessShareLock, true);
    if (rel == nullptr)
        return;
    char relkind = rel->rd_rel->relkind;
    if (!(relkind == 'r' || relkind == 'v') || !superuser_arg(rel->rd_rel->relowner)) {
        relation_close(rel, AccessShareLock);
        return;
    }
    char *nsp = get_namespace_name(rel->rd_rel->relnamespace);
    if (nsp == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for namespace %u", rel->rd_rel->relnamespace);
    // The name is built from the relation that was opened and checked, qualified with its schema
    // and quoted. The query therefore reads that same table and does not search for the name
    // again.
    std::string query = std::string("select modsrc from ") + quote_qualified_identifier(nsp, RelationGetRelationName(rel)) +
                        " where modname = 'unknown' order by modseq";
    int spi_rc = SPI_execute(query.c_str(), false, 0);
    if (spi_rc != SPI_OK_SELECT)
        elog_as(routine, ERROR, "select from tclproc_modules failed");
    if (SPI_processed == 0) {
        SPI_freetuptable(SPI_tuptable);
        ereport(WARNING, (errmsg("module \"unknown\" not found in tclproc_modules")));
        relation_close(rel, AccessShareLock);
        return;
    }
    Tcl_DString src;
    Tcl_DStringInit(&src);
    // The module may be split over several rows. They are joined in modseq order with nothing
    // between them, so a row may end in the middle of a command, and the whole is evaluated once
    // at the end.
    for (uint32 i = 0; i < SPI_processed; i++) {
        char *part = SPI_getvalue(SPI_tuptable->vals[i], SPI_tuptable->tupdesc, 1);
        if (part != nullptr) {
            Tcl_DStringAppend(&src, part, -1);
            pfree(part);
        }
    }
    SPI_freetuptable(SPI_tuptable);
    int tcl_rc = Tcl_GlobalEval(interp, Tcl_DStringValue(&src));
    Tcl_DStringFree(&src);
    if (tcl_rc != TCL_OK)
        ereport_as(routine, ERROR, (errmsg("could not load module \"unknown\": %s", Tcl_GetStringResult(interp))));
    relation_close(rel, AccessShareLock);
}

// Finds or creates the interpreter for this call. Trusted functions get one per current user, so
// global variables and redefined commands of one user do not reach another's functions. Untrusted
// functions all use the entry with key 0. An interpreter stays in the table for the life of the
// process.
TclInterpDesc *fetch_interp(bool pltrusted, const char *routine = __builtin_FUNCTION())
{
    Oid user_id = pltrusted ? GetUserId() : InvalidOid;
    auto found = tclproc_interp_htab->find(user_id);
    if (found != tclproc_interp_htab->end())
        return found->second;

    char name[64];
    snprintf(name, sizeof(name), "slave_%u", user_id);
    // The last argument 1 asks Tcl for a restricted child without commands such as exec and open;
    // 0 gives a full one. The name contains the user identifier and so is unique among the
    // holder's children, as in slave_10 for user 10.
    Tcl_Interp *interp = Tcl_CreateSlave(tclproc_hold_interp, name, pltrusted ? 1 : 0);
    if (interp == nullptr)
        elog_as(routine, ERROR, "could not create slave Tcl interpreter");
    auto *desc = static_cast<TclInterpDesc *>(calloc(1, sizeof(TclInterpDesc)));
    if (desc == nullptr)
        ereport_as(routine, ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    desc->user_id = user_id;
    desc->interp = interp;
    // String keys, because the Tcl code hands a prepared query back by its name. The table is set
    // up before the commands are registered, since spi_prepare and spi_execp use it.
    Tcl_InitHashTable(&desc->query_hash, TCL_STRING_KEYS);
    Tcl_CreateCommand(interp, "elog", tcl_elog, nullptr, nullptr);
    Tcl_CreateCommand(interp, "quote", tcl_quote, nullptr, nullptr);
    Tcl_CreateCommand(interp, "argisnull", tcl_argisnull, nullptr, nullptr);
    Tcl_CreateCommand(interp, "return_null", tcl_returnnull, nullptr, nullptr);
    Tcl_CreateCommand(interp, "spi_exec", tcl_SPI_execute, nullptr, nullptr);
    Tcl_CreateCommand(interp, "spi_prepare", tcl_SPI_prepare, nullptr, nullptr);
    Tcl_CreateCommand(interp, "spi_execp", tcl_SPI_execute_plan, nullptr, nullptr);
    Tcl_CreateCommand(interp, "spi_lastoid", tcl_SPI_lastoid, nullptr, nullptr);
    /* Entered before the module runs, so that a failing module is not run again by every call. */
    (*tclproc_interp_htab)[user_id] = desc;
    init_load_unknown(interp, routine);
    return desc;
}

/* ---- compilation ---- */

void free_prodesc(TclProcDesc *desc)
{
    delete desc;
}

// Returns the descriptor of a function, creating its Tcl procedure when there is none or the
// catalogue row has changed. A valid tgreloid only says that the call is a trigger call. The
// caller must have an SPI connection open, because the first use of an interpreter may run
// queries.
TclProcDesc *compile_tclproc_function(Oid fn_oid, Oid tgreloid, bool pltrusted)
{
    const QxProcRow *procrow = SearchProcRow(fn_oid);
    if (procrow == nullptr)
        elog(ERROR, "cache lookup failed for function %u", fn_oid);
    bool is_trigger = OidIsValid(tgreloid);
    TclProcKey key{fn_oid, Oid(is_trigger ? 1 : 0), pltrusted ? GetUserId() : InvalidOid};
    // The entry is made with a null descriptor and filled only at the very end. If compilation
    // fails the null remains, and the next call tries again instead of using a half-built
    // function.
    auto entry = tclproc_proc_htab->emplace(key, nullptr).first;
    if (entry->second != nullptr) {
        TclProcDesc *old = entry->second;
        // Both parts must match. The transaction identifier tells who wrote the row version and
        // the tuple position tells where it lies, so together they also catch a function replaced
        // twice within one transaction.
        if (old->fn_xmin == procrow->row_xmin && ItemPointerEquals(&old->fn_tid, &procrow->row_tid)) {
            ReleaseProcRow(procrow);
            return old;
        }
        /* Stale: dropped from the table, not freed (a running call may still use it). */
        entry->second = nullptr;
    }

    char internal_proname[128];
    if (is_trigger)
        snprintf(internal_proname, sizeof(internal_proname), "__TclProc_proc_%u_trigger", fn_oid);
    else
        snprintf(internal_proname, sizeof(internal_proname), "__TclProc_proc_%u", fn_oid);

    // The parentheses zero the plain members first, so nargs is 0 and every arg_is_rowtype flag is
    // false until set below. The trigger branch relies on this, as it sets neither.
    TclProcDesc *desc = new (std::nothrow) TclProcDesc();
    if (desc == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    desc->user_proname = NameStr(procrow->proname);
    desc->internal_proname = internal_proname;
    desc->fn_xmin = procrow->row_xmin;
    desc->fn_tid = procrow->row_tid;
    desc->fn_readonly = func_volatile(fn_oid) != 'v';
    desc->lanpltrusted = pltrusted;

    Tcl_DString params;
    Tcl_DStringInit(&params);
    Tcl_DString body;
    Tcl_DStringInit(&body);
    std::string failure;
    // From here on Tcl strings, the descriptor and the catalogue row are held, none of which is
    // released by raising an error. The catch block gives them back and passes the error on.
    QX_TRY();
    {
        desc->interp_desc = fetch_interp(pltrusted);
        if (is_trigger) {
            // These names must stay in the order in which trigger_handler appends its words. The
            // final args is special to Tcl: it collects all remaining words in a list, here the
            // arguments given in CREATE TRIGGER.
            Tcl_DStringAppend(&params,
                              "TG_name TG_relid TG_table_name TG_table_schema TG_relatts TG_when TG_level TG_op "
                              "__TclProc_Tup_NEW __TclProc_Tup_OLD args",
                              -1);
        } else {
            Oid rettype = procrow->prorettype;
            char typtype = get_typtype(rettype);
            if (typtype == '\0')
                elog(ERROR, "cache lookup failed for type %u", rettype);
            // void is the one pseudo-type accepted as a result. trigger gets its own message,
            // because such a function is valid but was called outside a trigger.
            if (typtype == TYPTYPE_PSEUDO && rettype != VOIDOID) {
                if (rettype == TRIGGEROID)
                    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                    errmsg("trigger functions can only be called as triggers")));
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("TclProc functions cannot return type %s", format_type_be(rettype))));
            }
            if (typtype == TYPTYPE_COMPOSITE)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("TclProc functions cannot return composite types")));
            Oid typinput;
            getTypeInputInfo(rettype, &typinput, &desc->result_typioparam);
            // The lookup data is kept in TopMemoryContext because the descriptor outlives the
            // current query. In a shorter-lived context, later calls would use freed memory.
            fmgr_info_cxt(typinput, &desc->result_in_func, TopMemoryContext);

            desc->nargs = procrow->pronargs;
            for (int i = 0; i < desc->nargs; i++) {
                Oid argtype = procrow->proargtypes[i];
                char argtyptype = get_typtype(argtype);
                if (argtyptype == '\0')
                    elog(ERROR, "cache lookup failed for type %u", argtype);
                if (argtyptype == TYPTYPE_PSEUDO)
                    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                    errmsg("TclProc functions cannot accept type %s", format_type_be(argtype))));
                char name[32];
                // A row argument arrives under a helper name and is unpacked by the prologue
                // below; others are named by their number. For the argument types (integer, some
                // row type) the parameter list is "1 __TclProc_Tup_2", and the body reads $1 and
                // $2(column).
                if (argtyptype == TYPTYPE_COMPOSITE) {
                    desc->arg_is_rowtype[i] = true;
                    snprintf(name, sizeof(name), "__TclProc_Tup_%d", i + 1);
                } else {
                    Oid typoutput;
                    bool varlena;
                    getTypeOutputInfo(argtype, &typoutput, &varlena);
                    fmgr_info_cxt(typoutput, &desc->arg_out_func[i], TopMemoryContext);
                    snprintf(name, sizeof(name), "%d", i + 1);
                }
                if (i > 0)
                    Tcl_DStringAppend(&params, " ", -1);
                Tcl_DStringAppend(&params, name, -1);
            }
        }

        // Links the local name GD to a global variable named like the procedure, which gives each
        // function a private array that keeps its contents between calls. Tcl holds variables and
        // commands apart, so the shared name does not clash. The name does not change on
        // recompilation, so GD survives a replaced function.
        std::string text = "upvar #0 " + desc->internal_proname + " GD\n";
        if (is_trigger) {
            text += "array set NEW $__TclProc_Tup_NEW\n";
            text += "array set OLD $__TclProc_Tup_OLD\n";
            // Copies the trigger arguments to $1, $2 and so on. Both i and v are set beforehand so
            // that the unset also works when the trigger has no arguments and the loop never
            // assigns v.
            text += "set i 0\nset v 0\nforeach v $args {\n  incr i\n  set $i $v\n}\nunset i v\n\n";
        } else {
            for (int i = 0; i < desc->nargs; i++) {
                if (!desc->arg_is_rowtype[i])
                    continue;
                char line[64];
                snprintf(line, sizeof(line), "array set %d $__TclProc_Tup_%d\n", i + 1, i + 1);
                text += line;
            }
        }
        if (procrow->prosrc == nullptr)
            elog(ERROR, "null prosrc");
        text += procrow->prosrc;
        Tcl_DStringAppend(&body, text.c_str(), -1);

        Tcl_DString cmd;
        Tcl_DStringInit(&cmd);
        // The command is built as a list of four words, so braces or quotes in the function's
        // source cannot end the body early. Evaluating proc again under the same name replaces the
        // earlier definition.
        Tcl_DStringAppendElement(&cmd, "proc");
        Tcl_DStringAppendElement(&cmd, internal_proname);
        Tcl_DStringAppendElement(&cmd, Tcl_DStringValue(&params));
        Tcl_DStringAppendElement(&cmd, Tcl_DStringValue(&body));
        int tcl_rc = Tcl_GlobalEval(desc->interp_desc->interp, Tcl_DStringValue(&cmd));
        Tcl_DStringFree(&cmd);
        if (tcl_rc != TCL_OK)
            ereport(ERROR, (errmsg("could not create internal procedure \"%s\": %s", internal_proname,
                                   Tcl_GetStringResult(desc->interp_desc->interp))));
    }
    QX_CATCH();
    {
        Tcl_DStringFree(&params);
        Tcl_DStringFree(&body);
        free_prodesc(desc);
        ReleaseProcRow(procrow);
        QX_RE_THROW();
    }
    QX_END_TRY();
    Tcl_DStringFree(&params);
    Tcl_DStringFree(&body);
    ReleaseProcRow(procrow);
    entry->second = desc;
    return desc;
}

/* ---- call handlers ---- */

Datum func_handler(FunctionCallFrame *fcinfo, bool pltrusted, const char *routine = __builtin_FUNCTION())
{
    // Connected before compiling, as loading an interpreter may run queries, and kept open while
    // the Tcl code runs so that its SPI commands work.
    if (SPI_connect() != SPI_OK_CONNECT)
        elog_as(routine, ERROR, "could not connect to SPI manager");
    TclProcDesc *prodesc = compile_tclproc_function(fcinfo->function->function_oid, InvalidOid, pltrusted);
    tclproc_current_prodesc = prodesc;
    Tcl_Interp *interp = prodesc->interp_desc->interp;

    /*
     * The command as a list of words, evaluated at global level without
     * being turned into a string and parsed again.
     */
    std::vector<Tcl_Obj *> objv;
    objv.reserve(size_t(prodesc->nargs + 1));
    auto add_word = [&](const char *text) {
        Tcl_Obj *obj = Tcl_NewStringObj(text, -1);
        // Each word gets a reference of its own, which Tcl_EvalObjv requires of its caller.
        // release_words drops it again, both after the call and when converting an argument fails.
        Tcl_IncrRefCount(obj);
        objv.push_back(obj);
    };
    auto release_words = [&] {
        for (Tcl_Obj *obj : objv)
            Tcl_DecrRefCount(obj);
        objv.clear();
    };
    Tcl_DString row;
    Tcl_DStringInit(&row);
    QX_TRY();
    {
        add_word(prodesc->internal_proname.c_str());
        for (int i = 0; i < prodesc->nargs; i++) {
            // A null argument is passed as an empty string to keep the later arguments in place.
            // The code can tell it from a real empty string only with argisnull.
            if (fcinfo->arg_nulls[i]) {
                add_word("");
                continue;
            }
            if (prodesc->arg_is_rowtype[i]) {
                // A row value may be stored compressed or out of line. It has to be expanded
                // before its header, which names the row type, can be read.
                auto *rec = reinterpret_cast<HeapTupleHeader>(qx_detoast_datum(
                    reinterpret_cast<varlena *>(DatumGetPointer(fcinfo->args[i]))));
                TupleDesc tupdesc =
                    lookup_rowtype_tupdesc(HeapTupleHeaderGetTypeId(rec), HeapTupleHeaderGetTypMod(rec));
                // A row passed as a value has only its header and data. This local wrapper adds
                // the length and an invalid position, which is enough for heap_getattr to read its
                // columns.
                HeapTupleData tuple;
                tuple.t_len = VARSIZE(rec);
                ItemPointerSetInvalid(&tuple.t_self);
                tuple.t_tableOid = InvalidOid;
                tuple.t_data = rec;
                Tcl_DStringSetLength(&row, 0);
                build_tuple_argument(&tuple, tupdesc, &row);
                add_word(Tcl_DStringValue(&row));
                // The type lookup returns the row descriptor with a reference held, which is given
                // back once the list has been built.
                DecrTupleDescRefCount(tupdesc);
            } else {
                char *text = OutputFunctionCall(&prodesc->arg_out_func[i], fcinfo->args[i]);
                add_word(text);
                pfree(text);
            }
        }
    }
    QX_CATCH();
    {
        release_words();
        Tcl_DStringFree(&row);
        QX_RE_THROW();
    }
    QX_END_TRY();
    Tcl_DStringFree(&row);

    // The words are handed over as they are, without substitution. An argument text such as [exit]
    // or $x therefore reaches the procedure literally.
    int tcl_rc = Tcl_EvalObjv(interp, int(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    release_words();
    if (tcl_rc != TCL_OK)
        throw_tcl_error(interp, prodesc->user_proname.c_str());

    // Closed before the result is converted, so that the returned value is not allocated in memory
    // that goes away with the SPI connection.
    if (SPI_finish() != SPI_OK_FINISH)
        elog_as(routine, ERROR, "SPI_finish() failed");

    // Set by return_null. The input function is still called, with a null pointer for the text,
    // which gives types that check nulls, such as domains, the chance to reject one.
    if (fcinfo->is_null)
        return InputFunctionCall(&prodesc->result_in_func, nullptr, prodesc->result_typioparam, -1);
    // The input function gets its own copy of the text, since the interpreter owns the original
    // and any Tcl code run during the conversion could replace it.
    return InputFunctionCall(&prodesc->result_in_func, pstrdup(Tcl_GetStringResult(interp)),
                             prodesc->result_typioparam, -1);
}

// Runs a trigger function and turns its Tcl result into the row to use. "OK" keeps the row as it
// is, "SKIP" gives null, and anything else is read as a list of column names and values for a new
// row. For a statement trigger rettup stays null, so "OK" returns null there too.
HeapTuple trigger_handler(FunctionCallFrame *fcinfo, bool pltrusted, const char *routine = __builtin_FUNCTION())
{
    auto *trigdata = reinterpret_cast<TriggerCallData *>(fcinfo->call_context);
    if (SPI_connect() != SPI_OK_CONNECT)
        elog_as(routine, ERROR, "could not connect to SPI manager");
    TclProcDesc *prodesc = compile_tclproc_function(fcinfo->function->function_oid,
                                                    RelationGetRelid(trigdata->tg_relation), pltrusted);
    tclproc_current_prodesc = prodesc;
    Tcl_Interp *interp = prodesc->interp_desc->interp;
    TupleDesc tupdesc = trigdata->tg_relation->rd_att;
    uint32 event = trigdata->tg_event;
    HeapTuple rettup = nullptr;

    Tcl_DString cmd;
    Tcl_DStringInit(&cmd);
    Tcl_DString list;
    Tcl_DStringInit(&list);
    QX_TRY();
    {
        // The words follow the parameter list made by compile_tclproc_function. Each is appended
        // as a list element, which quotes it, so the string parsed by Tcl_GlobalEval below splits
        // into exactly these words again.
        Tcl_DStringAppendElement(&cmd, prodesc->internal_proname.c_str());
        Tcl_DStringAppendElement(&cmd, trigdata->tg_trigger->tgname);
        char relid[16];
        snprintf(relid, sizeof(relid), "%u", RelationGetRelid(trigdata->tg_relation));
        Tcl_DStringAppendElement(&cmd, relid);
        Tcl_DStringAppendElement(&cmd, RelationGetRelationName(trigdata->tg_relation));
        char *nsp = get_namespace_name(trigdata->tg_relation->rd_rel->relnamespace);
        Tcl_DStringAppendElement(&cmd, nsp != nullptr ? nsp : "");

        /* TG_relatts: an empty first element, so that a column's index is its number. */
        Tcl_DStringAppendElement(&list, "");
        // Dropped columns keep an empty place. With columns a, a dropped one and c, the list is {}
        // a {} c, so index 3 is c, which is also its column number.
        for (int i = 0; i < tupdesc->natts; i++)
            Tcl_DStringAppendElement(&list, tupdesc->attrs[i]->attisdropped ? "" : NameStr(tupdesc->attrs[i]->attname));
        Tcl_DStringAppendElement(&cmd, Tcl_DStringValue(&list));
        Tcl_DStringSetLength(&list, 0);

        switch (event & TRIGGER_EVENT_TIMINGMASK) {
        case TRIGGER_EVENT_BEFORE:
            Tcl_DStringAppendElement(&cmd, "BEFORE");
            break;
        case TRIGGER_EVENT_INSTEAD:
            Tcl_DStringAppendElement(&cmd, "INSTEAD OF");
            break;
        // AFTER has no bit of its own in the timing mask, so it is what remains when neither other
        // timing is set.
        case 0:
            Tcl_DStringAppendElement(&cmd, "AFTER");
            break;
        default:
            elog_as(routine, ERROR, "unrecognized WHEN tg_event: %u", event);
        }

        uint32 op = event & TRIGGER_EVENT_OPMASK;
        if (event & TRIGGER_EVENT_ROW) {
            Tcl_DStringAppendElement(&cmd, "ROW");
            // For an update this is the old row, and the new one comes separately in tg_newtuple.
            // For an insert or a delete it is the only row, and the word for the other side is
            // empty, which makes NEW or OLD an empty array.
            build_tuple_argument(trigdata->tg_trigtuple, tupdesc, &list);
            if (op == TRIGGER_EVENT_INSERT) {
                Tcl_DStringAppendElement(&cmd, "INSERT");
                Tcl_DStringAppendElement(&cmd, Tcl_DStringValue(&list));
                Tcl_DStringAppendElement(&cmd, "");
                rettup = trigdata->tg_trigtuple;
            } else if (op == TRIGGER_EVENT_DELETE) {
                Tcl_DStringAppendElement(&cmd, "DELETE");
                Tcl_DStringAppendElement(&cmd, "");
                Tcl_DStringAppendElement(&cmd, Tcl_DStringValue(&list));
                rettup = trigdata->tg_trigtuple;
            } else if (op == TRIGGER_EVENT_UPDATE) {
                Tcl_DStringAppendElement(&cmd, "UPDATE");
                Tcl_DString newrow;
                Tcl_DStringInit(&newrow);
                build_tuple_argument(trigdata->tg_newtuple, tupdesc, &newrow);
                Tcl_DStringAppendElement(&cmd, Tcl_DStringValue(&newrow));
                Tcl_DStringFree(&newrow);
                Tcl_DStringAppendElement(&cmd, Tcl_DStringValue(&list));
                rettup = trigdata->tg_newtuple;
            } else {
                elog_as(routine, ERROR, "unrecognized OP tg_event: %u", event);
            }
        } else {
            Tcl_DStringAppendElement(&cmd, "STATEMENT");
            static const char *const ops[] = {"INSERT", "DELETE", "UPDATE", "TRUNCATE"};
            // Indexed directly by the operation bits of the event, so the order of the names must
            // match the numeric values of the TRIGGER_EVENT constants.
            Tcl_DStringAppendElement(&cmd, ops[op]);
            Tcl_DStringAppendElement(&cmd, "");
            Tcl_DStringAppendElement(&cmd, "");
        }
        for (int i = 0; i < trigdata->tg_trigger->tgnargs; i++)
            Tcl_DStringAppendElement(&cmd, trigdata->tg_trigger->tgargs[i]);
    }
    QX_CATCH();
    {
        Tcl_DStringFree(&cmd);
        Tcl_DStringFree(&list);
        QX_RE_THROW();
    }
    QX_END_TRY();
    Tcl_DStringFree(&list);

    int tcl_rc = Tcl_GlobalEval(interp, Tcl_DStringValue(&cmd));
    Tcl_DStringFree(&cmd);
    if (tcl_rc != TCL_OK)
        throw_tcl_error(interp, prodesc->user_proname.c_str());
    if (SPI_finish() != SPI_OK_FINISH)
        elog_as(routine, ERROR, "SPI_finish() failed");

    const char *result = Tcl_GetStringResult(interp);
    if (strcmp(result, "OK") == 0)
        return rettup;
    if (strcmp(result, "SKIP") == 0)
        return nullptr;

    int ret_numvals;
    const char **ret_values;
    // Makes its own copy of the names and values in one block, so later changes of the
    // interpreter's result do not matter, and a single Tcl_Free releases everything.
    if (Tcl_SplitList(interp, result, &ret_numvals, &ret_values) != TCL_OK)
        elog_as(routine, ERROR, "could not split return value from trigger: %s", Tcl_GetStringResult(interp));
    HeapTuple newtup = nullptr;
    QX_TRY();
    {
        // Checked before the loop, which reads a name and the value after it in each step and
        // would run past the end of a list of odd length.
        if (ret_numvals % 2 != 0)
            elog_as(routine, ERROR, "invalid return list from trigger - must have even # of elements");
        int natts = tupdesc->natts;
        std::vector<Datum> values(size_t(natts > 0 ? natts : 1), Datum(0));
        // All columns start as null and are all passed to SPI_modifytuple, so a column not named
        // in the returned list becomes null. This matches the way nulls are left out of NEW: for a
        // = 5 and b null, returning {a 6} gives a = 6 and b null, with the markers " n".
        std::vector<char> nulls(size_t(natts > 0 ? natts : 1), 'n');
        std::vector<int> attnums(size_t(natts > 0 ? natts : 1));
        for (int i = 0; i < natts; i++)
            attnums[size_t(i)] = i + 1;
        for (int i = 0; i < ret_numvals; i += 2) {
            const char *name = ret_values[i];
            const char *value = ret_values[i + 1];
            // Arrays filled by spi_exec carry this extra element. Ignoring it lets a trigger
            // return the array get of such an array directly.
            if (strcmp(name, ".tupno") == 0)
                continue;
            int attnum = SPI_fnumber(tupdesc, name);
            if (attnum == SPI_ERROR_NOATTRIBUTE)
                elog_as(routine, ERROR, "invalid attribute \"%s\"", name);
            // System columns have negative numbers. They cannot be set by a trigger and would also
            // give an index before the start of the arrays.
            if (attnum <= 0)
                elog_as(routine, ERROR, "cannot set system attribute \"%s\"", name);
            Form_qx_attribute att = tupdesc->attrs[attnum - 1];
            if (att->attisdropped)
                continue;
            Oid typinput, typioparam;
            if (get_typtype(att->atttypid) == '\0')
                elog_as(routine, ERROR, "cache lookup failed for type %u", att->atttypid);
            getTypeInputInfo(att->atttypid, &typinput, &typioparam);
            ResolvedFunction finfo;
            fmgr_info(typinput, &finfo);
            values[size_t(attnum - 1)] =
                InputFunctionCall(&finfo, const_cast<char *>(value), typioparam, att->atttypmod);
            nulls[size_t(attnum - 1)] = ' ';
        }
        newtup = SPI_modifytuple(trigdata->tg_relation, rettup, natts, attnums.data(), values.data(), nulls.data());
        if (newtup == nullptr)
            elog_as(routine, ERROR, "SPI_modifytuple() failed - RC = %d", SPI_result);
    }
    QX_CATCH();
    {
        Tcl_Free(reinterpret_cast<char *>(ret_values));
        QX_RE_THROW();
    }
    QX_END_TRY();
    Tcl_Free(reinterpret_cast<char *>(ret_values));
    return newtup;
}

// Common entry of both languages. It makes this call the current one for the Tcl commands, runs
// the handler for its kind and puts the outer call back, so a function that reaches another
// through spi_exec finds its own state again.
Datum tclproc_handler(FunctionCallFrame *fcinfo, bool pltrusted)
{
    /* The caller's call is current again on the way out; its errors are often caught: no destructor. */
    const bool as_trigger = CALLED_AS_TRIGGER(fcinfo);
    RestoreAtRecovery<FunctionCallFrame *> current_call(tclproc_current_fcinfo, as_trigger ? nullptr : fcinfo);
    // Initialised with its own present value, so only the restoring matters here. The handler
    // assigns the new descriptor once the function is compiled.
    RestoreAtRecovery<TclProcDesc *> current_desc(tclproc_current_prodesc, tclproc_current_prodesc);
    Datum retval = as_trigger ? PointerGetDatum(trigger_handler(fcinfo, pltrusted)) : func_handler(fcinfo, pltrusted);
    current_desc.end();
    current_call.end();
    return retval;
}

/* ---- the commands ---- */

/*
 * Runs fn inside an internal subtransaction: a server error is rolled back
 * with the subtransaction, and its message becomes the Tcl result of a Tcl
 * error; the function itself goes on.
 */
template <typename Fn> int in_subtransaction(Tcl_Interp *interp, Fn fn)
{
    // The callers' Tcl code goes on after an error, so the context and the resource owner must be
    // the same on both ways out. The success path is taken whenever fn returns, whatever code it
    // returns: a Tcl error from a loop body is passed on while the subtransaction is released.
    // Only a raised server error leads to the rollback.
    MemoryContext oldcontext = CurrentMemoryContext;
    ResourceOwner oldowner = CurrentResourceOwner;
    int rc = TCL_OK;
    BeginInternalSubTransaction(nullptr);
    // Starting the subtransaction switches to a memory context of its own. Going back at once lets
    // fn allocate in the caller's context, so what it makes is not freed with the subtransaction.
    MemoryContextSwitchTo(oldcontext);
    QX_TRY();
    {
        rc = fn();
        ReleaseCurrentSubTransaction();
        MemoryContextSwitchTo(oldcontext);
        CurrentResourceOwner = oldowner;
        SPI_restore_connection();
    }
    QX_CATCH();
    {
        // The error data has to be copied outside the error context, which FlushErrorState then
        // empties, and before the rollback. The switch is repeated after the rollback, which
        // changes the current context as well.
        MemoryContextSwitchTo(oldcontext);
        ErrorData *edata = CopyErrorData();
        FlushErrorState();
        RollbackAndReleaseCurrentSubTransaction();
        MemoryContextSwitchTo(oldcontext);
        CurrentResourceOwner = oldowner;
        // Ending the subtransaction can leave SPI without its current connection. This puts the
        // function's own connection back, so its next SPI command works.
        SPI_restore_connection();
        set_result(interp, edata->message);
        FreeErrorData(edata);
        rc = TCL_ERROR;
    }
    QX_END_TRY();
    return rc;
}

/* Server work outside a subtransaction (messages, value conversion): an error becomes a Tcl error. */
template <typename Fn> int guarded(Tcl_Interp *interp, Fn fn)
{
    // Cheaper than in_subtransaction, but nothing is rolled back. It suits work that leaves no
    // locks or changes behind when it fails half-way, like the message sent by elog.
    MemoryContext oldcontext = CurrentMemoryContext;
    int rc = TCL_OK;
    QX_TRY();
    {
        rc = fn();
    }
    QX_CATCH();
    {
        MemoryContextSwitchTo(oldcontext);
        ErrorData *edata = CopyErrorData();
        FlushErrorState();
        set_result(interp, edata->message);
        FreeErrorData(edata);
        rc = TCL_ERROR;
    }
    QX_END_TRY();
    return rc;
}

int tcl_elog(ClientData, Tcl_Interp *interp, int argc, const char *argv[])
{
    if (argc != 3) {
        set_result(interp, "syntax error - 'elog level msg'");
        return TCL_ERROR;
    }
    static const struct {
        const char *name;
        int level;
    } levels[] = {{"DEBUG", DEBUG2}, {"LOG", LOG},         {"INFO", INFO},   {"NOTICE", NOTICE},
                  {"WARNING", WARNING}, {"ERROR", ERROR}, {"FATAL", FATAL}};
    int level = -1;
    for (const auto &l : levels)
        if (strcmp(argv[1], l.name) == 0)
            level = l.level;
    // The value -1 marks a name that is not in the table. The comparison is exact, so "notice" in
    // lower case is rejected.
    if (level < 0) {
        std::string msg = std::string("Unknown elog level '") + argv[1] + "'";
        set_result(interp, msg.c_str());
        return TCL_ERROR;
    }
    if (level == ERROR) {
        /* A Tcl error the code may catch; uncaught, the handler turns it into the server ERROR. */
        set_result(interp, argv[2]);
        return TCL_ERROR;
    }
    const char *message = argv[2];
    return guarded(interp, [&] {
        // With the level FATAL this does not return: the server process ends here, so the recovery
        // point in guarded does not come into play.
        ereport(level, (errmsg("%s", message)));
        return TCL_OK;
    });
}

/*
 * Quotes a text for an SQL string literal: quotes are doubled, and
 * backslashes too when they are escapes, that is when standard strings are
 * off. Doubling them under standard strings would store two for one.
 */
int tcl_quote(ClientData, Tcl_Interp *interp, int argc, const char *argv[])
{
    if (argc != 2) {
        set_result(interp, "syntax error - 'quote string'");
        return TCL_ERROR;
    }
    std::string out;
    // Doubles characters but adds no surrounding quotes, which the caller writes. it's becomes
    // it''s, and with standard strings off a\b becomes a\\b.
    for (const char *p = argv[1]; *p != '\0'; p++) {
        if (*p == '\'' || (*p == '\\' && !standard_conforming_strings))
            out += *p;
        out += *p;
    }
    set_result(interp, out.c_str());
    return TCL_OK;
}

int tcl_argisnull(ClientData, Tcl_Interp *interp, int argc, const char *argv[])
{
    if (argc != 2) {
        set_result(interp, "syntax error - 'argisnull argno'");
        return TCL_ERROR;
    }
    FunctionCallFrame *fcinfo = tclproc_current_fcinfo;
    if (fcinfo == nullptr) {
        set_result(interp, "argisnull cannot be used in triggers");
        return TCL_ERROR;
    }
    int argno;
    if (Tcl_GetInt(interp, argv[1], &argno) != TCL_OK)
        return TCL_ERROR;
    // Arguments count from 1 in Tcl, as in the names $1 and $2, and from 0 in the call frame. "1"
    // becomes 0, while "0" becomes -1 and fails the range check.
    argno--;
    if (argno < 0 || argno >= fcinfo->arg_count) {
        set_result(interp, "argno out of range");
        return TCL_ERROR;
    }
    set_result(interp, fcinfo->arg_nulls[argno] ? "1" : "0");
    return TCL_OK;
}

int tcl_returnnull(ClientData, Tcl_Interp *interp, int argc, const char *[])
{
    if (argc != 1) {
        set_result(interp, "syntax error - 'return_null'");
        return TCL_ERROR;
    }
    FunctionCallFrame *fcinfo = tclproc_current_fcinfo;
    if (fcinfo == nullptr) {
        set_result(interp, "return_null cannot be used in triggers");
        return TCL_ERROR;
    }
    // Only sets the flag; func_handler reads it after the call and then ignores the text result.
    // The return code ends the enclosing Tcl procedure as a return command would, so the code
    // after return_null does not run.
    fcinfo->is_null = true;
    return TCL_RETURN;
}

/* Sets the row's columns as variables, or as elements of the array with .tupno first. */
void set_tuple_values(Tcl_Interp *interp, const char *arrayname, int tupno, HeapTuple tuple, TupleDesc tupdesc)
{
    // Tcl addresses a variable by a base name and an optional element name. Without an array the
    // base is the column's name and the element is null; with one the base is the array and the
    // element the column. Column 2 named city is thus set as city or as arr(city). Server errors
    // can be raised here, so callers must be inside in_subtransaction.
    const char *nameptr;
    const char *namebase = arrayname;
    if (arrayname != nullptr) {
        char buf[64];
        snprintf(buf, sizeof(buf), "%d", tupno);
        Tcl_SetVar2(interp, arrayname, ".tupno", buf, 0);
    }
    for (int i = 0; i < tupdesc->natts; i++) {
        Form_qx_attribute att = tupdesc->attrs[i];
        if (att->attisdropped)
            continue;
        const char *attname = NameStr(att->attname);
        if (arrayname == nullptr) {
            namebase = attname;
            nameptr = nullptr;
        } else {
            nameptr = attname;
        }
        if (get_typtype(att->atttypid) == '\0')
            elog(ERROR, "cache lookup failed for type %u", att->atttypid);
        bool isnull;
        Datum value = heap_getattr(tuple, i + 1, tupdesc, &isnull);
        Oid typoutput;
        bool varlena;
        getTypeOutputInfo(att->atttypid, &typoutput, &varlena);
        if (isnull || !OidIsValid(typoutput)) {
            // Removes the variable instead of leaving it, otherwise a null in this row would show
            // the value of the row before it in a loop.
            Tcl_UnsetVar2(interp, namebase, nameptr, 0);
            continue;
        }
        char *text = OidOutputFunctionCall(typoutput, value);
        Tcl_SetVar2(interp, namebase, nameptr, text, 0);
        pfree(text);
    }
}

/* The result of spi_exec and spi_execp; runs the loop body over the rows. */
int process_SPI_result(Tcl_Interp *interp, const char *arrayname, const char *loop_body, int spi_rc,
                       SpiRowSet *tuptable, uint64 ntuples)
{
    // The row set and the count come as parameters because SPI_tuptable and SPI_processed are
    // globals. A loop body that runs spi_exec itself overwrites them, while this loop must go on
    // over its own rows.
    int my_rc = TCL_OK;
    switch (spi_rc) {
    case SPI_OK_UTILITY:
    case SPI_OK_REWRITTEN:
        // A utility command may or may not return rows. Without a row set the answer is "0"; with
        // one it is treated like a select.
        if (tuptable == nullptr) {
            set_result(interp, "0");
            break;
        }
        [[fallthrough]];
    case SPI_OK_SELECT:
    case SPI_OK_INSERT_RETURNING:
    case SPI_OK_DELETE_RETURNING:
    case SPI_OK_UPDATE_RETURNING: {
        TupleDesc tupdesc = tuptable->tupdesc;
        // Without a loop body only the first row is stored, and with no rows at all the variables
        // are left as they were.
        if (loop_body == nullptr) {
            if (ntuples > 0)
                set_tuple_values(interp, arrayname, 0, tuptable->vals[0], tupdesc);
        } else {
            for (uint64 i = 0; i < ntuples; i++) {
                set_tuple_values(interp, arrayname, int(i), tuptable->vals[i], tupdesc);
                int loop_rc = Tcl_Eval(interp, loop_body);
                if (loop_rc == TCL_OK || loop_rc == TCL_CONTINUE)
                    continue;
                // Leaves the loop with my_rc still TCL_OK, so the result is the full row count and
                // not the number of rows visited: breaking on the second of five rows gives "5".
                if (loop_rc == TCL_BREAK)
                    break;
                my_rc = loop_rc; /* TCL_RETURN or TCL_ERROR: the result is the body's */
                break;
            }
        }
        if (my_rc == TCL_OK) {
            char buf[64];
            snprintf(buf, sizeof(buf), UINT64_FORMAT, ntuples);
            set_result(interp, buf);
        }
        break;
    }
    case SPI_OK_SELINTO:
    case SPI_OK_INSERT:
    case SPI_OK_DELETE:
    case SPI_OK_UPDATE: {
        char buf[64];
        snprintf(buf, sizeof(buf), UINT64_FORMAT, ntuples);
        set_result(interp, buf);
        break;
    }
    default: {
        std::string msg = std::string("tclproc: SPI_execute failed: ") + SPI_result_code_string(spi_rc);
        set_result(interp, msg.c_str());
        my_rc = TCL_ERROR;
        break;
    }
    }
    // Reached by every case that does not raise an error, so the row set is released also after a
    // break, a return or a Tcl error in the loop body.
    SPI_freetuptable(tuptable);
    return my_rc;
}

int tcl_SPI_execute(ClientData, Tcl_Interp *interp, int argc, const char *argv[])
{
    static const char *usage = "syntax error - 'SPI_exec ?-count n? ?-array name? query ?loop body?";
    const char *arrayname = nullptr;
    // 0 means no limit on the number of rows, which is how SPI reads it.
    int count = 0;
    int i = 1;
    while (i < argc) {
        if (strcmp(argv[i], "-array") == 0) {
            if (++i >= argc) {
                set_result(interp, usage);
                return TCL_ERROR;
            }
            arrayname = argv[i++];
            continue;
        }
        if (strcmp(argv[i], "-count") == 0) {
            if (++i >= argc) {
                set_result(interp, usage);
                return TCL_ERROR;
            }
            if (Tcl_GetInt(interp, argv[i++], &count) != TCL_OK)
                return TCL_ERROR;
            continue;
        }
        break;
    }
    // After the options there must be a query and at most one loop body. With argc 5 and the query
    // at 2, the body is at 3 and one word is left over: 2 + 2 < 5, so the usage message is given.
    if (i >= argc || i + 2 < argc) {
        set_result(interp, usage);
        return TCL_ERROR;
    }
    const char *query = argv[i++];
    const char *loop_body = i < argc ? argv[i] : nullptr;
    /*
     * The result, row variables and loop body are handled inside the
     * command's subtransaction, so that an error there (a column's output
     * function, say) rolls the command back too instead of leaving its
     * effects in place. A deliberate mend: this work used to run after the
     * subtransaction had been released.
     */
    return in_subtransaction(interp, [&] {
        int spi_rc = SPI_execute(query, tclproc_current_prodesc->fn_readonly, count);
        return process_SPI_result(interp, arrayname, loop_body, spi_rc, SPI_tuptable, SPI_processed);
    });
}

// Prepares a query and answers with its identifier, which stays valid for the life of the process
// in this interpreter. A function can therefore keep it in GD and pass it to spi_execp in later
// calls. The descriptor enters the table only when everything has succeeded.
int tcl_SPI_prepare(ClientData, Tcl_Interp *interp, int argc, const char *argv[])
{
    if (argc != 3) {
        set_result(interp, "syntax error - 'SPI_prepare query argtypes'");
        return TCL_ERROR;
    }
    int nargs;
    const char **args;
    if (Tcl_SplitList(interp, argv[2], &nargs, &args) != TCL_OK)
        return TCL_ERROR;
    auto *qdesc = static_cast<TclQueryDesc *>(calloc(1, sizeof(TclQueryDesc)));
    if (qdesc == nullptr) {
        Tcl_Free(reinterpret_cast<char *>(args));
        set_result(interp, "out of memory");
        return TCL_ERROR;
    }
    // The descriptor is not freed once it is registered, so no later one can get the same address
    // and with it the same name.
    snprintf(qdesc->qname, sizeof(qdesc->qname), "%p", static_cast<void *>(qdesc));
    qdesc->nargs = nargs;
    // At least one element is requested even for a query without arguments, because calloc may
    // return null for a size of zero.
    qdesc->argtypes = static_cast<Oid *>(calloc(size_t(nargs > 0 ? nargs : 1), sizeof(Oid)));
    qdesc->arginfuncs = static_cast<ResolvedFunction *>(calloc(size_t(nargs > 0 ? nargs : 1), sizeof(ResolvedFunction)));
    qdesc->argtypioparams = static_cast<Oid *>(calloc(size_t(nargs > 0 ? nargs : 1), sizeof(Oid)));
    const char *query = argv[1];
    int rc = in_subtransaction(interp, [&] {
        for (int i = 0; i < nargs; i++) {
            int32 typmod;
            Oid typid;
            parseTypeString(args[i], &typid, &typmod);
            qdesc->argtypes[i] = typid;
            Oid typinput;
            getTypeInputInfo(typid, &typinput, &qdesc->argtypioparams[i]);
            // Kept in TopMemoryContext, as the prepared query is used long after the current call
            // and its memory are gone.
            fmgr_info_cxt(typinput, &qdesc->arginfuncs[i], TopMemoryContext);
        }
        qdesc->plan = SPI_prepare(query, nargs, qdesc->argtypes);
        if (qdesc->plan == nullptr)
            elog(ERROR, "SPI_prepare() failed");
        // A plan from SPI_prepare belongs to the current SPI connection and goes away with it.
        // Keeping it detaches it, so that it can be run in later calls.
        if (SPI_keepplan(qdesc->plan) != 0)
            elog(ERROR, "SPI_keepplan() failed");
        return TCL_OK;
    });
    Tcl_Free(reinterpret_cast<char *>(args));
    // A server error comes back here as a return code, with its message already set as the Tcl
    // result, so the pieces can be freed in the normal way.
    if (rc != TCL_OK) {
        free(qdesc->argtypes);
        free(qdesc->arginfuncs);
        free(qdesc->argtypioparams);
        free(qdesc);
        return TCL_ERROR;
    }
    int isnew;
    Tcl_HashEntry *entry = Tcl_CreateHashEntry(&tclproc_current_prodesc->interp_desc->query_hash, qdesc->qname, &isnew);
    Tcl_SetHashValue(entry, static_cast<ClientData>(qdesc));
    set_result(interp, qdesc->qname);
    return TCL_OK;
}

// Runs a query made by spi_prepare. The words after the options are the identifier, the argument
// list only if the query has arguments, and an optional loop body; for a query without arguments
// the word after the identifier is already the body.
int tcl_SPI_execute_plan(ClientData, Tcl_Interp *interp, int argc, const char *argv[])
{
    static const char *usage =
        "syntax error - 'SPI_execp ?-nulls string? ?-count n? ?-array name? query ?args? ?loop body?";
    const char *arrayname = nullptr;
    const char *nulls = nullptr;
    int count = 0;
    int i = 1;
    while (i < argc) {
        if (strcmp(argv[i], "-array") == 0 || strcmp(argv[i], "-nulls") == 0 || strcmp(argv[i], "-count") == 0) {
            const char *opt = argv[i];
            if (++i >= argc) {
                set_result(interp, usage);
                return TCL_ERROR;
            }
            // The second character is enough to tell the three options apart, since the word was
            // compared in full above: a for -array, n for -nulls, and c for what remains.
            if (opt[1] == 'a')
                arrayname = argv[i];
            else if (opt[1] == 'n')
                nulls = argv[i];
            else if (Tcl_GetInt(interp, argv[i], &count) != TCL_OK)
                return TCL_ERROR;
            i++;
            continue;
        }
        break;
    }
    if (i >= argc) {
        set_result(interp, usage);
        return TCL_ERROR;
    }
    Tcl_HashEntry *entry = Tcl_FindHashEntry(&tclproc_current_prodesc->interp_desc->query_hash, argv[i]);
    if (entry == nullptr) {
        std::string msg = std::string("invalid queryid '") + argv[i] + "'";
        set_result(interp, msg.c_str());
        return TCL_ERROR;
    }
    auto *qdesc = static_cast<TclQueryDesc *>(Tcl_GetHashValue(entry));
    i++;
    // One character is needed for each argument. The length is checked here because the conversion
    // loop and SPI both index the string by argument number.
    if (nulls != nullptr && int(strlen(nulls)) != qdesc->nargs) {
        set_result(interp, "length of nulls string doesn't match # of arguments");
        return TCL_ERROR;
    }
    int callnargs = 0;
    const char **callargs = nullptr;
    if (qdesc->nargs > 0) {
        if (i >= argc) {
            set_result(interp, "missing argument list");
            return TCL_ERROR;
        }
        if (Tcl_SplitList(interp, argv[i], &callnargs, &callargs) != TCL_OK)
            return TCL_ERROR;
        // A null argument still needs an element in the list, whose text is ignored. With two
        // arguments, -nulls " n" and the list {5 x} run the query with 5 and null.
        if (callnargs != qdesc->nargs) {
            set_result(interp, "argument list length doesn't match # of arguments for query");
            Tcl_Free(reinterpret_cast<char *>(callargs));
            return TCL_ERROR;
        }
        i++;
    }
    const char *loop_body = nullptr;
    if (i < argc)
        loop_body = argv[i++];
    // Any word left after the loop body is an error. The split list has been allocated by now, so
    // this way out has to free it too.
    if (i != argc) {
        set_result(interp, usage);
        if (callargs != nullptr)
            Tcl_Free(reinterpret_cast<char *>(callargs));
        return TCL_ERROR;
    }
    /* as in spi_exec: the result and loop body stay inside the command's subtransaction */
    int rc = in_subtransaction(interp, [&] {
        std::vector<Datum> values(size_t(qdesc->nargs > 0 ? qdesc->nargs : 1), Datum(0));
        for (int j = 0; j < qdesc->nargs; j++) {
            bool isnull = nulls != nullptr && nulls[j] == 'n';
            // Converted inside the subtransaction, so a text that is not valid for its type
            // becomes a Tcl error the code can catch.
            values[size_t(j)] = InputFunctionCall(&qdesc->arginfuncs[j], isnull ? nullptr : const_cast<char *>(callargs[j]),
                                                  qdesc->argtypioparams[j], -1);
        }
        int spi_rc = SPI_execute_plan(qdesc->plan, values.data(), nulls, tclproc_current_prodesc->fn_readonly, count);
        return process_SPI_result(interp, arrayname, loop_body, spi_rc, SPI_tuptable, SPI_processed);
    });
    // The lambda reads these texts, so they are freed only after it has finished.
    // in_subtransaction also returns after a server error, so this line is reached in that case as
    // well.
    if (callargs != nullptr)
        Tcl_Free(reinterpret_cast<char *>(callargs));
    return rc;
}

int tcl_SPI_lastoid(ClientData, Tcl_Interp *interp, int, const char *[])
{
    char buf[32];
    // Reads the SPI global directly, so it reflects the latest SPI command that set it and needs
    // no query of its own.
    snprintf(buf, sizeof(buf), "%u", SPI_lastoid);
    set_result(interp, buf);
    return TCL_OK;
}

} // namespace

extern "C" void _QX_init()
{
    if (tclproc_initialised)
        return;
    qx_bindtextdomain("tclproc-9.2");

    static Tcl_NotifierProcs notifier = {notifier_set_timer, notifier_wait, notifier_create_file_handler,
                                         notifier_delete_file_handler, notifier_init, notifier_finalize,
                                         notifier_alert, notifier_service_mode};
    // Installed before the first interpreter is created, because Tcl sets up its notifier at that
    // point and would otherwise start its own.
    Tcl_SetNotifier(&notifier);

    tclproc_hold_interp = Tcl_CreateInterp();
    if (tclproc_hold_interp == nullptr)
        elog(ERROR, "could not create master Tcl interpreter");
    // Loads Tcl's script library into the holding interpreter, so a missing or mismatched Tcl
    // installation is reported here, when the module is loaded.
    if (Tcl_Init(tclproc_hold_interp) == TCL_ERROR)
        elog(ERROR, "could not initialize master Tcl interpreter");
    // Both tables are created once and kept for the life of the process. The handlers use them
    // without checking for null, so they must exist before the first call.
    tclproc_interp_htab = new std::unordered_map<Oid, TclInterpDesc *>(8);
    tclproc_proc_htab = new std::unordered_map<TclProcKey, TclProcDesc *, TclProcKeyHash>(100);
    tclproc_initialised = true;
}

QX_FUNCTION_INFO_V1(tclproc_call_handler);
extern "C" Datum tclproc_call_handler(QX_FUNCTION_ARGS)
{
    // The flag is the whole difference between the two languages: true selects the calling user's
    // restricted interpreter, and false in the handler below selects the shared full one.
    return tclproc_handler(fcinfo, true);
}

QX_FUNCTION_INFO_V1(tclprocu_call_handler);
extern "C" Datum tclprocu_call_handler(QX_FUNCTION_ARGS)
{
    return tclproc_handler(fcinfo, false);
}
