/*
 * Locale support: the single owner of the process locale. Sets categories
 * for the whole process (and its environment), validates the locale
 * parameters, and answers whether a collation behaves like plain C.
 */
#pragma once

#include "c.h"
#include "catalog/qx_oids.h"

#include <cwchar>

/* Cached locale-derived data needs refreshing. */
extern bool CurrentLocaleConvValid;
extern bool CurrentLCTimeValid;

/* The locale handle of a collation; 0 is the process's global locale. */
using CollationLocale = int32;

/*
 * Sets a locale category for good and exports it as LC_xxx to the
 * environment; returns the name in effect, or null when the platform
 * refuses it (then nothing changes).
 */
char *qx_perm_setlocale(int category, const char *locale);
/*
 * Whether the platform accepts locale for category; the category is left as
 * it was. With canonname, *canonname gets a copy of the platform's name.
 */
bool check_locale(int category, const char *locale, char **canonname);
/* Whether the collation sorts (or classifies) as plain bytes; false for 0. */
bool lc_collate_is_c(Oid collation);
bool lc_ctype_is_c(Oid collation);
/* 0 for the default collation; 0A000 for any other (no per-collation locales here). */
CollationLocale qx_newlocale_from_collation(Oid collid);
/* Wide to multibyte under the process ctype; returns the platform's count. */
size_t wchar2char(char *to, const wchar_t *from, size_t tolen, CollationLocale locale);
/* Multibyte to wide under the process ctype; 22021 for bytes the locale refuses. */
size_t char2wchar(wchar_t *to, size_t tolen, const char *from, size_t fromlen, CollationLocale locale);

struct lconv;

/* The localized day and month names, filled by cache_locale_time. */
extern char *localized_abbrev_days[7];
extern char *localized_full_days[7];
extern char *localized_abbrev_months[12];
extern char *localized_full_months[12];

/*
 * The numeric and monetary conventions of lc_numeric and lc_monetary, in
 * the database encoding; valid until either parameter changes. Callers
 * never free or change it.
 */
struct lconv *QXLC_localeconv();
/* Fills the localized day and month names when lc_time has changed. */
void cache_locale_time();
