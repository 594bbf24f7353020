/*
 * Copying of parameter lists.
 */
#include "corvex.h"

#include "nodes/params.h"
#include "utils/datum.h"
#include "utils/lsyscache.h"

ParamList copyParamList(ParamList from)
{
    if (from == nullptr || from->count <= 0)
        return nullptr;
    ParamList result = (ParamList) palloc(ParamListSize(from->count));
    result->fetch_hook = nullptr;
    result->fetch_arg = nullptr;
    result->setup_hook = nullptr;
    result->setup_arg = nullptr;
    result->count = from->count;
    for (int32 i = 0; i < from->count; i++) {
        ParamEntry *oprm = &from->entries[i];
        ParamEntry *nprm = &result->entries[i];
        if (oprm->type == InvalidOid && from->fetch_hook != nullptr)
            from->fetch_hook(from, i + 1);
        *nprm = *oprm;
        if (nprm->isnull || nprm->type == InvalidOid)
            continue;
        int16 typlen;
        bool typbyval;
        get_typlenbyval(nprm->type, &typlen, &typbyval);
        nprm->value = datumCopy(nprm->value, typbyval, typlen);
    }
    return result;
}
