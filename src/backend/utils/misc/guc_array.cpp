/*
 * Settings arrays: the one-dimensional text arrays of "name=value" items
 * stored for databases, roles and functions, applied at connection start
 * and around function calls, and edited by ALTER ... SET / RESET.
 */
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "utils/array.h"
#include "utils/guc_tables.h"
#include "utils/varlena.h"

#include <string_view>

namespace {

/* The elements of a text array, nulls included (nulls[i] set for them). */
struct TextElements {
    Datum *elems = nullptr;
    bool *nulls = nullptr;
    int count = 0;
};

TextElements text_elements(ArrayType *array)
{
    Assert(ARR_ELEMTYPE(array) == TEXTOID);
    TextElements e;
    // An empty text array has zero dimensions. It is not taken apart, so the pointers stay null
    // and count stays 0, and loops that run up to count simply do nothing.
    if (ARR_NDIM(array) != 0)
        deconstruct_array(array, TEXTOID, -1, false, 'i', &e.elems, &e.nulls, &e.count);
    return e;
}

/* Whether an item's text starts with name followed by '=' (byte-wise). */
bool item_names(Datum item, std::string_view name)
{
    auto *t = (text *) DatumGetPointer(item);
    // A text value carries its length in its header and has no terminating zero byte, so the
    // comparison works on a bounded view.
    std::string_view s(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
    // The byte after the name must be '='. For the name "work_mem", "work_mem=4MB" matches because
    // byte 8 is '=', "work_mem_x=1" fails because byte 8 is '_', and a bare "work_mem" fails the
    // length test before byte 8 is read.
    return s.size() > name.size() && s.substr(0, name.size()) == name && s[name.size()] == '=';
}

// Builds a one-dimensional array with lower bound 1. Unlike the construct_array calls below it
// takes a null map, which GUCArrayAdd needs to carry existing null elements over.
ArrayType *text_array_of(Datum *elems, bool *nulls, int count)
{
    int dims[1] = {count};
    int lbs[1] = {1};
    return construct_md_array(elems, nulls, 1, dims, lbs, TEXTOID, -1, false, 'i');
}

/* The registry's spelling of a known name, so that Work_Mem and work_mem are one item. */
const char *canonical_name(const char *name)
{
    // The false argument keeps this lookup from creating a placeholder; a name that is not found
    // is used as the caller spelled it.
    GucVariable *record = find_option(name, false, WARNING);
    return record != nullptr ? record->name : name;
}

} // namespace

// Applies the items in array order, so if a name occurs twice the later item is set last. Null
// elements are skipped.
void ProcessGUCArray(ArrayType *array, GucContext context, GucSource source, GucAction action)
{
    TextElements e = text_elements(array);
    for (int i = 0; i < e.count; i++) {
        if (e.nulls[i])
            continue;
        char *item = text_to_cstring((text *) DatumGetPointer(e.elems[i]));
        char *name;
        char *value;
        ParseLongOption(item, &name, &value);
        // An item without '=' has a name but no value. It gets a warning and is skipped, so one
        // malformed item does not keep the rest from being applied.
        if (value == nullptr) {
            ereport(WARNING, (errcode(ERRCODE_SYNTAX_ERROR),
                              errmsg("could not parse setting for parameter \"%s\"", name)));
            free(name);
            pfree(item);
            continue;
        }
        (void) set_config_option(name, value, context, source, action, true, 0);
        free(name);
        free(value);
        pfree(item);
    }
}

// Decides whether the current user may store or remove a setting for name. With
// skipIfNoPermissions an unknown name or a missing permission gives false; without it both raise
// an error. A null value, passed by the delete and reset paths, checks the right to the parameter
// without proposing a value.
bool validate_option_array_item(const char *name, const char *value, bool skipIfNoPermissions)
{
    GucVariable *gconf = find_option(name, true, WARNING);
    if (gconf == nullptr) {
        if (skipIfNoPermissions)
            return false;
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("unrecognized configuration parameter \"%s\"", name)));
    }

    /* Nothing is known of a placeholder's module: only a superuser may store one. */
    if (gconf->flags & GUC_FLAG_PLACEHOLDER) {
        if (superuser())
            return true;
        if (skipIfNoPermissions)
            return false;
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to set parameter \"%s\"", name)));
    }

    // This test answers quietly what the call below would report as an error. An ordinary user
    // gets false for a QXC_SUPERUSER parameter, and parameters of contexts other than these two
    // give false even for a superuser.
    if (skipIfNoPermissions &&
        !(gconf->context == QXC_USER || (gconf->context == QXC_SUPERUSER && superuser())))
        return false;

    /* Raises the error for a bad value or a missing permission. */
    (void) set_config_option(name, value, superuser() ? QXC_SUPERUSER : QXC_USER, GUC_SOURCE_TEST,
                             GUC_APPLY_SET, false, 0);
    return true;
}

// Returns a new array with the setting added or replaced; a null array yields a one-item array.
// Validation comes first, so a rejected name or value raises an error before anything is built.
ArrayType *GUCArrayAdd(ArrayType *array, const char *name, const char *value)
{
    Assert(name != nullptr && value != nullptr);
    (void) validate_option_array_item(name, value, false);
    name = canonical_name(name);

    char *newitem = psprintf("%s=%s", name, value);
    Datum datum = PointerGetDatum(cstring_to_text(newitem));
    if (array == nullptr)
        return construct_array(&datum, 1, TEXTOID, -1, false, 'i');

    TextElements e = text_elements(array);
    // index starts one past the end, meaning "append". With three items and no match the new one
    // goes to slot 3 and the result has four; with a match in slot 1 that slot is overwritten and
    // the result keeps three.
    int index = e.count;
    for (int i = 0; i < e.count; i++) {
        if (!e.nulls[i] && item_names(e.elems[i], name)) {
            index = i;
            break;
        }
    }
    auto *elems = palloc_array<Datum>(e.count + 1);
    auto *nulls = palloc_array<bool>(e.count + 1);
    for (int i = 0; i < e.count; i++) {
        elems[i] = e.elems[i];
        nulls[i] = e.nulls[i];
    }
    elems[index] = datum;
    nulls[index] = false;
    return text_array_of(elems, nulls, index == e.count ? e.count + 1 : e.count);
}

// Removes the items for name, however many there are, and drops null elements on the way. The
// permission check runs even when there is no array to edit.
ArrayType *GUCArrayDelete(ArrayType *array, const char *name)
{
    Assert(name != nullptr);
    (void) validate_option_array_item(name, nullptr, false);
    name = canonical_name(name);
    if (array == nullptr)
        return nullptr;

    TextElements e = text_elements(array);
    // The extra slot keeps the requested size above zero when the array has no elements.
    auto *kept = palloc_array<Datum>(e.count + 1);
    int nkept = 0;
    for (int i = 0; i < e.count; i++) {
        if (e.nulls[i] || item_names(e.elems[i], name))
            continue;
        kept[nkept++] = e.elems[i];
    }
    // An empty result is returned as null rather than as an empty array, so callers must expect
    // null.
    return nkept == 0 ? nullptr : construct_array(kept, nkept, TEXTOID, -1, false, 'i');
}

ArrayType *GUCArrayReset(ArrayType *array)
{
    /* A superuser may remove everything. */
    if (array == nullptr || superuser())
        return nullptr;

    TextElements e = text_elements(array);
    auto *kept = palloc_array<Datum>(e.count + 1);
    int nkept = 0;
    for (int i = 0; i < e.count; i++) {
        if (e.nulls[i])
            continue;
        char *item = text_to_cstring((text *) DatumGetPointer(e.elems[i]));
        // Cutting the copy at the first '=' leaves just the name for validation; the stored
        // element itself is untouched and can still be kept.
        char *eq = strchr(item, '=');
        if (eq != nullptr)
            *eq = '\0';
        /* What the user could not have set stays. */
        if (!validate_option_array_item(item, nullptr, true))
            kept[nkept++] = e.elems[i];
        pfree(item);
    }
    return nkept == 0 ? nullptr : construct_array(kept, nkept, TEXTOID, -1, false, 'i');
}
