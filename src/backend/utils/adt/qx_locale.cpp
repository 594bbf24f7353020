/*
 * Locale settings.
 *
 * TODO(standin): the locale machinery (environment export for children,
 * the locale parameters and their checks) comes with the text subsystem;
 * until then only the category of this process is set.
 */
#include "corvex.h"

#include "utils/qx_locale.h"

#include <clocale>

char *qx_perm_setlocale(int category, const char *locale)
{
    return setlocale(category, locale);
}
