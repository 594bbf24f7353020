/*
 * Relation options: the table of known options (built in, then those that
 * modules register), the text-array form kept in the catalogs, and parsing
 * into the binary records.
 */
#include "corvex.h"

#include "access/gist_private.h"
#include "catalog/qx_oids.h"
#include "access/reloptions.h"
#include "commands/defrem.h"
#include "fmgr.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "port/strcase.h"
#include "utils/array.h"
#include "utils/boolean.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/varlena.h"

#include <cfloat>
#include <climits>
#include <cstring>

namespace {

/* Built-in options, by type, in the order the lookup table lists them. */
relopt_bool boolRelOpts[] = {
    {{"autovacuum_enabled", "Enables autovacuum in this relation", RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0,
      RELOPT_TYPE_BOOL},
     true},
    {{"fastupdate", "Enables \"fast update\" feature for this GIN index", RELOPT_KIND_GIN, 0, RELOPT_TYPE_BOOL},
     true},
    {{"security_barrier", "View acts as a row security barrier", RELOPT_KIND_VIEW, 0, RELOPT_TYPE_BOOL}, false},
};

// Each entry gives default, minimum and maximum. A default of -1 may lie below the minimum, as in
// autovacuum_vacuum_cost_limit with -1, 1, 10000: the bounds are checked only against values
// parsed from text, so -1 can mark an option that was not set. The name fillfactor appears five
// times, but with a different kind each time, so a lookup for one kind finds a single entry.
relopt_int intRelOpts[] = {
    {{"fillfactor", "Packs table pages only to this percentage", RELOPT_KIND_HEAP, 0, RELOPT_TYPE_INT},
     HEAP_DEFAULT_FILLFACTOR, HEAP_MIN_FILLFACTOR, 100},
    {{"fillfactor", "Packs btree index pages only to this percentage", RELOPT_KIND_BTREE, 0, RELOPT_TYPE_INT},
     90, 10, 100},
    {{"fillfactor", "Packs hash index pages only to this percentage", RELOPT_KIND_HASH, 0, RELOPT_TYPE_INT},
     75, 10, 100},
    {{"fillfactor", "Packs gist index pages only to this percentage", RELOPT_KIND_GIST, 0, RELOPT_TYPE_INT},
     90, 10, 100},
    {{"fillfactor", "Packs spgist index pages only to this percentage", RELOPT_KIND_SPGIST, 0, RELOPT_TYPE_INT},
     80, 10, 100},
    {{"autovacuum_vacuum_threshold", "Minimum number of tuple updates or deletes prior to vacuum",
      RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_INT},
     -1, 0, INT_MAX},
    {{"autovacuum_analyze_threshold", "Minimum number of tuple inserts, updates or deletes prior to analyze",
      RELOPT_KIND_HEAP, 0, RELOPT_TYPE_INT},
     -1, 0, INT_MAX},
    {{"autovacuum_vacuum_cost_delay", "Vacuum cost delay in milliseconds, for autovacuum",
      RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_INT},
     -1, 0, 100},
    {{"autovacuum_vacuum_cost_limit", "Vacuum cost amount available before napping, for autovacuum",
      RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_INT},
     -1, 1, 10000},
    {{"autovacuum_freeze_min_age", "Minimum age at which VACUUM should freeze a table row, for autovacuum",
      RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_INT},
     -1, 0, 1000000000},
    {{"autovacuum_freeze_max_age", "Age at which to autovacuum a table to prevent transaction ID wraparound",
      RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_INT},
     -1, 100000000, 2000000000},
    {{"autovacuum_freeze_table_age",
      "Age at which VACUUM should perform a full table sweep to replace old Xid values with FrozenXID",
      RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_INT},
     -1, 0, 2000000000},
};

// Same layout as the integer options. For n_distinct the default is 0 while the minimum is -1.0,
// so here a negative value is a legal setting and not the sign of an unset option.
relopt_real realRelOpts[] = {
    {{"autovacuum_vacuum_scale_factor",
      "Number of tuple updates or deletes prior to vacuum as a fraction of reltuples",
      RELOPT_KIND_HEAP | RELOPT_KIND_TOAST, 0, RELOPT_TYPE_REAL},
     -1, 0.0, 100.0},
    {{"autovacuum_analyze_scale_factor",
      "Number of tuple inserts, updates or deletes prior to analyze as a fraction of reltuples", RELOPT_KIND_HEAP,
      0, RELOPT_TYPE_REAL},
     -1, 0.0, 100.0},
    {{"seq_page_cost", "Sets the planner's estimate of the cost of a sequentially fetched disk page.",
      RELOPT_KIND_TABLESPACE, 0, RELOPT_TYPE_REAL},
     -1, 0.0, DBL_MAX},
    {{"random_page_cost", "Sets the planner's estimate of the cost of a nonsequentially fetched disk page.",
      RELOPT_KIND_TABLESPACE, 0, RELOPT_TYPE_REAL},
     -1, 0.0, DBL_MAX},
    {{"n_distinct",
      "Sets the planner's estimate of the number of distinct values appearing in a column (excluding child "
      "relations).",
      RELOPT_KIND_ATTRIBUTE, 0, RELOPT_TYPE_REAL},
     0, -1.0, DBL_MAX},
    {{"n_distinct_inherited",
      "Sets the planner's estimate of the number of distinct values appearing in a column (including child "
      "relations).",
      RELOPT_KIND_ATTRIBUTE, 0, RELOPT_TYPE_REAL},
     0, -1.0, DBL_MAX},
};

// The number after the generic part is the default's length and must equal strlen of the default,
// 4 for "auto". allocateReloptStruct reserves space from this number, while fillRelOptions copies
// the string itself, so a number that is too small would let the copy run past the record.
relopt_string stringRelOpts[] = {
    {{"buffering", "Enables buffering build for this GiST index", RELOPT_KIND_GIST, 0, RELOPT_TYPE_STRING}, 4,
     false, gistValidateBufferingOption, "auto"},
};

/* The combined lookup table, null-terminated, and whether it must be rebuilt first. */
relopt_gen **relOpts = nullptr;
// Starts out true so that the first parseRelOptions call builds the table, and add_reloption sets
// it again whenever a module adds an option.
bool need_initialization = true;

/* Modules' options, in the order they were added. */
relopt_gen **custom_options = nullptr;
// Slots in use in custom_options; max_custom_options is the number allocated, and 0 there means
// the array does not exist yet.
int num_custom_options = 0;
int max_custom_options = 0;

// The highest kind bit handed out so far. add_reloption_kind shifts it left by one for each new
// kind, so it starts at the last built-in kind.
bits32 last_assigned_kind = RELOPT_KIND_LAST_DEFAULT;

// Builds a new lookup table from the four built-in arrays followed by the modules' options. The
// table holds pointers to the entries, not copies, so replacing it leaves relopt_gen pointers
// taken earlier valid.
void initialize_reloptions()
{
    int count = (int) (lengthof(boolRelOpts) + lengthof(intRelOpts) + lengthof(realRelOpts) +
                       lengthof(stringRelOpts)) +
                num_custom_options;
    // The table must outlive the current query, hence TopMemoryContext. The extra slot holds the
    // terminating null: the 22 built-in options alone need 23 slots.
    auto **table = (relopt_gen **) MemoryContextAlloc(TopMemoryContext, (count + 1) * sizeof(relopt_gen *));
    int j = 0;
    auto add = [&](relopt_gen *gen) {
        // The built-in initializers leave namelen at 0, so it is filled in here. Modules' options
        // got theirs in allocate_reloption and are stored directly.
        gen->namelen = (int) strlen(gen->name);
        table[j++] = gen;
    };
    for (auto &o : boolRelOpts)
        add(&o.gen);
    for (auto &o : intRelOpts)
        add(&o.gen);
    for (auto &o : realRelOpts)
        add(&o.gen);
    for (auto &o : stringRelOpts)
        add(&o.gen);
    for (int i = 0; i < num_custom_options; i++)
        table[j++] = custom_options[i];
    table[j] = nullptr;

    // The old table is released only after the new one is complete, so an error during allocation
    // leaves relOpts usable.
    if (relOpts != nullptr)
        pfree(relOpts);
    relOpts = table;
    need_initialization = false;
}

// Appends an option and marks the lookup table stale; the rebuild waits until the next
// parseRelOptions call, so adding several options in a row costs one rebuild. The array keeps the
// pointer, so newoption must live as long as the process, as results of allocate_reloption do.
void add_reloption(relopt_gen *newoption)
{
    if (num_custom_options >= max_custom_options) {
        if (max_custom_options == 0) {
            max_custom_options = 8;
            custom_options =
                (relopt_gen **) MemoryContextAlloc(TopMemoryContext, max_custom_options * sizeof(relopt_gen *));
        } else {
            // Capacity goes 8, 16, 32 and so on, so adding the ninth option triggers the first
            // repalloc.
            max_custom_options *= 2;
            custom_options = (relopt_gen **) repalloc(custom_options, max_custom_options * sizeof(relopt_gen *));
        }
    }
    custom_options[num_custom_options++] = newoption;
    need_initialization = true;
}

// Allocates the record for the given type and fills in the generic part. The typed records begin
// with their relopt_gen, which is what lets a relopt_gen pointer be cast to the full record and
// back. The caller must still set the default and any bounds, then pass the result to
// add_reloption.
relopt_gen *allocate_reloption(bits32 kinds, int type, const char *name, const char *desc)
{
    size_t size;
    // The size must match the type, because the add_ functions write fields beyond the generic
    // part. A new option type needs a case here and also in parse_one_reloption and
    // fillRelOptions.
    switch (type) {
    case RELOPT_TYPE_BOOL:
        size = sizeof(relopt_bool);
        break;
    case RELOPT_TYPE_INT:
        size = sizeof(relopt_int);
        break;
    case RELOPT_TYPE_REAL:
        size = sizeof(relopt_real);
        break;
    case RELOPT_TYPE_STRING:
        size = sizeof(relopt_string);
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("unsupported option type")));
    }

    auto *newoption = (relopt_gen *) MemoryContextAllocZero(TopMemoryContext, size);
    // Name and description are copied, so a module may pass strings that it frees later.
    newoption->name = MemoryContextStrdup(TopMemoryContext, name);
    newoption->desc = desc ? MemoryContextStrdup(TopMemoryContext, desc) : nullptr;
    newoption->kinds = kinds;
    newoption->namelen = (int) strlen(name);
    newoption->type = (relopt_type) type;
    return newoption;
}

/* Whether a definition belongs to namspace: the same one (any case), or none when none is asked for. */
bool namespace_matches(const DefElem *def, const char *namspace)
{
    if (namspace == nullptr)
        return def->defnamespace == nullptr;
    return def->defnamespace != nullptr && qx_strcasecmp(def->defnamespace, namspace) == 0;
}

/* Whether an element "name=value" of length len sets the option called name. */
bool element_names(const char *text, size_t len, const char *name, size_t namelen)
{
    // The length test comes first because text is not null-terminated: it guarantees that
    // text[namelen] is inside the element. For "fillfactor=70" and namelen 10, byte 10 is '=' and
    // the name matches; an option called "fill" fails, since byte 4 is 'f'.
    return len > namelen && text[namelen] == '=' && qx_strncasecmp(text, name, namelen) == 0;
}

void deconstruct_text_array(Datum array, Datum **elems, int *nelems)
{
    // The constants describe the text type: length -1 for variable, not passed by value, int
    // alignment.
    deconstruct_array(DatumGetArrayTypeP(array), TEXTOID, -1, false, 'i', elems, nullptr, nelems);
}

// The default argument is evaluated at the call site, so routine names the calling function and
// the error is reported as coming from there.
void report_bad_value(const char *kind, const relopt_gen *gen, const char *value,
                      const char *routine = __builtin_FUNCTION())
{
    ereport_as(
        routine, ERROR,
        (errcode(ERRCODE_INTERNAL_ERROR), errmsg("invalid value for %s option \"%s\": %s", kind, gen->name, value)));
}

// Reads the value after the '=' into option. The caller has already matched the name with
// element_names, so the element is known to be longer than the name. With validate false, bad text
// is skipped without an error, out-of-range numbers are stored as they are, and a repeated option
// overwrites the earlier value.
void parse_one_reloption(relopt_value *option, const char *text_str, int text_len, bool validate)
{
    if (option->isset && validate)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("parameter \"%s\" specified more than once", option->gen->name)));

    // Drops the name and the '='. "fillfactor=70" has 13 bytes, and 13 - 10 - 1 leaves 2 for "70".
    // An element that ends in '=' yields an empty string.
    int value_len = text_len - option->gen->namelen - 1;
    char *value = (char *) palloc(value_len + 1);
    memcpy(value, text_str + option->gen->namelen + 1, value_len);
    value[value_len] = '\0';

    bool parsed = false;
    bool keep_value = false;
    switch (option->gen->type) {
    case RELOPT_TYPE_BOOL: {
        bool b;
        parsed = parse_bool(value, &b);
        if (parsed)
            option->values.bool_val = b;
        else if (validate)
            report_bad_value("boolean", option->gen, value);
        break;
    }
    case RELOPT_TYPE_INT: {
        auto *optint = (relopt_int *) option->gen;
        int v;
        parsed = parse_int(value, &v, 0, nullptr);
        if (!parsed && validate)
            report_bad_value("integer", option->gen, value);
        // Both bounds are inclusive: for a heap fillfactor, 100 is accepted and 101 is refused.
        if (parsed && validate && (v < optint->min || v > optint->max))
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                            errmsg("value %s out of bounds for option \"%s\"", value, option->gen->name),
                            errdetail("Valid values are between \"%d\" and \"%d\".", optint->min, optint->max)));
        if (parsed)
            option->values.int_val = v;
        break;
    }
    case RELOPT_TYPE_REAL: {
        auto *optreal = (relopt_real *) option->gen;
        double v;
        parsed = parse_real(value, &v);
        if (!parsed && validate)
            report_bad_value("floating point", option->gen, value);
        if (parsed && validate && (v < optreal->min || v > optreal->max))
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                            errmsg("value %s out of bounds for option \"%s\"", value, option->gen->name),
                            errdetail("Valid values are between \"%f\" and \"%f\".", optreal->min, optreal->max)));
        if (parsed)
            option->values.real_val = v;
        break;
    }
    case RELOPT_TYPE_STRING: {
        auto *optstring = (relopt_string *) option->gen;
        if (validate && optstring->validate_cb)
            optstring->validate_cb(value);
        // The record keeps the pointer itself, so the buffer must not be freed below; keep_value
        // sees to that.
        option->values.string_val = value;
        keep_value = true;
        parsed = true;
        break;
    }
    default:
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("unsupported reloption type %d", (int) option->gen->type)));
    }

    // A value that did not parse leaves isset untouched, so unless an earlier element set the
    // option, fillRelOptions falls back to its default.
    if (parsed)
        option->isset = true;
    if (!keep_value)
        pfree(value);
}

/* Parses and fills a record of one of the fixed layouts; null when no option applies to kind. */
bytea *build_reloptions(Datum reloptions, bool validate, relopt_kind kind, Size base, const relopt_parse_elt *elems,
                        int numelems)
{
    int numoptions;
    relopt_value *options = parseRelOptions(reloptions, validate, kind, &numoptions);
    if (numoptions == 0)
        return nullptr;
    void *rdopts = allocateReloptStruct(base, options, numoptions);
    // Must get the same options array that sized rdopts in the call before, since the string space
    // was reserved from exactly those values.
    fillRelOptions(rdopts, base, options, numoptions, validate, elems, numelems);
    // Strings have been copied into rdopts by now, so the result does not point into the parsed
    // options.
    pfree(options);
    return (bytea *) rdopts;
}

} // namespace

// Returns a fresh bit for a module to use in the kinds mask of its options. Kinds are single bits,
// so one option can serve several of them: a last kind of 0x400, for example, gives 0x800 next.
// Once the last bit reaches RELOPT_KIND_MAX, further calls raise an error.
relopt_kind add_reloption_kind()
{
    if (last_assigned_kind >= RELOPT_KIND_MAX)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("user-defined relation parameter types limit exceeded")));
    last_assigned_kind <<= 1;
    return (relopt_kind) last_assigned_kind;
}

// The typed default is set before add_reloption publishes the record; the other add_ functions
// follow the same order.
void add_bool_reloption(bits32 kinds, const char *name, const char *desc, bool default_val)
{
    auto *newoption = (relopt_bool *) allocate_reloption(kinds, RELOPT_TYPE_BOOL, name, desc);
    newoption->default_val = default_val;
    add_reloption(&newoption->gen);
}

// min_val and max_val are inclusive and apply only to parsed values. default_val is not checked
// against them, so it may lie outside, as -1 does for several built-in options.
void add_int_reloption(bits32 kinds, const char *name, const char *desc, int default_val, int min_val, int max_val)
{
    auto *newoption = (relopt_int *) allocate_reloption(kinds, RELOPT_TYPE_INT, name, desc);
    newoption->default_val = default_val;
    newoption->min = min_val;
    newoption->max = max_val;
    add_reloption(&newoption->gen);
}

void add_real_reloption(bits32 kinds, const char *name, const char *desc, double default_val, double min_val,
                        double max_val)
{
    auto *newoption = (relopt_real *) allocate_reloption(kinds, RELOPT_TYPE_REAL, name, desc);
    newoption->default_val = default_val;
    newoption->min = min_val;
    newoption->max = max_val;
    add_reloption(&newoption->gen);
}

// The validator is called with default_val even when that is null, so a validator must accept a
// null argument. It runs before anything is allocated, so a refused default leaves no option
// behind.
void add_string_reloption(bits32 kinds, const char *name, const char *desc, const char *default_val,
                          validate_string_relopt validator)
{
    /* A default the validator refuses would be refused only when first used. */
    if (validator)
        validator(default_val);

    auto *newoption = (relopt_string *) allocate_reloption(kinds, RELOPT_TYPE_STRING, name, desc);
    newoption->validate_cb = validator;
    if (default_val) {
        newoption->default_val = MemoryContextStrdup(TopMemoryContext, default_val);
        newoption->default_len = (int) strlen(default_val);
        newoption->default_isnull = false;
    } else {
        // A null default is kept as an empty string of length 0 plus default_isnull, so the length
        // is always usable, while fillRelOptions can still tell "no default" from an empty
        // default.
        newoption->default_val = "";
        newoption->default_len = 0;
        newoption->default_isnull = true;
    }
    add_reloption(&newoption->gen);
}

// Merges the definitions of a SET or RESET into the stored text array and returns the new array,
// or zero when no option remains. Only definitions in namspace count, so a caller that stores
// options for several namespaces runs this once for each. Names are checked against the known
// options later, in parseRelOptions, not here.
Datum transformRelOptions(Datum oldOptions, List *defList, const char *namspace, const char *const validnsps[],
                          bool ignoreOids, bool isReset)
{
    // With nothing to change, the caller gets back its own Datum and not a copy.
    if (defList == nullptr)
        return oldOptions;

    ArrayBuilder *astate = nullptr;
    ListItem *cell;

    /* Old elements that no definition names are kept, in order. */
    if (oldOptions != (Datum) 0) {
        Datum *oldoptions;
        int noldoptions;
        deconstruct_text_array(oldOptions, &oldoptions, &noldoptions);
        for (int i = 0; i < noldoptions; i++) {
            const text *elem = (const text *) DatumGetPointer(oldoptions[i]);
            const char *text_str = VARDATA_ANY(elem);
            size_t text_len = VARSIZE_ANY_EXHDR(elem);
            bool replaced = false;
            foreach (cell, defList) {
                auto *def = (DefElem *) lfirst(cell);
                if (!namespace_matches(def, namspace))
                    continue;
                // A match drops the old element in both modes. For SET the new text is appended
                // further down, so a changed option moves to the end: {a=1,b=2} with a=3 becomes
                // {b=2,a=3}. For RESET nothing is appended, and dropping the element is the whole
                // effect.
                if (element_names(text_str, text_len, def->defname, strlen(def->defname))) {
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                astate = accumArrayResult(astate, oldoptions[i], false, TEXTOID, CurrentMemoryContext);
        }
    }

    if (isReset) {
        foreach (cell, defList) {
            auto *def = (DefElem *) lfirst(cell);
            if (def->arg != nullptr)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("RESET must not include values for parameters")));
        }
    } else {
        foreach (cell, defList) {
            auto *def = (DefElem *) lfirst(cell);

            // The namespace is checked before definitions of other namespaces are skipped, so an
            // unknown one is reported whichever namespace this call handles. A null validnsps
            // accepts no namespace at all.
            if (def->defnamespace != nullptr) {
                bool valid = false;
                for (int i = 0; validnsps != nullptr && validnsps[i] != nullptr; i++) {
                    if (qx_strcasecmp(def->defnamespace, validnsps[i]) == 0) {
                        valid = true;
                        break;
                    }
                }
                if (!valid)
                    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                    errmsg("unrecognized parameter namespace \"%s\"", def->defnamespace)));
            }

            if (ignoreOids && qx_strcasecmp(def->defname, "oids") == 0)
                continue;
            if (!namespace_matches(def, namspace))
                continue;

            // An option given without a value counts as "true", so a bare boolean name switches it
            // on.
            const char *value = def->arg != nullptr ? defGetString(def) : "true";
            size_t namelen = strlen(def->defname);
            size_t len = VARHDRSZ + namelen + 1 + strlen(value);
            // The extra byte is for the null that snprintf writes; the varlena size leaves it out.
            // For "fillfactor=70" with a 4-byte header, len is 4 + 10 + 1 + 2 = 17, 18 bytes are
            // allocated, and snprintf may use 14 of them.
            text *t = (text *) palloc(len + 1);
            SET_VARSIZE(t, (uint32) len);
            snprintf(VARDATA(t), len + 1 - VARHDRSZ, "%s=%s", def->defname, value);
            astate = accumArrayResult(astate, PointerGetDatum(t), false, TEXTOID, CurrentMemoryContext);
        }
    }

    // No array was ever started, so zero is returned rather than an empty array. extractRelOptions
    // and the parsers treat that as no options set.
    if (astate == nullptr)
        return (Datum) 0;
    return makeArrayResult(astate, CurrentMemoryContext);
}

// Turns the stored array back into a list of definitions, in array order. Values come back as
// strings whatever the option's type, and the namespace is not restored, since the array does not
// hold it.
List *untransformRelOptions(Datum options)
{
    List *result = nullptr;
    if (options == (Datum) 0)
        return result;

    Datum *optiondatums;
    int noptions;
    deconstruct_text_array(options, &optiondatums, &noptions);
    for (int i = 0; i < noptions; i++) {
        char *s = text_to_cstring((const text *) DatumGetPointer(optiondatums[i]));
        Node *val = nullptr;
        // Splits at the first '=', so "a=b=c" gives the name a and the value "b=c". An element
        // with no '=' gets a null argument.
        char *p = strchr(s, '=');
        if (p != nullptr) {
            *p++ = '\0';
            val = (Node *) makeString(pstrdup(p));
        }
        result = lappend(result, makeDefElem(pstrdup(s), val));
    }
    return result;
}

// Reads the options of a relation from its qx_class row. Parsing runs with validate false, so a
// stored option that is unknown or malformed does not make the relation unreadable. A null result
// means that the row has no options or that the relkind takes none, so the caller must supply
// defaults itself.
bytea *extractRelOptions(HeapTuple tuple, TupleDesc tupdesc, Oid amoptions)
{
    /* Column numbers of relkind and reloptions in qx_class. */
    constexpr int attnum_relkind = 17;
    // These numbers are positions in the catalog row and must change together with the column
    // order of qx_class.
    constexpr int attnum_reloptions = 27;

    bool isnull;
    Datum datum = heap_getattr(tuple, attnum_reloptions, tupdesc, &isnull);
    if (isnull)
        return nullptr;
    char relkind = DatumGetChar(heap_getattr(tuple, attnum_relkind, tupdesc, &isnull));

    // amoptions is used only for an index; the other relkinds share the standard record.
    switch (relkind) {
    case 'r':
    case 't':
    case 'v':
        return heap_reloptions(relkind, datum, false);
    case 'i':
        return index_reloptions(amoptions, datum, false);
    default:
        return nullptr;
    }
}

// Returns one entry for each option that applies to kind, including those that options does not
// mention; these have isset false. When none applies, the result is null, the count is 0 and
// options is not looked at. Otherwise the caller frees the array.
relopt_value *parseRelOptions(Datum options, bool validate, relopt_kind kind, int *numrelopts)
{
    // Must come before relOpts is read: the pointer is null until the first build, and stale after
    // a module has added an option.
    if (need_initialization)
        initialize_reloptions();

    int numoptions = 0;
    for (int i = 0; relOpts[i] != nullptr; i++)
        if (relOpts[i]->kinds & kind)
            numoptions++;
    *numrelopts = numoptions;
    if (numoptions == 0)
        return nullptr;

    auto *reloptions = (relopt_value *) palloc0(numoptions * sizeof(relopt_value));
    // Repeats the filter of the counting loop, so exactly numoptions entries are filled.
    for (int i = 0, j = 0; relOpts[i] != nullptr; i++) {
        if (relOpts[i]->kinds & kind) {
            reloptions[j].gen = relOpts[i];
            reloptions[j].isset = false;
            j++;
        }
    }

    if (options != (Datum) 0) {
        Datum *optiondatums;
        int noptions;
        deconstruct_text_array(options, &optiondatums, &noptions);
        for (int i = 0; i < noptions; i++) {
            const text *elem = (const text *) DatumGetPointer(optiondatums[i]);
            const char *text_str = VARDATA_ANY(elem);
            int text_len = (int) VARSIZE_ANY_EXHDR(elem);
            int j;
            for (j = 0; j < numoptions; j++) {
                if (element_names(text_str, text_len, reloptions[j].gen->name, reloptions[j].gen->namelen)) {
                    parse_one_reloption(&reloptions[j], text_str, text_len, validate);
                    break;
                }
            }
            // Reached without a match, this is either an unknown name, an option of another kind,
            // or an element with no '='. It is an error only when validating; otherwise the
            // element is ignored.
            if (j >= numoptions && validate) {
                // The element is not null-terminated, so the search is bounded by text_len and the
                // message prints with an explicit length. "foo=1" is reported as "foo".
                const char *eq = (const char *) memchr(text_str, '=', text_len);
                int namelen = eq ? (int) (eq - text_str) : text_len;
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("unrecognized parameter \"%.*s\"", namelen, text_str)));
            }
        }
    }
    return reloptions;
}

// Reserves the fixed record of base bytes and, behind it, room for every string option with its
// terminating null. With "buffering" unset, "auto" adds 4 + 1 = 5 bytes. Zeroing matters, because
// fields that fillRelOptions does not reach are read as 0.
void *allocateReloptStruct(Size base, relopt_value *options, int numoptions)
{
    Size size = base;
    for (int i = 0; i < numoptions; i++) {
        if (options[i].gen->type != RELOPT_TYPE_STRING)
            continue;
        const auto *optstr = (const relopt_string *) options[i].gen;
        size += (options[i].isset ? strlen(options[i].values.string_val) : (Size) optstr->default_len) + 1;
    }
    return palloc0(size);
}

// Writes each option's set value or default into rdopts at the offset that elems gives for its
// name. The value type comes from the option itself, not from elems, so the struct field must have
// that type. rdopts must come from allocateReloptStruct with the same base size and options.
void fillRelOptions(void *rdopts, Size basesize, relopt_value *options, int numoptions, bool validate,
                    const relopt_parse_elt *elems, int numelems)
{
    // Next free byte for string data, which starts right behind the fixed part.
    Size offset = basesize;
    for (int i = 0; i < numoptions; i++) {
        bool found = false;
        for (int j = 0; j < numelems; j++) {
            if (qx_strcasecmp(options[i].gen->name, elems[j].optname) != 0)
                continue;
            char *itempos = (char *) rdopts + elems[j].offset;
            switch (options[i].gen->type) {
            case RELOPT_TYPE_BOOL: {
                bool v = options[i].isset ? options[i].values.bool_val
                                          : ((const relopt_bool *) options[i].gen)->default_val;
                memcpy(itempos, &v, sizeof(v));
                break;
            }
            case RELOPT_TYPE_INT: {
                int v = options[i].isset ? options[i].values.int_val
                                         : ((const relopt_int *) options[i].gen)->default_val;
                memcpy(itempos, &v, sizeof(v));
                break;
            }
            case RELOPT_TYPE_REAL: {
                double v = options[i].isset ? options[i].values.real_val
                                            : ((const relopt_real *) options[i].gen)->default_val;
                memcpy(itempos, &v, sizeof(v));
                break;
            }
            case RELOPT_TYPE_STRING: {
                const auto *optstring = (const relopt_string *) options[i].gen;
                const char *string_val = nullptr;
                if (options[i].isset)
                    string_val = options[i].values.string_val;
                else if (!optstring->default_isnull)
                    string_val = optstring->default_val;
                // The field for a string holds its int offset from the start of the record, not a
                // pointer, so the record can be copied as one block. 0 means no string: real
                // strings start at basesize or later.
                int stored = 0;
                if (string_val != nullptr) {
                    strcpy((char *) rdopts + offset, string_val);
                    stored = (int) offset;
                    offset += strlen(string_val) + 1;
                }
                memcpy(itempos, &stored, sizeof(stored));
                break;
            }
            default:
                ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                                errmsg("unsupported reloption type %d", (int) options[i].gen->type)));
            }
            found = true;
            break;
        }
        // An option registered for this kind but absent from elems has no field to go to. When
        // validating that is an error; otherwise its value is dropped.
        if (validate && !found)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                            errmsg("reloption \"%s\" not found in parse table", options[i].gen->name)));
    }
    // The length covers the fixed part and the strings actually stored. It can be a byte less than
    // the allocation for each string option that is unset and has no default.
    SET_VARSIZE(rdopts, (uint32) offset);
}

// One table serves several kinds. Only options that apply to kind are written, and the other
// fields stay 0: for a view, security_barrier is filled while fillfactor remains 0. An option
// added for one of these kinds also needs an entry in tab, or validation fails with "not found in
// parse table". Offsets of autovacuum fields add the position of the nested struct to that of the
// member.
bytea *default_reloptions(Datum reloptions, bool validate, relopt_kind kind)
{
    static const relopt_parse_elt tab[] = {
        {"fillfactor", RELOPT_TYPE_INT, offsetof(StandardRelOptions, fillfactor)},
        {"autovacuum_enabled", RELOPT_TYPE_BOOL,
         offsetof(StandardRelOptions, autovacuum) + offsetof(AutovacuumRelOptions, enabled)},
        {"autovacuum_vacuum_threshold", RELOPT_TYPE_INT,
         offsetof(StandardRelOptions, autovacuum) + offsetof(AutovacuumRelOptions, vacuum_threshold)},
        {"autovacuum_analyze_threshold", RELOPT_TYPE_INT,
         offsetof(StandardRelOptions, autovacuum) + offsetof(AutovacuumRelOptions, analyze_threshold)},
        {"autovacuum_vacuum_cost_delay", RELOPT_TYPE_INT,
         offsetof(StandardRelOptions, autovacuum) + offsetof(AutovacuumRelOptions, vacuum_cost_delay)},
        {"autovacuum_vacuum_cost_limit", RELOPT_TYPE_INT,
         offsetof(StandardRelOptions, autovacuum) + offsetof(AutovacuumRelOptions, vacuum_cost_limit)},
        {"autovacuum_freeze_min_age", RELOPT_TYPE_INT,
         offsetof(StandardRelOptions, autovacuum) + offsetof(AutovacuumRelOptions, freeze_min_age)},
        {"autovacuum_freeze_max_age", RELOPT_TYPE_INT,
         offsetof(StandardRelOptions, autovacuum) + offsetof(AutovacuumRelOptions, freeze_max_age)},
        {"autovacuum_freeze_table_age", RELOPT_TYPE_INT,
         offsetof(StandardRelOptions, autovacuum) + offsetof(AutovacuumRelOptions, freeze_table_age)},
        {"autovacuum_vacuum_scale_factor", RELOPT_TYPE_REAL,
         offsetof(StandardRelOptions, autovacuum) + offsetof(AutovacuumRelOptions, vacuum_scale_factor)},
        {"autovacuum_analyze_scale_factor", RELOPT_TYPE_REAL,
         offsetof(StandardRelOptions, autovacuum) + offsetof(AutovacuumRelOptions, analyze_scale_factor)},
        {"security_barrier", RELOPT_TYPE_BOOL, offsetof(StandardRelOptions, security_barrier)},
    };
    return build_reloptions(reloptions, validate, kind, sizeof(StandardRelOptions), tab, lengthof(tab));
}

// Maps the relkind to its option kind; a relkind not listed gives null. Unlike index_reloptions, a
// zero reloptions still yields a record here, filled with defaults.
bytea *heap_reloptions(char relkind, Datum reloptions, bool validate)
{
    switch (relkind) {
    case 'r':
        return default_reloptions(reloptions, validate, RELOPT_KIND_HEAP);
    case 'v':
        return default_reloptions(reloptions, validate, RELOPT_KIND_VIEW);
    case 't': {
        auto *rdopts = (StandardRelOptions *) default_reloptions(reloptions, validate, RELOPT_KIND_TOAST);
        // fillfactor and the two analyze options are not registered for TOAST, so
        // default_reloptions leaves them 0, and they are set by hand here. -1 is the same "not
        // set" default that the option tables use for the analyze values.
        if (rdopts != nullptr) {
            /* TOAST tables are never updated in place nor analyzed. */
            rdopts->fillfactor = 100;
            rdopts->autovacuum.analyze_threshold = -1;
            rdopts->autovacuum.analyze_scale_factor = -1;
        }
        return (bytea *) rdopts;
    }
    default:
        return nullptr;
    }
}

// Leaves the parsing to the access method's own function, amoptions, called with the text array
// and the validate flag. With zero reloptions that function is not called at all and the result is
// null, so defaults are then up to the caller.
bytea *index_reloptions(RegProcedure amoptions, Datum reloptions, bool validate)
{
    if (reloptions == (Datum) 0)
        return nullptr;

    ResolvedFunction flinfo;
    fmgr_info(amoptions, &flinfo);
    FunctionCallFrame frame;
    InitFunctionCallFrame(frame, &flinfo, 2, InvalidOid, nullptr, nullptr);
    frame.args[0] = reloptions;
    frame.arg_nulls[0] = false;
    frame.args[1] = BoolGetDatum(validate);
    frame.arg_nulls[1] = false;
    Datum result = FunctionCallInvoke(&frame);
    // The function may signal no options by SQL null or by a zero result; both must be caught
    // before the Datum is used as a pointer.
    if (frame.is_null || result == (Datum) 0)
        return nullptr;
    return qx_detoast_datum((varlena *) DatumGetPointer(result));
}

// Per-column options. Either one left unset reads as 0, its default in realRelOpts.
bytea *attribute_reloptions(Datum reloptions, bool validate)
{
    static const relopt_parse_elt tab[] = {
        {"n_distinct", RELOPT_TYPE_REAL, offsetof(AttributeOptions, n_distinct)},
        {"n_distinct_inherited", RELOPT_TYPE_REAL, offsetof(AttributeOptions, n_distinct_inherited)},
    };
    return build_reloptions(reloptions, validate, RELOPT_KIND_ATTRIBUTE, sizeof(AttributeOptions), tab,
                            lengthof(tab));
}

bytea *tablespace_reloptions(Datum reloptions, bool validate)
{
    static const relopt_parse_elt tab[] = {
        {"random_page_cost", RELOPT_TYPE_REAL, offsetof(TablespaceOptions, random_page_cost)},
        {"seq_page_cost", RELOPT_TYPE_REAL, offsetof(TablespaceOptions, seq_page_cost)},
    };
    return build_reloptions(reloptions, validate, RELOPT_KIND_TABLESPACE, sizeof(TablespaceOptions), tab,
                            lengthof(tab));
}
