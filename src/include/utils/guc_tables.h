/*
 * The parameter registry: the records that describe each parameter, the
 * compiled-in catalogue they come from, and the helpers that the parameter
 * machinery (setting, nesting, SHOW, the configuration file, module
 * parameters, the description output) shares. Code that only reads or sets
 * parameters needs utils/guc.h alone.
 */
#pragma once

#include "utils/guc.h"

/* Parameter types; the display names are config_type_names. */
enum config_type : int32 {
    QXC_BOOL = 0,
    QXC_INT = 1,
    QXC_REAL = 2,
    QXC_STRING = 3,
    QXC_ENUM = 4,
};

/* Groups (enum config_group): declared in guc_params.def; index into config_group_names. */
#include "utils/guc_groups.h"

/* Display names; each table ends with a null entry. */
extern const char *const config_group_names[];
extern const char *const config_type_names[];
extern const char *const GucContext_Names[];
extern const char *const GucSource_Names[];

/* One saved value slot: the value (by type) and its check routine's extra. */
union config_var_val {
    bool boolval;
    int intval;
    double realval;
    char *stringval;
    int enumval;
};
struct config_var_value {
    config_var_val val;
    void *extra;
};

/* What has been done to a parameter at one nesting level. */
enum GucNestState : int32 {
    GUC_STACKED_SAVE = 0,
    GUC_STACKED_SET = 1,
    GUC_STACKED_LOCAL = 2,
    GUC_STACKED_SET_LOCAL = 3,
};

/* One saved state of one parameter for one nesting level. */
struct GucStackEntry {
    GucStackEntry *prev;
    int nest_level;
    GucNestState state;
    GucSource source;
    GucContext set_context;
    GucContext masked_context;
    config_var_value prior;
    config_var_value masked;
};

/* The common header of every parameter record. */
struct GucVariable {
    const char *name;
    GucContext context;
    int group;
    const char *short_desc;
    const char *long_desc;
    int flags;
    /* Filled in by the registry and the setting code. */
    config_type vartype;
    int status;
    GucSource source;
    GucSource reset_source;
    GucContext set_context;
    GucContext reset_context;
    GucStackEntry *stack;
    void *extra;
    char *sourcefile;
    int sourceline;
};

struct GucBoolVariable {
    GucVariable gen;
    bool *variable;
    bool boot_val;
    GucBoolCheckHook check_hook;
    GucBoolAssignHook assign_hook;
    GucShowHook show_hook;
    bool reset_val;
    void *reset_extra;
};

struct GucIntVariable {
    GucVariable gen;
    int *variable;
    int boot_val;
    int min;
    int max;
    GucIntCheckHook check_hook;
    GucIntAssignHook assign_hook;
    GucShowHook show_hook;
    int reset_val;
    void *reset_extra;
};

struct GucRealVariable {
    GucVariable gen;
    double *variable;
    double boot_val;
    double min;
    double max;
    GucRealCheckHook check_hook;
    GucRealAssignHook assign_hook;
    GucShowHook show_hook;
    double reset_val;
    void *reset_extra;
};

struct GucStringVariable {
    GucVariable gen;
    char **variable;
    const char *boot_val;
    GucStringCheckHook check_hook;
    GucStringAssignHook assign_hook;
    GucShowHook show_hook;
    char *reset_val;
    void *reset_extra;
};

/* One option of an enumeration; a table ends with a null name. */
struct GucEnumChoice {
    const char *name;
    int val;
    bool hidden;
};

struct GucEnumVariable {
    GucVariable gen;
    int *variable;
    int boot_val;
    const GucEnumChoice *options;
    GucEnumCheckHook check_hook;
    GucEnumAssignHook assign_hook;
    GucShowHook show_hook;
    int reset_val;
    void *reset_extra;
};

/* The five compiled-in tables, each ended by a row whose name is null. */
extern GucBoolVariable ConfigureNamesBool[];
extern GucIntVariable ConfigureNamesInt[];
extern GucRealVariable ConfigureNamesReal[];
extern GucStringVariable ConfigureNamesString[];
extern GucEnumVariable ConfigureNamesEnum[];

/* ---- the registry (process heap; sorted by guc_name_compare) ---- */

/* Builds the registry from the five tables; FATAL when out of memory. */
void build_guc_variables();
/* Adds a record and re-sorts; false (reported at elevel) when out of memory. */
bool add_guc_variable(GucVariable *var, int elevel);
/* The record of a name (case-insensitive, old names mapped), or null. */
GucVariable *find_option(const char *name, bool create_placeholders, int elevel);
/* Orders names byte by byte with ASCII letters folded to lower case. */
int guc_name_compare(const char *namea, const char *nameb);
int guc_var_compare(const void *a, const void *b);

/* The sorted array of every parameter; GetNumConfigOptions entries are in use. */
GucVariable **get_guc_variables();
int GetNumConfigOptions();

/* Sets one record to its boot value (FATAL when its check routine refuses). */
void InitializeOneGUCOption(GucVariable *gconf);

/* ---- process-heap memory of the registry ---- */
void *guc_malloc(int elevel, size_t size);
void *guc_realloc(int elevel, void *old, size_t size);
char *guc_strdup(int elevel, const char *src);

void set_string_field(GucStringVariable *conf, char **field, char *newval);
void set_extra_field(GucVariable *gconf, void **field, void *newval);
bool string_field_used(GucStringVariable *conf, char *strval);
bool extra_field_used(GucVariable *gconf, void *extra);
void set_stack_value(GucVariable *gconf, config_var_value *val);
void discard_stack_value(GucVariable *gconf, config_var_value *val);

/* ---- check-routine wrappers: report a refusal at elevel and return false ---- */
/*
 * Runs the parameter's check routine on a candidate value (any of the five
 * record types with its value type); on refusal reports at elevel, with
 * the routine's message or "invalid value for parameter ...", and returns
 * false. Instantiated in guc.cpp for the five types.
 */
template <typename Conf, typename T>
bool call_check_hook(Conf *conf, T *newval, void **extra, GucSource source, int elevel);

/* ---- enumerations ---- */

/* The first option name with this code; ERROR for a code no option has. */
const char *config_enum_lookup_by_value(GucEnumVariable *record, int val);
/* Case-insensitive lookup, hidden options included; false (and 0) when none matches. */
bool config_enum_lookup_by_name(GucEnumVariable *record, const char *value, int *retval);
/* prefix + non-hidden names joined by separator + suffix, palloc'd. */
char *config_enum_get_options(GucEnumVariable *record, const char *prefix, const char *suffix,
                              const char *separator);

/* ---- display and nesting ---- */

/* The display text of the current value (show routine, or units when asked), palloc'd. */
char *_ShowOption(GucVariable *record, bool use_units);

/* Nesting level of transactions and functions with settings; 0 outside transactions. */
extern int GUCNestLevel;
extern bool guc_dirty;
extern bool reporting_enabled;
/* Saves the old value before a non-default change, to be undone at the level's end. */
void push_old_value(GucVariable *gconf, GucAction action);
/* Sends a parameter's new value to the client when it is reported. */
void ReportGUCOption(GucVariable *record);
