/*
 * Case mapping that does not depend on the locale for ASCII letters, so
 * that keywords and identifiers fold the same way everywhere.
 */
#ifdef FRONTEND
#include "corvex_fe.h"
#else
#include "corvex.h"
#endif

#include "port/strcase.h"

#include <cctype>

static inline bool is_highbit_set(unsigned char ch) { return (ch & 0x80) != 0; }

// ASCII letters shift by a fixed offset; bytes from 0x80 up go through the C library and so follow
// the current locale.
unsigned char qx_toupper(unsigned char ch)
{
    if (ch >= 'a' && ch <= 'z')
        ch += 'A' - 'a';
    else if (is_highbit_set(ch) && islower(ch))
        ch = (unsigned char) toupper(ch);
    return ch;
}

unsigned char qx_tolower(unsigned char ch)
{
    if (ch >= 'A' && ch <= 'Z')
        ch += 'a' - 'A';
    else if (is_highbit_set(ch) && isupper(ch))
        ch = (unsigned char) tolower(ch);
    return ch;
}

// Leaves bytes from 0x80 up unchanged, so the result is the same in every locale.
unsigned char qx_ascii_toupper(unsigned char ch)
{
    if (ch >= 'a' && ch <= 'z')
        ch += 'A' - 'a';
    return ch;
}

unsigned char qx_ascii_tolower(unsigned char ch)
{
    if (ch >= 'A' && ch <= 'Z')
        ch += 'a' - 'A';
    return ch;
}

// Folds just the bytes that differ, and to lower case, which fixes the order: "_" against "A"
// compares 95 with 97 and gives -2.
int qx_strcasecmp(const char *s1, const char *s2)
{
    for (;;) {
        unsigned char ch1 = (unsigned char) *s1++;
        unsigned char ch2 = (unsigned char) *s2++;
        if (ch1 != ch2) {
            ch1 = qx_tolower(ch1);
            ch2 = qx_tolower(ch2);
            if (ch1 != ch2)
                return (int) ch1 - (int) ch2;
        }
        // The bytes match at this point, so a zero in one string is the end of both.
        if (ch1 == 0)
            break;
    }
    return 0;
}

int qx_strncasecmp(const char *s1, const char *s2, size_t n)
{
    // Stops after n bytes even without a terminator; n of 0 compares as equal.
    while (n-- > 0) {
        unsigned char ch1 = (unsigned char) *s1++;
        unsigned char ch2 = (unsigned char) *s2++;
        if (ch1 != ch2) {
            ch1 = qx_tolower(ch1);
            ch2 = qx_tolower(ch2);
            if (ch1 != ch2)
                return (int) ch1 - (int) ch2;
        }
        if (ch1 == 0)
            break;
    }
    return 0;
}
