/*
 * The output options command: sets or shows one printing option, reporting
 * the new state unless quiet. \pset, the shortcut commands and -P all come
 * through here.
 */
#include "corvex_fe.h"

#include "common/fe_memutils.h"
#include "qxsh/command.h"
#include "fe_utils/print.h"
#include "qxsh/settings.h"
#include "qxsh/variables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// The switch has no default, so a compiler can warn when a PrintFormat is added without a name. A
// value outside the enum reaches the return below it.
const char *_align2string(PrintFormat in)
{
    switch (in) {
    case PRINT_NOTHING:
        return "nothing";
    case PRINT_UNALIGNED:
        return "unaligned";
    case PRINT_ALIGNED:
        return "aligned";
    case PRINT_WRAPPED:
        return "wrapped";
    case PRINT_HTML:
        return "html";
    case PRINT_LATEX:
        return "latex";
    case PRINT_TROFF_MS:
        return "troff-ms";
    }
    return "unknown";
}

namespace {

// do_pset does not match input against this text. Only format and linestyle have their value
// compared with the table, through match_prefix.
constexpr const char *kOnOff = "on|off";

/* Every output option, with the other names it answers to and the values it takes. */
const PsetOption kPsetOptions[] = {
    {"border", "", "0|1|2"},
    {"columns", "", nullptr},
    {"expanded", "x|vertical", "on|off|auto"},
    {"fieldsep", "", nullptr},
    {"fieldsep_zero", "", kOnOff},
    {"footer", "", kOnOff},
    {"format", "", "unaligned|aligned|wrapped|html|latex|troff-ms"},
    {"linestyle", "", "ascii|old-ascii|unicode"},
    {"null", "", nullptr},
    {"numericlocale", "", kOnOff},
    {"pager", "", "on|off|always"},
    {"recordsep", "", nullptr},
    {"recordsep_zero", "", kOnOff},
    {"tableattr", "T", nullptr},
    {"title", "", nullptr},
    {"tuples_only", "t", kOnOff},
};

/* Whether name is one of the "|"-separated names. */
bool among(const char *names, const char *name)
{
    size_t len = strlen(name);
    for (const char *p = names; *p != '\0';) {
        const char *bar = strchr(p, '|');
        size_t n = bar != nullptr ? size_t(bar - p) : strlen(p);
        // Comparing lengths first demands the whole name, so "vert" does not match "vertical".
        // Case counts. An empty list never enters the loop and gives false.
        if (n == len && strncmp(p, name, len) == 0)
            return true;
        // Steps over the piece and its bar: in "x|vertical" the first piece has n = 1 and p moves
        // by 2. After the last piece p rests on the NUL, which ends the loop.
        p += n + (bar != nullptr ? 1 : 0);
    }
    return false;
}

/* The first of the "|"-separated values the value begins, ignoring case; -1 when none. */
int match_prefix(const char *value, const char *values)
{
    size_t len = strlen(value);
    int i = 0;
    for (const char *p = values; *p != '\0'; i++) {
        const char *bar = strchr(p, '|');
        size_t n = bar != nullptr ? size_t(bar - p) : strlen(p);
        // "A" fails on "unaligned" and matches "aligned", giving 1. Without the length test a
        // value such as "aligned|w" would match across the bar. An empty value begins every word,
        // so it gives 0.
        if (len <= n && strncasecmp(p, value, len) == 0)
            return i;
        p += n + (bar != nullptr ? 1 : 0);
    }
    return -1;
}

// Both "x" and "vertical" lead to the entry named "expanded". The pointer refers to the static
// table, so it stays valid and must not be freed; null means an unknown option.
const PsetOption *find_option(const char *param)
{
    for (const PsetOption &o : kPsetOptions)
        if (strcmp(o.name, param) == 0 || among(o.aliases, param))
            return &o;
    return nullptr;
}

/* Replaces an owned string with a copy of value (null unsets). */
void replace_string(char **field, const char *value)
{
    // The old string goes before the copy is made, so value must not point into it. The field must
    // hold heap memory or null.
    free(*field);
    *field = value != nullptr ? qx_strdup(value) : nullptr;
}

// Sets text and flag together, so that a text separator and the zero byte replace each other:
// setting "," after the zero byte also clears the flag.
void replace_separator(OutputSeparator *sep, const char *value, bool zero_byte)
{
    // The member is declared const, but the struct owns the string, so the cast is needed to free
    // it. A first value stored elsewhere must be heap memory or null too.
    free(const_cast<char *>(sep->text));
    sep->text = value != nullptr ? qx_strdup(value) : nullptr;
    sep->zero_byte = zero_byte;
}

void show_separator(const char *what, const OutputSeparator &sep, bool name_newline)
{
    // The flag is tested first because text is null when it is set. Callers ask for name_newline
    // for record separators, where a raw newline would split the message.
    if (sep.zero_byte)
        printf("%s separator is zero byte.\n", what);
    else if (name_newline && sep.text != nullptr && strcmp(sep.text, "\n") == 0)
        printf("%s separator is <newline>.\n", what);
    else
        printf("%s separator is \"%s\".\n", what, sep.text != nullptr ? sep.text : "");
}

} // namespace

std::span<const PsetOption> pset_options()
{
    // The array converts to a span with its own length, so a new entry needs no count changed
    // here.
    return kPsetOptions;
}

// Finds the option, then runs the one branch for it. A null value means show, toggle or unset,
// depending on the branch. The setting changes before the message is printed, so the message gives
// the new state. An unknown option or an unmatched format or line style returns false with nothing
// changed, and its error is printed even when quiet.
bool do_pset(const char *param, const char *value, QueryOutputOptions *popt, bool quiet)
{
    TableOutputOptions &topt = popt->table;
    const PsetOption *option = find_option(param);
    if (option == nullptr) {
        qxsh_error("\\pset: unknown option: %s\n", param);
        return false;
    }
    // Compares the table's name and not param, so the branches need not know the aliases. A new
    // option needs a table entry and a branch; with the entry alone the call would do nothing and
    // return true.
    auto is = [option](const char *name) { return strcmp(option->name, name) == 0; };

    if (is("format")) {
        /* in the order of the option's values */
        static const PrintFormat values[] = {PRINT_UNALIGNED, PRINT_ALIGNED, PRINT_WRAPPED,
                                             PRINT_HTML,      PRINT_LATEX,   PRINT_TROFF_MS};
        if (value != nullptr) {
            // The result indexes the array above: "lat" gives 4, PRINT_LATEX. A format added to
            // only one of the two lists would shift or overrun the other. The test for a negative
            // result must come before the lookup.
            int i = match_prefix(value, option->values);
            if (i < 0) {
                qxsh_error("\\pset: allowed formats are unaligned, aligned, wrapped, html, latex, troff-ms\n");
                return false;
            }
            topt.format = values[i];
        }
        if (!quiet)
            printf("Output format is %s.\n", _align2string(topt.format));
    } else if (is("linestyle")) {
        static const TextLineStyle *const styles[] = {&qx_asciiformat, &qx_asciiformat_old, &qx_utf8format};
        if (value != nullptr) {
            // Tied to the order of styles in the same way: "a" gives 0, "o" gives 1 and "u" gives
            // 2.
            int i = match_prefix(value, option->values);
            if (i < 0) {
                qxsh_error("\\pset: allowed line styles are ascii, old-ascii, unicode\n");
                return false;
            }
            topt.line_style = styles[i];
        }
        if (!quiet)
            printf("Line style is %s.\n", get_line_style(&topt)->name);
    } else if (is("border")) {
        if (value != nullptr)
            topt.border = uint16(atoi(value));
        if (!quiet)
            printf("Border style is %d.\n", topt.border);
    } else if (is("expanded")) {
        // "auto" is tried first because a boolean cannot carry this third state. With no value, 0
        // becomes 1, while 1 and 2 both become 0.
        if (value != nullptr && strcasecmp(value, "auto") == 0)
            topt.expanded = 2;
        else if (value != nullptr)
            topt.expanded = ParseVariableBool(value) ? 1 : 0;
        else
            topt.expanded = topt.expanded == 0 ? 1 : 0;
        if (!quiet)
            puts(topt.expanded == 1   ? "Expanded display is on."
                 : topt.expanded == 2 ? "Expanded display is used automatically."
                                      : "Expanded display is off.");
    } else if (is("numericlocale")) {
        topt.numeric_locale = value != nullptr ? ParseVariableBool(value) : !topt.numeric_locale;
        if (!quiet)
            puts(topt.numeric_locale ? "Showing locale-adjusted numeric output."
                                     : "Locale-adjusted numeric output is off.");
    } else if (is("null")) {
        // Here a null value only shows the setting. An empty string is a real value and is stored.
        if (value != nullptr)
            replace_string(&popt->null_display, value);
        if (!quiet)
            printf("Null display is \"%s\".\n", popt->null_display != nullptr ? popt->null_display : "");
    } else if (is("fieldsep")) {
        if (value != nullptr)
            replace_separator(&topt.field_separator, value, false);
        if (!quiet)
            show_separator("Field", topt.field_separator, false);
    } else if (is("fieldsep_zero")) {
        replace_separator(&topt.field_separator, nullptr, true);
        if (!quiet)
            show_separator("Field", topt.field_separator, false);
    } else if (is("recordsep")) {
        if (value != nullptr)
            replace_separator(&topt.record_separator, value, false);
        if (!quiet)
            show_separator("Record", topt.record_separator, true);
    } else if (is("recordsep_zero")) {
        replace_separator(&topt.record_separator, nullptr, true);
        if (!quiet)
            show_separator("Record", topt.record_separator, true);
    } else if (is("tuples_only")) {
        topt.tuples_only = value != nullptr ? ParseVariableBool(value) : !topt.tuples_only;
        if (!quiet)
            puts(topt.tuples_only ? "Showing only tuples." : "Tuples only is off.");
    } else if (is("title")) {
        // A null value unsets the title, so calling this without one is not a way to just look at
        // it. The table attributes below work alike.
        replace_string(&popt->title, value);
        if (!quiet) {
            if (popt->title != nullptr)
                printf("Title is \"%s\".\n", popt->title);
            else
                puts("Title is unset.");
        }
    } else if (is("tableattr")) {
        replace_string(&topt.table_attributes, value);
        if (!quiet) {
            if (topt.table_attributes != nullptr)
                printf("Table attribute is \"%s\".\n", topt.table_attributes);
            else
                puts("Table attributes unset.");
        }
    } else if (is("pager")) {
        // With no value, 1 becomes 0, while 0 and 2 become 1. This differs from expanded, where
        // the third state toggles to off.
        if (value != nullptr && strcasecmp(value, "always") == 0)
            topt.pager = 2;
        else if (value != nullptr)
            topt.pager = ParseVariableBool(value) ? 1 : 0;
        else
            topt.pager = topt.pager == 1 ? 0 : 1;
        if (!quiet)
            puts(topt.pager == 2 ? "Pager is always used."
                 : topt.pager == 1 ? "Pager is used for long output."
                                   : "Pager usage is off.");
    } else if (is("footer")) {
        topt.default_footer = value != nullptr ? ParseVariableBool(value) : !topt.default_footer;
        if (!quiet)
            puts(topt.default_footer ? "Default footer is on." : "Default footer is off.");
    } else if (is("columns")) {
        // atoi gives 0 for text that does not start with a number.
        if (value != nullptr)
            topt.columns = atoi(value);
        if (!quiet)
            printf("Target width is %d.\n", topt.columns);
    }
    return true;
}
