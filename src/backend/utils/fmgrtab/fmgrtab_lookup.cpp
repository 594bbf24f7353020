/* Searches of the built-in function table (the table itself is generated). */
#include "corvex.h"

#include "utils/fmgrtab.h"

// Looks up built-in functions by id with a binary search, which needs fmgr_builtins in ascending
// oid order, or by name with a scan, and tells real functions from stubs by their entry points.
const BuiltinFunctionEntry *fmgr_isbuiltin(Oid id)
{
    int low = 0;
    int high = fmgr_nbuiltins - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        const BuiltinFunctionEntry *entry = &fmgr_builtins[middle];
        if (id == entry->oid)
            return entry;
        if (entry->oid < id)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

const BuiltinFunctionEntry *fmgr_lookupByName(const char *name)
{
    // The table is ordered by oid, so names need a full scan; among duplicate names the lowest oid
    // wins.
    for (int i = 0; i < fmgr_nbuiltins; i++) {
        if (strcmp(name, fmgr_builtins[i].name) == 0)
            return &fmgr_builtins[i];
    }
    return nullptr;
}

bool fmgr_builtin_is_implemented(const BuiltinFunctionEntry *entry)
{
    // The subtraction gives the index shared with the stub array, so entry must point into
    // fmgr_builtins itself, not at a copy.
    return entry->entry_point != fmgr_builtin_stubs[entry - fmgr_builtins];
}

int32 fmgr_count_unimplemented_builtins()
{
    int32 count = 0;
    for (int i = 0; i < fmgr_nbuiltins; i++) {
        if (!fmgr_builtin_is_implemented(&fmgr_builtins[i]))
            count++;
    }
    return count;
}

Datum fmgr_builtin_not_implemented(FunctionCallFrame *, const char *name)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("function %s is not implemented", name)));
    qx_unreachable();
}
