/*
 * Reader of the time-zone abbreviation files of the share directory's
 * "timezonesets". Everything runs inside a parameter check routine, so
 * problems go into the check-routine report variables, not into reports.
 */
#include "corvex.h"

#include "port/strcase.h"

#include "miscadmin.h"
#include "storage/fd.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/sharedir.h"
#include "utils/tzparser.h"

#include <cctype>

namespace {

constexpr int WHITESPACE_MAX_LINE = 1024; /* line buffer, newline and NUL included */
// The parameter's own file has depth 0 and depth 3 is still read, so a chain may hold four files.
// The limit is also what ends a file that includes itself.
constexpr int MAX_INCLUDE_DEPTH = 3;
// In seconds, 50400 either way; the bound itself is accepted.
constexpr int MAX_OFFSET = 14 * 60 * 60;
const char *const WHITESPACE = " \t\n\r";


// Tests plain ASCII ranges, so the locale has no say. Dots, slashes, digits and the empty name all
// fail.
bool is_letters_only(const char *name)
{
    if (*name == '\0')
        return false;
    for (const char *p = name; *p; p++)
        if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')))
            return false;
    return true;
}

} // namespace

// Must run before addToArray, whose search compares bytes and relies on the lower-casing done
// here. On failure the message is set and the entry must not be used.
bool validateTzEntry(TzFileEntry *tzentry)
{
    if (strlen(tzentry->abbrev) > TOKMAXLEN) {
        GUC_check_errmsg("time zone abbreviation \"%s\" is too long (maximum %d characters) in "
                         "time zone file \"%s\", line %d",
                         tzentry->abbrev, TOKMAXLEN, tzentry->filename, tzentry->lineno);
        return false;
    }
    // The remainder of a negative offset is zero or negative, so one test serves both signs: 20700
    // (5:45) and -12600 (-3:30) pass, 20000 leaves 200 and fails.
    if (tzentry->offset % 900 != 0) {
        GUC_check_errmsg("time zone offset %d is not a multiple of 900 sec (15 min) in time "
                         "zone file \"%s\", line %d",
                         tzentry->offset, tzentry->filename, tzentry->lineno);
        return false;
    }
    if (tzentry->offset > MAX_OFFSET || tzentry->offset < -MAX_OFFSET) {
        GUC_check_errmsg("time zone offset %d is out of range in time zone file \"%s\", line %d",
                         tzentry->offset, tzentry->filename, tzentry->lineno);
        return false;
    }
    // Folds in place, so the caller's line buffer changes too. "CEST" and "cest" thus become one
    // key.
    for (char *p = tzentry->abbrev; *p; p++)
        *p = char(qx_tolower((unsigned char) *p));
    return true;
}

// Cuts the line up with strtok_r, which writes NULs into it. The entry's abbrev points into that
// buffer and filename is the caller's pointer, so neither outlives its source. For "CEST 7200 D #
// summer" the result is abbrev "CEST", offset 7200, is_dst true, and the "#" token ends the parse.
bool splitTzLine(const char *filename, int lineno, char *line, TzFileEntry *tzentry)
{
    tzentry->lineno = lineno;
    tzentry->filename = filename;

    char *saveptr = nullptr;
    char *abbrev = strtok_r(line, WHITESPACE, &saveptr);
    if (!abbrev) {
        GUC_check_errmsg("missing time zone abbreviation in time zone file \"%s\", line %d",
                         filename, lineno);
        return false;
    }
    tzentry->abbrev = abbrev;

    char *offset = strtok_r(nullptr, WHITESPACE, &saveptr);
    if (!offset) {
        GUC_check_errmsg("missing time zone offset in time zone file \"%s\", line %d", filename,
                         lineno);
        return false;
    }
    char *offset_endptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    long value = strtol(offset, &offset_endptr, 10);
    /* An offset beyond int32 would be cut to some other, possibly valid, value. */
    if (offset_endptr == offset || *offset_endptr != '\0' || errno == ERANGE ||
        value < QX_INT32_MIN || value > QX_INT32_MAX) {
        GUC_check_errmsg("invalid number for time zone offset in time zone file \"%s\", line %d",
                         filename, lineno);
        return false;
    }
    tzentry->offset = int32(value);

    char *remain = strtok_r(nullptr, WHITESPACE, &saveptr);
    // Length 2 takes in the terminating NUL, so just "D" or "d" matches; "DST" does not, and is
    // refused below as bad syntax.
    if (remain != nullptr && qx_strncasecmp(remain, "D", 2) == 0) {
        tzentry->is_dst = true;
        remain = strtok_r(nullptr, WHITESPACE, &saveptr);
    } else
        tzentry->is_dst = false;

    if (!remain) /* no more non-whitespace chars */
        return true;
    if (remain[0] != '#') {
        GUC_check_errmsg("invalid syntax in time zone file \"%s\", line %d", filename, lineno);
        return false;
    }
    return true;
}

// Keeps the array sorted by abbrev and free of duplicates. Returns the new count, n itself when an
// existing entry was kept or overwritten, or -1 on a conflict. *arraysize must be above zero,
// since growth doubles it, and *base may move.
int addToArray(TzFileEntry **base, int *arraysize, int n, TzFileEntry *entry, bool override)
{
    TzFileEntry *arrayptr = *base;
    int low = 0;
    int high = n - 1;
    // When nothing matches, low ends as the insertion point. Adding "est" to cet, gmt, utc: mid 1
    // gives high 0, mid 0 gives low 1, and the loop stops with low 1.
    while (low <= high) {
        int mid = (low + high) >> 1;
        TzFileEntry *midptr = arrayptr + mid;
        int cmp = strcmp(entry->abbrev, midptr->abbrev);
        if (cmp < 0)
            high = mid - 1;
        else if (cmp > 0)
            low = mid + 1;
        else {
            /* A repeat of the same meaning is harmless. */
            if (midptr->offset == entry->offset && midptr->is_dst == entry->is_dst)
                return n;
            if (override) {
                midptr->offset = entry->offset;
                midptr->is_dst = entry->is_dst;
                return n;
            }
            GUC_check_errmsg("time zone abbreviation \"%s\" is multiply defined", entry->abbrev);
            GUC_check_errdetail("Entry in time zone file \"%s\", line %d, conflicts with entry "
                                "in file \"%s\", line %d.",
                                midptr->filename, midptr->lineno, entry->filename,
                                entry->lineno);
            return -1;
        }
    }

    if (n >= *arraysize) {
        *arraysize *= 2;
        *base = repalloc_array(*base, *arraysize);
    }
    // Computed afresh from *base, because the repalloc above may have moved the array. The n - low
    // entries from here on shift up by one; with low equal to n nothing moves.
    arrayptr = *base + low;
    memmove(arrayptr + 1, arrayptr, (n - low) * sizeof(TzFileEntry));
    *arrayptr = *entry;
    // The abbreviation still points into the reader's line buffer, which the next fgets
    // overwrites. The file name is not copied and has to outlive the array.
    arrayptr->abbrev = pstrdup(entry->abbrev);
    return n + 1;
}

// Adds one file's entries to the n already collected and returns the new total, or -1. Included
// files recurse with the same array, so duplicates are detected across files.
int ParseTzFile(const char *filename, int depth, TzFileEntry **base, int *arraysize, int n)
{
    /* Letters only, so that no other directory can be reached. */
    if (!is_letters_only(filename)) {
        /* The parameter's own value gets the generic invalid-value report. */
        if (depth > 0)
            GUC_check_errmsg("invalid time zone file name \"%s\"", filename);
        return -1;
    }
    if (depth > MAX_INCLUDE_DEPTH) {
        GUC_check_errmsg("time zone file recursion limit exceeded in file \"%s\"", filename);
        return -1;
    }

    char share_path[MAXQXPATH];
    char file_path[MAXQXPATH];
    qx_get_share_path(share_path);
    /* a cut path could name some other file */
    FILE *tzFile = nullptr;
    // snprintf returns the length it needed, so a result equal to the buffer size already means
    // the last byte was lost.
    if (snprintf(file_path, sizeof(file_path), "%s/timezonesets/%s", share_path, filename) >=
        int(sizeof(file_path)))
        errno = ENAMETOOLONG;
    else
        tzFile = AllocateFile(file_path, "r");
    if (!tzFile) {
        /* A missing directory means a broken installation: say so. */
        int save_errno = errno;
        DIR *tzdir = nullptr;
        if (snprintf(file_path, sizeof(file_path), "%s/timezonesets", share_path) >=
            int(sizeof(file_path)))
            errno = ENAMETOOLONG;
        else
            tzdir = AllocateDir(file_path);
        if (tzdir == nullptr) {
            GUC_check_errmsg("could not open directory \"%s\": %m", file_path);
            GUC_check_errhint("This may indicate an incomplete Corvex installation, or that "
                              "the file \"%s\" has been moved away from its proper location.",
                              my_exec_path);
            return -1;
        }
        FreeDir(tzdir);
        // The directory probe may have changed errno, and both the test below and %m need the
        // value from the failed open.
        errno = save_errno;

        // A top-level name with no such file is just a bad parameter value, so no message is set;
        // a missing included file is named.
        if (errno != ENOENT || depth > 0)
            GUC_check_errmsg("could not read time zone file \"%s\": %m", filename);
        return -1;
    }

    // Local to this call: @OVERRIDE holds from its line to the end of this file, and neither
    // included files nor the including one inherit it.
    bool override = false;
    int lineno = 0;
    char tzbuf[WHITESPACE_MAX_LINE];
    while (!feof(tzFile)) {
        lineno++;
        if (fgets(tzbuf, sizeof(tzbuf), tzFile) == nullptr) {
            if (ferror(tzFile)) {
                GUC_check_errmsg("could not read time zone file \"%s\": %m", filename);
                n = -1;
                break;
            }
            /* else we're at EOF after all */
            break;
        }
        // fgets stores at most 1023 characters, so the longest line accepted is 1022, newline
        // included.
        if (strlen(tzbuf) == sizeof(tzbuf) - 1) {
            /* the line filled the buffer, newline or not */
            GUC_check_errmsg("line is too long in time zone file \"%s\", line %d", filename,
                             lineno);
            n = -1;
            break;
        }

        char *line = tzbuf;
        while (*line && isspace((unsigned char) *line))
            line++;
        if (*line == '\0') /* empty line */
            continue;
        if (*line == '#') /* comment line */
            continue;

        if (qx_strncasecmp(line, "@INCLUDE", strlen("@INCLUDE")) == 0) {
            /* the token is copied: the nested read reuses nothing of this line */
            char *saveptr = nullptr;
            // Entries of the included file keep pointing at this name, so the copy is not freed
            // here; it goes with the temporary context.
            char *includeFile = pstrdup(line + strlen("@INCLUDE"));
            includeFile = strtok_r(includeFile, WHITESPACE, &saveptr);
            if (!includeFile || !*includeFile) {
                GUC_check_errmsg("@INCLUDE without file name in time zone file \"%s\", line %d",
                                 filename, lineno);
                n = -1;
                break;
            }
            // The nested call continues from n and returns the total, so its result replaces n
            // rather than being added.
            n = ParseTzFile(includeFile, depth + 1, base, arraysize, n);
            if (n < 0)
                break;
            continue;
        }

        if (qx_strncasecmp(line, "@OVERRIDE", strlen("@OVERRIDE")) == 0) {
            override = true;
            continue;
        }

        TzFileEntry tzentry;
        if (!splitTzLine(filename, lineno, line, &tzentry)) {
            n = -1;
            break;
        }
        if (!validateTzEntry(&tzentry)) {
            n = -1;
            break;
        }
        n = addToArray(base, arraysize, n, &tzentry, override);
        if (n < 0)
            break;
    }

    // Errors in the loop break out instead of returning, so that the file is closed here with n at
    // -1.
    FreeFile(tzFile);
    return n;
}

// Returns a malloced table that the caller owns, or null on failure.
TimeZoneAbbrevTable *load_tzoffsets(const char *filename)
{
    TimeZoneAbbrevTable *result = nullptr;

    /* Everything but the result lives in a context deleted before returning. */
    MemoryContext tmpContext =
        AllocSetContextCreate(CurrentMemoryContext, "TZParserMemory", ALLOCSET_SMALL_SIZES);

    /* The recovery point frees the malloced result and the context, which abort processing would not. */
    QX_TRY();
    {
        MemoryContextScope in_tmp(tmpContext);
        int arraysize = 128;
        TzFileEntry *array = palloc_array<TzFileEntry>(arraysize);

        /* The entries point at the file name they came from; keep it here. */
        int n = ParseTzFile(pstrdup(filename), 0, &array, &arraysize, 0);
        if (n >= 0) {
            // malloc rather than palloc, because the table has to survive the deletion of the
            // temporary context. A file without entries gives n of 0 and still yields a table.
            result = static_cast<TimeZoneAbbrevTable *>(malloc(TimeZoneAbbrevTableSize(n)));
            if (!result)
                GUC_check_errmsg("out of memory");
            else
                ConvertTimeZoneAbbrevs(result, array, n);
        }
    }
    QX_CATCH();
    {
        MemoryContextDelete(tmpContext);
        free(result);
        QX_RE_THROW();
    }
    QX_END_TRY();

    MemoryContextDelete(tmpContext);
    return result;
}
