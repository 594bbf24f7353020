/*
 * The process locale: setting categories for good, the locale parameters'
 * hooks, whether a collation sorts as plain bytes, and wide-character
 * conversion under the process ctype.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/lsyscache.h"
#include "utils/qx_locale.h"
#include "utils/syscache.h"

#include "utils/memutils.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <locale.h>

/* Cached monetary/numeric formatting data and time names need refreshing. */
bool CurrentLocaleConvValid = false;
// Cleared by assign_locale_time and set again by cache_locale_time once the names are rebuilt.
bool CurrentLCTimeValid = false;

// Tests a name by really switching the category to it and then switching back, so the process
// locale changes for a moment. On success canonname, if given, receives a palloc'd copy of the
// name setlocale reports; on failure it is left untouched.
bool check_locale(int category, const char *locale, char **canonname)
{
    const char *current = setlocale(category, nullptr);
    if (current == nullptr)
        return false;
    // A later setlocale call may overwrite the string returned by an earlier one, so the name to
    // restore must be copied first.
    char *save = pstrdup(current);
    const char *res = setlocale(category, locale);
    if (res != nullptr && canonname != nullptr)
        *canonname = pstrdup(res);
    if (setlocale(category, save) == nullptr)
        ereport(WARNING, (errmsg("failed to restore old locale \"%s\"", save)));
    pfree(save);
    return res != nullptr;
}

bool check_locale_messages(char **newval, void **, GucSource source)
{
    /* Empty means "from the environment", which only the built-in value may say. */
    if (**newval == '\0')
        return source == GUC_SOURCE_DEFAULT;
    return check_locale(LC_MESSAGES, *newval, nullptr);
}

// Messages are switched in the process at once, unlike the monetary, numeric and time settings,
// whose hooks just mark cached data stale. An empty value keeps the locale already in force.
void assign_locale_messages(const char *newval, void *)
{
    if (*newval != '\0')
        (void) setlocale(LC_MESSAGES, newval);
}

bool check_locale_monetary(char **newval, void **, GucSource)
{
    return check_locale(LC_MONETARY, *newval, nullptr);
}

// The process locale is not touched. QXLC_localeconv switches to the new setting briefly when it
// next rebuilds its record.
void assign_locale_monetary(const char *, void *)
{
    CurrentLocaleConvValid = false;
}

bool check_locale_numeric(char **newval, void **, GucSource)
{
    return check_locale(LC_NUMERIC, *newval, nullptr);
}

// Shares its flag with the monetary setting, since both fill the same record: a change to either
// rebuilds the whole of it.
void assign_locale_numeric(const char *, void *)
{
    CurrentLocaleConvValid = false;
}

bool check_locale_time(char **newval, void **, GucSource)
{
    return check_locale(LC_TIME, *newval, nullptr);
}

void assign_locale_time(const char *, void *)
{
    CurrentLCTimeValid = false;
}

/* One buffer per category for the environment, which keeps pointers to them. */
constexpr int LC_ENV_BUFSIZE = 84;
static char lc_collate_envbuf[LC_ENV_BUFSIZE];
static char lc_ctype_envbuf[LC_ENV_BUFSIZE];
static char lc_messages_envbuf[LC_ENV_BUFSIZE];
static char lc_monetary_envbuf[LC_ENV_BUFSIZE];
static char lc_numeric_envbuf[LC_ENV_BUFSIZE];
static char lc_time_envbuf[LC_ENV_BUFSIZE];

// Sets the category and also records it in the environment, where child processes and a later
// setlocale with an empty name find it. The result is the C library's own string and must not be
// freed.
char *qx_perm_setlocale(int category, const char *locale)
{
    char *result = setlocale(category, locale);
    if (result == nullptr)
        return nullptr;

    const char *envvar;
    char *envbuf;
    switch (category) {
    case LC_COLLATE:
        envvar = "LC_COLLATE";
        envbuf = lc_collate_envbuf;
        break;
    case LC_CTYPE:
        envvar = "LC_CTYPE";
        envbuf = lc_ctype_envbuf;
        break;
    case LC_MESSAGES:
        envvar = "LC_MESSAGES";
        envbuf = lc_messages_envbuf;
        break;
    case LC_MONETARY:
        envvar = "LC_MONETARY";
        envbuf = lc_monetary_envbuf;
        break;
    case LC_NUMERIC:
        envvar = "LC_NUMERIC";
        envbuf = lc_numeric_envbuf;
        break;
    case LC_TIME:
        envvar = "LC_TIME";
        envbuf = lc_time_envbuf;
        break;
    default:
        // FATAL does not return, so envvar and envbuf are set whenever the code below runs.
        elog(FATAL, "unrecognized LC category: %d", category);
    }
    /* At most LC_ENV_BUFSIZE - 2 characters: a longer setting is cut. */
    snprintf(envbuf, LC_ENV_BUFSIZE - 1, "%s=%s", envvar, result);
    if (putenv(envbuf) != 0)
        return nullptr;
    return result;
}

/* Whether a locale name is one of the two plain-byte ones. */
static bool locale_name_is_c(const char *name)
{
    return strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0;
}

/* Answers for the default collation: -1 unknown, else 0 or 1; computed once. */
static int default_collate_is_c = -1;
// Kept apart from the collate answer because the two categories can be set differently. Once
// computed, the answer does not follow later changes of the process locale.
static int default_ctype_is_c = -1;

static bool default_category_is_c(int *cached, int category, const char *errname,
                                  const char *routine = __builtin_FUNCTION())
{
    if (*cached >= 0)
        return *cached != 0;
    const char *name = setlocale(category, nullptr);
    if (name == nullptr)
        elog_as(routine, ERROR, "invalid %s setting", errname);
    *cached = locale_name_is_c(name) ? 1 : 0;
    return *cached != 0;
}

namespace {

/* What the locale layer keeps per collation; entries live as long as the process. */
struct CollationCacheItem {
    // Has to stay the first field: hash_create is told the key's size but no offset.
    Oid collid; /* hash key */
    bool collate_is_c;
    bool ctype_is_c;
    // Until this is true, the two flags above hold no meaningful value.
    bool flags_valid;
    // 0 stands for no locale object.
    CollationLocale locale;
};

DynaHashTable *collation_cache = nullptr;

/* The collation's entry, made on first use; its flags are read from the catalog row when asked for. */
CollationCacheItem *lookup_collation_cache(Oid collation, bool set_flags)
{
    // The default collation is answered from the process locale by the callers and never gets an
    // entry.
    Assert(collation != DEFAULT_COLLATION_OID);
    if (collation_cache == nullptr) {
        DynaHashControl ctl{};
        ctl.key_size = sizeof(Oid);
        ctl.entry_size = sizeof(CollationCacheItem);
        ctl.hash = oid_hash;
        ctl.context = TopMemoryContext;
        collation_cache = hash_create("Collation cache", 100, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
    }
    bool found;
    auto *entry = static_cast<CollationCacheItem *>(hash_search(collation_cache, &collation, HT_INSERT, &found));
    // The insertion sets up the key alone, so the fields that are tested before being filled must
    // be initialized here.
    if (!found) {
        entry->flags_valid = false;
        entry->locale = 0;
    }
    // The catalog is read once per collation. If the lookup raises an error, the entry stays in
    // the table with flags_valid false, and the next call tries again.
    if (set_flags && !entry->flags_valid) {
        HeapTuple tup = SearchSysCache1(COLLATION_BY_OID, ObjectIdGetDatum(collation));
        if (tup == nullptr)
            elog(ERROR, "cache lookup failed for collation %u", collation);
        bool isnull;
        entry->collate_is_c = locale_name_is_c(
            NameStr(*DatumGetName(SysCacheGetAttr(COLLATION_BY_OID, tup, Anum_qx_collation_collcollate, &isnull))));
        entry->ctype_is_c = locale_name_is_c(
            NameStr(*DatumGetName(SysCacheGetAttr(COLLATION_BY_OID, tup, Anum_qx_collation_collctype, &isnull))));
        // Set after both flags, so that an error in between cannot leave a half-filled entry
        // marked valid.
        entry->flags_valid = true;
        // The names compared above lie inside the row, so it can be released only now.
        ReleaseSysCache(tup);
    }
    return entry;
}

} // namespace

// An invalid oid gives false, the default collation is judged by the process locale, and the two
// built-in byte-order collations are answered without a catalog access. Other collations go
// through the cache.
bool lc_collate_is_c(Oid collation)
{
    if (!OidIsValid(collation))
        return false;
    if (collation == DEFAULT_COLLATION_OID)
        return default_category_is_c(&default_collate_is_c, LC_COLLATE, "LC_COLLATE");
    if (collation == C_COLLATION_OID || collation == POSIX_COLLATION_OID)
        return true;
    return lookup_collation_cache(collation, true)->collate_is_c;
}

// Takes the same path as lc_collate_is_c for the other category. A collation whose collate name is
// C and whose ctype name is something else gives true there and false here.
bool lc_ctype_is_c(Oid collation)
{
    if (!OidIsValid(collation))
        return false;
    if (collation == DEFAULT_COLLATION_OID)
        return default_category_is_c(&default_ctype_is_c, LC_CTYPE, "LC_CTYPE");
    if (collation == C_COLLATION_OID || collation == POSIX_COLLATION_OID)
        return true;
    return lookup_collation_cache(collation, true)->ctype_is_c;
}

// A result of 0 tells the caller to use the process locale, as wchar2char and char2wchar do.
CollationLocale qx_newlocale_from_collation(Oid collid)
{
    if (collid == DEFAULT_COLLATION_OID)
        return 0;
    /* This build makes no per-collation locale objects: an entry's handle stays 0. */
    CollationCacheItem *entry = lookup_collation_cache(collid, false);
    if (entry->locale == 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("nondefault collations are not supported on this platform")));
    return entry->locale;
}

// tolen counts bytes. The result leaves out the terminator and is (size_t) -1 for a character the
// locale cannot express; when it equals tolen, no terminator was written.
size_t wchar2char(char *to, const wchar_t *from, size_t tolen, CollationLocale locale)
{
    if (tolen == 0)
        return 0;
    if (locale != 0)
        elog(ERROR, "wcstombs_l is not available");
    return wcstombs(to, from, tolen);
}

size_t char2wchar(wchar_t *to, size_t tolen, const char *from, size_t fromlen, CollationLocale locale)
{
    if (tolen == 0)
        return 0;
    // The input is counted and need not end in NUL, which mbstowcs requires, so a terminated copy
    // is converted.
    char *str = pnstrdup(from, fromlen);
    if (locale != 0) {
        pfree(str);
        elog(ERROR, "mbstowcs_l is not available");
    }
    // tolen counts wide characters, not bytes. A result equal to tolen means the output has no
    // terminator.
    size_t result = mbstowcs(to, str, tolen);
    pfree(str);
    if (result == (size_t) -1) {
        /* Bytes invalid in the database encoding get that encoding's error first. */
        qx_verifymbstr(from, (int32) fromlen, false);
        // Reached when the bytes are valid in the database encoding, which leaves the locale as
        // the side that does not fit.
        ereport(ERROR, (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
                        errmsg("invalid multibyte character for locale"),
                        errhint("The server's LC_CTYPE locale is probably incompatible with the database encoding.")));
    }
    return result;
}

extern char *locale_monetary, *locale_numeric, *locale_time;

// Days are indexed as tm_wday, with 0 for Sunday, and months as tm_mon, with 0 for January. The
// entries are null until cache_locale_time has run, and a rebuild frees the old strings, so
// callers should not keep pointers across one.
char *localized_abbrev_days[7];
char *localized_full_days[7];
char *localized_abbrev_months[12];
char *localized_full_months[12];

namespace {

/*
 * Switches one category for the length of a computation and back, also
 * when an error unwinds through it.
 */
class LocaleSwitch {
  public:
    // A null locale saves and restores the category without switching it.
    LocaleSwitch(int category, const char *locale, bool name_restore) : category_(category), name_restore_(name_restore)
    {
        const char *cur = setlocale(category, nullptr);
        // The copy is needed because the switch may overwrite the string setlocale returned. It
        // comes from the process heap, so its life does not depend on a memory context.
        saved_ = cur ? strdup(cur) : nullptr;
        if (locale != nullptr)
            (void) setlocale(category, locale);
    }
    ~LocaleSwitch()
    {
        if (saved_ != nullptr && setlocale(category_, saved_) == nullptr) {
            if (name_restore_)
                ereport(WARNING, (errmsg("failed to restore old locale \"%s\"", saved_)));
            else
                ereport(WARNING, (errmsg("failed to restore old locale")));
        }
        free(saved_);
    }
    // A copy would restore the locale and free saved_ a second time.
    LocaleSwitch(const LocaleSwitch &) = delete;
    LocaleSwitch &operator=(const LocaleSwitch &) = delete;

  private:
    int category_;
    // Chooses whether the warning about a failed restore includes the locale's name.
    bool name_restore_;
    char *saved_;
};

/*
 * A copy of s converted from encoding to the database encoding, made by
 * copy (the process heap or a memory context).
 */
template <typename Copy> char *db_encoding_copy(EncodingId encoding, const char *s, Copy copy)
{
    char *converted = (char *) qx_do_encoding_conversion((unsigned char *) s, (int32) strlen(s), encoding,
                                                        GetDatabaseEncoding());
    char *result = copy(converted);
    // The conversion can hand back s itself when there is nothing to convert, and that string
    // belongs to the caller.
    if (converted != s)
        pfree(converted);
    return result;
}

/* A process-heap copy of s converted from encoding to the database encoding. */
char *db_encoding_strdup(EncodingId encoding, const char *s, const char *routine = __builtin_FUNCTION())
{
    // strdup reports failure by returning null. The check comes after db_encoding_copy has freed
    // its converted string, so the error does not skip that step.
    char *result = db_encoding_copy(encoding, s, [](const char *c) { return strdup(c); });
    if (result == nullptr)
        ereport_as(routine, ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    return result;
}

char *heap_strdup(const char *s, const char *routine = __builtin_FUNCTION())
{
    char *result = strdup(s);
    if (result == nullptr)
        ereport_as(routine, ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    return result;
}

// Static storage starts out zeroed, so the first call of free_lconv_strings frees null pointers,
// which does nothing.
struct lconv CurrentLocaleConv;

void free_lconv_strings(struct lconv *s)
{
    // These ten must match the strings QXLC_localeconv allocates; a field added there has to be
    // added here as well. Nulling each one after the free makes a repeated call harmless.
    char **fields[] = {&s->decimal_point, &s->thousands_sep, &s->grouping, &s->int_curr_symbol,
                       &s->currency_symbol, &s->mon_decimal_point, &s->mon_thousands_sep, &s->mon_grouping,
                       &s->positive_sign, &s->negative_sign};
    for (char **f : fields) {
        free(*f);
        *f = nullptr;
    }
}

} // namespace

// Returns the shared record, rebuilt if a setting changed. The caller must not free it, and its
// strings last until the next rebuild.
struct lconv *QXLC_localeconv()
{
    if (CurrentLocaleConvValid)
        return &CurrentLocaleConv;
    /* An interrupted refill must never leave freed strings in the record. */
    free_lconv_strings(&CurrentLocaleConv);

    // The new values are gathered here, so if a conversion raises an error the shared record still
    // holds null strings and stays marked invalid.
    struct lconv worklconv;
    {
        // The block ends the numeric switch before the monetary one begins. localeconv returns
        // storage that later localeconv or setlocale calls may overwrite, so its strings are
        // copied inside the block.
        LocaleSwitch numeric(LC_NUMERIC, locale_numeric, false);
        struct lconv *extlconv = localeconv();
        EncodingId encoding = qx_get_encoding_from_locale(locale_numeric, true);
        worklconv.decimal_point = db_encoding_strdup(encoding, extlconv->decimal_point);
        worklconv.thousands_sep = db_encoding_strdup(encoding, extlconv->thousands_sep);
        // Grouping is a sequence of small byte values, not text, so it is copied without an
        // encoding conversion.
        worklconv.grouping = heap_strdup(extlconv->grouping);
    }
    {
        LocaleSwitch monetary(LC_MONETARY, locale_monetary, false);
        struct lconv *extlconv = localeconv();
        EncodingId encoding = qx_get_encoding_from_locale(locale_monetary, true);
        // The whole-struct assignment on the next line would otherwise lose the three numeric
        // strings. The pointers it brings in belong to the C library, so all ten string fields are
        // replaced below; freeing one of those later would be an error.
        struct lconv numeric_part = worklconv;
        worklconv = *extlconv; /* the one-byte fields come from the monetary locale */
        worklconv.decimal_point = numeric_part.decimal_point;
        worklconv.thousands_sep = numeric_part.thousands_sep;
        worklconv.grouping = numeric_part.grouping;
        worklconv.int_curr_symbol = db_encoding_strdup(encoding, extlconv->int_curr_symbol);
        worklconv.currency_symbol = db_encoding_strdup(encoding, extlconv->currency_symbol);
        worklconv.mon_decimal_point = db_encoding_strdup(encoding, extlconv->mon_decimal_point);
        worklconv.mon_thousands_sep = db_encoding_strdup(encoding, extlconv->mon_thousands_sep);
        worklconv.mon_grouping = heap_strdup(extlconv->mon_grouping);
        worklconv.positive_sign = db_encoding_strdup(encoding, extlconv->positive_sign);
        worklconv.negative_sign = db_encoding_strdup(encoding, extlconv->negative_sign);
    }
    CurrentLocaleConv = worklconv;
    // Set last, once the record owns a complete set of strings.
    CurrentLocaleConvValid = true;
    return &CurrentLocaleConv;
}

/*
 * Replaces a cached name by a TopMemoryContext copy of the formatted text,
 * converted from the time locale's codeset to the database encoding as the
 * conventions' strings are: the names end up in query results.
 */
static void cache_single_time(char **dst, const char *format, const struct tm *tm, EncodingId encoding)
{
    char buf[80];
    size_t len = strftime(buf, sizeof(buf), format, tm);
    // strftime returns 0 and leaves the buffer undefined when the text does not fit, so ending it
    // at len then gives an empty name.
    buf[len] = '\0';
    // The new copy is made before the old name is freed, so an error here leaves the old one in
    // place.
    char *copy = db_encoding_copy(encoding, buf, [](const char *c) { return MemoryContextStrdup(TopMemoryContext, c); });
    if (*dst != nullptr)
        pfree(*dst);
    *dst = copy;
}

void cache_locale_time()
{
    if (CurrentLCTimeValid)
        return;
    elog(DEBUG3, "cache_locale_time() executed; locale: \"%s\"", locale_time);
    // Stays in force to the end of the function, because strftime takes the names from LC_TIME.
    LocaleSwitch time_locale(LC_TIME, locale_time, false);
    EncodingId encoding = qx_get_encoding_from_locale(locale_time, true);
    time_t timenow = time(nullptr);
    struct tm timeinfo_buf;
    // Today's date merely supplies a valid struct; the loops overwrite the fields that %a, %A, %b
    // and %B depend on.
    struct tm *timeinfo = localtime_r(&timenow, &timeinfo_buf);
    for (int i = 0; i < 7; i++) {
        timeinfo->tm_wday = i;
        cache_single_time(&localized_abbrev_days[i], "%a", timeinfo, encoding);
        cache_single_time(&localized_full_days[i], "%A", timeinfo, encoding);
    }
    for (int i = 0; i < 12; i++) {
        timeinfo->tm_mon = i;
        // Day 1 exists in every month. On the 31st the loop would otherwise describe dates such as
        // February 31.
        timeinfo->tm_mday = 1;
        cache_single_time(&localized_abbrev_months[i], "%b", timeinfo, encoding);
        cache_single_time(&localized_full_months[i], "%B", timeinfo, encoding);
    }
    // Set after the last name, so an error on the way makes the next call start over;
    // cache_single_time then frees the names already replaced.
    CurrentLCTimeValid = true;
}
