/*
 * Comparisons of zero-terminated wide-character strings, with each other and
 * with byte strings whose bytes are taken as unsigned values.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"

/* The signed difference a - b, kept within int so that its sign is never lost. */
static int wchar_difference(qx_wchar a, qx_wchar b)
{
    int64 diff = (int64) a - (int64) b;
    if (diff > QX_INT32_MAX)
        return QX_INT32_MAX;
    if (diff < QX_INT32_MIN)
        return QX_INT32_MIN;
    return (int) diff;
}

size_t qx_wchar_strlen(const qx_wchar *str)
{
    const qx_wchar *s = str;
    while (*s != 0)
        s++;
    return (size_t) (s - str);
}

int qx_wchar_strncmp(const qx_wchar *s1, const qx_wchar *s2, size_t n)
{
    for (; n > 0; n--, s1++, s2++) {
        if (*s1 != *s2)
            return wchar_difference(*s1, *s2);
        if (*s1 == 0)
            break;
    }
    return 0;
}

int qx_char_and_wchar_strcmp(const char *s1, const qx_wchar *s2)
{
    for (;; s1++, s2++) {
        qx_wchar c1 = (unsigned char) *s1;
        if (c1 != *s2)
            return wchar_difference(c1, *s2);
        if (c1 == 0)
            return 0;
    }
}

int qx_char_and_wchar_strncmp(const char *s1, const qx_wchar *s2, size_t n)
{
    for (; n > 0; n--, s1++, s2++) {
        qx_wchar c1 = (unsigned char) *s1;
        if (c1 != *s2)
            return wchar_difference(c1, *s2);
        if (c1 == 0)
            break;
    }
    return 0;
}
