/*
 * The function manager: resolution of function identifiers into
 * descriptors, the old-convention and security-definer wrappers, and the
 * call helpers.
 */
#include "corvex.h"

#include "access/tuptoaster.h"
#include "catalog/qx_oids.h"
#include "qxmaster/qxstat.h"
#include "executor/functions.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "fmgr_frame.h"
#include "miscadmin.h"
#include "utils/dfmgr.h"
#include "lib/stringinfo.h"
#include "nodes/execnodes.h"
#include "nodes/nodeFuncs.h"
#include "utils/array.h"
#include "utils/fmgrtab.h"
#include "utils/hsearch.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/syscache.h"
#include "varatt.h"

#include <cstdarg>

// Turns function oids into ResolvedFunction descriptors and calls functions through them.
// Resolution tries the built-in table first, then the catalog row, and picks an entry point by
// language. A function that needs its owner's identity, its own settings or a hook gets
// fmgr_security_definer instead, which resolves the real function on its first call. Private state
// hangs off the descriptor's extra pointer in the descriptor's own memory context, so that context
// must live as long as the descriptor. The other helpers build argument frames, flatten stored
// values and read argument types from call expressions.
needs_fmgr_hook_type needs_fmgr_hook = nullptr;
// Called only from fmgr_security_definer, so it sees just the functions routed through that
// wrapper: those with prosecdef or proconfig set, and those needs_fmgr_hook asks for.
fmgr_hook_type fmgr_hook = nullptr;

/* The old convention passes at most this many plain arguments. */
#define OLDSTYLE_MAX_ARGS 16

/* Kept in `extra` of an old-style function's descriptor. */
struct OldStyleCallData {
    // The module's function as loaded; the descriptor's own entry point is fmgr_oldstyle, which
    // calls through this pointer.
    void *entry_point;
    // True for arguments whose type may be stored compressed or out of line. Slots past the
    // declared arguments stay false because the struct is allocated zeroed.
    bool arg_toastable[FUNC_MAX_ARGS];
};

/* Kept in `extra` of a descriptor whose entry point is fmgr_security_definer. */
struct SecurityDefinerCache {
    // The real function, resolved with security ignored so that its entry point is not the wrapper
    // again.
    ResolvedFunction resolved;
    // Stays InvalidOid, from the zeroed allocation, unless the row has prosecdef; the wrapper
    // switches identity only when it is valid.
    Oid owner_role;
    // A private copy of proconfig, or null when the function has no settings of its own.
    ArrayType *settings;
    // Passed by address to fmgr_hook, so a value the hook stores at the start is there at the end
    // or abort, and at later calls through the same descriptor.
    Datum hook_private;
};

/*
 * The module-function cache: one entry per resolved module function,
 * validated against the catalog row on every lookup. Entries never move, so
 * a pointer to one stays valid until the cache is cleared.
 */
struct CFuncCacheEntry {
    // Must stay the first field: the hash table reads and writes its key at the start of the
    // entry.
    Oid function_oid; /* key */
    // Together with row_tid this identifies the version of the catalog row the entry was made
    // from.
    TransactionId row_xmin;
    ItemPointerData row_tid;
    QxFunction entry_point;
    // Points into the module or at default_info_record and is not a copy; that holds because
    // loaded modules stay in the process until it ends.
    const FunctionInfoRecord *info_record;
};

namespace {
// Created by the first record_C_func and set back to null by clear_external_function_hash.
DynaHashTable *CFuncHash = nullptr;

// Stands in for modules that provide no info function. Its api_version of 0 selects the old
// calling convention.
const FunctionInfoRecord default_info_record = {0};
} // namespace

/* The cached entry for this row, or null when absent or stale. */
static CFuncCacheEntry *lookup_C_func(const QxProcRow *row)
{
    // The hash does not exist until the first module function has been recorded.
    if (CFuncHash == nullptr)
        return nullptr;
    auto *entry = static_cast<CFuncCacheEntry *>(hash_search(CFuncHash, &row->oid, HT_LOOKUP, nullptr));
    if (entry == nullptr)
        return nullptr;
    // Replacing a function writes a new row version, so xmin or tid then differs from the stored
    // pair. Both must match before the saved pointers are used.
    if (entry->row_xmin == row->row_xmin && ItemPointerEquals(&entry->row_tid, &row->row_tid))
        return entry;
    // The stale entry is left in place; the caller loads the function again and record_C_func
    // overwrites it under the same oid.
    return nullptr; /* the row was replaced since */
}

// Stores the outcome of a successful load. The caller gets here only after both the function and
// its info record were found, so a failed load leaves no entry behind.
static void record_C_func(const QxProcRow *row, QxFunction user_fn, const FunctionInfoRecord *inforec)
{
    if (CFuncHash == nullptr) {
        DynaHashControl ctl;
        memset(&ctl, 0, sizeof(ctl));
        ctl.key_size = sizeof(Oid);
        ctl.entry_size = sizeof(CFuncCacheEntry);
        ctl.hash = oid_hash;
        CFuncHash = hash_create("CFuncHash", 100, &ctl, HT_SIZES | HT_HASHFUNC);
    }
    bool found;
    // The insert returns a stale entry if one exists, otherwise a new one with the key filled in.
    // The found flag is not needed, since every field besides the key is written either way.
    auto *entry = static_cast<CFuncCacheEntry *>(hash_search(CFuncHash, &row->oid, HT_INSERT, &found));
    entry->row_xmin = row->row_xmin;
    entry->row_tid = row->row_tid;
    entry->entry_point = user_fn;
    entry->info_record = inforec;
}

// Forgets all resolved module functions without unloading any module. Later lookups miss and go
// through the loader again; pointers to entries obtained earlier are dead after this.
void clear_external_function_hash(void *)
{
    if (CFuncHash != nullptr)
        hash_destroy(CFuncHash);
    CFuncHash = nullptr;
}

// Finds out which calling convention a module function uses by asking its companion function: for
// add_one that is qx_finfo_add_one. No companion is not an error but means version 0. The record
// returned belongs to the module, or is the shared default, and must not be freed.
const FunctionInfoRecord *fetch_finfo_record(void *filehandle, const char *funcname)
{
    char *infofuncname = psprintf("qx_finfo_%s", funcname);
    auto infofunc = (QxFunctionInfoFunction) lookup_external_function(filehandle, infofuncname);
    if (infofunc == nullptr) {
        pfree(infofuncname);
        return &default_info_record;
    }
    const FunctionInfoRecord *inforec = (*infofunc)();
    if (inforec == nullptr)
        elog(ERROR, "null result from info function \"%s\"", infofuncname);
    // Versions are checked here, before the record reaches the cache. The unsigned cast sends a
    // negative version to the default branch as a huge number.
    switch ((uint32) inforec->api_version) {
    case 0:
    case 1:
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("unrecognized API version %d reported by info function \"%s\"",
                               inforec->api_version, infofuncname)));
    }
    pfree(infofuncname);
    return inforec;
}

// Fills in the entry point of a module function, from the cache if the row is unchanged, else
// through the loader. The caller must have set arg_count and context already, because the
// old-convention branch reads both.
static void fmgr_info_C_lang(Oid functionId, ResolvedFunction *finfo, const QxProcRow *row)
{
    QxFunction user_fn;
    const FunctionInfoRecord *inforec;
    if (CFuncCacheEntry *entry = lookup_C_func(row)) {
        user_fn = entry->entry_point;
        inforec = entry->info_record;
    } else {
        if (row->prosrc == nullptr)
            elog(ERROR, "null prosrc for C function %u", functionId);
        if (row->probin == nullptr)
            elog(ERROR, "null probin for C function %u", functionId);
        void *libraryhandle = nullptr;
        // Passing true makes a missing symbol an error, so user_fn is usable afterwards. The
        // handle is needed to look up the info function in the same module.
        user_fn = (QxFunction) load_external_function(row->probin, row->prosrc, true, &libraryhandle);
        inforec = fetch_finfo_record(libraryhandle, row->prosrc);
        record_C_func(row, user_fn, inforec);
    }

    switch (inforec->api_version) {
    case 0: {
        finfo->entry_point = fmgr_oldstyle;
        // Allocated in the descriptor's context, not the current one, because fmgr_oldstyle reads
        // it at every later call.
        auto *fnextra = (OldStyleCallData *) MemoryContextAllocZero(finfo->context, sizeof(OldStyleCallData));
        finfo->extra = fnextra;
        fnextra->entry_point = (void *) user_fn;
        // Storage 'p' means plain: such values are never compressed or moved out of line, so
        // fmgr_oldstyle can skip them. The catalog is asked once here rather than at each call.
        for (int i = 0; i < finfo->arg_count && i < FUNC_MAX_ARGS; i++)
            fnextra->arg_toastable[i] = get_typstorage(row->proargtypes[i]) != 'p';
        break;
    }
    case 1:
        // The current convention needs no adapter: the module function takes the call frame
        // itself.
        finfo->entry_point = user_fn;
        break;
    default:
        elog(ERROR, "unrecognized function API version: %d", inforec->api_version);
    }
}

// Functions of other languages run through their language's handler. All functions of one language
// share that entry point; the handler tells them apart by the function_oid the caller sets
// afterwards. The default argument is evaluated at the call site, so errors carry the caller's
// name.
static void fmgr_info_other_lang(ResolvedFunction *finfo, const QxProcRow *row,
                                 const char *routine = __builtin_FUNCTION())
{
    Oid language = row->prolang;
    const QxLanguageRow *lang = SearchLanguageRow(language);
    if (lang == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for language %u", language);
    ResolvedFunction plfinfo;
    // Security is ignored because only the entry point is copied out. A wrapper copied that way
    // would look at the oid of the function being resolved, not at the handler's.
    fmgr_info_cxt_security(lang->lanplcallfoid, &plfinfo, CurrentMemoryContext, true);
    finfo->entry_point = plfinfo.entry_point;
    // Extra is set during resolution only for an old-convention function. Its entry point alone
    // would be useless here, as fmgr_oldstyle depends on the extra data that stays behind in
    // plfinfo.
    if (plfinfo.extra != nullptr)
        elog_as(routine, ERROR, "language %u has old-style handler", language);
    ReleaseLanguageRow(lang);
}

// The one place where descriptors are filled in; the other fmgr_info variants come here. With
// ignore_security the function itself is resolved even if it would need the wrapper, which is how
// the wrapper reaches its target without looping.
void fmgr_info_cxt_security(Oid functionId, ResolvedFunction *finfo, MemoryContext mcxt,
                            bool ignore_security)
{
    // Left invalid until resolution has succeeded, so a descriptor abandoned by an error midway
    // does not pass for a resolved one.
    finfo->function_oid = InvalidOid;
    finfo->extra = nullptr;
    finfo->context = mcxt;
    finfo->call_expr = nullptr;

    if (const BuiltinFunctionEntry *builtin = fmgr_isbuiltin(functionId)) {
        /* The table is consulted first, so a built-in is never wrapped. */
        finfo->arg_count = builtin->arg_count;
        finfo->is_strict = builtin->is_strict;
        finfo->returns_set = builtin->returns_set;
        finfo->stats_level = 2;
        finfo->entry_point = builtin->entry_point;
        finfo->function_oid = functionId;
        return;
    }

    const QxProcRow *row = SearchProcRow(functionId);
    if (row == nullptr)
        elog(ERROR, "cache lookup failed for function %u", functionId);
    finfo->arg_count = row->pronargs;
    finfo->is_strict = row->proisstrict;
    finfo->returns_set = row->proretset;

    // The hook is asked last, and only if the row alone does not already require the wrapper.
    if (!ignore_security &&
        (row->prosecdef || row->proconfig != nullptr || (needs_fmgr_hook && (*needs_fmgr_hook)(functionId)))) {
        finfo->entry_point = fmgr_security_definer;
        // The wrapper does its own usage counting with the inner descriptor in place, so the
        // function's real level is the one set in that inner descriptor.
        finfo->stats_level = 2;
        finfo->function_oid = functionId;
        ReleaseProcRow(row);
        return;
    }

    switch (row->prolang) {
    case INTERNALlanguageId: {
        if (row->prosrc == nullptr)
            elog(ERROR, "null prosrc");
        // Reached when an internal-language function has an oid the built-in table lacks, such as
        // a second SQL name for a built-in. prosrc names the C function; strictness and argument
        // count still come from the row.
        const BuiltinFunctionEntry *builtin = fmgr_lookupByName(row->prosrc);
        if (builtin == nullptr)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                            errmsg("internal function \"%s\" is not in internal lookup table", row->prosrc)));
        finfo->entry_point = builtin->entry_point;
        finfo->stats_level = 2;
        break;
    }
    case ClanguageId:
        fmgr_info_C_lang(functionId, finfo, row);
        finfo->stats_level = 1;
        break;
    case SQLlanguageId:
        finfo->entry_point = fmgr_sql;
        finfo->stats_level = 1;
        break;
    // The language is not one of the three fixed ones, so its handler has to be looked up in the
    // catalog.
    default:
        fmgr_info_other_lang(finfo, row);
        finfo->stats_level = 0;
        break;
    }
    finfo->function_oid = functionId;
    ReleaseProcRow(row);
}

// The current memory context becomes the descriptor's. Use fmgr_info_cxt when the descriptor will
// outlive it.
void fmgr_info(Oid functionId, ResolvedFunction *finfo)
{
    fmgr_info_cxt_security(functionId, finfo, CurrentMemoryContext, false);
}

void fmgr_info_cxt(Oid functionId, ResolvedFunction *finfo, MemoryContext mcxt)
{
    fmgr_info_cxt_security(functionId, finfo, mcxt, false);
}

// Copies a descriptor for use in another context. call_expr is shared, not copied, so the
// expression must outlive the copy too.
void fmgr_info_copy(ResolvedFunction *dstinfo, const ResolvedFunction *srcinfo, MemoryContext destcxt)
{
    *dstinfo = *srcinfo;
    dstinfo->context = destcxt;
    // Old-convention data is made only at resolution, and fmgr_oldstyle fails without it, so it
    // has to be duplicated.
    if (dstinfo->entry_point == fmgr_oldstyle && srcinfo->extra != nullptr) {
        auto *fnextra = (OldStyleCallData *) MemoryContextAlloc(destcxt, sizeof(OldStyleCallData));
        memcpy(fnextra, srcinfo->extra, sizeof(OldStyleCallData));
        dstinfo->extra = fnextra;
    } else {
        // Other extra data is a cache private to the source descriptor and its context. Clearing
        // it makes the copy start afresh; fmgr_security_definer, for one, rebuilds its cache on
        // the next call.
        dstinfo->extra = nullptr;
    }
}

// InvalidOid signals an unknown name; this does not raise an error.
Oid fmgr_internal_function(const char *proname)
{
    const BuiltinFunctionEntry *entry = fmgr_lookupByName(proname);
    return entry ? entry->oid : InvalidOid;
}

/* ---- the old convention ---- */

/*
 * An old-style function is declared with its own argument and result types
 * and called here through a pointer of words: that is the convention, so the
 * sanitizer's check of the called function's type does not apply.
 */
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
Datum fmgr_oldstyle(QX_FUNCTION_ARGS)
{
    // The adapter finds the real function through the descriptor, so it cannot be called with a
    // bare frame.
    if (fcinfo->function == nullptr || fcinfo->function->extra == nullptr)
        elog(ERROR, "fmgr_oldstyle received NULL pointer");
    auto *fnextra = (OldStyleCallData *) fcinfo->function->extra;
    int n_arguments = fcinfo->arg_count;

    bool isnull = false;
    // Old functions know nothing of compressed or out-of-line values, so those are flattened
    // first. The results replace the arguments in the caller's frame. Null arguments are skipped,
    // since their word is not a pointer to follow.
    for (int i = 0; i < n_arguments && i < FUNC_MAX_ARGS; i++) {
        if (fcinfo->arg_nulls[i])
            isnull = true;
        else if (fnextra->arg_toastable[i])
            fcinfo->args[i] = PointerGetDatum(qx_detoast_datum((varlena *) DatumGetPointer(fcinfo->args[i])));
    }
    // The convention has no null flags for arguments, so by default one null argument makes the
    // result null, although the function still runs. With arguments (5, null) the result is marked
    // null whatever the function returns. Only a one-argument function can change this, through
    // the pointer it receives.
    fcinfo->is_null = isnull;

    using W = Datum;
    const W *a = fcinfo->args;
    void *fn = fnextra->entry_point;
    switch (n_arguments) {
    case 0:
        return ((W(*)()) fn)();
    case 1:
        /* The lone argument's function also receives where to report a null result. */
        return ((W(*)(W, bool *)) fn)(a[0], &fcinfo->is_null);
    case 2:
        return ((W(*)(W, W)) fn)(a[0], a[1]);
    case 3:
        return ((W(*)(W, W, W)) fn)(a[0], a[1], a[2]);
    case 4:
        return ((W(*)(W, W, W, W)) fn)(a[0], a[1], a[2], a[3]);
    case 5:
        return ((W(*)(W, W, W, W, W)) fn)(a[0], a[1], a[2], a[3], a[4]);
    case 6:
        return ((W(*)(W, W, W, W, W, W)) fn)(a[0], a[1], a[2], a[3], a[4], a[5]);
    case 7:
        return ((W(*)(W, W, W, W, W, W, W)) fn)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    case 8:
        return ((W(*)(W, W, W, W, W, W, W, W)) fn)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    case 9:
        return ((W(*)(W, W, W, W, W, W, W, W, W)) fn)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
    case 10:
        return ((W(*)(W, W, W, W, W, W, W, W, W, W)) fn)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                                                        a[8], a[9]);
    case 11:
        return ((W(*)(W, W, W, W, W, W, W, W, W, W, W)) fn)(a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                                                           a[7], a[8], a[9], a[10]);
    case 12:
        return ((W(*)(W, W, W, W, W, W, W, W, W, W, W, W)) fn)(a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                                                              a[7], a[8], a[9], a[10], a[11]);
    case 13:
        return ((W(*)(W, W, W, W, W, W, W, W, W, W, W, W, W)) fn)(a[0], a[1], a[2], a[3], a[4], a[5],
                                                                 a[6], a[7], a[8], a[9], a[10], a[11],
                                                                 a[12]);
    case 14:
        return ((W(*)(W, W, W, W, W, W, W, W, W, W, W, W, W, W)) fn)(a[0], a[1], a[2], a[3], a[4], a[5],
                                                                    a[6], a[7], a[8], a[9], a[10],
                                                                    a[11], a[12], a[13]);
    case 15:
        return ((W(*)(W, W, W, W, W, W, W, W, W, W, W, W, W, W, W)) fn)(a[0], a[1], a[2], a[3], a[4],
                                                                       a[5], a[6], a[7], a[8], a[9],
                                                                       a[10], a[11], a[12], a[13],
                                                                       a[14]);
    case 16:
        return ((W(*)(W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W)) fn)(
            a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14],
            a[15]);
    // Seventeen or more arguments end here; each count needs its own function pointer type, and
    // the cases stop at OLDSTYLE_MAX_ARGS.
    default:
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                        errmsg("function %u has too many arguments (%d, maximum is %d)",
                               fcinfo->function->function_oid, n_arguments, OLDSTYLE_MAX_ARGS)));
    }
    qx_unreachable();
}

/* ---- running a function as its owner with its own settings ---- */

Datum fmgr_security_definer(QX_FUNCTION_ARGS)
{
    ResolvedFunction *caller = fcinfo->function;
    auto *fcache = (SecurityDefinerCache *) caller->extra;

    // The first call through this descriptor builds the cache; later calls reuse it.
    if (fcache == nullptr) {
        fcache = (SecurityDefinerCache *) MemoryContextAllocZero(caller->context, sizeof(SecurityDefinerCache));
        // Uses the descriptor's context, since the inner descriptor must last as long as the outer
        // one.
        fmgr_info_cxt_security(caller->function_oid, &fcache->resolved, caller->context, true);
        // Lets the real function ask for its argument types just as if it had been called without
        // the wrapper.
        fcache->resolved.call_expr = caller->call_expr;
        const QxProcRow *row = SearchProcRow(caller->function_oid);
        if (row == nullptr)
            elog(ERROR, "cache lookup failed for function %u", caller->function_oid);
        if (row->prosecdef)
            fcache->owner_role = row->proowner;
        if (row->proconfig != nullptr) {
            Size len = VARSIZE(row->proconfig);
            // Copied because the catalog row is released below while the settings are applied at
            // every call.
            fcache->settings = (ArrayType *) MemoryContextAlloc(caller->context, len);
            memcpy(fcache->settings, row->proconfig, len);
        }
        ReleaseProcRow(row);
        // Attached only when complete. If an error interrupts the building, extra stays null and
        // the next call starts over.
        caller->extra = fcache;
    }

    Oid save_userid;
    int save_sec_context;
    GetUserIdAndSecContext(&save_userid, &save_sec_context);
    int save_nestlevel = 0;
    // Opened before the guarded region, so that both exits have a level to close.
    if (fcache->settings)
        save_nestlevel = NewGUCNestLevel();

    // The flag is added to the existing security context, not put in its place, so restrictions
    // already in force continue inside the function.
    if (OidIsValid(fcache->owner_role))
        SetUserIdAndSecContext(fcache->owner_role, save_sec_context | SECURITY_LOCAL_USERID_CHANGE);

    Datum result = 0;
    bool hook_started = false;
    QX_TRY();
    {
        /* Inside the guarded region: a refused setting must not leave the owner's identity in force. */
        if (fcache->settings)
            ProcessGUCArray(fcache->settings, superuser_arg(GetUserId()) ? QXC_SUPERUSER : QXC_USER,
                            GUC_SOURCE_SESSION, GUC_APPLY_SAVE);

        if (fmgr_hook)
            (*fmgr_hook)(FN_HOOK_START, &fcache->resolved, &fcache->hook_private);
        // Set only after the start hook has returned. An error from the settings or from that hook
        // therefore brings no abort call.
        hook_started = true;

        // The function must see its own descriptor, whose extra is its to use; the outer one's
        // extra holds the wrapper's cache. Both exits put the outer descriptor back.
        fcinfo->function = &fcache->resolved;
        QxStatFunctionCallUsage fcusage;
        qxstat_init_function_usage(fcinfo, &fcusage);
        result = FunctionCallInvoke(fcinfo);
        auto *rsi = (SetResultInfo *) fcinfo->result_info;
        // A set-returning function that hands out one row per call is not finished while it
        // reports multiple results. The usage is then closed as unfinished, so that the rows count
        // as one call.
        bool more_rows = rsi && IsA(rsi, SetResultInfo) && rsi->isDone == ExprMultipleResult;
        qxstat_end_function_usage(&fcusage, !more_rows);
    }
    QX_CATCH();
    {
        /*
         * The caller's identity and settings come back before the error
         * travels on: a handler that catches it without a subtransaction
         * must not go on with the owner's rights or the function's settings.
         */
        fcinfo->function = caller;
        if (fcache->settings)
            AtEOXact_GUC(false, save_nestlevel);
        if (OidIsValid(fcache->owner_role))
            SetUserIdAndSecContext(save_userid, save_sec_context);
        if (fmgr_hook && hook_started)
            (*fmgr_hook)(FN_HOOK_ABORT, &fcache->resolved, &fcache->hook_private);
        QX_RE_THROW();
    }
    QX_END_TRY();

    // The same restoration as after an error, except that the settings level is closed as a
    // success. The end hook runs last, with the caller's identity already back.
    fcinfo->function = caller;
    if (fcache->settings)
        AtEOXact_GUC(true, save_nestlevel);
    if (OidIsValid(fcache->owner_role))
        SetUserIdAndSecContext(save_userid, save_sec_context);
    if (fmgr_hook)
        (*fmgr_hook)(FN_HOOK_END, &fcache->resolved, &fcache->hook_private);
    return result;
}

/* ---- call helpers ---- */

namespace {

// Calls a C function straight from its address. The callee gets no descriptor, so this suits only
// functions that never look at fcinfo->function. The argument count follows from the pack: three
// arguments give a frame of 3.
template <typename... Args>
inline Datum direct_call(QxFunction func, Oid collation, Args... args)
{
    FunctionCallFrame frame;
    InitFunctionCallFrame(frame, nullptr, sizeof...(Args), collation, nullptr, nullptr);
    SetFunctionCallArgs(frame, args...);
    Datum result = (*func)(&frame);
    // A bare Datum cannot express null, so a null result has to be an error.
    if (frame.is_null)
        elog(ERROR, "function %p returned NULL", (void *) func);
    return result;
}

template <typename... Args>
inline Datum descriptor_call(ResolvedFunction *flinfo, Oid collation, Args... args)
{
    return FunctionCallInFrame(flinfo, collation, args...);
}

// Resolves the function anew on each call, into a descriptor that dies on return. For repeated
// calls, resolve once with fmgr_info and use the FunctionCall family.
template <typename... Args>
inline Datum oid_call(Oid functionId, Oid collation, Args... args)
{
    ResolvedFunction flinfo;
    fmgr_info(functionId, &flinfo);
    return descriptor_call(&flinfo, collation, args...);
}
} // namespace

// Shortens the signatures of the fixed-arity wrappers below, which give the templates ordinary
// linkable names; it is undefined again after the last one.
#define D Datum
Datum DirectFunctionCall1Coll(QxFunction f, Oid c, D a1) { return direct_call(f, c, a1); }
Datum DirectFunctionCall2Coll(QxFunction f, Oid c, D a1, D a2) { return direct_call(f, c, a1, a2); }
Datum DirectFunctionCall3Coll(QxFunction f, Oid c, D a1, D a2, D a3) { return direct_call(f, c, a1, a2, a3); }
Datum DirectFunctionCall4Coll(QxFunction f, Oid c, D a1, D a2, D a3, D a4)
{
    return direct_call(f, c, a1, a2, a3, a4);
}
Datum DirectFunctionCall5Coll(QxFunction f, Oid c, D a1, D a2, D a3, D a4, D a5)
{
    return direct_call(f, c, a1, a2, a3, a4, a5);
}
Datum DirectFunctionCall6Coll(QxFunction f, Oid c, D a1, D a2, D a3, D a4, D a5, D a6)
{
    return direct_call(f, c, a1, a2, a3, a4, a5, a6);
}
Datum DirectFunctionCall7Coll(QxFunction f, Oid c, D a1, D a2, D a3, D a4, D a5, D a6, D a7)
{
    return direct_call(f, c, a1, a2, a3, a4, a5, a6, a7);
}
Datum DirectFunctionCall8Coll(QxFunction f, Oid c, D a1, D a2, D a3, D a4, D a5, D a6, D a7, D a8)
{
    return direct_call(f, c, a1, a2, a3, a4, a5, a6, a7, a8);
}
Datum DirectFunctionCall9Coll(QxFunction f, Oid c, D a1, D a2, D a3, D a4, D a5, D a6, D a7, D a8, D a9)
{
    return direct_call(f, c, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}

// The descriptor belongs to the caller and can be reused, so whatever the function caches in extra
// survives from call to call.
Datum FunctionCall1Coll(ResolvedFunction *f, Oid c, D a1) { return descriptor_call(f, c, a1); }
Datum FunctionCall2Coll(ResolvedFunction *f, Oid c, D a1, D a2) { return descriptor_call(f, c, a1, a2); }
Datum FunctionCall3Coll(ResolvedFunction *f, Oid c, D a1, D a2, D a3) { return descriptor_call(f, c, a1, a2, a3); }
Datum FunctionCall4Coll(ResolvedFunction *f, Oid c, D a1, D a2, D a3, D a4)
{
    return descriptor_call(f, c, a1, a2, a3, a4);
}
Datum FunctionCall5Coll(ResolvedFunction *f, Oid c, D a1, D a2, D a3, D a4, D a5)
{
    return descriptor_call(f, c, a1, a2, a3, a4, a5);
}
Datum FunctionCall6Coll(ResolvedFunction *f, Oid c, D a1, D a2, D a3, D a4, D a5, D a6)
{
    return descriptor_call(f, c, a1, a2, a3, a4, a5, a6);
}
Datum FunctionCall7Coll(ResolvedFunction *f, Oid c, D a1, D a2, D a3, D a4, D a5, D a6, D a7)
{
    return descriptor_call(f, c, a1, a2, a3, a4, a5, a6, a7);
}
Datum FunctionCall8Coll(ResolvedFunction *f, Oid c, D a1, D a2, D a3, D a4, D a5, D a6, D a7, D a8)
{
    return descriptor_call(f, c, a1, a2, a3, a4, a5, a6, a7, a8);
}
Datum FunctionCall9Coll(ResolvedFunction *f, Oid c, D a1, D a2, D a3, D a4, D a5, D a6, D a7, D a8, D a9)
{
    return descriptor_call(f, c, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}

// The only family with a zero-argument form.
Datum OidFunctionCall0Coll(Oid f, Oid c) { return oid_call(f, c); }
Datum OidFunctionCall1Coll(Oid f, Oid c, D a1) { return oid_call(f, c, a1); }
Datum OidFunctionCall2Coll(Oid f, Oid c, D a1, D a2) { return oid_call(f, c, a1, a2); }
Datum OidFunctionCall3Coll(Oid f, Oid c, D a1, D a2, D a3) { return oid_call(f, c, a1, a2, a3); }
Datum OidFunctionCall4Coll(Oid f, Oid c, D a1, D a2, D a3, D a4) { return oid_call(f, c, a1, a2, a3, a4); }
Datum OidFunctionCall5Coll(Oid f, Oid c, D a1, D a2, D a3, D a4, D a5)
{
    return oid_call(f, c, a1, a2, a3, a4, a5);
}
Datum OidFunctionCall6Coll(Oid f, Oid c, D a1, D a2, D a3, D a4, D a5, D a6)
{
    return oid_call(f, c, a1, a2, a3, a4, a5, a6);
}
Datum OidFunctionCall7Coll(Oid f, Oid c, D a1, D a2, D a3, D a4, D a5, D a6, D a7)
{
    return oid_call(f, c, a1, a2, a3, a4, a5, a6, a7);
}
Datum OidFunctionCall8Coll(Oid f, Oid c, D a1, D a2, D a3, D a4, D a5, D a6, D a7, D a8)
{
    return oid_call(f, c, a1, a2, a3, a4, a5, a6, a7, a8);
}
Datum OidFunctionCall9Coll(Oid f, Oid c, D a1, D a2, D a3, D a4, D a5, D a6, D a7, D a8, D a9)
{
    return oid_call(f, c, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}
#undef D

/* ---- type input and output ---- */

static Datum input_or_receive_call(ResolvedFunction *flinfo, void *input, Oid typioparam, int32 typmod,
                                   const char *what, const char *routine = __builtin_FUNCTION())
{
    // A strict function is not run on null input. The zero returned stands for null, and the
    // caller knows that because it passed the null itself.
    if (input == nullptr && flinfo->is_strict)
        return (Datum) 0;
    // Lets the called function open its own SPI connection if the caller is inside one. The flag
    // records whether anything was pushed, so that the pop matches.
    bool pushed = SPI_push_conditional();
    FunctionCallFrame frame;
    InitFunctionCallFrame(frame, flinfo, 3, InvalidOid, nullptr, nullptr);
    frame.args[0] = PointerGetDatum(input);
    // A non-strict function is really called with the null, which gives it the chance to reject
    // null, as a type with constraints may want to.
    frame.arg_nulls[0] = input == nullptr;
    frame.args[1] = ObjectIdGetDatum(typioparam);
    frame.arg_nulls[1] = false;
    frame.args[2] = Int32GetDatum(typmod);
    frame.arg_nulls[2] = false;
    Datum result = FunctionCallInvoke(&frame);
    // Nullness must agree on both sides: non-null input may not give null, and null input may not
    // give a value. The caller sees only the Datum, so it could not detect a disagreement.
    if (input != nullptr) {
        if (frame.is_null)
            elog_as(routine, ERROR, "%s function %u returned NULL", what, frame.function->function_oid);
    } else if (!frame.is_null) {
        elog_as(routine, ERROR, "%s function %u returned non-NULL", what, frame.function->function_oid);
    }
    SPI_pop_conditional(pushed);
    return result;
}

Datum InputFunctionCall(ResolvedFunction *flinfo, char *str, Oid typioparam, int32 typmod)
{
    return input_or_receive_call(flinfo, str, typioparam, typmod, "input");
}

Datum ReceiveFunctionCall(ResolvedFunction *flinfo, StringInfo buf, Oid typioparam, int32 typmod)
{
    return input_or_receive_call(flinfo, buf, typioparam, typmod, "receive");
}

// There is no way to pass a null value here; callers have to deal with nulls beforehand.
char *OutputFunctionCall(ResolvedFunction *flinfo, Datum val)
{
    bool pushed = SPI_push_conditional();
    char *result = DatumGetCString(FunctionCall1Coll(flinfo, InvalidOid, val));
    SPI_pop_conditional(pushed);
    return result;
}

bytea *SendFunctionCall(ResolvedFunction *flinfo, Datum val)
{
    bool pushed = SPI_push_conditional();
    // The send function may return a value in a packed or compressed form; callers get one with a
    // plain header whose length can be read directly.
    bytea *result = qx_detoast_datum((varlena *) DatumGetPointer(FunctionCall1Coll(flinfo, InvalidOid, val)));
    SPI_pop_conditional(pushed);
    return result;
}

// This and the next three resolve the function for a single use; in a loop over many values, keep
// a descriptor and call the versions that take one.
Datum OidInputFunctionCall(Oid functionId, char *str, Oid typioparam, int32 typmod)
{
    ResolvedFunction flinfo;
    fmgr_info(functionId, &flinfo);
    return InputFunctionCall(&flinfo, str, typioparam, typmod);
}

Datum OidReceiveFunctionCall(Oid functionId, StringInfo buf, Oid typioparam, int32 typmod)
{
    ResolvedFunction flinfo;
    fmgr_info(functionId, &flinfo);
    return ReceiveFunctionCall(&flinfo, buf, typioparam, typmod);
}

char *OidOutputFunctionCall(Oid functionId, Datum val)
{
    ResolvedFunction flinfo;
    fmgr_info(functionId, &flinfo);
    return OutputFunctionCall(&flinfo, val);
}

bytea *OidSendFunctionCall(Oid functionId, Datum val)
{
    ResolvedFunction flinfo;
    fmgr_info(functionId, &flinfo);
    return SendFunctionCall(&flinfo, val);
}

/* ---- the variadic call of the oldest interface ---- */

char *fmgr(Oid procedureId, ...)
{
    ResolvedFunction flinfo;
    fmgr_info(procedureId, &flinfo);
    FunctionCallFrame frame;
    // Zeroing leaves all null flags false, so this interface has no way to pass a null argument.
    memset(&frame, 0, sizeof(frame));
    frame.function = &flinfo;
    frame.arg_count = flinfo.arg_count;
    int n_arguments = flinfo.arg_count;
    // Checked before the loop below, which would otherwise write past the frame's argument array.
    if (n_arguments > FUNC_MAX_ARGS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                        errmsg("function %u has too many arguments (%d, maximum is %d)",
                               flinfo.function_oid, n_arguments, FUNC_MAX_ARGS)));
    va_list pvar;
    // The count comes from the resolved function, not from the caller, who must pass exactly that
    // many pointer-sized values. Each is put into the frame as it stands.
    va_start(pvar, procedureId);
    for (int i = 0; i < n_arguments; i++)
        frame.args[i] = PointerGetDatum(va_arg(pvar, char *));
    va_end(pvar);
    Datum result = FunctionCallInvoke(&frame);
    if (frame.is_null)
        elog(ERROR, "function %u returned NULL", flinfo.function_oid);
    return DatumGetPointer(result);
}

/* ---- out-of-line and compressed values ---- */

varlena *qx_detoast_datum(varlena *datum)
{
    // A plain value comes back as the same pointer, so the result may alias the input. Compare the
    // two before freeing, and use qx_detoast_datum_copy when the value is to be modified.
    if (VARATT_IS_4B_U(datum))
        return datum;
    return heap_tuple_untoast_attr(datum);
}

varlena *qx_detoast_datum_copy(varlena *datum)
{
    // Expanding already yields new memory; only a plain value needs the explicit copy below.
    if (VARATT_IS_EXTENDED(datum))
        return heap_tuple_untoast_attr(datum);
    Size len = VARSIZE(datum);
    auto *result = (varlena *) palloc(len);
    memcpy(result, datum, len);
    return result;
}

varlena *qx_detoast_datum_slice(varlena *datum, int32 first, int32 count)
{
    return heap_tuple_untoast_attr_slice(datum, first, count);
}

varlena *qx_detoast_datum_packed(varlena *datum)
{
    // Values with a one-byte header are passed through unexpanded, which saves a copy. Callers
    // must therefore read length and data with the macros that accept either header and must not
    // assume alignment.
    if (VARATT_IS_COMPRESSED(datum) || VARATT_IS_EXTERNAL(datum))
        return heap_tuple_untoast_attr(datum);
    return datum;
}

/* ---- argument types at the call site ---- */

Oid get_fn_expr_rettype(ResolvedFunction *flinfo)
{
    // Descriptors resolved without a call expression are common, so InvalidOid means the type is
    // unknown and callers must allow for it.
    if (flinfo == nullptr || flinfo->call_expr == nullptr)
        return InvalidOid;
    return exprType(flinfo->call_expr);
}

Oid get_fn_expr_argtype(ResolvedFunction *flinfo, int argnum)
{
    if (flinfo == nullptr || flinfo->call_expr == nullptr)
        return InvalidOid;
    return get_call_expr_argtype(flinfo->call_expr, argnum);
}

/* The argument list of a call node; false for kinds without one. */
static bool call_expr_args(Node *expr, List **args, Node **single)
{
    *args = NIL;
    *single = nullptr;
    switch (nodeTag(expr)) {
    case T_FuncExpr:
        *args = ((FuncExpr *) expr)->args;
        return true;
    case T_OpExpr:
        *args = ((OpExpr *) expr)->args;
        return true;
    case T_DistinctExpr:
        *args = ((DistinctExpr *) expr)->args;
        return true;
    case T_NullIfExpr:
        *args = ((NullIfExpr *) expr)->args;
        return true;
    case T_WindowFunc:
        *args = ((WindowFunc *) expr)->args;
        return true;
    case T_ScalarArrayOpExpr:
        *args = ((ScalarArrayOpExpr *) expr)->args;
        return true;
    // This node keeps one argument instead of a list, hence the separate output.
    case T_ArrayCoerceExpr:
        *single = (Node *) ((ArrayCoerceExpr *) expr)->arg;
        return true;
    default:
        return false;
    }
}

// Null covers all the ways there can be no such argument: no expression, a node kind without
// arguments, or an index out of range. With two arguments, indexes 0 and 1 are valid.
static Node *call_expr_arg(Node *expr, int argnum)
{
    if (expr == nullptr)
        return nullptr;
    List *args;
    Node *single;
    if (!call_expr_args(expr, &args, &single))
        return nullptr;
    int length = single ? 1 : list_length(args);
    if (argnum < 0 || argnum >= length)
        return nullptr;
    return single ? single : (Node *) list_nth(args, argnum);
}

Oid get_call_expr_argtype(Node *expr, int argnum)
{
    Node *arg = call_expr_arg(expr, argnum);
    if (arg == nullptr)
        return InvalidOid;
    Oid argtype = exprType(arg);
    // In these nodes the function is applied to the array's elements one at a time, so it receives
    // the element type. For x = ANY(integer array), argument 1 is reported as integer rather than
    // integer array.
    if ((IsA(expr, ScalarArrayOpExpr) && argnum == 1) || IsA(expr, ArrayCoerceExpr))
        argtype = get_base_element_type(argtype);
    return argtype;
}

bool get_fn_expr_arg_stable(ResolvedFunction *flinfo, int argnum)
{
    if (flinfo == nullptr || flinfo->call_expr == nullptr)
        return false;
    return get_call_expr_arg_stable(flinfo->call_expr, argnum);
}

// Tells whether the argument keeps one value throughout the query, so that a function may cache
// work derived from it. False also covers a missing or unknown argument, which merely costs the
// caching.
bool get_call_expr_arg_stable(Node *expr, int argnum)
{
    Node *arg = call_expr_arg(expr, argnum);
    if (arg == nullptr)
        return false;
    if (IsA(arg, Const))
        return true;
    // External parameters are supplied from outside and fixed for the execution; other kinds are
    // set by the executor and can change between calls.
    return IsA(arg, Param) && ((Param *) arg)->paramkind == PARAM_EXTERNAL;
}
