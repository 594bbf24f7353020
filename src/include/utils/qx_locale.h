/*
 * Locale settings of the server process.
 */
#pragma once

/*
 * Sets a locale category for good (also for child processes); returns the
 * name in effect, or null when the locale is not available.
 */
char *qx_perm_setlocale(int category, const char *locale);

struct lconv;
/*
 * The numeric and monetary formatting conventions of the current locale.
 * The record is owned by this module; do not change or free it.
 */
struct lconv *QXLC_localeconv(void);
