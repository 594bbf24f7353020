/*
 * The locale parameters of the session: which operating-system locales
 * are acceptable for each category, and when cached locale data is stale.
 */
#include "corvex.h"

#include "utils/guc.h"
#include "utils/qx_locale.h"

#include <clocale>
#include <locale.h>

/* Cached monetary/numeric formatting data and time names need refreshing. */
bool CurrentLocaleConvValid = false;
bool CurrentLCTimeValid = false;

/* Whether the operating system accepts the locale for the category. */
static bool locale_is_acceptable(int category_mask, const char *name)
{
    locale_t loc = newlocale(category_mask, name, (locale_t) 0);
    if (loc == (locale_t) 0)
        return false;
    freelocale(loc);
    return true;
}

bool check_locale_messages(char **newval, void **, GucSource)
{
    /* Empty means "inherit from the environment": nothing to test. */
    if (**newval == '\0')
        return true;
    return locale_is_acceptable(LC_MESSAGES_MASK, *newval);
}

void assign_locale_messages(const char *newval, void *)
{
    if (*newval != '\0')
        (void) setlocale(LC_MESSAGES, newval);
}

bool check_locale_monetary(char **newval, void **, GucSource)
{
    return locale_is_acceptable(LC_MONETARY_MASK, *newval);
}

void assign_locale_monetary(const char *, void *)
{
    CurrentLocaleConvValid = false;
}

bool check_locale_numeric(char **newval, void **, GucSource)
{
    return locale_is_acceptable(LC_NUMERIC_MASK, *newval);
}

void assign_locale_numeric(const char *, void *)
{
    CurrentLocaleConvValid = false;
}

bool check_locale_time(char **newval, void **, GucSource)
{
    return locale_is_acceptable(LC_TIME_MASK, *newval);
}

void assign_locale_time(const char *, void *)
{
    CurrentLCTimeValid = false;
}

/*
 * TODO(standin:adt): also export the category to the environment for child
 * processes, as the locale machinery will; until then only this process's
 * category is set.
 */
char *qx_perm_setlocale(int category, const char *locale)
{
    return setlocale(category, locale);
}

/*
 * TODO(standin:locale): switch to lc_monetary and lc_numeric, copy the
 * strings into a cache kept until CurrentLocaleConvValid is cleared.
 * Until then the conventions of the process's own locale are returned.
 */
struct lconv *QXLC_localeconv(void)
{
    return localeconv();
}
