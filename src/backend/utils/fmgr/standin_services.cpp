/*
 * Weak stand-ins for services of subsystems not built yet; see
 * utils/standin_services.h.
 *
 * TODO(standin): delete each definition when its subsystem lands.
 */
#include "corvex.h"

#include "fmgr.h"
#include "utils/array.h"
#include "utils/lsyscache.h"
#include "utils/standin_services.h"
#include "varatt.h"

#include <string>
#include <vector>

#define STANDIN __attribute__((weak))

namespace {
/*
 * Values changed by ProcessGUCArray with the save action, to be put back
 * when their nesting level closes. The parameter machinery does not keep
 * nesting levels yet, so they are kept here.
 */
struct SavedSetting {
    int level;
    std::string name;
    bool had_value;
    std::string value;
    GucSource source;
};
std::vector<SavedSetting> saved_settings;
int guc_nest_level = 0;
int last_context = -1;
} // namespace

STANDIN int NewGUCNestLevel() { return ++guc_nest_level; }

STANDIN void AtEOXact_GUC(bool, int nestLevel)
{
    while (!saved_settings.empty() && saved_settings.back().level >= nestLevel) {
        SavedSetting s = saved_settings.back();
        saved_settings.pop_back();
        /* Put back from the session source, which the saved change came from too. */
        set_config_option(s.name.c_str(), s.had_value ? s.value.c_str() : nullptr, QXC_SUPERUSER, s.source,
                          GUC_APPLY_SET, true, 0);
    }
    guc_nest_level = nestLevel - 1;
}

STANDIN void ProcessGUCArray(ArrayType *array, GucContext context, GucSource source, GucAction action)
{
    Datum *elems;
    int n;
    deconstruct_array(array, TEXTOID, -1, false, 'i', &elems, nullptr, &n);
    last_context = context;
    for (int i = 0; i < n; i++) {
        varlena *t = (varlena *) DatumGetPointer(elems[i]);
        std::string item(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
        size_t eq = item.find('=');
        if (eq == std::string::npos) {
            ereport(WARNING, (errcode(ERRCODE_SYNTAX_ERROR),
                              errmsg("could not parse setting for parameter \"%s\"", item.c_str())));
            continue;
        }
        std::string name = item.substr(0, eq);
        if (action == GUC_APPLY_SAVE) {
            const char *old = GetConfigOption(name.c_str(), true, false);
            saved_settings.push_back({guc_nest_level, name, old != nullptr, old ? old : "", source});
        }
        set_config_option(name.c_str(), item.substr(eq + 1).c_str(), context, source, GUC_APPLY_SET, true, 0);
    }
}

int standin_guc_last_context() { return last_context; }

STANDIN void qxstat_init_function_usage(FunctionCallFrame *, QxStatFunctionCallUsage *fcu)
{
    fcu->tracked = false;
}
STANDIN void qxstat_end_function_usage(QxStatFunctionCallUsage *, bool) {}

/* Only compressed and external values need expanding, and neither exists yet. */
STANDIN varlena *heap_tuple_untoast_attr(varlena *attr)
{
    if (VARATT_IS_EXTERNAL(attr) || VARATT_IS_COMPRESSED(attr))
        elog(ERROR, "compressed and out-of-line values are not supported yet");
    /* A short header: copy into a 4-byte header value. */
    uint32 len = VARSIZE_ANY_EXHDR(attr);
    varlena *result = (varlena *) palloc(len + VARHDRSZ);
    SET_VARSIZE(result, len + VARHDRSZ);
    memcpy(VARDATA(result), VARDATA_ANY(attr), len);
    return result;
}

STANDIN varlena *heap_tuple_untoast_attr_slice(varlena *attr, int32 sliceoffset, int32 slicelength)
{
    varlena *full = heap_tuple_untoast_attr(attr);
    int32 len = (int32) VARSIZE(full) - VARHDRSZ;
    if (sliceoffset > len)
        sliceoffset = len;
    if (slicelength < 0 || sliceoffset + slicelength > len)
        slicelength = len - sliceoffset;
    varlena *result = (varlena *) palloc(slicelength + VARHDRSZ);
    SET_VARSIZE(result, slicelength + VARHDRSZ);
    memcpy(VARDATA(result), VARDATA(full) + sliceoffset, slicelength);
    return result;
}
