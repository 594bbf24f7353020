/*
 * Text forms of parameter values: integers with unit words, reals, the
 * options of enumerations, and the display text SHOW gives.
 */
#include "corvex.h"

#include "lib/stringinfo.h"
#include "utils/guc_tables.h"

#include <cctype>
#include <climits>
#include <cmath>

/* ---------------------------------------------------------------------
 * Enumerations
 * --------------------------------------------------------------------- */

/* Case-insensitive comparison of ASCII option names. */
static int enum_name_compare(const char *a, const char *b)
{
    // If one name is a prefix of the other, its terminator differs from the other's next letter,
    // so the loop ends before either string is overrun.
    for (;; a++, b++) {
        int ca = tolower((unsigned char) *a);
        int cb = tolower((unsigned char) *b);
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

// Scans the options up to the entry with a null name. The first match wins, so when several names
// share a value the earliest listed is the one shown. Hidden entries are matched too.
const char *config_enum_lookup_by_value(GucEnumVariable *record, int val)
{
    for (const GucEnumChoice *entry = record->options; entry->name; entry++) {
        if (entry->val == val)
            return entry->name;
    }
    elog(ERROR, "could not find enum option %d for %s", val, record->gen.name);
    return nullptr; /* not reached */
}

// Hidden options are accepted here as well. Callers must test the return value, because the 0
// stored on failure may also be a real option's value.
bool config_enum_lookup_by_name(GucEnumVariable *record, const char *value, int *retval)
{
    for (const GucEnumChoice *entry = record->options; entry->name; entry++) {
        if (enum_name_compare(value, entry->name) == 0) {
            *retval = entry->val;
            return true;
        }
    }
    *retval = 0;
    return false;
}

// Builds the list of options for display, leaving out the hidden ones that the lookup by name
// still accepts. The string is the StringInfo's own buffer, allocated in the current memory
// context and handed to the caller.
char *config_enum_get_options(GucEnumVariable *record, const char *prefix, const char *suffix,
                              const char *separator)
{
    StringInfoData retstr;
    initStringInfo(&retstr);
    appendStringInfoString(&retstr, prefix);

    int seplen = (int) strlen(separator);
    for (const GucEnumChoice *entry = record->options; entry->name; entry++) {
        if (!entry->hidden) {
            appendStringInfoString(&retstr, entry->name);
            appendBinaryStringInfo(&retstr, separator, seplen);
        }
    }
    // Each name was followed by a separator, so the last one is cut off before the suffix goes on.
    // With prefix "{", names a and b and separator ", ", the text "{a, b, " of length 7 shrinks to
    // "{a, b" of length 5. Both the terminator and len must change, as the next append starts at
    // len.
    if (retstr.len >= seplen) {
        retstr.data[retstr.len - seplen] = '\0';
        retstr.len -= seplen;
    }
    appendStringInfoString(&retstr, suffix);
    return retstr.data;
}

/* ---------------------------------------------------------------------
 * Text forms
 * --------------------------------------------------------------------- */

static const char *const memory_units_hint =
    "Valid units for this parameter are \"kB\", \"MB\", and \"GB\".";
static const char *const time_units_hint =
    "Valid units for this parameter are \"ms\", \"s\", \"min\", \"h\", and \"d\".";
static const char *const int_range_hint = "Value exceeds integer range.";

/* Size of one unit of a memory parameter in kB, and of a time parameter in ms. */
static int64 memory_unit_kb(int flags)
{
    // A memory parameter not counted in kilobytes is taken to count in units of 8 kB.
    return (flags & GUC_UNIT_MEMORY) == GUC_UNIT_KILOBYTES ? 1 : 8;
}

static int64 time_unit_ms(int flags)
{
    switch (flags & GUC_UNIT_TIME) {
        case GUC_UNIT_SECONDS:
            return 1000;
        case GUC_UNIT_MINUTES:
            return 60000;
        default:
            return 1;
    }
}

// Reads a number, then an optional unit word that is converted to the parameter's own unit. Both
// outputs may be null. The hint is set as soon as a unit word is looked for and stays set on
// success, so it means something only after a false return.
bool parse_int(const char *value, int *result, int flags, const char **hintmsg)
{
    if (result)
        *result = 0;
    if (hintmsg)
        *hintmsg = nullptr;

    char *endptr;
    errno = 0;
    // Base 0 lets the prefix choose the radix: "0x10" gives 16 and "010" gives 8. strtol never
    // clears errno, hence the reset before it.
    long parsed = strtol(value, &endptr, 0);
    if (endptr == value)
        return false;
    // Checking here also bounds the multiplications below: an int times 86400000, the largest
    // factor, stays well inside int64.
    if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) {
        if (hintmsg)
            *hintmsg = int_range_hint;
        return false;
    }
    int64 val = parsed;

    while (isspace((unsigned char) *endptr))
        endptr++;

    if (*endptr != '\0' && (flags & GUC_UNIT_MEMORY) != 0) {
        if (hintmsg)
            *hintmsg = memory_units_hint;
        static const struct {
            const char *word;
            int64 kb;
        } words[] = {{"kB", 1}, {"MB", 1024}, {"GB", 1024 * 1024}};
        for (const auto &w : words) {
            if (strncmp(endptr, w.word, 2) == 0) {
                endptr += 2;
                // Multiplies before dividing, as 1 / 8 alone would be 0. With 8 kB units "1MB"
                // becomes 1 * 1024 / 8 = 128, while "100kB" becomes 12, the remainder being
                // dropped.
                val = val * w.kb / memory_unit_kb(flags);
                break;
            }
        }
    } else if (*endptr != '\0' && (flags & GUC_UNIT_TIME) != 0) {
        if (hintmsg)
            *hintmsg = time_units_hint;
        /* Tried in this order: "ms" must win over "s" and "min". */
        static const struct {
            const char *word;
            int64 ms;
        } words[] = {{"ms", 1}, {"s", 1000}, {"min", 60000}, {"h", 3600000}, {"d", 86400000}};
        for (const auto &w : words) {
            size_t len = strlen(w.word);
            if (strncmp(endptr, w.word, len) == 0) {
                endptr += len;
                // The same conversion in milliseconds: "2min" for a parameter in seconds is 2 *
                // 60000 / 1000 = 120.
                val = val * w.ms / time_unit_ms(flags);
                break;
            }
        }
    }

    while (isspace((unsigned char) *endptr))
        endptr++;
    // Rejects an unknown unit, text after a known one, and any word at all for a parameter without
    // a unit.
    if (*endptr != '\0')
        return false;

    // The conversion can leave the int range although the number typed was within it: "3000000MB"
    // in kB units is 3072000000.
    if (val < INT_MIN || val > INT_MAX) {
        if (hintmsg)
            *hintmsg = int_range_hint;
        return false;
    }
    if (result)
        *result = (int) val;
    return true;
}

// Like parse_int, stores 0 on failure and allows trailing white space, but knows no unit words.
bool parse_real(const char *value, double *result)
{
    if (result)
        *result = 0;
    char *endptr;
    errno = 0;
    double val = strtod(value, &endptr);
    /* NaN is no number: it would also slip through every range test. */
    if (endptr == value || errno == ERANGE || std::isnan(val))
        return false;
    while (isspace((unsigned char) *endptr))
        endptr++;
    if (*endptr != '\0')
        return false;
    if (result)
        *result = val;
    return true;
}

// A show hook, where present, supplies the whole text, and use_units then has no effect. The casts
// rely on vartype matching the record's real structure.
char *_ShowOption(GucVariable *record, bool use_units)
{
    char buffer[256];
    const char *val;

    switch (record->vartype) {
        case QXC_BOOL: {
            auto *conf = reinterpret_cast<GucBoolVariable *>(record);
            val = conf->show_hook ? conf->show_hook() : (*conf->variable ? "on" : "off");
            break;
        }
        case QXC_INT: {
            auto *conf = reinterpret_cast<GucIntVariable *>(record);
            if (conf->show_hook) {
                val = conf->show_hook();
                break;
            }
            // Held in 64 bits because scaling a large int by the unit size could overflow it.
            int64 result = *conf->variable;
            const char *unit = "";
            // Only positive values get a unit: 0 is divisible by everything and would come out as
            // "0GB", and negative values are shown as bare numbers.
            if (use_units && result > 0 && (record->flags & GUC_UNIT_MEMORY)) {
                result *= memory_unit_kb(record->flags);
                // Picks the largest unit that divides evenly, so nothing is rounded. For 8 kB
                // units, 16384 is 131072 kB and prints as "128MB".
                if (result % (1024 * 1024) == 0) {
                    result /= 1024 * 1024;
                    unit = "GB";
                } else if (result % 1024 == 0) {
                    result /= 1024;
                    unit = "MB";
                } else {
                    unit = "kB";
                }
            } else if (use_units && result > 0 && (record->flags & GUC_UNIT_TIME)) {
                // Works the same way through milliseconds: 120 seconds print as "2min", but 90
                // seconds stay "90s".
                result *= time_unit_ms(record->flags);
                if (result % 86400000 == 0) {
                    result /= 86400000;
                    unit = "d";
                } else if (result % 3600000 == 0) {
                    result /= 3600000;
                    unit = "h";
                } else if (result % 60000 == 0) {
                    result /= 60000;
                    unit = "min";
                } else if (result % 1000 != 0) {
                    unit = "ms";
                } else {
                    result /= 1000;
                    unit = "s";
                }
            }
            snprintf(buffer, sizeof(buffer), "%ld%s", (long) result, unit);
            val = buffer;
            break;
        }
        case QXC_REAL: {
            auto *conf = reinterpret_cast<GucRealVariable *>(record);
            if (conf->show_hook) {
                val = conf->show_hook();
            } else {
                // %g keeps six significant digits, so 0.1234567 is shown as 0.123457.
                snprintf(buffer, sizeof(buffer), "%g", *conf->variable);
                val = buffer;
            }
            break;
        }
        case QXC_STRING: {
            auto *conf = reinterpret_cast<GucStringVariable *>(record);
            if (conf->show_hook)
                val = conf->show_hook();
            else
                val = *conf->variable ? *conf->variable : "";
            break;
        }
        case QXC_ENUM: {
            auto *conf = reinterpret_cast<GucEnumVariable *>(record);
            // Without a hook, a value missing from the option table raises an error instead of
            // returning text.
            val = conf->show_hook ? conf->show_hook()
                                  : config_enum_lookup_by_value(conf, *conf->variable);
            break;
        }
        default:
            val = "???";
            break;
    }
    // Copied because val may point into the local buffer or at the variable's own string. The
    // caller owns the copy.
    return pstrdup(val);
}
