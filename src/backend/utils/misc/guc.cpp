/*
 * The parameter machinery: the registry built from the compiled-in tables,
 * lookup, start-up initialisation, set_config_option with its context and
 * source rules, the check-routine protocol, and the readers of values.
 * The text forms of values are in guc_text.cpp.
 *
 * Registry records, string values, extras and source-file names live on the
 * process heap: they must survive every memory-context reset and are shared
 * between the value slots of one parameter (see set_string_field).
 */
#include "corvex.h"

#include "qxtime.h"

#include "access/xact.h"
#include "libzq/libzq-be.h"
#include "libzq/zqformat.h"
#include "miscadmin.h"
#include "parser/scansup.h"
#include "utils/array.h"
#include "utils/boolean.h"
#include "utils/guc_tables.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "tcop/dest.h"
#include "utils/varlena.h"
#include "varatt.h"

#include <algorithm>
#include <string>
#include <vector>

// The four GUC_check_ globals carry the outcome of the check routine now running back to
// report_check_refusal. reset_check_report clears them before a routine is called, so text left by
// one refusal cannot show up in the next.
char *GUC_check_errmsg_string = nullptr;
char *GUC_check_errdetail_string = nullptr;
char *GUC_check_errhint_string = nullptr;
int GUC_check_errcode_value = 0;

const char *const GucContext_Names[] = {
    "internal", "qxmaster", "sighup", "backend", "superuser", "user", nullptr,
};

// The order matters beyond printing, because set_config_option and ResetAllOptions compare source
// values by size. A new source needs a place that matches its priority, and the same place here
// and in the enum. The first two sources print alike, so the name alone does not tell them apart.
const char *const GucSource_Names[] = {
    "default",       "default", "environment variable", "configuration file", "command line",
    "database",      "user",    "database user",        "client",             "override",
    "interactive",   "test",    "session",              nullptr,
};

const char *const config_type_names[] = {
    "bool", "integer", "real", "string", "enum", nullptr,
};

// A table holds one name per enum value plus the closing null, hence the last value + 2.
// GucContext_Names has six names and the null, 7 entries, so QXC_USER must be 5. The asserts catch
// a missing or surplus name, but not two names in the wrong order.
static_assert(lengthof(GucContext_Names) == QXC_USER + 2);
static_assert(lengthof(GucSource_Names) == GUC_SOURCE_SESSION + 2);
static_assert(lengthof(config_type_names) == QXC_ENUM + 2);

/* Obsolete names and the parameters that replaced them. */
static const char *const map_old_guc_names[] = {
    "sort_mem", "work_mem",
    "vacuum_mem", "maintenance_work_mem",
    nullptr,
};

// Array of pointers to the records, sorted by guc_name_compare in its first num_guc_variables
// entries; size_guc_variables is its allocated length. The binary search in find_registry_slot
// depends on that order, so whatever adds an entry must sort again.
static GucVariable **guc_variables = nullptr;
static int num_guc_variables = 0;
static int size_guc_variables = 0;

// 0 outside a transaction, 1 in a top-level transaction, and one more for each level opened by
// NewGUCNestLevel. At 0 push_old_value saves nothing and a change is permanent.
int GUCNestLevel = 0;
// True while some parameter may have a stack entry. push_old_value sets it, and AtEOXact_GUC works
// it out again; when it is false the end of a level need not scan the registry.
bool guc_dirty = false;
// Stays false until BeginReportingGUCOptions has accepted the client, so values set during
// start-up send no messages.
bool reporting_enabled = false;

/* ---------------------------------------------------------------------
 * Process-heap memory
 * --------------------------------------------------------------------- */

void *guc_malloc(int elevel, size_t size)
{
    /* Never ask for zero bytes: a null result must mean failure. */
    void *data = malloc(size == 0 ? 1 : size);
    // With an elevel of ERROR or higher ereport does not return, so a caller passing such a level
    // needs no null test. With a lower level the null comes back and the caller must handle it.
    if (data == nullptr)
        ereport(elevel, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    return data;
}

// Resizes a block on the process heap. When it fails, the old block is still allocated and still
// belongs to the caller, so the result must not overwrite the only pointer to it before it has
// been tested; add_guc_variable keeps it in a local for that reason.
void *guc_realloc(int elevel, void *old, size_t size)
{
    void *data = realloc(old, size == 0 ? 1 : size);
    if (data == nullptr)
        ereport(elevel, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    return data;
}

// Copies a string to the process heap, from where plain free() releases it. src must not be null,
// so callers with an optional string, such as the boot value, test it first.
char *guc_strdup(int elevel, const char *src)
{
    char *data = strdup(src);
    if (data == nullptr)
        ereport(elevel, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    return data;
}

// Tells whether one of the parameter's slots still points at strval. The comparison is by pointer,
// not by text: slots share one allocation, and this scan takes the place of a reference count.
bool string_field_used(GucStringVariable *conf, char *strval)
{
    // boot_val is the text supplied by the table or the module, not a copy made here, so it has to
    // count as in use or it would be passed to free().
    if (strval == *conf->variable || strval == conf->reset_val || strval == conf->boot_val)
        return true;
    // Both slots of an entry are looked at whatever its state. That works because entries are
    // allocated zeroed and discard_stack_value sets a released slot back to null.
    for (GucStackEntry *stack = conf->gen.stack; stack != nullptr; stack = stack->prev) {
        if (strval == stack->prior.val.stringval || strval == stack->masked.val.stringval)
            return true;
    }
    return false;
}

// Stores newval in a slot and frees the old string once no other slot has it. Say the current and
// the reset value share string A and the current one becomes B: A is still found in reset_val and
// stays. When reset_val changes later, A is found nowhere and is freed.
void set_string_field(GucStringVariable *conf, char **field, char *newval)
{
    char *oldval = *field;
    *field = newval;
    // The test has to come after the store, otherwise the slot itself would still count as a user
    // and nothing would be freed. It also covers storing the same pointer again: the slot holds
    // it, so it is kept.
    if (oldval != nullptr && !string_field_used(conf, oldval))
        free(oldval);
}

// The counterpart of string_field_used for extras, the opaque blocks a check routine hands to the
// assign routine. They too are shared by pointer between the current, reset and stacked slots.
bool extra_field_used(GucVariable *gconf, void *extra)
{
    if (extra == gconf->extra)
        return true;
    // The reset extra sits in the type-specific part of the record, so vartype selects the cast.
    // These casts rely on gen being the first member of the typed records, and on vartype having
    // been set by build_guc_variables or at creation.
    switch (gconf->vartype) {
        case QXC_BOOL:
            if (extra == reinterpret_cast<GucBoolVariable *>(gconf)->reset_extra)
                return true;
            break;
        case QXC_INT:
            if (extra == reinterpret_cast<GucIntVariable *>(gconf)->reset_extra)
                return true;
            break;
        case QXC_REAL:
            if (extra == reinterpret_cast<GucRealVariable *>(gconf)->reset_extra)
                return true;
            break;
        case QXC_STRING:
            if (extra == reinterpret_cast<GucStringVariable *>(gconf)->reset_extra)
                return true;
            break;
        case QXC_ENUM:
            if (extra == reinterpret_cast<GucEnumVariable *>(gconf)->reset_extra)
                return true;
            break;
    }
    for (GucStackEntry *stack = gconf->stack; stack != nullptr; stack = stack->prev) {
        if (extra == stack->prior.extra || extra == stack->masked.extra)
            return true;
    }
    return false;
}

// Works like set_string_field, with the same order of store and test. An extra is released with a
// single free(), so a check routine must allocate it as one malloc block; anything it pointed to
// would not be released with it.
void set_extra_field(GucVariable *gconf, void **field, void *newval)
{
    void *oldval = *field;
    *field = newval;
    if (oldval != nullptr && !extra_field_used(gconf, oldval))
        free(oldval);
}

// Copies the current value and extra into a stack slot. Strings and extras are shared rather than
// duplicated, and whatever the slot held before is released, so the slot must be zeroed or hold a
// valid earlier value.
void set_stack_value(GucVariable *gconf, config_var_value *val)
{
    switch (gconf->vartype) {
        case QXC_BOOL:
            val->val.boolval = *reinterpret_cast<GucBoolVariable *>(gconf)->variable;
            break;
        case QXC_INT:
            val->val.intval = *reinterpret_cast<GucIntVariable *>(gconf)->variable;
            break;
        case QXC_REAL:
            val->val.realval = *reinterpret_cast<GucRealVariable *>(gconf)->variable;
            break;
        case QXC_STRING: {
            auto *conf = reinterpret_cast<GucStringVariable *>(gconf);
            // Going through set_string_field, not a plain assignment, lets go of a string already
            // in the slot. From here on string_field_used finds the shared string through the
            // stack entry, provided the entry is linked to the record.
            set_string_field(conf, &val->val.stringval, *conf->variable);
            break;
        }
        case QXC_ENUM:
            val->val.enumval = *reinterpret_cast<GucEnumVariable *>(gconf)->variable;
            break;
    }
    set_extra_field(gconf, &val->extra, gconf->extra);
}

// Empties a stack slot and frees its string and extra if no other slot shares them. Numbers and
// enum values own nothing and are left as they are. Calling it on an empty slot does no harm.
void discard_stack_value(GucVariable *gconf, config_var_value *val)
{
    if (gconf->vartype == QXC_STRING)
        set_string_field(reinterpret_cast<GucStringVariable *>(gconf), &val->val.stringval, nullptr);
    set_extra_field(gconf, &val->extra, nullptr);
}

/* ---------------------------------------------------------------------
 * The registry
 * --------------------------------------------------------------------- */

int guc_name_compare(const char *namea, const char *nameb)
{
    // Folds only the ASCII letters A to Z, by hand, so the order does not depend on the locale.
    // "Work_Mem" and "work_mem" compare as equal. This one order serves both the sort and the
    // search of the registry, so a change here has to suit both.
    while (*namea && *nameb) {
        unsigned char cha = (unsigned char) *namea++;
        unsigned char chb = (unsigned char) *nameb++;
        if (cha >= 'A' && cha <= 'Z')
            cha += 'a' - 'A';
        if (chb >= 'A' && chb <= 'Z')
            chb += 'a' - 'A';
        if (cha != chb)
            return cha - chb;
    }
    // One name is a prefix of the other or they are equal. "port" against "port2" leaves the '2'
    // of the second name, giving -1, so the shorter name sorts first.
    if (*namea)
        return 1;
    if (*nameb)
        return -1;
    return 0;
}

// Comparator in the form qsort and bsearch expect. The arguments point at array elements that are
// themselves pointers to records, hence the double indirection.
int guc_var_compare(const void *a, const void *b)
{
    const GucVariable *confa = *static_cast<const GucVariable *const *>(a);
    const GucVariable *confb = *static_cast<const GucVariable *const *>(b);
    return guc_name_compare(confa->name, confb->name);
}

// Puts the registry in the order find_registry_slot needs. The predicate has to be a strict "less
// than", as std::sort requires, so equal names must yield false.
static void sort_guc_variables()
{
    std::sort(guc_variables, guc_variables + num_guc_variables,
              [](const GucVariable *a, const GucVariable *b) {
                  return guc_name_compare(a->name, b->name) < 0;
              });
}

// Builds the registry from the five compiled-in tables in two passes: the first counts the records
// and sets their type, the second collects pointers to them. The records themselves stay in the
// tables. Calling it again starts from the tables alone, so parameters added later would drop out.
void build_guc_variables()
{
    int count = 0;
    // A table ends at the record whose name is null. vartype is filled in here because the code
    // that handles records through a GucVariable pointer has nothing else to tell it which cast
    // applies.
    for (GucBoolVariable *conf = ConfigureNamesBool; conf->gen.name; conf++, count++)
        conf->gen.vartype = QXC_BOOL;
    for (GucIntVariable *conf = ConfigureNamesInt; conf->gen.name; conf++, count++)
        conf->gen.vartype = QXC_INT;
    for (GucRealVariable *conf = ConfigureNamesReal; conf->gen.name; conf++, count++)
        conf->gen.vartype = QXC_REAL;
    for (GucStringVariable *conf = ConfigureNamesString; conf->gen.name; conf++, count++)
        conf->gen.vartype = QXC_STRING;
    for (GucEnumVariable *conf = ConfigureNamesEnum; conf->gen.name; conf++, count++)
        conf->gen.vartype = QXC_ENUM;

    /* Room for module parameters and placeholders to come. */
    int size_vars = count + count / 4;
    // With 200 records, size_vars is 200 + 50 = 250, so the array need not grow at the first
    // module parameter. FATAL means the call returns with memory or not at all.
    auto **guc_vars =
        static_cast<GucVariable **>(guc_malloc(FATAL, size_vars * sizeof(GucVariable *)));

    // This pass must visit the same records as the counting pass, since the array was sized from
    // that count. The order of the entries is irrelevant here; the sort below settles it.
    int n = 0;
    for (GucBoolVariable *conf = ConfigureNamesBool; conf->gen.name; conf++)
        guc_vars[n++] = &conf->gen;
    for (GucIntVariable *conf = ConfigureNamesInt; conf->gen.name; conf++)
        guc_vars[n++] = &conf->gen;
    for (GucRealVariable *conf = ConfigureNamesReal; conf->gen.name; conf++)
        guc_vars[n++] = &conf->gen;
    for (GucStringVariable *conf = ConfigureNamesString; conf->gen.name; conf++)
        guc_vars[n++] = &conf->gen;
    for (GucEnumVariable *conf = ConfigureNamesEnum; conf->gen.name; conf++)
        guc_vars[n++] = &conf->gen;

    // free(nullptr) is harmless, so the first call needs no special case.
    free(guc_variables);
    guc_variables = guc_vars;
    num_guc_variables = count;
    size_guc_variables = size_vars;
    sort_guc_variables();
}

// Appends a record and restores the sort order. The registry stores the pointer, so the record
// must stay allocated as long as it is listed. False means that memory ran out, with the registry
// unchanged and the record still owned by the caller.
bool add_guc_variable(GucVariable *var, int elevel)
{
    // Grows by a quarter when the new entry would fill the last place: with size 100 and 99
    // entries in use, 99 + 1 >= 100 leads to a size of 125. An empty registry starts with 100
    // places.
    if (num_guc_variables + 1 >= size_guc_variables) {
        int size_vars = size_guc_variables == 0 ? 100 : size_guc_variables + size_guc_variables / 4;
        GucVariable **guc_vars;
        if (size_guc_variables == 0)
            guc_vars = static_cast<GucVariable **>(guc_malloc(elevel, size_vars * sizeof(GucVariable *)));
        else
            guc_vars = static_cast<GucVariable **>(
                guc_realloc(elevel, guc_variables, size_vars * sizeof(GucVariable *)));
        // Reached when elevel is below ERROR. The globals have not been touched yet, so they still
        // describe the old and valid array.
        if (guc_vars == nullptr)
            return false;
        guc_variables = guc_vars;
        size_guc_variables = size_vars;
    }
    guc_variables[num_guc_variables++] = var;
    // Sorting moves entries, and growing may move the whole array, so a slot pointer obtained from
    // find_registry_slot before this call must not be used after it.
    sort_guc_variables();
    return true;
}

/* A string record standing in for a module parameter nobody has defined yet. */
static GucVariable *add_placeholder_variable(const char *name, int elevel)
{
    /* The record is followed by one string slot, which serves as its variable. */
    size_t sz = sizeof(GucStringVariable) + sizeof(char *);
    auto *var = static_cast<GucStringVariable *>(guc_malloc(elevel, sz));
    if (var == nullptr)
        return nullptr;
    // Zeroing gives a null current, boot and reset value, no hooks and an empty stack.
    // InitializeOneGUCOption is not run for a placeholder, so these zeros are its whole initial
    // state.
    memset(static_cast<void *>(var), 0, sz);
    GucVariable *gen = &var->gen;

    gen->name = guc_strdup(elevel, name);
    if (gen->name == nullptr) {
        free(var);
        return nullptr;
    }
    // Open to ordinary users, because nothing is known yet about the restrictions the module will
    // declare. define_custom_variable applies the stored values again under the real record's
    // rules.
    gen->context = QXC_USER;
    gen->group = CUSTOM_OPTIONS;
    gen->short_desc = "GUC placeholder variable";
    gen->flags = GUC_FLAG_HIDDEN | GUC_FLAG_NOT_IN_SAMPLE | GUC_FLAG_PLACEHOLDER;
    gen->vartype = QXC_STRING;
    // var + 1 is the address just behind the record, where the extra string slot lies. Record and
    // slot are one allocation, so a single free(var) releases both.
    var->variable = reinterpret_cast<char **>(var + 1);

    // The name was copied separately and has to be freed before the record that points to it.
    if (!add_guc_variable(gen, elevel)) {
        free(const_cast<char *>(gen->name));
        free(var);
        return nullptr;
    }
    return gen;
}

// Declared ahead of its definition because find_option needs it here.
static GucVariable **find_registry_slot(const char *name);

// Looks a name up in three steps: the registry, the table of obsolete names, and finally, if the
// caller allows it, the creation of a placeholder. Names match without regard to ASCII case. Null
// means unknown name or, below ERROR, no memory for the placeholder.
GucVariable *find_option(const char *name, bool create_placeholders, int elevel)
{
    Assert(name != nullptr);

    if (GucVariable **slot = find_registry_slot(name))
        return *slot;

    // The list holds pairs, old name first, hence the step of 2. "sort_mem" leads to a second
    // lookup of "work_mem". Placeholders are switched off for that lookup, since the replacement
    // is expected to be a registered parameter.
    for (int i = 0; map_old_guc_names[i] != nullptr; i += 2) {
        if (guc_name_compare(name, map_old_guc_names[i]) == 0)
            return find_option(map_old_guc_names[i + 1], false, elevel);
    }

    // Only a name with a dot, such as "mymodule.level", can belong to a module still to be loaded.
    // A misspelt plain name gives null and is reported as unrecognized by the caller.
    if (create_placeholders && strchr(name, '.') != nullptr)
        return add_placeholder_variable(name, elevel);
    return nullptr;
}

// Gives direct access to the sorted array, with GetNumConfigOptions as its length. The pointer is
// good until a parameter is added, because add_guc_variable may move the array and reorders it.
GucVariable **get_guc_variables()
{
    return guc_variables;
}

int GetNumConfigOptions()
{
    return num_guc_variables;
}

/* ---------------------------------------------------------------------
 * Check-routine protocol
 * --------------------------------------------------------------------- */

static void reset_check_report()
{
    // The error code gets a usable default, while the strings become null, which
    // report_check_refusal takes as "not set". The old strings are not freed here;
    // report_check_refusal has dealt with them.
    GUC_check_errcode_value = ERRCODE_INVALID_PARAMETER_VALUE;
    GUC_check_errmsg_string = nullptr;
    GUC_check_errdetail_string = nullptr;
    GUC_check_errhint_string = nullptr;
}

/* Reports a refusal; fallback_msg is used when the routine set no message. */
static void report_check_refusal(int elevel, const char *fallback_msg)
{
    // Text from the check routine goes through "%s", so a percent sign in it is printed and not
    // taken as a format. At ERROR or above control leaves here, and the flush below is reached for
    // lower levels only. The three string pointers must not be read after that flush.
    ereport(elevel,
            (errcode(GUC_check_errcode_value),
             GUC_check_errmsg_string ? errmsg_internal("%s", GUC_check_errmsg_string)
                                     : errmsg_internal("%s", fallback_msg),
             GUC_check_errdetail_string ? errdetail_internal("%s", GUC_check_errdetail_string) : 0,
             GUC_check_errhint_string ? errhint("%s", GUC_check_errhint_string) : 0));
    /* The check strings live in the error context: drop them. */
    FlushErrorState();
}

/* The value named in the fallback refusal message, per parameter type. */
static char *refused_value_message(GucBoolVariable *conf, bool value)
{
    // A Boolean is printed as a number, so a refused "on" appears as 1.
    return psprintf("invalid value for parameter \"%s\": %d", conf->gen.name, (int) value);
}
static char *refused_value_message(GucIntVariable *conf, int value)
{
    return psprintf("invalid value for parameter \"%s\": %d", conf->gen.name, value);
}
static char *refused_value_message(GucRealVariable *conf, double value)
{
    return psprintf("invalid value for parameter \"%s\": %g", conf->gen.name, value);
}
static char *refused_value_message(GucStringVariable *conf, char *value)
{
    // A null string is a possible value, for instance a null boot value, and is shown as an empty
    // one.
    return psprintf("invalid value for parameter \"%s\": \"%s\"", conf->gen.name, value ? value : "");
}
static char *refused_value_message(GucEnumVariable *conf, int value)
{
    return psprintf("invalid value for parameter \"%s\": \"%s\"", conf->gen.name,
                    config_enum_lookup_by_value(conf, value));
}

// Runs the parameter's check routine on a candidate. The routine may change *newval and may set
// *extra, so the caller must use both afterwards and not the value it passed in. A parameter
// without a routine accepts everything. After a refusal the report goes out at elevel, and false
// is returned if that level lets control come back.
template <typename Conf, typename T>
bool call_check_hook(Conf *conf, T *newval, void **extra, GucSource source, int elevel)
{
    if (conf->check_hook == nullptr)
        return true;
    reset_check_report();
    if (conf->check_hook(newval, extra, source))
        return true;
    // Built after the call, so it shows the value as the routine left it. The text serves only
    // when the routine set no message of its own.
    char *msg = refused_value_message(conf, *newval);
    report_check_refusal(elevel, msg);
    pfree(msg);
    return false;
}

// The template body is in this file, so code in other source files can link only against the
// instantiations listed here. A new parameter type needs its own line.
template bool call_check_hook(GucBoolVariable *, bool *, void **, GucSource, int);
template bool call_check_hook(GucIntVariable *, int *, void **, GucSource, int);
template bool call_check_hook(GucRealVariable *, double *, void **, GucSource, int);
template bool call_check_hook(GucStringVariable *, char **, void **, GucSource, int);
template bool call_check_hook(GucEnumVariable *, int *, void **, GucSource, int);

/* ---------------------------------------------------------------------
 * Nesting and client reports
 * --------------------------------------------------------------------- */

/*
 * Saves the current value in the innermost stack entry of the current level
 * (pushing one when the parameter has none there yet), so that AtEOXact_GUC
 * can undo the change at the level's end.
 */
void push_old_value(GucVariable *gconf, GucAction action)
{
    /* Outside a transaction a change is simply permanent. */
    if (GUCNestLevel == 0)
        return;
    XactLevelTouch(XACT_TOUCHED_GUC);

    // The innermost entry has the highest level. If it belongs to the current level, the value
    // from before that level is already saved in prior and must not be overwritten; only the state
    // and the masked slot can change.
    GucStackEntry *stack = gconf->stack;
    if (stack != nullptr && stack->nest_level >= GUCNestLevel) {
        Assert(stack->nest_level == GUCNestLevel);
        switch (action) {
            case GUC_APPLY_SET:
                /*
                 * A function's own setting is restored whatever the function
                 * does with the parameter, so a SAVE entry stays one.
                 */
                if (stack->state == GUC_STACKED_SAVE)
                    break;
                // A plain SET after SET LOCAL is the newer session value, so the masked one that
                // commit would have brought back has no further use.
                if (stack->state == GUC_STACKED_SET_LOCAL)
                    discard_stack_value(gconf, &stack->masked);
                stack->state = GUC_STACKED_SET;
                break;
            // In the other states nothing changes. After an earlier SET LOCAL, for example, prior
            // already holds what the end of the level must restore.
            case GUC_APPLY_LOCAL:
                if (stack->state == GUC_STACKED_SET) {
                    /* SET then SET LOCAL: the SET value comes back at commit. */
                    stack->masked_context = gconf->set_context;
                    set_stack_value(gconf, &stack->masked);
                    stack->state = GUC_STACKED_SET_LOCAL;
                }
                break;
            // The existing entry already saves the value from before this level, which is what a
            // SAVE entry would hold.
            case GUC_APPLY_SAVE:
                break;
        }
        Assert(guc_dirty);
        return;
    }

    /*
     * Levels opened outside a transaction (code that applies settings of its
     * own without one) have no transaction memory; their entries are freed
     * when the level closes.
     */
    MemoryContext cxt = TopTransactionContext != nullptr ? TopTransactionContext : TopMemoryContext;
    // Zeroed memory matters: set_stack_value releases what a slot held before, and
    // string_field_used reads both slots of a linked entry.
    stack = static_cast<GucStackEntry *>(MemoryContextAllocZero(cxt, sizeof(GucStackEntry)));
    stack->prev = gconf->stack;
    stack->nest_level = GUCNestLevel;
    switch (action) {
        case GUC_APPLY_SET:
            stack->state = GUC_STACKED_SET;
            break;
        case GUC_APPLY_LOCAL:
            stack->state = GUC_STACKED_LOCAL;
            break;
        case GUC_APPLY_SAVE:
            stack->state = GUC_STACKED_SAVE;
            break;
    }
    // Source and context belong to the prior value and have to be copied now, because
    // set_config_option replaces them in the record right after this call.
    stack->source = gconf->source;
    stack->set_context = gconf->set_context;
    // Linked before its slot is filled, so that the string and extra shared with it are visible to
    // the in-use scans from then on.
    gconf->stack = stack;
    set_stack_value(gconf, &stack->prior);
    guc_dirty = true;
}

// Opens level 1 for a new transaction. A level other than 0 here means an earlier one was not
// closed; that is reported, and the count starts afresh at 1.
void AtStart_GUC()
{
    if (GUCNestLevel != 0)
        elog(WARNING, "GUC nest level = %d at transaction start", GUCNestLevel);
    GUCNestLevel = 1;
}

// Opens a nested level and returns its number, which the caller passes to AtEOXact_GUC to close it
// together with the levels opened inside it.
int NewGUCNestLevel()
{
    return ++GUCNestLevel;
}

/* Whether a saved slot holds another value (strings by pointer) or extra than the current one. */
static bool stack_value_differs(GucVariable *gconf, const config_var_value &v)
{
    // The extra counts as part of the value. The same number with another extra still has to be
    // installed again, so that the assign routine gets the matching block.
    if (v.extra != gconf->extra)
        return true;
    switch (gconf->vartype) {
        case QXC_BOOL:
            return *reinterpret_cast<GucBoolVariable *>(gconf)->variable != v.val.boolval;
        case QXC_INT:
            return *reinterpret_cast<GucIntVariable *>(gconf)->variable != v.val.intval;
        case QXC_REAL:
            return *reinterpret_cast<GucRealVariable *>(gconf)->variable != v.val.realval;
        case QXC_STRING:
            return *reinterpret_cast<GucStringVariable *>(gconf)->variable != v.val.stringval;
        case QXC_ENUM:
            return *reinterpret_cast<GucEnumVariable *>(gconf)->variable != v.val.enumval;
    }
    return false;
}

static void install_current_value(GucVariable *record, config_var_val val, void *extra);

/*
 * Closes one stack entry that lies at or above the closing level: restores
 * a value, keeps it, or hands it to the outer entry. Returns false when the
 * entry was only relabelled one level down and stays in place.
 */
static bool close_stack_entry(GucVariable *gconf, GucStackEntry *stack, bool isCommit)
{
    // Read first, because the entry itself is freed at the end while the outer one takes its
    // place.
    GucStackEntry *prev = stack->prev;
    bool restorePrior = false;
    bool restoreMasked = false;

    // An abort undoes whatever was done at this level, and a SAVE entry is undone on commit as
    // well. This comes before the commit cases, so the branches below see no SAVE state in the
    // entry being closed.
    if (!isCommit || stack->state == GUC_STACKED_SAVE) {
        restorePrior = true;
    } else if (stack->nest_level == 1) {
        /* Commit of the top transaction. */
        if (stack->state == GUC_STACKED_SET_LOCAL)
            restoreMasked = true;
        else if (stack->state == GUC_STACKED_SET)
            discard_stack_value(gconf, &stack->prior);
        else
            restorePrior = true;
    } else if (prev == nullptr || prev->nest_level < stack->nest_level - 1) {
        /* Nothing to merge with at the level below: the entry moves down. */
        stack->nest_level--;
        // Suppose a value was set at level 3 and the next outer entry is at level 1. The entry
        // becomes a level 2 entry and keeps its prior value, so an abort of level 2 can still undo
        // the change.
        return false;
    } else if (prev->state == GUC_STACKED_SAVE) {
        /* A function's own setting is restored at its end whatever was done inside it. */
        discard_stack_value(gconf, &stack->prior);
        discard_stack_value(gconf, &stack->masked);
    } else {
        /* Commit of a deeper level: merge into the outer entry. */
        switch (stack->state) {
            // Cannot occur, because the first condition above already sends SAVE entries to the
            // restore path. The label keeps the switch complete.
            case GUC_STACKED_SAVE:
                Assert(false);
                break;
            // The inner SET survives and the outer entry now stands for it. With 1 before the
            // transaction, 2 set outside and 3 set inside, the inner prior 2 is dropped, the outer
            // prior 1 stays for an abort, and 3 remains current.
            case GUC_STACKED_SET:
                discard_stack_value(gconf, &stack->prior);
                if (prev->state == GUC_STACKED_SET_LOCAL)
                    discard_stack_value(gconf, &prev->masked);
                prev->state = GUC_STACKED_SET;
                break;
            // If the outer level did a SET, the value saved by the inner entry is that SET's
            // result and must return at top-level commit, so it becomes the outer masked value.
            // With SET 2 outside and SET LOCAL 3 inside, masked becomes 2 and 3 stays current
            // until the transaction ends.
            case GUC_STACKED_LOCAL:
                if (prev->state == GUC_STACKED_SET) {
                    prev->masked_context = stack->set_context;
                    prev->masked = stack->prior;
                    // The string and extra have been handed over, not copied. Clearing the slot
                    // leaves the outer entry as the one holder on the stack.
                    stack->prior = {};
                    prev->state = GUC_STACKED_SET_LOCAL;
                } else {
                    // The outer entry already knows what to restore, either its prior or its own
                    // masked value, so the inner saved value is not needed.
                    discard_stack_value(gconf, &stack->prior);
                }
                break;
            // The inner level contained its own SET, whose value is newer than an outer masked
            // one. It replaces that value, which has to be released first.
            case GUC_STACKED_SET_LOCAL:
                discard_stack_value(gconf, &stack->prior);
                if (prev->state == GUC_STACKED_SET_LOCAL)
                    discard_stack_value(gconf, &prev->masked);
                prev->masked_context = stack->masked_context;
                prev->masked = stack->masked;
                stack->masked = {};
                prev->state = GUC_STACKED_SET_LOCAL;
                break;
        }
    }

    bool changed = false;
    if (restorePrior || restoreMasked) {
        // A copy of the slot, pointers included. The strings and extras remain held by the entry
        // until they are discarded below.
        config_var_value newvalue = restoreMasked ? stack->masked : stack->prior;
        // A masked value came from a SET in this session, so its source is known without being
        // stored. The prior value brings back the source saved with it.
        GucSource newsource = restoreMasked ? GUC_SOURCE_SESSION : stack->source;
        GucContext newcontext = restoreMasked ? stack->masked_context : stack->set_context;
        // An unchanged value is not installed again, which spares the assign routine a call and
        // the client a message. The value has to be installed before the slots are emptied; in the
        // other order discarding could free a string that is about to become current.
        if (stack_value_differs(gconf, newvalue)) {
            install_current_value(gconf, newvalue.val, newvalue.extra);
            changed = true;
        }
        /* The slots let go of their strings and extras; shared ones stay. */
        discard_stack_value(gconf, &stack->prior);
        discard_stack_value(gconf, &stack->masked);
        gconf->source = newsource;
        gconf->set_context = newcontext;
    }

    // By now the slots have been emptied or moved, so freeing the entry loses no string or extra.
    // It is unlinked before pfree because the in-use scans follow this chain.
    gconf->stack = prev;
    pfree(stack);
    if (changed && (gconf->flags & GUC_FLAG_REPORT))
        ReportGUCOption(gconf);
    return true;
}

// Closes nestLevel and the levels inside it, and leaves GUCNestLevel one below. Level 1 ends the
// whole transaction. The assertion also allows, for an abort, a level whose opening had not yet
// been counted.
void AtEOXact_GUC(bool isCommit, int nestLevel)
{
    Assert(nestLevel > 0 && (nestLevel <= GUCNestLevel || (nestLevel == GUCNestLevel + 1 && !isCommit)));

    if (!guc_dirty) {
        GUCNestLevel = nestLevel - 1;
        return;
    }

    bool still_dirty = false;
    for (int i = 0; i < num_guc_variables; i++) {
        GucVariable *gconf = guc_variables[i];
        // A relabelled entry is met again by the loop while its level is still being closed.
        // Committing from level 1 with a lone entry at level 3 relabels it to 2, then to 1, and
        // then closes it for good. Closing level 3 alone stops after the first step, as 2 < 3.
        while (gconf->stack != nullptr && gconf->stack->nest_level >= nestLevel)
            (void) close_stack_entry(gconf, gconf->stack, isCommit);
        if (gconf->stack != nullptr)
            still_dirty = true;
    }
    // Entries of outer levels may remain, so the flag is worked out from what was found and not
    // simply cleared.
    guc_dirty = still_dirty;
    GUCNestLevel = nestLevel - 1;
}

// Carries out RESET ALL: parameters that a session can set and has set go back to their reset
// value. The rest, including those flagged GUC_FLAG_NO_RESET_ALL, are passed over.
void ResetAllOptions()
{
    for (int i = 0; i < num_guc_variables; i++) {
        GucVariable *gconf = guc_variables[i];
        if (gconf->context != QXC_SUPERUSER && gconf->context != QXC_USER)
            continue;
        if (gconf->flags & GUC_FLAG_NO_RESET_ALL)
            continue;
        /* Values that did not come from the session stay. */
        if (gconf->source <= GUC_SOURCE_OVERRIDE)
            continue;

        // Saved as an ordinary SET, so that aborting the transaction brings the earlier session
        // values back.
        push_old_value(gconf, GUC_APPLY_SET);
        // The reset value passed its check routine when it was stored, so it is installed without
        // another check. String and extra are shared with the reset slots, not copied.
        switch (gconf->vartype) {
            case QXC_BOOL: {
                auto *conf = reinterpret_cast<GucBoolVariable *>(gconf);
                config_var_val v{};
                v.boolval = conf->reset_val;
                install_current_value(gconf, v, conf->reset_extra);
                break;
            }
            case QXC_INT: {
                auto *conf = reinterpret_cast<GucIntVariable *>(gconf);
                config_var_val v{};
                v.intval = conf->reset_val;
                install_current_value(gconf, v, conf->reset_extra);
                break;
            }
            case QXC_REAL: {
                auto *conf = reinterpret_cast<GucRealVariable *>(gconf);
                config_var_val v{};
                v.realval = conf->reset_val;
                install_current_value(gconf, v, conf->reset_extra);
                break;
            }
            case QXC_STRING: {
                auto *conf = reinterpret_cast<GucStringVariable *>(gconf);
                config_var_val v{};
                v.stringval = conf->reset_val;
                install_current_value(gconf, v, conf->reset_extra);
                break;
            }
            case QXC_ENUM: {
                auto *conf = reinterpret_cast<GucEnumVariable *>(gconf);
                config_var_val v{};
                v.enumval = conf->reset_val;
                install_current_value(gconf, v, conf->reset_extra);
                break;
            }
        }
        // Source and context follow the value. The source is then no longer a session one, so a
        // second RESET ALL passes over this parameter.
        gconf->source = gconf->reset_source;
        gconf->set_context = gconf->reset_context;
        if (gconf->flags & GUC_FLAG_REPORT)
            ReportGUCOption(gconf);
    }
}

// For check routines whose value is a comma-separated list of identifiers. It tests the syntax
// only, not whether the named objects exist. On failure it leaves a detail message for
// report_check_refusal to print.
bool check_identifier_list_syntax(const char *value)
{
    // SplitIdentifierString works on its buffer in place, so it gets a copy and the candidate
    // value stays intact.
    char *rawstring = strdup(value);
    if (rawstring == nullptr)
        return false;
    List *namelist;
    bool ok = SplitIdentifierString(rawstring, ',', &namelist);
    // The list elements may point into this buffer, so the list must not be read from here on.
    // list_free releases the list without looking at what its elements point to.
    free(rawstring);
    list_free(namelist);
    if (!ok)
        GUC_check_errdetail("List syntax is invalid.");
    return ok;
}

void BeginReportingGUCOptions()
{
    /* Only a client of protocol 3 or later understands parameter-status messages. */
    if (whereToSendOutput != DestRemote || QX_PROTOCOL_MAJOR(FrontendProtocol) < 3)
        return;
    // Switched on before the loop, since ReportGUCOption sends nothing while it is false. The loop
    // then gives the client the starting values, and later changes are reported as they happen.
    reporting_enabled = true;
    for (int i = 0; i < num_guc_variables; i++) {
        GucVariable *conf = guc_variables[i];
        if (conf->flags & GUC_FLAG_REPORT)
            ReportGUCOption(conf);
    }
}

// Sends one 'S' message with name and value as strings. It tests the flag itself, so a caller may
// pass a parameter that is not reported.
void ReportGUCOption(GucVariable *record)
{
    if (!reporting_enabled || !(record->flags & GUC_FLAG_REPORT))
        return;
    char *val = _ShowOption(record, false);
    StringInfoData msgbuf;
    zq_beginmessage(&msgbuf, 'S');
    zq_sendstring(&msgbuf, record->name);
    zq_sendstring(&msgbuf, val);
    zq_endmessage(&msgbuf);
    pfree(val);
}

/* Applies an accepted boot value: assign routine, variable, reset value and extras. */
template <typename Conf, typename T>
static void install_boot_value(Conf *conf, T newval, void *extra)
{
    // The assign routine runs before the variable changes, so it can still see the old content
    // there and must take the new value from its argument.
    if (conf->assign_hook)
        conf->assign_hook(newval, extra);
    *conf->variable = conf->reset_val = newval;
    // Plain assignments that free nothing, so this is meant for a record that owns no value yet.
    // That is also why a string variable may start out pointing at a literal. Current and reset
    // slots now share one string and one extra.
    conf->gen.extra = conf->reset_extra = extra;
}

/* ---------------------------------------------------------------------
 * Start-up
 * --------------------------------------------------------------------- */

void InitializeOneGUCOption(GucVariable *gconf)
{
    // Resets the bookkeeping fields without freeing what they held, so this must not be run on a
    // parameter that is already in use.
    gconf->status = 0;
    gconf->source = GUC_SOURCE_DEFAULT;
    gconf->reset_source = GUC_SOURCE_DEFAULT;
    gconf->set_context = QXC_INTERNAL;
    gconf->reset_context = QXC_INTERNAL;
    gconf->stack = nullptr;
    gconf->extra = nullptr;
    gconf->sourcefile = nullptr;
    gconf->sourceline = 0;

    switch (gconf->vartype) {
        case QXC_BOOL: {
            auto *conf = reinterpret_cast<GucBoolVariable *>(gconf);
            bool newval = conf->boot_val;
            void *extra = nullptr;
            // The refusal is logged first, with the check routine's own message, and only then
            // does the process stop. A boot value that fails its own check leaves no usable
            // default.
            if (!call_check_hook(conf, &newval, &extra, GUC_SOURCE_DEFAULT, LOG))
                elog(FATAL, "failed to initialize %s to %d", conf->gen.name, (int) newval);
            install_boot_value(conf, newval, extra);
            break;
        }
        case QXC_INT: {
            auto *conf = reinterpret_cast<GucIntVariable *>(gconf);
            int newval = conf->boot_val;
            void *extra = nullptr;
            Assert(newval >= conf->min && newval <= conf->max);
            if (!call_check_hook(conf, &newval, &extra, GUC_SOURCE_DEFAULT, LOG))
                elog(FATAL, "failed to initialize %s to %d", conf->gen.name, newval);
            install_boot_value(conf, newval, extra);
            break;
        }
        case QXC_REAL: {
            auto *conf = reinterpret_cast<GucRealVariable *>(gconf);
            double newval = conf->boot_val;
            void *extra = nullptr;
            Assert(newval >= conf->min && newval <= conf->max);
            if (!call_check_hook(conf, &newval, &extra, GUC_SOURCE_DEFAULT, LOG))
                elog(FATAL, "failed to initialize %s to %g", conf->gen.name, newval);
            install_boot_value(conf, newval, extra);
            break;
        }
        case QXC_STRING: {
            auto *conf = reinterpret_cast<GucStringVariable *>(gconf);
            // The value must be a heap copy, because a later change may free it and the boot text
            // itself must not be freed. A null boot value stays null.
            char *newval = conf->boot_val ? guc_strdup(FATAL, conf->boot_val) : nullptr;
            void *extra = nullptr;
            if (!call_check_hook(conf, &newval, &extra, GUC_SOURCE_DEFAULT, LOG))
                elog(FATAL, "failed to initialize %s to \"%s\"", conf->gen.name,
                     newval ? newval : "");
            install_boot_value(conf, newval, extra);
            break;
        }
        case QXC_ENUM: {
            auto *conf = reinterpret_cast<GucEnumVariable *>(gconf);
            int newval = conf->boot_val;
            void *extra = nullptr;
            if (!call_check_hook(conf, &newval, &extra, GUC_SOURCE_DEFAULT, LOG))
                elog(FATAL, "failed to initialize %s to %d", conf->gen.name, newval);
            install_boot_value(conf, newval, extra);
            break;
        }
    }
}

void InitializeGUCOptions()
{
    /* Time stamps can be formatted before any zone parameter is set. */
    qx_timezone_initialize();

    // The registry must exist and the records must be initialised before the first
    // SetConfigOption, which finds its parameter through them.
    build_guc_variables();
    for (int i = 0; i < num_guc_variables; i++)
        InitializeOneGUCOption(guc_variables[i]);

    // Cleared before the calls below, which go through the normal setting path and would otherwise
    // report to a client.
    reporting_enabled = false;
    guc_dirty = false;

    /* Forced with source override so that RESET always restores exactly these. */
    SetConfigOption("transaction_isolation", "default", QXC_QXMASTER, GUC_SOURCE_OVERRIDE);
    SetConfigOption("transaction_read_only", "no", QXC_QXMASTER, GUC_SOURCE_OVERRIDE);
    SetConfigOption("transaction_deferrable", "no", QXC_QXMASTER, GUC_SOURCE_OVERRIDE);

    // Environment values rank above the built-in defaults and below the configuration file and
    // command line, which can therefore still replace them later.
    InitializeGUCOptionsFromEnvironment();
}

// Takes start-up values from the environment and derives max_stack_depth from the process limit.
// They are applied with the environment source, so they become reset values as well.
void InitializeGUCOptionsFromEnvironment()
{
    static const struct {
        const char *env;
        const char *param;
    } from_env[] = {
        {"QXPORT", "port"},
        {"QXDATESTYLE", "datestyle"},
        {"QXCLIENTENCODING", "client_encoding"},
    };
    for (const auto &e : from_env) {
        // An unset variable is skipped. One that is set but empty is still passed on, and parsing
        // decides whether it is acceptable.
        const char *env = getenv(e.env);
        if (env != nullptr)
            SetConfigOption(e.param, env, QXC_QXMASTER, GUC_SOURCE_ENVIRONMENT);
    }

    /* The stack-size limit less a 512 kB safety margin, in kB, at most 2048. */
    long stack_rlimit = get_stack_depth_rlimit();
    // A zero or negative result gives nothing to compute from, and the built-in default stays.
    if (stack_rlimit > 0) {
        // Works in bytes and then converts. A limit of 1 MB gives (1048576 - 524288) / 1024 = 512,
        // one of 8 MB gives 7680 and is cut to 2048. With 600 kB the result is 88, which is not
        // above 100, so the default is left alone.
        long new_limit = (stack_rlimit - 524288L) / 1024L;
        if (new_limit > 100) {
            char limbuf[16];
            snprintf(limbuf, sizeof(limbuf), "%ld", Min(new_limit, 2048L));
            SetConfigOption("max_stack_depth", limbuf, QXC_QXMASTER, GUC_SOURCE_ENVIRONMENT);
        }
    }
}

/* ---------------------------------------------------------------------
 * Setting values
 * --------------------------------------------------------------------- */

/*
 * Typed candidate of one call: the parsed or reset value and its extra.
 * Strings are on the process heap and owned by the call until stored.
 */
struct Candidate {
    config_var_val val;
    void *extra;
};

// Compares by content, unlike stack_value_differs, because the candidate string was freshly
// allocated and its pointer says nothing. set_config_option uses this to let a reload repeat a
// restart-only value.
static bool candidate_equals_current(GucVariable *record, const config_var_val &v)
{
    switch (record->vartype) {
        case QXC_BOOL:
            return *reinterpret_cast<GucBoolVariable *>(record)->variable == v.boolval;
        case QXC_INT:
            return *reinterpret_cast<GucIntVariable *>(record)->variable == v.intval;
        case QXC_REAL:
            return *reinterpret_cast<GucRealVariable *>(record)->variable == v.realval;
        case QXC_STRING: {
            char *cur = *reinterpret_cast<GucStringVariable *>(record)->variable;
            // A null on either side counts as different, which also keeps strcmp from being given
            // a null pointer.
            return cur != nullptr && v.stringval != nullptr && strcmp(cur, v.stringval) == 0;
        }
        case QXC_ENUM:
            return *reinterpret_cast<GucEnumVariable *>(record)->variable == v.enumval;
    }
    return false;
}

/* Frees a candidate string and extra that no slot of the parameter refers to. */
static void release_candidate(GucVariable *record, Candidate &cand)
{
    // After storing, the candidate is found in a slot and stays. If no slot took it, for example
    // because a stronger source kept the current value, it is freed here. One call therefore
    // serves both outcomes.
    if (record->vartype == QXC_STRING && cand.val.stringval != nullptr &&
        !string_field_used(reinterpret_cast<GucStringVariable *>(record), cand.val.stringval))
        free(cand.val.stringval);
    if (cand.extra != nullptr && !extra_field_used(record, cand.extra))
        free(cand.extra);
}

/*
 * Runs a string candidate through the check routine. The candidate and the
 * extra belong to the call until they are stored, so a refusal frees them,
 * also when it is raised as an error rather than returned.
 */
static bool check_string_candidate(GucStringVariable *conf, Candidate &cand, GucSource source,
                                   int elevel)
{
    bool ok = false;
    QX_TRY();
    {
        ok = call_check_hook(conf, &cand.val.stringval, &cand.extra, source, elevel);
    }
    QX_CATCH();
    {
        // When elevel is ERROR the refusal jumps here instead of returning. Heap memory is not
        // released by error cleanup, so string and extra have to be freed before the error is
        // passed on. The pointers are cleared so that nobody frees them twice.
        free(cand.val.stringval);
        cand.val.stringval = nullptr;
        free(cand.extra);
        cand.extra = nullptr;
        QX_RE_THROW();
    }
    QX_END_TRY();
    if (!ok) {
        free(cand.val.stringval);
        cand.val.stringval = nullptr;
        free(cand.extra);
        cand.extra = nullptr;
    }
    return ok;
}

/*
 * Parses and validates a given value into cand; false after reporting a
 * refusal at elevel (nothing left to free).
 */
static bool parse_and_check(GucVariable *record, const char *name, const char *value,
                            GucSource source, int elevel, Candidate &cand)
{
    switch (record->vartype) {
        case QXC_BOOL: {
            auto *conf = reinterpret_cast<GucBoolVariable *>(record);
            if (!parse_bool(value, &cand.val.boolval)) {
                ereport(elevel, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                 errmsg("parameter \"%s\" requires a Boolean value", name)));
                return false;
            }
            return call_check_hook(conf, &cand.val.boolval, &cand.extra, source, elevel);
        }
        case QXC_INT: {
            auto *conf = reinterpret_cast<GucIntVariable *>(record);
            const char *hintmsg;
            // The record's flags go to parse_int along with the text, so the result can depend on
            // the parameter as well as on the string. A hint is added to the error when parse_int
            // supplies one.
            if (!parse_int(value, &cand.val.intval, record->flags, &hintmsg)) {
                ereport(elevel, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                 errmsg("invalid value for parameter \"%s\": \"%s\"", name, value),
                                 hintmsg ? errhint("%s", hintmsg) : 0));
                return false;
            }
            // The range is tested before the check routine runs, so an integer check routine
            // called from here can rely on min <= value <= max. Both limits are themselves
            // allowed.
            if (cand.val.intval < conf->min || cand.val.intval > conf->max) {
                ereport(elevel, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                 errmsg("%d is outside the valid range for parameter \"%s\" (%d .. %d)",
                                        cand.val.intval, name, conf->min, conf->max)));
                return false;
            }
            return call_check_hook(conf, &cand.val.intval, &cand.extra, source, elevel);
        }
        case QXC_REAL: {
            auto *conf = reinterpret_cast<GucRealVariable *>(record);
            if (!parse_real(value, &cand.val.realval)) {
                ereport(elevel, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                 errmsg("parameter \"%s\" requires a numeric value", name)));
                return false;
            }
            if (cand.val.realval < conf->min || cand.val.realval > conf->max) {
                ereport(elevel, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                 errmsg("%g is outside the valid range for parameter \"%s\" (%g .. %g)",
                                        cand.val.realval, name, conf->min, conf->max)));
                return false;
            }
            return call_check_hook(conf, &cand.val.realval, &cand.extra, source, elevel);
        }
        case QXC_STRING: {
            auto *conf = reinterpret_cast<GucStringVariable *>(record);
            // From here the copy belongs to the candidate. A null result is possible only for an
            // elevel below ERROR, and the memory shortage has then already been reported.
            cand.val.stringval = guc_strdup(elevel, value);
            if (cand.val.stringval == nullptr)
                return false;
            // Shortened in place and before the check, so the check routine sees the name in the
            // form that will be stored.
            if (record->flags & GUC_FLAG_IS_NAME)
                truncate_identifier(cand.val.stringval, (int) strlen(cand.val.stringval), true);
            return check_string_candidate(conf, cand, source, elevel);
        }
        case QXC_ENUM: {
            auto *conf = reinterpret_cast<GucEnumVariable *>(record);
            if (!config_enum_lookup_by_name(conf, value, &cand.val.enumval)) {
                // Lists the accepted names for the user. The string is freed here when the report
                // returns; at ERROR control does not come back.
                char *hintmsg = config_enum_get_options(conf, "Available values: ", ".", ", ");
                ereport(elevel, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                 errmsg("invalid value for parameter \"%s\": \"%s\"", name, value),
                                 errhint("%s", hintmsg)));
                pfree(hintmsg);
                return false;
            }
            return call_check_hook(conf, &cand.val.enumval, &cand.extra, source, elevel);
        }
    }
    return false;
}

/* The boot value as a candidate, run through the check routine. */
static bool boot_candidate(GucVariable *record, GucSource source, int elevel, Candidate &cand)
{
    // The boot value goes through the check routine again, not straight into the variable, because
    // the routine also produces the extra that belongs to it.
    switch (record->vartype) {
        case QXC_BOOL: {
            auto *conf = reinterpret_cast<GucBoolVariable *>(record);
            cand.val.boolval = conf->boot_val;
            return call_check_hook(conf, &cand.val.boolval, &cand.extra, source, elevel);
        }
        case QXC_INT: {
            auto *conf = reinterpret_cast<GucIntVariable *>(record);
            cand.val.intval = conf->boot_val;
            return call_check_hook(conf, &cand.val.intval, &cand.extra, source, elevel);
        }
        case QXC_REAL: {
            auto *conf = reinterpret_cast<GucRealVariable *>(record);
            cand.val.realval = conf->boot_val;
            return call_check_hook(conf, &cand.val.realval, &cand.extra, source, elevel);
        }
        case QXC_STRING: {
            auto *conf = reinterpret_cast<GucStringVariable *>(record);
            // With a null boot value the candidate string stays null, as set_config_option zeroed
            // it, and the check routine is called with that null.
            if (conf->boot_val != nullptr) {
                cand.val.stringval = guc_strdup(elevel, conf->boot_val);
                if (cand.val.stringval == nullptr)
                    return false;
            }
            return check_string_candidate(conf, cand, source, elevel);
        }
        case QXC_ENUM: {
            auto *conf = reinterpret_cast<GucEnumVariable *>(record);
            cand.val.enumval = conf->boot_val;
            return call_check_hook(conf, &cand.val.enumval, &cand.extra, source, elevel);
        }
    }
    return false;
}

/* The reset value and extra as a candidate (RESET, SET ... TO DEFAULT). */
static void reset_candidate(GucVariable *record, Candidate &cand)
{
    // Value and extra are taken over by pointer with no new check, as both were accepted when they
    // were stored. release_candidate later finds them still in the reset slots and leaves them
    // alone.
    switch (record->vartype) {
        case QXC_BOOL: {
            auto *conf = reinterpret_cast<GucBoolVariable *>(record);
            cand.val.boolval = conf->reset_val;
            cand.extra = conf->reset_extra;
            break;
        }
        case QXC_INT: {
            auto *conf = reinterpret_cast<GucIntVariable *>(record);
            cand.val.intval = conf->reset_val;
            cand.extra = conf->reset_extra;
            break;
        }
        case QXC_REAL: {
            auto *conf = reinterpret_cast<GucRealVariable *>(record);
            cand.val.realval = conf->reset_val;
            cand.extra = conf->reset_extra;
            break;
        }
        case QXC_STRING: {
            auto *conf = reinterpret_cast<GucStringVariable *>(record);
            cand.val.stringval = conf->reset_val;
            cand.extra = conf->reset_extra;
            break;
        }
        case QXC_ENUM: {
            auto *conf = reinterpret_cast<GucEnumVariable *>(record);
            cand.val.enumval = conf->reset_val;
            cand.extra = conf->reset_extra;
            break;
        }
    }
}

/* Calls the assign routine and stores the value and extra as the current ones. */
static void install_current_value(GucVariable *record, config_var_val val, void *extra)
{
    // The assign routine runs first and receives the value together with its extra. It has no way
    // to refuse, since validation is over by now. The variable is written after it returns.
    switch (record->vartype) {
        case QXC_BOOL: {
            auto *conf = reinterpret_cast<GucBoolVariable *>(record);
            if (conf->assign_hook)
                conf->assign_hook(val.boolval, extra);
            *conf->variable = val.boolval;
            break;
        }
        case QXC_INT: {
            auto *conf = reinterpret_cast<GucIntVariable *>(record);
            if (conf->assign_hook)
                conf->assign_hook(val.intval, extra);
            *conf->variable = val.intval;
            break;
        }
        case QXC_REAL: {
            auto *conf = reinterpret_cast<GucRealVariable *>(record);
            if (conf->assign_hook)
                conf->assign_hook(val.realval, extra);
            *conf->variable = val.realval;
            break;
        }
        case QXC_STRING: {
            auto *conf = reinterpret_cast<GucStringVariable *>(record);
            if (conf->assign_hook)
                conf->assign_hook(val.stringval, extra);
            // The old string is freed here unless the reset value or a stack entry shares it. That
            // is why push_old_value must run before this when the old value is to be restorable.
            set_string_field(conf, conf->variable, val.stringval);
            break;
        }
        case QXC_ENUM: {
            auto *conf = reinterpret_cast<GucEnumVariable *>(record);
            if (conf->assign_hook)
                conf->assign_hook(val.enumval, extra);
            *conf->variable = val.enumval;
            break;
        }
    }
    // Done after the assign routine, so the previous extra is still allocated while that routine
    // runs.
    set_extra_field(record, &record->extra, extra);
}

/* Calls the assign routine and stores the candidate as the current value. */
static void install_current(GucVariable *record, Candidate &cand)
{
    install_current_value(record, cand.val, cand.extra);
}

/* Stores the candidate as the reset value. */
static void install_reset(GucVariable *record, Candidate &cand)
{
    // Nothing but the reset slots changes: no assign routine is called and the variable keeps its
    // value. Strings and extras go through the set_ functions because they may be shared with the
    // current value.
    switch (record->vartype) {
        case QXC_BOOL: {
            auto *conf = reinterpret_cast<GucBoolVariable *>(record);
            conf->reset_val = cand.val.boolval;
            set_extra_field(record, &conf->reset_extra, cand.extra);
            break;
        }
        case QXC_INT: {
            auto *conf = reinterpret_cast<GucIntVariable *>(record);
            conf->reset_val = cand.val.intval;
            set_extra_field(record, &conf->reset_extra, cand.extra);
            break;
        }
        case QXC_REAL: {
            auto *conf = reinterpret_cast<GucRealVariable *>(record);
            conf->reset_val = cand.val.realval;
            set_extra_field(record, &conf->reset_extra, cand.extra);
            break;
        }
        case QXC_STRING: {
            auto *conf = reinterpret_cast<GucStringVariable *>(record);
            set_string_field(conf, &conf->reset_val, cand.val.stringval);
            set_extra_field(record, &conf->reset_extra, cand.extra);
            break;
        }
        case QXC_ENUM: {
            auto *conf = reinterpret_cast<GucEnumVariable *>(record);
            conf->reset_val = cand.val.enumval;
            set_extra_field(record, &conf->reset_extra, cand.extra);
            break;
        }
    }
}

/* Stores the candidate as the prior value of a stack entry. */
static void install_prior(GucVariable *record, GucStackEntry *stack, Candidate &cand)
{
    // Strings need the old one released, while the other types can be copied as a whole union. The
    // extra is handled separately for both.
    if (record->vartype == QXC_STRING)
        set_string_field(reinterpret_cast<GucStringVariable *>(record), &stack->prior.val.stringval,
                         cand.val.stringval);
    else
        stack->prior.val = cand.val;
    set_extra_field(record, &stack->prior.extra, cand.extra);
}

// Sets one parameter in this order: find it, test the context, weigh the sources, validate, store.
// It returns 1 when the value was applied, or would have been had changeVal not been false at the
// end, is never reported: then it gives -1. 0 means refused with a report below ERROR.
int set_config_option(const char *name, const char *value, GucContext context, GucSource source,
                      GucAction action, bool changeVal, int elevel)
{
    // The caller left the level open, so the source decides. Bad stored settings of a database or
    // user give a warning and do not block the session, while a direct command fails with an
    // error. Child processes report file problems at DEBUG3, since each of them would repeat the
    // same message.
    if (elevel == 0) {
        if (source == GUC_SOURCE_DEFAULT || source == GUC_SOURCE_FILE)
            elevel = IsUnderQxmaster ? DEBUG3 : LOG;
        else if (source == GUC_SOURCE_DATABASE || source == GUC_SOURCE_USER ||
                 source == GUC_SOURCE_DATABASE_USER)
            elevel = WARNING;
        else
            elevel = ERROR;
    }

    GucVariable *record = find_option(name, true, elevel);
    if (record == nullptr) {
        ereport(elevel, (errcode(ERRCODE_UNDEFINED_OBJECT),
                         errmsg("unrecognized configuration parameter \"%s\"", name)));
        return 0;
    }

    // Set when a reload touches a restart-only parameter. The decision has to wait, because the
    // new text must be parsed before it can be compared with the current value.
    bool prohibitValueChange = false;
    switch (record->context) {
        case QXC_INTERNAL:
            if (context != QXC_INTERNAL) {
                ereport(elevel, (errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
                                 errmsg("parameter \"%s\" cannot be changed", name)));
                return 0;
            }
            break;
        case QXC_QXMASTER:
            if (context == QXC_SIGHUP) {
                /* A reload may repeat the value but not change it. */
                prohibitValueChange = true;
            } else if (context != QXC_QXMASTER) {
                ereport(elevel, (errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
                                 errmsg("parameter \"%s\" cannot be changed without restarting the server",
                                        name)));
                return 0;
            }
            break;
        // Takes new values at server start and on reload, but not from a session.
        case QXC_SIGHUP:
            if (context != QXC_SIGHUP && context != QXC_QXMASTER) {
                ereport(elevel, (errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
                                 errmsg("parameter \"%s\" cannot be changed now", name)));
                return 0;
            }
            break;
        case QXC_BACKEND:
            if (context == QXC_SIGHUP) {
                /* Sessions keep their value; the supervisor passes the new one on to later children. */
                if (IsUnderQxmaster)
                    return -1;
            } else if (context != QXC_QXMASTER && context != QXC_BACKEND &&
                       source != GUC_SOURCE_CLIENT) {
                ereport(elevel, (errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
                                 errmsg("parameter \"%s\" cannot be set after connection start", name)));
                return 0;
            }
            break;
        case QXC_SUPERUSER:
            // Contexts that carry ordinary user rights are refused. A caller acting for a
            // superuser must therefore pass a different context.
            if (context == QXC_USER || context == QXC_BACKEND) {
                ereport(elevel, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                                 errmsg("permission denied to set parameter \"%s\"", name)));
                return 0;
            }
            break;
        case QXC_USER:
            break;
    }

    // These two tests apply to resets too, since they do not look at value. They keep flagged
    // parameters fixed while the user identity is temporarily switched or a restricted operation
    // is running.
    if (record->flags & GUC_FLAG_NOT_WHILE_RESTRICTED) {
        if (InLocalUserIdChange()) {
            ereport(elevel, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                             errmsg("cannot set parameter \"%s\" within security-definer function",
                                    name)));
            return 0;
        }
        if (InSecurityRestrictedOperation()) {
            ereport(elevel, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                             errmsg("cannot set parameter \"%s\" within security-restricted operation",
                                    name)));
            return 0;
        }
    }

    // Values from sources up to override also define what RESET returns to; interactive and
    // session values do not. A null value with another source is a RESET, which must not redefine
    // the reset value it reads.
    bool makeDefault = changeVal && source <= GUC_SOURCE_OVERRIDE &&
                       (value != nullptr || source == GUC_SOURCE_DEFAULT);

    // A weaker source must not displace a stronger one, but it may still supply the default. If a
    // session has set 64 and a reload brings 32, 64 stays current while 32 goes on to become the
    // reset value, and a later RESET yields 32.
    if (record->source > source) {
        if (changeVal && !makeDefault) {
            elog(DEBUG3, "\"%s\": setting ignored because previous source is higher priority", name);
            return -1;
        }
        changeVal = false;
    }

    // Zeroed so that the extra is null when no check routine sets it, and the string is null until
    // one is allocated.
    Candidate cand{};
    if (value != nullptr) {
        if (!parse_and_check(record, name, value, source, elevel, cand))
            return 0;
    } else if (source == GUC_SOURCE_DEFAULT) {
        if (!boot_candidate(record, source, elevel, cand))
            return 0;
    } else {
        // The value returns with the source and context it was first stored with, not those of the
        // RESET command. Later calls then weigh it as the file or default value it is.
        reset_candidate(record, cand);
        GucSource reset_source = record->reset_source;
        context = record->reset_context;
        source = reset_source;
    }

    if (prohibitValueChange) {
        bool same = candidate_equals_current(record, cand.val);
        // The candidate was needed for the comparison only. It must be released before the report,
        // which may not return. An unchanged value gives -1, so a reload of an unaltered file
        // raises no complaint.
        release_candidate(record, cand);
        if (same)
            return -1;
        ereport(elevel, (errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
                         errmsg("parameter \"%s\" cannot be changed without restarting the server",
                                name)));
        return 0;
    }

    if (changeVal) {
        // Defaults are not undone at the end of a transaction, so only changes that are not
        // defaults are saved. The save has to come before install_current, while the old value is
        // still in place.
        if (!makeDefault)
            push_old_value(record, action);
        install_current(record, cand);
        record->source = source;
        record->set_context = context;
    }
    if (makeDefault) {
        // The reset value has a source of its own and yields only to an equal or stronger one. A
        // reload therefore cannot replace a reset value that came from the command line.
        if (record->reset_source <= source) {
            install_reset(record, cand);
            record->reset_source = source;
            record->reset_context = context;
        }
        // Values waiting on the stack need the new default too, or the end of the transaction
        // would bring back the old one. If SET LOCAL covers a file value of 16 and a reload brings
        // 32, the saved 16 becomes 32. Entries saved from a stronger source are left alone.
        for (GucStackEntry *stack = record->stack; stack != nullptr; stack = stack->prev) {
            if (stack->source <= source) {
                install_prior(record, stack, cand);
                stack->source = source;
                stack->set_context = context;
            }
        }
    }

    // Must come after the last store, because it frees the candidate unless a slot now holds it.
    release_candidate(record, cand);

    if (changeVal && (record->flags & GUC_FLAG_REPORT))
        ReportGUCOption(record);
    return changeVal ? 1 : -1;
}

void SetConfigOption(const char *name, const char *value, GucContext context, GucSource source)
{
    (void) set_config_option(name, value, context, source, GUC_APPLY_SET, true, 0);
}

// Splits an option of the form name=value. "log-level=a-b" gives the name "log_level" and the
// value "a-b": dashes are changed in the name only. Both results are heap strings that the caller
// frees.
void ParseLongOption(const char *string, char **name, char **value)
{
    // Stops at the first equals sign or at the end of the string, so "x=1=2" gives the name "x"
    // and the value "1=2".
    size_t equal_pos = strcspn(string, "=");
    char *n = (char *) malloc(equal_pos + 1);
    if (n == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    memcpy(n, string, equal_pos);
    n[equal_pos] = '\0';
    for (char *cp = n; *cp; cp++)
        if (*cp == '-')
            *cp = '_';
    char *v = nullptr;
    // Without an equals sign the value stays null, while "name=" gives an empty string. Callers
    // such as ApplyLongOption tell the two apart.
    if (string[equal_pos] == '=') {
        v = strdup(string + equal_pos + 1);
        if (v == nullptr)
            ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    }
    *name = n;
    *value = v;
}

// Parses one command-line option and hands name and value to the given routine. dashdash only
// selects how the option is written in the error message, as --name or as -c name.
void ApplyLongOption(const char *arg, bool dashdash, void (*set)(const char *name, const char *value, void *arg),
                     void *set_arg)
{
    char *name;
    char *value;
    ParseLongOption(arg, &name, &value);
    if (value == nullptr) {
        // Freed before the report, because ereport at ERROR does not return here. The message uses
        // arg, which belongs to the caller.
        free(name);
        if (dashdash)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("--%s requires a value", arg)));
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("-c %s requires a value", arg)));
    }
    set(name, value, set_arg);
    // The strings live only for the duration of the call, so the routine has to copy what it wants
    // to keep.
    free(name);
    free(value);
}

// Records the file and line a value came from. The name is copied, so the caller keeps its own
// string. It changes only this record, not the value or its source.
void set_config_sourcefile(const char *name, char *sourcefile, int sourceline)
{
    int elevel = IsUnderQxmaster ? DEBUG3 : LOG;
    GucVariable *record = find_option(name, true, elevel);
    if (record == nullptr)
        elog(ERROR, "unrecognized configuration parameter \"%s\"", name);

    // The copy is made before the old name is freed. If memory runs out below ERROR, the previous
    // file and line stay together and unchanged.
    char *copy = guc_strdup(elevel, sourcefile);
    if (copy == nullptr)
        return;
    free(record->sourcefile);
    record->sourcefile = copy;
    record->sourceline = sourceline;
}

/* ---------------------------------------------------------------------
 * Parameters defined by loadable modules
 * --------------------------------------------------------------------- */

/* The registry slot of a name (exact registry names only), or null. */
static GucVariable **find_registry_slot(const char *name)
{
    // Binary search with both ends included, so a single remaining entry is still examined. In an
    // empty registry hi starts at -1 and the loop is skipped. Obsolete names are not translated
    // here; find_option does that.
    int lo = 0;
    int hi = num_guc_variables - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int cmp = guc_name_compare(name, guc_variables[mid]->name);
        if (cmp == 0)
            return &guc_variables[mid];
        if (cmp < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

/* A zeroed record of sz bytes with the common fields of a module's parameter. */
static GucVariable *init_custom_variable(const char *name, const char *short_desc, const char *long_desc,
                                         GucContext context, int flags, config_type type, size_t sz)
{
    /* Restart-only parameters exist only where every process inherits them. */
    if (context == QXC_QXMASTER && !process_shared_preload_libraries_in_progress)
        elog(FATAL, "cannot create QXC_QXMASTER variables after startup");

    auto *gen = static_cast<GucVariable *>(guc_malloc(ERROR, sz));
    memset(static_cast<void *>(gen), 0, sz);
    // The name is copied because the registry keeps it, whereas both descriptions are stored as
    // pointers. A module must pass description strings that stay valid as long as the parameter
    // exists.
    gen->name = guc_strdup(ERROR, name);
    gen->context = context;
    gen->group = CUSTOM_OPTIONS;
    gen->short_desc = short_desc;
    gen->long_desc = long_desc;
    gen->flags = flags;
    gen->vartype = type;
    return gen;
}

/*
 * Applies a placeholder's value of one nesting level, and the levels below
 * it first, to the record that replaces it; entries created for the record
 * take the placeholder entry's level.
 */
static void reapply_stacked_values(GucVariable *variable, GucStringVariable *pHolder, GucStackEntry *stack,
                                   const char *curvalue, GucContext curscontext, GucSource cursource)
{
    const char *name = variable->name;

    if (stack != nullptr) {
        // Goes outward first, so values are applied in the order they were originally set. The
        // prior value saved in an entry is what was current one level further out, and its context
        // and source come from the same entry.
        reapply_stacked_values(variable, pHolder, stack->prev, stack->prior.val.stringval, stack->set_context,
                               stack->source);
        /* Taken after the outer levels: only an entry this level's calls push is relabelled. */
        GucStackEntry *oldvarstack = variable->stack;
        switch (stack->state) {
            case GUC_STACKED_SAVE:
                (void) set_config_option(name, curvalue, curscontext, cursource, GUC_APPLY_SAVE, true, WARNING);
                break;
            case GUC_STACKED_SET:
                (void) set_config_option(name, curvalue, curscontext, cursource, GUC_APPLY_SET, true, WARNING);
                break;
            case GUC_STACKED_LOCAL:
                (void) set_config_option(name, curvalue, curscontext, cursource, GUC_APPLY_LOCAL, true, WARNING);
                break;
            case GUC_STACKED_SET_LOCAL:
                (void) set_config_option(name, stack->masked.val.stringval, stack->masked_context,
                                         GUC_SOURCE_SESSION, GUC_APPLY_SET, true, WARNING);
                (void) set_config_option(name, curvalue, curscontext, cursource, GUC_APPLY_LOCAL, true, WARNING);
                break;
        }
        // The calls above push at the current level, whatever level the placeholder's entry had.
        // With placeholder entries at levels 1 and 3 and the current level 3, the first push is
        // relabelled to 1; the second call then finds no entry at level 3 and pushes its own.
        // Nothing is relabelled if the value was refused before a push.
        if (variable->stack != oldvarstack)
            variable->stack->nest_level = stack->nest_level;
        return;
    }

    /* The outermost value: a committed session value when it is not the reset one. */
    if (curvalue != pHolder->reset_val || curscontext != pHolder->gen.reset_context ||
        cursource != pHolder->gen.reset_source) {
        (void) set_config_option(name, curvalue, curscontext, cursource, GUC_APPLY_SET, true, WARNING);
        /* Not transactional: what the call stacked is dropped (it lives in transaction memory). */
        variable->stack = nullptr;
    }
}

/*
 * Enters a module's record in the registry; a placeholder of the same name
 * hands over its values, each validated anew (refusals are WARNINGs).
 */
static void define_custom_variable(GucVariable *variable)
{
    const char *name = variable->name;
    GucVariable **slot = find_registry_slot(name);
    // No one has set this name yet. The record is initialised before it is listed, so a lookup
    // cannot find it half finished. The record itself, not a copy, enters the registry.
    if (slot == nullptr) {
        InitializeOneGUCOption(variable);
        (void) add_guc_variable(variable, ERROR);
        return;
    }
    if (!((*slot)->flags & GUC_FLAG_PLACEHOLDER))
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("attempt to redefine parameter \"%s\"", name)));

    Assert((*slot)->vartype == QXC_STRING);
    auto *pHolder = reinterpret_cast<GucStringVariable *>(*slot);

    // Gives the new record its boot value first, so it is usable even if each value inherited from
    // the placeholder is refused.
    InitializeOneGUCOption(variable);
    /* The names compare equal, so the registry stays sorted. */
    *slot = variable;

    // The reset value goes first because it is the base beneath the stacked values. Its source is
    // one that may define defaults, so the call pushes no stack entry, as the assertion below
    // expects.
    if (pHolder->reset_val != nullptr)
        (void) set_config_option(name, pHolder->reset_val, pHolder->gen.reset_context, pHolder->gen.reset_source,
                                 GUC_APPLY_SET, true, WARNING);
    Assert(variable->stack == nullptr);
    // Starts from the placeholder's current value and works outward through its stack. The lookups
    // inside already find the new record, since the slot was replaced above.
    reapply_stacked_values(variable, pHolder, pHolder->gen.stack, *pHolder->variable, pHolder->gen.set_context,
                           pHolder->gen.source);

    if (pHolder->gen.sourcefile != nullptr)
        set_config_sourcefile(name, pHolder->gen.sourcefile, pHolder->gen.sourceline);

    /* The placeholder's stack entries are in transaction memory and go with it. */
    set_string_field(pHolder, pHolder->variable, nullptr);
    // If current and reset value share one string, the call above kept it because this slot still
    // held it, and this call frees it. Clearing the slots one after the other thus frees a shared
    // string once.
    set_string_field(pHolder, &pHolder->reset_val, nullptr);
    free(pHolder->gen.sourcefile);
    free(const_cast<char *>(pHolder->gen.name));
    // The placeholder's string slot lies in the same allocation and goes with it, so the variable
    // had to be emptied before this.
    free(pHolder);
}

// Registers a module's Boolean parameter. The typed fields have to be filled before
// define_custom_variable, which already runs the check and assign routines and writes to
// *valueAddr. That address is kept, so it must stay valid as long as the parameter is registered.
void DefineCustomBoolVariable(const char *name, const char *short_desc, const char *long_desc, bool *valueAddr,
                              bool bootValue, GucContext context, int flags, GucBoolCheckHook check_hook,
                              GucBoolAssignHook assign_hook, GucShowHook show_hook)
{
    auto *var = reinterpret_cast<GucBoolVariable *>(
        init_custom_variable(name, short_desc, long_desc, context, flags, QXC_BOOL, sizeof(GucBoolVariable)));
    var->variable = valueAddr;
    var->boot_val = bootValue;
    var->reset_val = bootValue;
    var->check_hook = check_hook;
    var->assign_hook = assign_hook;
    var->show_hook = show_hook;
    define_custom_variable(&var->gen);
}

// As for Booleans, with limits. minValue and maxValue must be set before registration, because
// initialisation asserts that the boot value lies between them and values taken over from a
// placeholder are tested against them.
void DefineCustomIntVariable(const char *name, const char *short_desc, const char *long_desc, int *valueAddr,
                             int bootValue, int minValue, int maxValue, GucContext context, int flags,
                             GucIntCheckHook check_hook, GucIntAssignHook assign_hook, GucShowHook show_hook)
{
    auto *var = reinterpret_cast<GucIntVariable *>(
        init_custom_variable(name, short_desc, long_desc, context, flags, QXC_INT, sizeof(GucIntVariable)));
    var->variable = valueAddr;
    var->boot_val = bootValue;
    var->reset_val = bootValue;
    var->min = minValue;
    var->max = maxValue;
    var->check_hook = check_hook;
    var->assign_hook = assign_hook;
    var->show_hook = show_hook;
    define_custom_variable(&var->gen);
}

// Same sequence as for integers. The limits are included in the valid range here as well.
void DefineCustomRealVariable(const char *name, const char *short_desc, const char *long_desc, double *valueAddr,
                              double bootValue, double minValue, double maxValue, GucContext context, int flags,
                              GucRealCheckHook check_hook, GucRealAssignHook assign_hook, GucShowHook show_hook)
{
    auto *var = reinterpret_cast<GucRealVariable *>(
        init_custom_variable(name, short_desc, long_desc, context, flags, QXC_REAL, sizeof(GucRealVariable)));
    var->variable = valueAddr;
    var->boot_val = bootValue;
    var->reset_val = bootValue;
    var->min = minValue;
    var->max = maxValue;
    var->check_hook = check_hook;
    var->assign_hook = assign_hook;
    var->show_hook = show_hook;
    define_custom_variable(&var->gen);
}

// bootValue may be null and is kept by pointer, so its text must stay valid; the variable gets a
// heap copy of it. What *valueAddr held before is overwritten without being freed, so a literal
// there is harmless.
void DefineCustomStringVariable(const char *name, const char *short_desc, const char *long_desc, char **valueAddr,
                                const char *bootValue, GucContext context, int flags,
                                GucStringCheckHook check_hook, GucStringAssignHook assign_hook,
                                GucShowHook show_hook)
{
    auto *var = reinterpret_cast<GucStringVariable *>(init_custom_variable(
        name, short_desc, long_desc, context, flags, QXC_STRING, sizeof(GucStringVariable)));
    var->variable = valueAddr;
    var->boot_val = bootValue;
    /* The reset value is set by InitializeOneGUCOption. */
    var->check_hook = check_hook;
    var->assign_hook = assign_hook;
    var->show_hook = show_hook;
    define_custom_variable(&var->gen);
}

// The options array is stored by pointer and is used to translate between names and values later
// on, so it must outlive the call. It has to be in place before registration, since a
// placeholder's text is looked up in it at once.
void DefineCustomEnumVariable(const char *name, const char *short_desc, const char *long_desc, int *valueAddr,
                              int bootValue, const GucEnumChoice *options, GucContext context, int flags,
                              GucEnumCheckHook check_hook, GucEnumAssignHook assign_hook, GucShowHook show_hook)
{
    auto *var = reinterpret_cast<GucEnumVariable *>(
        init_custom_variable(name, short_desc, long_desc, context, flags, QXC_ENUM, sizeof(GucEnumVariable)));
    var->variable = valueAddr;
    var->boot_val = bootValue;
    var->reset_val = bootValue;
    var->options = options;
    var->check_hook = check_hook;
    var->assign_hook = assign_hook;
    var->show_hook = show_hook;
    define_custom_variable(&var->gen);
}

// For a module to call after defining its parameters: placeholders that still carry its prefix are
// names it did not define, such as misspelt settings. They are reported but stay in the registry.
void EmitWarningsOnPlaceholders(const char *className)
{
    size_t classLen = strlen(className);
    for (int i = 0; i < num_guc_variables; i++) {
        GucVariable *var = guc_variables[i];
        // The dot test keeps "foo" from matching "foobar.x". Reading name[classLen] stays within
        // the string, because equal first classLen characters mean that the name is at least that
        // long. This comparison respects case, unlike the registry lookup.
        if ((var->flags & GUC_FLAG_PLACEHOLDER) && strncmp(className, var->name, classLen) == 0 &&
            var->name[classLen] == '.')
            ereport(WARNING, (errcode(ERRCODE_UNDEFINED_OBJECT),
                              errmsg("unrecognized configuration parameter \"%s\"", var->name)));
    }
}

/* ---------------------------------------------------------------------
 * Reading values
 * --------------------------------------------------------------------- */

static GucVariable *find_readable_option(const char *name, bool missing_ok, bool restrict_superuser,
                                         const char *routine = __builtin_FUNCTION())
{
    // Reading must not create anything, so placeholders are switched off. An obsolete name still
    // leads to its replacement.
    GucVariable *record = find_option(name, false, ERROR);
    if (record == nullptr) {
        if (missing_ok)
            return nullptr;
        // The routine name defaults to the function that called this helper, so the error is
        // reported under the public reader's name and not under this one.
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("unrecognized configuration parameter \"%s\"", name)));
    }
    if (restrict_superuser && (record->flags & GUC_FLAG_SUPERUSER_ONLY) && !superuser())
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to examine \"%s\"", name)));
    return record;
}

/* The text of one value slot; numbers go into buffer. */
static const char *value_text(GucVariable *record, const config_var_val &v, char *buffer,
                              size_t buflen)
{
    switch (record->vartype) {
        case QXC_BOOL:
            return v.boolval ? "on" : "off";
        case QXC_INT:
            snprintf(buffer, buflen, "%d", v.intval);
            return buffer;
        case QXC_REAL:
            // %g keeps six significant digits, so 0.1234567 is returned as "0.123457". The text is
            // for display and need not convert back to the same number.
            snprintf(buffer, buflen, "%g", v.realval);
            return buffer;
        case QXC_STRING:
            // The slot's own pointer, not a copy, and null if the string value is null.
            return v.stringval;
        case QXC_ENUM:
            return config_enum_lookup_by_value(reinterpret_cast<GucEnumVariable *>(record), v.enumval);
    }
    return nullptr;
}

// Returns the current value as text, or null for an unknown name if missing_ok is set. The caller
// must not free it and should copy it if it is needed later: numbers are in a static buffer that
// the next call overwrites, and a string may be freed when the parameter changes.
const char *GetConfigOption(const char *name, bool missing_ok, bool restrict_superuser)
{
    static char buffer[256];
    GucVariable *record = find_readable_option(name, missing_ok, restrict_superuser);
    if (record == nullptr)
        return nullptr;
    config_var_value current{};
    switch (record->vartype) {
        case QXC_BOOL:
            current.val.boolval = *reinterpret_cast<GucBoolVariable *>(record)->variable;
            break;
        case QXC_INT:
            current.val.intval = *reinterpret_cast<GucIntVariable *>(record)->variable;
            break;
        case QXC_REAL:
            current.val.realval = *reinterpret_cast<GucRealVariable *>(record)->variable;
            break;
        case QXC_STRING:
            current.val.stringval = *reinterpret_cast<GucStringVariable *>(record)->variable;
            break;
        case QXC_ENUM:
            current.val.enumval = *reinterpret_cast<GucEnumVariable *>(record)->variable;
            break;
    }
    return value_text(record, current.val, buffer, sizeof(buffer));
}

// Returns the text RESET would restore, without touching the parameter. An unknown name is an
// error here, and the superuser restriction is applied in every case.
const char *GetConfigOptionResetString(const char *name)
{
    // Separate from the buffer in GetConfigOption, so a current and a reset value can be held side
    // by side and compared.
    static char buffer[256];
    GucVariable *record = find_readable_option(name, false, true);
    Candidate reset{};
    reset_candidate(record, reset);
    return value_text(record, reset.val, buffer, sizeof(buffer));
}
