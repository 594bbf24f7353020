/*
 * The terminal's variables and the hooks of the special ones, which keep
 * the settings record's parsed copies in step with every change.
 */
#include "corvex_fe.h"

#include "qxsh/settings.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

/* Letters, digits, "_" and bytes 128-255; never empty. */
static bool valid_variable_name(const char *name)
{
    // Unsigned bytes are needed for the >= 128 test: where char is signed, the byte 0xC3 would
    // read as -61 and be refused. A digit may come first, so "1abc" is a valid name.
    const auto *p = reinterpret_cast<const unsigned char *>(name);
    if (*p == '\0')
        return false;
    for (; *p != '\0'; p++) {
        if (!(*p >= 128 || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
              *p == '_'))
            return false;
    }
    return true;
}

// The list starts with a head record that stands for no variable: its name is null, and the zeroed
// memory leaves next null, so the space is empty. Thanks to it, appending and unlinking need no
// special case for the first variable.
VariableSpace CreateVariableSpace()
{
    auto head = static_cast<Variable *>(qx_malloc0(sizeof(Variable)));
    head->name = nullptr;
    return head;
}

// The match is exact and case-sensitive. The search begins after the head, whose null name must
// not reach strcmp(). On a hit *prev_out gets the record before the match, which is the head for
// the first variable; on a miss it stays unset.
static Variable *find_variable(VariableSpace space, const char *name, Variable **prev_out = nullptr)
{
    Variable *prev = space;
    for (Variable *v = space->next; v != nullptr; prev = v, v = v->next) {
        if (strcmp(v->name, name) == 0) {
            if (prev_out != nullptr)
                *prev_out = prev;
            return v;
        }
    }
    return nullptr;
}

// Does not check for an existing record, so callers try find_variable() first to keep names
// unique. The zeroed record starts with a null value and no hook, and adding at the end keeps the
// order of creation that PrintVariables() shows.
static Variable *append_variable(VariableSpace space, const char *name)
{
    Variable *last = space;
    while (last->next != nullptr)
        last = last->next;
    auto v = static_cast<Variable *>(qx_malloc0(sizeof(Variable)));
    v->name = qx_strdup(name);
    last->next = v;
    return v;
}

// Null stands both for an unknown name and for a hooked variable without a value. The text belongs
// to the list: setting or deleting the same variable frees it, so a caller must not hold the
// pointer across such a call.
const char *GetVariable(VariableSpace space, const char *name)
{
    if (space == nullptr)
        return nullptr;
    Variable *v = find_variable(space, name);
    return v != nullptr ? v->value : nullptr;
}

bool ParseVariableBool(const char *value)
{
    if (value == nullptr)
        return false;
    size_t len = strlen(value);
    // The length of the given value limits the comparison, so a word may be cut short and typed in
    // any case: "t", "TR" and "true" match here, while "truex" differs at its fifth character.
    if (strncasecmp(value, "true", len) == 0)
        return true;
    if (strncasecmp(value, "false", len) == 0)
        return false;
    if (strncasecmp(value, "yes", len) == 0)
        return true;
    if (strncasecmp(value, "no", len) == 0)
        return false;
    /* "o" alone is neither "on" nor "off". */
    if (strncasecmp(value, "on", len > 2 ? len : 2) == 0)
        return true;
    // "of" is compared over its two characters and matches; "o" is compared over two as well, and
    // its terminator differs from the first "f".
    if (strncasecmp(value, "off", len > 2 ? len : 2) == 0)
        return false;
    if (strcmp(value, "1") == 0)
        return true;
    if (strcmp(value, "0") == 0)
        return false;
    // Unknown text is reported and counts as true, whereas a null value is false without a
    // message.
    qxsh_error("unrecognized Boolean value; assuming \"on\"\n");
    return true;
}

int ParseVariableNum(const char *value, int defaultval, int faultval, bool allowtrail)
{
    if (value == nullptr)
        return defaultval;
    if (*value == '\0')
        return faultval;
    char *end;
    // Base 0 lets the prefix choose the base: "10" is 10, "0x10" is 16 and "010" is 8.
    long result = strtol(value, &end, 0);
    // For "12abc", end stops at the "a": the result is 12 with allowtrail and faultval without it.
    if (!allowtrail && *end != '\0')
        return faultval;
    return int(result);
}

int GetVariableNum(VariableSpace space, const char *name, int defaultval, int faultval, bool allowtrail)
{
    return ParseVariableNum(GetVariable(space, name), defaultval, faultval, allowtrail);
}

void PrintVariables(VariableSpace space)
{
    for (Variable *v = space->next; v != nullptr; v = v->next) {
        if (v->value != nullptr)
            printf("%s = '%s'\n", v->name, v->value);
        if (cancel_pressed)
            break;
    }
}

bool SetVariable(VariableSpace space, const char *name, const char *value)
{
    if (space == nullptr || !valid_variable_name(name))
        return false;
    if (value == nullptr)
        return DeleteVariable(space, name);
    Variable *v = find_variable(space, name);
    if (v == nullptr) {
        v = append_variable(space, name);
        // A record made here has no hook yet, so there is nothing to call.
        v->value = qx_strdup(value);
        return true;
    }
    free(v->value);
    v->value = qx_strdup(value);
    // The hook runs after the new value is stored and gets the list's own copy, not the caller's
    // text.
    if (v->assign_hook != nullptr)
        v->assign_hook(v->value);
    return true;
}

bool SetVariableAssignHook(VariableSpace space, const char *name, VariableAssignHook hook)
{
    if (space == nullptr || !valid_variable_name(name))
        return false;
    Variable *v = find_variable(space, name);
    if (v == nullptr)
        v = append_variable(space, name);
    // The hook is called at once with the present value, or null for a record just created, so the
    // setting it keeps is defined before anyone assigns the variable. Such a record stays in the
    // list without a value.
    v->assign_hook = hook;
    hook(v->value);
    return true;
}

bool SetVariableBool(VariableSpace space, const char *name)
{
    return SetVariable(space, name, "on");
}

bool DeleteVariable(VariableSpace space, const char *name)
{
    if (space == nullptr)
        return false;
    Variable *prev;
    Variable *v = find_variable(space, name, &prev);
    // An unknown name counts as success, since there is nothing left to delete; prev is not set in
    // that case.
    if (v == nullptr)
        return true;
    free(v->value);
    v->value = nullptr;
    // The hook lives in the record, so unlinking it would make a later SetVariable() add a plain
    // variable that no longer updates pset.
    if (v->assign_hook != nullptr) {
        /* Hooked variables keep their place; only the value goes. */
        v->assign_hook(nullptr);
    } else {
        prev->next = v->next;
        free(v->name);
        free(v);
    }
    return true;
}

/* ---- the special variables ---- */

static void autocommit_hook(const char *newval)
{
    pset.autocommit = ParseVariableBool(newval);
}

static void on_error_stop_hook(const char *newval)
{
    pset.stop_on_error = ParseVariableBool(newval);
}

static void quiet_hook(const char *newval)
{
    pset.quiet = ParseVariableBool(newval);
}

static void singleline_hook(const char *newval)
{
    pset.single_line = ParseVariableBool(newval);
}

static void singlestep_hook(const char *newval)
{
    pset.single_step = ParseVariableBool(newval);
}

// Unset and malformed text both give -1: "100" is stored as 100, "100x" as -1.
static void fetch_count_hook(const char *newval)
{
    pset.fetch_count = ParseVariableNum(newval, -1, -1, false);
}

// Values are compared in exact case, so "ALL" ends in the last branch, as "none" does.
static void echo_hook(const char *newval)
{
    if (newval == nullptr)
        pset.echo = QXSH_ECHO_NONE;
    else if (strcmp(newval, "queries") == 0)
        pset.echo = QXSH_ECHO_QUERIES;
    else if (strcmp(newval, "all") == 0)
        pset.echo = QXSH_ECHO_ALL;
    else
        pset.echo = QXSH_ECHO_NONE;
}

static void echo_hidden_hook(const char *newval)
{
    if (newval == nullptr)
        pset.echo_hidden = QXSH_ECHO_HIDDEN_OFF;
    else if (strcmp(newval, "noexec") == 0)
        pset.echo_hidden = QXSH_ECHO_HIDDEN_NOEXEC;
    else if (strcasecmp(newval, "off") == 0)
        pset.echo_hidden = QXSH_ECHO_HIDDEN_OFF;
    else
        pset.echo_hidden = QXSH_ECHO_HIDDEN_ON;
}

static void on_error_rollback_hook(const char *newval)
{
    if (newval == nullptr)
        pset.error_rollback = QXSH_ERROR_ROLLBACK_OFF;
    else if (strcasecmp(newval, "interactive") == 0)
        pset.error_rollback = QXSH_ERROR_ROLLBACK_INTERACTIVE;
    else if (strcasecmp(newval, "off") == 0)
        pset.error_rollback = QXSH_ERROR_ROLLBACK_OFF;
    else
        pset.error_rollback = QXSH_ERROR_ROLLBACK_ON;
}

static void histcontrol_hook(const char *newval)
{
    if (newval == nullptr)
        pset.history_control = hctl_none;
    else if (strcmp(newval, "ignorespace") == 0)
        pset.history_control = hctl_ignorespace;
    else if (strcmp(newval, "ignoredups") == 0)
        pset.history_control = hctl_ignoredups;
    else if (strcmp(newval, "ignoreboth") == 0)
        pset.history_control = hctl_ignoreboth;
    else
        pset.history_control = hctl_none;
}

static void prompt1_hook(const char *newval)
{
    pset.prompt1 = newval != nullptr ? newval : "";
}

static void prompt2_hook(const char *newval)
{
    pset.prompt2 = newval != nullptr ? newval : "";
}

static void prompt3_hook(const char *newval)
{
    pset.prompt3 = newval != nullptr ? newval : "";
}

static void verbosity_hook(const char *newval)
{
    if (newval == nullptr)
        pset.error_verbosity = ZQERRORS_DEFAULT;
    else if (strcmp(newval, "terse") == 0)
        pset.error_verbosity = ZQERRORS_TERSE;
    else if (strcmp(newval, "verbose") == 0)
        pset.error_verbosity = ZQERRORS_VERBOSE;
    else
        pset.error_verbosity = ZQERRORS_DEFAULT;
    // The level must also reach a connection that is already open; without one it is only kept in
    // pset.
    if (pset.connection != nullptr)
        ZQsetErrorVerbosity(pset.connection, pset.error_verbosity);
}

/* The variables the terminal itself reads, each with its hook and the values it knows (null when free). */
static const SpecialVariable kSpecialVariables[] = {
    {"AUTOCOMMIT", autocommit_hook, "on|off"},
    {"ON_ERROR_STOP", on_error_stop_hook, "on|off"},
    {"QUIET", quiet_hook, "on|off"},
    {"SINGLELINE", singleline_hook, "on|off"},
    {"SINGLESTEP", singlestep_hook, "on|off"},
    {"FETCH_COUNT", fetch_count_hook, nullptr},
    {"ECHO", echo_hook, "none|queries|all"},
    {"ECHO_HIDDEN", echo_hidden_hook, "on|off|noexec"},
    {"ON_ERROR_ROLLBACK", on_error_rollback_hook, "on|off|interactive"},
    {"HISTCONTROL", histcontrol_hook, "none|ignorespace|ignoredups|ignoreboth"},
    {"PROMPT1", prompt1_hook, nullptr},
    {"PROMPT2", prompt2_hook, nullptr},
    {"PROMPT3", prompt3_hook, nullptr},
    {"VERBOSITY", verbosity_hook, "default|verbose|terse"},
};

std::span<const SpecialVariable> special_variables()
{
    return kSpecialVariables;
}

// Each hook runs once here with null, which sets the starting values: the Boolean settings become
// false and the fetch count -1. Since verbosity_hook() reads pset.connection, that field must
// already be null or a live connection.
void EstablishVariableSpace()
{
    pset.variables = CreateVariableSpace();
    for (const SpecialVariable &v : kSpecialVariables)
        SetVariableAssignHook(pset.variables, v.name, v.hook);
}
